// The tray module: the notification-area icon, its menu and the program-wide actions. It
// owns the settings window, made on first use and only hidden when closed.
#pragma once

#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QMenu;

namespace kesto::configurator {

class TfmCommandEditor;
class TfmConfig;
class TKestoUpdater;
class TKitObjects;
class TSideBarMenu;

class TdmMain : public QObject {
    Q_OBJECT
public:
    // Hands an address (web page or local document) to the desktop; false when it could not.
    using TUrlOpener = std::function<bool(const QUrl &)>;

    // Makes the icon, the menu and the updater, and starts the updater's background check
    // when the settings ask for it; shows nothing until Start.
    explicit TdmMain(TKitObjects &Kit, QObject *Parent = nullptr);
    ~TdmMain() override;

    // Shows the icon when the desktop has a notification area. Without one the program
    // could not be reached at all, so the settings window opens instead (logged).
    void Start();
    void Start(bool TrayAvailable);

    // QDesktopServices::openUrl unless replaced (tests, the About box's links included).
    void SetUrlOpener(TUrlOpener Opener);
    // Where the manual and the quick-start page are looked for (umcWebLinks' order).
    void SetDocumentFolders(const QStringList &Folders);

    QSystemTrayIcon *TrayIcon() const { return TrayIcon1; }
    QMenu *TrayMenu() const;
    // The settings window, or nullptr before the first acConfigure.
    TfmConfig *ConfigWindow() const { return FConfig.get(); }
    // The voice-command editor, or nullptr before the first acCommandDB.
    TfmCommandEditor *CommandEditor() const { return FCommandEditor.get(); }
    TKestoUpdater &Updater() const { return *FUpdater; }

private:
    QAction *AddAction(const char *Name, const QString &Text, void (TdmMain::*Handler)());
    void TrayActivated(QSystemTrayIcon::ActivationReason Reason);

    void Configure();
    void CommandDB();
    void CheckUpdates();
    void ReadAutostart();
    void ToggleAutostart();
    void OpenForum();
    void OpenProductPage();
    void OpenHomePage();
    void HelpContents();
    void QuickStartGuide();
    void About();
    void ExitFromMenu();
    void Exit();

    void OpenUrl(const QUrl &Address);
    void OpenDocument(const char *Document);
    QWidget *DialogParent() const;

    TKitObjects &FKit;
    TKestoUpdater *FUpdater = nullptr;
    TUrlOpener FOpener;
    QStringList FDocumentFolders;
    std::unique_ptr<TSideBarMenu> pmTray;
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QAction *acAutostart = nullptr;
    std::unique_ptr<TfmConfig> FConfig;
    std::unique_ptr<TfmCommandEditor> FCommandEditor;
};

} // namespace kesto::configurator
