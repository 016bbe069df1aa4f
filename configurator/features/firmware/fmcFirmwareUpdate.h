// The "Firmware Update" window: the packages of the Firmware folder made for the device, the
// selected package's revision history, and the download with its progress and status texts.
// Shown modally by the settings window for its selected device, and destroyed when closed.
#pragma once

#include "umcFirmware.h"
#include "umcFirmwareDownload.h"
#include "umcFirmwarePackages.h"
#include "umcHIDManager.h"
#include "umcKitClient.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeView;

namespace kesto::configurator {

class TfmFirmwareUpdate : public QDialog {
    Q_OBJECT
public:
    // Options: the window's own device manager (FirmwareManagerOptions() in the program).
    explicit TfmFirmwareUpdate(TmcHIDManagerOptions Options, QWidget *Parent = nullptr);
    ~TfmFirmwareUpdate() override;

    // Finds the kit product's device in the window's manager; when found, shows its firmware
    // version and fills the package list. Throws the kit's error.
    void SetProduct(const ProductPtr &Value);
    // The device being updated: the restarted one after a download; nullptr when none was
    // found or it has left.
    TmcHIDProduct *Product() const { return FProduct; }
    TmcHIDManager &Manager() const { return *FManager; }
    // The download job, for observers of its phases and progress.
    TmcFirmwareDownload &Download() const { return *FDownload; }
    bool Downloading() const { return FDownloading; }

    // "Check &Online": asks the update site for newer firmware of the device (which may put
    // a package into the device's folder), then lists the packages again. Hidden unless set.
    // Runs the online check for the device; returns a text for the status bar (empty: none).
    using TOnlineCheck = std::function<QString(TmcHIDProduct &)>;
    void SetOnlineCheck(TOnlineCheck Check);

    // Where the USB-removal request goes; the service's own name unless set.
    void SetUsbRemoverServer(const QString &Name) { FUsbRemoverServer = Name; }

    // Enables Update exactly when a package row is selected and no download runs; runs
    // whenever the event loop goes idle.
    void UpdateActions();

    // During a download a close (Abort, Escape, the close box, done() from outside) is only
    // noted: it closes the window once the download has ended, unless the download sets a
    // result of its own.
    void done(int Result) override;

private:
    void buildForm();
    void FillFirmwareList();
    void lvFWListSelectItem();
    void btnUpdateClick();
    void btnCheckOnlineClick();
    void UpdateFromFile(const QString &FileName);
    void showPhase(TmcDownloadPhase Phase);
    void showStatus(const QString &Text);
    // The selected package row, or -1.
    int selectedRow() const;

    std::unique_ptr<TmcHIDManager> FManager;
    TmcFirmware FFirmware;
    std::unique_ptr<TmcFirmwareDownload> FDownload;
    TmcHIDProduct *FProduct = nullptr;
    bool FDownloading = false;
    bool FCancelWhenDone = false;
    QString FUsbRemoverServer;
    TOnlineCheck FOnlineCheck;

    TmcFirmwareListModel FPackages;
    TmcRevisionHistoryModel FHistory;

    QLabel *lblCurFirmwareVers = nullptr;
    QTreeView *lvFWList = nullptr;
    QTreeView *lvFWHistory = nullptr;
    QProgressBar *pbStatus = nullptr;
    QPushButton *btnCheckOnline = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnCancel = nullptr;
    QStatusBar *sbFirmware = nullptr;
};

} // namespace kesto::configurator
