// Padding and checksum of an image before download, and the progress figure of the writes.
#include "umcFirmware.h"

#include <gtest/gtest.h>

#include <random>

using namespace kesto;

namespace {

const TFirmwareBounds &catalogueBounds() { return model::TmcAldor.FirmwareBounds; }

// An image of `size` bytes that looks like code: no runs of 0xFF to hide mistakes.
QByteArray syntheticImage(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray image(size, 0);
    for (char &b : image)
        b = char(random() % 0xFF);
    return image;
}

QBuffer *prepared(QBuffer &stream, const QByteArray &image)
{
    stream.setData(image);
    stream.open(QIODevice::ReadWrite);
    stream.seek(image.size());
    TmcFirmware::PrepareFirmware(catalogueBounds(), stream);
    return &stream;
}

// The checksum rule counted out by hand: every byte but the last, outside 0x2000..0x3FFF.
std::uint8_t ruleSum(const QByteArray &data)
{
    unsigned sum = 0;
    for (qsizetype i = 0; i + 1 < data.size(); ++i)
        if (i < 0x2000 || i > 0x3FFF)
            sum += std::uint8_t(data[i]);
    return std::uint8_t(sum);
}

} // namespace

TEST(FirmwarePrepare, ImageIsPaddedToTheApplicationAreaWithItsChecksumAfterAGap)
{
    const QByteArray image = syntheticImage(44145, 1);
    QBuffer stream;
    prepared(stream, image);
    const QByteArray &out = stream.data();
    ASSERT_EQ(out.size(), 114688);
    EXPECT_EQ(out.left(44145), image);
    EXPECT_EQ(std::uint8_t(out[44145]), 0xFF);
    const QByteArray tail = out.mid(44147);
    EXPECT_EQ(tail, QByteArray(tail.size(), char(0xFF)));
    // Summed while it held 0xFF, the checksum byte makes the rule's sum come out at 0x1D.
    QByteArray unsummed = out;
    unsummed[44146] = char(0xFF);
    EXPECT_EQ(std::uint8_t(out[44146]), std::uint8_t(0x1C - ruleSum(unsummed)));
}

TEST(FirmwarePrepare, RuleSumIsOneDAboveTheVolatileRange)
{
    const qsizetype sizes[] = {44145, 47351, 43969, 0x4000, 0x1BFFD};
    for (qsizetype size : sizes) {
        for (unsigned seed : {2u, 3u}) {
            QBuffer stream;
            prepared(stream, syntheticImage(size, seed));
            EXPECT_EQ(ruleSum(stream.data()), 0x1D) << size;
            EXPECT_EQ(TmcFirmware::ChecksumSum(catalogueBounds(), stream.data()), 0x1D) << size;
        }
    }
}

TEST(FirmwarePrepare, VolatileRangeAndLastByteDoNotCount)
{
    const QByteArray image = syntheticImage(0x5000, 4);
    QBuffer a, b;
    prepared(a, image);
    QByteArray changed = image;
    for (qsizetype i = 0x2000; i <= 0x3FFF; ++i)
        changed[i] = char(~changed[i]);
    prepared(b, changed);
    EXPECT_EQ(a.data()[0x5001], b.data()[0x5001]);
    QByteArray lastChanged = a.data();
    lastChanged[lastChanged.size() - 1] = 0;
    EXPECT_EQ(TmcFirmware::ChecksumSum(catalogueBounds(), lastChanged), TmcFirmware::ChecksumSum(catalogueBounds(), a.data()));
}

TEST(FirmwarePrepare, ImagesThatFillTheAreaKeepTheirLength)
{
    const struct {
        qsizetype imageSize;
        qsizetype preparedSize;
        bool checksumPlaced;
    } cases[] = {
        {0x1BFFE, 0x1C000, true},   // the checksum lands on the last byte
        {0x1BFFF, 0x1C000, false},  // one byte of padding, no room after it
        {0x1C000, 0x1C000, false},  // exactly the area
        {0x1C010, 0x1C010, false},  // too long: left unpadded
    };
    for (const auto &c : cases) {
        const QByteArray image = syntheticImage(c.imageSize, 5);
        QBuffer stream;
        prepared(stream, image);
        const QByteArray &out = stream.data();
        ASSERT_EQ(out.size(), c.preparedSize) << c.imageSize;
        EXPECT_EQ(out.left(c.imageSize), image) << c.imageSize;
        if (c.checksumPlaced) {
            EXPECT_EQ(std::uint8_t(out[c.imageSize + 1]), std::uint8_t(0x1C - ruleSum(out))) << c.imageSize;
        } else {
            EXPECT_EQ(out.mid(c.imageSize), QByteArray(c.preparedSize - c.imageSize, char(0xFF))) << c.imageSize;
        }
    }
}

TEST(FirmwareProgress, PercentOfTheAreaRoundsHalvesToEven)
{
    const TFirmwareBounds hundredths{.FWStart = 0, .FWEnd = 200, .FWPage = 1, .FWSkipEnd = 0, .FWVolatileStart = 0, .FWVolatileEnd = 0};
    const struct {
        std::uint32_t addr;
        int percent;
    } halves[] = {{0, 0}, {1, 0}, {3, 2}, {5, 2}, {7, 4}, {8, 4}, {9, 4}, {199, 100}, {200, 100}};
    for (const auto &c : halves)
        EXPECT_EQ(TmcFirmware::ProgressPercent(hundredths, c.addr), c.percent) << c.addr;
    const struct {
        std::uint32_t addr;
        int percent;
    } catalogue[] = {{0x4000, 0}, {0x4100, 0}, {0x8000, 14}, {0x10000, 43}, {0x1FD00, 99}};
    for (const auto &c : catalogue)
        EXPECT_EQ(TmcFirmware::ProgressPercent(catalogueBounds(), c.addr), c.percent) << std::hex << c.addr;
}
