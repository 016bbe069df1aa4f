// The "Firmware Upgrade" window over simulated devices: a file name and one button.
#include "FirmwareWindowBed.h"
#include "ModalAnswer.h"
#include "fmcFirmwareBasic.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcFirmwarePackages.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// Drives TformFirmwareBasic against simulated devices from FirmwareWindowBed. Each test plugs a
// device with plugBuildOneDevice, opens the window for that serial, then sets a package file and
// clicks the download button while AnswerMessageBox or LookAtModalWindow handles the modal dialog
// the click raises. The tests cover captions and tab order, the browse dialog's settings, the
// message for a bad file name, a download that enters the bootloader and restarts without waiting,
// a second click during a running download, and a transport fault routed to the exception handler.
class FirmwareBasicWindow : public ::testing::Test {
protected:
    // The exception handler is cleared so that a handler capturing one test's local list cannot
    // outlive that test.
    void TearDown() override { SetExceptionHandler({}); }

    TformFirmwareBasic &open(const QString &serial)
    {
        // Calling open again replaces any earlier window; the new one is built from the bed's
        // options and given the bed's product for the serial.
        window = std::make_unique<TformFirmwareBasic>(bed.options());
        window->SetProduct(bed.kitProduct(serial));
        return *window;
    }
    // These lookups go by object name and give null when no such child exists, which is why tests
    // assert on them before use.
    QPushButton *download() const { return window->findChild<QPushButton *>(QStringLiteral("btnDownloadFirmware")); }
    QLineEdit *fileEdit() const { return window->findChild<QLineEdit *>(QStringLiteral("afneFirmware")); }
    // A device of build 1's product that comes back at once when it restarts: the basic
    // window does not wait for it.
    std::shared_ptr<sim::SimDevice> plugBuildOneDevice(const QString &serial)
    {
        auto device = bed.plug(BuildOnePID, serial);
        device->setReturnPlan(sim::SimReturnPlan::immediately());
        return device;
    }

    // bed is declared before window, so the window is destroyed first, while the bed and its
    // devices still exist.
    FirmwareWindowBed bed;
    std::unique_ptr<TformFirmwareBasic> window;
};

} // namespace

TEST_F(FirmwareBasicWindow, FormCarriesItsCaptions)
{
    plugBuildOneDevice(QStringLiteral("FORM"));
    open(QStringLiteral("FORM"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Firmware Upgrade"));
    ASSERT_NE(download(), nullptr);
    EXPECT_EQ(download()->text(), QStringLiteral("&Download Firmware"));
    ASSERT_NE(fileEdit(), nullptr);
    EXPECT_TRUE(fileEdit()->text().isEmpty());
    ASSERT_NE(window->Product(), nullptr);
    EXPECT_EQ(window->Product()->SerialNumber(), QStringLiteral("FORM"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fileEdit())->text(QAccessible::Name), QStringLiteral("File:"));

    // Tab: the file, its browse button, the download button.
    const QStringList order = TabOrder(window.get(), fileEdit(), 3);
    EXPECT_EQ(order, (QStringList{QStringLiteral("afneFirmware"), QStringLiteral("afneFirmwareBrowse"),
                                  QStringLiteral("btnDownloadFirmware"), QStringLiteral("afneFirmware")}));
}

TEST_F(FirmwareBasicWindow, BrowseAsksForAnExistingPackageFile)
{
    plugBuildOneDevice(QStringLiteral("BROWSE"));
    open(QStringLiteral("BROWSE"));
    auto *browse = window->findChild<QToolButton *>(QStringLiteral("afneFirmwareBrowse"));
    ASSERT_NE(browse, nullptr);
    QStringList filters;
    QString suffix;
    // Starting from AnyFile, which differs from the expected ExistingFile, shows that the mode was
    // really read from the dialog.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString folder;
    QList<QUrl> places;
    // The first lambda clicks browse, and the second receives the modal widget that appears; seen
    // tells whether any modal window appeared at all. The second lambda only reads settings and
    // makes no choice.
    const bool seen = LookAtModalWindow([&] { browse->click(); }, [&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        mode = dialog->fileMode();
        folder = dialog->directory().absolutePath();
        places = dialog->sidebarUrls();
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(filters, QStringList{QStringLiteral("Kesto Firmware Update file (*.kfw)")});
    EXPECT_EQ(suffix, QStringLiteral("kfw"));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    // No package anywhere: it starts in the user's Firmware folder, which the side bar offers.
    EXPECT_EQ(folder, FirmwareFolder(false));
    EXPECT_TRUE(places.contains(QUrl::fromLocalFile(FirmwareFolder(false))));
    EXPECT_TRUE(fileEdit()->text().isEmpty()) << "a cancelled choice changes nothing";
}

TEST_F(FirmwareBasicWindow, FileThatDoesNotExistIsReportedWithoutAFullStop)
{
    auto device = plugBuildOneDevice(QStringLiteral("NOFILE"));
    open(QStringLiteral("NOFILE"));
    QTemporaryDir dir;
    // The names cover an empty name, a missing file in an existing folder, and a folder that
    // exists but is not a file. Each must give the same message and send no bootloader command.
    for (const QString &name : {QString(), dir.filePath(QStringLiteral("missing.kfw")), dir.path()}) {
        window->SetFileName(name);
        const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(download(), Qt::LeftButton); });
        EXPECT_EQ(box.Text, QStringLiteral("Invalid file name or file does not exist")) << qPrintable(name);
        EXPECT_EQ(device->commandCount(cmdEnterBootloader), 0) << qPrintable(name);
    }
}

TEST_F(FirmwareBasicWindow, DownloadEntersTheBootloaderWritesAndRestartsWithoutWaiting)
{
    auto device = plugBuildOneDevice(QStringLiteral("BASIC"));
    // place returns the path of a package, and versionOf gives the version that package carries,
    // which the device must report after the restart.
    const QString package = FirmwareWindowBed::place(0, QStringLiteral("basic.kfw"));
    open(QStringLiteral("BASIC"));
    window->SetFileName(package);
    window->show();
    QList<TmcDownloadPhase> seen;
    // Every phase is recorded so the test can show that WaitingForRestart is never entered.
    QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](TmcDownloadPhase p) { seen << p; });

    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(download(), Qt::LeftButton); });

    EXPECT_EQ(box.Text, QStringLiteral("Firmware update succesfully."));
    EXPECT_EQ(device->commandCount(cmdEnterBootloader), 1);
    EXPECT_EQ(device->commandCount(cmdRestart), 1);
    EXPECT_FALSE(seen.contains(TmcDownloadPhase::WaitingForRestart));
    // waitUntil polls until the simulated device is back in application mode before its version is
    // compared.
    ASSERT_TRUE(kesto::kdk::test::waitUntil([&] { return device->mode() == sim::SimMode::Application; }));
    EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(package));
    EXPECT_TRUE(window->isVisible()) << "the window stays open";

    // A second download finds the restarted device again.
    ASSERT_TRUE(kesto::kdk::test::waitUntil(
        [&] { return FindSameProduct(window->Manager(), BuildOnePID, false, QStringLiteral("BASIC")) != nullptr; }));
    const TSeenBox again = AnswerMessageBox([&] { QTest::mouseClick(download(), Qt::LeftButton); });
    EXPECT_EQ(again.Text, QStringLiteral("Firmware update succesfully."));
    // The bootloader count reaching 2 shows that the second click downloaded to the same simulated
    // device.
    EXPECT_EQ(device->commandCount(cmdEnterBootloader), 2);
}

TEST_F(FirmwareBasicWindow, ClickDuringTheDownloadStartsNoSecondOne)
{
    auto device = plugBuildOneDevice(QStringLiteral("TWICE"));
    const QString package = FirmwareWindowBed::place(0, QStringLiteral("basic.kfw"));
    open(QStringLiteral("TWICE"));
    window->SetFileName(package);
    int boxes = 0;
    // Every press the button took, and whether the download was running at that moment.
    QList<bool> clicksWhileRunning;
    // pressed fires before clicked, so Running() shows whether a download was already in progress
    // when each press arrived.
    QObject::connect(download(), &QPushButton::pressed, [&] { clicksWhileRunning << window->Download().Running(); });
    // While the manager waits for the bootloader, the button is pressed again.
    QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](TmcDownloadPhase p) {
        if (p == TmcDownloadPhase::WaitingForBootloader)
            boxes += AnswerMessageBox([&] { QTest::mouseClick(download(), Qt::LeftButton); }).Seen ? 1 : 0;
    });

    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(download(), Qt::LeftButton); });

    // The first click started the download; the second came during it.
    EXPECT_EQ(clicksWhileRunning, (QList<bool>{false, true}));
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(box.Text, QStringLiteral("Firmware update succesfully."));
    // Counts of 1 show that the nested click started no second download.
    EXPECT_EQ(device->commandCount(cmdEnterBootloader), 1);
    EXPECT_EQ(device->commandCount(cmdRestart), 1);
    ASSERT_TRUE(kesto::kdk::test::waitUntil([&] { return device->mode() == sim::SimMode::Application; }));
    EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(package));
}

TEST_F(FirmwareBasicWindow, TransportErrorGoesToTheApplicationsReport)
{
    auto device = plugBuildOneDevice(QStringLiteral("FAULT"));
    open(QStringLiteral("FAULT"));
    window->SetFileName(FirmwareWindowBed::place(0, QStringLiteral("basic.kfw")));
    QStringList reported;
    SetExceptionHandler([&](const QString &message) { reported << message; });
    // The next begin-download command on the device fails with rcFault.
    device->failNextCommands(1, rcFault, cmdBeginDownload);

    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(download(), Qt::LeftButton); });

    // A transport fault gives no message box. The download's error text goes once to the exception
    // handler, and no restart is sent.
    EXPECT_FALSE(box.Seen);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], window->Download().ErrorText());
    EXPECT_TRUE(reported[0].contains(QStringLiteral("Fault Error"))) << qPrintable(reported[0]);
    EXPECT_EQ(device->commandCount(cmdRestart), 0);
}
