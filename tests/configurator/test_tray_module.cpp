/*
 * Exercises the tray module: the order and look of its menu, how tray-icon activations and the
 * Configure action create one settings window and then reuse it, and what Exit does with and
 * without unsaved profile changes or a running start-up check. It also covers the web and help
 * actions, the manual update check, the one shared command editor, the error box and the about
 * box. The fixture sets the registry before TdmMain is built, records opened addresses in Opened
 * instead of launching them, and looks up documents only in a temporary folder that Ship fills.
 * Tests that need the event loop to end go through QuitsTheEventLoop, and modal boxes are read or
 * answered through helper calls.
 */
#include "dmcMain.h"

#include "fmcAbout.h"
#include "fmcActionEditor.h"
#include "fmcCommandEditor.h"
#include "fmcConfig.h"
#include "fmcMessageBox.h"
#include "fmcSideBarMenu.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "ModalAnswer.h"
#include "SimKitObjects.h"
#include "umcCommandDB.h"
#include "umcExceptionHandler.h"
#include "umcUtils.h"
#include "umcWebLinks.h"
#include "umcWebUpdate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// Nothing listens on port 1 of the loopback address.
const char UnreachableUpdateSite[] = "http://127.0.0.1:1/MyKestoMic";
// The dialog text expected when the check cannot reach the site, built from wueConnection so it
// follows that code's value.
const QString NoConnectionText = QStringLiteral("Error while checking for updates. Error code: %1").arg(int(wueConnection));

// The text of the update dialog a call opens; empty when it opens none.
QString UpdateDialogText(const std::function<void()> &Call)
{
    QString Text;
    // LookAtModalWindow runs Call and hands any modal window it opens to the lambda. Only a label
    // with the object name Label1 is read, so a window without one also leaves Text empty.
    LookAtModalWindow(Call, [&](QWidget *Window) {
        if (auto *Label = Window->findChild<QLabel *>(QStringLiteral("Label1")))
            Text = Label->text();
    });
    return Text;
}

// Member order matters: members are initialized in declaration order, so NoUpdateSite's registry
// changes run before Kit and Tray are built.
class TrayModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ship and the document lookup both depend on the temporary folder, so a failed folder
        // stops the test here.
        ASSERT_TRUE(Docs.isValid());
        // The opener only records each address and reports success, so tests compare Opened with
        // the addresses they expect.
        Tray.SetUrlOpener([this](const QUrl &Address) {
            Opened << Address;
            return true;
        });
        // Documents are searched only in the empty temporary folder, so every help document counts
        // as missing until Ship writes it.
        Tray.SetDocumentFolders({Docs.path()});
    }

    QAction *Action(const char *Name) const
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions
        // returning void. The streamed name shows which action was not found.
        auto *A = Tray.findChild<QAction *>(QLatin1String(Name));
        EXPECT_NE(A, nullptr) << Name;
        return A;
    }

    void Ship(const char *Document) const
    {
        // Names such as Doc/QuickStart.html have a subfolder, so the parent path is created first.
        // Only the file's existence matters, not its content.
        const QString Path = QDir(Docs.path()).filePath(QLatin1String(Document));
        QDir().mkpath(QFileInfo(Path).path());
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write("<html></html>");
    }

    // Before the tray module: no start-up check, and an update site that refuses at once.
    const bool NoUpdateSite = [] {
        MCRegistry().SetCheckUpdatesOnStart(false);
        MCRegistry().SetUpdateBaseURL(QString::fromLatin1(UnreachableUpdateSite));
        // Some key: a build without one would not even try the site.
        MCRegistry().SetUpdatePublicKey(QString::fromLatin1(QByteArray(32, '\x01').toBase64()));
        return true;
    }();
    configurator::test::SimKitObjects Kit;
    // Tray is built from Kit, so Kit must be declared before it. Destruction runs in reverse
    // order, so Tray goes before Kit.
    TdmMain Tray{Kit};
    QTemporaryDir Docs;
    // Every address handed to the opener, in call order. Tests clear it before each case they
    // check.
    QList<QUrl> Opened;
};

// Runs the event loop until Action has ended it; false when it had to be ended otherwise.
bool QuitsTheEventLoop(const std::function<void()> &Action)
{
    // A zero-delay timer runs Action only after exec below has started the loop that Action must
    // end.
    QTimer::singleShot(0, Action);
    // A guard against a loop that never ends, not a wait the test relies on.
    QTimer Guard;
    Guard.setSingleShot(true);
    // Exit code 99 makes exec return nonzero, so a guard timeout reports false instead of hanging
    // the run.
    QObject::connect(&Guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    Guard.start(30000);
    // exec returns the code that ended the loop. Only an exit with 0, as an ordinary quit gives,
    // counts as Action having ended it.
    return QCoreApplication::exec() == 0;
}

} // namespace

TEST_F(TrayModule, MenuHasTheItemsInOrderWithSeparatorsAndTheDefaultInBold)
{
    struct Item {
        const char *Name;   // nullptr: a separator
        const char *Text;
    };
    // The full menu in order. The entries with a null name stand for separators.
    const Item Expected[] = {
        {"acConfigure", "MyKestoMic Window..."},
        {nullptr, nullptr},
        {"acCommandDB", "&Voice Commands"},
        {nullptr, nullptr},
        {"acCheckUpdates", "Check for Updates"},
        {"acAutostart", "Start with the desktop session"},
        {nullptr, nullptr},
        {"acMyKestoMicForum", "MyKestoMic Forum"},
        {"acMyKestoMic", "MyKestoMic Home"},
        {"acVantrelHome", "Vantrel Speech Home"},
        {nullptr, nullptr},
        {"acHelpContents", "Help &Contents"},
        {"acQSG", "Quick Start Guide"},
        {"acAbout", "&About"},
        {nullptr, nullptr},
        {"acExit", "Exit"},
    };
    QMenu *Menu = Tray.TrayMenu();
    ASSERT_NE(Menu, nullptr);
    EXPECT_EQ(Menu->objectName(), QStringLiteral("pmTray"));
    EXPECT_EQ(Tray.TrayIcon()->contextMenu(), Menu);
    const QList<QAction *> Actions = Menu->actions();
    // The size check comes first, so indexing Expected with each action's position stays in range.
    ASSERT_EQ(Actions.size(), std::size(Expected));
    for (qsizetype i = 0; i < Actions.size(); ++i) {
        const Item &E = Expected[i];
        QAction *A = Actions[i];
        if (!E.Name) {
            EXPECT_TRUE(A->isSeparator()) << "position " << i;
            continue;
        }
        EXPECT_FALSE(A->isSeparator()) << E.Name;
        EXPECT_EQ(A->objectName(), QLatin1String(E.Name));
        EXPECT_EQ(A->text(), QLatin1String(E.Text)) << E.Name;
        EXPECT_TRUE(A->isEnabled()) << E.Name;
        EXPECT_TRUE(A->isVisible()) << E.Name;
        // Only acConfigure is the default action and bold, only acHelpContents carries F1, and
        // only acAutostart is checkable. Every other item must have none of these.
        const bool IsDefault = std::strcmp(E.Name, "acConfigure") == 0;
        EXPECT_EQ(Menu->defaultAction() == A, IsDefault) << E.Name;
        EXPECT_EQ(A->font().bold(), IsDefault) << E.Name;
        const bool HasF1 = std::strcmp(E.Name, "acHelpContents") == 0;
        EXPECT_EQ(A->shortcut(), HasF1 ? QKeySequence(Qt::Key_F1) : QKeySequence()) << E.Name;
        EXPECT_EQ(A->isCheckable(), std::strcmp(E.Name, "acAutostart") == 0) << E.Name;
    }
}

TEST_F(TrayModule, IconHasItsHintAndMenuItsSideBar)
{
    EXPECT_EQ(Tray.TrayIcon()->toolTip(), QStringLiteral("Kesto Microphone Support Program"));
    EXPECT_FALSE(Tray.TrayIcon()->icon().isNull());
    auto *Menu = qobject_cast<TSideBarMenu *>(Tray.TrayMenu());
    ASSERT_NE(Menu, nullptr);
    EXPECT_EQ(Menu->SideBarText(), QStringLiteral("KestoMic KX"));

    // The band is painted left of the items, never over them.
    Menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Menu));
    const QRect Band = Menu->SideBarRect();
    for (QAction *A : Menu->actions())
        EXPECT_GE(Menu->actionGeometry(A).left(), Band.right()) << A->text().toStdString();
    const QImage Shot = Menu->grab().toImage();
    // The band's centre and the last item's centre must differ in colour, so the band is painted
    // distinctly from the items.
    EXPECT_NE(Shot.pixelColor(Band.center()), Shot.pixelColor(Menu->actionGeometry(Menu->actions().last()).center()));
    Menu->hide();
}

TEST_F(TrayModule, ActivationsThatOpenTheSettingsWindowMakeItOnce)
{
    struct Case {
        QSystemTrayIcon::ActivationReason Reason;
        bool Opens;
    };
    // Context and middle clicks must leave the window unshown. Trigger and double-click show it,
    // and the repeated double-click checks that it is reused.
    const Case Cases[] = {
        {QSystemTrayIcon::Context, false},
        {QSystemTrayIcon::MiddleClick, false},
        {QSystemTrayIcon::DoubleClick, true},
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, true},
    };
    TfmConfig *First = nullptr;
    for (const Case &C : Cases) {
        // Hiding first makes the visibility check below depend only on this case's activation.
        if (Tray.ConfigWindow())
            Tray.ConfigWindow()->hide();
        Q_EMIT Tray.TrayIcon()->activated(C.Reason);
        TfmConfig *Window = Tray.ConfigWindow();
        // First stays null through the two cases that open nothing, because null equals null
        // there. It takes the window created by the first double-click, and every later case must
        // return that same pointer.
        if (!First)
            First = Window;
        EXPECT_EQ(Window, First) << int(C.Reason);
        EXPECT_EQ(Window && Window->isVisible(), C.Opens) << int(C.Reason);
    }
    ASSERT_NE(First, nullptr);
    // The kit counted exactly one manager creation across all five activations.
    EXPECT_EQ(Kit.managersCreated, 1);
}

TEST_F(TrayModule, ClosingHidesTheSettingsWindowAndConfigureShowsTheSameAgain)
{
    EXPECT_EQ(Tray.ConfigWindow(), nullptr);
    Action("acConfigure")->trigger();
    TfmConfig *Window = Tray.ConfigWindow();
    ASSERT_NE(Window, nullptr);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle(), Window->RibbonCaption());

    // Closing hides the window but keeps it: the tray still holds the same pointer afterwards.
    EXPECT_TRUE(Window->close());
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Tray.ConfigWindow(), Window);

    // A minimized window must come back restored and visible, not merely stay listed as shown.
    Window->showMinimized();
    Action("acConfigure")->trigger();
    EXPECT_EQ(Tray.ConfigWindow(), Window);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->isMinimized());
}

TEST_F(TrayModule, ExitEndsTheEventLoopAtOnceWithoutClosingTheWindow)
{
    Action("acConfigure")->trigger();
    ASSERT_NE(Tray.ConfigWindow(), nullptr);
    int BoxesSeen = 0;
    QTimer Watch;
    // The zero-interval timer fires on each pass of the loop and counts the passes where a modal
    // widget is active. Zero passes means Exit asked nothing.
    QObject::connect(&Watch, &QTimer::timeout, &Watch, [&] { BoxesSeen += QApplication::activeModalWidget() != nullptr; });
    Watch.start(0);
    EXPECT_TRUE(QuitsTheEventLoop([this] { Action("acExit")->trigger(); }));
    EXPECT_EQ(BoxesSeen, 0);
    EXPECT_TRUE(Tray.ConfigWindow()->isVisible());
}

// Unsaved profile changes in the settings window are not dropped by the tray's Exit without a
// question: Cancel keeps the program running, No ends it.
TEST_F(TrayModule, ExitAsksAboutUnsavedProfileChangesFirst)
{
    // With no stored profiles, loading the plugged simulated device leaves the editor modified, so
    // Exit has unsaved changes to ask about.
    QDir(ProfilesFolder(false)).removeRecursively();
    auto Device = Kit.plug(0x7203, QStringLiteral("EXIT1"));
    Action("acConfigure")->trigger();
    TfmConfig *Window = Tray.ConfigWindow();
    ASSERT_NE(Window, nullptr);
    auto *Editor = Window->findChild<TfmActionEditor *>();
    ASSERT_NE(Editor, nullptr);
    Editor->LoadFromDevice();
    ASSERT_TRUE(Editor->Modified());

    QSignalSpy Ending(Window, &TfmConfig::exitRequested);
    // Cancel must keep the program: no exitRequested, and the changes are still unsaved.
    const TSeenBox Kept = AnswerMessageBox([this] { Action("acExit")->trigger(); }, QMessageBox::Cancel);
    EXPECT_EQ(Kept.Text, QStringLiteral("Profile \"Default\" has been modified.\nDo you want to save changes?"));
    EXPECT_EQ(Ending.count(), 0);
    EXPECT_TRUE(Editor->Modified());

    // No is answered inside the running loop, so the exit it allows can end the loop and emit
    // exitRequested once.
    EXPECT_TRUE(QuitsTheEventLoop([this] {
        AnswerMessageBox([this] { Action("acExit")->trigger(); }, QMessageBox::No);
    }));
    EXPECT_EQ(Ending.count(), 1);
}

TEST_F(TrayModule, WithoutTrayTheSettingsWindowOpensAtStart)
{
    TLogCapture Log("kesto.app");
    // false stands for a desktop without a notification area. The settings window must then open
    // at once, and exactly one line is logged in the captured category.
    Tray.Start(false);
    ASSERT_NE(Tray.ConfigWindow(), nullptr);
    EXPECT_TRUE(Tray.ConfigWindow()->isVisible());
    ASSERT_EQ(Log.Lines.size(), 1);
    EXPECT_TRUE(Log.Lines[0].contains(QStringLiteral("no notification area"))) << Log.Lines[0].toStdString();
}

TEST_F(TrayModule, WithTrayTheIconShowsAndItsTimeIsLogged)
{
    TLogCapture Log("kesto.app");
    Tray.Start(true);
    EXPECT_EQ(Tray.ConfigWindow(), nullptr);
    EXPECT_TRUE(Tray.TrayIcon()->isVisible());
    ASSERT_EQ(Log.Lines.size(), 1);
    // The logged line must be exactly this form, with any number of milliseconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tray icon shown after \\d+ ms$")).match(Log.Lines[0]).hasMatch())
        << Log.Lines[0].toStdString();
    // Hidden again so the icon does not stay visible after the test.
    Tray.TrayIcon()->hide();
}

TEST_F(TrayModule, WebActionsOpenThePagesBelowTheSiteSet)
{
    // Each web action must open exactly one page built below this base address.
    MCRegistry().SetWebHome(QStringLiteral("http://localhost:8080/kesto"));
    const struct {
        const char *Action;
        QUrl Page;
    } Cases[] = {
        {"acMyKestoMicForum", QUrl(QStringLiteral("http://localhost:8080/kesto/Boards/Forum.aspx?ForumID=8"))},
        {"acMyKestoMic", QUrl(QStringLiteral("http://localhost:8080/kesto/MyKestoMic.aspx"))},
        {"acVantrelHome", QUrl(QStringLiteral("http://localhost:8080/kesto/"))},
    };
    for (const auto &C : Cases) {
        Opened.clear();
        Action(C.Action)->trigger();
        EXPECT_EQ(Opened, QList<QUrl>{C.Page}) << C.Action;
    }
    // The registry setting outlives the fixture, so the default is put back for later tests.
    MCRegistry().SetWebHome(QLatin1String(TMCRegistry::WebHomeDefault));
}

TEST_F(TrayModule, HelpActionsOpenTheShippedDocumentsOrSayTheyAreMissing)
{
    const struct {
        const char *Action;
        const char *Document;
    } Cases[] = {{"acHelpContents", "Doc/MyKestoMic.html"}, {"acQSG", "Doc/QuickStart.html"}};
    for (const auto &C : Cases) {
        Opened.clear();
        // Before Ship, each help action must show a warning naming the document and open nothing.
        const TSeenBox Missing = AnswerMessageBox([&] { Action(C.Action)->trigger(); });
        EXPECT_TRUE(Missing.Seen) << C.Action;
        EXPECT_EQ(Missing.Icon, QMessageBox::Warning);
        EXPECT_TRUE(Missing.Text.contains(QLatin1String(C.Document))) << Missing.Text.toStdString();
        EXPECT_TRUE(Opened.isEmpty());

        Ship(C.Document);
        const TSeenBox None = AnswerMessageBox([&] { Action(C.Action)->trigger(); });
        EXPECT_FALSE(None.Seen) << C.Action;
        // After Ship, no box appears and the document is opened as a local file URL from the
        // temporary folder.
        EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile(QDir(Docs.path()).filePath(QLatin1String(C.Document)))});
    }
}

TEST_F(TrayModule, TheStartUpCheckRunsWhenTheSettingsAskForIt)
{
    for (const bool On : {true, false}) {
        MCRegistry().SetCheckUpdatesOnStart(On);
        // A second module is built after the setting changes, because the setting is read while
        // the module is built.
        TdmMain Other{Kit};
        EXPECT_EQ(Other.Updater().BackgroundCheckRunning(), On);
        if (On) {
            QSignalSpy Ended(&Other.Updater(), &TKestoUpdater::backgroundCheckEnded);
            // The check against the refusing site is waited for, up to 30 s, so it ends before
            // Other is destroyed at the end of the iteration.
            EXPECT_TRUE(Ended.wait(30000));
        }
    }
}

TEST_F(TrayModule, ExitDuringTheStartUpCheckEndsTheProgramAndStopsTheCheck)
{
    // An update site that takes the request and never answers.
    kesto::test::LocalHttpServer Site;
    ASSERT_TRUE(Site.isListening());
    // Stall makes the server accept the request and never answer, so the check stays running until
    // something stops it.
    kesto::test::LocalHttpServer::Route Silent;
    Silent.Stall = true;
    Site.setRoute(QStringLiteral("/MyKestoMic/mkesm.inf"), Silent);
    MCRegistry().SetUpdateBaseURL(Site.url(QStringLiteral("/MyKestoMic")));
    MCRegistry().SetCheckUpdatesOnStart(true);
    // The log is removed so any text read below comes from this run alone.
    QFile::remove(UpdateLogFilePath());
    auto Other = std::make_unique<TdmMain>(Kit);
    bool ExitedWhileChecking = false;

    QTimer Poll;
    Poll.setInterval(10);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        // Exit is triggered only once the server has seen the request, so the check is known to
        // have started. ExitedWhileChecking records that it was still running at that moment.
        if (Site.requests().isEmpty())
            return;
        Poll.stop();
        ExitedWhileChecking = Other->Updater().BackgroundCheckRunning();
        Other->findChild<QAction *>(QStringLiteral("acExit"))->trigger();
    });
    EXPECT_TRUE(QuitsTheEventLoop([&] { Poll.start(); }));
    EXPECT_TRUE(ExitedWhileChecking);

    // What main does after its loop: the tray module goes, and the check with it.
    Other.reset();
    QFile Log(UpdateLogFilePath());
    ASSERT_TRUE(Log.open(QIODevice::ReadOnly));
    const QString Text = QString::fromUtf8(Log.readAll());
    EXPECT_TRUE(Text.contains(QStringLiteral("stopped: the program is closing"))) << qPrintable(Text);
}

TEST_F(TrayModule, CheckForUpdatesRunsTheUpdatersCheck)
{
    // The fixture turned the start-up check off, so nothing is running before the manual check
    // starts.
    EXPECT_FALSE(Tray.Updater().BackgroundCheckRunning());
    // The manual check goes to the refusing site and must show the no-connection dialog and record
    // that error code.
    EXPECT_EQ(UpdateDialogText([&] { Action("acCheckUpdates")->trigger(); }), NoConnectionText);
    EXPECT_EQ(Tray.Updater().LastErrorCode(), int(wueConnection));
}

TEST_F(TrayModule, TrayAndSettingsWindowShowTheOneCommandEditor)
{
    EXPECT_EQ(Tray.CommandEditor(), nullptr);
    Action("acCommandDB")->trigger();
    TfmCommandEditor *Editor = Tray.CommandEditor();
    ASSERT_NE(Editor, nullptr);
    EXPECT_TRUE(Editor->isVisible());
    EXPECT_EQ(Editor->windowTitle(), QStringLiteral("Command Database"));
    Editor->close();
    // Closing only hides the editor, so the tray keeps the same instance for the later requests.
    ASSERT_FALSE(Editor->isVisible());

    Action("acConfigure")->trigger();
    ASSERT_NE(Tray.ConfigWindow(), nullptr);
    auto *SettingsAction = Tray.ConfigWindow()->findChild<QAction *>(QStringLiteral("acCommandDB"));
    ASSERT_NE(SettingsAction, nullptr);
    EXPECT_EQ(SettingsAction->text(), QStringLiteral("&Voice Commands"));
    // The settings window's own Voice Commands action must reshow the tray's editor, not create
    // another one.
    SettingsAction->trigger();
    EXPECT_EQ(Tray.CommandEditor(), Editor);
    EXPECT_TRUE(Editor->isVisible());

    Action("acCommandDB")->trigger();
    EXPECT_EQ(Tray.CommandEditor(), Editor);
    // Every top-level widget is counted by type, so exactly one command editor exists after three
    // requests.
    int Editors = 0;
    for (QWidget *Window : QApplication::topLevelWidgets())
        Editors += qobject_cast<TfmCommandEditor *>(Window) != nullptr;
    EXPECT_EQ(Editors, 1);
}

TEST_F(TrayModule, AnErrorBeforeTheSettingsWindowWasEverOpenedShowsTheErrorBox)
{
    // A commands file the editor cannot read, opened from the tray menu alone.
    const QString File = CommandsFile();
    QDir().mkpath(QFileInfo(File).path());
    QFile Bad(File);
    ASSERT_TRUE(Bad.open(QIODevice::WriteOnly));
    // The content is not a command list, so reading the file makes the editor raise an error.
    Bad.write("not a command list\r\n");
    Bad.close();
    SetExceptionHandler(&ShowErrorBox); // as the program's main does before the tray module
    // The guard resets the handler and removes the bad file even when an ASSERT ends the test
    // early.
    const auto Restore = qScopeGuard([&] {
        SetExceptionHandler({});
        QFile::remove(File);
    });
    const TSeenBox Box = AnswerMessageBox([&] { Action("acCommandDB")->trigger(); });
    // The settings window was never created, yet the error still reaches the box through the
    // installed handler.
    EXPECT_EQ(Tray.ConfigWindow(), nullptr);
    ASSERT_NE(Tray.CommandEditor(), nullptr);
    EXPECT_TRUE(Tray.CommandEditor()->isVisible()) << "the editor opens, empty";
    EXPECT_EQ(Box.Count, 1);
    EXPECT_EQ(Box.Title, QStringLiteral("MyKestoMic"));
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Buttons, QMessageBox::Ok);
    EXPECT_EQ(Box.Format, Qt::PlainText);
    // Only the start is compared. It is built with ErrorBoxText from the file path followed by a
    // colon.
    EXPECT_TRUE(Box.Text.startsWith(ErrorBoxText(File + QStringLiteral(": ")))) << Box.Text.toStdString();
}

TEST_F(TrayModule, AboutShowsTheBoxModallyUntilItIsClickedAway)
{
    bool SawModalBox = false;
    QTimer Poll;
    // trigger runs the box modally and returns only after the box closes. This timer still fires
    // during that time, notes whether the box is modal and presses Escape to close it.
    QObject::connect(&Poll, &QTimer::timeout, &Poll, [&] {
        for (QWidget *W : QApplication::topLevelWidgets()) {
            auto *Box = qobject_cast<TfmAbout *>(W);
            if (Box && Box->isVisible()) {
                SawModalBox = Box->isModal();
                QTest::keyClick(Box, Qt::Key_Escape);
            }
        }
    });
    Poll.start(10);
    Action("acAbout")->trigger();
    Poll.stop();
    EXPECT_TRUE(SawModalBox);
}

TEST_F(TrayModule, SettingsWindowRequestsRunTheTrayActions)
{
    MCRegistry().SetWebHome(QLatin1String(TMCRegistry::WebHomeDefault));
    Ship(ManualDocument);
    Action("acConfigure")->trigger();
    TfmConfig *Window = Tray.ConfigWindow();
    ASSERT_NE(Window, nullptr);

    // Signals from the settings window must run the tray's own actions. The two addresses must be
    // opened in the order they are requested.
    Q_EMIT Window->webSiteRequested();
    Q_EMIT Window->helpContentsRequested();
    EXPECT_EQ(Opened, (QList<QUrl>{WebHomeUrl(), QUrl::fromLocalFile(QDir(Docs.path()).filePath(QLatin1String(ManualDocument)))}));

    EXPECT_EQ(UpdateDialogText([&] { Q_EMIT Window->checkUpdatesRequested(); }), NoConnectionText);
    Q_EMIT Window->commandDBRequested();
    ASSERT_NE(Tray.CommandEditor(), nullptr);
    EXPECT_TRUE(Tray.CommandEditor()->isVisible());
    // exitRequested from the settings window must end the loop the same way the tray's Exit does.
    EXPECT_TRUE(QuitsTheEventLoop([Window] { Q_EMIT Window->exitRequested(); }));
}
