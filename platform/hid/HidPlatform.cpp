/*
 * Names a node for messages and turns a device's last failed request into an error value.
 */
#include "HidPlatform.h"

namespace kesto::hid {

QString HidDeviceInfo::describe() const
{
    const auto hex4 = [](std::uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); };
    const QString ids = QStringLiteral("device %1:%2").arg(hex4(vendorId), hex4(productId));
    return path.isEmpty() ? ids : ids + QStringLiteral(" on ") + path;
}

Error HidDevice::lastError() const
{
    const int code = lastErrorCode();
    // A node that has left outranks the errno's own kind, and a kind of None becomes IO, so a
    // failure never reads as no error.
    const ErrorKind kind = isGone() ? ErrorKind::Gone : Error::kindOfErrno(code);
    return Error(kind == ErrorKind::None ? ErrorKind::IO : kind, lastErrorText(), code);
}

} // namespace kesto::hid
