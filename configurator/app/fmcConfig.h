// The settings window: a ribbon with the product menu and the program's actions, the
// product window of the selected device below it, a status bar. It keeps a kit manager of
// its own and follows its devices. Closing and minimising only hide it.
//
// Use: the tray module creates it on first use with the program's kit objects
// (TfmConfig(kit)), connects the request signals to its own actions and shows it; later it
// reaches the one window through Instance(). The window does not know the tray module.
#pragma once

#include "umcKitClient.h"
#include "umcProductMenu.h"

#include "umcHIDManager.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QToolButton;

namespace kesto::configurator {

class TfmProduct;
class TRibbon;

class TfmConfig : public QMainWindow {
    Q_OBJECT
public:
    // Restores the placement, creates the kit
    // manager (a failure goes to the exception handler and leaves the menu empty), lists the
    // devices present and selects the first.
    explicit TfmConfig(TKitObjects &kit, QWidget *parent = nullptr);
    ~TfmConfig() override;

    // The settings window that exists, or nullptr.
    static TfmConfig *Instance();

    const TProductMenu &Products() const { return m_menu; }
    TfmProduct *ProductWindow() const { return m_product; }
    QString RibbonCaption() const;
    // The placement file: the data folder's "fmcConfig.ini", section "fmConfig".
    static QString PlacementFile();

    // Recomputes the actions' enabled and visible states; runs whenever the event loop
    // goes idle.
    void UpdateActions();

    // Exit: ends the program unless the user cancels the question about unsaved changes.
    void exitProgram();

    // The device manager the firmware windows make for themselves; by default the system's
    // devices (FirmwareManagerOptions). Tests hand in one over their simulated bus.
    void SetFirmwareManagerOptions(TmcHIDManagerOptions options) { m_firmwareManagerOptions = std::move(options); }
    // The firmware update window's online check (the tray module's updater); none: the
    // window offers no online check.
    void SetFirmwareOnlineCheck(std::function<QString(TmcHIDProduct &)> check) { m_firmwareOnlineCheck = std::move(check); }

    // The joystick-button notification, on the window's thread: when it concerns the
    // selected product, the product window mirrors the button the mask names.
    void NotifyJoystickButtons(const TIkdProductInfo &info, int btnMask);

    // The action table of the device with this serial number was written by someone else (a
    // client on the session bus). When the window shows that device without unsaved changes,
    // it matches the device's new actions against the profiles again, as when it was chosen;
    // unsaved changes stay as they are (saving them to the device would overwrite the table).
    void DeviceActionsWritten(const QString &serial);

Q_SIGNALS:
    void checkUpdatesRequested();
    void commandDBRequested();
    void webSiteRequested();
    void helpContentsRequested();
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QAction *makeAction(const char *name, const QString &caption, const QString &hint, const char *icon);
    void buildActions();
    void buildRibbon();
    void buildStatusBar();
    void connectKit(TKitObjects &kit);
    void rebuildProductMenu();
    void showSelection(const ProductPtr &product);
    void setProductButtonText(const QString &text, bool bold);
    void onButtonEvent(const ProductPtr &product, int event, int button);
    void download();
    void restorePlacement();
    void savePlacement() const;

    TProductMenu m_menu;
    ManagerPtr m_manager;
    std::unique_ptr<TKitEvents> m_events;
    TRibbon *m_ribbon = nullptr;
    QMenu *m_popProducts = nullptr;
    QMenu *m_appMenu = nullptr;
    QToolButton *m_btProduct = nullptr;
    TfmProduct *m_product = nullptr;
    bool m_keepingSelection = false;   // the menu's check goes back to the device kept

    std::optional<TmcHIDManagerOptions> m_firmwareManagerOptions;
    std::function<QString(TmcHIDProduct &)> m_firmwareOnlineCheck;

    QAction *acDeviceInfo = nullptr;
    QAction *acDownload = nullptr;
    QAction *acCommandDB = nullptr;
    QAction *acRestoreProfile = nullptr;
    QAction *acWebSite = nullptr;
    QAction *acWebUpdate = nullptr;
    QAction *acClose = nullptr;
    QAction *acExit = nullptr;
};

} // namespace kesto::configurator
