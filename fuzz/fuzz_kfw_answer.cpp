// Any bytes the package reader hands back: the program's parser refuses them with a reason
// or gives records within the caps, and a failure text without control characters.
#include "kfwReaderAnswer.h"
#include "umcFirmwareAnswer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kesto;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const TmcReaderAnswer a = ParseReaderAnswer({data, size});
    if (!a.Malformed.empty() || !a.Failure.empty()) {
        check(a.History.empty() && a.Image.empty());
        check(a.Failure.size() <= kfwreader::FailureMax);
        check(std::none_of(a.Failure.begin(), a.Failure.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
        return 0;
    }
    check(a.History.size() <= kfwreader::HistoryMax);
    check(a.Image.size() <= kfwreader::ImageMax);
    // Every byte of the answer is accounted for by its records.
    const std::size_t records = size - kfwreader::HeaderSize;
    check(records >= (2 + a.History.size()) * kfwreader::RecordHeaderSize + FWInfoSize + a.History.size() * RevHistorySize + a.Image.size());
    return 0;
}
