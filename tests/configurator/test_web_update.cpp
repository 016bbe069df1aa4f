// The update check as the user meets it: the dialog's states over a local update site, the
// deferral the dialog stores, the start-up check and its balloon, and the firmware check.
#include "LocalHttpServer.h"
#include "ModalAnswer.h"
#include "ModalSteps.h"
#include "UpdateSite.h"
#include "dmcWebUpdate.h"
#include "fmcWebUpdate.h"
#include "umcDateTime.h"
#include "umcUtils.h"
#include "umcWebUpdate.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::test;

namespace {

// The version every component is told it runs; offers of "1.2.0" count as newer, while "0.9" and
// this same string do not.
const QString CurrentVersion = QStringLiteral("1.0.0.0");

class WebUpdate : public ::testing::Test {
protected:
    // The registry is stored outside the test and shared by all tests, so each test resets every
    // setting the checks read or write before it starts.
    void SetUp() override
    {
        ASSERT_TRUE(Server.isListening());
        // Every control file and download is fetched under this base on the local server.
        MCRegistry().SetUpdateBaseURL(Server.url(QStringLiteral("/MyKestoMic")));
        // Signatures made with the test site's key then verify, since the check uses this key.
        MCRegistry().SetUpdatePublicKey(siteKey().publicKeyBase64());
        // Clears the remembered issue date for the program and for this one firmware device, so an
        // earlier test's accepted file cannot make this test's file count as replayed.
        for (const char *Purpose : {"Program", "Firmware2E5A7217"})
            MCRegistry().SetUpdateIssued(QLatin1String(Purpose), QDateTime());
        MCRegistry().SetCheckUpdatesOnStart(true);
        MCRegistry().SetUpdateLaterOption(uloNone);
        MCRegistry().SetUpdateLaterRefDate(0);
        // Downloaded data files are installed in this folder, as the download test reads help.dat
        // from it; emptying it keeps files from earlier tests out of the checks.
        Data.setPath(AppDataFolder(false));
        for (const QString &Name : Data.entryList(QDir::Files))
            Data.remove(Name);
    }

    // Options for every updater made here: no start-up delay, and a Configure hook that is run on
    // each update component the updater creates.
    TKestoUpdater::TOptions Options()
    {
        TKestoUpdater::TOptions O;
        O.StartDelaySteps = 0;
        O.Configure = [this](TmcWebUpdate &Component) {
            Component.SetCurVersionInfo(CurrentVersion);
            // The lambda reads the member each time it is asked, so a test only has to set
            // SystemManaged before the check runs.
            Component.IsSystemManaged = [this] { return SystemManaged; };
        };
        return O;
    }

    // A new version with one data file (no program file is ever put beside the test).
    SiteControl Offer(const QString &Version = QStringLiteral("1.2.0"))
    {
        SiteControl Control;
        Control.Version = Version;
        // Fields: file name, kind, content, version and a last number. The cancel test lowers that
        // number to send small pieces, so here the 4000 bytes go in larger ones.
        Control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), QByteArray(4000, 'h'), Version, 500}};
        return Control;
    }

    // The program's control file lives at this path; the start-up check also fetches a ".sig" file
    // beside it.
    void Publish(const SiteControl &Control) { publish(Server, QStringLiteral("/MyKestoMic/mkesm.inf"), Control); }

    // Runs an on-demand check whose dialog Look sees once it is open, then closes it.
    void LookAtCheck(TKestoUpdater &Updater, const std::function<void(TfmWebUpdateForm *)> &Look)
    {
        // LookAtModalWindow reports whether any modal window opened while the action ran, and
        // calls the second function with it while it is open.
        const bool Seen = LookAtModalWindow([&] { Updater.CheckForUpdates(); }, [&](QWidget *Window) {
            auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
            // An ASSERT inside a lambda only returns from that lambda, so Look is skipped but the
            // test goes on to the EXPECT below.
            ASSERT_NE(Form, nullptr);
            Look(Form);
        });
        EXPECT_TRUE(Seen);
    }

    template <class T> static T *Child(QWidget *Form, const char *Name)
    {
        T *Widget = Form->findChild<T *>(QLatin1String(Name));
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions that
        // return void.
        EXPECT_NE(Widget, nullptr) << Name;
        return Widget;
    }
    static QString Text(QWidget *Form, const char *Name) { return Child<QLabel>(Form, Name)->text(); }
    // isVisible is true only when the widget and all its parents are shown, so it is meaningful
    // only while the form is open.
    static bool Shown(QWidget *Form, const char *Name) { return Child<QWidget>(Form, Name)->isVisible(); }

    LocalHttpServer Server;
    QDir Data;
    bool SystemManaged = false;
};

} // namespace

TEST_F(WebUpdate, ACheckWithoutANewVersionOrWithAServerErrorSaysSoInDialogMode)
{
    struct Case {
        const char *Name;
        std::function<void()> Site;
        QString Label1;
        const char *Picture;
        int ErrorCode;
    };
    // The HTTP status of the control file becomes the shown error code and the value of
    // LastErrorCode; a site without a newer version leaves the code at 0.
    const Case Cases[] = {
        {"same version", [&] { Publish(Offer(CurrentVersion)); },
         QStringLiteral("No updates available. The current version is the latest one."), "imgOK", 0},
        {"older version", [&] { Publish(Offer(QStringLiteral("0.9"))); },
         QStringLiteral("No updates available. The current version is the latest one."), "imgOK", 0},
        {"missing", [&] { Server.setStatus(QStringLiteral("/MyKestoMic/mkesm.inf"), 404); },
         QStringLiteral("Error while checking for updates. Error code: 404"), "imgError", 404},
        {"server error", [&] { Server.setStatus(QStringLiteral("/MyKestoMic/mkesm.inf"), 500); },
         QStringLiteral("Error while checking for updates. Error code: 500"), "imgError", 500},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case replaces what the server answers at the same path, so one case's state does
        // not remain for the next.
        C.Site();
        TKestoUpdater Updater(Options());
        LookAtCheck(Updater, [&](TfmWebUpdateForm *Form) {
            EXPECT_EQ(Form->windowTitle(), QStringLiteral("Check for Updates"));
            EXPECT_EQ(Text(Form, "Label1"), C.Label1);
            EXPECT_TRUE(Shown(Form, C.Picture));
            // None of the offer, download or deferral widgets may show in a plain result.
            for (const char *Hidden : {"lbInfo", "AdvProgressBar1", "aniDownload", "imgGlobe", "imgComputer", "btUpdateLater"})
                EXPECT_FALSE(Shown(Form, Hidden)) << Hidden;
            EXPECT_EQ(Child<QPushButton>(Form, "btAction")->text(), QStringLiteral("&Close"));
            // Only a plain result is in dialog mode; an offer is not (see the next test).
            EXPECT_TRUE(Form->DialogMode());
        });
        EXPECT_EQ(Updater.LastErrorCode(), C.ErrorCode);
        // The check lets go of its dialog and component.
        EXPECT_EQ(Updater.UpdateForm(), nullptr);
    }
}

TEST_F(WebUpdate, ANewVersionIsOfferedWithBothVersions)
{
    Publish(Offer(QStringLiteral("1.2.0")));
    TKestoUpdater Updater(Options());
    LookAtCheck(Updater, [&](TfmWebUpdateForm *Form) {
        // Lines are split by "\r\n"; the new version comes from the control file and the current
        // one from CurrentVersion.
        EXPECT_EQ(Text(Form, "lbInfo"), QStringLiteral("A new version of MyKesto Software is available online.\r\n\r\n"
                                                       "New version available: 1.2.0\r\nCurrent version: 1.0.0.0"));
        EXPECT_TRUE(Shown(Form, "imgComputer"));
        for (const char *Hidden : {"imgOK", "imgError", "imgGlobe", "AdvProgressBar1", "aniDownload"})
            EXPECT_FALSE(Shown(Form, Hidden)) << Hidden;
        auto *Later = Child<QPushButton>(Form, "btUpdateLater");
        EXPECT_EQ(Later->text(), QStringLiteral("Update &Later"));
        // Later is both the default button and focused, so pressing Enter defers instead of
        // installing.
        EXPECT_TRUE(Later->isDefault());
        EXPECT_EQ(Form->focusWidget(), Later);
        EXPECT_EQ(Child<QPushButton>(Form, "btAction")->text(), QStringLiteral("&Update Now"));
        EXPECT_TRUE(Shown(Form, "chCheckUpdates"));
        EXPECT_FALSE(Form->DialogMode());
        EXPECT_EQ(Form->size(), QSize(569, 244));
    });
}

TEST_F(WebUpdate, TheDialogStoresTheDeferralTheUserChose)
{
    const QDate Offered(2027, 1, 10);
    const QDate Earlier(2026, 5, 3);
    struct Case {
        const char *Name;
        // Items are 0 Quit, 1 Remind me next week, 2 Skip this version, matching the captions in
        // the next test.
        int MenuItem;  // popLater item, or -1: close the window
        TUpdateLaterOption Stored;
        QDate RefDate;
    };
    // Quit and closing the window both clear the option but keep the date stored before; the
    // reminder stores today, and skipping stores the offered version's date.
    const Case Cases[] = {
        {"Quit", 0, uloNone, Earlier},
        {"Remind me next week", 1, uloNextWeek, QDate::currentDate()},
        {"Skip this version", 2, uloSkipVersion, Offered},
        {"closed", -1, uloNone, Earlier},
    };
    SiteControl Control = Offer();
    // The offered version's date is what "Skip this version" stores as the reference date.
    Control.Date = Offered.toString(Qt::ISODate);
    Publish(Control);
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // A deferral stored before: only the two deferral items replace its date.
        MCRegistry().SetUpdateLater(uloSkipVersion, dateToDayCount(Earlier));
        TKestoUpdater Updater(Options());
        // Each step function gets the open modal window; it returns true when it has done its
        // work, or false (as in the next test) to be asked again later.
        RunWithModalSteps([&] { Updater.CheckForUpdates(); }, {[&](QWidget *Window) {
            if (C.MenuItem < 0) {
                // Escape closes the dialog without choosing any item.
                QTest::keyClick(Window, Qt::Key_Escape);
                return true;
            }
            auto *Menu = Child<QMenu>(Window, "popLater");
            const QList<QAction *> Items = Menu->actions();
            // Each item's data equals its position, so the dialog can tell the item from its data
            // alone.
            EXPECT_EQ(Items.at(C.MenuItem)->data().toInt(), C.MenuItem);
            Items.at(C.MenuItem)->trigger();
            return true;
        }});
        EXPECT_EQ(MCRegistry().GetUpdateLaterOption(), C.Stored);
        EXPECT_EQ(dayCountToDate(MCRegistry().GetUpdateLaterRefDate()), C.RefDate);
    }
}

TEST_F(WebUpdate, TheLaterMenuOffersItsThreeChoicesBelowTheButton)
{
    Publish(Offer());
    TKestoUpdater Updater(Options());
    QStringList Captions;
    QPoint MenuAt, ButtonBottomLeft;
    RunWithModalSteps([&] { Updater.CheckForUpdates(); },
                      {[&](QWidget *Window) {
                           auto *Later = Child<QPushButton>(Window, "btUpdateLater");
                           // The button's bottom-left corner in screen coordinates; the menu has
                           // to open exactly there.
                           ButtonBottomLeft = Later->mapToGlobal(QPoint(0, Later->height()));
                           Later->click();
                           return true;
                       },
                       [&](QWidget *Window) {
                           auto *Menu = Child<QMenu>(Window, "popLater");
                           // Clicking Later opens the menu only later, so this step keeps
                           // returning false until the menu is shown.
                           if (!Menu->isVisible())
                               return false;
                           for (QAction *Item : Menu->actions())
                               Captions << Item->text();
                           MenuAt = Menu->pos();
                           // Chooses Quit so the dialog closes and the check ends.
                           Menu->actions().at(0)->trigger();
                           return true;
                       }});
    EXPECT_EQ(Captions, (QStringList{QStringLiteral("Quit"), QStringLiteral("Remind me next week"), QStringLiteral("Skip this version")}));
    EXPECT_EQ(MenuAt, ButtonBottomLeft);
}

TEST_F(WebUpdate, TheCheckBoxWritesTheSettingAtOnce)
{
    Publish(Offer());
    // Runs once from each starting value, so the click is seen to both set and clear the setting.
    for (const bool Initially : {true, false}) {
        MCRegistry().SetCheckUpdatesOnStart(Initially);
        TKestoUpdater Updater(Options());
        bool SeenWhileOpen = !Initially;
        LookAtCheck(Updater, [&](TfmWebUpdateForm *Form) {
            auto *Box = Child<QCheckBox>(Form, "chCheckUpdates");
            EXPECT_EQ(Box->text(), QStringLiteral("Check for updates on application start"));
            EXPECT_EQ(Box->isChecked(), Initially);
            Box->click();
            // Read while the dialog is still open, which shows the click itself writes the
            // setting, not the closing of the dialog.
            SeenWhileOpen = MCRegistry().GetCheckUpdatesOnStart();
        });
        EXPECT_EQ(SeenWhileOpen, !Initially);
        EXPECT_EQ(MCRegistry().GetCheckUpdatesOnStart(), !Initially);
    }
}

TEST_F(WebUpdate, TheSecondOfTwoFilesAtHalfItsSizeFillsThreeQuartersOfTheBar)
{
    SiteControl Control = Offer();
    // A second file of 3000 bytes; with 4000 before it, each file gets its own 100 of the bar's
    // 200, whatever its size.
    Control.Files.append({QStringLiteral("commands.txt"), QStringLiteral("data"), QByteArray(3000, 'c'), Control.Version, 500});
    Publish(Control);
    TKestoUpdater Updater(Options());
    std::vector<std::pair<int, int>> AtHalfOfSecond; // value, maximum
    std::vector<std::tuple<int, int, int>> Seen;     // active file, value, maximum
    RunWithModalSteps([&] { Updater.CheckForUpdates(); }, {[&](QWidget *Window) {
        auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
        TmcWebUpdate *Component = Form->WebUpdate();
        auto *Bar = Child<QProgressBar>(Form, "AdvProgressBar1");
        // Connected after the dialog, so the dialog has shown each event when this sees it.
        bool Halfway = false;
        // Form is the context, so the connection goes with the dialog; the handler runs after the
        // dialog's own slot for the same signal.
        QObject::connect(Component, &TmcWebUpdate::fileProgress, Form, [&, Component, Bar](const QString &Name, qint64, qint64 Size) {
            // Emitting below calls this handler again at once, and the flag makes that nested call
            // do nothing.
            if (Halfway)
                return; // the event sent below
            if (Component->ActiveFile() == 1 && AtHalfOfSecond.empty()) {
                Halfway = true;
                // A made-up event at half the second file: the dialog's slot runs first, so the
                // bar reads 100 for the first file plus 50 for half of the second, 150 of 200.
                Q_EMIT Component->fileProgress(Name, Size / 2, Size);
                Halfway = false;
                AtHalfOfSecond.emplace_back(Bar->value(), Bar->maximum());
            }
            // For every real event the value stays within the active file's range, from 100 times
            // its index up to 100 more.
            Seen.emplace_back(Component->ActiveFile(), Bar->value(), Bar->maximum());
        });
        Child<QPushButton>(Form, "btAction")->click(); // downloads, then offers the restart
        Form->reject();
        return true;
    }});
    ASSERT_EQ(AtHalfOfSecond.size(), 1u);
    EXPECT_EQ(AtHalfOfSecond.front(), std::make_pair(150, 200));
    ASSERT_FALSE(Seen.empty());
    for (const auto &[File, Value, Maximum] : Seen) {
        EXPECT_EQ(Maximum, 200);
        EXPECT_GE(Value, 100 * File);
        EXPECT_LE(Value, 100 * (File + 1));
    }
    // The last event leaves the bar full at 200.
    EXPECT_EQ(std::get<1>(Seen.back()), 200);
}

TEST_F(WebUpdate, ADownloadEndsWithTheRestartOffer)
{
    Publish(Offer());
    TKestoUpdater Updater(Options());
    RunWithModalSteps([&] { Updater.CheckForUpdates(); }, {[&](QWidget *Window) {
        auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
        auto *Action = Child<QPushButton>(Form, "btAction");
        // Recorded before the caption grows, to check that the button widens to the left and keeps
        // its right edge.
        const int RightEdge = Action->geometry().right();
        Action->click();
        EXPECT_EQ(Text(Form, "Label1"), QStringLiteral("Done. Click \"Restart and Apply Updates\" button to complete update process."));
        EXPECT_EQ(Action->text(), QStringLiteral("&Restart and Apply Updates"));
        // 150 pixels, or what the caption needs.
        EXPECT_GE(Action->width(), 150);
        EXPECT_GE(Action->width(), Action->sizeHint().width());
        EXPECT_EQ(Action->geometry().right(), RightEdge);
        EXPECT_TRUE(Shown(Form, "imgOK"));
        for (const char *Hidden : {"imgComputer", "AdvProgressBar1", "aniDownload", "lbInfo", "btUpdateLater"})
            EXPECT_FALSE(Shown(Form, Hidden)) << Hidden;
        Form->reject();
        return true;
    }});
    // The offered data file is installed in the data folder with the served content, byte for
    // byte.
    QFile Installed(Data.filePath(QStringLiteral("help.dat")));
    ASSERT_TRUE(Installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(Installed.readAll(), QByteArray(4000, 'h'));
}

TEST_F(WebUpdate, AFileThatDoesNotMatchItsDigestIsShownAsAnErrorAndNotInstalled)
{
    Publish(Offer());
    // Serves different bytes than the control file describes, so the check of the file's digest
    // fails.
    Server.setFile(QStringLiteral("/MyKestoMic/files/help.dat"), QByteArray(4000, 'x'), 500);
    TKestoUpdater Updater(Options());
    RunWithModalSteps([&] { Updater.CheckForUpdates(); }, {[&](QWidget *Window) {
        auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
        Child<QPushButton>(Form, "btAction")->click();
        EXPECT_EQ(Text(Form, "Label1"), QStringLiteral("Error while downloading updates. Error code: %1").arg(int(wueDigest)));
        EXPECT_TRUE(Shown(Form, "imgError"));
        EXPECT_FALSE(Shown(Form, "aniDownload"));
        EXPECT_EQ(Child<QPushButton>(Form, "btAction")->text(), QStringLiteral("&Close"));
        Form->reject();
        return true;
    }});
    // The file that failed its digest check is not installed.
    EXPECT_FALSE(QFile::exists(Data.filePath(QStringLiteral("help.dat"))));
}

TEST_F(WebUpdate, AProgramOfThePackageManagerShowsTheCommandThatInstallsTheDownload)
{
    // Makes the component treat the program as installed by the system, which the Configure hook
    // in Options reports.
    SystemManaged = true;
    SiteControl Control = Offer();
    Control.Files = {{QStringLiteral("MyKestoMic-1.2.0.deb"), QStringLiteral("program"), QByteArray(2000, 'p'), Control.Version, 500}};
    Publish(Control);
    TKestoUpdater Updater(Options());
    RunWithModalSteps([&] { Updater.CheckForUpdates(); }, {[&](QWidget *Window) {
        auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
        Child<QPushButton>(Form, "btAction")->click();
        // With a program file of the package manager, the dialog shows a command for the user
        // instead of offering a restart.
        const QString Command = Form->WebUpdate()->InstallCommand();
        EXPECT_FALSE(Command.isEmpty());
        EXPECT_EQ(Text(Form, "Label2"), Command);
        // Selectable, so that the user can copy the command.
        EXPECT_TRUE(Child<QLabel>(Form, "Label2")->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        EXPECT_NE(Child<QPushButton>(Form, "btAction")->text(), QStringLiteral("&Restart and Apply Updates"));
        Form->reject();
        return true;
    }});
}

TEST_F(WebUpdate, CancellingADownloadEndsWithItsMessage)
{
    SiteControl Control = Offer();
    // Small pieces, so the download is still running when the cancel comes.
    Control.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), QByteArray(400000, 'h'), Control.Version, 100}};
    Publish(Control);
    for (const bool ByEscape : {false, true}) {
        SCOPED_TRACE(ByEscape ? "Escape" : "Cancel");
        TKestoUpdater Updater(Options());
        TSeenBox Box;
        // For the lifetime of this scope, message boxes are answered by this function, which
        // records the text and answers Ok.
        const TMessageBoxAnswererScope Answerer([&](const TMessageBoxRequest &Asked) {
            Box.Seen = true;
            Box.Text = Asked.Text;
            return QMessageBox::Ok;
        });
        RunWithModalSteps([&] { Updater.CheckForUpdates(); },
                          {[&](QWidget *Window) {
                               // Outside this timer's call, so that the timer keeps polling
                               // while the download runs.
                               QTimer::singleShot(0, Child<QPushButton>(Window, "btAction"), &QPushButton::click);
                               return true;
                           },
                           [&](QWidget *Window) {
                               auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
                               // Polls until the form reports a running download; until then the
                               // step returns false and is asked again.
                               if (!Form || !Form->Updating())
                                   return false;
                               EXPECT_EQ(Child<QPushButton>(Form, "btAction")->text(), QStringLiteral("&Cancel"));
                               EXPECT_EQ(Text(Form, "Label1"), QStringLiteral("Updating to version 1.2.0. Downloading files..."));
                               if (ByEscape)
                                   QTest::keyClick(Form, Qt::Key_Escape);
                               else
                                   Child<QPushButton>(Form, "btAction")->click();
                               return true;
                           }});
        EXPECT_TRUE(Box.Seen);
        EXPECT_EQ(Box.Text, QStringLiteral("Update process aborted."));
        // A cancelled download installs nothing.
        EXPECT_FALSE(QFile::exists(Data.filePath(QStringLiteral("help.dat"))));
    }
}

TEST_F(WebUpdate, TheStartUpCheckRaisesTheBalloonOnlyForADueVersion)
{
    const QDate Offered(2027, 1, 10);
    const QDate Today = QDate::currentDate();
    struct Case {
        const char *Name;
        TUpdateLaterOption Option;
        QDate RefDate;
        bool Balloon;
        TUpdateLaterOption After;
    };
    // A reminder is due after seven days: six days gives no balloon, seven gives one and clears
    // the option. A skip holds only for the version whose date it stored.
    const Case Cases[] = {
        {"no deferral", uloNone, QDate(), true, uloNone},
        {"reminded six days ago", uloNextWeek, Today.addDays(-6), false, uloNextWeek},
        {"reminded seven days ago", uloNextWeek, Today.addDays(-7), true, uloNone},
        {"skipped this version", uloSkipVersion, Offered, false, uloSkipVersion},
        {"skipped another version", uloSkipVersion, Offered.addDays(-30), true, uloNone},
    };
    SiteControl Control = Offer();
    Control.Date = Offered.toString(Qt::ISODate);
    Publish(Control);
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // 0 stands for "no date", which is why the check below compares with dayCountToDate(0).
        MCRegistry().SetUpdateLater(C.Option, C.RefDate.isValid() ? dateToDayCount(C.RefDate) : 0);
        TKestoUpdater Updater(Options());
        QSignalSpy Ended(&Updater, &TKestoUpdater::backgroundCheckEnded);
        Updater.WebUpdateAlert();
        // WebUpdateAlert returns at once with the check still running in the background.
        EXPECT_TRUE(Updater.BackgroundCheckRunning());
        // QSignalSpy::wait runs the event loop for up to 30 seconds until the end signal comes.
        ASSERT_TRUE(Ended.wait(30000));
        EXPECT_FALSE(Updater.BackgroundCheckRunning());
        const TBalloon &Balloon = Updater.Container().LastBalloon();
        // An empty title means no balloon was raised.
        EXPECT_EQ(!Balloon.Title.isEmpty(), C.Balloon);
        EXPECT_EQ(Updater.Container().TDMTrayIcon()->isVisible(), C.Balloon);
        // A due deferral is reset to none, while one still holding is kept.
        EXPECT_EQ(MCRegistry().GetUpdateLaterOption(), C.After);
        // The reference date is left as it was.
        EXPECT_EQ(dayCountToDate(MCRegistry().GetUpdateLaterRefDate()), C.RefDate.isValid() ? C.RefDate : dayCountToDate(0));
        // The start-up check opens no form, whether or not it raised a balloon.
        EXPECT_EQ(Updater.UpdateForm(), nullptr);
    }
}

TEST_F(WebUpdate, TheBalloonCarriesTheUpdateTextAndItsClickOpensTheCheck)
{
    Publish(Offer());
    TKestoUpdater Updater(Options());
    QSignalSpy Ended(&Updater, &TKestoUpdater::backgroundCheckEnded);
    Updater.WebUpdateAlert();
    ASSERT_TRUE(Ended.wait(30000));
    const TBalloon &Balloon = Updater.Container().LastBalloon();
    EXPECT_EQ(Balloon.Title, QStringLiteral("MyKesto Software Update"));
    EXPECT_EQ(Balloon.Text, QStringLiteral("A new version of MyKesto Software is available online.\r\nClick here to update"));
    EXPECT_EQ(Balloon.Icon, QSystemTrayIcon::Information);
    // A tray balloon's timeout is given in the units that its container uses.
    EXPECT_EQ(Balloon.Timeout, 30);
    QString Offer;
    // Emitting the tray icon's messageClicked stands for the user's click on the balloon, which
    // opens the on-demand check with its offer.
    const bool Seen = LookAtModalWindow([&] { Q_EMIT Updater.Container().TDMTrayIcon()->messageClicked(); },
                                        [&](QWidget *Window) {
                                            // The icon goes before the check starts.
                                            EXPECT_FALSE(Updater.Container().TDMTrayIcon()->isVisible());
                                            Offer = Text(Window, "lbInfo");
                                        });
    EXPECT_TRUE(Seen);
    EXPECT_TRUE(Offer.startsWith(QStringLiteral("A new version of MyKesto Software is available online.")));
}

TEST_F(WebUpdate, NoVersionOrAnErrorAtStartUpShowsNothing)
{
    // A site without a newer version, and a site whose control file is missing.
    const std::function<void()> Sites[] = {
        [&] { Publish(Offer(CurrentVersion)); },
        [&] { Server.setStatus(QStringLiteral("/MyKestoMic/mkesm.inf"), 404); },
    };
    for (const auto &Site : Sites) {
        Site();
        TKestoUpdater Updater(Options());
        QSignalSpy Ended(&Updater, &TKestoUpdater::backgroundCheckEnded);
        // Waiting inside the watched action, so any window the check opens before it ends would be
        // seen.
        const bool Seen = LookAtModalWindow([&] {
            Updater.WebUpdateAlert();
            EXPECT_TRUE(Ended.wait(30000));
        }, [](QWidget *) {});
        EXPECT_FALSE(Seen);
        EXPECT_TRUE(Updater.Container().LastBalloon().Title.isEmpty());
    }
}

TEST_F(WebUpdate, ChecksWhileTheStartUpCheckRunsDoNothing)
{
    Publish(Offer());
    // The check is held on its thread, before it asks, until the test lets it go.
    QSemaphore Reached;
    QSemaphore Gate;
    TKestoUpdater::TOptions Held = Options();
    // Runs on the check's thread: it signals that the thread has arrived, then blocks until the
    // test releases Gate.
    Held.BeforeAsking = [&] {
        Reached.release();
        Gate.acquire();
    };
    TKestoUpdater Updater(Held);
    QSignalSpy Ended(&Updater, &TKestoUpdater::backgroundCheckEnded);
    Updater.WebUpdateAlert();
    // tryAcquire takes the release from BeforeAsking, so this returns only once the thread is
    // blocked before its first request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reached.tryAcquire(); }, 30000));
    // Also when an assertion ends the test early: the updater's end waits for the check.
    auto Release = qScopeGuard([&] { Gate.release(); });
    // While the start-up check runs, a second on-demand check, a firmware check and a second alert
    // each start nothing: no window opens, and the firmware check returns NotRun.
    const bool Seen = LookAtModalWindow([&] {
        Updater.CheckForUpdates();
        EXPECT_EQ(Updater.CheckForFirmwareUpdates({QStringLiteral("2E5A"), QStringLiteral("7217"), Data.path(), QStringLiteral("3.1.940")}),
                  TFirmwareCheckOutcome::NotRun);
        Updater.WebUpdateAlert();
    }, [](QWidget *) {});
    EXPECT_FALSE(Seen);
    EXPECT_TRUE(Updater.BackgroundCheckRunning());
    EXPECT_EQ(Ended.count(), 0);
    // The guard is dismissed before the manual release, so Gate is released only once.
    Release.dismiss();
    Gate.release();
    ASSERT_TRUE(Ended.wait(30000));
    // One start-up check asked once (the control file and its signature).
    EXPECT_EQ(Server.requests(), (QStringList{QStringLiteral("/MyKestoMic/mkesm.inf"), QStringLiteral("/MyKestoMic/mkesm.inf.sig")}));
}

TEST_F(WebUpdate, AnUpdaterDestroyedDuringTheStartUpDelayAsksNothing)
{
    Publish(Offer());
    TKestoUpdater::TOptions Slow = Options();
    // A delay long enough that the updater is destroyed before the check has asked anything.
    Slow.StartDelaySteps = 11;
    {
        TKestoUpdater Updater(Slow);
        Updater.WebUpdateAlert();
    }
    // The destructor has waited for the thread, which ended its delay without asking.
    EXPECT_EQ(Server.requests(), QStringList{});
}

TEST_F(WebUpdate, AStartUpCheckStillOnTheNetworkStopsWhenTheUpdaterGoes)
{
    LocalHttpServer::Route Silent;
    // The server takes the request but never answers it.
    Silent.Stall = true;
    Server.setRoute(QStringLiteral("/MyKestoMic/mkesm.inf"), Silent);
    {
        TKestoUpdater Updater(Options());
        Updater.WebUpdateAlert();
        // The request has reached the site, which never answers.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Server.requests().isEmpty(); }, 30000));
    }
    // The program closing ended the transfer, not the transfer's own time-out.
    QFile Log(UpdateLogFilePath());
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(Log.readAll());
    EXPECT_TRUE(Text.contains(QStringLiteral("stopped: the program is closing"))) << qPrintable(Text);
}

TEST_F(WebUpdate, TheFirmwareCheckAsksForTheDevicesControlFileAndLoadsIntoItsFolder)
{
    QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    // The firmware control file for a device sits at firmware/ followed by the VID and PID and
    // "_update.inf".
    SiteControl Control = firmwareControl(QStringLiteral("2E5A"), QStringLiteral("7217"));
    Control.Version = QStringLiteral("3.6.951");
    Control.Description = QStringLiteral("KestoMic KX");
    Control.Restart = false;
    Control.Files = {{QStringLiteral("KestoFWF_7217_3.6.951.kfw"), QStringLiteral("firmware"), QByteArray(3000, 'f'),
                      QStringLiteral("3.6.951"), 500}};
    publish(Server, QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf"), Control);
    TKestoUpdater Updater(Options());
    QString Info, Caption;
    bool BoxShown = true;
    // Starts as NotRun, so the Offered check below only passes if the check really ran and made an
    // offer.
    TFirmwareCheckOutcome Outcome = TFirmwareCheckOutcome::NotRun;
    RunWithModalSteps([&] { Outcome = Updater.CheckForFirmwareUpdates({QStringLiteral("2E5A"), QStringLiteral("7217"), Folder.path(), QStringLiteral("3.1.940")}); },
                      {[&](QWidget *Window) {
                          auto *Form = qobject_cast<TfmWebUpdateForm *>(Window);
                          Caption = Form->windowTitle();
                          Info = Text(Form, "lbInfo");
                          BoxShown = Shown(Form, "chCheckUpdates");
                          // Update Now downloads into the device's folder given in the check;
                          // reject then closes the dialog.
                          Child<QPushButton>(Form, "btAction")->click();
                          Form->reject();
                          return true;
                      }});
    EXPECT_EQ(Server.requests().value(0), QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf"));
    EXPECT_EQ(Outcome, TFirmwareCheckOutcome::Offered);
    EXPECT_EQ(Caption, QStringLiteral("Firmware Online Update"));
    EXPECT_EQ(Info, QStringLiteral("A new version of KestoMic KX firmware is available online.\r\n\r\n"
                                   "New version available: 3.6.951\r\nCurrent version: 3.1.940"));
    // The start-up setting is a program setting, so the firmware dialog hides its check box.
    EXPECT_FALSE(BoxShown);
    EXPECT_TRUE(QFile::exists(QDir(Folder.path()).filePath(QStringLiteral("KestoFWF_7217_3.6.951.kfw"))));
}

TEST_F(WebUpdate, AFirmwareCheckWithoutANewVersionShowsNothingAndSaysWhy)
{
    SiteControl Control = firmwareControl(QStringLiteral("2E5A"), QStringLiteral("7217"));
    Control.Version = QStringLiteral("3.1.940");
    publish(Server, QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf"), Control);
    TKestoUpdater Updater(Options());
    // The device's fields are VID, PID, download folder and current firmware version.
    const TFirmwareCheckDevice Device{QStringLiteral("2E5A"), QStringLiteral("7217"), Data.path(), QStringLiteral("3.1.940")};
    TFirmwareCheckOutcome Outcome = TFirmwareCheckOutcome::NotRun;
    const bool Seen = LookAtModalWindow([&] { Outcome = Updater.CheckForFirmwareUpdates(Device); }, [](QWidget *) {});
    // A firmware version that equals the device's own opens no window, and the outcome says why.
    EXPECT_FALSE(Seen);
    EXPECT_EQ(Server.requests().value(0), QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf"));
    EXPECT_EQ(Outcome, TFirmwareCheckOutcome::NoneNewer);

    // A device the site knows nothing of: the server's answer is the failure's code.
    const TFirmwareCheckDevice Unknown{QStringLiteral("2E5A"), QStringLiteral("7653"), Data.path(), QStringLiteral("3.1.940")};
    EXPECT_FALSE(LookAtModalWindow([&] { Outcome = Updater.CheckForFirmwareUpdates(Unknown); }, [](QWidget *) {}));
    EXPECT_EQ(Outcome, TFirmwareCheckOutcome::Failed);
    // FirmwareCheckStatusText builds the user's message from the outcome and the server's status
    // code.
    EXPECT_EQ(FirmwareCheckStatusText(Outcome, Updater.LastErrorCode()),
              QStringLiteral("Error while checking for firmware updates. Error code: 404"));
}

TEST_F(WebUpdate, TabGoesFromUpdateLaterToUpdateNowToTheCheckBox)
{
    Publish(Offer());
    TKestoUpdater Updater(Options());
    QStringList Order;
    LookAtCheck(Updater, [&](TfmWebUpdateForm *Form) {
        // Records the focus before each of four Tabs; the fourth entry shows that the order wraps
        // back to the first button.
        for (int i = 0; i < 4; ++i) {
            QWidget *Focus = Form->focusWidget();
            ASSERT_NE(Focus, nullptr);
            Order << Focus->objectName();
            QTest::keyClick(Focus, Qt::Key_Tab);
        }
    });
    EXPECT_EQ(Order, (QStringList{QStringLiteral("btUpdateLater"), QStringLiteral("btAction"), QStringLiteral("chCheckUpdates"),
                                  QStringLiteral("btUpdateLater")}));
}

TEST_F(WebUpdate, ABuildWithoutAnUpdateKeySaysSoAndFetchesNothing)
{
    Publish(Offer());
    // Clears both keys, the stored one and (below) the built-in one, so the component has no key
    // at all.
    MCRegistry().SetUpdatePublicKey(QString());
    TKestoUpdater::TOptions O = Options();
    const auto Base = O.Configure;
    // Wraps the fixture's hook, so the current version and the system-managed flag are still
    // applied.
    O.Configure = [Base](TmcWebUpdate &Component) {
        Base(Component);
        Component.SetBuiltInPublicKey(QString());
    };
    TKestoUpdater Updater(O);
    LookAtCheck(Updater, [&](TfmWebUpdateForm *Form) {
        EXPECT_EQ(Text(Form, "Label1"), QStringLiteral("Error while checking for updates. Error code: %1").arg(int(wueNoKey)));
        EXPECT_TRUE(Text(Form, "Label2").contains(QStringLiteral("no update key"))) << Text(Form, "Label2").toStdString();
        EXPECT_TRUE(Shown(Form, "Label2"));
        EXPECT_TRUE(Shown(Form, "imgError"));
    });
    EXPECT_EQ(Updater.LastErrorCode(), int(wueNoKey));
    // Without a key the check fails before sending any request.
    EXPECT_TRUE(Server.requests().isEmpty());
}

TEST_F(WebUpdate, WhileConnectingTheDialogSaysSoAndItsCancelEndsTheCheck)
{
    LocalHttpServer::Route Silent;
    Silent.Stall = true;
    Server.setRoute(QStringLiteral("/MyKestoMic/mkesm.inf"), Silent);
    for (const bool ByEscape : {false, true}) {
        SCOPED_TRACE(ByEscape ? "Escape" : "Cancel");
        // Clears the server's list, so the second round sees only its own request.
        Server.clearRequests();
        TKestoUpdater Updater(Options());
        bool SawConnecting = false;
        QString Label, Button, Caption;
        bool LaterShown = true;
        QTimer Poll;
        // The timer fires while CheckForUpdates runs its own event loop, and acts once the form
        // shows it is connecting and the request has reached the server.
        QObject::connect(&Poll, &QTimer::timeout, &Poll, [&] {
            TfmWebUpdateForm *Form = Updater.UpdateForm();
            if (SawConnecting || !Form || !Form->isVisible() || !Form->Connecting() || Server.requests().isEmpty())
                return;
            SawConnecting = true;
            Label = Text(Form, "Label1");
            Button = Child<QPushButton>(Form, "btAction")->text();
            Caption = Form->windowTitle();
            LaterShown = Shown(Form, "btUpdateLater");
            if (ByEscape)
                QTest::keyClick(Form, Qt::Key_Escape);
            else
                Child<QPushButton>(Form, "btAction")->click();
        });
        Poll.start(10);
        // No error or offer follows the cancel.
        const bool Modal = LookAtModalWindow([&] { Updater.CheckForUpdates(); }, [](QWidget *) {});
        Poll.stop();
        EXPECT_TRUE(SawConnecting);
        EXPECT_FALSE(Modal);
        EXPECT_EQ(Label, QStringLiteral("Connecting to the update site..."));
        EXPECT_EQ(Button, QStringLiteral("&Cancel"));
        EXPECT_EQ(Caption, QStringLiteral("Check for Updates"));
        EXPECT_FALSE(LaterShown);
        // Cancelling while connecting leaves wueCancelled as the last error and releases the form.
        EXPECT_EQ(Updater.LastErrorCode(), int(wueCancelled));
        EXPECT_EQ(Updater.UpdateForm(), nullptr);
    }
}

TEST_F(WebUpdate, ARefusedControlFileIsAnErrorThatSaysWhy)
{
    struct Case {
        const char *Name;
        std::function<SiteControl()> Site;
        int Code;
    };
    const Case Cases[] = {
        {"expired",
         [&] {
             // Issued 40 days ago and expired yesterday, so the file is refused as expired.
             SiteControl C = Offer();
             C.Issued = isoUtc(QDateTime::currentDateTimeUtc().addDays(-40));
             C.Expires = isoUtc(QDateTime::currentDateTimeUtc().addDays(-1));
             return C;
         },
         wueExpired},
        {"firmware at the program's address", [&] { return firmwareControl(QStringLiteral("2E5A"), QStringLiteral("7217")); },
         wueWrongProduct},
        {"older than the one accepted",
         [&] {
             // Remembering now as the last issue date makes a file issued before now a replay.
             MCRegistry().SetUpdateIssued(QStringLiteral("Program"), QDateTime::currentDateTimeUtc());
             return Offer();
         },
         wueReplayed},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        Publish(C.Site());
        TKestoUpdater Updater(Options());
        LookAtCheck(Updater, [&](TfmWebUpdateForm *Form) {
            EXPECT_EQ(Text(Form, "Label1"), QStringLiteral("Error while checking for updates. Error code: %1").arg(C.Code));
            // Label2 carries the reason text for the same code as the caption in Label1.
            EXPECT_EQ(Text(Form, "Label2"), WebUpdateErrorText(C.Code));
        });
        EXPECT_EQ(Updater.LastErrorCode(), C.Code);
    }
}

TEST_F(WebUpdate, TheNewestAcceptedControlFileIsRememberedAndAnOlderOneRefused)
{
    SiteControl Newer = Offer();
    Publish(Newer);
    {
        // The start-up check accepts the file and remembers its issue date; ending the scope
        // destroys this updater before the next one is made.
        TKestoUpdater Updater(Options());
        QSignalSpy Ended(&Updater, &TKestoUpdater::backgroundCheckEnded);
        Updater.WebUpdateAlert();
        ASSERT_TRUE(Ended.wait(30000));
    }
    EXPECT_EQ(isoUtc(MCRegistry().GetUpdateIssued(QStringLiteral("Program"))), Newer.Issued) << "by the start-up check";

    SiteControl Older = Offer();
    // Issued three days ago, before the remembered date, so it is refused as a replay and the
    // stored date stays.
    Older.Issued = isoUtc(QDateTime::currentDateTimeUtc().addDays(-3));
    Publish(Older);
    TKestoUpdater Updater(Options());
    LookAtCheck(Updater, [](TfmWebUpdateForm *) {});
    EXPECT_EQ(Updater.LastErrorCode(), int(wueReplayed));
    EXPECT_EQ(isoUtc(MCRegistry().GetUpdateIssued(QStringLiteral("Program"))), Newer.Issued);

    // A newer one moves the date on.
    SiteControl Newest = Offer();
    // Issued now, so it is accepted with no error and its date replaces the stored one.
    Newest.Issued = isoUtc(QDateTime::currentDateTimeUtc());
    Publish(Newest);
    LookAtCheck(Updater, [](TfmWebUpdateForm *) {});
    EXPECT_EQ(Updater.LastErrorCode(), 0);
    EXPECT_EQ(isoUtc(MCRegistry().GetUpdateIssued(QStringLiteral("Program"))), Newest.Issued);
}

TEST_F(WebUpdate, TextFromTheSiteIsShownAsPlainText)
{
    // Markup with a bold tag, a link and an image, which would change the display if any label
    // rendered it as rich text.
    const QString Markup = QStringLiteral("<b>KX</b> <a href=\"https://evil.example\">click</a> <img src=\"/etc/x\">");
    SiteControl Control = firmwareControl(QStringLiteral("2E5A"), QStringLiteral("7217"));
    Control.Version = QStringLiteral("3.6.951");
    Control.Description = Markup;
    Control.Files = {{QStringLiteral("KestoFWF_7217_3.6.951.kfw"), QStringLiteral("firmware"), QByteArray(300, 'f'),
                      QStringLiteral("3.6.951")}};
    publish(Server, QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf"), Control);
    QTemporaryDir Folder;
    TKestoUpdater Updater(Options());
    QString Info;
    std::vector<std::pair<QString, Qt::TextFormat>> Formats;
    RunWithModalSteps([&] { Updater.CheckForFirmwareUpdates({QStringLiteral("2E5A"), QStringLiteral("7217"), Folder.path(), QStringLiteral("3.1.940")}); },
                      {[&](QWidget *Window) {
                          Info = Text(Window, "lbInfo");
                          // Labels that show a picture are skipped, so only text labels are
                          // checked for their format.
                          for (QLabel *Label : Window->findChildren<QLabel *>())
                              if (Label->pixmap().isNull())
                                  Formats.emplace_back(Label->objectName(), Label->textFormat());
                          qobject_cast<QDialog *>(Window)->reject();
                          return true;
                      }});
    // The markup appears in the label literally, not turned into formatting.
    EXPECT_TRUE(Info.contains(Markup)) << Info.toStdString();
    ASSERT_GE(Formats.size(), 3u);
    for (const auto &[Name, Format] : Formats)
        EXPECT_EQ(Format, Qt::PlainText) << Name.toStdString();
    // The balloon carries only its own words.
    EXPECT_EQ(QString::fromLatin1(TdmWebUpdate::BalloonText).contains(QLatin1Char('<')), false);
}

TEST_F(WebUpdate, AFirmwareCheckCancelledWhileConnectingSaysSo)
{
    // The firmware control file's route stalls, so the check stays in its connecting state.
    LocalHttpServer::Route Silent;
    Silent.Stall = true;
    Server.setRoute(QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf"), Silent);
    TKestoUpdater Updater(Options());
    QString Caption;
    QTimer Poll;
    // Fires while CheckForFirmwareUpdates is running; once the form shows it is connecting, it
    // records the caption and rejects the form as the user's cancel.
    QObject::connect(&Poll, &QTimer::timeout, &Poll, [&] {
        TfmWebUpdateForm *Form = Updater.UpdateForm();
        if (!Caption.isEmpty() || !Form || !Form->isVisible() || !Form->Connecting())
            return;
        Caption = Form->windowTitle();
        EXPECT_FALSE(Shown(Form, "chCheckUpdates"));
        Form->reject();
    });
    Poll.start(10);
    const TFirmwareCheckOutcome Outcome =
        Updater.CheckForFirmwareUpdates({QStringLiteral("2E5A"), QStringLiteral("7217"), Data.path(), QStringLiteral("3.1.940")});
    EXPECT_EQ(Outcome, TFirmwareCheckOutcome::Cancelled);
    EXPECT_EQ(Caption, QStringLiteral("Firmware Online Update"));
    // The status text for a cancelled check mentions no error code.
    EXPECT_EQ(FirmwareCheckStatusText(Outcome, Updater.LastErrorCode()), QStringLiteral("The check for firmware updates was cancelled."));
}
