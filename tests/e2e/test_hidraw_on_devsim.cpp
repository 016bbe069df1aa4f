// The hidraw backend and the device manager, unchanged, on the /dev/hidraw nodes of
// kesto-devsim: enumeration through libudev, feature reports through the hidraw ioctls,
// input reports read from the nodes, hot-plug through uevents.
//
// Each test runs itself again as the command of a kesto-devsim with two devices (index 0:
// 0x7203, serial SIM00001; index 1: 0x7301, serial X) and passes, fails or skips as that
// run does. Outside kesto-devsim the body skips.
#include "DevsimHarness.h"

#include "HidrawPlatform.h"
#include "SimDevice.h"
#include "umcClock.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kesto;
using namespace kesto::e2e;

namespace {

const QString kMic = QStringLiteral("SIM00001");
const QString kPedal = QStringLiteral("X");

// Real time with short sleeps: the manager's wait cycles take milliseconds, not seconds,
// while the devices still come and go on kesto-devsim's own clock. Each sleep asked for is
// recorded, so a test tells a retry or a wait that ran out by its pauses, not by the time
// it took.
class QuickClock : public TmcClock {
public:
    void Sleep(int Milliseconds) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(Milliseconds);
        }
        QThread::msleep(static_cast<unsigned long>(std::min(Milliseconds, 2)));
    }
    // How many of the recorded sleeps were of this length.
    std::size_t sleepsOf(int milliseconds) const
    {
        std::lock_guard lock(m_mutex);
        return std::size_t(std::count(m_sleeps.begin(), m_sleeps.end(), milliseconds));
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_sleeps;
};

class HidrawOnDevsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!isChildRun()) {
            m_parent = true;
            // A restart comes back after 300 ms: well past one wait cycle of the quick clock.
            runCurrentTestUnderDevsim({QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--device"),
                                       QStringLiteral("0x7301,serial=") + kPedal, QStringLiteral("--return-ms"), QStringLiteral("300")});
            return;
        }
        if (!inMockEnvironment() || qEnvironmentVariableIsEmpty("KESTO_DEVSIM_CONTROL"))
            GTEST_SKIP() << "not running under kesto-devsim";
        ASSERT_TRUE(control.connectTo(qEnvironmentVariable("KESTO_DEVSIM_CONTROL")));
        platform = std::make_shared<hid::HidrawPlatform>();
        ASSERT_TRUE(platform->isWatching());
    }

    void TearDown() override
    {
        if (manager)
            manager.reset();
    }

    // True in the run that only started the real one under kesto-devsim.
    bool parentRun() const { return m_parent; }

    void startManager()
    {
        manager = std::make_unique<TmcHIDManager>(
            TmcHIDManagerOptions{platform, &clock, nullptr, TmcInputDelivery::ManagerThread});
        manager->SetOnProductAdded([this](void *, TmcHIDProduct *p) { added.push_back(p->SerialNumber()); });
        manager->SetOnProductRemoved([this](void *, TmcHIDProduct *p) { removed.push_back(p->SerialNumber()); });
    }

    TmcHIDProduct *product(const QString &serial) const
    {
        for (int i = 0; manager && i < manager->ProductCount(); ++i)
            if (manager->GetProduct(i)->SerialNumber() == serial)
                return manager->GetProduct(i);
        return nullptr;
    }

    // What the manager holds, for failure messages.
    std::string products() const
    {
        std::string text;
        for (int i = 0; manager && i < manager->ProductCount(); ++i) {
            TmcHIDProduct *p = manager->GetProduct(i);
            text += p->Description().toStdString() + " pid " + std::to_string(p->ProductID()) + " usb "
                + std::to_string(p->USBProductID()) + " interfaces " + std::to_string(p->Devices().size())
                + (p->IsBootloader() ? " bootloader" : "") + (p->DevDetailsValid() ? " details" : "") + "\n";
        }
        return text;
    }

    // Restart and the factory restore return once a product of the id is back, which can
    // be before its second interface is attached: the nodes of a device appear one by one.
    bool waitUntilComplete(const QString &serial)
    {
        return waitUntil([&] {
            const TmcHIDProduct *p = product(serial);
            return p && p->IsComplete();
        });
    }

    QJsonObject state(const QString &device) { return QJsonDocument::fromJson(control.send(QStringLiteral("state ") + device).toUtf8()).object(); }

    ControlClient control;
    std::shared_ptr<hid::HidrawPlatform> platform;
    QuickClock clock;
    std::unique_ptr<TmcHIDManager> manager;
    std::vector<QString> added, removed; // serials

private:
    bool m_parent = false;
};

std::string describe(const hid::HidDeviceInfo &i)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x ", i.vendorId, i.productId);
    return i.path.toStdString() + " " + ids + "[" + i.manufacturer.toStdString() + "] [" + i.product.toStdString() + "] ["
           + i.serialNumber.toStdString() + "]";
}

TEST_F(HidrawOnDevsim, EnumerationGroupsTheTwoInterfacesOfEachDeviceIntoOneProduct)
{
    if (parentRun())
        return;
    std::vector<hid::HidDeviceInfo> infos = platform->enumerate();
    std::sort(infos.begin(), infos.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    std::vector<std::string> found;
    for (const hid::HidDeviceInfo &info : infos)
        found.push_back(describe(info));
    EXPECT_EQ(found, (std::vector<std::string>{
                         "/dev/hidraw0 2e5a:7203 [Vantrel Speech] [Kesto desk microphone SIM00001] [SIM00001]",
                         "/dev/hidraw1 2e5a:7203 [Vantrel Speech] [Kesto desk microphone SIM00001] [SIM00001]",
                         "/dev/hidraw2 2e5a:7301 [Vantrel Speech] [Kesto foot switch X] [X]",
                         "/dev/hidraw3 2e5a:7301 [Vantrel Speech] [Kesto foot switch X] [X]",
                     }));
    for (unsigned n = 0; n < infos.size(); ++n)
        EXPECT_EQ(infos[n].instanceId, hid::HidrawPlatform::instanceIdOf(240, n));

    startManager();
    ASSERT_EQ(manager->ProductCount(), 2);
    for (const QString &serial : {kMic, kPedal}) {
        SCOPED_TRACE(serial.toStdString());
        TmcHIDProduct *p = product(serial);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->IsComplete());
        ASSERT_EQ(p->Devices().size(), 2u);
        ASSERT_NE(p->FeatureDevice(), nullptr);
        ASSERT_NE(p->InputDevice(), nullptr);
        EXPECT_NE(p->FeatureDevice(), p->InputDevice());
        EXPECT_EQ(p->FeatureDevice()->FeatureReportSize(), 265);
        EXPECT_EQ(p->InputDevice()->InputReportSize(), 9);
        EXPECT_EQ(p->Manufacturer(), QStringLiteral("Vantrel Speech"));
    }
    EXPECT_EQ(product(kPedal)->ProductID(), 0x7301);
    EXPECT_EQ(product(kPedal)->Description(), QStringLiteral("Kesto foot switch X"));
    EXPECT_EQ(product(kMic)->ProductID(), 0x7203);
}

TEST_F(HidrawOnDevsim, ProductPropertiesTravelTheIoctlPath)
{
    if (parentRun())
        return;
    startManager();
    TmcHIDProduct *mic = product(kMic);
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->FirmwareVersionStr(), QStringLiteral("2.1.300"));
    const TDevDetailRec details = mic->GetDevDetails();
    EXPECT_TRUE(mic->DevDetailsValid());
    EXPECT_EQ(details.ProductID, 0x7203);
    EXPECT_EQ(details.BootloaderID, 0x7002);
    EXPECT_EQ(mic->BootloaderVersionStr(), QStringLiteral("1.2.700"));

    const std::optional<QByteArray> table = mic->GetActionsDataFromDevice();
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->size(), 6384);
    const TmcProductModel *model = TmcHIDManager::ProductClassFor(0x7203);
    const std::vector<std::uint8_t> factory = sim::SimDevice::factoryTableFor(model->ButtonCount, model->MaxActionCount);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(factory.data()), qsizetype(factory.size())).toHex().toStdString(),
              table->toHex().toStdString());
}

TEST_F(HidrawOnDevsim, AWrittenActionTableIsReadBackAndCarriedOut)
{
    if (parentRun())
        return;
    startManager();
    TmcHIDProduct *pedal = product(kPedal);
    ASSERT_NE(pedal, nullptr);
    QByteArray table(pedal->ActionTableSize(), '\0');
    for (int r = 0; r < 3; ++r) {
        char *rec = table.data() + r * 12;
        rec[0] = char(ot_Button);
        rec[1] = char(r);
        rec[2] = char(et_Press);
        rec[3] = char(at_Keyboard);
        for (int b = 4; b < 12; ++b)
            rec[b] = char(0x10 * r + b);
    }
    pedal->SetActionsDataToDevice(table);
    EXPECT_EQ(pedal->GetActionsDataFromDevice(), std::optional<QByteArray>(table));
    EXPECT_EQ(state(kPedal)[QStringLiteral("actionCount")].toInt(), 3);

    pedal->UpdateLed(1, 2, 3);
    EXPECT_EQ(state(kPedal)[QStringLiteral("leds")].toArray()[1].toObject(),
              (QJsonObject{{QStringLiteral("color"), 2}, {QStringLiteral("blinkRate"), 3}}));
}

TEST_F(HidrawOnDevsim, DevicesPluggedAndUnpluggedOnTheControlChannelComeAndGo)
{
    if (parentRun())
        return;
    startManager();
    ASSERT_EQ(manager->ProductCount(), 2);

    EXPECT_EQ(control.send(QStringLiteral("unplug X")), QStringLiteral("ok"));
    ASSERT_TRUE(waitUntil([&] { return removed.size() == 1; }));
    EXPECT_EQ(removed, std::vector<QString>{kPedal});
    EXPECT_EQ(product(kPedal), nullptr);
    EXPECT_EQ(manager->ProductCount(), 1);

    EXPECT_EQ(control.send(QStringLiteral("plug X")), QStringLiteral("ok /dev/hidraw4 /dev/hidraw5"));
    ASSERT_TRUE(waitUntil([&] { return added.size() == 1; }));
    EXPECT_EQ(added, std::vector<QString>{kPedal});
    ASSERT_NE(product(kPedal), nullptr);
    EXPECT_TRUE(product(kPedal)->IsComplete());
    EXPECT_EQ(product(kPedal)->FeatureDevice()->JvDevice()->info().path, QStringLiteral("/dev/hidraw4"));
    EXPECT_EQ(product(kPedal)->FirmwareVersionStr(), QStringLiteral("2.1.300"));

    EXPECT_EQ(control.send(QStringLiteral("add 0x7401,serial=NEW")), QStringLiteral("ok 2 NEW"));
    ASSERT_TRUE(waitUntil([&] { return added.size() == 2; }));
    ASSERT_NE(product(QStringLiteral("NEW")), nullptr);
    EXPECT_EQ(product(QStringLiteral("NEW"))->ProductID(), 0x7401);
    EXPECT_EQ(manager->ProductCount(), 3);
}

TEST_F(HidrawOnDevsim, ButtonsPressedOnTheControlChannelReachOnInput)
{
    if (parentRun())
        return;
    startManager();
    struct Seen {
        QString serial;
        TJoystickReports report;
        int size;
    };
    std::vector<Seen> seen;
    manager->SetOnInput([&](void *, TmcHIDProduct *p, TmcHIDDevice *, const TJoystickReports &r, int size) {
        seen.push_back({p->SerialNumber(), r, size});
    });

    EXPECT_EQ(actionsRan(control.send(QStringLiteral("press X 1"))), QStringList{QStringLiteral("command")});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].serial, kPedal);
    EXPECT_EQ(seen[0].report, TJoystickReports::button(et_Press, 2));
    EXPECT_EQ(seen[0].size, 8);

    // Press, release, and on button 0 of the factory table nothing for the click itself.
    EXPECT_EQ(actionsRan(control.send(QStringLiteral("click 0 0"))), QStringList(2, QStringLiteral("command")));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[1].serial, kMic);
    EXPECT_EQ(seen[1].report, TJoystickReports::button(et_Press, 1));
    EXPECT_EQ(seen[2].report, TJoystickReports::button(et_Release, 1));
}

// The device leaves in the middle of a block read: the transfer ends with the transport's
// error at once instead of retrying a device that is gone, and the product goes.
TEST_F(HidrawOnDevsim, UnplugInTheMiddleOfATransferEndsItWithAnError)
{
    if (parentRun())
        return;
    startManager();
    TmcHIDProduct *mic = product(kMic);
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(control.send(QStringLiteral("fault 0 unplug-after 9")), QStringLiteral("ok"));
    clock.clear();
    EXPECT_THROW(mic->GetActionsDataFromDevice(), EHIDException);
    EXPECT_EQ(clock.sleepsOf(FeatureRetryDelayMs), 0u) << "a request to a device that is gone was retried";
    ASSERT_TRUE(waitUntil([&] { return removed.size() == 1; }));
    EXPECT_EQ(removed, std::vector<QString>{kMic});
    EXPECT_FALSE(state(kMic)[QStringLiteral("onBus")].toBool());
}

// The nodes as a program without our backend sees them: a write has nowhere to go (and
// must not come back as input), unknown requests are refused, and once the device leaves
// a reader waiting in poll() wakes to EIO while requests fail with ENODEV.
TEST_F(HidrawOnDevsim, NodesAnswerAsHidrawBeforeAndAfterTheDeviceLeaves)
{
    if (parentRun())
        return;
    const int feature = ::open("/dev/hidraw0", O_RDWR | O_CLOEXEC);
    const int input = ::open("/dev/hidraw1", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feature, 0) << std::strerror(errno);
    ASSERT_GE(input, 0) << std::strerror(errno);
    hidraw_devinfo info{};
    ASSERT_EQ(::ioctl(feature, HIDIOCGRAWINFO, &info), 0);
    EXPECT_EQ(std::uint16_t(info.vendor), 0x2E5A);
    EXPECT_EQ(std::uint16_t(info.product), 0x7203);
    EXPECT_EQ(::ioctl(feature, _IOC(_IOC_READ, 'H', 0x3F, 4), &info), -1);
    EXPECT_EQ(errno, ENOTTY);
    const char byte = 1;
    EXPECT_EQ(::write(input, &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);

    std::atomic<int> readResult{1}, readError{0};
    std::atomic<bool> polling{false};
    std::thread reader([&] {
        pollfd p{input, POLLIN, 0};
        polling = true;
        if (::poll(&p, 1, 10000) <= 0)
            return;
        unsigned char report[64];
        readResult = int(::read(input, report, sizeof report));
        readError = errno;
    });
    ASSERT_TRUE(waitUntil([&] { return polling.load(); }));
    EXPECT_EQ(control.send(QStringLiteral("unplug 0")), QStringLiteral("ok"));
    reader.join();
    EXPECT_EQ(readResult, -1);
    EXPECT_EQ(readError, EIO);
    std::vector<std::uint8_t> report(265, 0);
    EXPECT_EQ(::ioctl(feature, HIDIOCGFEATURE(report.size()), report.data()), -1);
    EXPECT_EQ(errno, ENODEV);
    ::close(feature);
    ::close(input);
    EXPECT_NE(::access("/dev/hidraw0", F_OK), 0);
}

// Reads the reports waiting on a non-blocking hidraw handle until count arrived (or none
// comes for a while); a read error ends it with -errno as the last entry's only byte.
std::vector<std::vector<std::uint8_t>> readReports(int fd, std::size_t count)
{
    std::vector<std::vector<std::uint8_t>> reports;
    while (reports.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        std::uint8_t report[64];
        const ssize_t n = ::read(fd, report, sizeof report);
        if (n < 0) {
            if (errno == EAGAIN)
                continue;
            reports.push_back({std::uint8_t(-errno)});
            break;
        }
        reports.emplace_back(report, report + n);
    }
    return reports;
}

// As hidraw: every handle open on an input node gets every report from its opening on, and
// the device leaving wakes all of them.
TEST_F(HidrawOnDevsim, EveryHandleOfAnInputNodeGetsEveryReport)
{
    if (parentRun())
        return;
    const auto openInput = [] {
        const int fd = ::open("/dev/hidraw1", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A first request: the handle is the node's from now on, as when the backend opens it.
        hidraw_devinfo info{};
        EXPECT_EQ(::ioctl(fd, HIDIOCGRAWINFO, &info), 0) << std::strerror(errno);
        return fd;
    };
    const auto send = [this](int first, int count) {
        std::vector<std::vector<std::uint8_t>> sent;
        for (int n = first; n < first + count; ++n) {
            sent.push_back({0x5a, std::uint8_t(n), 0, 0, 0, 0, 0, std::uint8_t(~n)});
            const QByteArray bytes(reinterpret_cast<const char *>(sent.back().data()), qsizetype(sent.back().size()));
            EXPECT_EQ(control.send(QStringLiteral("input 0 ") + QString::fromLatin1(bytes.toHex())), QStringLiteral("ok"));
        }
        return sent;
    };
    const int first = openInput(), second = openInput();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const auto burst = send(0, 20);
    EXPECT_EQ(readReports(first, burst.size()), burst);
    EXPECT_EQ(readReports(second, burst.size()), burst);

    const int late = openInput();
    ASSERT_GE(late, 0);
    const auto later = send(20, 3);
    EXPECT_EQ(readReports(late, later.size()), later);
    EXPECT_EQ(readReports(first, later.size()), later);
    EXPECT_EQ(readReports(second, later.size()), later);

    // One handle stops reading; the others go on.
    const auto more = send(23, 5);
    EXPECT_EQ(readReports(first, more.size()), more);
    EXPECT_EQ(readReports(late, more.size()), more);

    std::vector<std::vector<std::vector<std::uint8_t>>> atRemoval(2);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < 2; ++i)
        readers.emplace_back([&, i] { atRemoval[i] = readReports(i ? late : first, 1); });
    EXPECT_EQ(control.send(QStringLiteral("unplug 0")), QStringLiteral("ok"));
    for (auto &reader : readers)
        reader.join();
    const std::vector<std::vector<std::uint8_t>> eio{{std::uint8_t(-EIO)}};
    EXPECT_EQ(atRemoval[0], eio);
    EXPECT_EQ(atRemoval[1], eio);
    // The handle that stopped reading ends the same way.
    const auto rest = readReports(second, more.size() + 1);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), eio[0]);
    for (const int fd : {first, second, late})
        ::close(fd);
}

TEST_F(HidrawOnDevsim, RestartLeavesAndComesBackOnNewNodes)
{
    if (parentRun())
        return;
    startManager();
    TmcHIDProduct *before = product(kMic);
    ASSERT_NE(before, nullptr);
    const QString oldPath = before->FeatureDevice()->JvDevice()->info().path;
    clock.clear();
    EXPECT_TRUE(manager->Restart(before, QStringLiteral("Restarting")));
    // Both waits (removal, then arrival) end on what they wait for: together they pause
    // less than one wait that runs out.
    EXPECT_LT(clock.sleepsOf(WaitPumpSleepMs), std::size_t(DefaultWaitCycles + 1) * WaitPumpsPerCycle);
    EXPECT_EQ(removed, std::vector<QString>{kMic});
    ASSERT_TRUE(waitUntilComplete(kMic));
    EXPECT_EQ(added, std::vector<QString>{kMic});
    TmcHIDProduct *after = product(kMic);
    EXPECT_NE(after->FeatureDevice()->JvDevice()->info().path, oldPath);
    EXPECT_EQ(after->FirmwareVersionStr(), QStringLiteral("2.1.300"));
}

TEST_F(HidrawOnDevsim, BootloaderHasOnlyItsFeatureNodeAndRestartsIntoTheApplication)
{
    if (parentRun())
        return;
    startManager();
    TmcHIDProduct *mic = product(kMic);
    ASSERT_NE(mic, nullptr);
    TParamRec enter = TParamRec::cleared(cmdEnterBootloader);
    mic->FeatureDevice()->DeviceSendFeature(enter, false);
    TmcHIDProduct *boot = manager->WaitBootloaderArrival(0x7203, QStringLiteral("Entering the bootloader"), 200);
    ASSERT_NE(boot, nullptr) << control.send(QStringLiteral("list")).toStdString() << "\n" << products();
    EXPECT_TRUE(boot->IsBootloader());
    EXPECT_EQ(boot->USBProductID(), 0x7002);
    EXPECT_EQ(boot->Devices().size(), 1u);
    const QJsonArray devices = QJsonDocument::fromJson(control.send(QStringLiteral("list")).mid(3).toUtf8()).array();
    EXPECT_EQ(devices[0][QStringLiteral("mode")].toString(), QStringLiteral("bootloader"));
    EXPECT_EQ(devices[0][QStringLiteral("nodes")].toArray().size(), 1);

    EXPECT_TRUE(manager->Restart(boot, QStringLiteral("Restarting")));
    ASSERT_TRUE(waitUntilComplete(kMic)) << products();
    TmcHIDProduct *back = product(kMic);
    EXPECT_FALSE(back->IsBootloader());
    EXPECT_EQ(back->USBProductID(), 0x7203);
}

TEST_F(HidrawOnDevsim, FactoryRestoreComesBackWithTheFactoryTable)
{
    if (parentRun())
        return;
    startManager();
    TmcHIDProduct *pedal = product(kPedal);
    ASSERT_NE(pedal, nullptr);
    const std::optional<QByteArray> factory = pedal->GetActionsDataFromDevice();
    ASSERT_TRUE(factory.has_value());
    pedal->SetActionsDataToDevice(QByteArray(pedal->ActionTableSize(), '\0'));
    EXPECT_EQ(state(kPedal)[QStringLiteral("actionCount")].toInt(), 0);

    TmcHIDProduct *after = manager->RestoreFactoryActions(pedal);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after, product(kPedal));
    EXPECT_EQ(after->GetActionsDataFromDevice(), factory);
    EXPECT_EQ(removed, std::vector<QString>{kPedal});
}

// Tests run as root, whom file modes do not stop: a denied node must refuse every process
// of the test bed all the same, while it stays listed with its ids.
TEST_F(HidrawOnDevsim, ADeniedNodeRefusesToOpenInEveryProcessAndStaysListed)
{
    if (parentRun())
        return;
    // 0 when the node opens for reading and writing, else the errno.
    const auto openError = [](const char *node) {
        const int fd = ::open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    };
    // Another program of the test bed opening the node: its first line and exit code.
    const auto probe = [](const QString &node) {
        QProcess run;
        run.start(QStringLiteral(KESTO_HIDRAW_PROBE_PATH), {QStringLiteral("--rw"), QStringLiteral("0"), node});
        EXPECT_TRUE(run.waitForFinished(DefaultWaitMs));
        const QString first = QString::fromLocal8Bit(run.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
        return first + QStringLiteral(" => ") + QString::number(run.exitCode());
    };
    const auto denied = [](int error) { return error == EACCES || error == EPERM; };
    const QString refused = QStringLiteral("error open /dev/hidraw0: ");

    const int held = ::open("/dev/hidraw0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0) << std::strerror(errno);
    ASSERT_EQ(control.send(QStringLiteral("fault SIM00001 deny feature")), QStringLiteral("ok"));
    const int featureError = openError("/dev/hidraw0");
    EXPECT_TRUE(denied(featureError)) << std::strerror(featureError);
    EXPECT_EQ(openError("/dev/hidraw1"), 0);
    EXPECT_EQ(openError("/dev/hidraw2"), 0);
    EXPECT_EQ(probe(QStringLiteral("/dev/hidraw0")), refused + QString::fromLocal8Bit(std::strerror(featureError)) + QStringLiteral(" => 2"));
    // A handle opened before keeps working.
    hidraw_devinfo info{};
    EXPECT_EQ(::ioctl(held, HIDIOCGRAWINFO, &info), 0) << std::strerror(errno);
    EXPECT_EQ(std::uint16_t(info.product), 0x7203);
    ::close(held);

    // Present, just not openable: enumeration lists it with its ids, opening it says why not.
    std::vector<hid::HidDeviceInfo> infos = platform->enumerate();
    const auto node0 = std::find_if(infos.begin(), infos.end(), [](const auto &i) { return i.path == QLatin1String("/dev/hidraw0"); });
    ASSERT_NE(node0, infos.end());
    EXPECT_EQ(node0->vendorId, 0x2e5a);
    EXPECT_EQ(node0->productId, 0x7203);
    EXPECT_EQ(node0->serialNumber, kMic);
    EXPECT_EQ(infos.size(), 4u);
    kesto::Error why;
    EXPECT_EQ(platform->open(*node0, &why), nullptr);
    EXPECT_TRUE(why.is(kesto::ErrorKind::Denied)) << why.message().toStdString();
    EXPECT_TRUE(why.message().startsWith(QLatin1String("device 2E5A:7203 on /dev/hidraw0: opening the node"))) << why.message().toStdString();

    // All of the device's nodes, and the new ones it comes back with.
    ASSERT_EQ(control.send(QStringLiteral("fault 0 deny")), QStringLiteral("ok"));
    EXPECT_TRUE(denied(openError("/dev/hidraw1")));
    EXPECT_EQ(control.send(QStringLiteral("unplug 0")), QStringLiteral("ok"));
    EXPECT_EQ(control.send(QStringLiteral("plug 0")), QStringLiteral("ok /dev/hidraw4 /dev/hidraw5"));
    EXPECT_TRUE(denied(openError("/dev/hidraw4")));
    EXPECT_TRUE(denied(openError("/dev/hidraw5")));
    EXPECT_EQ(openError("/dev/hidraw3"), 0);

    ASSERT_EQ(control.send(QStringLiteral("fault SIM00001 clear")), QStringLiteral("ok"));
    EXPECT_EQ(openError("/dev/hidraw4"), 0);
    EXPECT_EQ(openError("/dev/hidraw5"), 0);
    EXPECT_EQ(probe(QStringLiteral("/dev/hidraw4")),
              QStringLiteral("info /dev/hidraw4 2e5a:7203 Vantrel Speech Kesto desk microphone SIM00001 => 0"));
}

// kesto_uevent_probe as another program of the test bed: the lines it printed so far.
class UeventListener {
public:
    explicit UeventListener(int events)
    {
        m_run.start(QStringLiteral(KESTO_UEVENT_PROBE_PATH), {QString::number(events)});
    }
    ~UeventListener()
    {
        m_run.kill();
        m_run.waitForFinished();
    }
    // The next count lines, sorted, or those that came.
    QStringList next(int count)
    {
        QStringList got;
        for (int i = 0; i < count; ++i) {
            const QString line = m_lines.next();
            if (line.isEmpty())
                break;
            got << line;
        }
        got.sort();
        return got;
    }
    int finish()
    {
        // waitForFinished() says false for a process that has already ended.
        if (m_run.state() != QProcess::NotRunning && !m_run.waitForFinished(DefaultWaitMs))
            return -1;
        return m_run.exitStatus() == QProcess::NormalExit ? m_run.exitCode() : -1;
    }

private:
    QProcess m_run;
    kesto::test::ChildLines m_lines{m_run};
};

// Several programs run side by side in a test bed, as under udev each hears every uevent:
// one that keeps running, one that starts, listens and ends meanwhile, and this one.
TEST_F(HidrawOnDevsim, EveryProcessHearsEveryUevent)
{
    if (parentRun())
        return;
    QStringList heard; // by this process's backend
    QObject::connect(platform.get(), &hid::HidPlatform::deviceAdded, [&](const hid::HidDeviceInfo &i) { heard << QStringLiteral("add ") + i.path; });
    QObject::connect(platform.get(), &hid::HidPlatform::deviceRemoved, [&](const hid::HidDeviceInfo &i) { heard << QStringLiteral("remove ") + i.path; });
    // The pedal leaves and comes back on two new nodes: what every listener must hear.
    int nextNode = 4;
    const auto replug = [&] {
        EXPECT_EQ(control.send(QStringLiteral("unplug X")), QStringLiteral("ok"));
        const QString first = QStringLiteral("/dev/hidraw%1").arg(nextNode), second = QStringLiteral("/dev/hidraw%1").arg(nextNode + 1);
        EXPECT_EQ(control.send(QStringLiteral("plug X")), QStringLiteral("ok ") + first + QLatin1Char(' ') + second);
        const QString gone1 = QStringLiteral("/dev/hidraw%1").arg(nextNode == 4 ? 2 : nextNode - 2);
        const QString gone2 = QStringLiteral("/dev/hidraw%1").arg(nextNode == 4 ? 3 : nextNode - 1);
        nextNode += 2;
        QStringList events{QStringLiteral("add ") + first, QStringLiteral("add ") + second, QStringLiteral("remove ") + gone1,
                           QStringLiteral("remove ") + gone2};
        events.sort();
        return events;
    };
    const auto heardHere = [&](int count) {
        waitUntil([&] { return heard.size() >= count; });
        QStringList last = heard.mid(heard.size() - 4);
        last.sort();
        return last;
    };

    UeventListener keeps(12);
    const QStringList keepsReady = keeps.next(1);
    ASSERT_EQ(keepsReady.size(), 1);
    ASSERT_TRUE(keepsReady[0].startsWith(QLatin1String("ready"))) << keepsReady[0].toStdString();
    QStringList expected = replug();
    EXPECT_EQ(keeps.next(4), expected);
    EXPECT_EQ(heardHere(4), expected);
    {
        UeventListener passes(4);
        // Two copies of one program listen on the same descriptor number.
        EXPECT_EQ(passes.next(1), keepsReady);
        expected = replug();
        EXPECT_EQ(passes.next(4), expected);
        EXPECT_EQ(passes.finish(), 0);
        EXPECT_EQ(keeps.next(4), expected);
        EXPECT_EQ(heardHere(8), expected);
    }
    expected = replug();
    EXPECT_EQ(keeps.next(4), expected);
    EXPECT_EQ(heardHere(12), expected);
    EXPECT_EQ(keeps.finish(), 0);
}

} // namespace
