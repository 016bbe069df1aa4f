// The report descriptor a simulated interface presents: one vendor collection with one
// unnumbered report of byte fields, a feature report on the command interface and an input
// report on the event interface.
#pragma once

#include "SimNode.h"

#include <cstdint>
#include <vector>

namespace kesto::sim {

// reportLength counts the id byte, as the handle's report lengths do.
inline std::vector<std::uint8_t> simReportDescriptor(SimInterface iface, int reportLength)
{
    const bool feature = iface == SimInterface::Feature;
    const int count = reportLength - 1;
    return {0x06, std::uint8_t(feature ? 0x00 : 0x01), 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
            0x75, 0x08, 0x96, std::uint8_t(count & 0xFF), std::uint8_t(count >> 8), 0x09,
            std::uint8_t(feature ? 0x02 : 0x03), std::uint8_t(feature ? 0xB1 : 0x81), 0x02, 0xC0};
}

} // namespace kesto::sim
