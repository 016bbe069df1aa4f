// Any bytes a device may present as its report descriptor: parsing must never crash, read
// out of bounds or hang, must refuse with a reason or give lengths the kernel could hold.
#include "HidReportDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

using kesto::hid::HidReportDescriptor;
using kesto::hid::HidReportLengths;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A length is 0 (no report) or the id byte plus at least one data byte.
bool plausible(int length)
{
    return length == 0 || (length >= 2 && length <= HidReportDescriptor::kMaxReportLength);
}

bool within(const HidReportLengths &inner, const HidReportLengths &outer)
{
    return inner.input <= outer.input && inner.output <= outer.output && inner.feature <= outer.feature;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    std::string error;
    const auto parsed = HidReportDescriptor::parse(bytes, &error);
    const auto again = HidReportDescriptor::parse(bytes);
    check(parsed.has_value() == again.has_value());
    if (!parsed) {
        check(!error.empty());
        return 0;
    }
    check(parsed->lengths == again->lengths && parsed->collections == again->collections);
    check(plausible(parsed->lengths.input) && plausible(parsed->lengths.output) && plausible(parsed->lengths.feature));
    // Every top-level collection opens with at least one byte.
    check(parsed->collections.size() <= size);
    for (const auto &collection : parsed->collections)
        check(within(collection.lengths, parsed->lengths));
    return 0;
}
