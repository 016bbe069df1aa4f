// Raw action tables as a device or a profile may hand them over: loading must never crash,
// and the raw form of a loaded list must load back to the same raw form.
#include "umcActions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kesto::TmcDeviceActions list;
    list.LoadFromBuffer(std::span(data, size));
    const QByteArray first = list.GetRawData();
    if (first.size() != list.GetDataSize())
        std::abort();

    kesto::TmcDeviceActions again;
    again.SetRawData(first);
    if (again.GetRawData() != first || again.Count() != list.Count())
        std::abort();
    for (int i = 0; i < list.Count(); ++i) {
        (void)list.GetItem(i)->ActionDetail();
        (void)list.GetItem(i)->AsString();
    }
    return 0;
}
