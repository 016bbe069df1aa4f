// Report lengths as the host's HID class gives them, from descriptors written the way
// devices ship them.
#include "HidReportDescriptor.h"
#include "SampleDescriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesto::hid;
using namespace kesto::hid::samples;

namespace {

struct LengthCase {
    const char *name;
    const char *descriptor;
    HidReportLengths lengths;
    bool inputNumbered;
    bool featureNumbered;
    std::vector<HidCollectionInfo> collections;
};

const std::vector<LengthCase> kLengthCases = {
    {"Empty", "", {0, 0, 0}, false, false, {}},
    {"VendorFeature264", kVendorFeature, {0, 0, 265}, false, false, {{0xFF00, 1, {0, 0, 265}}}},
    {"VendorInput8", kVendorInput, {9, 0, 0}, false, false, {{0xFF01, 1, {9, 0, 0}}}},
    {"BootKeyboard", kKeyboard, {9, 2, 0}, false, false, {{0x01, 6, {9, 2, 0}}}},
    {"KeyboardAndConsumerWithIds",
     kKeyboardAndConsumer,
     {9, 2, 0},
     true,
     false,
     {{0x01, 6, {9, 2, 0}}, {0x0C, 1, {3, 0, 0}}}},
    // Report 1 has 64 bytes, report 2 has 264: the longest wins; bits of one id add up
    // over several items.
    {"FeatureIdsLongestWins",
     "06 00 FF 09 01 A1 01 75 08 85 01 95 20 B1 02 95 20 B1 02 85 02 96 08 01 B1 02 C0",
     {0, 0, 265},
     false,
     true,
     {{0xFF00, 1, {0, 0, 265}}}},
    // 4 + 3 + 5 bits make 12: rounded up to two bytes.
    {"BitsRoundUp", "06 00 FF 09 01 A1 01 75 04 95 01 B1 02 75 03 B1 02 75 05 B1 02 C0", {0, 0, 3}, false, false,
     {{0xFF00, 1, {0, 0, 3}}}},
    // Push keeps size 8 count 4 across a 3-bit item; pop brings them back for 32 bits.
    {"PushPopSizeAndCount",
     "05 01 09 02 A1 01 75 08 95 04 A4 75 01 95 03 81 02 B4 81 02 C0",
     {6, 0, 0},
     false,
     false,
     {{0x01, 2, {6, 0, 0}}}},
    // Pop brings back report id 1, so the last 16 bits join report 1 (8 + 16), not 2 (8).
    {"PushPopReportId",
     "06 00 FF 09 01 A1 01 75 08 95 01 85 01 81 02 A4 85 02 81 02 B4 95 02 81 02 C0",
     {4, 0, 0},
     true,
     false,
     {{0xFF00, 1, {4, 0, 0}}}},
    // A long item (tag 0x10, two data bytes) is skipped whole.
    {"LongItemSkipped", "06 00 FF 09 01 A1 01 FE 02 10 B1 02 75 08 95 02 B1 02 C0", {0, 0, 3}, false, false,
     {{0xFF00, 1, {0, 0, 3}}}},
    // A four-byte usage names its page itself; a nested collection stays inside its parent.
    {"ExtendedUsageAndNesting", "0B 01 00 00 FF A1 01 A1 02 75 08 95 08 81 02 C0 C0", {9, 0, 0}, false, false,
     {{0xFF00, 1, {9, 0, 0}}}},
    // Items of no data bytes: Report Count () is zero, so the item adds nothing.
    {"ZeroDataItems", "06 00 FF 09 01 A1 01 75 08 94 B1 02 95 02 B1 02 C0", {0, 0, 3}, false, false,
     {{0xFF00, 1, {0, 0, 3}}}},
    // The longest report the kernel accepts: 16383 data bytes.
    {"KernelLimit", "75 08 96 FF 3F 81 02", {16384, 0, 0}, false, false, {}},
};

void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

class ReportLengths : public testing::TestWithParam<LengthCase> {};

TEST_P(ReportLengths, MatchTheHostsHidClass)
{
    const LengthCase &c = GetParam();
    std::string error;
    const auto parsed = HidReportDescriptor::parse(hex(c.descriptor), &error);
    ASSERT_TRUE(parsed.has_value()) << error;
    EXPECT_EQ(parsed->lengths, c.lengths);
    EXPECT_EQ(parsed->inputNumbered, c.inputNumbered);
    EXPECT_EQ(parsed->featureNumbered, c.featureNumbered);
    EXPECT_EQ(parsed->collections, c.collections);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ReportLengths, testing::ValuesIn(kLengthCases),
                         [](const testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

struct MalformedCase {
    const char *name;
    const char *descriptor;
};

const std::vector<MalformedCase> kMalformedCases = {
    {"ShortItemCutOff", "06 00 FF 75"},
    {"FourByteItemCutOff", "97 08 01"},
    {"LongItemHeaderCutOff", "FE 05"},
    {"LongItemDataCutOff", "FE 05 10 01 02"},
    {"PopWithoutPush", "75 08 B4"},
    {"EndWithoutCollection", "C0"},
    {"CollectionLeftOpen", "06 00 FF 09 01 A1 01 75 08 95 01 81 02"},
    {"ReportIdZero", "85 00"},
    {"ReportIdAboveOneByte", "86 00 01"},
    {"ReportOneByteOverKernelLimit", "75 08 96 00 40 81 02"},
    // 0xFFFFFFFF x 0xFFFFFFFF bits must not wrap around to something small.
    {"HugeSizeTimesCount", "77 FF FF FF FF 97 FF FF FF FF 81 02"},
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

class MalformedDescriptor : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptor, IsRefusedWithAReason)
{
    std::string error;
    EXPECT_FALSE(HidReportDescriptor::parse(hex(GetParam().descriptor), &error).has_value());
    EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(Descriptors, MalformedDescriptor, testing::ValuesIn(kMalformedCases),
                         [](const testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

} // namespace
