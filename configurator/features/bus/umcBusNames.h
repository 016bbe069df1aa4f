// The names MyKestoMic uses on the session bus, and the rules that make them: one prefix for
// the bus name, the interfaces, the object paths and the error names.
#pragma once

#include <QString>

namespace kesto::configurator {

inline const QString BusServiceName = QStringLiteral("com.vantrelspeech.Kesto");
inline const QString BusManagerPath = QStringLiteral("/com/vantrelspeech/Kesto");
inline const QString BusDevicePathPrefix = QStringLiteral("/com/vantrelspeech/Kesto/Device/");
inline const QString BusManagerInterface = QStringLiteral("com.vantrelspeech.Kesto.Manager");
inline const QString BusDeviceInterface = QStringLiteral("com.vantrelspeech.Kesto.Device");

// The error names: the prefix and one word.
namespace BusError {
inline const QString DeviceGone = QStringLiteral("com.vantrelspeech.Kesto.Error.DeviceGone");
inline const QString InvalidArguments = QStringLiteral("com.vantrelspeech.Kesto.Error.InvalidArguments");
inline const QString NotSupported = QStringLiteral("com.vantrelspeech.Kesto.Error.NotSupported");
inline const QString Busy = QStringLiteral("com.vantrelspeech.Kesto.Error.Busy");
inline const QString AccessDenied = QStringLiteral("com.vantrelspeech.Kesto.Error.AccessDenied");
inline const QString NotFound = QStringLiteral("com.vantrelspeech.Kesto.Error.NotFound");
inline const QString Failed = QStringLiteral("com.vantrelspeech.Kesto.Error.Failed");
} // namespace BusError

// The error name for a kit error kind (KDERRORKIND); Failed for none or one not listed.
QString BusErrorNameOfKind(long Kind);

// A device's element of its object path, from its serial number: letters and digits stay, any
// other UTF-8 byte becomes "_" and two lower-case hex digits ("A-1" -> "A_2d1"), so that two
// serials never share a path and a replugged device gets its path back. No serial gives "_".
QString BusDeviceId(const QString &Serial);
// The id of the n-th device (from 2 on) that would get an id already taken: "<id>__<n>",
// which no serial encodes to ("_" is always followed by two hex digits).
QString BusDeviceIdTaken(const QString &Id, int N);

} // namespace kesto::configurator
