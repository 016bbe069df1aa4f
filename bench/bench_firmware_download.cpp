// Host cost of a firmware download against the in-process simulator, which answers at once:
// preparing build 1's image and writing it to a simulated bootloader (cmdBeginDownload and
// the blocks), without the waits for the device to leave and come back.
//
//   bench_firmware_download [runs] [package.kfw]
#include "SimHidPlatform.h"
#include "umcConsts.h"
#include "umcFirmware.h"
#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <vector>

using namespace kesto;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The run count is at least 1: a non-numeric or negative argument gives atoi's 0 or less,
    // which becomes 1. With no argument it is 25.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    const QString package = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(BUILD_ONE_PACKAGE);

    // The bench program is not beside the package reader.
    TmcFirmware::SetReaderForTests(QStringLiteral(KESTO_KFW_READER));
    TmcFirmware firmware;
    if (!firmware.OpenFirmwareFile(package)) {
        std::fprintf(stderr, "cannot open the package %s\n", qPrintable(package));
        return 1;
    }

    auto platform = std::make_shared<sim::SimHidPlatform>();
    sim::SimDeviceConfig config;
    // The simulator starts as a bootloader and takes the package's PID as its application product
    // id.
    config.productId = sim::SimBootloaderProductID;
    config.applicationProductId = firmware.Information().PID();
    auto device = sim::SimDevice::create(config);
    platform->plug(device);
    TmcHIDManager manager(TmcHIDManagerOptions{platform, nullptr, nullptr, TmcInputDelivery::ReaderThread});
    QCoreApplication::processEvents();
    // Exactly one product must appear, and it must be a bootloader; otherwise nothing can be timed
    // and the program exits with 1.
    if (manager.ProductCount() != 1 || !manager.GetProduct(0)->IsBootloader()) {
        std::fprintf(stderr, "the simulated bootloader did not appear\n");
        return 1;
    }
    TmcHIDProduct *bootloader = manager.GetProduct(0);

    std::vector<double> ms;
    int blocks = 0;
    for (int run = 0; run < runs; ++run) {
        // The write count is read before each run, so the difference afterwards gives that run's
        // blocks; only the last run's count is printed.
        const int blocksBefore = device->commandCount(cmdWriteFlashBlock);
        const auto start = std::chrono::steady_clock::now();

        // A new buffer is filled from the package on each run, so every run times the whole
        // preparation again.
        QBuffer stream;
        firmware.GetFirmwareStream(stream);
        // The order is bounds, preparation against them, cmdBeginDownload, then the blocks. All of
        // it is inside the timed span.
        const TFirmwareBounds bounds = bootloader->FirmwareBounds();
        TmcFirmware::PrepareFirmware(bounds, stream);
        TParamRec begin = TParamRec::cleared(cmdBeginDownload);
        bootloader->RequireFeatureDevice().DeviceSendFeature(begin, true);
        firmware.WriteFirmwareToDev(bootloader, bounds, stream);

        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        blocks = device->commandCount(cmdWriteFlashBlock) - blocksBefore;
    }
    std::sort(ms.begin(), ms.end());
    // An odd count takes the middle value, an even count the mean of the two middle values. For
    // example, sorted times of 1, 2, 3 and 5 ms give (2 + 3) / 2 = 2.5 ms.
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("firmware download of %s (version %s), %d runs\n", qPrintable(QFileInfo(package).fileName()),
                qPrintable(firmware.Information().Version()), runs);
    std::printf("  prepare + begin + blocks: median %.2f ms, min %.2f ms, max %.2f ms\n", median, ms.front(), ms.back());
    // The median in ms times 1000 over the block count gives microseconds per block: 12 ms over 48
    // blocks prints 250.0. With no blocks it prints 0.0 instead of dividing by zero.
    std::printf("  blocks sent per run: %d (%.1f us per block at the median)\n", blocks, blocks ? median * 1000 / blocks : 0.0);
    return 0;
}
