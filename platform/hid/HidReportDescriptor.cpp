/*
 * Walks a HID report descriptor item by item and sums the data bits of each report, keyed by kind
 * and report id. Global items are kept in a Globals value that Push and Pop save and restore. Each
 * Input, Output or Feature item adds size times count bits to its report. The longest report of
 * each kind sets the descriptor's length and, inside a top-level collection, that collection's
 * length. Top-level collections are numbered so a report's per-collection count restarts in each
 * one. Malformed or oversized input stops the parse with a reason.
 */
#include "HidReportDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kesto::hid {

namespace {

// KindCount sizes the per-kind table of report bit counts in parse.
enum Kind { Input, Output, Feature, KindCount };

// Item prefixes with the size bits masked off (HID 1.11, 6.2.2).
constexpr std::uint8_t kInput = 0x80, kOutput = 0x90, kFeature = 0xB0, kCollection = 0xA0, kEndCollection = 0xC0;
constexpr std::uint8_t kUsagePage = 0x04, kReportSize = 0x74, kReportId = 0x84, kReportCount = 0x94, kPush = 0xA4,
                       kPop = 0xB4;
constexpr std::uint8_t kUsage = 0x08;
constexpr std::uint8_t kLongItem = 0xFE;

// The bits a report may hold after its id byte: (16384 - 1) * 8 = 131064.
constexpr std::uint64_t kMaxReportBits = std::uint64_t(HidReportDescriptor::kMaxReportLength - 1) * 8;

struct Globals {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

// Data bits of one report (kind and id), over the descriptor and inside the current
// top-level collection; the collection's count is stale when its number is not current.
struct ReportBits {
    std::uint64_t total = 0;
    std::uint64_t inCollection = 0;
    // The collection number inCollection belongs to. It is compared with the parser's current
    // number, not with a depth.
    std::uint32_t collection = 0;
};

// Rounds up to whole bytes and adds the id byte, e.g. 12 bits gives 2 + 1 = 3 bytes.
int byteLength(std::uint64_t bits)
{
    return int((bits + 7) / 8) + 1;
}

// A report with no bits leaves the length untouched, so 0 keeps meaning "no report of that kind".
void grow(int &longest, std::uint64_t bits)
{
    if (bits > 0)
        longest = std::max(longest, byteLength(bits));
}

int &lengthOf(HidReportLengths &lengths, int kind)
{
    return kind == Input ? lengths.input : kind == Output ? lengths.output : lengths.feature;
}

bool &numberedOf(HidReportDescriptor &descriptor, int kind)
{
    return kind == Input ? descriptor.inputNumbered : kind == Output ? descriptor.outputNumbered : descriptor.featureNumbered;
}

// Sets the reason only when the caller asked for one, and returns an empty optional so parse can
// return this directly.
std::optional<HidReportDescriptor> fail(std::string *error, const char *why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<HidReportDescriptor> HidReportDescriptor::parse(std::span<const std::uint8_t> bytes, std::string *error)
{
    HidReportDescriptor result;
    Globals globals;
    std::vector<Globals> pushed;
    // One entry per kind and per possible id 0..255. Id 0 is the unnumbered report.
    std::array<std::array<ReportBits, 256>, KindCount> reports{};
    // Raised both when a top-level collection opens and when it closes, so bits before, inside and
    // after a collection never share a count.
    std::uint32_t collectionNumber = 0; // 0 = outside any top-level collection
    int depth = 0;
    HidCollectionInfo current;
    bool haveUsage = false;
    std::uint32_t firstUsage = 0;
    std::size_t firstUsageSize = 0;

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::uint8_t prefix = bytes[pos];
        if (prefix == kLongItem) {
            // Long items carry no report layout; skip them whole.
            if (bytes.size() - pos < 3 || bytes.size() - pos - 3 < bytes[pos + 1])
                return fail(error, "truncated long item");
            pos += 3 + bytes[pos + 1];
            continue;
        }
        // The two low prefix bits give the data size, where 3 stands for 4 bytes: 0 → 0, 1 → 1, 2
        // → 2, 3 → 4.
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        // The loop condition gives pos < size, so this subtraction cannot wrap.
        if (bytes.size() - pos - 1 < size)
            return fail(error, "truncated item");
        // Data is little-endian and read without sign extension, e.g. bytes 34 12 give 0x1234.
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint32_t(bytes[pos + 1 + i]) << (8 * i);
        pos += 1 + size;

        // Masking off the size bits leaves the item's type and tag, matching the constants above.
        const std::uint8_t item = prefix & 0xFC;
        switch (item) {
        case kInput:
        case kOutput:
        case kFeature: {
            const int kind = item == kInput ? Input : item == kOutput ? Output : Feature;
            // The product is taken in 64 bits, so two 32-bit globals cannot overflow it. For
            // example, size 8 and count 64 give 512 bits.
            const std::uint64_t bits = std::uint64_t(globals.reportSize) * globals.reportCount;
            // globals.reportId is at most 255, because a Report ID item outside 1..255 fails the
            // parse.
            ReportBits &report = reports[kind][globals.reportId];
            report.total += bits;
            // The limit applies to the running total of this kind and id across the whole
            // descriptor, not to one item.
            if (report.total > kMaxReportBits)
                return fail(error, "report longer than the kernel accepts");
            if (report.collection != collectionNumber) {
                report.collection = collectionNumber;
                report.inCollection = 0;
            }
            report.inCollection += bits;
            grow(lengthOf(result.lengths, kind), report.total);
            // Items outside every top-level collection count only toward the descriptor-wide
            // lengths.
            if (depth > 0)
                grow(lengthOf(current.lengths, kind), report.inCollection);
            if (globals.reportId != 0)
                numberedOf(result, kind) = true;
            break;
        }
        case kCollection:
            // Nested collections only deepen the count. A top-level one takes its usage from the
            // first Usage since the last main item.
            if (depth == 0) {
                current = {};
                // A four-byte usage names its own page in the upper half.
                current.usagePage = std::uint16_t(haveUsage && firstUsageSize == 4 ? firstUsage >> 16 : globals.usagePage);
                current.usage = std::uint16_t(haveUsage ? firstUsage : 0);
                ++collectionNumber;
            }
            ++depth;
            break;
        case kEndCollection:
            if (depth == 0)
                return fail(error, "end of a collection that was never opened");
            if (--depth == 0) {
                result.collections.push_back(current);
                ++collectionNumber; // what follows is outside again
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
            // The id is a global, so Push and Pop save and restore it with the size and count.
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
            // Only the first Usage before a main item is kept. Later ones are ignored.
            if (!haveUsage) {
                haveUsage = true;
                firstUsage = value;
                firstUsageSize = size;
            }
            break;
        default:
            break;
        }
        // Local items last until the next main item.
        if ((prefix & 0x0C) == 0x00)
            haveUsage = false;
    }
    // A descriptor that ends inside a collection is refused, so every collection in the result was
    // closed.
    if (depth != 0)
        return fail(error, "collection left open at the end");
    return result;
}

} // namespace kesto::hid
