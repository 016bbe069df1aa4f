/*
 * Tests the fixed-size device detail image. It covers how the plain or scrambled state is judged
 * from the magic bytes and build number, and how scrambling XORs the data area with the key stored
 * in the image. It also covers how encodeDevDetails and decodeDevDetails map TDevDetailRec fields
 * to little-endian bytes at fixed offsets. UnscrambleDetails and ScrambleDetails act only in the
 * direction the plainness check allows, and decoding then encoding any image must reproduce it
 * byte for byte. DetailText turns fixed byte fields into text.
 */
#include "umcDevDetails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kesto;

namespace {

// A key without zero bytes, so every scrambled byte changes.
constexpr std::array<std::uint8_t, 16> Key{0x5A, 0xC3, 0x11, 0x96, 0x2F, 0xE8, 0x73, 0x0D,
                                           0xB4, 0x48, 0x9E, 0x27, 0x61, 0xFA, 0x3C, 0x85};

// An image built by hand at the documented byte positions: magic at 54, build number at
// 102 (little-endian), key at 240; every other byte a pattern.
TDevDetailImage handImage(const char *magic, std::uint16_t build, const std::array<std::uint8_t, 16> &key = Key)
{
    TDevDetailImage img;
    // Since 37 is odd, i * 37 + 11 gives each position a different value mod 256, so a field read
    // from a shifted offset shows up.
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (int i = 0; i < 4; ++i)
        img[54 + i] = static_cast<std::uint8_t>(magic[i]);
    img[102] = static_cast<std::uint8_t>(build & 0xFF);
    img[103] = static_cast<std::uint8_t>(build >> 8);
    for (int i = 0; i < 16; ++i)
        img[240 + i] = key[i];
    return img;
}

TDevDetailImage xoredWithKey(const TDevDetailImage &img)
{
    TDevDetailImage out = img;
    // Only bytes 0..235 change, each XORed with key byte i mod 16 from offset 240. The checksum at
    // 236 and the key itself stay as they are.
    for (int i = 0; i < 236; ++i)
        out[i] = static_cast<std::uint8_t>(img[i] ^ img[240 + i % 16]);
    return out;
}

std::array<std::uint8_t, 4> magicOf(const char *m)
{
    return {static_cast<std::uint8_t>(m[0]), static_cast<std::uint8_t>(m[1]), static_cast<std::uint8_t>(m[2]),
            static_cast<std::uint8_t>(m[3])};
}

} // namespace

TEST(DevDetailPlainTest, MagicComparedByBuildNumber)
{
    struct Case {
        const char magic[5];
        std::uint16_t build;
        bool plain;
        bool valid; // once decoded
    };
    // Plainness needs the first three magic bytes to be VNT, and for builds 611 to 999 all four
    // must be VNT2. In these rows only VNT2 decodes as valid. So VNT3 is plain at 610 and 1000 but
    // not at 611 or 999, and lower case never passes.
    const Case cases[] = {
        {"VNT2", 700, true, true},
        {"VNT3", 700, false, false}, // full magic needed in 611..999
        {"VNT3", 500, true, false},  // three bytes decide plainness, four validity
        {"VNT2", 500, true, true},
        {"VNX2", 500, false, false},
        {"XNT2", 500, false, false},
        {"VNT3", 610, true, false},
        {"VNT3", 611, false, false},
        {"VNT3", 999, false, false},
        {"VNT3", 1000, true, false},
        {"VNT2", 611, true, true},
        {"VNT2", 999, true, true},
        {"VNT\0", 0, true, false},
        {"VNT3", 0xFFFF, true, false},
        {"vnt2", 700, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.magic << " build " << c.build);
        // Both overloads must agree. The image overload reads the magic at 54 and the build at
        // 102-103, where handImage placed them.
        EXPECT_EQ(IsPlainDetails(magicOf(c.magic), c.build), c.plain);
        const TDevDetailImage img = handImage(c.magic, c.build);
        EXPECT_EQ(IsPlainDetails(img), c.plain);
        EXPECT_EQ(IsValidDetails(decodeDevDetails(img)), c.valid);
    }
}

TEST(DevDetailScrambling, UnscrambleOnlyWhatIsNotPlain)
{
    struct Case {
        const char magic[5];
        std::uint16_t build;
        bool scrambled; // whether UnscrambleDetails applies the key
    };
    // Plainness decides the direction. UnscrambleDetails applies the key only to an image that is
    // not plain, and ScrambleDetails only to one that is, so neither runs twice on the same data.
    // The rows with a non-text magic count as scrambled at both builds.
    const Case cases[] = {
        {"VNT2", 700, false},
        {"VNT3", 700, true},
        {"VNT3", 500, false},
        {"\x8F\x12\x3A\x77", 700, true},
        {"\x8F\x12\x3A\x77", 500, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "build " << c.build << " magic " << c.magic);
        const TDevDetailImage read = handImage(c.magic, c.build);
        TDevDetailImage img = read;
        UnscrambleDetails(img);
        EXPECT_EQ(img, c.scrambled ? xoredWithKey(read) : read);

        // Before writing the opposite holds: only a plain record is scrambled.
        img = read;
        ScrambleDetails(img);
        EXPECT_EQ(img, c.scrambled ? read : xoredWithKey(read));
    }
}

TEST(DevDetailScrambling, ScrambleTouchesOnlyTheDataAreaAndIsItsOwnInverse)
{
    const TDevDetailImage original = handImage("VNT2", 700);
    TDevDetailImage img = original;
    // ScrambleRecord XORs without looking at the magic, so applying it twice restores the image.
    ScrambleRecord(img);
    // Spot checks of the key cycle: byte i uses key byte i mod 16.
    EXPECT_EQ(img[0], original[0] ^ 0x5A);
    // Offsets 54 and 102 both fall on key byte 6 (0x73), and 235 falls on key byte 11 (0x27).
    EXPECT_EQ(img[54], original[54] ^ 0x73);
    EXPECT_EQ(img[102], original[102] ^ 0x73);
    EXPECT_EQ(img[235], original[235] ^ 0x27);
    for (std::size_t i = 236; i < 256; ++i)
        EXPECT_EQ(img[i], original[i]) << "byte " << i;
    ScrambleRecord(img);
    EXPECT_EQ(img, original);
}

TEST(DevDetailScrambling, ZeroKeyLeavesTheRecordUnchanged)
{
    for (const char *magic : {"VNT2", "ABCD"}) {
        const TDevDetailImage original = handImage(magic, 700, {});
        TDevDetailImage img = original;
        ScrambleRecord(img);
        EXPECT_EQ(img, original);
        UnscrambleDetails(img);
        EXPECT_EQ(img, original);
        ScrambleDetails(img);
        EXPECT_EQ(img, original);
    }
}

// The scrambled magic no longer passes IsPlainDetails, so UnscrambleDetails does apply the key and
// restores the exact plain image.
TEST(DevDetailScrambling, WriteThenReadGivesBackTheGenuineRecord)
{
    const TDevDetailImage plain = handImage("VNT2", 812);
    TDevDetailImage img = plain;
    ScrambleDetails(img);
    EXPECT_NE(img, plain);
    EXPECT_FALSE(IsPlainDetails(img));
    UnscrambleDetails(img);
    EXPECT_EQ(img, plain);
    EXPECT_TRUE(IsValidDetails(decodeDevDetails(img)));
}

namespace {

// Every field gets a distinct, non-default value, so a field written at the wrong offset, width or
// byte order fails the offset test. The padded name fields cover both zero fill and space fill.
TDevDetailRec distinctiveRecord()
{
    TDevDetailRec r;
    r.DevSerialNumber = {'K', 'X', '2', '0', '2', '4', '0', '0', '7', '1'};
    r.ProductGUID = QUuid(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    r.UniqueGUID = QUuid(QStringLiteral("{f0e1d2c3-b4a5-9687-7869-5a4b3c2d1e0f}"));
    r.ProductID = 0x7603;
    r.BootloaderID = 0x7002;
    r.HardwareID = 0x1234;
    r.HardwareVersion = 210;
    r.NumConfigComp = 3;
    r.NumUSBEnums = 0xBEEF;
    r.MagicID = {'V', 'N', 'T', '2'};
    r.DateManufactured = 45000.5;
    r.DateMicFreqTest = 45001.25;
    r.DateMicDragonTest = 45002.125;
    r.DateShipped = -1.25;
    r.DateFirstUsed = 44927.75;
    r.MicGainSetting = 0x0A0B;
    r.BLVersion = 0x0203;
    r.BLBuildNo = 700;
    r.MCUPartNumber = 0xC0DE;
    r.MCUPartUniqueID = QUuid(QStringLiteral("{12345678-9abc-def0-1122-334455667788}"));
    r.DateFactoryTest = 45003.0625;
    r.ManufactureTestBy = {'A', 'l', 'i', 'c', 'e', 0, 0, 0};
    r.FrequencyTestBy = {'B', 'o', 'b', ' ', ' ', ' ', ' ', ' '};
    r.DragonTestBy = {'C', 'a', 'r', 'o', 'l', 'i', 'n', 'e'};
    for (std::size_t i = 0; i < r.Reserved.size(); ++i)
        r.Reserved[i] = static_cast<std::uint8_t>(0x40 + i);
    r.Checksum = -2;
    r.DevEncryptKey = Key;
    return r;
}

std::vector<std::uint8_t> bytesAt(const TDevDetailImage &img, std::size_t off, std::size_t n)
{
    return {img.begin() + static_cast<std::ptrdiff_t>(off), img.begin() + static_cast<std::ptrdiff_t>(off + n)};
}

} // namespace

TEST(DevDetailCodec, FieldsLandAtTheirOffsets)
{
    const TDevDetailImage img = encodeDevDetails(distinctiveRecord());
    using B = std::vector<std::uint8_t>;
    struct Case {
        const char *field;
        std::size_t offset;
        B bytes;
    };
    // Integers are little-endian: ProductID 0x7603 is 03 76, and BLBuildNo 700 = 0x02BC is BC 02.
    // GUIDs store their first three groups little-endian and the last eight bytes in order, so
    // 00112233-4455-6677 becomes 33 22 11 00 55 44 77 66. Dates are little-endian IEEE doubles,
    // with -1.25 as 0xBFF4000000000000. Reserved index 80 sits at 154 + 80 = 234 and holds 0x40 +
    // 80 = 0x90.
    const Case cases[] = {
        {"DevSerialNumber", 0, {'K', 'X', '2', '0', '2', '4', '0', '0', '7', '1'}},
        {"ProductGUID", 10,
         {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"UniqueGUID", 26,
         {0xC3, 0xD2, 0xE1, 0xF0, 0xA5, 0xB4, 0x87, 0x96, 0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F}},
        {"ProductID", 42, {0x03, 0x76}},
        {"BootloaderID", 44, {0x02, 0x70}},
        {"HardwareID", 46, {0x34, 0x12}},
        {"HardwareVersion", 48, {0xD2, 0x00}},
        {"NumConfigComp", 50, {0x03, 0x00}},
        {"NumUSBEnums", 52, {0xEF, 0xBE}},
        {"MagicID", 54, {'V', 'N', 'T', '2'}},
        {"DateManufactured", 58, {0x00, 0x00, 0x00, 0x00, 0x10, 0xF9, 0xE5, 0x40}},
        {"DateShipped", 82, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF4, 0xBF}},
        {"DateFirstUsed", 90, {0x00, 0x00, 0x00, 0x00, 0xF8, 0xEF, 0xE5, 0x40}},
        {"MicGainSetting", 98, {0x0B, 0x0A}},
        {"BLVersion", 100, {0x03, 0x02}},
        {"BLBuildNo", 102, {0xBC, 0x02}},
        {"MCUPartNumber", 104, {0xDE, 0xC0}},
        {"MCUPartUniqueID", 106,
         {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"ManufactureTestBy", 130, {'A', 'l', 'i', 'c', 'e', 0, 0, 0}},
        {"FrequencyTestBy", 138, {'B', 'o', 'b', ' ', ' ', ' ', ' ', ' '}},
        {"DragonTestBy", 146, {'C', 'a', 'r', 'o', 'l', 'i', 'n', 'e'}},
        {"Reserved start", 154, {0x40, 0x41}},
        {"Reserved end", 234, {0x90, 0x91}},
        {"Checksum", 236, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"DevEncryptKey", 240, B(Key.begin(), Key.end())},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bytesAt(img, c.offset, c.bytes.size()), c.bytes) << c.field;

    // The dates between the hand-checked ones, read back as doubles.
    const TDevDetailRec back = decodeDevDetails(img);
    EXPECT_EQ(back.DateMicFreqTest, 45001.25);
    EXPECT_EQ(back.DateMicDragonTest, 45002.125);
    EXPECT_EQ(back.DateFactoryTest, 45003.0625);
    // Comparing the whole record also covers the fields not listed in the table.
    EXPECT_EQ(back, distinctiveRecord());
}

TEST(DevDetailCodec, GuidFieldsDecodeMixedEndian)
{
    TDevDetailImage img{};
    // The same wire bytes at all three GUID offsets must decode to one UUID, with the first three
    // groups byte-reversed.
    const std::uint8_t wire[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (std::size_t off : {std::size_t{10}, std::size_t{26}, std::size_t{106}})
        std::copy(std::begin(wire), std::end(wire), img.begin() + static_cast<std::ptrdiff_t>(off));
    const TDevDetailRec r = decodeDevDetails(img);
    const QUuid want(QStringLiteral("{12345678-9abc-def0-0123-456789abcdef}"));
    EXPECT_EQ(r.ProductGUID, want);
    EXPECT_EQ(r.UniqueGUID, want);
    EXPECT_EQ(r.MCUPartUniqueID, want);
}

TEST(DevDetailCodec, AnyImageSurvivesDecodeAndEncodeByteForByte)
{
    std::vector<TDevDetailImage> images;
    TDevDetailImage img;
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<std::uint8_t>(i * 37 + 11);
    images.push_back(img);
    img.fill(0xFF); // every date a NaN with a full payload
    images.push_back(img);
    // A signalling NaN, an infinity and a negative zero in the dates must keep their bits.
    img.fill(0);
    // Little-endian doubles: a signalling NaN at 58, negative infinity at 90 and negative zero at
    // 122. The round trip must keep every bit, including the sign of zero and the NaN payload.
    const std::uint8_t snan[8] = {0x01, 0, 0, 0, 0, 0, 0xF0, 0x7F};
    const std::uint8_t negInf[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0xFF};
    const std::uint8_t negZero[8] = {0, 0, 0, 0, 0, 0, 0, 0x80};
    std::copy(std::begin(snan), std::end(snan), img.begin() + 58);
    std::copy(std::begin(negInf), std::end(negInf), img.begin() + 90);
    std::copy(std::begin(negZero), std::end(negZero), img.begin() + 122);
    images.push_back(img);

    for (std::size_t n = 0; n < images.size(); ++n)
        EXPECT_EQ(encodeDevDetails(decodeDevDetails(images[n])), images[n]) << "image " << n;
}

TEST(DevDetailText, SingleByteFieldsAsText)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        QString text;
    };
    // Text runs up to the first zero byte and keeps trailing spaces, and a field with no zero uses
    // every byte. Bytes are read as Latin-1, so 0xF6 is ö. A leading zero or no bytes at all give
    // an empty string.
    const Case cases[] = {
        {{'K', 'X', '0', '0', '1', 0, 0, 0, 0, 0}, QStringLiteral("KX001")},
        {{'K', 'X', '0', '0', '1', ' ', ' ', ' ', ' ', ' '}, QStringLiteral("KX001     ")},
        {{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}, QStringLiteral("ABCDEFGHIJ")}, // no terminator
        {{0, 'X', 'Y'}, QString()},
        {{'J', 0xF6, 'r', 'g', 0, 'x'}, QStringLiteral(u"J\u00F6rg")},
        {{0xFF, 0x80}, QStringLiteral(u"\u00FF\u0080")},
        {{}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetailText(c.bytes), c.text) << c.text.toStdString();
}
