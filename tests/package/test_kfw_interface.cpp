// The package records' byte layout, independent of any package build.
#include "kfwImage.h"
#include "kfwInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace kesto;

TEST(KfwInterface, VersionRecordFieldsSitAtTheirOffsetsLittleEndian)
{
    const TFWInfo info{0x2E5A, 0x7217, 0x7002, 0x0009, 0x03, 0x06, 0x03B7, 0x07E4, 0x0001, 0x000E};
    TFWInfoBytes bytes;
    // The 0xEE fill makes any byte the encoder skipped stand out in the comparison.
    std::fill(std::begin(bytes.Bytes), std::end(bytes.Bytes), 0xEE);
    encodeFWInfo(info, bytes);
    // The 16-bit fields are little-endian, so 0x2E5A becomes 5A 2E; the two one-byte fields 03 and
    // 06 sit between them, giving 18 bytes in all.
    const std::array<std::uint8_t, FWInfoSize> expected{0x5A, 0x2E, 0x17, 0x72, 0x02, 0x70, 0x09, 0x00, 0x03,
                                                        0x06, 0xB7, 0x03, 0xE4, 0x07, 0x01, 0x00, 0x0E, 0x00};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.Bytes));
    EXPECT_EQ(decodeFWInfo(bytes), info);
}

TEST(KfwInterface, HistoryEntryWritesOnlyTheVersionLengthByteAndNote)
{
    struct Case {
        std::string Note;
        std::size_t Written;
    };
    // Written = 5 header bytes + note length, capped at 255: "" gives 5, "Cleanup" gives 12, and
    // both 255 and 300 characters give 260.
    const Case cases[] = {{"", 5}, {"Cleanup", 12}, {std::string(255, 'x'), 260}, {std::string(300, 'y'), 260}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Note.size());
        TRevHistoryBytes bytes;
        std::fill(std::begin(bytes.Bytes), std::end(bytes.Bytes), 0xCC);
        EXPECT_EQ(encodeRevHistory(2, 3, 0x0395, c.Note, bytes), c.Written);
        EXPECT_EQ(bytes.Bytes[0], 2);
        EXPECT_EQ(bytes.Bytes[1], 3);
        EXPECT_EQ(bytes.Bytes[2], 0x95);
        EXPECT_EQ(bytes.Bytes[3], 0x03);
        EXPECT_EQ(bytes.Bytes[4], c.Written - 5);
        // Bytes past the written length must keep the 0xCC fill.
        EXPECT_TRUE(std::all_of(bytes.Bytes + c.Written, std::end(bytes.Bytes), [](std::uint8_t b) { return b == 0xCC; }));
        const TRevHistory back = decodeRevHistory(bytes);
        // The 300-character note comes back cut to its first 255 characters.
        EXPECT_EQ(back.RevMsg, c.Note.substr(0, 255));
        EXPECT_EQ(back.RevBld, 0x0395);
    }
}

TEST(KfwInterface, ImageVersionRecordIsFoundOnlyWithItsMagic)
{
    std::array<std::uint8_t, 0x100> image{};
    EXPECT_FALSE(readImageVersion(image).has_value());
    writeImageVersion(image, {3, 6, 951});
    EXPECT_EQ(image[ImageVersionOffset], 'K');
    EXPECT_EQ(readImageVersion(image), (TImageVersion{3, 6, 951}));
    // A span one byte too short to hold the whole record yields no version, even though the magic
    // byte lies inside it.
    EXPECT_FALSE(readImageVersion(std::span(image).first(ImageVersionOffset + ImageVersionSize - 1)).has_value());
}
