// Block writing to a simulated bootloader through the device manager's product.
#include "umcFirmware.h"

#include "DeviceTestBed.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"

#include <gtest/gtest.h>

#include <random>

using namespace kesto;
using kesto::test::DeviceTestBed;

namespace {

// A simulated bootloader with product id 0x7002 that stands for an application with product id
// 0x7203, plugged before the bed starts; the tests assert that product is not null before they use
// it.
struct BootloaderBed {
    DeviceTestBed bed;
    std::shared_ptr<sim::SimDevice> device;
    TmcHIDProduct *product = nullptr;

    BootloaderBed()
    {
        sim::SimDeviceConfig config;
        config.productId = 0x7002;
        config.applicationProductId = 0x7203;
        device = bed.plug(config);
        bed.start();
        product = bed.only();
    }

    // Sends a cleared cmdBeginDownload record as a feature report to the product's feature device;
    // each test calls it before the first block is written.
    void beginDownload()
    {
        TParamRec rec = TParamRec::cleared(cmdBeginDownload);
        product->RequireFeatureDevice().DeviceSendFeature(rec, true);
    }

    // The Param2 of each cmdWriteFlashBlock the simulated device received, in the order received,
    // which the tests read as block addresses.
    std::vector<std::uint32_t> blockAddresses() const
    {
        std::vector<std::uint32_t> addresses;
        for (const TParamRec &rec : device->receivedCommands())
            if (rec.Command == cmdWriteFlashBlock)
                addresses.push_back(rec.Param2);
        return addresses;
    }
};

// Seed 7 gives the same bytes on every run, and modulo 0xFF each byte is 0 to 254, so the
// generated bytes never make an all-0xFF block by chance.
QByteArray syntheticImage(qsizetype size)
{
    std::mt19937 random(7);
    QByteArray image(size, 0);
    for (char &b : image)
        b = char(random() % 0xFF);
    return image;
}

// Prepared with the bootloader's bounds; `edit` changes the prepared bytes before writing.
void prepare(QBuffer &stream, const TFirmwareBounds &bounds, const QByteArray &image,
             const std::function<void(QByteArray &)> &edit = {})
{
    // The buffer is opened read-write before PrepareFirmware is given it; edit then works on the
    // buffer's bytes, after preparation.
    stream.setData(image);
    stream.open(QIODevice::ReadWrite);
    TmcFirmware::PrepareFirmware(bounds, stream);
    if (edit)
        edit(stream.buffer());
}

} // namespace

TEST(FirmwareWrite, LowerBlocksAlwaysUpperBlankBlocksSkippedEveryPositionReported)
{
    BootloaderBed b;
    ASSERT_NE(b.product, nullptr);
    ASSERT_TRUE(b.product->IsBootloader());
    const TFirmwareBounds bounds = b.product->FirmwareBounds();
    // Data in one upper block (0x14000), and the block at 0x4000 all 0xFF.
    QBuffer stream;
    prepare(stream, bounds, syntheticImage(44145), [](QByteArray &d) {
        // Buffer offset 0 is address 0x4000, so this makes the first lower block blank, which must
        // still be sent.
        d.replace(0, 256, QByteArray(256, char(0xFF)));
        // Offset 0x10000 + 17 falls in the block at 0x14000; the image itself ends at 0x4000 +
        // 44145 = 0xEC71, below the upper half.
        d[0x14000 - 0x4000 + 17] = 0x42;
    });
    TmcFirmware fw;
    std::vector<int> percents;
    fw.SetOnWriteFirmwareStatus([&](TmcFirmware *sender, int percent) {
        EXPECT_EQ(sender, &fw);
        percents.push_back(percent);
    });
    b.beginDownload();
    fw.WriteFirmwareToDev(b.product, bounds, stream);

    // 446 reports are 192 lower blocks (0x4000 to 0x10000) plus 254 upper ones (0x10000 to
    // 0x1FE00): one report for each block position, sent or skipped.
    EXPECT_EQ(percents.size(), 446u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 99);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    const std::vector<std::uint32_t> sent = b.blockAddresses();
    ASSERT_EQ(sent.size(), 192u + 1u); // the lower half (the checksum's block among them), the upper block with data
    for (std::uint32_t i = 0; i < 192; ++i)
        EXPECT_EQ(sent[i], 0x4000 + i * 256);
    EXPECT_EQ(sent[192], 0x14000u);
    for (const TParamRec &rec : b.device->receivedCommands()) {
        if (rec.Command == cmdWriteFlashBlock) {
            EXPECT_EQ(rec.Param1, 256);
        }
    }

    // The flash holds the prepared image up to the skipped top.
    const std::vector<std::uint8_t> flash = b.device->flash();
    const QByteArray written(reinterpret_cast<const char *>(flash.data()), qsizetype(flash.size()));
    // 0x1BE00 bytes, from address 0x4000 (flash index 0 as compared here) up to 0x1FE00;
    // everything above is left out of the comparison.
    EXPECT_EQ(written.left(0x1FE00 - 0x4000), stream.data().left(0x1FE00 - 0x4000));
    EXPECT_TRUE(fw.CompareFirmware(b.product, bounds, stream));
}

TEST(FirmwareWrite, StatusErrorStopsTheDownloadInTheBootloader)
{
    BootloaderBed b;
    ASSERT_NE(b.product, nullptr);
    const TFirmwareBounds bounds = b.product->FirmwareBounds();
    QBuffer stream;
    prepare(stream, bounds, syntheticImage(44145));
    TmcFirmware fw;
    int reports = 0;
    // After the tenth block the bootloader answers the next block with a fault.
    fw.SetOnWriteFirmwareStatus([&](TmcFirmware *, int) {
        // With 11 blocks sent and 10 reports, each report follows a written block: the tenth
        // report arms one fault, so the eleventh block, at 0x4000 + 10 × 256 = 0x4A00, is refused
        // and no eleventh report comes.
        if (++reports == 10)
            b.device->failNextCommands(1, rcFault, cmdWriteFlashBlock);
    });
    b.beginDownload();
    try {
        fw.WriteFirmwareToDev(b.product, bounds, stream);
        FAIL() << "the download went on past the fault";
    } catch (const EHIDException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Fault Error"))) << qPrintable(e.Message());
        EXPECT_TRUE(e.Detail().message().contains(QStringLiteral("block at 0x4a00"))) << qPrintable(e.Detail().message());
    }
    EXPECT_EQ(reports, 10);
    EXPECT_EQ(b.blockAddresses().size(), 11u); // ten written, the eleventh refused
    EXPECT_EQ(b.device->mode(), sim::SimMode::Bootloader);
    EXPECT_EQ(b.device->commandCount(cmdRestart), 0);
}

TEST(FirmwareWrite, UnpreparedStreamIsRefusedInsteadOfLooping)
{
    BootloaderBed b;
    ASSERT_NE(b.product, nullptr);
    QBuffer stream;
    stream.setData(syntheticImage(1000));
    stream.open(QIODevice::ReadWrite);
    TmcFirmware fw;
    b.beginDownload();
    EXPECT_THROW(fw.WriteFirmwareToDev(b.product, b.product->FirmwareBounds(), stream), Exception);
    // 1000 bytes are three 256-byte blocks (768 bytes) and a 232-byte remainder; the write throws
    // after these four instead of going on.
    EXPECT_EQ(b.blockAddresses().size(), 4u); // three full blocks and the last 232 bytes
}
