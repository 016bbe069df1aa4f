/*
 * Tests for the HID manager, each run against a fresh DeviceTestBed of simulated devices. Devices
 * are plugged either before start(), so the first scan finds them, or after it, when their
 * arrivals are posted and reach the manager on settle(). Some tests emit the platform's
 * deviceAdded or deviceRemoved signals directly, one interface at a time, to control the order.
 * Results are read from the manager's product list, the bed's added and removed records, the
 * RecordingProgress calls and steps, and the sleeps on the fake clock.
 */
#include "DeviceTestBed.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <cerrno>
#include <thread>

using namespace kesto;
using namespace kesto::test;

namespace {

// Gives the platform's record for one interface of a simulated device, in the form the platform
// signals carry and denyOpen takes.
hid::HidDeviceInfo nodeOf(const sim::SimDevice &d, sim::SimInterface iface) { return d.interfaceInfo(iface); }

} // namespace

// Both devices are found by the first scan inside start(), before the added handler is set, so
// they are listed but none is announced.
TEST(ManagerProducts, DevicesPresentAtStartAreListedWithoutAnnouncement)
{
    DeviceTestBed bed;
    bed.plug(0x7203);
    bed.plug(0x7301);
    bed.start();
    bed.settle();
    EXPECT_EQ(bed.manager->ProductCount(), 2);
    EXPECT_TRUE(bed.added.empty());
}

TEST(ManagerProducts, OneProductAnnouncedWhenItsSecondInterfaceArrives)
{
    DeviceTestBed bed;
    bed.start();
    auto dev = bed.plug(0x7203);
    const auto feature = nodeOf(*dev, sim::SimInterface::Feature);
    const auto input = nodeOf(*dev, sim::SimInterface::Input);

    // Deliver the two arrivals one at a time, as the operating system would.
    Q_EMIT bed.platform->deviceAdded(feature);
    // With only the Feature node seen, the product is already listed but incomplete and not
    // announced; the announcement waits for the Input node.
    EXPECT_EQ(bed.manager->ProductCount(), 1);
    EXPECT_TRUE(bed.added.empty());
    EXPECT_FALSE(bed.manager->GetProduct(0)->IsComplete());
    Q_EMIT bed.platform->deviceAdded(input);
    ASSERT_EQ(bed.added.size(), 1u);
    // The announced pointer is the listed product itself, not a second product made for the Input
    // node.
    EXPECT_EQ(bed.added[0], bed.manager->GetProduct(0));
    bed.settle(); // the platform's own posted arrivals change nothing
    EXPECT_EQ(bed.added.size(), 1u);
    EXPECT_EQ(bed.manager->GetProduct(0)->Devices().size(), 2u);
}

TEST(ManagerProducts, OnlyCataloguedDevicesOfTheVendorBecomeProducts)
{
    struct Case {
        std::uint16_t vendor, product;
        int products;
    };
    // Only vendor 0x2E5A with a catalogued product ID gives a product: 0x7104 of that vendor and
    // 0x7105 of vendor 0x1234 give none. Each case builds its own bed, so the counts do not add up
    // across cases.
    for (const Case c : {Case{0x2E5A, 0x7105, 1}, Case{0x2E5A, 0x7104, 0}, Case{0x1234, 0x7105, 0}, Case{0x2E5A, 0x7B01, 1}}) {
        // Names the failing case in hex, for example "2e5a:7104".
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        DeviceTestBed bed;
        bed.start();
        sim::SimDeviceConfig config;
        config.vendorId = c.vendor;
        config.productId = c.product;
        bed.plug(config);
        bed.settle();
        EXPECT_EQ(bed.manager->ProductCount(), c.products);
        EXPECT_EQ(static_cast<int>(bed.added.size()), c.products);
    }
}

TEST(ManagerProducts, DevicesWithTheSameProductStringAreOneProduct)
{
    DeviceTestBed bed;
    bed.start();
    sim::SimDeviceConfig a, b;
    a.product = QStringLiteral("Kesto Desk Microphone");
    b.product = QStringLiteral("KESTO desk MICROPHONE");
    a.serial = QStringLiteral("A1");
    b.serial = QStringLiteral("B2");
    bed.plug(a);
    bed.plug(b);
    bed.settle();
    // The two names differ only in the case of ASCII letters, so both devices join one product:
    // two interfaces each makes 4 devices, and the serial of the first plugged device, A1, is
    // kept.
    ASSERT_EQ(bed.manager->ProductCount(), 1);
    EXPECT_EQ(bed.manager->GetProduct(0)->Devices().size(), 4u);
    EXPECT_EQ(bed.manager->GetProduct(0)->SerialNumber(), QStringLiteral("A1"));
    EXPECT_EQ(bed.added.size(), 1u);
}

TEST(ManagerProducts, ProductStringsCompareOnlyAsciiLettersWithoutCase)
{
    EXPECT_TRUE(SameProductName(QStringLiteral("Kesto Aldor"), QStringLiteral("kESTO aLDOR")));
    // Letters outside ASCII are not folded, so Ä and ä differ; a trailing space also makes the
    // names differ.
    EXPECT_FALSE(SameProductName(QStringLiteral("Kesto \u00c4"), QStringLiteral("Kesto \u00e4")));
    EXPECT_FALSE(SameProductName(QStringLiteral("Kesto"), QStringLiteral("Kesto ")));
}

TEST(ManagerProducts, ProductLeavesWithItsLastInterface)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start();
    TmcHIDProduct *p = bed.only();
    ASSERT_NE(p, nullptr);
    // The description is read now because the removal handler records it while the product still
    // exists, and the test compares against it later.
    const QString name = p->Description();

    // Losing one interface leaves the product listed with one device, marked unloading and not yet
    // reported as removed.
    Q_EMIT bed.platform->deviceRemoved(nodeOf(*dev, sim::SimInterface::Input));
    ASSERT_EQ(bed.manager->ProductCount(), 1);
    EXPECT_EQ(p->Devices().size(), 1u);
    EXPECT_EQ(p->EnumStatus(), pes_Unloading);
    EXPECT_TRUE(bed.removed.empty());

    Q_EMIT bed.platform->deviceRemoved(nodeOf(*dev, sim::SimInterface::Feature));
    EXPECT_EQ(bed.manager->ProductCount(), 0);
    EXPECT_EQ(bed.removed, std::vector<QString>{name});
}

TEST(ManagerProducts, FindByPidSeesABootloaderUnderItsModel)
{
    DeviceTestBed bed;
    sim::SimDeviceConfig config;
    // A bootloader with USB product ID 0x7002 that belongs to model 0x7203;
    // FindProductByPID(0x7203) has to find it under the model's ID.
    config.productId = 0x7002;
    config.applicationProductId = 0x7203;
    bed.plug(config);
    bed.plug(0x7301);
    bed.start();
    TmcHIDProduct *boot = bed.manager->FindProductByPID(0x7203);
    ASSERT_NE(boot, nullptr);
    EXPECT_TRUE(boot->IsBootloader());
    EXPECT_EQ(bed.manager->FindProductByPID(0x7301)->ClassName(), QStringLiteral("TmcPedalo"));
    EXPECT_EQ(bed.manager->FindProductByPID(0x7401), nullptr);
    // Two products are listed, so index 2 is out of range and throws.
    EXPECT_THROW(bed.manager->GetProduct(2), EListError);
}

TEST(ManagerWaits, BootloaderArrivalFindsTheBootloaderOfTheModel)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start();
    TParamRec rec = TParamRec::cleared(cmdEnterBootloader);
    // Sends the enter-bootloader command through the Feature device; the simulated device then
    // leaves and comes back as its bootloader.
    bed.only()->FeatureDevice()->DeviceSendFeature(rec, false);

    TmcHIDProduct *boot = bed.manager->WaitBootloaderArrival(0x7203, QStringLiteral("Switching"), 10);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->USBProductID(), 0x7002);
    EXPECT_EQ(boot->ProductID(), 0x7203);
    // A successful wait shows the progress and closes it, with no error.
    EXPECT_EQ(bed.progress->calls, (QStringList{QStringLiteral("show Waiting: Switching"), QStringLiteral("close")}));
}

TEST(ManagerWaits, ArrivalWaitGivesUpAfterTimeoutPlusOneCycles)
{
    DeviceTestBed bed;
    bed.start();
    // A timeout of 3 runs 4 cycles, hence 4 steps, and the error is shown after the progress is
    // closed.
    EXPECT_EQ(bed.manager->WaitProductArrival(0x7203, QStringLiteral("Waiting for device"), 3), nullptr);
    EXPECT_EQ(bed.progress->steps, 4);
    EXPECT_EQ(bed.progress->calls, (QStringList{QStringLiteral("show Waiting: Waiting for device"), QStringLiteral("close"),
                                                QStringLiteral("error: Could not restart device.")}));
    // Each cycle pumps messages 20 times with 50 ms between.
    EXPECT_EQ(bed.clock.sleeps.size(), 80u);
}

TEST(ManagerWaits, RestartSeesTheDeviceLeaveAndComeBack)
{
    DeviceTestBed bed;
    bed.plug(0x7203);
    bed.start();
    TmcHIDProduct *before = bed.only();
    const QString name = before->Description();
    // Restart waits for the device to leave and come back: the old product is reported removed and
    // the single new product is announced.
    EXPECT_TRUE(bed.manager->Restart(before, QStringLiteral("Restarting")));
    ASSERT_NE(bed.only(), nullptr);
    EXPECT_EQ(bed.removed, std::vector<QString>{name});
    EXPECT_EQ(bed.added.size(), 1u);
    EXPECT_EQ(bed.added[0], bed.only());
    EXPECT_FALSE(bed.progress->calls.join(QLatin1Char('|')).contains(QStringLiteral("error")));
    // The busy cursor brackets the whole restart.
    EXPECT_EQ(bed.progress->calls.first(), QStringLiteral("busy"));
    EXPECT_EQ(bed.progress->calls.last(), QStringLiteral("normal"));
}

TEST(ManagerWaits, ADeviceBackWithinTheFirstCycleMakesTheRemovalWaitRunOut)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    // The device comes back at once, within the first cycle, so the wait for its removal never
    // sees it gone.
    dev->setReturnPlan(sim::SimReturnPlan::immediately());
    bed.start();
    EXPECT_TRUE(bed.manager->Restart(bed.only(), QStringLiteral("Restarting")));
    EXPECT_EQ(bed.progress->calls.count(QStringLiteral("error: Could not restart device.")), 1);
    // The removal wait runs its full 1001 cycles and reports its error once, yet Restart is still
    // true because the arrival wait then finds the device in its first cycle.
    EXPECT_EQ(bed.progress->steps, 1001 + 1); // removal ran out, arrival found it at once
    ASSERT_NE(bed.only(), nullptr);
}

TEST(ManagerWaits, RestartOfAProductThatCannotBeReachedIsFalse)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start();
    // Making the feature write fail with EPIPE means the restart command cannot reach the device,
    // and Restart returns false.
    dev->failSetFeature(-1, EPIPE);
    EXPECT_FALSE(bed.manager->Restart(bed.only(), QStringLiteral("Restarting")));
}

TEST(ManagerWaits, FactoryRestoreReturnsTheProductOfTheRestartedDevice)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start();
    // A 6384-byte action table that differs from the factory one, so the restore can be seen to
    // take effect.
    std::vector<std::uint8_t> custom(6384, 0);
    custom[0] = ot_Button;
    custom[3] = at_Keyboard;
    dev->setActionTable(custom);

    TmcHIDProduct *before = bed.only();
    TmcHIDProduct *after = bed.manager->RestoreFactoryActions(before);
    ASSERT_NE(after, nullptr);
    // The product returned is the new one after the restart, not the one passed in.
    EXPECT_EQ(bed.only(), after);
    EXPECT_EQ(bed.removed.size(), 1u); // the product passed in is gone
    EXPECT_EQ(dev->actionTable(), dev->factoryTable());
    EXPECT_TRUE(bed.progress->calls.contains(QStringLiteral("show Waiting: Restoring Factory Defaults.")));
}

TEST(ManagerWaits, FactoryRestoreRefusedByTheDeviceReachesTheCaller)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start();
    // The device refuses the restore command once with rcFault; the exception reaches the caller
    // before any restart is sent and before the progress is used.
    dev->failNextCommands(1, rcFault, cmdRestoreFactoryActions);
    EXPECT_THROW(bed.manager->RestoreFactoryActions(bed.only()), EHIDException);
    EXPECT_EQ(dev->commandCount(cmdRestart), 0);
    EXPECT_TRUE(bed.progress->calls.isEmpty());
}

TEST(ManagerInput, ReportsReachTheManagerOnTheReaderThread)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start(TmcInputDelivery::ReaderThread);
    // The handler runs on the reader thread while the main thread polls seen, so both sides take
    // the lock.
    std::mutex m;
    std::vector<std::pair<TJoystickReports, bool>> seen; // report, on the main thread
    QThread *main = QThread::currentThread();
    bed.manager->SetOnInput([&](void *, TmcHIDProduct *, TmcHIDDevice *, const TJoystickReports &r, int) {
        std::lock_guard lock(m);
        seen.push_back({r, QThread::currentThread() == main});
    });
    dev->sendInputReport(TJoystickReports::voiceCommand(17));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(m);
        return !seen.empty();
    }));
    std::lock_guard lock(m);
    EXPECT_EQ(seen[0].first, TJoystickReports::voiceCommand(17));
    // False shows that delivery did not happen on the main thread.
    EXPECT_FALSE(seen[0].second);
}

TEST(ManagerInput, ProgramManagersGetReportsOnTheirOwnThread)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start(TmcInputDelivery::ManagerThread);
    // With ManagerThread delivery the handler runs on the main thread, so no lock is needed here.
    std::vector<TJoystickReports> seen; // touched on the main thread only
    QThread *main = QThread::currentThread();
    bed.manager->SetOnInput([&](void *, TmcHIDProduct *, TmcHIDDevice *, const TJoystickReports &r, int) {
        EXPECT_EQ(QThread::currentThread(), main);
        seen.push_back(r);
    });
    dev->press(0);
    dev->release(0);
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen[0].CmdType, ct_JoystickButton);
    EXPECT_EQ(seen[0].Event, et_Press);
    // A press and a release give two reports, delivered in the order they were sent.
    EXPECT_EQ(seen[1].Event, et_Release);
}

TEST(ManagerInput, ReportsQueuedForAProductThatLeftAreDropped)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start(TmcInputDelivery::ManagerThread);
    int seen = 0;
    bed.manager->SetOnInput([&](void *, TmcHIDProduct *, TmcHIDDevice *, const TJoystickReports &, int) { ++seen; });
    TmcHIDProduct *p = bed.only();
    // Queue a report as the reader would, then let the device go before it is delivered.
    p->HandleTransportInput(p->InputDevice(), TJoystickReports::voiceCommand(1), 8);
    Q_EMIT bed.platform->deviceRemoved(nodeOf(*dev, sim::SimInterface::Input));
    Q_EMIT bed.platform->deviceRemoved(nodeOf(*dev, sim::SimInterface::Feature));
    bed.settle();
    // The queued report is dropped along with the product, so the handler is never called.
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(bed.manager->ProductCount(), 0);
}

TEST(ManagerRemoval, UnplugInTheMiddleOfATransferEndsItWithTheTransportError)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start();
    TmcHIDProduct *p = bed.only();
    // The device leaves after 5 requests, part way through reading the action table.
    dev->unplugAfterRequests(5);
    try {
        p->GetActionsDataFromDevice();
        ADD_FAILURE() << "the transfer went through";
    } catch (const EHIDException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("FEATURE ERROR"))) << e.what();
        // The detail says what was being done, on which device, and that it left.
        EXPECT_EQ(e.Detail().kind(), ErrorKind::Gone);
        EXPECT_TRUE(e.Detail().message().startsWith(QStringLiteral("reading the action table: device 2E5A:7203"))) << qPrintable(e.Describe());
    }
    // No sleeps on the fake clock shows that no retry was made after the device left.
    EXPECT_TRUE(bed.clock.sleeps.empty()); // no retries against a device that left
    // The removal was posted; settling lets the manager drop the product and report it once.
    bed.settle();
    EXPECT_EQ(bed.manager->ProductCount(), 0);
    EXPECT_EQ(bed.removed.size(), 1u);
}

TEST(ManagerUnopened, NodesThatCannotBeOpenedAreReportedUntilTheyLeave)
{
    auto platform = std::make_shared<sim::SimHidPlatform>();
    DeviceTestBed bed;
    // The bed uses this platform, kept as its own pointer so denyBoth can call denyOpen; it is
    // swapped in before anything is plugged or started.
    bed.platform = platform;
    std::vector<hid::HidDeviceInfo> denied;
    // Records the Feature node and then the Input node of a device and makes both fail to open;
    // the test later matches nodes against denied by that order.
    const auto denyBoth = [&](const sim::SimDevice &d) {
        for (const sim::SimInterface iface : {sim::SimInterface::Feature, sim::SimInterface::Input}) {
            denied.push_back(nodeOf(d, iface));
            platform->denyOpen(denied.back());
        }
    };
    auto mic = bed.plug(0x7203);
    bed.plug(0x7301);
    // Denied before start(), so the first scan cannot open the microphone's nodes.
    denyBoth(*mic);
    std::vector<QString> told;
    bed.start();
    // Set after start(), so the nodes that failed during the first scan are not passed to it.
    bed.manager->SetOnNodeUnopened([&](void *, const TmcUnopenedNode &n) { told.push_back(n.Info.path); });

    // Present at start: listed, without an announcement (no handler could be set yet); the
    // pedal is a product as always.
    EXPECT_EQ(bed.manager->ProductCount(), 1);
    std::vector<TmcUnopenedNode> nodes = bed.manager->UnopenedNodes();
    ASSERT_EQ(nodes.size(), 2u);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The unopened nodes are expected in the same order as they were denied.
        EXPECT_TRUE(nodes[i].Info.sameNode(denied[i]));
        EXPECT_EQ(nodes[i].Info.vendorId, 0x2E5A);
        EXPECT_EQ(nodes[i].Info.productId, 0x7203);
        EXPECT_EQ(nodes[i].Reason.kind(), ErrorKind::Denied);
        EXPECT_EQ(nodes[i].Reason.errnum(), EACCES);
        EXPECT_TRUE(nodes[i].Reason.message().startsWith(QStringLiteral("device 2E5A:7203 on "))) << qPrintable(nodes[i].Reason.message());
    }

    // Nodes that arrive later are announced as well; nodes that leave are no longer listed.
    auto headset = sim::SimDevice::create(0x7105);
    // Plugging only posts the arrival, so denying afterwards still takes effect before the manager
    // tries to open the nodes.
    bed.platform->plug(headset); // gives the nodes; their arrival is posted
    denyBoth(*headset);
    bed.settle();
    EXPECT_EQ(bed.manager->UnopenedNodes().size(), 4u);
    // Only the headset's two nodes, denied[2] and denied[3], arrive after the handler was set, so
    // only they are reported.
    EXPECT_EQ(told, (std::vector<QString>{denied[2].path, denied[3].path}));
    bed.platform->unplug(*mic);
    bed.settle();
    nodes = bed.manager->UnopenedNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].Info.productId, 0x7105);
    EXPECT_EQ(bed.manager->ProductCount(), 1);
    // The pedal was present at start and the denied devices never became products, so nothing was
    // announced.
    EXPECT_TRUE(bed.added.empty());
}

TEST(ManagerRemoval, ManagerGoesWhileButtonsAreBeingPressed)
{
    DeviceTestBed bed;
    auto dev = bed.plug(0x7203);
    bed.start(TmcInputDelivery::ReaderThread);
    std::atomic<int> seen{0};
    bed.manager->SetOnInput([&](void *, TmcHIDProduct *, TmcHIDDevice *, const TJoystickReports &, int) { ++seen; });
    std::atomic<bool> stop{false};
    // Clicks as fast as it can on a second thread, so input is still arriving while the manager is
    // destroyed.
    std::thread presser([&] {
        while (!stop)
            dev->click(0);
    });
    waitUntil([&] { return seen > 10; });
    // Destroys the manager while the presser is still clicking; stop is only set afterwards.
    bed.manager.reset(); // joins the readers before anything goes
    stop = true;
    presser.join();
    // seen is atomic because the handler runs on a reader thread; this also checks that the wait
    // above did not simply time out.
    EXPECT_GT(seen.load(), 10);
}
