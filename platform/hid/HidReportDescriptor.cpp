#include "HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kesto::hid {

namespace {

enum Kind { Input, Output, Feature, KindCount };

// Item prefixes with the size bits masked off (HID 1.11, 6.2.2).
constexpr std::uint8_t kInput = 0x80, kOutput = 0x90, kFeature = 0xB0, kCollection = 0xA0, kEndCollection = 0xC0;
constexpr std::uint8_t kUsagePage = 0x04, kReportSize = 0x74, kReportId = 0x84, kReportCount = 0x94, kPush = 0xA4,
                       kPop = 0xB4;
constexpr std::uint8_t kUsage = 0x08;
constexpr std::uint8_t kLongItem = 0xFE;

constexpr std::uint64_t kMaxReportBits = std::uint64_t(HidReportDescriptor::kMaxReportLength - 1) * 8;

struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Data bits per kind and report id.
using ReportBits = std::array<std::array<std::uint64_t, 256>, KindCount>;

HidReportLengths lengthsOf(const ReportBits &bits)
{
    int longest[KindCount] = {};
    for (int kind = 0; kind < KindCount; ++kind) {
        for (const std::uint64_t b : bits[kind]) {
            if (b > 0)
                longest[kind] = std::max(longest[kind], int((b + 7) / 8) + 1);
        }
    }
    return {longest[Input], longest[Output], longest[Feature]};
}

bool fail(std::string *error, const char *why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

std::optional<HidReportDescriptor> HidReportDescriptor::parse(std::span<const std::uint8_t> bytes, std::string *error)
{
    HidReportDescriptor result;
    Globals globals;
    std::vector<Globals> pushed;
    ReportBits all{};
    ReportBits collection{};
    int depth = 0;
    bool haveUsage = false;
    std::uint32_t firstUsage = 0;
    int firstUsageSize = 0;
    HidCollectionInfo current;

    const auto run = [&]() -> bool {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::uint8_t prefix = bytes[pos];
            if (prefix == kLongItem) {
                // Long items carry no report layout; skip them whole.
                if (bytes.size() - pos < 3)
                    return fail(error, "truncated long item");
                const std::size_t size = bytes[pos + 1];
                if (bytes.size() - pos - 3 < size)
                    return fail(error, "truncated long item");
                pos += 3 + size;
                continue;
            }
            const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
            if (bytes.size() - pos - 1 < size)
                return fail(error, "truncated item");
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < size; ++i)
                value |= std::uint32_t(bytes[pos + 1 + i]) << (8 * i);
            pos += 1 + size;

            const std::uint8_t item = prefix & 0xFC;
            switch (item) {
            case kInput:
            case kOutput:
            case kFeature: {
                const int kind = item == kInput ? Input : item == kOutput ? Output : Feature;
                const std::uint64_t bits = std::uint64_t(globals.reportSize) * globals.reportCount;
                std::uint64_t &total = all[kind][globals.reportId];
                total += bits;
                if (total > kMaxReportBits)
                    return fail(error, "report longer than the kernel accepts");
                collection[kind][globals.reportId] += bits;
                if (globals.reportId != 0)
                    (kind == Input ? result.inputNumbered : kind == Output ? result.outputNumbered : result.featureNumbered) = true;
                break;
            }
            case kCollection:
                if (depth == 0) {
                    current = {};
                    if (haveUsage) {
                        // A four-byte usage names its own page in the upper half.
                        current.usagePage = std::uint16_t(firstUsageSize == 4 ? firstUsage >> 16 : globals.usagePage);
                        current.usage = std::uint16_t(firstUsage);
                    } else {
                        current.usagePage = std::uint16_t(globals.usagePage);
                    }
                    collection = {};
                }
                ++depth;
                break;
            case kEndCollection:
                if (depth == 0)
                    return fail(error, "end of a collection that was never opened");
                if (--depth == 0) {
                    current.lengths = lengthsOf(collection);
                    result.collections.push_back(current);
                }
                break;
            case kUsagePage:
                globals.usagePage = value;
                break;
            case kReportSize:
                globals.reportSize = value;
                break;
            case kReportCount:
                globals.reportCount = value;
                break;
            case kReportId:
                // The kernel refuses id 0 and ids above one byte.
                if (value == 0 || value > 255)
                    return fail(error, "invalid report id");
                globals.reportId = value;
                break;
            case kPush:
                pushed.push_back(globals);
                break;
            case kPop:
                if (pushed.empty())
                    return fail(error, "pop without push");
                globals = pushed.back();
                pushed.pop_back();
                break;
            case kUsage:
                if (!haveUsage) {
                    haveUsage = true;
                    firstUsage = value;
                    firstUsageSize = int(size);
                }
                break;
            default:
                break;
            }
            // Local items last until the next main item.
            if ((prefix & 0x0C) == 0x00) {
                haveUsage = false;
                firstUsage = 0;
            }
        }
        if (depth != 0)
            return fail(error, "collection left open at the end");
        return true;
    };

    if (!run())
        return std::nullopt;
    result.lengths = lengthsOf(all);
    return result;
}

} // namespace kesto::hid
