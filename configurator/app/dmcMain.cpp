/*
 * Builds the tray icon, its menu of program-wide actions and the updater when constructed, but
 * shows nothing until Start is called. Every menu action goes through AddAction, which wraps its
 * handler in HandlingExceptions, so the menu order is the order of the constructor's calls. The
 * settings window and the voice-command editor are made on first request and then kept. Web
 * addresses and local documents both go through the replaceable FOpener; documents are first
 * looked for in FDocumentFolders.
 */
#include "dmcMain.h"

#include "fmcAbout.h"
#include "fmcCommandEditor.h"
#include "fmcConfig.h"
#include "fmcMessageBox.h"
#include "fmcSideBarMenu.h"
#include "umcAppLog.h"
#include "umcAutostart.h"
#include "umcExceptionHandler.h"
#include "umcStartup.h"
#include "umcUtils.h"
#include "umcWebLinks.h"
#include "umcWebUpdate.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QScopeGuard>

// The icon's resources live in a static library: their initializer is called by name,
// outside any namespace.
static void initShellResources()
{
    Q_INIT_RESOURCE(app);
}

namespace kesto::configurator {

// pmTray is made in the initializer list because every AddAction in the body appends to it. The
// document folders are found from the executable's folder.
TdmMain::TdmMain(TKitObjects &Kit, QObject *Parent)
    : QObject(Parent),
      FKit(Kit),
      FOpener([](const QUrl &Address) { return QDesktopServices::openUrl(Address); }),
      FDocumentFolders(DocumentFolders(QCoreApplication::applicationDirPath())),
      pmTray(std::make_unique<TSideBarMenu>(QStringLiteral("KestoMic KX")))
{
    // The resources are registered before the icon below is loaded from ":/app/icons/".
    initShellResources();
    setObjectName(QStringLiteral("dmMain"));
    pmTray->setObjectName(QStringLiteral("pmTray"));

    // The first action becomes the menu's default action and is shown in bold.
    QAction *acConfigure = AddAction("acConfigure", QStringLiteral("MyKestoMic Window..."), &TdmMain::Configure);
    QFont Bold = acConfigure->font();
    Bold.setBold(true);
    acConfigure->setFont(Bold);
    pmTray->setDefaultAction(acConfigure);
    pmTray->addSeparator();
    AddAction("acCommandDB", QStringLiteral("&Voice Commands"), &TdmMain::CommandDB);
    pmTray->addSeparator();
    AddAction("acCheckUpdates", QStringLiteral("Check for Updates"), &TdmMain::CheckUpdates);
    // Kept as a member because ReadAutostart and ToggleAutostart set and read its check mark.
    acAutostart = AddAction("acAutostart", QStringLiteral("Start with the desktop session"), &TdmMain::ToggleAutostart);
    acAutostart->setCheckable(true);
    // The entry may be changed behind the program's back (the desktop's session settings).
    connect(pmTray.get(), &QMenu::aboutToShow, this, &TdmMain::ReadAutostart);
    // Read once here, so the mark is right even before the menu is first shown.
    ReadAutostart();
    pmTray->addSeparator();
    AddAction("acMyKestoMicForum", QStringLiteral("MyKestoMic Forum"), &TdmMain::OpenForum);
    AddAction("acMyKestoMic", QStringLiteral("MyKestoMic Home"), &TdmMain::OpenProductPage);
    AddAction("acVantrelHome", QStringLiteral("Vantrel Speech Home"), &TdmMain::OpenHomePage);
    pmTray->addSeparator();
    QAction *acHelpContents = AddAction("acHelpContents", QStringLiteral("Help &Contents"), &TdmMain::HelpContents);
    acHelpContents->setShortcut(QKeySequence(Qt::Key_F1));
    AddAction("acQSG", QStringLiteral("Quick Start Guide"), &TdmMain::QuickStartGuide);
    AddAction("acAbout", QStringLiteral("&About"), &TdmMain::About);
    pmTray->addSeparator();
    AddAction("acExit", QStringLiteral("Exit"), &TdmMain::ExitFromMenu);

    const QIcon Icon(QStringLiteral(":/app/icons/MyKestoMic.svg"));
    QGuiApplication::setWindowIcon(Icon);   // every window of the program shows it
    // The icon is a child of this object and is deleted with it. The menu is held by pmTray,
    // because setting it as the context menu does not hand over ownership.
    TrayIcon1 = new QSystemTrayIcon(Icon, this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("Kesto Microphone Support Program"));
    TrayIcon1->setContextMenu(pmTray.get());
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, HandlingExceptions(&TdmMain::TrayActivated, this));

    FUpdater = new TKestoUpdater(this);
    // The updater's background alert runs only when the stored setting asks for it.
    if (MCRegistry().GetCheckUpdatesOnStart())
        FUpdater->WebUpdateAlert();
}

// Defined here, where TfmConfig and TfmCommandEditor are complete types, as their unique_ptr
// members require.
TdmMain::~TdmMain() = default;

// The action is owned by this object and named so it can be found by object name. Its triggered
// signal reaches Handler through HandlingExceptions, and it is appended at the end of the tray
// menu.
QAction *TdmMain::AddAction(const char *Name, const QString &Text, void (TdmMain::*Handler)())
{
    auto *Action = new QAction(Text, this);
    Action->setObjectName(QLatin1String(Name));
    connect(Action, &QAction::triggered, this, HandlingExceptions(Handler, this));
    pmTray->addAction(Action);
    return Action;
}

QMenu *TdmMain::TrayMenu() const
{
    return pmTray.get();
}

void TdmMain::Start()
{
    Start(QSystemTrayIcon::isSystemTrayAvailable());
}

// Takes availability as an argument so the no-tray path can be driven directly. The shown path
// logs the time since the process started.
void TdmMain::Start(bool TrayAvailable)
{
    if (TrayAvailable) {
        TrayIcon1->show();
        qCInfo(lcApp).noquote() << QStringLiteral("tray icon shown after %1 ms").arg(MillisecondsSinceProcessStart());
        return;
    }
    qCWarning(lcApp) << "the desktop has no notification area (system tray): opening the settings window instead";
    Configure();
}

void TdmMain::SetUrlOpener(TUrlOpener Opener)
{
    FOpener = std::move(Opener);
}

void TdmMain::SetDocumentFolders(const QStringList &Folders)
{
    FDocumentFolders = Folders;
}

void TdmMain::TrayActivated(QSystemTrayIcon::ActivationReason Reason)
{
    // Most desktops send a double click; those that only know a plain activation
    // (a status-notifier host's left click) send Trigger.
    if (Reason == QSystemTrayIcon::DoubleClick || Reason == QSystemTrayIcon::Trigger)
        Configure();
}

void TdmMain::Configure()
{
    // The window is made and wired only on the first call. Its exit request goes straight to Exit,
    // while the other requests are wrapped in HandlingExceptions.
    if (!FConfig) {
        FConfig = std::make_unique<TfmConfig>(FKit);
        connect(FConfig.get(), &TfmConfig::checkUpdatesRequested, this, HandlingExceptions(&TdmMain::CheckUpdates, this));
        connect(FConfig.get(), &TfmConfig::commandDBRequested, this, HandlingExceptions(&TdmMain::CommandDB, this));
        connect(FConfig.get(), &TfmConfig::webSiteRequested, this, HandlingExceptions(&TdmMain::OpenHomePage, this));
        connect(FConfig.get(), &TfmConfig::helpContentsRequested, this, HandlingExceptions(&TdmMain::HelpContents, this));
        connect(FConfig.get(), &TfmConfig::exitRequested, this, &TdmMain::Exit);
        // The firmware check asks the updater about the product's device and turns the outcome and
        // the last error code into status text.
        FConfig->SetFirmwareOnlineCheck([this](TmcHIDProduct &Product) {
            const TFirmwareCheckOutcome Outcome = FUpdater->CheckForFirmwareUpdates(FirmwareCheckDeviceOf(Product));
            return FirmwareCheckStatusText(Outcome, FUpdater->LastErrorCode());
        });
    }
    // Clears only the minimized bit, keeping any other state such as maximized. show, raise and
    // activateWindow then bring the window forward from wherever it was.
    FConfig->setWindowState(FConfig->windowState() & ~Qt::WindowMinimized);
    FConfig->show();
    FConfig->raise();
    FConfig->activateWindow();
}

QWidget *TdmMain::DialogParent() const
{
    // Dialogs get the settings window as parent only while it is visible; otherwise they open with
    // no parent.
    return FConfig && FConfig->isVisible() ? FConfig.get() : nullptr;
}

void TdmMain::CommandDB()
{
    // One editor for the program, kept when closed so unsaved edits survive.
    if (!FCommandEditor)
        FCommandEditor = std::make_unique<TfmCommandEditor>();
    FCommandEditor->show();
    FCommandEditor->raise();
    FCommandEditor->activateWindow();
}

void TdmMain::ReadAutostart()
{
    acAutostart->setChecked(AutostartEnabled());
}

void TdmMain::ToggleAutostart()
{
    // Whatever happens, the mark tells what the file says.
    const auto Reread = qScopeGuard([this] { ReadAutostart(); });
    // When triggered fires, the checkable action has already flipped its mark, so a checked action
    // means the user asked to enable autostart.
    if (acAutostart->isChecked())
        EnableAutostart(QCoreApplication::applicationFilePath());
    else
        DisableAutostart();
}

void TdmMain::CheckUpdates()
{
    FUpdater->CheckForUpdates();
}

void TdmMain::OpenForum()
{
    OpenUrl(ForumUrl());
}

void TdmMain::OpenProductPage()
{
    OpenUrl(ProductPageUrl());
}

void TdmMain::OpenHomePage()
{
    OpenUrl(WebHomeUrl());
}

void TdmMain::HelpContents()
{
    OpenDocument(ManualDocument);
}

void TdmMain::QuickStartGuide()
{
    OpenDocument(QuickStartDocument);
}

void TdmMain::About()
{
    TfmAbout Box(ProductPageUrl(), ForumUrl());
    Box.SetLinkOpener([this](const QUrl &Address) { OpenUrl(Address); });
    Box.ShowModal();
}

void TdmMain::ExitFromMenu()
{
    // Unsaved profile changes in the settings window are not dropped without a question;
    // the window's Exit asks and, unless cancelled, ends the program.
    if (FConfig)
        FConfig->exitProgram();
    else
        Exit();
}

void TdmMain::Exit()
{
    // At once: exit() leaves the event loop without asking any window to close.
    QCoreApplication::exit(0);
}

void TdmMain::OpenUrl(const QUrl &Address)
{
    // A failed open is only logged; no message is shown to the user.
    if (!FOpener(Address))
        qCWarning(lcApp).noquote() << "could not open" << Address.toString() << "(no handler for it on this desktop)";
}

void TdmMain::OpenDocument(const char *Document)
{
    // FindDocument gives an empty path when the document is in none of the folders. That case is
    // logged with the folders searched, and a warning box is shown.
    const QString Path = FindDocument(QLatin1String(Document), FDocumentFolders);
    if (Path.isEmpty()) {
        qCWarning(lcApp).noquote() << Document << "was not found in" << FDocumentFolders.join(QStringLiteral(", "));
        ShowMessageBox({.Parent = DialogParent(),
                        .Icon = QMessageBox::Warning,
                        .Title = QStringLiteral("MyKestoMic"),
                        .Text = QStringLiteral("The document \"%1\" was not found.").arg(QLatin1String(Document)),
                        .Default = QMessageBox::Ok});
        return;
    }
    // A found document is opened as a file URL through the same opener used for web addresses.
    OpenUrl(QUrl::fromLocalFile(Path));
}

} // namespace kesto::configurator
