// Report descriptors written the way the devices ship them, as hex text.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kesto::hid::samples {

inline std::vector<std::uint8_t> hex(const std::string &text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        bytes.push_back(std::uint8_t(std::stoul(token, nullptr, 16)));
    return bytes;
}

// A vendor collection with one 264-byte feature report and no report ids: the command interface.
inline constexpr const char *kVendorFeature = "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 96 08 01 09 02 B1 02 C0";
// A vendor collection with one 8-byte input report: the event interface.
inline constexpr const char *kVendorInput = "06 01 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 08 09 03 81 02 C0";
// The event interface with its input report numbered 5.
inline constexpr const char *kVendorInputNumbered = "06 01 FF 09 01 A1 01 85 05 15 00 26 FF 00 75 08 95 08 09 03 81 02 C0";
// A vendor collection whose 300-byte feature report no command record fills.
inline constexpr const char *kVendorFeatureTooLong = "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 96 2C 01 09 02 B1 02 C0";
// The boot keyboard: modifiers, reserved byte, five LEDs and padding, six key codes.
inline constexpr const char *kKeyboard = "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
                                         " 95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01"
                                         " 95 06 75 08 15 00 25 65 05 07 19 00 29 65 81 00 C0";
// The keyboard as report 1 beside a consumer-control collection as report 2.
inline constexpr const char *kKeyboardAndConsumer =
    "05 01 09 06 A1 01 85 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01"
    " 95 06 75 08 15 00 25 65 05 07 19 00 29 65 81 00 C0"
    " 05 0C 09 01 A1 01 85 02 15 00 26 FF 03 19 00 2A FF 03 75 10 95 01 81 00 C0";

} // namespace kesto::hid::samples
