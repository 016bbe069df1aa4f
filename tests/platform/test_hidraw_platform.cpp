// The hidraw backend end to end: libudev, the hidraw ioctls, the reader thread and the udev
// monitor, against devices faked by umockdev. Runs under libumockdev-preload; skips
// without it.
#include "HidInputContract.h"
#include "HidrawPlatform.h"
#include "HidrawTestBed.h"
#include "SampleDescriptors.h"
#include "UmockdevSanitizers.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace kesto::hid;
using namespace kesto::hid::samples;
using namespace kesto::hid::contract;
using kesto::hid::testing::HidrawTestBed;
using kesto::hid::testing::UsbDeviceSpec;

namespace {

// Ids are written in lowercase, as sysfs has them; the test bed uppercases them for HID_ID.
const UsbDeviceSpec kMic{"1-1", "2e5a", "0101", "Kesto", "Kesto Mic Pro", "KM-000123"};

// Writes ids as four lowercase hex digits and the instance id as eight, then the path and the
// bracketed strings; an empty string shows as "[]".
std::string describe(const HidDeviceInfo &i)
{
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x:%04x #%08x ", i.vendorId, i.productId, i.instanceId);
    return ids + i.path.toStdString() + " [" + i.manufacturer.toStdString() + "] [" + i.product.toStdString() + "] ["
           + i.serialNumber.toStdString() + "]";
}

// Enumerates anew on each call. When the path is missing, it records a failure and returns empty
// info, so the following open fails rather than the test crashing.
HidDeviceInfo infoAt(HidrawPlatform &platform, const std::string &path)
{
    for (const HidDeviceInfo &info : platform.enumerate()) {
        if (info.path.toStdString() == path)
            return info;
    }
    ADD_FAILURE() << "no node " << path;
    return {};
}

// The test bed is built before SetUp, which then skips the test unless the preload library is
// active.
class HidrawPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bed.active())
            GTEST_SKIP() << "not running under libumockdev-preload";
    }

    HidrawTestBed bed;
};

// Nodes are numbered in the order they are added: the two interfaces get 0 and 1, and the keyboard
// gets 2. Sorting by path string keeps that order only while there are fewer than ten nodes.
TEST_F(HidrawPlatformTest, EnumerationNamesEveryNodeWithItsDeviceStrings)
{
    const std::string usb = bed.addUsbDevice(kMic);
    bed.addUsbInterface(usb, 0, hex(kVendorFeature));
    bed.addUsbInterface(usb, 1, hex(kVendorInput));
    // With no USB parent, the keyboard's ids come from HID_ID and its manufacturer stays empty.
    bed.addBareHid("0005:0000046D:0000B342", "Wireless Keyboard", "c4:8e:8f:01:02:03", hex(kKeyboard));
    HidrawPlatform platform;

    std::vector<HidDeviceInfo> infos = platform.enumerate();
    std::sort(infos.begin(), infos.end(), [](const HidDeviceInfo &a, const HidDeviceInfo &b) { return a.path < b.path; });
    std::vector<std::string> found;
    for (const HidDeviceInfo &info : infos)
        found.push_back(describe(info));

    char mic0[16], mic1[16], keyboard[16];
    // Expected instance ids come from the fake major and each node's number, the same pair the
    // backend sees.
    std::snprintf(mic0, sizeof mic0, "%08x", HidrawPlatform::instanceIdOf(HidrawTestBed::kMajor, 0));
    std::snprintf(mic1, sizeof mic1, "%08x", HidrawPlatform::instanceIdOf(HidrawTestBed::kMajor, 1));
    std::snprintf(keyboard, sizeof keyboard, "%08x", HidrawPlatform::instanceIdOf(HidrawTestBed::kMajor, 2));
    EXPECT_EQ(found, (std::vector<std::string>{
                         std::string("2e5a:0101 #") + mic0 + " /dev/hidraw0 [Kesto] [Kesto Mic Pro] [KM-000123]",
                         std::string("2e5a:0101 #") + mic1 + " /dev/hidraw1 [Kesto] [Kesto Mic Pro] [KM-000123]",
                         // No USB parent: the HID core's identity and name.
                         std::string("046d:b342 #") + keyboard + " /dev/hidraw2 [] [Wireless Keyboard] [c4:8e:8f:01:02:03]",
                     }));
}

// Interface i gets descriptor i, so node i is /dev/hidraw{i}. A refusal must return null, and its
// message must begin with the node's describe() text and ": ".
TEST_F(HidrawPlatformTest, OpenTakesTheReportLengthsFromTheDescriptor)
{
    struct Case {
        const char *descriptor;
        int input, output, feature;
        const char *error; // nullptr: opens
    };
    // Each refused case must fail as Invalid or Protocol and give exactly the text shown.
    const Case cases[] = {
        {kVendorFeature, 0, 0, 265, nullptr},
        {kVendorInput, 9, 0, 0, nullptr},
        {kVendorInputNumbered, 9, 0, 0, nullptr},
        {kKeyboard, 9, 2, 0, nullptr},
        {kVendorFeatureTooLong, 0, 0, 0, "Feature report of 301 bytes is longer than the 265 bytes a command record can fill."},
        {"06 00 FF 09 01 A1 01 75", 0, 0, 0, "the report descriptor is malformed: truncated item"},
    };
    const std::string usb = bed.addUsbDevice(kMic);
    for (int i = 0; i < int(std::size(cases)); ++i)
        bed.addUsbInterface(usb, i, hex(cases[i].descriptor));
    HidrawPlatform platform;

    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].descriptor);
        kesto::Error error;
        const HidDeviceInfo info = infoAt(platform, bed.devNode(i));
        const auto device = platform.open(info, &error);
        if (cases[i].error) {
            EXPECT_EQ(device, nullptr);
            // Messages name the node and its ids first.
            EXPECT_EQ(error.message().toStdString(), (info.describe() + QStringLiteral(": ")).toStdString() + cases[i].error);
            EXPECT_TRUE(error.is(kesto::ErrorKind::Invalid) || error.is(kesto::ErrorKind::Protocol));
            continue;
        }
        ASSERT_NE(device, nullptr) << error.message().toStdString();
        EXPECT_EQ(device->inputReportLength(), cases[i].input);
        EXPECT_EQ(device->outputReportLength(), cases[i].output);
        EXPECT_EQ(device->featureReportLength(), cases[i].feature);
        EXPECT_EQ(device->info().path.toStdString(), bed.devNode(i));
    }
}

// No device exists at this path. The message names the ids in uppercase, then the failing step and
// the system's text for ENOENT.
TEST_F(HidrawPlatformTest, OpenOfAMissingNodeSaysWhy)
{
    HidrawPlatform platform;
    HidDeviceInfo info;
    info.vendorId = 0x2E5A;
    info.productId = 0x7203;
    info.path = QStringLiteral("/dev/hidraw-missing");
    kesto::Error error;
    EXPECT_EQ(platform.open(info, &error), nullptr);
    EXPECT_EQ(error.message().toStdString(), std::string("device 2E5A:7203 on /dev/hidraw-missing: opening the node: ") + std::strerror(ENOENT));
    EXPECT_EQ(error.kind(), kesto::ErrorKind::NotFound);
    EXPECT_EQ(error.errnum(), ENOENT);
}

// sent[0] stays 0 as the report id, and the other bytes follow i*7+3 modulo 256, so i=1 gives 10
// and i=37 gives 6. The recorded request must equal all 265 bytes.
TEST_F(HidrawPlatformTest, FeatureReportsOf265BytesTravelWhole)
{
    const int node = bed.addUsbInterface(bed.addUsbDevice(kMic), 0, hex(kVendorFeature));
    HidrawPlatform platform;
    kesto::Error error;
    const auto device = platform.open(infoAt(platform, bed.devNode(node)), &error);
    ASSERT_NE(device, nullptr) << error.message().toStdString();

    std::vector<std::uint8_t> sent(265);
    for (std::size_t i = 1; i < sent.size(); ++i)
        sent[i] = std::uint8_t(i * 7 + 3);
    ASSERT_TRUE(device->setFeature(sent)) << device->lastErrorText().toStdString();
    EXPECT_EQ(bed.sentFeatures(node), std::vector<std::vector<std::uint8_t>>{sent});

    // 264 bytes fill everything after the id byte. The values wrap: i=0 gives 0xFF, i=255 gives 0
    // and i=256 gives 0xFF again.
    std::vector<std::uint8_t> answer(264);
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = std::uint8_t(0xFF - i);
    bed.setFeatureAnswer(node, answer);
    std::vector<std::uint8_t> received(265, 0);
    ASSERT_TRUE(device->getFeature(received)) << device->lastErrorText().toStdString();
    // A single request of 265 bytes shows that the whole buffer went down in one piece, and a zero
    // received[0] shows that the id byte came back untouched.
    EXPECT_EQ(bed.featureRequestSizes(node), std::vector<std::size_t>{265});
    EXPECT_EQ(received[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(received.begin() + 1, received.end()), answer);
    EXPECT_FALSE(device->isGone());
}

struct InputCase {
    const char *name;
    const char *descriptor;
    std::uint8_t id;
    bool numbered;
};

// gtest then prints the case's name rather than its raw bytes.
void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class InputReports : public HidrawPlatformTest, public ::testing::WithParamInterface<InputCase> {};

// Unnumbered reports come from hidraw without an id byte; numbered ones start with it.
TEST_P(InputReports, ReachTheHandlerOnTheReaderThread)
{
    const InputCase &c = GetParam();
    // With the numbered descriptor, each report goes out with id 5 in front of its 8 bytes. The
    // handler must still get the id separately and the payload without it; unnumbered reports
    // arrive with id 0.
    const auto onWire = [&c](std::vector<std::uint8_t> payload) {
        if (c.numbered)
            payload.insert(payload.begin(), c.id);
        return payload;
    };
    const int node = bed.addUsbInterface(bed.addUsbDevice(kMic), 0, hex(c.descriptor));
    HidrawPlatform platform;
    kesto::Error error;
    const auto device = platform.open(infoAt(platform, bed.devNode(node)), &error);
    ASSERT_NE(device, nullptr) << error.message().toStdString();

    std::vector<std::vector<std::uint8_t>> payloads;
    // The payloads differ in their first and last bytes, so a lost or reordered report shows up.
    for (std::uint8_t r = 0; r < 3; ++r)
        payloads.push_back({r, 0, 0x10, 0, 0x20, 0, 0x30, std::uint8_t(0x40 + r)});
    Received first;
    device->setInputHandler(first.handler());
    for (const auto &payload : payloads)
        bed.sendInput(node, onWire(payload));
    ASSERT_TRUE(waitWithoutEvents([&] { return first.count() == 3; }));
    device->setInputHandler({});

    // A report arriving while no handler is set waits in the kernel for the next handler.
    const std::vector<std::uint8_t> later{2, 0, 1, 0, 0, 0, 0, 0};
    bed.sendInput(node, onWire(later));
    Received second;
    device->setInputHandler(second.handler());
    ASSERT_TRUE(waitWithoutEvents([&] { return second.count() == 1; }));
    device->setInputHandler({});

    // The vectors are read without the lock, which is safe only because clearing the handler
    // waited for the reader to stop.
    ASSERT_EQ(first.reports.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(first.reports[i].first, c.id);
        EXPECT_EQ(first.reports[i].second, payloads[i]);
        EXPECT_NE(first.threads[i], std::this_thread::get_id());
    }
    EXPECT_EQ(second.reports[0], std::make_pair(c.id, later));
}

// A device may send other lengths than its descriptor says: each reaches the handler whole,
// so that the transport can tell them from the reports it understands.
TEST_F(HidrawPlatformTest, InputReportsOfAnyLengthArriveWhole)
{
    // Lengths fall on both sides of the descriptor's length. Each report is filled with its own
    // length, so truncation or merging would show.
    const int node = bed.addUsbInterface(bed.addUsbDevice(kMic), 0, hex(kVendorInput));
    HidrawPlatform platform;
    kesto::Error error;
    const auto device = platform.open(infoAt(platform, bed.devNode(node)), &error);
    ASSERT_NE(device, nullptr) << error.message().toStdString();
    Received received;
    device->setInputHandler(received.handler());
    const std::vector<std::size_t> lengths{7, 8, 9, 10, 64};
    for (std::size_t n : lengths)
        bed.sendInput(node, std::vector<std::uint8_t>(n, std::uint8_t(n)));
    ASSERT_TRUE(waitWithoutEvents([&] { return received.count() == lengths.size(); }));
    device->setInputHandler({});
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(received.reports[i].second, std::vector<std::uint8_t>(lengths[i], std::uint8_t(lengths[i])));
}

// The name lambda turns each case into a readable test name, such as .../Numbered.
INSTANTIATE_TEST_SUITE_P(Hidraw, InputReports,
                         ::testing::Values(InputCase{"Unnumbered", kVendorInput, 0, false},
                                           InputCase{"Numbered", kVendorInputNumbered, 5, true}),
                         [](const ::testing::TestParamInfo<InputCase> &info) { return std::string(info.param.name); });

// As on hidraw, every handle open on a node gets every input report, each in its own queue.
class SharedNode : public HidrawPlatformTest {
protected:
    // The node is added only when the base SetUp has not skipped the test.
    void SetUp() override
    {
        HidrawPlatformTest::SetUp();
        if (!IsSkipped())
            node = bed.addUsbInterface(bed.addUsbDevice(kMic), 0, hex(kVendorInput));
    }
    // Uses EXPECT because a function that returns a value cannot use ASSERT. Callers assert on the
    // result instead.
    std::unique_ptr<HidDevice> open()
    {
        kesto::Error error;
        auto device = platform.open(infoAt(platform, bed.devNode(node)), &error);
        EXPECT_NE(device, nullptr) << error.message().toStdString();
        return device;
    }
    HidrawPlatform platform;
    int node = -1;
};

// The input contract over hidraw: one vendor input interface of a USB device.
struct HidrawInputBackend {
    // Members initialise in declaration order, so bed exists before node's initializer uses it.
    HidrawTestBed bed;
    HidrawPlatform platform;
    // Without the preload library, node stays -1. The contract's SetUp then skips on unavailable()
    // before node is ever used.
    int node = bed.active() ? bed.addUsbInterface(bed.addUsbDevice(kMic), 0, hex(kVendorInput)) : -1;

    std::string unavailable() const { return bed.active() ? std::string() : "not running under libumockdev-preload"; }
    std::unique_ptr<HidDevice> open()
    {
        kesto::Error error;
        auto device = platform.open(infoAt(platform, bed.devNode(node)), &error);
        EXPECT_NE(device, nullptr) << error.message().toStdString();
        return device;
    }
    void send(const std::vector<std::uint8_t> &report) { bed.sendInput(node, report); }
    void unplug() { bed.unplug(node); }
    // Because this member exists, the contract's openHandles check runs for hidraw.
    std::size_t openHandles() const { return bed.openHandles(node); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Hidraw, HidInputContract, ::testing::Types<HidrawInputBackend>);

// A handle gets what was sent while it was open: nothing from before, nothing after closing.
TEST_F(SharedNode, AHandleGetsOnlyWhatIsSentWhileItIsOpen)
{
    // early gets reports 0 to 3. late opens after report 2 and must get only 3 and 4, and after
    // early closes only late remains.
    auto early = open();
    ASSERT_TRUE(early);
    Received a, b;
    early->setInputHandler(a.handler());
    for (int n = 0; n < 3; ++n)
        bed.sendInput(node, inputReport(n));
    ASSERT_TRUE(waitWithoutEvents([&] { return a.count() == 3; }));

    const auto late = open();
    ASSERT_TRUE(late);
    late->setInputHandler(b.handler());
    bed.sendInput(node, inputReport(3));
    ASSERT_TRUE(waitWithoutEvents([&] { return a.count() == 4 && b.count() == 1; }));

    ASSERT_EQ(bed.openHandles(node), 2u);
    early.reset();
    bed.sendInput(node, inputReport(4));
    ASSERT_TRUE(waitWithoutEvents([&] { return b.count() == 2; }));
    late->setInputHandler({});
    EXPECT_EQ(bed.openHandles(node), 1u);
    EXPECT_EQ(a.payloads(), inputReports(0, 4));
    EXPECT_EQ(b.payloads(), inputReports(3, 5));
}

// A handle that stops reading fills its own queue, keeps the oldest reports and loses the
// later ones, as hidraw does; the other handle goes on getting all of them.
TEST_F(SharedNode, AHandleThatStopsReadingDoesNotStopTheOther)
{
    const auto stopped = open(), reading = open();
    ASSERT_TRUE(stopped && reading);
    Received kept, all;
    reading->setInputHandler(all.handler());
    // Each handle's queue holds 64 reports. The stopped handle has no handler, so of the 192
    // reports sent its queue takes the first 64 and refuses the other 128.
    const int queue = 64, sent = 3 * queue;
    int refused = 0;
    for (int n = 0; n < sent; ++n) {
        refused += bed.offerInput(node, inputReport(n)) ? 0 : 1;
        // The reading handle keeps up; only the stopped one may fall behind.
        ASSERT_TRUE(waitWithoutEvents([&] { return all.count() == std::size_t(n + 1); }));
    }
    EXPECT_EQ(refused, sent - queue);
    // Setting a handler drains the 64 oldest reports kept while stopped, reports 0 to 63. After
    // that, report 192 reaches both handles.
    stopped->setInputHandler(kept.handler());
    ASSERT_TRUE(waitWithoutEvents([&] { return kept.count() == std::size_t(queue); }));
    bed.sendInput(node, inputReport(sent));
    ASSERT_TRUE(waitWithoutEvents([&] { return kept.count() == std::size_t(queue + 1) && all.count() == std::size_t(sent + 1); }));
    stopped->setInputHandler({});
    reading->setInputHandler({});
    auto expectedKept = inputReports(0, queue);
    expectedKept.push_back(inputReport(sent));
    EXPECT_EQ(kept.payloads(), expectedKept);
    EXPECT_EQ(all.payloads(), inputReports(0, sent + 1));
}

// Arrivals and removals come through the udev monitor and the Qt event loop; the
// controller turns the removed node back into the interface it knew.
TEST_F(HidrawPlatformTest, HotplugReachesTheControllerThroughTheMonitor)
{
    // The controller shares ownership of the platform. isWatching must be true for the monitor
    // path to be tested at all, and the first refresh sees no devices.
    auto platform = std::make_shared<HidrawPlatform>();
    ASSERT_TRUE(platform->isWatching());
    std::vector<HidDeviceInfo> added, removed, removedByPlatform;
    HidController controller(platform);
    controller.setHandlers([&](const HidDeviceInfo &i) { added.push_back(i); }, [&](const HidDeviceInfo &i) { removed.push_back(i); });
    QObject::connect(platform.get(), &HidPlatform::deviceRemoved, [&](const HidDeviceInfo &i) { removedByPlatform.push_back(i); });
    controller.refresh();
    ASSERT_TRUE(added.empty());

    const std::string usb = bed.addUsbDevice(kMic);
    const int feature = bed.addUsbInterface(usb, 0, hex(kVendorFeature));
    const int input = bed.addUsbInterface(usb, 1, hex(kVendorInput));
    // Devices reach the controller only through these uevents. qWaitFor runs the Qt event loop so
    // the monitor's notifications get delivered, unlike waitWithoutEvents.
    bed.uevent(feature, "add");
    bed.uevent(input, "add");
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.size() == 2; }, 5000));
    EXPECT_EQ(describe(added[0]), describe(infoAt(*platform, bed.devNode(feature))));
    EXPECT_EQ(describe(added[1]), describe(infoAt(*platform, bed.devNode(input))));
    EXPECT_EQ(added[0].product, QStringLiteral("Kesto Mic Pro"));

    bed.unplug(input);
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.size() == 1; }, 5000));
    // The platform's own notice carries only the node's path and instance id. The controller's
    // handler must get the full info recorded when the node arrived.
    EXPECT_EQ(removedByPlatform.at(0).path.toStdString(), bed.devNode(input));
    EXPECT_EQ(removedByPlatform.at(0).instanceId, HidrawPlatform::instanceIdOf(HidrawTestBed::kMajor, unsigned(input)));
    EXPECT_EQ(describe(removed[0]), describe(added[1]));
    ASSERT_EQ(controller.known().size(), 1u);
    EXPECT_EQ(controller.known()[0].path.toStdString(), bed.devNode(feature));
}

// Pulled out mid-session: requests fail at once with the kernel's error and the reader
// ends on its own, each seen without help from the udev monitor.
TEST_F(HidrawPlatformTest, UnplugEndsRequestsAndTheReader)
{
    // The first set-feature succeeds before the unplug. Afterwards no event loop runs, so the
    // failures and the reader's end can come only from ENODEV answers and EIO reads.
    const std::string usb = bed.addUsbDevice(kMic);
    const int featureNode = bed.addUsbInterface(usb, 0, hex(kVendorFeature));
    const int inputNode = bed.addUsbInterface(usb, 1, hex(kVendorInput));
    HidrawPlatform platform;
    kesto::Error error;
    const auto feature = platform.open(infoAt(platform, bed.devNode(featureNode)), &error);
    const auto input = platform.open(infoAt(platform, bed.devNode(inputNode)), &error);
    ASSERT_TRUE(feature && input) << error.message().toStdString();
    Received received;
    input->setInputHandler(received.handler());
    std::vector<std::uint8_t> report(265, 0);
    report[1] = 0x03;
    ASSERT_TRUE(feature->setFeature(report));

    bed.unplug(featureNode);
    bed.unplug(inputNode);

    EXPECT_FALSE(feature->setFeature(report));
    EXPECT_EQ(feature->lastErrorCode(), ENODEV);
    EXPECT_EQ(feature->lastErrorText().toStdString(), std::strerror(ENODEV));
    EXPECT_TRUE(feature->isGone());
    EXPECT_EQ(feature->lastError().kind(), kesto::ErrorKind::Gone);
    // The message names the request, then the system's text for ENODEV.
    EXPECT_EQ(feature->lastError().message().toStdString(), std::string("set-feature request: ") + std::strerror(ENODEV));
    EXPECT_FALSE(feature->getFeature(report));
    EXPECT_EQ(feature->lastErrorCode(), ENODEV);

    // Waits without the event loop, so the monitor cannot be what marks the reader's handle gone.
    EXPECT_TRUE(waitWithoutEvents([&] { return input->isGone(); }));
    input->setInputHandler({});
    EXPECT_EQ(received.count(), 0u);
}

// The removal uevent alone marks an opened interface gone, before any request fails.
TEST_F(HidrawPlatformTest, RemovalSeenByTheMonitorMarksTheOpenedDeviceGone)
{
    // No request is made after the unplug. Running the event loop lets the monitor's removal
    // arrive, and that alone must mark the device gone.
    const int node = bed.addUsbInterface(bed.addUsbDevice(kMic), 0, hex(kVendorFeature));
    HidrawPlatform platform;
    kesto::Error error;
    const auto device = platform.open(infoAt(platform, bed.devNode(node)), &error);
    ASSERT_NE(device, nullptr) << error.message().toStdString();
    bool removed = false;
    QObject::connect(&platform, &HidPlatform::deviceRemoved, [&] { removed = true; });

    bed.unplug(node);
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed; }, 5000));
    EXPECT_TRUE(device->isGone());
}

} // namespace

// umockdev hands work to its worker thread through GLib, whose futex-based locks TSan
// cannot see: its own bookkeeping (attach, detach) shows up as races. Calls made from
// inside those two libraries are not tracked; our handlers and the backend still are.
KESTO_SANITIZER_HOOKS("called_from_lib:libumockdev.so.0\n"
                      "called_from_lib:libglib-2.0.so.0\n")

int main(int argc, char **argv)
{
    // The application object gives qWaitFor and the udev monitor a Qt event loop to run on. It
    // lives across every test.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
