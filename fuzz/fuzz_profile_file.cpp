// Profile files from disk: any content loads or is ignored, never crashes, never allocates
// what a header merely claims.
#include "umcActions.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);

    kesto::TmcDeviceActions list;
    list.AddRecord({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    list.LoadFromStream(buffer);
    if (size < 76 && list.Count() != 1) // a file shorter than its header changes nothing
        std::abort();
    (void)list.GetRawData();
    return 0;
}
