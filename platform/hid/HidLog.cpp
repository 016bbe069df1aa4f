#include "HidLog.h"

Q_LOGGING_CATEGORY(lcKestoHid, "kesto.hid", QtWarningMsg)

namespace kesto::hid {

QByteArray reportHex(std::span<const std::uint8_t> bytes)
{
    std::size_t used = bytes.size();
    while (used > 0 && bytes[used - 1] == 0)
        --used;
    // Up to a few zeros are shown as they are; more are counted.
    constexpr std::size_t ShownZeros = 4;
    if (bytes.size() - used <= ShownZeros)
        used = bytes.size();
    QByteArray text = QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(used)).toHex(' ');
    if (used < bytes.size())
        text += (used ? " + " : "") + QByteArray::number(qulonglong(bytes.size() - used)) + " zero bytes";
    return text;
}

} // namespace kesto::hid
