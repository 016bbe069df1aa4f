// The constant data of one package build, generated from its release files by kfw_make_data.
#pragma once

#include "kfwInterface.h"

#include <cstddef>
#include <cstdint>

namespace kesto::kfw_data {

struct TRevEntry {
    std::uint8_t RevMaj;
    std::uint8_t RevMin;
    std::uint16_t RevBld;
    const char *RevMsg;
};

extern const TFWInfo Info;              // RevMsgs == HistoryCount
extern const TRevEntry History[];       // oldest release first
extern const std::size_t HistoryCount;
extern const std::uint8_t Image[];      // placed in flash from the application area on
extern const std::size_t ImageSize;

} // namespace kesto::kfw_data
