// The program's reading of the package reader's answer (kfwReaderAnswer.h): strict, no I/O,
// no Qt. Anything but a well-formed answer within the caps is refused with a reason.
#pragma once

#include "kfwInterface.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kesto {

struct TmcReaderAnswer {
    // Empty when the answer is well formed; then Failure, or else Info, tells the outcome.
    std::string Malformed;
    // The reader's reason when it could not read the package.
    std::string Failure;
    TFWInfoBytes Info{};
    std::vector<TRevHistoryBytes> History;
    std::vector<std::uint8_t> Image;
};

TmcReaderAnswer ParseReaderAnswer(std::span<const std::uint8_t> Answer);

} // namespace kesto
