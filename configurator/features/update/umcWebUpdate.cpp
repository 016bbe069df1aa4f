/*
 * Runs update checks for the program and for a device's firmware. Prepare creates the component
 * and dialog, and Release destroys both, so each check starts from fresh settings. Interactive
 * checks go through BeginCheck, whose guard releases on return, and through Connect, which wraps
 * StartConnection in the connecting window. The start-up check waits on a timer, asks
 * NewVersionAvailable on a pool thread, and decides on the tray balloon once the result is back on
 * this thread. FChecking and FBackground keep these paths from overlapping, and RememberAccepted
 * stores the newest accepted issue time for each purpose.
 */
#include "umcWebUpdate.h"

#include "dmcWebUpdate.h"
#include "fmcWebUpdate.h"
#include "umcAppLog.h"
#include "umcHIDProduct.h"
#include "umcUpdateRules.h"
#include "umcUtils.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

namespace kesto::configurator {

namespace {
// The start-up check's delay comes in steps of this length.
constexpr int StartDelayStepMs = 100;
} // namespace

TFirmwareCheckDevice FirmwareCheckDeviceOf(TmcHIDProduct &Product)
{
    // Copies the product's ids, firmware folder and version as strings, so the check needs no live
    // product.
    return {Product.VendorIDStr(), Product.ProductIDStr(), Product.FirmwareUpdateFolder(), Product.FirmwareVersionStr()};
}

TKestoUpdater::TKestoUpdater(QObject *Owner) : TKestoUpdater(TOptions(), Owner) {}

TKestoUpdater::TKestoUpdater(TOptions Options, QObject *Owner)
    : QObject(Owner), FOptions(std::move(Options)), FContainer(new TdmWebUpdate(this))
{
    setObjectName(QStringLiteral("FUpdater"));
    connect(FContainer, &TdmWebUpdate::balloonClick, this, &TKestoUpdater::BalloonClick);
    FStartDelay.setSingleShot(true);
    connect(&FStartDelay, &QTimer::timeout, this, &TKestoUpdater::StartBackgroundCheck);
    connect(&FBackgroundWatcher, &QFutureWatcherBase::finished, this, &TKestoUpdater::BackgroundCheckFinished);
}

TKestoUpdater::~TKestoUpdater()
{
    // AlertDecision checks FDestroying and returns at once once teardown has begun.
    FDestroying = true;
    FStartDelay.stop();
    if (FBackground) {
        // Disconnecting first means the finished signal cannot call BackgroundCheckFinished on an
        // object that is being torn down.
        disconnect(&FBackgroundWatcher, nullptr, this, nullptr);
        // A check still on the network stops at once rather than at its time-out; the
        // asking needs nothing of this thread, so waiting for it is enough.
        FWebUpdate->Abandon();
        FBackgroundWatcher.waitForFinished();
    }
    // The form goes before the component; its destructor disconnects from the component, which
    // must still exist at that point.
    FUpdateForm.reset();
    FWebUpdate.reset();
}

void TKestoUpdater::Prepare()
{
    // The component is built only when absent, so one already prepared is reused. FLastErrorCode
    // is reset only together with a new component.
    if (!FWebUpdate) {
        FLastErrorCode = 0;
        FWebUpdate = std::make_unique<TmcWebUpdate>();
        FWebUpdate->SetLogging(true);
        FWebUpdate->SetLogFileName(UpdateLogFilePath());
        const TMCRegistry &Registry = MCRegistry();
        FWebUpdate->SetURL(ProgramControlURL(Registry.GetUpdateBaseURL()));
        // The setting may name another key (a self-hosted site); empty means the build's.
        FWebUpdate->SetPublicKey(Registry.GetUpdatePublicKey());
        // The program's stored issue time becomes the newest accepted one for this check;
        // RememberAccepted may raise it afterwards.
        FWebUpdate->SetNewestAccepted(Registry.GetUpdateIssued(TWebUpdatePurpose::Program().Key()));
        // Queued when the start-up check asks on its own thread.
        connect(FWebUpdate.get(), &TmcWebUpdate::statusChanged, this, &TKestoUpdater::StatusChanged);
        // Configure runs last, so it can override any setting made above.
        if (FOptions.Configure)
            FOptions.Configure(*FWebUpdate);
    }
    if (!FUpdateForm)
        FUpdateForm = std::make_unique<TfmWebUpdateForm>();
}

void TKestoUpdater::Release()
{
    FUpdateForm.reset();
    FWebUpdate.reset();
}

QScopeGuard<std::function<void()>> TKestoUpdater::BeginCheck()
{
    FChecking = true;
    Prepare();
    // The guard runs Release and clears FChecking when the caller's scope ends. The caller must
    // keep it in a named variable, as Done, or it would fire at once.
    return QScopeGuard<std::function<void()>>([this] {
        Release();
        FChecking = false;
    });
}

void TKestoUpdater::RememberAccepted()
{
    const QDateTime Issued = FWebUpdate ? FWebUpdate->Issued() : QDateTime();
    // Only a valid issue time is stored, and the stored value only moves forward: an older or
    // equal time leaves it as it is.
    if (!Issued.isValid())
        return;
    TMCRegistry &Registry = MCRegistry();
    const QString Purpose = FWebUpdate->Purpose().Key();
    const QDateTime Stored = Registry.GetUpdateIssued(Purpose);
    if (!Stored.isValid() || Issued > Stored)
        Registry.SetUpdateIssued(Purpose, Issued);
}

int TKestoUpdater::Connect()
{
    FUpdateForm->ShowConnecting(FWebUpdate.get());
    // StartConnection's code becomes the check's error code. EndConnecting runs whatever that code
    // is.
    FLastErrorCode = FWebUpdate->StartConnection();
    const bool Cancelled = FUpdateForm->EndConnecting();
    // The issue time is remembered on success, even when a cancel arrived at the same time.
    if (FLastErrorCode == 0)
        RememberAccepted();
    // A cancel that came together with the answer still ends the check.
    if (Cancelled)
        FLastErrorCode = wueCancelled;
    return FLastErrorCode;
}

void TKestoUpdater::StatusChanged(const QString &, int, int ErrorCode)
{
    // Errors reported through status also land in FLastErrorCode; a zero code never clears it.
    if (ErrorCode != 0)
        FLastErrorCode = ErrorCode;
}

void TKestoUpdater::CheckForUpdates()
{
    // While the start-up check is running, a manual request is ignored without any message.
    if (FBackground)
        return;
    if (FChecking) {
        // A second request while the dialog is open shows that dialog again.
        FUpdateForm->raise();
        FUpdateForm->activateWindow();
        return;
    }
    const auto Done = BeginCheck();
    FUpdateForm->SetCheckOnStart(MCRegistry().GetCheckUpdatesOnStart());
    FUpdateForm->OnCheckOnStartToggle = [](QObject *, bool Value) { MCRegistry().SetCheckUpdatesOnStart(Value); };
    // The user stopped it: nothing more to say.
    if (Connect() == wueCancelled)
        return;
    // An error or no newer version is shown in dialog mode; on return, the guard releases the
    // component and form.
    if (FLastErrorCode != 0 || !FWebUpdate->NewVersionAvailable()) {
        if (FLastErrorCode != 0)
            FUpdateForm->ShowUpdateError(QStringLiteral("Error code: %1").arg(FLastErrorCode),
                                         WebUpdateErrorText(FLastErrorCode));
        else
            FUpdateForm->ShowUpdateOk();
        return;
    }
    FUpdateForm->SetWebUpdate(FWebUpdate.get());
    // An empty handler replaces any earlier one before the offer is shown.
    FUpdateForm->OnBeforeRestart = [] {};
    FUpdateForm->exec();
    // The deferral is computed only after the dialog closes, from the option chosen, today's date
    // and the new version's date.
    const TUpdateDeferral Deferral =
        DeferralFor(FUpdateForm->UpdateLaterOption(), QDate::currentDate(), FWebUpdate->NewVersionDate());
    MCRegistry().SetUpdateLater(Deferral.Option, Deferral.RefDate);
}

TFirmwareCheckOutcome TKestoUpdater::CheckForFirmwareUpdates(const TFirmwareCheckDevice &Product)
{
    if (FBackground || FChecking)
        return TFirmwareCheckOutcome::NotRun;
    const auto Done = BeginCheck();
    FWebUpdate->SetURL(FirmwareControlURL(MCRegistry().GetUpdateBaseURL(), Product.VendorIDStr, Product.ProductIDStr));
    FWebUpdate->SetCurVersionInfo(Product.FirmwareVersion);
    // The signed control file must name this very device.
    const TWebUpdatePurpose Purpose = TWebUpdatePurpose::FirmwareOf(quint16(Product.VendorIDStr.toUInt(nullptr, 16)),
                                                                    quint16(Product.ProductIDStr.toUInt(nullptr, 16)));
    FWebUpdate->SetPurpose(Purpose);
    FWebUpdate->SetNewestAccepted(MCRegistry().GetUpdateIssued(Purpose.Key()));
    // With FFirmwareUpdate set, AlertDecision returns without showing a balloon.
    FFirmwareUpdate = true;
    FUpdateForm->SetFirmwareUpdate(true);
    if (Connect() == wueCancelled)
        return TFirmwareCheckOutcome::Cancelled;
    if (FLastErrorCode == 0 && FWebUpdate->NewVersionAvailable()) {
        FUpdateForm->SetFirmwareUpdateTargetDir(Product.FirmwareUpdateFolder);
        FUpdateForm->SetWebUpdate(FWebUpdate.get());
        FUpdateForm->exec();
        return TFirmwareCheckOutcome::Offered;
    }
    return FLastErrorCode != 0 ? TFirmwareCheckOutcome::Failed : TFirmwareCheckOutcome::NoneNewer;
}

void TKestoUpdater::WebUpdateAlert()
{
    if (FBackground || FChecking)
        return;
    Prepare();
    // FBackground is set before the delay starts, so every other check is refused already during
    // the wait.
    FBackground = true;
    // Lets the program settle before the network is asked.
    FStartDelay.start(FOptions.StartDelaySteps * StartDelayStepMs);
}

void TKestoUpdater::StartBackgroundCheck()
{
    TmcWebUpdate *Component = FWebUpdate.get();
    // The component pointer and BeforeAsking are copied into the task. Hold runs on the pool
    // thread before the question is asked.
    FBackgroundWatcher.setFuture(QtConcurrent::run([Component, Hold = FOptions.BeforeAsking] {
        if (Hold)
            Hold();
        // The component makes its own connections on the calling thread.
        return Component->NewVersionAvailable();
    }));
}

void TKestoUpdater::BackgroundCheckFinished()
{
    // The asking has ended: the component is this thread's alone again.
    if (FBackgroundWatcher.result())
        AlertDecision();
    // The issue time is remembered before Release destroys the component.
    RememberAccepted();
    Release();
    FBackground = false;
    Q_EMIT backgroundCheckEnded();
}

void TKestoUpdater::AlertDecision()
{
    if (FDestroying || FFirmwareUpdate)
        return;
    TMCRegistry &Registry = MCRegistry();
    const TDateTime Now = dateTimeToDayCount(QDateTime::currentDateTime());
    // UpdateIsDue weighs the stored deferral and its reference date against now and the new
    // version's date.
    if (!UpdateIsDue(Registry.GetUpdateLaterOption(), Registry.GetUpdateLaterRefDate(), Now, FWebUpdate->NewVersionDate()))
        return;
    qCInfo(lcApp).noquote() << "version" << FWebUpdate->NewVersionInfo() << "is available online";
    FContainer->ShowBalloon();
    // Once the balloon is shown, the stored deferral is cleared.
    Registry.SetUpdateLaterOption(uloNone);
}

void TKestoUpdater::BalloonClick()
{
    // The tray icon is hidden before the interactive check takes over.
    FContainer->TDMTrayIcon()->hide();
    CheckForUpdates();
}

} // namespace kesto::configurator
