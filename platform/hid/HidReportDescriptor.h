// Reads a HID report descriptor (bytes only, no I/O) and derives the report lengths the
// host needs: per kind, the longest report over all report ids, with the id byte counted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kesto::hid {

// Report lengths in bytes, id byte included (it is there, as 0, even when the descriptor
// numbers no reports); 0 = no report of that kind.
struct HidReportLengths {
    int input = 0;
    int output = 0;
    int feature = 0;

    friend bool operator==(const HidReportLengths &, const HidReportLengths &) = default;
};

struct HidCollectionInfo {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    HidReportLengths lengths; // the reports declared inside this collection

    friend bool operator==(const HidCollectionInfo &, const HidCollectionInfo &) = default;
};

struct HidReportDescriptor {
    // Over the whole descriptor: what one interface (one hidraw node) can carry.
    HidReportLengths lengths;
    // Whether reports of a kind carry a report id as their first byte. The kernel keeps
    // this per kind: input reports may be numbered while feature reports are not.
    bool inputNumbered = false;
    bool outputNumbered = false;
    bool featureNumbered = false;
    // The top-level collections in descriptor order.
    std::vector<HidCollectionInfo> collections;

    // The longest report the kernel accepts, id byte included (HID_MAX_BUFFER_SIZE).
    static constexpr int kMaxReportLength = 16384;

    // Parses a descriptor; on malformed input returns nothing and says why in *error.
    static std::optional<HidReportDescriptor> parse(std::span<const std::uint8_t> bytes, std::string *error = nullptr);
};

} // namespace kesto::hid
