// The online update check of the program: on demand with the "Check for Updates" dialog, at
// start in the background with a balloon when a new version is due, and for a device's
// firmware. Owned by the tray module; one check at a time.
#pragma once

#include "umcUpdateRules.h"
#include "umcWebUpdateClient.h"

#include <QObject>
#include <QScopeGuard>
#include <QThread>

#include <functional>
#include <memory>

namespace kesto {
class TmcHIDProduct;
}

namespace kesto::configurator {

class TdmWebUpdate;
class TfmWebUpdateForm;
class TKestoUpdater;

// The device a firmware check is for.
struct TFirmwareCheckDevice {
    QString VendorIDStr;          // four upper-case hex digits
    QString ProductIDStr;
    QString FirmwareUpdateFolder; // where its packages go
    QString FirmwareVersion;      // the version it runs
};
TFirmwareCheckDevice FirmwareCheckDeviceOf(TmcHIDProduct &Product);

// The start-up check's thread: waits for the program to settle, asks whether a new version
// exists, and hands a yes to the updater on the user-interface thread, waiting for it. The
// updater frees it when it has ended.
class TKestoUpdateThread : public QThread {
    Q_OBJECT
public:
    TKestoUpdateThread(TKestoUpdater *Updater, int DelaySteps);
    ~TKestoUpdateThread() override;

protected:
    void run() override;

private:
    TKestoUpdater *FUpdater;
    int FDelaySteps;
};

class TKestoUpdater : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        // The start-up check waits this many times 100 ms before it asks.
        int StartDelaySteps = 11;
        // Called on every new component after the updater has set it up (tests: the
        // installed version, the package-manager decision).
        std::function<void(TmcWebUpdate &)> Configure;
    };

    explicit TKestoUpdater(QObject *Owner = nullptr);
    TKestoUpdater(TOptions Options, QObject *Owner = nullptr);
    // Waits for a background check that still runs.
    ~TKestoUpdater() override;

    void CheckForUpdates();
    // Offers a newer package for the device in the update dialog; says how the check ended.
    TFirmwareCheckOutcome CheckForFirmwareUpdates(const TFirmwareCheckDevice &Product);
    void WebUpdateAlert();

    int LastErrorCode() const { return FLastErrorCode; }
    bool BackgroundCheckRunning() const { return FThread != nullptr; }
    TdmWebUpdate &Container() const { return *FContainer; }
    // The dialog of the check that runs (nullptr between checks).
    TfmWebUpdateForm *UpdateForm() const { return FUpdateForm.get(); }

Q_SIGNALS:
    // The background check has ended and its component is released.
    void backgroundCheckEnded();

private:
    friend class TKestoUpdateThread;

    void Prepare();
    void Release();
    // An on-demand check: prepares; the guard releases when the check ends, also on errors.
    QScopeGuard<std::function<void()>> BeginCheck();
    // Fetches the control file with the dialog showing that it connects (and offering to
    // cancel); returns FLastErrorCode, wueCancelled when the user stopped it.
    int Connect();
    // Stores the issue time of the control file just accepted, when newer than the stored one.
    void RememberAccepted();
    void StatusChanged(const QString &StatusStr, int StatusCode, int ErrorCode);
    // On the user-interface thread, while the background thread waits.
    Q_INVOKABLE void AlertDecision();
    bool AskNewVersionAvailable();
    void ThreadTerminated();
    void BalloonClick();

    TOptions FOptions;
    TdmWebUpdate *FContainer = nullptr;
    std::unique_ptr<TmcWebUpdate> FWebUpdate;
    std::unique_ptr<TfmWebUpdateForm> FUpdateForm;
    TKestoUpdateThread *FThread = nullptr;
    bool FFirmwareUpdate = false;
    int FLastErrorCode = 0;
    bool FDestroying = false;
    // A check's dialog is open: the tray menu and the balloon stay reachable meanwhile.
    bool FChecking = false;
};

} // namespace kesto::configurator
