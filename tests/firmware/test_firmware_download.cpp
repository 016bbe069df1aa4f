// The whole download job against simulated devices on the in-process bus: application to
// bootloader, blocks, restart, and the device back with the package's version.
#include "umcFirmwareDownload.h"

#include "DeviceTestBed.h"
#include "LogCapture.h"
#include "PackagePaths.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcFirmware.h"
#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace kesto;
using kesto::test::DeviceTestBed;
using Phase = TmcDownloadPhase;
using Result = TmcDownloadResult;

namespace {

constexpr std::uint16_t BuildOnePID = 0x7217; // build 1 of the packages is made for it

// This version differs from the package's, so a finished update is visible on the device. The
// first test asserts that difference before it runs the job.
const sim::SimVersion OldVersion{3, 1, 940};

QString buildOne() { return QString::fromUtf8(PackagePaths[0].Module); }

// What the job reported, in order.
struct Observed {
    // `phases` and `runningAtPhase` grow together, one entry for each phaseChanged, so the same
    // index in both refers to the same report.
    std::vector<Phase> phases;
    // Records `Running()` as it stood when each phase was reported. This shows whether the job
    // still counts as running when Finished is reported.
    std::vector<bool> runningAtPhase;
    std::vector<int> progress;
    std::vector<Result> finished;

    // The lambdas capture `this` and the job, so an Observed has to stay alive for as long as the
    // job can emit.
    explicit Observed(TmcFirmwareDownload &job)
    {
        QObject::connect(&job, &TmcFirmwareDownload::phaseChanged, [this, &job](Phase p) {
            phases.push_back(p);
            runningAtPhase.push_back(job.Running());
        });
        QObject::connect(&job, &TmcFirmwareDownload::progressChanged, [this](int p) { progress.push_back(p); });
        QObject::connect(&job, &TmcFirmwareDownload::finished, [this](Result r) { finished.push_back(r); });
    }
};

// Members are destroyed in reverse order, so `job` goes before the `firmware` handle and the bed
// it was given.
struct DownloadBed {
    DeviceTestBed bed;
    std::shared_ptr<sim::SimDevice> device;
    TmcFirmware firmware;
    std::unique_ptr<TmcFirmwareDownload> job;

    // A device of build 1's product at an older version, or its bootloader.
    explicit DownloadBed(bool inBootloader = false, const std::function<void(sim::SimDevice &)> &setUp = {})
    {
        sim::SimDeviceConfig config;
        // A device started in its bootloader still has build 1's product as its application id, so
        // it comes back as that product after the restart.
        config.productId = inBootloader ? sim::SimBootloaderProductID : BuildOnePID;
        config.applicationProductId = BuildOnePID;
        config.version = OldVersion;
        device = bed.plug(config);
        // `setUp` runs before `bed.start()`, so any change it makes to the device is already in
        // place when the manager first sees it.
        if (setUp)
            setUp(*device);
        bed.start();
        // The job is created only after the bed has started, with the bed's manager and this bed's
        // firmware handle.
        job = std::make_unique<TmcFirmwareDownload>(bed.manager.get(), &firmware);
    }

    TmcHIDProduct *product() { return bed.only(); }
    bool openBuildOne() { return firmware.OpenFirmwareFile(buildOne()); }

    // Build 1's image as the job prepares it for this device's flash.
    QByteArray preparedImage() const
    {
        QBuffer stream;
        firmware.GetFirmwareStream(stream);
        TmcFirmware::PrepareFirmware(device->firmwareBounds(), stream);
        return stream.data();
    }
    QByteArray flash() const
    {
        // Copies the simulated flash into a QByteArray for that comparison.
        const std::vector<std::uint8_t> f = device->flash();
        return QByteArray(reinterpret_cast<const char *>(f.data()), qsizetype(f.size()));
    }
};

// As the basic window runs it.
TmcDownloadOptions basicOptions()
{
    // Always enters the bootloader and does not wait for the restart. The details-record product
    // id is not used.
    TmcDownloadOptions o;
    o.UseDetailsProductID = false;
    o.AlwaysEnterBootloader = true;
    o.WaitForRestart = false;
    return o;
}

// `adjacent_find` with `greater_equal` finds the first neighbouring pair where the earlier value
// is not smaller. Finding none means the values strictly increase, which is also true of an empty
// or one-element vector.
bool strictlyIncreasing(const std::vector<int> &v) { return std::adjacent_find(v.begin(), v.end(), std::greater_equal<int>()) == v.end(); }

} // namespace

TEST(FirmwareDownload, FullUpdateBringsTheDeviceBackWithThePackagesVersion)
{
    DownloadBed b;
    ASSERT_NE(b.product(), nullptr);
    ASSERT_EQ(b.product()->FirmwareVersionStr(), OldVersion.toString());
    ASSERT_TRUE(b.openBuildOne());
    const QString packageVersion = b.firmware.Information().Version();
    ASSERT_NE(packageVersion, OldVersion.toString());
    int callerReports = 0;
    // The caller installs its own status handler before the run. The job has to call it as well as
    // its own, and hand it back afterwards.
    b.firmware.SetOnWriteFirmwareStatus([&](TmcFirmware *, int) { ++callerReports; });
    Observed seen(*b.job);

    EXPECT_EQ(b.job->Run(b.product()), Result::Succeeded);

    EXPECT_EQ(seen.phases, (std::vector<Phase>{Phase::EnteringBootloader, Phase::WaitingForBootloader, Phase::Preparing, Phase::Writing,
                                               Phase::Validating, Phase::Restarting, Phase::WaitingForRestart, Phase::Finished}));
    EXPECT_EQ(seen.runningAtPhase, (std::vector<bool>{true, true, true, true, true, true, true, false}));
    EXPECT_EQ(seen.finished, std::vector<Result>{Result::Succeeded});
    EXPECT_FALSE(b.job->Running());
    EXPECT_EQ(b.job->Phase(), Phase::Finished);
    EXPECT_EQ(b.job->Result(), Result::Succeeded);
    EXPECT_TRUE(b.job->ErrorText().isEmpty());
    EXPECT_FALSE(b.job->Failure());

    // Every percent of the blocks once, then 100 for the restart.
    ASSERT_GE(seen.progress.size(), 3u);
    // The list starts at 0, strictly increases, ends with 99 and then 100, and holds 101 integers.
    // That leaves only one possibility: each value from 0 to 99 once, followed by 100.
    EXPECT_EQ(seen.progress.front(), 0);
    EXPECT_TRUE(strictlyIncreasing(seen.progress));
    EXPECT_EQ(seen.progress[seen.progress.size() - 2], 99);
    EXPECT_EQ(seen.progress.back(), 100);
    EXPECT_EQ(seen.progress.size(), 101u);
    EXPECT_EQ(b.job->Percent(), 100);

    // The caller's own handler saw every block position and is its own again afterwards.
    EXPECT_EQ(callerReports, 446);
    ASSERT_TRUE(b.firmware.OnWriteFirmwareStatus());
    b.firmware.OnWriteFirmwareStatus()(&b.firmware, 50);
    EXPECT_EQ(callerReports, 447);
    EXPECT_EQ(seen.progress.size(), 101u);

    EXPECT_EQ(b.device->commandCount(cmdEnterBootloader), 1);
    EXPECT_EQ(b.device->commandCount(cmdBeginDownload), 1);
    EXPECT_EQ(b.device->commandCount(cmdRestart), 1);
    EXPECT_EQ(b.device->mode(), sim::SimMode::Application);
    // Only the first 0x1FE00 - 0x4000 bytes of the flash and of the prepared image are compared.
    EXPECT_EQ(b.flash().left(0x1FE00 - 0x4000), b.preparedImage().left(0x1FE00 - 0x4000));
    EXPECT_EQ(b.device->version().toString(), packageVersion);

    ASSERT_EQ(b.bed.manager->ProductCount(), 1);
    // After success the job holds the restarted application product, which is also the manager's
    // only product.
    TmcHIDProduct *back = b.job->Product();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back, b.bed.manager->GetProduct(0));
    EXPECT_FALSE(back->IsBootloader());
    EXPECT_EQ(back->ProductID(), BuildOnePID);
    EXPECT_EQ(back->FirmwareVersionStr(), packageVersion);

    EXPECT_TRUE(b.bed.progress->calls.contains(QStringLiteral("show Waiting: Waiting for bootloader")));
    EXPECT_TRUE(b.bed.progress->calls.contains(QStringLiteral("show Waiting: Waiting for restart")));
}

TEST(FirmwareDownload, DeviceAlreadyInItsBootloaderIsUpdatedWithoutEnteringIt)
{
    DownloadBed b(true);
    ASSERT_NE(b.product(), nullptr);
    ASSERT_TRUE(b.product()->IsBootloader());
    ASSERT_TRUE(b.openBuildOne());
    Observed seen(*b.job);

    EXPECT_EQ(b.job->Run(b.product()), Result::Succeeded);

    // With the default options a device already in its bootloader gets no enter command, and its
    // first reported phase is the wait.
    EXPECT_EQ(b.device->commandCount(cmdEnterBootloader), 0);
    EXPECT_EQ(std::count(seen.phases.begin(), seen.phases.end(), Phase::EnteringBootloader), 0);
    EXPECT_EQ(seen.phases.front(), Phase::WaitingForBootloader);
    EXPECT_EQ(b.device->mode(), sim::SimMode::Application);
    EXPECT_EQ(b.device->version().toString(), b.firmware.Information().Version());
    ASSERT_NE(b.job->Product(), nullptr);
    EXPECT_FALSE(b.job->Product()->IsBootloader());
    EXPECT_EQ(b.job->Product()->ProductID(), BuildOnePID);
}

TEST(FirmwareDownload, WaitPIDTakesTheDetailsIdOnlyStrictlyInsideTheModelRange)
{
    struct Case {
        // This field also drives the set-up below: with no value the device stores a details image
        // the host refuses, and with a value the details record's product id is set to it.
        std::optional<std::uint16_t> detailsPID; // none: a record the host does not accept
        std::uint16_t expected;
    };
    // The first four cases show the limits. 0x7000 and 0x8000 fall back to the product's own id,
    // while 0x7001 and 0x7FFF are taken. So only ids strictly between 0x7000 and 0x8000 are used.
    const Case cases[] = {
        {0x7000, BuildOnePID}, {0x8000, BuildOnePID}, {0x7001, 0x7001}, {0x7FFF, 0x7FFF},
        {0x7203, 0x7203},      {BuildOnePID, BuildOnePID}, {std::nullopt, BuildOnePID},
    };
    for (const Case &c : cases) {
        // The zero is used only in the failure messages. The set-up checks `c.detailsPID` itself
        // to choose the invalid-record case.
        const std::uint16_t detailsPID = c.detailsPID.value_or(0);
        DownloadBed b(false, [&](sim::SimDevice &d) {
            if (!c.detailsPID) {
                sim::SimDetailsConfig invalid;
                invalid.kind = sim::SimDetailsConfig::Invalid;
                d.setDetailsImage(invalid.storedImage(d.details()));
                return;
            }
            TDevDetailRec rec = d.details();
            rec.ProductID = detailsPID;
            d.setDetails(rec);
        });
        TmcHIDProduct *p = b.product();
        ASSERT_NE(p, nullptr);
        // Confirms the set-up took effect before checking WaitPID. An invalid record has to show
        // as invalid, and a set id as valid.
        ASSERT_EQ(p->DevDetailsValid(), c.detailsPID.has_value()) << std::hex << detailsPID;
        EXPECT_EQ(TmcFirmwareDownload::WaitPID(p), c.expected) << std::hex << detailsPID;
    }
}

// Real bootloaders (and kesto-devsim on a busy machine) may restart before the answer is read.
TEST(FirmwareDownload, ABootloaderGoneBeforeAnsweringTheRestartIsTakenAsRestarting)
{
    DownloadBed b;
    ASSERT_NE(b.product(), nullptr);
    ASSERT_TRUE(b.openBuildOne());
    QObject::connect(b.job.get(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
        // From the moment the restart begins, every attempt to read the answer fails with ENODEV.
        // The job still has to count this as restarting and finish with success.
        if (p == Phase::Restarting)
            b.device->failGetFeature(GetFeatureAttempts, ENODEV); // every attempt of the answer
    });

    EXPECT_EQ(b.job->Run(b.product()), Result::Succeeded) << qPrintable(b.job->ErrorText());

    EXPECT_EQ(b.device->commandCount(cmdRestart), 1);
    EXPECT_EQ(b.device->mode(), sim::SimMode::Application);
    EXPECT_EQ(b.device->version().toString(), b.firmware.Information().Version());
    ASSERT_NE(b.job->Product(), nullptr);
    EXPECT_FALSE(b.job->Product()->IsBootloader());
}

TEST(FirmwareDownload, StatusErrorMidDownloadLeavesTheBootloaderThatASecondRunUpdates)
{
    DownloadBed b;
    ASSERT_NE(b.product(), nullptr);
    ASSERT_TRUE(b.openBuildOne());
    int blocks = 0;
    // After the tenth block position the bootloader refuses the next block.
    b.firmware.SetOnWriteFirmwareStatus([&](TmcFirmware *, int) {
        // On the tenth status call the device is set to answer the next write-block command with
        // rcFault. No block position is reported after that, so the count stays at 10.
        if (++blocks == 10)
            b.device->failNextCommands(1, rcFault, cmdWriteFlashBlock);
    });
    Observed seen(*b.job);
    TLogCapture log("kesto.firmware");

    EXPECT_EQ(b.job->Run(b.product()), Result::TransportError);

    EXPECT_EQ(blocks, 10);
    // The last two phases are Writing and then Finished. The job stops at the fault, with no
    // validation and no restart.
    EXPECT_EQ((std::vector<Phase>(seen.phases.end() - 2, seen.phases.end())), (std::vector<Phase>{Phase::Writing, Phase::Finished}));
    EXPECT_EQ(seen.finished, std::vector<Result>{Result::TransportError});
    EXPECT_EQ(b.device->mode(), sim::SimMode::Bootloader);
    EXPECT_EQ(b.device->commandCount(cmdRestart), 0);

    // The job hands back the transport's exception, its text untouched.
    ASSERT_TRUE(b.job->Failure());
    try {
        // Rethrowing the stored exception checks its type, and checks that its message is the
        // job's error text and appears in the log.
        std::rethrow_exception(b.job->Failure());
    } catch (const EHIDException &e) {
        EXPECT_EQ(b.job->ErrorText(), e.Message());
        EXPECT_TRUE(log.Lines.join(QLatin1Char('\n')).contains(e.Describe())) << qPrintable(log.Lines.join(QLatin1Char('\n')));
    } catch (...) {
        ADD_FAILURE() << "not the transport's exception";
    }
    TmcHIDProduct *bootloader = b.job->Product();
    ASSERT_NE(bootloader, nullptr);
    ASSERT_TRUE(bootloader->IsBootloader());
    // The same refusal asked of the transport directly gives the same text.
    b.device->failNextCommands(1, rcFault);
    TParamRec probe = TParamRec::cleared(cmdBeginDownload);
    try {
        bootloader->RequireFeatureDevice().DeviceSendFeature(probe, true);
        ADD_FAILURE() << "the fault was not raised";
    } catch (const EHIDException &e) {
        EXPECT_EQ(b.job->ErrorText(), e.Message());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Fault Error"))) << qPrintable(e.Message());
    }

    // Again, from the bootloader, without a fault.
    b.firmware.SetOnWriteFirmwareStatus({});
    // The run starts at the bootloader left behind, so the enter command count stays at the 1 sent
    // in the first run.
    EXPECT_EQ(b.job->Run(bootloader), Result::Succeeded);
    EXPECT_TRUE(b.job->ErrorText().isEmpty());
    EXPECT_FALSE(b.job->Failure());
    EXPECT_EQ(b.device->commandCount(cmdEnterBootloader), 1);
    EXPECT_EQ(b.device->mode(), sim::SimMode::Application);
    EXPECT_EQ(b.device->version().toString(), b.firmware.Information().Version());
    ASSERT_NE(b.job->Product(), nullptr);
    EXPECT_FALSE(b.job->Product()->IsBootloader());
}

TEST(FirmwareDownload, NoBootloaderEndsTheJobBeforeAnythingIsWritten)
{
    struct Case {
        const char *name;
        std::function<void(sim::SimDevice &)> fault;
        // Expected result for the product given to the job: when the device never returns, its
        // product leaves the manager. When it refuses to enter, the same product stays.
        bool deviceLeft; // the product given is freed by the time the job ends
    };
    const Case cases[] = {
        {"never comes back", [](sim::SimDevice &d) { d.setReturnPlan(sim::SimReturnPlan::never()); }, true},
        {"refuses to enter", [](sim::SimDevice &d) { d.failNextCommands(1, rcFault, cmdEnterBootloader); }, false},
    };
    for (const Case &c : cases) {
        DownloadBed b;
        ASSERT_NE(b.product(), nullptr) << c.name;
        ASSERT_TRUE(b.openBuildOne()) << c.name;
        c.fault(*b.device);
        TmcHIDProduct *given = b.product();
        Observed seen(*b.job);

        EXPECT_EQ(b.job->Run(given), Result::NoBootloader) << c.name;

        // No block is sent in either case. The job goes from waiting straight to Finished and
        // reports no progress.
        EXPECT_EQ(seen.phases, (std::vector<Phase>{Phase::EnteringBootloader, Phase::WaitingForBootloader, Phase::Finished})) << c.name;
        EXPECT_TRUE(seen.progress.empty()) << c.name;
        EXPECT_EQ(b.device->commandCount(cmdBeginDownload), 0) << c.name;
        EXPECT_EQ(b.device->commandCount(cmdWriteFlashBlock), 0) << c.name;
        EXPECT_TRUE(b.bed.progress->calls.contains(QStringLiteral("error: Could not restart device."))) << c.name;
        EXPECT_EQ(b.job->Product(), c.deviceLeft ? nullptr : given) << c.name;
        EXPECT_EQ(b.bed.manager->ProductCount(), c.deviceLeft ? 0 : 1) << c.name;
    }
}

TEST(FirmwareDownload, BasicOptionsAlwaysEnterTheBootloaderAndDoNotWaitForTheRestart)
{
    for (const bool inBootloader : {false, true}) {
        DownloadBed b(inBootloader);
        ASSERT_NE(b.product(), nullptr) << inBootloader;
        ASSERT_TRUE(b.openBuildOne()) << inBootloader;
        Observed seen(*b.job);

        // With these options the enter command is sent even to a device that is already in its
        // bootloader, so the count is 1 in both rounds.
        EXPECT_EQ(b.job->Run(b.product(), basicOptions()), Result::Succeeded) << inBootloader;

        EXPECT_EQ(seen.phases, (std::vector<Phase>{Phase::EnteringBootloader, Phase::WaitingForBootloader, Phase::Preparing, Phase::Writing,
                                                   Phase::Validating, Phase::Restarting, Phase::Finished}))
            << inBootloader;
        EXPECT_EQ(seen.progress.back(), 100) << inBootloader;
        EXPECT_EQ(b.device->commandCount(cmdEnterBootloader), 1) << inBootloader;
        EXPECT_EQ(b.device->commandCount(cmdRestart), 1) << inBootloader;
        EXPECT_FALSE(b.bed.progress->calls.contains(QStringLiteral("show Waiting: Waiting for restart"))) << inBootloader;
        // The job ended with the bootloader; once the restarted device is back, that is gone.
        ASSERT_NE(b.job->Product(), nullptr) << inBootloader;
        EXPECT_TRUE(b.job->Product()->IsBootloader()) << inBootloader;
        // The run did not wait for the restart, so the test refreshes the manager until the
        // application is back. The bootloader product the job held then disappears, and Product()
        // becomes null.
        EXPECT_TRUE(test::waitUntil([&] {
            b.bed.manager->RefreshDevices();
            return b.bed.only() && !b.bed.only()->IsBootloader();
        })) << inBootloader;
        EXPECT_EQ(b.job->Product(), nullptr) << inBootloader;
        EXPECT_EQ(b.device->version().toString(), b.firmware.Information().Version()) << inBootloader;
    }
}

TEST(FirmwareDownload, NothingIsSentWithoutAPackageOrADevice)
{
    enum Setup { NoPackageOpen, FailedOpen, NoDevice };
    // In the NoDevice setup a package is open but the target is null, and it still ends as
    // NoPackage. A failed open counts the same as no open at all.
    for (const Setup setup : {NoPackageOpen, FailedOpen, NoDevice}) {
        DownloadBed b;
        ASSERT_NE(b.product(), nullptr);
        if (setup == NoDevice) {
            ASSERT_TRUE(b.openBuildOne());
        }
        if (setup == FailedOpen) {
            // Not a package: the handle stays marked open, with nothing in it.
            ASSERT_FALSE(b.firmware.OpenFirmwareFile(QString::fromUtf8(PackagePaths[0].Image)));
        }
        TmcHIDProduct *target = setup == NoDevice ? nullptr : b.product();
        // Taken after the bed has started, so only requests the job might send are counted.
        const int requestsBefore = b.device->setFeatureCount();
        Observed seen(*b.job);

        EXPECT_EQ(b.job->Run(target), Result::NoPackage) << setup;

        EXPECT_EQ(b.device->setFeatureCount(), requestsBefore) << setup;
        EXPECT_EQ(seen.phases, std::vector<Phase>{Phase::Finished}) << setup;
        EXPECT_EQ(seen.finished, std::vector<Result>{Result::NoPackage}) << setup;
        EXPECT_FALSE(b.job->Running()) << setup;
    }
}

TEST(FirmwareDownload, APackageThatCannotBeFlashedOnThisDeviceIsRefusedBeforeAnythingIsSent)
{
    const struct {
        const char *package;
        QString error;
    } cases[] = {
        {FAKE_PACKAGE_A, QStringLiteral("The firmware package is made for device 2E5A:7203, not for this one (2E5A:7217).")},
        {FAKE_PACKAGE_EMPTY_IMAGE, QStringLiteral("The firmware package holds no image.")},
        {FAKE_PACKAGE_HUGE_IMAGE, QStringLiteral("The firmware image (114688 bytes) is too large for the device's flash (at most 114174 bytes).")},
    };
    for (const auto &c : cases) {
        DownloadBed b;
        // Opening succeeds for each of these packages. The refusal comes in Run, before any
        // request to the device.
        ASSERT_TRUE(b.firmware.OpenFirmwareFile(QString::fromUtf8(c.package))) << c.package;
        const int requestsBefore = b.device->setFeatureCount();
        Observed seen(*b.job);

        EXPECT_EQ(b.job->Run(b.product()), Result::PackageRejected) << c.package;

        EXPECT_EQ(b.job->ErrorText(), c.error);
        EXPECT_EQ(b.device->setFeatureCount(), requestsBefore) << c.package;
        EXPECT_EQ(seen.phases, std::vector<Phase>{Phase::Finished}) << c.package;
        // The product id is still the application's, so the device was never switched to its
        // bootloader.
        EXPECT_EQ(b.device->productId(), BuildOnePID) << "still running its application";
    }
}

TEST(FirmwareDownload, ASecondStartWhileRunningIsRefusedAndTheFirstGoesOn)
{
    DownloadBed b;
    ASSERT_NE(b.product(), nullptr);
    ASSERT_TRUE(b.openBuildOne());
    TLogCapture log("kesto.firmware");
    std::vector<Result> nested;
    // Each nested Run must return None and leave the outer run untouched.
    QObject::connect(b.job.get(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
        // The waits run the event loop: a click there would start the job again.
        if (p == Phase::WaitingForBootloader || p == Phase::Writing)
            nested.push_back(b.job->Run(b.bed.only()));
    });
    Observed seen(*b.job);

    EXPECT_EQ(b.job->Run(b.product()), Result::Succeeded);

    // There were two nested attempts, one at each of the two phases. Each was refused, and each
    // logged "already running" once.
    EXPECT_EQ(nested, (std::vector<Result>{Result::None, Result::None}));
    EXPECT_EQ(seen.finished, std::vector<Result>{Result::Succeeded});
    EXPECT_EQ(b.device->commandCount(cmdEnterBootloader), 1);
    EXPECT_EQ(b.device->commandCount(cmdBeginDownload), 1);
    EXPECT_EQ(log.Lines.filter(QStringLiteral("already running")).size(), 2) << qPrintable(log.Lines.join(QLatin1Char('\n')));
}
