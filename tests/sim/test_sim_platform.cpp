// The simulated bus: arrivals and removals, restarts and the bootloader, unplugging, and
// the reader threads of the input interface.
#include "EventLoopWait.h"
#include "HidInputContract.h"
#include "SimTestSupport.h"

#include "kfwImage.h"
#include "umcByteCodec.h"

#include <atomic>
#include <cerrno>

using namespace kesto;
using namespace kesto::sim;
using namespace kesto::sim::test;
using namespace kesto::hid::contract;

namespace {

// Collects instance ids in enumeration order, so comparing two results checks both the set of
// nodes and their order.
std::vector<std::uint32_t> ids(const std::vector<hid::HidDeviceInfo> &infos)
{
    std::vector<std::uint32_t> out;
    for (const auto &i : infos)
        out.push_back(i.instanceId);
    return out;
}

// Keeps the instance ids of either arrivals (added true) or removals (added false), in the order
// the bus posted them.
std::vector<std::uint32_t> ids(const std::vector<BusEvents::Event> &events, bool added)
{
    std::vector<std::uint32_t> out;
    for (const auto &e : events)
        if (e.added == added)
            out.push_back(e.info.instanceId);
    return out;
}

} // namespace

TEST(SimHidPlatform, PlugPostsArrivalsAndEnumerateListsBothInterfaces)
{
    SimHidPlatform platform;
    BusEvents bus(platform);
    SimDeviceConfig config;
    config.serial = QStringLiteral("P1");
    const auto device = SimDevice::create(config);
    platform.plug(device);
    // Checked before any drainEvents(), so an arrival counts only once the event loop delivers it.
    EXPECT_TRUE(bus.events.empty()) << "posted, not emitted inside plug()";

    // A plugged device enumerates one node per interface, with paths built from the serial and the
    // interface index, e.g. "sim:P1:0" and "sim:P1:1".
    const std::vector<hid::HidDeviceInfo> infos = platform.enumerate();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].path, QStringLiteral("sim:P1:0"));
    EXPECT_EQ(infos[1].path, QStringLiteral("sim:P1:1"));
    EXPECT_NE(infos[0].instanceId, infos[1].instanceId);

    drainEvents();
    ASSERT_EQ(bus.events.size(), 2u);
    // Comparing against ids(infos) means the arrivals are posted in interface order, 0 then 1.
    EXPECT_EQ(ids(bus.events, true), ids(infos));
}

TEST(SimHidPlatform, ADeviceUnpluggedBeforeItsArrivalRanIsOnlyRemoved)
{
    SimHidPlatform platform;
    BusEvents bus(platform);
    const auto device = SimDevice::create(0x7203);
    // Plug and unplug both post before the loop runs. After draining, no arrival may appear and
    // both nodes show up as removals.
    platform.plug(device);
    platform.unplug(*device);
    drainEvents();
    EXPECT_TRUE(ids(bus.events, true).empty());
    EXPECT_EQ(ids(bus.events, false).size(), 2u);
}

TEST(SimHidPlatform, OpenOfAnAbsentNodeFails)
{
    SimHidPlatform platform;
    // Instance id 12345 and this path name no plugged node, so open() must return null and fill
    // the error.
    hid::HidDeviceInfo nothing;
    nothing.instanceId = 12345;
    nothing.path = QStringLiteral("sim:none:0");
    kesto::Error error;
    EXPECT_EQ(platform.open(nothing, &error), nullptr);
    EXPECT_TRUE(error);
}

TEST(SimHidPlatform, UnplugMidTransferFailsTheNextRequestWithNoDevice)
{
    Rig rig;
    BusEvents bus(*rig.platform);
    drainEvents();
    // Clears the arrivals the Rig's own plug posted, so only the events caused below are counted.
    bus.events.clear();
    const std::vector<hid::HidDeviceInfo> before = rig.platform->enumerate();

    // One block read exchange is a set and a get: the device goes after the second piece.
    rig.device->unplugAfterRequests(4);
    // The loop runs for offsets 0 and 256: two exchanges of two requests each make the four
    // requests allowed, so both reads finish with rcDone and the device drops right after the last
    // one.
    for (std::uint32_t offset = 0; offset < 512; offset += 256)
        ASSERT_EQ(command(*rig.feature, cmdReadActions, 256, offset).RetCode, rcDone);
    EXPECT_TRUE(rig.feature->isGone());
    EXPECT_TRUE(rig.input->isGone());
    // Once gone, a send and a receive both fail, and each leaves ENODEV as the handle's last
    // error.
    EXPECT_FALSE(sendRecord(*rig.feature, TParamRec::cleared(cmdReadActions)));
    EXPECT_EQ(rig.feature->lastErrorCode(), ENODEV);
    bool ok = true;
    // receiveRecord reports failure only through ok, so ok starts true to prove it is cleared.
    receiveRecord(*rig.feature, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(rig.feature->lastErrorCode(), ENODEV);
    EXPECT_TRUE(bus.events.empty()) << "the removal is posted, never emitted inside a request";

    drainEvents();
    // The removals name exactly the nodes enumerated before the unplug, in the same order.
    EXPECT_EQ(ids(bus.events, false), ids(before));
    EXPECT_TRUE(rig.platform->enumerate().empty());
}

TEST(SimHidPlatform, UnplugPostsRemovalsAndReplugGivesNewNodes)
{
    Rig rig;
    BusEvents bus(*rig.platform);
    drainEvents();
    bus.events.clear();
    const std::vector<hid::HidDeviceInfo> before = rig.platform->enumerate();

    // Unplugging marks the handles gone and empties enumeration at once. Only the removal events
    // wait for the event loop.
    rig.platform->unplug(*rig.device);
    EXPECT_TRUE(rig.feature->isGone());
    EXPECT_TRUE(rig.platform->enumerate().empty());
    drainEvents();
    EXPECT_EQ(ids(bus.events, false), ids(before));

    // A replug gives new instance ids, and the handle opened before the unplug does not come back
    // to life.
    rig.platform->plug(rig.device);
    const std::vector<hid::HidDeviceInfo> after = rig.platform->enumerate();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].instanceId, before[0].instanceId);
    EXPECT_NE(after[1].instanceId, before[1].instanceId);
    EXPECT_TRUE(rig.feature->isGone()) << "an old handle stays gone";
}

// --- restart ---

struct ReturnCase {
    // Also names the instantiated test, through the name generator passed to
    // INSTANTIATE_TEST_SUITE_P.
    const char *name;
    SimReturnPlan plan;
    int absentScans;     // enumerate() calls that miss the device
    std::uint32_t advanceMs; // clock advance before the scan that finds it
};

class SimRestart : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(SimRestart, RemovalThenArrivalWithNewInstanceIds)
{
    const ReturnCase &c = GetParam();
    Rig rig;
    // The device reads time from this counter instead of a real clock, so only the step below
    // moves time forward.
    std::atomic<std::uint32_t> clock{0};
    rig.device->setClock([&clock] { return clock.load(); });
    rig.device->setReturnPlan(c.plan);
    BusEvents bus(*rig.platform);
    drainEvents();
    bus.events.clear();
    const std::vector<hid::HidDeviceInfo> before = rig.platform->enumerate();

    // Sent without waiting, as the host restarts a device.
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdRestart)));
    // The restart request is answered, but its removals are only posted and not yet delivered.
    EXPECT_TRUE(bus.events.empty());
    EXPECT_FALSE(rig.feature->isGone()) << "the device answers before it drops off";
    drainEvents();
    ASSERT_GE(bus.events.size(), 2u);
    // Only the first two events are checked as removals. With an immediate return, the arrivals
    // may follow in the same drain, hence size >= 2.
    EXPECT_EQ(ids(std::vector<BusEvents::Event>(bus.events.begin(), bus.events.begin() + 2), false), ids(before));
    EXPECT_TRUE(rig.feature->isGone());

    // Worked cases: afterThreeScans makes three empty scans, so the scan below is the fourth and
    // finds the device. afterTime makes four empty scans at clock 0, then moves to 2000 ms before
    // scanning. never makes ten scans and moves 100000 ms, and the device still stays absent.
    if (c.plan.kind != SimReturnPlan::Immediately) {
        for (int i = 0; i < c.absentScans; ++i)
            EXPECT_TRUE(rig.platform->enumerate().empty()) << "scan " << i;
        clock += c.advanceMs;
    }
    const std::vector<hid::HidDeviceInfo> after = rig.platform->enumerate();
    if (c.plan.kind == SimReturnPlan::Never) {
        EXPECT_TRUE(after.empty());
        return;
    }
    ASSERT_EQ(after.size(), 2u);
    // Every new instance id must differ from every old one, not just from the id at the same
    // position.
    for (const auto &old : before)
        for (const auto &now : after)
            EXPECT_NE(old.instanceId, now.instanceId);
    drainEvents();
    EXPECT_EQ(ids(bus.events, true), ids(after));
    EXPECT_EQ(rig.device->mode(), SimMode::Application);
}

INSTANTIATE_TEST_SUITE_P(ReturnPlans, SimRestart,
                         ::testing::Values(ReturnCase{"immediately", SimReturnPlan::immediately(), 0, 0},
                                           ReturnCase{"afterOneScan", SimReturnPlan::afterScans(1), 1, 0},
                                           ReturnCase{"afterThreeScans", SimReturnPlan::afterScans(3), 3, 0},
                                           ReturnCase{"afterTime", SimReturnPlan::afterMs(2000), 4, 2000},
                                           ReturnCase{"never", SimReturnPlan::never(), 10, 100000}),
                         [](const auto &info) { return std::string(info.param.name); });

// No clock is injected and no enumerate() is called, so the two arrivals can come only from a
// timer on the platform. waitUntil keeps the loop running until they come.
TEST(SimHidPlatform, ReturnAfterTimeIsAnnouncedByTheTimerWithoutAScan)
{
    Rig rig;
    rig.device->setReturnPlan(SimReturnPlan::afterMs(20));
    BusEvents bus(*rig.platform);
    drainEvents();
    bus.events.clear();
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdRestart)));
    EXPECT_TRUE(kesto::test::waitUntil([&] { return ids(bus.events, true).size() == 2; }));
    EXPECT_TRUE(rig.device->isOnBus());
}

TEST(SimHidPlatform, ControllerSeesTheRestartAsOneRemovalAndOneArrivalPerInterface)
{
    Rig rig;
    auto platform = rig.platform;
    // Each handler records (added, instanceId). The first refresh plus drain must report both
    // interfaces of the Rig's device.
    hid::HidController controller(platform);
    std::vector<std::pair<bool, std::uint32_t>> seen;
    controller.setHandlers([&](const hid::HidDeviceInfo &i) { seen.emplace_back(true, i.instanceId); },
                           [&](const hid::HidDeviceInfo &i) { seen.emplace_back(false, i.instanceId); });
    controller.refresh();
    drainEvents();
    ASSERT_EQ(seen.size(), 2u);
    seen.clear();

    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdRestart)));
    drainEvents();       // removal
    controller.refresh(); // absent
    controller.refresh(); // back
    drainEvents();       // the posted arrival changes nothing more
    // Two removals, then two arrivals. The count stays at 4 after the last drain, so an arrival
    // that refresh() already reported is not reported again when its posted event is delivered.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[0].first);
    EXPECT_FALSE(seen[1].first);
    EXPECT_TRUE(seen[2].first);
    EXPECT_TRUE(seen[3].first);
}

// --- bootloader ---

TEST(SimHidPlatform, BootloaderComesBackAs7002AndTakesTheFirmware)
{
    SimDeviceConfig config;
    config.productId = 0x7203;
    config.version = {2, 1, 300};
    // The Rig plugs and opens a device with application version 2.1.300.
    Rig rig(config);
    rig.device->setReturnPlan(SimReturnPlan::immediately());
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdEnterBootloader)));
    drainEvents();
    ASSERT_EQ(rig.device->mode(), SimMode::Bootloader);

    const std::vector<hid::HidDeviceInfo> boot = rig.platform->enumerate();
    // In bootloader mode the device enumerates one node with product 0x7002, so reopen() leaves
    // input null.
    ASSERT_EQ(boot.size(), 1u) << "the bootloader has only its feature interface";
    EXPECT_EQ(boot[0].productId, 0x7002);
    rig.reopen();
    ASSERT_NE(rig.feature, nullptr);
    EXPECT_EQ(rig.input, nullptr);

    const TParamRec version = command(*rig.feature, cmdGetVersion);
    EXPECT_EQ(version.Data[0], 1);
    EXPECT_EQ(version.Data[1], 2);
    // 700 is 0x02BC. Stored high byte first as 0x02 then 0xBC, it reads back through getU16 as
    // 0xBC02.
    EXPECT_EQ(getU16(std::span<const std::uint8_t>(version.Data), 2), 0xBC02) << "700 high byte first";
    // The details still report the application's product id, 0x7203, even though the bus shows
    // 0x7002.
    EXPECT_EQ(rig.device->details().ProductID, 0x7203);

    TParamRec block = TParamRec::cleared(cmdWriteFlashBlock);
    block.Param1 = 256;
    block.Param2 = 0x4000;
    block.Data.fill(0x5A);
    // A flash write before cmdBeginDownload is refused with rcFault.
    EXPECT_EQ(exchange(*rig.feature, block).RetCode, rcFault) << "no download begun";
    ASSERT_EQ(command(*rig.feature, cmdBeginDownload).RetCode, rcDone);

    struct Case {
        std::uint16_t count;
        std::uint32_t address;
        std::uint8_t status;
    };
    // Flash covers 0x4000 up to 0x20000. 0x1FF00 + 256 ends exactly at 0x20000 and is accepted.
    // 0x3F00 starts below the base, 0x1FF01 + 256 ends one byte past the end, and 257 bytes is too
    // long, so all three return rcParamError.
    const Case cases[] = {
        {256, 0x4000, rcDone},
        {256, 0x1FF00, rcDone},
        {256, 0x3F00, rcParamError},
        {256, 0x1FF01, rcParamError},
        {257, 0x5000, rcParamError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.count << " bytes at " << c.address);
        block.Param1 = c.count;
        block.Param2 = c.address;
        EXPECT_EQ(exchange(*rig.feature, block).RetCode, c.status);
    }
    const std::vector<std::uint8_t> flash = rig.device->flash();
    ASSERT_EQ(flash.size(), 0x1C000u);
    // Address 0x4000 is flash[0], so the first write fills 0x00..0xFF. flash[0x100] keeps 0xFF as
    // unwritten. flash[0x1BFFF] is the last byte of the write at 0x1FF00.
    EXPECT_EQ(flash[0], 0x5A);
    EXPECT_EQ(flash[0xFF], 0x5A);
    EXPECT_EQ(flash[0x100], 0xFF);
    EXPECT_EQ(flash[0x1BFFF], 0x5A);

    // The bootloader's restart is answered before the device drops off.
    EXPECT_EQ(command(*rig.feature, cmdRestart).RetCode, rcDone);
    drainEvents();
    EXPECT_EQ(rig.device->mode(), SimMode::Application);
    EXPECT_EQ(rig.device->productId(), 0x7203);
    // Without a version record in the flashed image, the build number goes up by one: 300 becomes
    // 301.
    EXPECT_EQ(rig.device->version(), (SimVersion{2, 1, 301})) << "flashed: one build more";
    rig.reopen();
    // 301 is 0x012D, and Data[3] holds its low byte, because the build is stored high byte first.
    EXPECT_EQ(command(*rig.feature, cmdGetVersion).Data[3], 0x2D);
}

TEST(SimHidPlatform, AfterADownloadTheApplicationReportsTheVersionItsImageCarries)
{
    SimDeviceConfig config;
    config.productId = 0x7203;
    config.version = {3, 1, 940};
    Rig rig(config);
    rig.device->setReturnPlan(SimReturnPlan::immediately());
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdEnterBootloader)));
    drainEvents();
    rig.reopen();
    ASSERT_EQ(command(*rig.feature, cmdBeginDownload).RetCode, rcDone);

    // The first block of a package image: its vector table, then the version record.
    TParamRec block = TParamRec::cleared(cmdWriteFlashBlock);
    block.Param1 = 256;
    block.Param2 = ApplicationBase;
    block.Data.fill(0);
    // The version record written into this first block decides the version reported after the
    // restart, 3.6.951, instead of the configured 3.1.940.
    writeImageVersion(std::span<std::uint8_t>(block.Data), TImageVersion{3, 6, 951});
    ASSERT_EQ(exchange(*rig.feature, block).RetCode, rcDone);
    EXPECT_EQ(command(*rig.feature, cmdRestart).RetCode, rcDone);
    drainEvents();
    EXPECT_EQ(rig.device->mode(), SimMode::Application);
    EXPECT_EQ(rig.device->version(), (SimVersion{3, 6, 951}));
}

TEST(SimHidPlatform, LegacyStylusEntersItsOwnBootloader)
{
    // A device configured for 0x7101 comes back in bootloader mode as 0x7102, not 0x7002.
    Rig rig(configFor(0x7101));
    rig.device->setReturnPlan(SimReturnPlan::immediately());
    ASSERT_TRUE(sendRecord(*rig.feature, TParamRec::cleared(cmdEnterBootloader)));
    drainEvents();
    const std::vector<hid::HidDeviceInfo> boot = rig.platform->enumerate();
    ASSERT_EQ(boot.size(), 1u);
    EXPECT_EQ(boot[0].productId, 0x7102);
}

// --- input readers ---

// The input contract over the simulated bus: the input interface of a desk microphone.
struct SimInputBackend {
    // Each backend owns its own platform and a plugged device, so contract tests share no bus
    // state.
    std::shared_ptr<SimHidPlatform> platform = std::make_shared<SimHidPlatform>();
    std::shared_ptr<SimDevice> device = SimDevice::create(0x7203);

    SimInputBackend() { platform->plug(device); }
    std::string unavailable() const { return {}; }
    std::unique_ptr<hid::HidDevice> open()
    {
        kesto::Error error;
        auto handle = platform->open(device->interfaceInfo(SimInterface::Input), &error);
        // EXPECT_NE does not abort the test, so a failed open still returns null to the contract
        // test.
        EXPECT_NE(handle, nullptr) << error.message().toStdString();
        return handle;
    }
    // Injects a raw input report from the device side, for the reader thread to deliver.
    void send(const std::vector<std::uint8_t> &report) { device->sendRawInput(report); }
    void unplug() { platform->unplug(*device); }
};

// Runs every HidInputContract test against the simulated backend.
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, HidInputContract, ::testing::Types<SimInputBackend>);

TEST(SimHidPlatform, AHandlerMayStopItsOwnReader)
{
    InputCollector collector;
    Rig rig;
    auto inner = collector.handler();
    hid::HidDevice *input = rig.input.get();
    // The handler clears its own handler from inside the reader's call, so only the first press
    // can reach the collector.
    input->setInputHandler([&, inner](std::uint8_t id, std::span<const std::uint8_t> data) {
        inner(id, data);
        input->setInputHandler({});
    });
    rig.device->press(0);
    ASSERT_EQ(collector.waitFor(1).size(), 1u);
    rig.device->press(1);
    // The second press must not arrive. Resetting the handle joins the reader before the count is
    // checked.
    rig.input.reset(); // joins the ended reader
    EXPECT_EQ(collector.reports().size(), 1u);
}

TEST(SimHidPlatform, HandlesOutliveTheirPlatformAsGone)
{
    auto platform = std::make_shared<SimHidPlatform>();
    const auto device = SimDevice::create(0x7203);
    platform->plug(device);
    kesto::Error error;
    auto feature = platform->open(device->interfaceInfo(SimInterface::Feature), &error);
    ASSERT_NE(feature, nullptr);
    // Dropping the last platform reference while a handle is still open leaves the handle gone.
    // Requests then fail with ENODEV instead of reaching the device.
    platform.reset();
    EXPECT_TRUE(feature->isGone());
    EXPECT_FALSE(sendRecord(*feature, TParamRec::cleared(cmdGetVersion)));
    EXPECT_EQ(feature->lastErrorCode(), ENODEV);
}
