// The whole download of a package's image into a device, as one job that windows and
// kestoctl both drive and observe: application → bootloader → blocks → restart → back.
// It runs on the calling thread; the device manager's waits keep that thread's events
// flowing, the block writes do not (progress is their only sign of life).
#pragma once

#include "umcProductLifetime.h"

#include <QBuffer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

namespace kesto {

class TmcFirmware;
class TmcHIDManager;
class TmcHIDProduct;

enum class TmcDownloadPhase {
    Idle,
    EnteringBootloader,   // cmdEnterBootloader sent (skipped for a device already in its bootloader)
    WaitingForBootloader,
    Preparing,            // image read, padded, checksummed
    Writing,              // cmdBeginDownload and the blocks; progress 0..99
    Validating,
    Restarting,           // cmdRestart; progress 100
    WaitingForRestart,
    Finished,             // see Result()
};

enum class TmcDownloadResult {
    None,             // not run yet, or running
    Succeeded,        // the device is back in application mode (or restarted, when not waited for)
    NoPackage,        // no package open in the firmware handle, or no device: nothing was sent
    PackageRejected,  // the package is for another device, or its image is empty or does not fit
                      // the flash: nothing was sent (ErrorText says which)
    NoBootloader,     // the bootloader never appeared
    TransportError,   // a command or block failed; the device stays in its bootloader
    ValidationFailed, // the verification refused the image; no restart was sent
    NotRestarted,     // restarted, but the device did not come back in application mode
};

struct TmcDownloadOptions {
    // The update window waits under the id the details rule gives; the basic window under
    // the product's own id and always sends cmdEnterBootloader.
    bool UseDetailsProductID = true;
    bool AlwaysEnterBootloader = false;
    bool WaitForRestart = true;
    QString BootloaderWaitMessage = QStringLiteral("Waiting for bootloader");
    QString RestartWaitMessage = QStringLiteral("Waiting for restart");
    // Wait cycles (about a second each) before a wait gives up; 0: the manager's default.
    int WaitCycles = 0;
};

class TmcFirmwareDownload : public QObject {
    Q_OBJECT
public:
    // Neither is owned; both must outlive Run.
    TmcFirmwareDownload(TmcHIDManager *Manager, TmcFirmware *Firmware, QObject *Parent = nullptr);

    // The product id a device is waited for and matched against packages: its details
    // record's id when valid and strictly between 0x7000 and 0x8000, else its own.
    static std::uint16_t WaitPID(TmcHIDProduct *Product);

    // Runs the sequence for Product (a product of Manager) with the package open in the
    // firmware handle. Never throws: a failure ends the job with its result and cause.
    TmcDownloadResult Run(TmcHIDProduct *Product, const TmcDownloadOptions &Options = {});

    bool Running() const { return FRunning; }
    TmcDownloadPhase Phase() const { return FPhase; }
    int Percent() const { return FPercent; }
    TmcDownloadResult Result() const { return FResult; }
    // The product the job ended with: the restarted device on success, the bootloader
    // after a transport error, else the one given; nullptr once that product is freed.
    TmcHIDProduct *Product() const;
    // The failure's own text (a transport error's message as raised), empty on success.
    QString ErrorText() const { return FErrorText; }
    // The exception that ended a TransportError run, for the application's error report.
    std::exception_ptr Failure() const { return FFailure; }

Q_SIGNALS:
    void phaseChanged(kesto::TmcDownloadPhase Phase);
    void progressChanged(int Percent);
    void finished(kesto::TmcDownloadResult Result);

private:
    // Why the open package must not be written to Product; empty when it may.
    QString PackageProblem(TmcHIDProduct *Product, qint64 ImageSize) const;
    void setPhase(TmcDownloadPhase Phase);
    void setProduct(TmcHIDProduct *Product);
    void setPercent(int Percent);
    TmcDownloadResult runSteps(TmcHIDProduct *Product, const TmcDownloadOptions &Options, QBuffer &Stream);
    TmcDownloadResult finish(TmcDownloadResult Result);

    TmcHIDManager *FManager;
    TmcFirmware *FFirmware;
    TmcHIDProduct *FProduct = nullptr;
    // Outlives FProduct: tells whether it has been freed meanwhile.
    std::shared_ptr<TmcProductLifetime> FProductLifetime;
    bool FRunning = false;
    TmcDownloadPhase FPhase = TmcDownloadPhase::Idle;
    int FPercent = 0;
    TmcDownloadResult FResult = TmcDownloadResult::None;
    QString FErrorText;
    std::exception_ptr FFailure;
};

} // namespace kesto
