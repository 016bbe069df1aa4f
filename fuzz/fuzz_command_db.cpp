// commands.dat as a user may leave it: reading never crashes or hangs, and what reads writes
// back to text that reads to the same commands and writes to the same bytes.
#include "umcCommandDB.h"
#include "umcExceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kesto::configurator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TDeviceCommands commands;
    try {
        ReadCommandDB(QByteArrayView(data, qsizetype(size)), commands);
    } catch (const kesto::Exception &) {
        (void)WriteCommandDB(commands); // what was read before the error stays usable
        return 0;
    }
    const QByteArray written = WriteCommandDB(commands);
    TDeviceCommands again;
    try {
        ReadCommandDB(written, again);
    } catch (const kesto::Exception &) {
        std::abort();
    }
    if (!(again == commands) || WriteCommandDB(again) != written)
        std::abort();
    return 0;
}
