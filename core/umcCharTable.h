// The character codes of string actions: the USB HID keyboard usage of the character's key
// on a US layout, plus 0x80 when the character needs Shift.
#pragma once

#include <QChar>
#include <cstdint>

namespace kesto {

constexpr std::uint8_t KeyCodeShift = 0x80;

// The code of a character, or 0 when a string action cannot type it.
std::uint8_t CharToKeyCode(QChar Ch);
// The character of a code, or QChar(0) when the code names none.
QChar KeyCodeToChar(std::uint8_t Code);

} // namespace kesto
