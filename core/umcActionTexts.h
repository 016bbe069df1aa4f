// The names and descriptions of action records shown to the user.
#pragma once

#include <QString>

namespace kesto {

class TmcDeviceAction;

QString ObjectTypeName(int ObjectType);   // empty for 0 and above 9
QString EventTypeName(int EventType);     // empty for unnamed codes
QString ActionTypeName(int ActionType);   // looked up with the low 7 bits
QString LedColorName(int Color);          // empty above 7
QString MicModeName(int Mode);            // empty above 3

// One line telling what the action does.
QString ActionDetailText(const TmcDeviceAction &Action);

} // namespace kesto
