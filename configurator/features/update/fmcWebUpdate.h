// The "Check for Updates" dialog: offers a new version (of the program, or of a device's
// firmware), downloads it with progress, and offers the restart that applies it; or, in
// dialog mode, tells that there is no update or that the check failed.
#pragma once

#include "umcUtils.h"
#include "umcWebUpdateClient.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace kesto::configurator {

class TUpdateAnimation;

class TfmWebUpdateForm : public QDialog {
    Q_OBJECT
public:
    explicit TfmWebUpdateForm(QWidget *Parent = nullptr);
    ~TfmWebUpdateForm() override;

    // What the user chose with "Update &Later"; uloNone unless a deferral item was chosen.
    TUpdateLaterOption UpdateLaterOption() const { return FUpdateLaterOption; }
    void SetUpdateLaterOption(TUpdateLaterOption Value) { FUpdateLaterOption = Value; }

    // Shows the component's offer and listens to its progress and status. The component must
    // outlive the dialog's use of it.
    TmcWebUpdate *WebUpdate() const { return FWebUpdate; }
    void SetWebUpdate(TmcWebUpdate *Value);

    // Raised before the restart that applies the update.
    std::function<void()> OnBeforeRestart;
    // Raised when the user ticks or clears the check box (not when code sets it).
    std::function<void(QObject *Sender, bool Value)> OnCheckOnStartToggle;

    bool CheckOnStart() const;
    void SetCheckOnStart(bool Value);

    bool FirmwareUpdate() const { return FFirmwareUpdate; }
    void SetFirmwareUpdate(bool Value) { FFirmwareUpdate = Value; }
    // Where downloaded firmware packages go (the device's firmware folder).
    QString FirmwareUpdateTargetDir() const { return FFirmwareUpdateTargetDir; }
    void SetFirmwareUpdateTargetDir(const QString &Value) { FFirmwareUpdateTargetDir = Value; }

    // While the component fetches its control file: shown (not modal) when that takes
    // longer than a moment, saying that it connects; its Cancel, Escape or close box stops
    // the fetch. EndConnecting hides it again and says whether the user cancelled.
    void ShowConnecting(TmcWebUpdate *Value);
    bool EndConnecting();
    bool Connecting() const { return FConnecting; }
    // How long a check may take before the window shows that it connects.
    static constexpr int ConnectingShowDelayMs = 250;

    // Dialog mode: tell the outcome of a check and wait until the user closes the window.
    // Detail, below, says what the error means (plain text).
    void ShowUpdateOk();
    void ShowUpdateError(const QString &Msg, const QString &Detail = QString());

    bool Updating() const { return FUpdating; }
    bool Cancelled() const { return FCancelled; }
    bool DialogMode() const { return FDialogMode; }

    // Every way of closing comes here: Escape, the close box, the buttons and the menu.
    void reject() override;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void buildForm();
    void btActionClick();
    void btUpdateLaterClick();
    void chCheckUpdatesToggled(bool Checked);
    void runDownload();
    // The end of a download that neither was cancelled nor needs a restart.
    void showDownloadOutcome();
    void enterDialogMode(QLabel *Picture, const QString &Text);

    void FileProgress(const QString &FileName, qint64 Pos, qint64 Size);
    void Status(const QString &StatusStr, int StatusCode, int ErrorCode);
    // Stops listening to the component's signals.
    void detachEvents();

    QPointer<TmcWebUpdate> FWebUpdate;
    QPointer<TmcWebUpdate> FConnection; // the component while it connects
    bool FConnecting = false;
    bool FUpdating = false;
    bool FCancelled = false;
    bool FRestart = false;
    bool FDialogMode = false;
    bool FUpdatingCheckBox = false;
    TUpdateLaterOption FUpdateLaterOption = uloNone;
    bool FFirmwareUpdate = false;
    QString FFirmwareUpdateTargetDir;
    QString FLastErrorStatus;

    QLabel *imgComputer = nullptr;
    QLabel *imgGlobe = nullptr;
    QLabel *imgOK = nullptr;
    QLabel *imgError = nullptr;
    TUpdateAnimation *aniDownload = nullptr;
    QLabel *lbInfo = nullptr;
    QLabel *Label1 = nullptr;
    QProgressBar *AdvProgressBar1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *btUpdateLater = nullptr;
    QPushButton *btAction = nullptr;
    QCheckBox *chCheckUpdates = nullptr;
    QMenu *popLater = nullptr;
};

} // namespace kesto::configurator
