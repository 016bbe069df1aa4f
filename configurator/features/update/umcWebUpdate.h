// The online update check of the program: on demand with the "Check for Updates" dialog, at
// start in the background with a balloon when a new version is due, and for a device's
// firmware. Owned by the tray module; one check at a time.
#pragma once

#include "umcUpdateRules.h"
#include "umcWebUpdateClient.h"

#include <QFutureWatcher>
#include <QObject>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <memory>

namespace kesto {
class TmcHIDProduct;
}

namespace kesto::configurator {

class TdmWebUpdate;
class TfmWebUpdateForm;

// The device a firmware check is for.
struct TFirmwareCheckDevice {
    QString VendorIDStr;          // four upper-case hex digits
    QString ProductIDStr;
    QString FirmwareUpdateFolder; // where its packages go
    QString FirmwareVersion;      // the version it runs
};
TFirmwareCheckDevice FirmwareCheckDeviceOf(TmcHIDProduct &Product);

class TKestoUpdater : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        // The start-up check waits this many times 100 ms before it asks.
        int StartDelaySteps = 11;
        // Called on every new component after the updater has set it up (tests: the
        // installed version, the package-manager decision).
        std::function<void(TmcWebUpdate &)> Configure;
        // Called on the start-up check's own thread after its delay, before it asks; the check
        // waits until it returns (tests hold the check there and act while it runs).
        std::function<void()> BeforeAsking;
    };

    explicit TKestoUpdater(QObject *Owner = nullptr);
    TKestoUpdater(TOptions Options, QObject *Owner = nullptr);
    // Stops a background check that still runs and waits for its thread to let go.
    ~TKestoUpdater() override;

    void CheckForUpdates();
    // Offers a newer package for the device in the update dialog; says how the check ended.
    TFirmwareCheckOutcome CheckForFirmwareUpdates(const TFirmwareCheckDevice &Product);
    void WebUpdateAlert();

    int LastErrorCode() const { return FLastErrorCode; }
    // From WebUpdateAlert until backgroundCheckEnded, its delay included.
    bool BackgroundCheckRunning() const { return FBackground; }
    TdmWebUpdate &Container() const { return *FContainer; }
    // The dialog of the check that runs (nullptr between checks).
    TfmWebUpdateForm *UpdateForm() const { return FUpdateForm.get(); }

Q_SIGNALS:
    // The background check has ended and its component is released.
    void backgroundCheckEnded();

private:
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
    // The start-up check's delay is over: asks on a thread of the pool.
    void StartBackgroundCheck();
    // Back on the user-interface thread once the asking has ended.
    void BackgroundCheckFinished();
    void AlertDecision();
    void BalloonClick();

    TOptions FOptions;
    TdmWebUpdate *FContainer = nullptr;
    std::unique_ptr<TmcWebUpdate> FWebUpdate;
    std::unique_ptr<TfmWebUpdateForm> FUpdateForm;
    // The start-up check: its delay, then the asking on another thread.
    QTimer FStartDelay;
    QFutureWatcher<bool> FBackgroundWatcher;
    bool FBackground = false;
    bool FFirmwareUpdate = false;
    int FLastErrorCode = 0;
    bool FDestroying = false;
    // A check's dialog is open: the tray menu and the balloon stay reachable meanwhile.
    bool FChecking = false;
};

} // namespace kesto::configurator
