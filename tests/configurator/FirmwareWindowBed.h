// The firmware windows' test bed: simulated devices on the in-process bus, a kit manager over
// them for the settings window's products, the windows' own managers on the same bus, and
// the built packages copied into this test's private Firmware folder.
#pragma once

#include "FakeClock.h"
#include "PackagePaths.h"
#include "SimKitObjects.h"
#include "umcFirmware.h"
#include "umcHIDManager.h"
#include "umcUtils.h"
#include "umcWaitProgress.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace kesto::configurator::test {

// Build 1 of the packages is made for 0x7217, build 2 for 0x7653.
constexpr std::uint16_t BuildOnePID = 0x7217;
constexpr std::uint16_t BuildTwoPID = 0x7653;
// Older than every build, so that a download shows.
const sim::SimVersion OldVersion{3, 1, 940};

// Shows Window active with First focused, presses Tab `presses` times; the object names of
// the focused widgets, First's included. Empty when the window did not become active.
inline QStringList TabOrder(QWidget *Window, QWidget *First, int presses)
{
    Window->show();
    QApplication::setActiveWindow(Window);
    if (!QTest::qWaitForWindowActive(Window))
        return {};
    First->setFocus();
    QStringList order;
    for (int i = 0; i <= presses && QApplication::focusWidget(); ++i) {
        order << QApplication::focusWidget()->objectName();
        if (i < presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return order;
}

inline QString builtPackage(int index) { return QString::fromUtf8(PackagePaths[index].Module); }

struct FirmwareWindowBed {
    SimKitObjects kit;
    kesto::test::FakeClock clock;
    ManagerPtr kitManager;

    FirmwareWindowBed() { QDir(FirmwareFolder(false)).removeRecursively(); }
    ~FirmwareWindowBed() { QDir(FirmwareFolder(false)).removeRecursively(); }
    FirmwareWindowBed(const FirmwareWindowBed &) = delete;
    FirmwareWindowBed &operator=(const FirmwareWindowBed &) = delete;

    // A device of this product id at an older version, on the bus before any manager starts.
    std::shared_ptr<sim::SimDevice> plug(std::uint16_t productId, const QString &serial)
    {
        sim::SimDeviceConfig config;
        config.productId = productId;
        config.serial = serial;
        config.version = OldVersion;
        auto device = sim::SimDevice::create(config);
        kit.bed.platform->plug(device);
        QCoreApplication::processEvents();
        return device;
    }

    // A window's own manager on the simulated bus; waits take no real time.
    TmcHIDManagerOptions options() { return {kit.bed.platform, &clock, SilentWaitProgress(), TmcInputDelivery::ManagerThread}; }

    // The settings window's product for the device with this serial number.
    ProductPtr kitProduct(const QString &serial)
    {
        if (!kitManager)
            kitManager = kit.CreateManager();
        const auto list = kdk::test::KitSimBed::products(kitManager);
        LONG count = 0;
        KitCheck(list->get_Count(&count), "Count");
        for (LONG i = 0; i < count; ++i) {
            ProductPtr p = kdk::test::KitSimBed::product(kitManager, i);
            if (KitText(p.Get(), &IkdProduct::get_SerialNumber, "SerialNumber") == serial)
                return p;
        }
        return {};
    }

    // Copies built package `index` to `relative` below the Firmware folder; its full path.
    static QString place(int index, const QString &relative)
    {
        const QString target = FirmwareFolder(true) + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(builtPackage(index), target);
        return target;
    }

    // The package's version and revision history, read by a handle of the test's own.
    static QString versionOf(const QString &file)
    {
        TmcFirmware firmware;
        return firmware.OpenFirmwareFile(file) ? firmware.Information().Version() : QString();
    }
    static std::vector<std::pair<QString, QString>> historyOf(const QString &file)
    {
        TmcFirmware firmware;
        std::vector<std::pair<QString, QString>> rows;
        if (firmware.OpenFirmwareFile(file))
            for (int i = 0; i < firmware.RevisionHistory()->Count(); ++i)
                rows.emplace_back(firmware.RevisionHistory()->Items(i)->Version(), firmware.RevisionHistory()->Items(i)->Msg());
        return rows;
    }
};

} // namespace kesto::configurator::test
