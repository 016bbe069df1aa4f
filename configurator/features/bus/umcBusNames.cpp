/*
 * Maps kit error kinds to bus error names and turns serial numbers into object-path elements.
 */
#include "umcBusNames.h"

#include "kdkDiagnostics.h"

namespace kesto::configurator {

QString BusErrorNameOfKind(long Kind)
{
    switch (Kind) {
    case kdk::KDERR_GONE: return BusError::DeviceGone;
    case kdk::KDERR_DENIED: return BusError::AccessDenied;
    case kdk::KDERR_BUSY: return BusError::Busy;
    case kdk::KDERR_INVALID: return BusError::InvalidArguments;
    case kdk::KDERR_NOTFOUND: return BusError::NotFound;
    default: return BusError::Failed;
    }
}

QString BusDeviceId(const QString &Serial)
{
    if (Serial.isEmpty())
        return QStringLiteral("_");
    QString id;
    // Bytes are taken from the UTF-8 form and cast to uchar before printing, so a non-ASCII
    // character gives one escape per byte: "é" is 0xC3 0xA9 and becomes "_c3_a9".
    for (const char c : Serial.toUtf8()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            id += QLatin1Char(c);
        else
            id += QStringLiteral("_%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return id;
}

QString BusDeviceIdTaken(const QString &Id, int N)
{
    return QStringLiteral("%1__%2").arg(Id).arg(N);
}

} // namespace kesto::configurator
