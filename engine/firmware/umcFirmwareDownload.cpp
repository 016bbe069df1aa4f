/*
 * Runs one firmware download through the device manager. It checks the open package against the
 * product, puts the device into its bootloader, waits for the bootloader to appear, then prepares
 * and writes the image. Finally it restarts the device and, if asked, waits for it to return. Each
 * stage is announced by phaseChanged, and write progress by progressChanged through a handler
 * chained onto the firmware handle. Every run that passes the re-entry check ends in finish, which
 * records the result and emits finished. The product pointer is replaced as the device comes back
 * under new identities, and Product hides it once its lifetime reports that it is being freed.
 */
#include "umcFirmwareDownload.h"

#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcFirmware.h"
#include "umcFirmwareLog.h"
#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"
#include "umcUtils.h"

#include <QBuffer>

#include <algorithm>

namespace kesto {

namespace {

// Ids strictly inside this range name a product model; the bounds themselves do not.
constexpr std::uint16_t DetailsPIDLow = 0x7000;
constexpr std::uint16_t DetailsPIDHigh = 0x8000;

void sendCommand(TmcHIDProduct *Product, std::uint8_t Command, bool Wait, const QString &What)
{
    TParamRec rec = TParamRec::cleared(Command);
    // Attaches What to any error the send throws; RequireFeatureDevice is called inside the
    // lambda, so its failure gets the same context.
    WithErrorContext(What, [&] { Product->RequireFeatureDevice().DeviceSendFeature(rec, Wait); });
}

// The caller's progress handler is chained, and put back however the write ends.
class ProgressHook {
public:
    ProgressHook(TmcFirmware &Firmware, std::function<void(int)> OnPercent)
        : FFirmware(Firmware), FSaved(Firmware.OnWriteFirmwareStatus())
    {
        // The caller's own handler, if any, runs before this run's percentage handler.
        FFirmware.SetOnWriteFirmwareStatus([Saved = FSaved, OnPercent = std::move(OnPercent)](TmcFirmware *Sender, int Percent) {
            if (Saved)
                Saved(Sender, Percent);
            OnPercent(Percent);
        });
    }
    // Runs on a normal return and on a throw alike, because the hook lives inside the try block in
    // Run.
    ~ProgressHook() { FFirmware.SetOnWriteFirmwareStatus(FSaved); }
    ProgressHook(const ProgressHook &) = delete;
    ProgressHook &operator=(const ProgressHook &) = delete;

private:
    TmcFirmware &FFirmware;
    TWriteFirmwareStatusProc FSaved;
};

const char *resultName(TmcDownloadResult Result)
{
    switch (Result) {
    case TmcDownloadResult::None: return "none";
    case TmcDownloadResult::Succeeded: return "succeeded";
    case TmcDownloadResult::NoPackage: return "no package or no device";
    case TmcDownloadResult::PackageRejected: return "the package cannot be written to this device";
    case TmcDownloadResult::NoBootloader: return "no bootloader appeared";
    case TmcDownloadResult::TransportError: return "transport error";
    case TmcDownloadResult::ValidationFailed: return "validation failed";
    case TmcDownloadResult::NotRestarted: return "the device did not come back";
    }
    // Reached only for a value outside the listed ones.
    return "?";
}

} // namespace

TmcFirmwareDownload::TmcFirmwareDownload(TmcHIDManager *Manager, TmcFirmware *Firmware, QObject *Parent)
    : QObject(Parent), FManager(Manager), FFirmware(Firmware)
{
}

std::uint16_t TmcFirmwareDownload::WaitPID(TmcHIDProduct *Product)
{
    const TDevDetailRec details = Product->GetDevDetails();
    // The details id is used only when the details are valid and the id lies inside the model
    // range; otherwise the product's own id is used.
    if (Product->DevDetailsValid() && details.ProductID > DetailsPIDLow && details.ProductID < DetailsPIDHigh)
        return details.ProductID;
    return Product->ProductID();
}

TmcHIDProduct *TmcFirmwareDownload::Product() const
{
    // Once the product is being freed, callers get null instead of a pointer that is about to
    // dangle.
    if (FProductLifetime && FProductLifetime->State() == TmcProductLifetime::TState::Freeing)
        return nullptr;
    return FProduct;
}

TmcDownloadResult TmcFirmwareDownload::Run(TmcHIDProduct *Product, const TmcDownloadOptions &Options)
{
    // The manager's waits run the event loop, so a second start can arrive from there.
    if (FRunning) {
        qCWarning(lcKestoFirmware, "a firmware download is already running: the new one is not started");
        // Returns without calling finish, so the running download's state and signals are left
        // alone.
        return TmcDownloadResult::None;
    }
    FRunning = true;
    FResult = TmcDownloadResult::None;
    FErrorText.clear();
    FFailure = nullptr;
    FPercent = 0;
    // Set before the checks, so Product reports the device even for a refused run.
    setProduct(Product);
    // A failed open leaves the handle marked open, without version or image: that would
    // flash an empty image.
    if (!FManager || !FFirmware || !FFirmware->FileOpen() || FFirmware->Information().Version().isEmpty() || !Product)
        return finish(TmcDownloadResult::NoPackage);

    // The image is read once: judged here, written below.
    QBuffer stream;
    FFirmware->GetFirmwareStream(stream);
    // PackageProblem judges the image's size; the same stream is prepared and written later.
    if (const QString Problem = PackageProblem(Product, stream.size()); !Problem.isEmpty()) {
        FErrorText = Problem;
        qCWarning(lcKestoFirmware, "firmware download refused: %s", qUtf8Printable(Problem));
        return finish(TmcDownloadResult::PackageRejected);
    }

    TmcDownloadResult result = TmcDownloadResult::None;
    try {
        // Placed inside the try, so the hook is undone before the catch handlers log.
        ProgressHook hook(*FFirmware, [this](int Percent) { setPercent(Percent); });
        result = runSteps(Product, Options, stream);
    } catch (const Exception &e) {
        FErrorText = e.Message();
        // The exception itself is kept alongside its message.
        FFailure = std::current_exception();
        qCWarning(lcKestoFirmware, "firmware download failed: %s", qUtf8Printable(e.Describe()));
        // Any Exception or std::exception from the steps ends as a transport error, while results
        // the steps return pass through unchanged.
        result = TmcDownloadResult::TransportError;
    } catch (const std::exception &e) {
        FErrorText = QString::fromLocal8Bit(e.what());
        FFailure = std::current_exception();
        qCWarning(lcKestoFirmware, "firmware download failed: %s", e.what());
        result = TmcDownloadResult::TransportError;
    }
    return finish(result);
}

QString TmcFirmwareDownload::PackageProblem(TmcHIDProduct *Product, qint64 ImageSize) const
{
    const TmcFirmwareInformation &Info = FFirmware->Information();
    // A bootloader may not know its application's id; the caller chose the package for it.
    if (!Product->IsBootloader() && (Info.VID() != Product->VendorID() || Info.PID() != WaitPID(Product)))
        return QStringLiteral("The firmware package is made for device %1:%2, not for this one (%3:%4).")
            .arg(HexID(Info.VID()), HexID(Info.PID()), HexID(Product->VendorID()), HexID(WaitPID(Product)));
    if (ImageSize == 0)
        return QStringLiteral("The firmware package holds no image.");
    // The blocks written end below the never-written top of the flash; the checksum, one
    // byte after the image's first padding byte, must be among them or the device gets a
    // cut-off image without it.
    const TFirmwareBounds Bounds = Product->FirmwareBounds();
    // A zero page size counts as one, which keeps the division defined.
    const qint64 Page = std::max<qint64>(1, Bounds.FWPage);
    const qint64 LoopBound = qint64(Bounds.FWEnd) - qint64(Bounds.FWSkipEnd) - 1 - qint64(Bounds.FWStart);
    // Rounds the loop bound up to whole pages, which is how far the last block reaches. Example:
    // FWStart 0, FWEnd 0x8000, FWSkipEnd 0x800 and page 64 give a bound of 30719, so 30720 bytes
    // are written; images up to 30718 bytes pass, and their checksum at offset 30719 is still
    // inside.
    const qint64 Written = (LoopBound + Page - 1) / Page * Page;
    if (ImageSize + 1 >= Written)
        return QStringLiteral("The firmware image (%1 bytes) is too large for the device's flash (at most %2 bytes).")
            .arg(ImageSize).arg(Written - 2);
    return {};
}

TmcDownloadResult TmcFirmwareDownload::runSteps(TmcHIDProduct *Product, const TmcDownloadOptions &Options, QBuffer &stream)
{
    // With details turned off, the wait uses the HID product id even when the details carry a
    // model id.
    const std::uint16_t waitPid = Options.UseDetailsProductID ? WaitPID(Product) : Product->ProductID();
    qCInfo(lcKestoFirmware, "downloading %s (version %s) to %s, waiting under product id %04X",
           qUtf8Printable(FFirmware->FileName()), qUtf8Printable(FFirmware->Information().Version()),
           qUtf8Printable(Product->Name()), unsigned(waitPid));

    if (Options.AlwaysEnterBootloader || !Product->IsBootloader()) {
        setPhase(TmcDownloadPhase::EnteringBootloader);
        // The device drops off the bus at once: there is no reply to wait for.
        sendCommand(Product, cmdEnterBootloader, false, QStringLiteral("entering the bootloader"));
    }
    // From here on the product given is stale unless it already was the bootloader.
    setPhase(TmcDownloadPhase::WaitingForBootloader);
    // Returns null once the wait cycles run out.
    TmcHIDProduct *bootloader = FManager->WaitBootloaderArrival(waitPid, Options.BootloaderWaitMessage, Options.WaitCycles);
    if (!bootloader)
        return TmcDownloadResult::NoBootloader;
    setProduct(bootloader);

    setPhase(TmcDownloadPhase::Preparing);
    const TFirmwareBounds bounds = bootloader->FirmwareBounds();
    // Uses the bootloader's bounds, because the original product may no longer exist.
    TmcFirmware::PrepareFirmware(bounds, stream);

    setPhase(TmcDownloadPhase::Writing);
    // Set and emitted directly so a zero is sent even when FPercent was already zero, which
    // setPercent would skip.
    FPercent = 0;
    Q_EMIT progressChanged(0);
    sendCommand(bootloader, cmdBeginDownload, true, QStringLiteral("beginning the download"));
    FFirmware->WriteFirmwareToDev(bootloader, bounds, stream);

    setPhase(TmcDownloadPhase::Validating);
    // CompareFirmware always answers true, so this return is not taken.
    if (!FFirmware->CompareFirmware(bootloader, bounds, stream))
        return TmcDownloadResult::ValidationFailed;

    // Forced to 100, because the last block reports the percent of its start address, which is
    // below 100.
    setPercent(100);
    setPhase(TmcDownloadPhase::Restarting);
    try {
        sendCommand(bootloader, cmdRestart, true, QStringLiteral("restarting into the new firmware"));
    } catch (const EHIDException &e) {
        // The image is written and checked: a bootloader that restarts before its answer is read
        // has done what was asked.
        if (!e.Detail().is(ErrorKind::Gone))
            throw;
        qCInfo(lcKestoFirmware, "%s left the bus before answering the restart: taken as restarting", qUtf8Printable(bootloader->Name()));
    }
    if (!Options.WaitForRestart)
        return TmcDownloadResult::Succeeded;

    setPhase(TmcDownloadPhase::WaitingForRestart);
    // Waits under the same id that was used for the bootloader.
    TmcHIDProduct *restarted = FManager->WaitProductArrival(waitPid, Options.RestartWaitMessage, Options.WaitCycles);
    if (!restarted)
        return TmcDownloadResult::NotRestarted;
    setProduct(restarted);
    return TmcDownloadResult::Succeeded;
}

void TmcFirmwareDownload::setPhase(TmcDownloadPhase Phase)
{
    FPhase = Phase;
    Q_EMIT phaseChanged(Phase);
}

void TmcFirmwareDownload::setProduct(TmcHIDProduct *Product)
{
    FProduct = Product;
    FProductLifetime = Product ? Product->Lifetime() : nullptr;
}

void TmcFirmwareDownload::setPercent(int Percent)
{
    // Equal values are dropped, so blocks whose rounding gives the same percent emit nothing.
    if (Percent == FPercent)
        return;
    FPercent = Percent;
    Q_EMIT progressChanged(Percent);
}

TmcDownloadResult TmcFirmwareDownload::finish(TmcDownloadResult Result)
{
    FResult = Result;
    FPhase = TmcDownloadPhase::Finished;
    // Cleared before the signals, so a slot connected to finished can start the next download.
    FRunning = false;
    qCInfo(lcKestoFirmware, "firmware download ended: %s", resultName(Result));
    Q_EMIT phaseChanged(FPhase);
    Q_EMIT finished(Result);
    return Result;
}

} // namespace kesto
