// The "Firmware Update" window over simulated devices: its lists from the private Firmware
// folder, and downloads through its own device manager.
#include "FirmwareWindowBed.h"
#include "ModalAnswer.h"
#include "dmcMain.h"
#include "fmcConfig.h"
#include "fmcFirmwareUpdate.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcUsbRemover.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;
using Phase = TmcDownloadPhase;

namespace {

// Each test gets a fresh fixture with its own bed, remover folder and window. `window` is declared
// last, so it is destroyed before the bed whose simulated devices and clock it uses.
class FirmwareUpdateWindow : public ::testing::Test {
protected:
    // The tests that install a handler capture their own locals by reference. Clearing it here
    // keeps a handler from outliving those locals once a test ends.
    void TearDown() override { SetExceptionHandler({}); }

    // The window for the device with this serial number, as the settings window opens it.
    TfmFirmwareUpdate &open(const QString &serial)
    {
        // Assigning to `window` builds the new window before it destroys any window an earlier
        // `open` left. The steps then run in a fixed order: remover path, product, then
        // UpdateActions. The tests call UpdateActions themselves before they read button states.
        window = std::make_unique<TfmFirmwareUpdate>(bed.options());
        // The socket name lies inside this test's temporary folder, so removal requests reach a
        // server only when a test listens on that same path, as
        // UpdateSendsTheRemovalRequestOfThePackage does.
        window->SetUsbRemoverServer(removerDir.filePath(QStringLiteral("remover")));
        window->SetProduct(bed.kitProduct(serial));
        window->UpdateActions();
        return *window;
    }
    template <class T>
    T *child(const char *name) const
    {
        // Looks a child up by its object name. A missing child yields null, which the callers
        // below dereference without a check.
        return window->findChild<T *>(QLatin1String(name));
    }
    QTreeView *list() const { return child<QTreeView>("lvFWList"); }
    QTreeView *history() const { return child<QTreeView>("lvFWHistory"); }
    QPushButton *update() const { return child<QPushButton>("btnUpdate"); }
    QPushButton *cancel() const { return child<QPushButton>("btnCancel"); }
    QProgressBar *progress() const { return child<QProgressBar>("pbStatus"); }
    QString status() const { return child<QStatusBar>("sbFirmware")->currentMessage(); }
    // Column 2 is the "File Name" column, as FormCarriesItsCaptionsAndStartsWithoutProgress
    // checks. The result lists the full paths in row order.
    QStringList listedFiles() const
    {
        QStringList files;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            files << list()->model()->index(row, 2).data().toString();
        return files;
    }
    // Gives -1 unless exactly one row is selected. An empty selection or a selection of several
    // rows therefore never equals a real row number.
    int selectedRow() const
    {
        const auto rows = list()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    // Each pair holds the "Version" and "Changes" columns of one history row.
    std::vector<std::pair<QString, QString>> historyRows() const
    {
        std::vector<std::pair<QString, QString>> rows;
        for (int row = 0; row < history()->model()->rowCount(); ++row)
            rows.emplace_back(history()->model()->index(row, 0).data().toString(),
                              history()->model()->index(row, 1).data().toString());
        return rows;
    }
    // The device of build 1's product with its package in the Firmware folder, and the window on it.
    std::shared_ptr<sim::SimDevice> openOnBuildOne()
    {
        auto device = bed.plug(BuildOnePID, QStringLiteral("UPD1"));
        package = FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
        open(QStringLiteral("UPD1"));
        return device;
    }

    FirmwareWindowBed bed;
    QTemporaryDir removerDir;
    // Path of the package the last helper placed, kept so tests can read its version or delete it.
    QString package;
    std::unique_ptr<TfmFirmwareUpdate> window;
};

} // namespace

// The progress bar is hidden at rest, and its range of 0 to 100 is what the percentages reported
// during a download fill.
TEST_F(FirmwareUpdateWindow, FormCarriesItsCaptionsAndStartsWithoutProgress)
{
    bed.plug(BuildOnePID, QStringLiteral("FORM"));
    open(QStringLiteral("FORM"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Firmware Update"));
    EXPECT_EQ(update()->text(), QStringLiteral("Update"));
    EXPECT_EQ(cancel()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(progress()->isVisibleTo(window.get()));
    EXPECT_EQ(progress()->minimum(), 0);
    EXPECT_EQ(progress()->maximum(), 100);
    const QStringList packageColumns{QStringLiteral("Version"), QStringLiteral("Date"), QStringLiteral("File Name")};
    const QStringList historyColumns{QStringLiteral("Version"), QStringLiteral("Changes")};
    // The same three checks run on both lists: the header texts, whole-row selection and no
    // editing.
    for (auto [view, columns] : {std::pair{list(), packageColumns}, std::pair{history(), historyColumns}}) {
        QStringList headers;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            headers << view->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(headers, columns);
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    // The window's texts a screen reader finds.
    QStringList labels;
    for (auto *label : window->findChildren<QLabel *>())
        labels << label->text();
    for (const char *text : {"Available firmwares", "Revision history"})
        EXPECT_TRUE(labels.contains(QLatin1String(text))) << text;
    // Takes the first group box the window holds.
    EXPECT_EQ(window->findChild<QGroupBox *>()->title(), QStringLiteral("Current firmware version"));
    // Each list is read by the caption above it.
    for (auto [view, caption] : {std::pair{list(), "Available firmwares"}, std::pair{history(), "Revision history"}})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name), QLatin1String(caption));
}

TEST_F(FirmwareUpdateWindow, TabGoesFromTheListsToTheButtons)
{
    bed.plug(BuildOnePID, QStringLiteral("TABS"));
    FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
    open(QStringLiteral("TABS"));
    // Four Tab presses yield five names: the start and each stop after it. The last name returning
    // to lvFWList shows that the chain closes on itself.
    const QStringList order = TabOrder(window.get(), list(), 4);
    EXPECT_EQ(order, (QStringList{QStringLiteral("lvFWList"), QStringLiteral("lvFWHistory"), QStringLiteral("btnUpdate"),
                                  QStringLiteral("btnCancel"), QStringLiteral("lvFWList")}));
}

TEST_F(FirmwareUpdateWindow, DeviceWithoutPackagesLeavesBothListsEmptyAndUpdateDisabled)
{
    // The first pass has no packages at all. The second adds a package of build 1 that stays in
    // place, so the list must filter it out. Each pass reopens the window.
    auto device = bed.plug(BuildOnePID, QStringLiteral("EMPTY"));
    // Packages of other products only, or none at all.
    for (bool otherProduct : {false, true}) {
        if (otherProduct)
            FirmwareWindowBed::place(1, QStringLiteral("other.kfw"));
        open(QStringLiteral("EMPTY"));
        ASSERT_NE(window->Product(), nullptr);
        // Even with nothing to list, the window still shows the device's own version and the
        // "Selecting Firmware..." status.
        EXPECT_EQ(child<QLabel>("lblCurFirmwareVers")->text(), device->version().toString());
        EXPECT_EQ(status(), QStringLiteral("Selecting Firmware..."));
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_EQ(history()->model()->rowCount(), 0);
        EXPECT_FALSE(update()->isEnabled());
    }
}

// The plugged device and its placed package exist only on the bed's bus. The window below gets a
// fresh, empty SimHidPlatform, so its manager never finds the kit's product.
TEST_F(FirmwareUpdateWindow, ProductNotFoundLeavesTheWindowEmpty)
{
    bed.plug(BuildOnePID, QStringLiteral("GONE"));
    FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
    ProductPtr product = bed.kitProduct(QStringLiteral("GONE"));
    // The kit's product of a device that the window's manager does not see, and no product.
    for (bool withProduct : {true, false}) {
        // Uses the bed's clock but not `bed.options()`, so no simulated device is visible to this
        // window. No remover server is set here.
        window = std::make_unique<TfmFirmwareUpdate>(TmcHIDManagerOptions{std::make_shared<sim::SimHidPlatform>(), &bed.clock,
                                                                         SilentWaitProgress(), TmcInputDelivery::ManagerThread});
        // Whether it is handed a product or null, the window keeps no product. The label keeps its
        // default "1.0", and the status stays empty.
        window->SetProduct(withProduct ? product : ProductPtr());
        window->UpdateActions();
        EXPECT_EQ(window->Product(), nullptr);
        EXPECT_EQ(child<QLabel>("lblCurFirmwareVers")->text(), QStringLiteral("1.0"));
        EXPECT_TRUE(status().isEmpty());
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_FALSE(update()->isEnabled());
    }
}

TEST_F(FirmwareUpdateWindow, PackagesOfTheDeviceAreFoundInNestedFoldersAndTheLastIsSelected)
{
    bed.plug(BuildOnePID, QStringLiteral("NEST"));
    struct Placed {
        int build;
        const char *path;
    };
    // Three packages of build 0 sit at different folder depths. They are mixed with packages of
    // builds 1 and 2, which belong to other products.
    const Placed placed[] = {{1, "other-product.kfw"}, {0, "first.kfw"}, {0, "a/b/c/deep.kfw"}, {2, "a/third-product.kfw"},
                             {0, "a/second.kfw"}};
    QStringList matching;
    for (const Placed &p : placed) {
        // `place` returns the path it wrote. Only the paths of build 0 go into `matching`.
        const QString file = FirmwareWindowBed::place(p.build, QLatin1String(p.path));
        if (p.build == 0)
            matching << file;
    }
    open(QStringLiteral("NEST"));

    // Listed in the order the folder scan finds them, those of other products left out.
    QStringList expected;
    // The expected order comes from the scan itself, filtered to the matching files, so the test
    // does not fix a scan order of its own.
    for (const QString &file : ScanFirmwareFolder(FirmwareFolder(true)))
        if (matching.contains(file))
            expected << file;
    EXPECT_EQ(listedFiles(), expected);
    ASSERT_EQ(listedFiles().size(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list()->model()->index(row, 0).data().toString(), FirmwareWindowBed::versionOf(expected[row]));
        EXPECT_FALSE(list()->model()->index(row, 1).data().toString().isEmpty());
    }
    // With three rows, the last row is 2. The history pane shows the changes of that package.
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(historyRows(), FirmwareWindowBed::historyOf(expected[2]));
    EXPECT_FALSE(historyRows().empty());
    EXPECT_TRUE(update()->isEnabled());

    // Another row shows its own history; none selected, none shown and nothing to update.
    list()->setCurrentIndex(list()->model()->index(0, 0));
    EXPECT_EQ(historyRows(), FirmwareWindowBed::historyOf(expected[0]));
    list()->clearSelection();
    // Clearing the selection does not by itself refresh the button. UpdateActions must run before
    // Update shows as disabled.
    window->UpdateActions();
    EXPECT_TRUE(historyRows().empty());
    EXPECT_FALSE(update()->isEnabled());
}

TEST_F(FirmwareUpdateWindow, PackageDeletedMeanwhileIsReportedAndNothingStarts)
{
    auto device = openOnBuildOne();
    // Only one package is placed, so it is the single row and is selected.
    ASSERT_EQ(selectedRow(), 0);
    // The file goes after the list was filled, so the row still points at it when Update is
    // clicked.
    ASSERT_TRUE(QFile::remove(package));
    QSignalSpy phases(&window->Download(), &TmcFirmwareDownload::phaseChanged);

    // AnswerMessageBox runs the click and answers the box the click raises, returning what that
    // box showed.
    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });

    EXPECT_EQ(box.Text, QStringLiteral("Invalid file name or file does not exist."));
    EXPECT_EQ(box.Buttons, QMessageBox::Ok);
    // No phase change and no enter-bootloader command means the missing file stops the update
    // before the download job starts.
    EXPECT_EQ(phases.count(), 0);
    EXPECT_EQ(device->commandCount(cmdEnterBootloader), 0);
    EXPECT_EQ(cancel()->text(), QStringLiteral("Cancel"));
}

TEST_F(FirmwareUpdateWindow, UpdateDownloadsThePackageAndClosesWithOkAfterTheSuccessBox)
{
    auto device = openOnBuildOne();
    const QString version = FirmwareWindowBed::versionOf(package);
    // The package's version must differ from the device's, or the version check after the download
    // would prove nothing.
    ASSERT_NE(device->version().toString(), version);
    ASSERT_TRUE(update()->isEnabled());
    // Showing the window lets the test see it hide once the success box is answered.
    window->show();

    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });

    EXPECT_EQ(box.Text, QStringLiteral("Firmware updated succesfully."));
    EXPECT_EQ(box.Icon, QMessageBox::Information);
    EXPECT_EQ(box.Buttons, QMessageBox::Ok);
    // The window closes itself with Accepted after the success box.
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(device->version().toString(), version);
    EXPECT_EQ(device->mode(), sim::SimMode::Application);
    // The restarted device is the window's product now.
    ASSERT_NE(window->Product(), nullptr);
    // After the restart, the window points at the device in application mode, reporting the
    // version it was just given.
    EXPECT_FALSE(window->Product()->IsBootloader());
    EXPECT_EQ(window->Product()->FirmwareVersionStr(), version);
}

TEST_F(FirmwareUpdateWindow, ChoosingAnotherRowDuringTheDownloadLeavesTheDownloadAlone)
{
    auto device = bed.plug(BuildOnePID, QStringLiteral("ROWS"));
    const QString first = FirmwareWindowBed::place(0, QStringLiteral("a/first.kfw"));
    // Two packages in separate folders give two rows.
    FirmwareWindowBed::place(0, QStringLiteral("b/second.kfw"));
    open(QStringLiteral("ROWS"));
    ASSERT_EQ(list()->model()->rowCount(), 2);
    // Maps row 0 to 1 and row 1 to 0, so `other` is always the row not selected at the click.
    const int other = 1 - selectedRow();
    // While the manager waits for the bootloader, the user picks the other row.
    QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
        // Changes the selection at a moment when the download has started but no block has been
        // written yet.
        if (p == Phase::WaitingForBootloader)
            list()->setCurrentIndex(list()->model()->index(other, 0));
    });

    const TSeenBox box = AnswerMessageBox([&] { update()->click(); });

    EXPECT_EQ(box.Text, QStringLiteral("Firmware updated succesfully."));
    // The device ends with `first`'s version while the selection has moved. So the download keeps
    // the package chosen at the click, which this expectation takes to be `first`.
    EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(first));
    EXPECT_EQ(selectedRow(), other);
    EXPECT_EQ(historyRows(), FirmwareWindowBed::historyOf(listedFiles()[other]));
    EXPECT_FALSE(historyRows().empty());
}

TEST_F(FirmwareUpdateWindow, DuringTheDownloadTheButtonsStatusAndProgressFollowTheJob)
{
    auto device = openOnBuildOne();
    // A snapshot of the window at one phase change: status text, Cancel caption, Update state,
    // whether the bar shows, the bar's value and whether Check Online is enabled.
    struct Seen {
        Phase phase;
        QString status, cancel;
        bool updateEnabled, progressShown;
        int progress;
        bool onlineEnabled;
    };
    std::vector<Seen> atPhase;
    std::vector<QString> cancelAtProgress;
    std::vector<int> barAtProgress, percents;
    QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
        window->UpdateActions(); // the loop goes idle inside the waits
        // `isVisibleTo` asks whether the bar would show within the window, which works here
        // because this window is never shown.
        atPhase.push_back({p, status(), cancel()->text(), update()->isEnabled(), progress()->isVisibleTo(window.get()),
                           progress()->value(), child<QPushButton>("btnCheckOnline")->isEnabled()});
    });
    QObject::connect(&window->Download(), &TmcFirmwareDownload::progressChanged, [&](int percent) {
        cancelAtProgress.push_back(cancel()->text());
        barAtProgress.push_back(progress()->value());
        percents.push_back(percent);
    });

    AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });

    // The seven phases in the order the job must report them, each with its status text. Some
    // neighbouring phases share a text.
    const std::vector<std::pair<Phase, const char *>> statusAt = {
        {Phase::EnteringBootloader, "Preparing to update..."}, {Phase::WaitingForBootloader, "Preparing to update..."},
        {Phase::Preparing, "Preparing to update..."},          {Phase::Writing, "Writing firmware to device..."},
        {Phase::Validating, "Validating firmware download..."}, {Phase::Restarting, "Restarting KX Device..."},
        {Phase::WaitingForRestart, "Restarting KX Device..."}};
    // More phase changes may follow the seven, so only the first seven are compared.
    ASSERT_GE(atPhase.size(), statusAt.size());
    for (std::size_t i = 0; i < statusAt.size(); ++i) {
        SCOPED_TRACE(int(statusAt[i].first));
        EXPECT_EQ(atPhase[i].phase, statusAt[i].first);
        EXPECT_EQ(atPhase[i].status, QLatin1String(statusAt[i].second));
        EXPECT_EQ(atPhase[i].cancel, QStringLiteral("Abort"));
        EXPECT_FALSE(atPhase[i].updateEnabled);
        EXPECT_FALSE(atPhase[i].onlineEnabled);
        EXPECT_TRUE(atPhase[i].progressShown);
    }
    // Index 5 is Restarting, where the bar must already read 100.
    EXPECT_EQ(atPhase[5].progress, 100) << "full when the device restarts";
    ASSERT_FALSE(percents.empty());
    // Each entry pairs a reported percentage with the bar's value read in the same signal. Equal
    // lists mean the window's handler has already moved the bar when this one runs.
    EXPECT_EQ(barAtProgress, percents) << "the bar follows every step";
    // The count equals the size only when every entry reads "Abort", so the caption never drops
    // back while blocks are written.
    EXPECT_EQ(std::count(cancelAtProgress.begin(), cancelAtProgress.end(), QStringLiteral("Abort")), qsizetype(cancelAtProgress.size()));
    // Back to rest once it ended.
    EXPECT_EQ(cancel()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(progress()->isVisibleTo(window.get()));
}

TEST_F(FirmwareUpdateWindow, AbortDuringTheDownloadClosesWithCancelUnlessTheDownloadSetsTheResult)
{
    // ABORTBACK aborts at 1% and the device returns, so the success box appears and the window
    // closes with Accepted. ABORTGONE aborts and the device never returns, so no box appears and
    // the window closes with Rejected. GONE does not abort and the device never returns, so no box
    // appears and the window stays open.
    struct Case {
        const char *serial;
        bool abort, deviceComesBack;
        bool closes;
        QDialog::DialogCode result;
    };
    for (const Case &c : {Case{"ABORTBACK", true, true, true, QDialog::Accepted},
                          Case{"ABORTGONE", true, false, true, QDialog::Rejected},
                          Case{"GONE", false, false, false, QDialog::Rejected}}) {
        SCOPED_TRACE(c.serial);
        auto device = bed.plug(BuildOnePID, QLatin1String(c.serial));
        // Each case plugs its own serial, so the packages and device of one case cannot stand in
        // for the next.
        FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
        open(device->serial());
        window->show();
        bool closedMeanwhile = false;
        QObject::connect(&window->Download(), &TmcFirmwareDownload::progressChanged, [&](int percent) {
            // The abort click comes at exactly 1%. Every later progress step records whether the
            // window had already gone.
            if (c.abort && percent == 1)
                cancel()->click();
            closedMeanwhile = closedMeanwhile || !window->isVisible();
        });
        QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
            if (p == Phase::Restarting && !c.deviceComesBack)
                device->setReturnPlan(sim::SimReturnPlan::never());
        });

        const TSeenBox box = AnswerMessageBox([&] { update()->click(); });

        EXPECT_FALSE(closedMeanwhile) << "the abort does not interrupt";
        EXPECT_EQ(box.Seen, c.deviceComesBack);
        EXPECT_EQ(window->isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(window->result(), c.result);
        }
        // Even after an abort, the restart command is sent once, so the job always ran to its end.
        EXPECT_EQ(device->commandCount(cmdRestart), 1);
        EXPECT_EQ(cancel()->text(), QStringLiteral("Cancel"));
        EXPECT_FALSE(progress()->isVisibleTo(window.get()));
        window->UpdateActions();
        EXPECT_TRUE(update()->isEnabled());
        // The window holds a product only when the device came back after the restart.
        EXPECT_EQ(window->Product() != nullptr, c.deviceComesBack);
        // The window is destroyed before its device is unplugged, and before the next case opens a
        // new one.
        window.reset();
        bed.kit.unplug(*device);
    }
}

TEST_F(FirmwareUpdateWindow, ACloseDuringTheDownloadWaitsForItsEnd)
{
    struct Case {
        const char *serial;
        std::function<void(TfmFirmwareUpdate &)> close;
    };
    // Three ways of closing the window: its close box, the Escape key, and `done(Rejected)` as a
    // click outside would send it.
    const Case cases[] = {
        {"CLOSEBOX", [](TfmFirmwareUpdate &w) { w.close(); }},
        {"ESCAPE", [](TfmFirmwareUpdate &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"OUTSIDE", [](TfmFirmwareUpdate &w) { w.done(QDialog::Rejected); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial);
        auto device = bed.plug(BuildOnePID, QLatin1String(c.serial));
        package = FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
        open(device->serial());
        window->show();
        bool askedWhileRunning = false, stillOpen = false, closedMeanwhile = false;
        QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
            if (p == Phase::WaitingForBootloader) {
                askedWhileRunning = window->Download().Running();
                // The close is requested while the job is known to be running. `stillOpen` then
                // records whether the window ignored it for now.
                c.close(*window);
                stillOpen = window->isVisible();
            }
            // Checked on every later phase, so a hide at any point before the end is caught.
            closedMeanwhile = closedMeanwhile || !window->isVisible();
        });

        const TSeenBox box = AnswerMessageBox([&] { update()->click(); });

        EXPECT_TRUE(askedWhileRunning);
        EXPECT_TRUE(stillOpen);
        EXPECT_FALSE(closedMeanwhile);
        EXPECT_EQ(box.Text, QStringLiteral("Firmware updated succesfully."));
        EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(package));
        // Closed once the job had ended, with the download's own result.
        EXPECT_FALSE(window->isVisible());
        // The window's result is Accepted although each close asked for Rejected, because the
        // download's success decides it.
        EXPECT_EQ(window->result(), QDialog::Accepted);
        window.reset();
        bed.kit.unplug(*device);
    }
}

TEST_F(FirmwareUpdateWindow, AnUpdateClickDuringTheDownloadIsIgnored)
{
    auto device = openOnBuildOne();
    window->show();
    bool clickedWhileRunning = false;
    QString cancelWhileWriting;
    bool progressWhileWriting = false;
    QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
        if (p == Phase::WaitingForBootloader) {
            // A click queued before the button was disabled.
            clickedWhileRunning = window->Download().Running();
            // Emitting `clicked` directly gets past the button's disabled state, as a click
            // already in the queue would.
            Q_EMIT update()->clicked();
        } else if (p == Phase::Writing) {
            cancelWhileWriting = cancel()->text();
            progressWhileWriting = progress()->isVisibleTo(window.get());
        }
    });

    const TSeenBox box = AnswerMessageBox([&] { update()->click(); });

    EXPECT_TRUE(clickedWhileRunning);
    EXPECT_EQ(cancelWhileWriting, QStringLiteral("Abort")) << "the download still shows as running";
    EXPECT_TRUE(progressWhileWriting);
    EXPECT_EQ(box.Text, QStringLiteral("Firmware updated succesfully."));
    // A single enter-bootloader command and a single restart show that the second click started no
    // second job.
    EXPECT_EQ(device->commandCount(cmdEnterBootloader), 1);
    EXPECT_EQ(device->commandCount(cmdRestart), 1);
    EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(package));
}

TEST_F(FirmwareUpdateWindow, AnUnplugDuringTheDownloadEndsItWithItsError)
{
    struct Case {
        const char *serial;
        // PULLWAIT unplugs while the manager waits for the bootloader, giving NoBootloader: no
        // report is made and the window closes. PULLWRITE lets the device drop one request after
        // the 5% step, giving TransportError: one report is made and the window stays open.
        bool duringTheWrites; // else while the manager waits for the bootloader
        TmcDownloadResult result;
        bool reported, closes;
    };
    for (const Case &c : {Case{"PULLWAIT", false, TmcDownloadResult::NoBootloader, false, true},
                          Case{"PULLWRITE", true, TmcDownloadResult::TransportError, true, false}}) {
        SCOPED_TRACE(c.serial);
        auto device = bed.plug(BuildOnePID, QLatin1String(c.serial));
        FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
        open(device->serial());
        window->show();
        QStringList reported;
        // Collects what the window reports as an error, in place of the program's usual handler.
        SetExceptionHandler([&](const QString &message) { reported << message; });
        bool unplugged = false;
        QObject::connect(&window->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
            // `unplugged` makes sure the device is pulled only once, even if the phase repeats.
            if (!c.duringTheWrites && p == Phase::WaitingForBootloader && !unplugged) {
                unplugged = true;
                bed.kit.unplug(*device);
            }
        });
        QObject::connect(&window->Download(), &TmcFirmwareDownload::progressChanged, [&](int percent) {
            // Gone at the next block: no event loop runs between the blocks.
            if (c.duringTheWrites && percent >= 5 && !unplugged) {
                unplugged = true;
                // One more request is answered, then the device goes, so the failure lands inside
                // the writes.
                device->unplugAfterRequests(1);
            }
        });

        const TSeenBox box = AnswerMessageBox([&] { update()->click(); });

        EXPECT_TRUE(unplugged);
        EXPECT_FALSE(box.Seen);
        EXPECT_EQ(window->Download().Result(), c.result);
        EXPECT_EQ(reported.size(), c.reported ? 1 : 0);
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_FALSE(window->Downloading());
        // Either way, no restart command is sent, because the job ends at the failure.
        EXPECT_EQ(device->commandCount(cmdRestart), 0);
        // The window lets go of the device once the manager has seen it leave.
        EXPECT_TRUE(kesto::kdk::test::waitUntil([&] { return window->Product() == nullptr; }));
        window.reset();
        // The handler captured this iteration's `reported`, which goes out of scope at the end of
        // the loop body, so it is cleared first.
        SetExceptionHandler({});
    }
}

TEST_F(FirmwareUpdateWindow, ExitDuringTheDownloadEndsTheProgramOnceTheDownloadHasEnded)
{
    // The program: the tray module over the simulated bus, its settings window on the device.
    MCRegistry().SetCheckUpdatesOnStart(false);
    auto device = bed.plug(BuildOnePID, QStringLiteral("EXIT"));
    package = FirmwareWindowBed::place(0, QStringLiteral("KestoFWF_7217.kfw"));
    TdmMain tray(bed.kit);
    // Opening the settings window through the tray's own action makes the tray own it, as it does
    // for the user.
    tray.findChild<QAction *>(QStringLiteral("acConfigure"))->trigger();
    TfmConfig *config = tray.ConfigWindow();
    ASSERT_NE(config, nullptr);
    // Gives the settings window's firmware manager the bed's options, so it sees the simulated
    // device.
    config->SetFirmwareManagerOptions(bed.options());
    // Emitted by hand, as the event loop does before it waits, so anything that refreshes on this
    // signal has run before the Upgrade action's enabled state is asserted.
    Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock();
    auto *upgrade = config->findChild<QAction *>(QStringLiteral("acDownload"));
    ASSERT_TRUE(upgrade && upgrade->isEnabled());

    // A QPointer turns null once the window it tracks is destroyed, so the test can check
    // afterwards that the window went.
    QPointer<TfmFirmwareUpdate> shown;
    bool exitedWhileRunning = false;
    // The settings window opens the update window; once it shows, Update is clicked, and the
    // user chooses Exit from the tray menu while the manager waits for the bootloader.
    QTimer poll;
    // The update window is modal and opens inside the action's trigger, so a 10 ms timer looks for
    // it from within that modal loop.
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *w = qobject_cast<TfmFirmwareUpdate *>(QApplication::activeModalWidget());
        // Only the first modal update window is taken. Later ticks return at once.
        if (!w || shown)
            return;
        shown = w;
        QObject::connect(&w->Download(), &TmcFirmwareDownload::phaseChanged, [&](Phase p) {
            if (p == Phase::WaitingForBootloader) {
                // Records that the job was running at the moment Exit was chosen.
                exitedWhileRunning = shown && shown->Downloading();
                tray.findChild<QAction *>(QStringLiteral("acExit"))->trigger();
            }
        });
        // Clicking from a zero-delay timer lets the poll's handler return first, so the click runs
        // from the event loop just as a user's click would.
        QTimer::singleShot(0, w->findChild<QPushButton *>(QStringLiteral("btnUpdate")), &QPushButton::click);
    });
    poll.start();
    // The Upgrade action is triggered once `exec` below is running, so its modal window opens
    // inside the program's main loop.
    QTimer::singleShot(0, upgrade, &QAction::trigger);
    // A guard against a loop that never ends, not a wait the test relies on.
    QTimer guard;
    guard.setSingleShot(true);
    // The exit code 99 differs from Exit's 0, so a timeout shows up in the expectation below.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);

    // `exec` returning 0 means the tray's Exit ended the loop, not the guard.
    EXPECT_EQ(QCoreApplication::exec(), 0) << "Exit ended the program";
    poll.stop();

    EXPECT_TRUE(exitedWhileRunning);
    // The download ran to its end under the window, which went only afterwards.
    EXPECT_EQ(device->commandCount(cmdRestart), 1);
    EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(package));
    // The tracked window was destroyed by the time the program ended.
    EXPECT_TRUE(shown.isNull());
}

TEST_F(FirmwareUpdateWindow, NoBootloaderClosesTheWindowWithCancelWithoutABox)
{
    auto device = openOnBuildOne();
    // The first enter-bootloader command fails with rcFault, so the job never reaches the
    // bootloader.
    device->failNextCommands(1, rcFault, cmdEnterBootloader);
    window->show();

    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });

    EXPECT_FALSE(box.Seen);
    EXPECT_EQ(window->Download().Result(), TmcDownloadResult::NoBootloader);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Rejected);
    // No flash block is written when the bootloader never comes.
    EXPECT_EQ(device->commandCount(cmdWriteFlashBlock), 0);
}

TEST_F(FirmwareUpdateWindow, TransportErrorIsReportedWithItsOwnTextAndTheWindowStaysOpen)
{
    auto device = openOnBuildOne();
    QStringList reported;
    SetExceptionHandler([&](const QString &message) { reported << message; });
    int blocks = 0;
    // Counts progress steps. At the fifth, the next write-block command is set to fail with
    // rcFault.
    QObject::connect(&window->Download(), &TmcFirmwareDownload::progressChanged, [&](int) {
        if (++blocks == 5)
            device->failNextCommands(1, rcFault, cmdWriteFlashBlock);
    });
    window->show();

    const TSeenBox box = AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });

    EXPECT_FALSE(box.Seen);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0], window->Download().ErrorText());
    // The report carries the download's own error text, naming the fault.
    EXPECT_TRUE(reported[0].contains(QStringLiteral("Fault Error"))) << qPrintable(reported[0]);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(cancel()->text(), QStringLiteral("Cancel"));
    // The window is shown here, so the bar's plain visibility is checked.
    EXPECT_FALSE(progress()->isVisible());
    window->UpdateActions();
    EXPECT_TRUE(update()->isEnabled());

    // The device stays in its bootloader, which a second Update brings back.
    ASSERT_NE(window->Product(), nullptr);
    // The failed write leaves the device in its bootloader, and the window now points at it there.
    EXPECT_TRUE(window->Product()->IsBootloader());
    const TSeenBox again = AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });
    EXPECT_EQ(again.Text, QStringLiteral("Firmware updated succesfully."));
    EXPECT_EQ(device->version().toString(), FirmwareWindowBed::versionOf(package));
    // The count stays at one from the first run: the second run starts from the bootloader and
    // sends no further enter-bootloader command.
    EXPECT_EQ(device->commandCount(cmdEnterBootloader), 1) << "a bootloader is updated as it is";
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(FirmwareUpdateWindow, UpdateSendsTheRemovalRequestOfThePackage)
{
    auto device = openOnBuildOne();
    // Listens on the path the fixture gave the window, so this server receives the window's
    // removal request.
    QLocalServer service;
    ASSERT_TRUE(service.listen(removerDir.filePath(QStringLiteral("remover"))));
    QByteArray request;
    QObject::connect(&service, &QLocalServer::newConnection, [&] {
        QLocalSocket *client = service.nextPendingConnection();
        // Reads may arrive in pieces, so they are appended until the request is complete.
        QObject::connect(client, &QLocalSocket::readyRead, [&request, client] { request += client->readAll(); });
    });
    // Opens the same package to take its vendor and product IDs, from which the expected request
    // text is built.
    TmcFirmware firmware;
    ASSERT_TRUE(firmware.OpenFirmwareFile(package));

    AnswerMessageBox([&] { QTest::mouseClick(update(), Qt::LeftButton); });

    // The request arrives over a local socket through the event loop, so the test waits for it.
    ASSERT_TRUE(kesto::kdk::test::waitUntil([&] { return !request.isEmpty(); }));
    EXPECT_EQ(QString::fromUtf8(request), TUsbRemover::RequestText(firmware.Information().VID(), UsbRemoverMask(firmware.Information().PID())));
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

TEST_F(FirmwareUpdateWindow, CheckOnlineAsksForTheDeviceAndListsThePackageItLoaded)
{
    bed.plug(BuildOnePID, QStringLiteral("ONLINE"));
    open(QStringLiteral("ONLINE"));
    auto *online = child<QPushButton>("btnCheckOnline");
    ASSERT_NE(online, nullptr);
    // Without an online check the window does not offer one.
    EXPECT_TRUE(online->isHidden());
    EXPECT_EQ(list()->model()->rowCount(), 0);

    // The updater's part, as its own tests show it: a package into the device's folder.
    QStringList asked;
    // Records the vendor and product ID strings it was called with. It then copies the build 0
    // package into the product's update folder and returns the text the status bar should show.
    window->SetOnlineCheck([&](TmcHIDProduct &product) {
        asked << product.VendorIDStr() + product.ProductIDStr();
        const QString folder = product.FirmwareUpdateFolder();
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QFile::copy(builtPackage(0), QDir(folder).filePath(QStringLiteral("KestoFWF_7217_online.kfw"))));
        return QStringLiteral("status of the check");
    });
    // The button only shows once UpdateActions has run with a check set.
    window->UpdateActions();
    EXPECT_FALSE(online->isHidden());
    // The ampersand makes Alt+O the button's shortcut in Qt.
    EXPECT_EQ(online->text(), QStringLiteral("Check &Online"));
    EXPECT_TRUE(online->isEnabled());
    // The click runs the check and refreshes the list before it returns, so the results are read
    // straight after without waiting.
    online->click();
    // The check ran exactly once, for this device.
    EXPECT_EQ(asked, QStringList{QStringLiteral("2E5A7217")});
    ASSERT_EQ(listedFiles().size(), 1);
    EXPECT_TRUE(listedFiles().front().endsWith(QStringLiteral("KestoFWF_7217_online.kfw")));
    // What the check says outlasts the list's own "Selecting Firmware...".
    EXPECT_EQ(child<QStatusBar>("sbFirmware")->currentMessage(), QStringLiteral("status of the check"));
    window->UpdateActions();
    EXPECT_TRUE(update()->isEnabled());

    // With the online button shown, the Tab chain gains a stop, so five presses are needed to come
    // back to the list.
    const QStringList order = TabOrder(window.get(), list(), 5);
    EXPECT_EQ(order, (QStringList{QStringLiteral("lvFWList"), QStringLiteral("lvFWHistory"), QStringLiteral("btnCheckOnline"),
                                  QStringLiteral("btnUpdate"), QStringLiteral("btnCancel"), QStringLiteral("lvFWList")}));
}
