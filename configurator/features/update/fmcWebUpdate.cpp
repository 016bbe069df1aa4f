/*
 * Builds and drives the update dialog from hand-placed widgets. One window is rearranged into
 * several views: connecting, offer, download with progress, restart, and a dialog mode that shows
 * an outcome picture and a Close button. The flags FConnecting, FUpdating, FRestart and
 * FDialogMode decide what btAction and reject do, so each view sets them as it rearranges the
 * widgets. SetWebUpdate subscribes to the component's progress and status signals, which feed the
 * bar and the lower label while DoUpdate runs. runDownload then picks the cancel message, the
 * restart view or showDownloadOutcome.
 */
#include "fmcWebUpdate.h"

#include "fmcMessageBox.h"
#include "fmcUpdateAnimation.h"
#include "umcUpdateRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>

// The pictures live in a static library: their initializer is called by name, outside any
// namespace.
static void initUpdateResources()
{
    Q_INIT_RESOURCE(update);
}

namespace kesto::configurator {

namespace {

constexpr int FormWidth = 569;
constexpr int FormHeight = 244;
constexpr int PictureSize = 64;
constexpr int RestartButtonWidth = 150;
// Tops of the pictures: during the download, and of the offer and the outcome, which have
// the upper part to themselves.
constexpr int PictureTop = 16;
constexpr int OfferTop = 52;
constexpr int OutcomeTop = 36;
constexpr int Label1Top = 100;

// Renders the SVG into a pixmap sized for the parent's device pixel ratio. It then tags the pixmap
// with that ratio, so the picture shows at PictureSize logical pixels and stays sharp on
// high-density screens.
QLabel *makePicture(QWidget *Parent, const char *Name, const QString &File, int X, int Y)
{
    auto *Picture = new QLabel(Parent);
    Picture->setObjectName(QLatin1String(Name));
    const qreal Ratio = Parent->devicePixelRatioF();
    QPixmap Pixmap(QSize(PictureSize, PictureSize) * Ratio);
    // A new QPixmap holds undefined content, so it is cleared first; otherwise any area the SVG
    // leaves unpainted would show garbage.
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    QSvgRenderer(QStringLiteral(":/update/pictures/%1.svg").arg(File)).render(&Painter);
    Painter.end();
    Pixmap.setDevicePixelRatio(Ratio);
    Picture->setPixmap(Pixmap);
    Picture->setGeometry(X, Y, PictureSize, PictureSize);
    return Picture;
}

// Creates a word-wrapped, top-left aligned label at a fixed geometry. Bold copies the label's
// current font and changes only its weight.
QLabel *makeLabel(QWidget *Parent, const char *Name, const QRect &Geometry, bool Bold)
{
    auto *Label = new QLabel(Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setGeometry(Geometry);
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // They show what the update site and its files say: never as markup.
    Label->setTextFormat(Qt::PlainText);
    if (Bold) {
        QFont Font = Label->font();
        Font.setBold(true);
        Label->setFont(Font);
    }
    return Label;
}

} // namespace

// The window flags keep only the title bar and the close box. The size is fixed because every
// child is placed at absolute coordinates derived from FormWidth and FormHeight.
TfmWebUpdateForm::TfmWebUpdateForm(QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    initUpdateResources();
    setObjectName(QStringLiteral("fmWebUpdateForm"));
    setWindowTitle(QStringLiteral("Check for Updates"));
    setFixedSize(FormWidth, FormHeight);
    // autoFillBackground is what makes the white Window colour of the palette actually get painted
    // behind the children.
    QPalette White = palette();
    White.setColor(QPalette::Window, Qt::white);
    setPalette(White);
    setAutoFillBackground(true);
    buildForm();
}

TfmWebUpdateForm::~TfmWebUpdateForm()
{
    // Cuts the component's signals to this dialog, so none arrive while it is being destroyed.
    detachEvents();
}

void TfmWebUpdateForm::buildForm()
{
    // The computer and globe sit in the top corners. The OK and error pictures share one centred
    // spot and start hidden, since at most one outcome is shown.
    imgComputer = makePicture(this, "imgComputer", QStringLiteral("computer"), 16, 16);
    imgGlobe = makePicture(this, "imgGlobe", QStringLiteral("globe"), FormWidth - 16 - PictureSize, 16);
    imgOK = makePicture(this, "imgOK", QStringLiteral("ok"), (FormWidth - PictureSize) / 2, 16);
    imgError = makePicture(this, "imgError", QStringLiteral("error"), (FormWidth - PictureSize) / 2, 16);
    imgOK->hide();
    imgError->hide();

    aniDownload = new TUpdateAnimation(this);
    aniDownload->setObjectName(QStringLiteral("aniDownload"));
    // The strip spans the gap between the two pictures, with 24 pixels of margin each side, and is
    // centred on them vertically. That gives x = 104, y = 16 + 32 - 7 = 41, width 569 - 208 = 361
    // and height 14.
    aniDownload->setGeometry(16 + PictureSize + 24, 16 + PictureSize / 2 - 7, FormWidth - 2 * (16 + PictureSize + 24), 14);
    aniDownload->hide();

    // lbInfo starts to the right of the computer picture: x = 16 + 64 + 16 = 96, with width 569 -
    // 64 - 48 = 457.
    lbInfo = makeLabel(this, "lbInfo", QRect(16 + PictureSize + 16, 16, FormWidth - PictureSize - 48, 100), true);
    Label1 = makeLabel(this, "Label1", QRect(16, Label1Top, FormWidth - 32, 20), true);
    AdvProgressBar1 = new QProgressBar(this);
    AdvProgressBar1->setObjectName(QStringLiteral("AdvProgressBar1"));
    AdvProgressBar1->setGeometry(16, 124, FormWidth - 32, 18);
    AdvProgressBar1->setTextVisible(false);
    // 100 is only a starting maximum; FileProgress replaces it with the maximum computed for the
    // whole file list.
    AdvProgressBar1->setMaximum(100);
    AdvProgressBar1->setValue(0);
    AdvProgressBar1->hide();
    // Below the bar: the component's status during a download, and after it the error or
    // the install command, which the user may want to copy.
    Label2 = makeLabel(this, "Label2", QRect(16, 146, FormWidth - 32, 40), false);
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // The bottom band.
    auto *Line = new QFrame(this);
    Line->setFrameShape(QFrame::HLine);
    Line->setFrameShadow(QFrame::Sunken);
    Line->setGeometry(0, 190, FormWidth, 2);
    chCheckUpdates = new QCheckBox(QStringLiteral("Check for updates on application start"), this);
    chCheckUpdates->setObjectName(QStringLiteral("chCheckUpdates"));
    chCheckUpdates->setGeometry(16, 206, 300, 22);
    btAction = new QPushButton(QStringLiteral("Update Now"), this);
    btAction->setObjectName(QStringLiteral("btAction"));
    btAction->setGeometry(FormWidth - 16 - 100, 203, 100, 28);
    btUpdateLater = new QPushButton(QStringLiteral("Update &Later"), this);
    btUpdateLater->setObjectName(QStringLiteral("btUpdateLater"));
    btUpdateLater->setGeometry(btAction->x() - 8 - 100, 203, 100, 28);
    // Update Later is the default button, so pressing Enter on the offer defers the update instead
    // of starting a download.
    btUpdateLater->setDefault(true);

    popLater = new QMenu(this);
    popLater->setObjectName(QStringLiteral("popLater"));
    // Each menu item carries its option as action data. Choosing one stores the option through
    // SetUpdateLaterOption and closes the window through reject.
    const struct {
        const char *Caption;
        TUpdateLaterOption Tag;
    } Items[] = {
        {"Quit", uloNone},
        {"Remind me next week", uloNextWeek},
        {"Skip this version", uloSkipVersion},
    };
    for (const auto &Item : Items) {
        QAction *Action = popLater->addAction(QLatin1String(Item.Caption));
        Action->setData(int(Item.Tag));
        // The tag is captured by value, so each lambda keeps its own item's option after the loop
        // ends.
        connect(Action, &QAction::triggered, this, [this, Tag = Item.Tag] {
            SetUpdateLaterOption(Tag);
            reject();
        });
    }

    // Keyboard focus moves from the deferral button to the action button, then to the check box.
    setTabOrder(btUpdateLater, btAction);
    setTabOrder(btAction, chCheckUpdates);
    connect(btAction, &QPushButton::clicked, this, &TfmWebUpdateForm::btActionClick);
    connect(btUpdateLater, &QPushButton::clicked, this, &TfmWebUpdateForm::btUpdateLaterClick);
    connect(chCheckUpdates, &QCheckBox::toggled, this, &TfmWebUpdateForm::chCheckUpdatesToggled);
}

bool TfmWebUpdateForm::CheckOnStart() const
{
    return chCheckUpdates->isChecked();
}

void TfmWebUpdateForm::SetCheckOnStart(bool Value)
{
    // While this flag is set, chCheckUpdatesToggled ignores the toggled signal that setChecked
    // raises. As a result OnCheckOnStartToggle hears only changes the user makes.
    FUpdatingCheckBox = true;
    chCheckUpdates->setChecked(Value);
    FUpdatingCheckBox = false;
}

void TfmWebUpdateForm::chCheckUpdatesToggled(bool Checked)
{
    if (!FUpdatingCheckBox && OnCheckOnStartToggle)
        OnCheckOnStartToggle(this, Checked);
}

// Returns the window to the offer view. It first disconnects any earlier component, so only
// Value's signals arrive. It then hides whatever a previous download or outcome left showing,
// clears the flags, and moves the computer picture and info text down to OfferTop.
void TfmWebUpdateForm::SetWebUpdate(TmcWebUpdate *Value)
{
    detachEvents();
    Label1->clear();
    Label2->clear();
    imgOK->hide();
    imgError->hide();
    AdvProgressBar1->hide();
    aniDownload->Stop();
    aniDownload->hide();
    imgGlobe->hide();
    imgComputer->move(16, OfferTop);
    imgComputer->show();
    lbInfo->move(lbInfo->x(), OfferTop);
    // The start-up check box is hidden for firmware updates.
    chCheckUpdates->setVisible(!FFirmwareUpdate);
    btAction->setText(QStringLiteral("&Update Now"));
    btAction->setEnabled(true);
    FWebUpdate = Value;
    FCancelled = false;
    FRestart = false;
    FUpdating = false;
    lbInfo->show();
    if (FFirmwareUpdate) {
        setWindowTitle(QStringLiteral("Firmware Online Update"));
        // Value is dereferenced without a check here and below, so it must not be null.
        const std::vector<TWebUpdateFileItem> &Files = Value->FileList();
        if (Files.empty()) {
            lbInfo->setText(QStringLiteral("Cannot retrieve information about available firmware version."));
            // Nothing to download.
            btAction->setEnabled(false);
        } else {
            // Only the first file's new and local versions are shown, however many files the list
            // holds.
            lbInfo->setText(QStringLiteral("A new version of %1 firmware is available online.\r\n\r\n"
                                           "New version available: %2\r\nCurrent version: %3")
                                .arg(Value->UpdateDescription(), Files.front().NewVersion, Files.front().LocalVersion));
        }
    } else {
        lbInfo->setText(QStringLiteral("A new version of MyKesto Software is available online.\r\n\r\n"
                                       "New version available: %1\r\nCurrent version: %2")
                            .arg(Value->NewVersionInfo(), Value->CurVersionInfo()));
    }
    // With dialog mode off and FRestart and FUpdating cleared, btAction falls through to
    // runDownload.
    FDialogMode = false;
    // Beside the updater's own listener; gone with the dialog or the component.
    connect(Value, &TmcWebUpdate::fileProgress, this, &TfmWebUpdateForm::FileProgress);
    connect(Value, &TmcWebUpdate::statusChanged, this, &TfmWebUpdateForm::Status);
    btUpdateLater->show();
    btUpdateLater->setFocus();
}

void TfmWebUpdateForm::detachEvents()
{
    if (FWebUpdate)
        disconnect(FWebUpdate, nullptr, this, nullptr);
}

// Puts the window into the connecting view without showing it yet. FConnecting makes btAction and
// reject cancel the fetch through FConnection.
void TfmWebUpdateForm::ShowConnecting(TmcWebUpdate *Value)
{
    FConnection = Value;
    FConnecting = true;
    FCancelled = false;
    FDialogMode = false;
    setWindowTitle(FFirmwareUpdate ? QStringLiteral("Firmware Online Update") : QStringLiteral("Check for Updates"));
    lbInfo->hide();
    imgOK->hide();
    imgError->hide();
    AdvProgressBar1->hide();
    btUpdateLater->hide();
    chCheckUpdates->setVisible(!FFirmwareUpdate);
    imgComputer->move(16, PictureTop);
    imgComputer->show();
    imgGlobe->show();
    aniDownload->show();
    aniDownload->Start();
    Label1->move(Label1->x(), Label1Top);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setText(QStringLiteral("Connecting to the update site..."));
    Label2->clear();
    btAction->setText(QStringLiteral("&Cancel"));
    btAction->setEnabled(true);
    // A quick answer needs no window.
    QTimer::singleShot(ConnectingShowDelayMs, this, [this] {
        // The timer can fire after EndConnecting has run. FConnecting is false by then, which
        // keeps the window hidden.
        if (!FConnecting)
            return;
        show();
        btAction->setFocus();
    });
}

// Leaves the connecting view and returns whether the user cancelled meanwhile. FCancelled stays
// set, so Cancelled() still reports it afterwards.
bool TfmWebUpdateForm::EndConnecting()
{
    FConnecting = false;
    FConnection = nullptr;
    aniDownload->Stop();
    aniDownload->hide();
    imgGlobe->hide();
    Label1->clear();
    // Shown again, modal, by what comes next.
    hide();
    return FCancelled;
}

void TfmWebUpdateForm::btActionClick()
{
    // One button serves every view, and the flags are tested in this order. Connecting or dialog
    // mode closes the window. The restart view calls OnBeforeRestart, then DoRestart, then closes.
    // A running download is cancelled. Otherwise the download starts.
    if (FConnecting) {
        reject();
    } else if (FDialogMode) {
        reject();
    } else if (FRestart) {
        if (OnBeforeRestart)
            OnBeforeRestart();
        FWebUpdate->DoRestart();
        reject();
    } else if (FUpdating) {
        // Marks the cancel and asks the component to stop; runDownload reads Cancelled() once
        // DoUpdate returns.
        FCancelled = true;
        FWebUpdate->Cancel();
    } else {
        runDownload();
    }
}

void TfmWebUpdateForm::runDownload()
{
    {
        FUpdating = true;
        // The guard clears FUpdating when this inner block ends, whether DoUpdate returns or
        // throws. Status and reject therefore treat the download as finished before the outcome
        // below is chosen.
        const auto Done = qScopeGuard([this] { FUpdating = false; });
        btUpdateLater->hide();
        lbInfo->hide();
        imgComputer->move(16, PictureTop);
        btAction->setText(QStringLiteral("&Cancel"));
        aniDownload->show();
        aniDownload->Start();
        imgGlobe->show();
        Label1->move(Label1->x(), Label1Top);
        AdvProgressBar1->setValue(0);
        AdvProgressBar1->show();
        Label1->setText(QStringLiteral("Updating to version %1. Downloading files...").arg(FWebUpdate->NewVersionInfo()));
        FLastErrorStatus.clear();
        // repaint paints the download view at once instead of waiting for the event loop, because
        // DoUpdate runs next within this same call.
        repaint();
        if (FFirmwareUpdate) {
            // For firmware, every file in the list gets the device's folder as its target before
            // the download starts.
            for (TWebUpdateFileItem &File : FWebUpdate->FileList())
                File.TargetDir = FFirmwareUpdateTargetDir;
        }
        FWebUpdate->DoUpdate();
        // Clears the last status line so it does not linger under the outcome.
        Label2->clear();
    }
    // A cancel is checked before the restart and outcome branches. The window closes first, then a
    // message box over the parent reports the abort.
    if (FWebUpdate->Cancelled()) {
        aniDownload->Stop();
        aniDownload->hide();
        AdvProgressBar1->hide();
        imgGlobe->hide();
        // FUpdating is already false here, so outside dialog mode this reject takes the
        // StopConnection branch.
        reject();
        ShowMessageBox({.Parent = parentWidget(),
                        .Icon = QMessageBox::Information,
                        .Title = QStringLiteral("MyKestoMic"),
                        .Text = QStringLiteral("Update process aborted."),
                        .Default = QMessageBox::Ok});
    } else if (FWebUpdate->AppNeedsRestart()) {
        FRestart = true;
        imgOK->show();
        AdvProgressBar1->hide();
        aniDownload->Stop();
        aniDownload->hide();
        imgComputer->hide();
        imgOK->move(imgOK->x(), PictureTop);
        Label1->setText(QStringLiteral("Done. Click \"Restart and Apply Updates\" button to complete update process."));
        btAction->setText(QStringLiteral("&Restart and Apply Updates"));
        // Wider where the desktop's font needs more room for the caption.
        const int Width = qMax(RestartButtonWidth, btAction->sizeHint().width());
        const int Right = btAction->geometry().right();
        // Keeps the right edge fixed and grows the button leftward. At x 453 with width 100,
        // right() is 552, so a 150-wide button lands at x 552 + 1 - 150 = 403.
        btAction->setGeometry(Right + 1 - Width, btAction->y(), Width, btAction->height());
    } else {
        showDownloadOutcome();
    }
}

void TfmWebUpdateForm::showDownloadOutcome()
{
    // A failed download (a file that does not match its digest, a server error) must not
    // leave the window looking busy; neither must files that need no restart, or a program
    // whose files the package manager installs.
    aniDownload->Stop();
    aniDownload->hide();
    AdvProgressBar1->hide();
    imgGlobe->hide();
    imgComputer->hide();
    // A nonzero LastError wins over everything else, then an install command, then files left
    // waiting, and otherwise the update counts as installed. FLastErrorStatus holds the text of
    // the last status that came with an error code.
    if (const int Error = FWebUpdate->LastError(); Error != 0) {
        enterDialogMode(imgError, QStringLiteral("Error while downloading updates. Error code: %1").arg(Error));
        Label2->setText(FLastErrorStatus);
    } else if (const QString Command = FWebUpdate->InstallCommand(); !Command.isEmpty()) {
        enterDialogMode(imgOK, QStringLiteral("Done. Install the update with this command:"));
        Label2->setText(Command);
    } else if (const QStringList Waiting = FWebUpdate->WaitingFiles(); !Waiting.isEmpty()) {
        // Not ours to install, and no command we know installs it.
        enterDialogMode(imgOK, QStringLiteral("Done. The update was downloaded; install it from:"));
        Label2->setText(Waiting.join(QLatin1Char('\n')));
    } else {
        enterDialogMode(imgOK, QStringLiteral("Done. The update has been installed."));
    }
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Hides every other element, shows Picture centred with Text beneath it, and turns btAction into
// Close. Once FDialogMode is set, btAction and reject only close the window.
void TfmWebUpdateForm::enterDialogMode(QLabel *Picture, const QString &Text)
{
    Label1->clear();
    Label2->clear();
    lbInfo->hide();
    AdvProgressBar1->hide();
    aniDownload->Stop();
    aniDownload->hide();
    imgGlobe->hide();
    imgComputer->hide();
    btUpdateLater->hide();
    (Picture == imgOK ? imgError : imgOK)->hide();
    // Picture and text in the middle of the upper part.
    Picture->move(Picture->x(), OutcomeTop);
    Picture->show();
    // The text starts 16 pixels below the picture: 36 + 64 + 16 = 116.
    Label1->move(Label1->x(), OutcomeTop + PictureSize + 16);
    Label1->setText(Text);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    btAction->setText(QStringLiteral("&Close"));
    btAction->setEnabled(true);
    btAction->setFocus();
    FDialogMode = true;
}

void TfmWebUpdateForm::ShowUpdateOk()
{
    // exec runs the window modally and returns only when the user closes it.
    enterDialogMode(imgOK, QStringLiteral("No updates available. The current version is the latest one."));
    exec();
}

void TfmWebUpdateForm::ShowUpdateError(const QString &Msg, const QString &Detail)
{
    enterDialogMode(imgError, QStringLiteral("Error while checking for updates. %1").arg(Msg));
    Label2->setText(Detail);
    // Centres the detail under the centred message.
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    exec();
}

void TfmWebUpdateForm::btUpdateLaterClick()
{
    // Firmware updates have no deferral choices, so the button just closes the window. Otherwise
    // the menu opens just below the button.
    if (FFirmwareUpdate) {
        reject();
        return;
    }
    popLater->popup(btUpdateLater->mapToGlobal(QPoint(0, btUpdateLater->height())));
}

void TfmWebUpdateForm::reject()
{
    // While connecting or downloading, this marks the cancel and asks the component to stop. For
    // an offer not yet acted on, it calls StopConnection instead. In dialog mode it only closes.
    // QDialog::reject runs in every case.
    if (FConnecting) {
        // The fetch notices within a tenth of a second and ends the check.
        FCancelled = true;
        if (FConnection)
            FConnection->Cancel();
    } else if (FUpdating) {
        // The download notices at its next piece and ends; the window closes then.
        FCancelled = true;
        if (FWebUpdate)
            FWebUpdate->Cancel();
    } else if (!FDialogMode && FWebUpdate) {
        FWebUpdate->StopConnection();
    }
    QDialog::reject();
}

void TfmWebUpdateForm::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // After the base class handles the event, the window is centred on the available area of its
    // screen. Without a screen, the position is left unchanged.
    if (const QScreen *Screen = screen())
        move(Screen->availableGeometry().center() - rect().center());
}

void TfmWebUpdateForm::FileProgress(const QString &, qint64 Pos, qint64 Size)
{
    // Converts the current file's bytes into a position over the whole list with the shared rule,
    // using the active file's index and the file count. The maximum is written only when it
    // changes.
    const TUpdateProgress Step = configurator::FileProgress(Pos, Size, FWebUpdate->ActiveFile(), int(FWebUpdate->FileList().size()));
    if (AdvProgressBar1->maximum() != Step.Maximum)
        AdvProgressBar1->setMaximum(Step.Maximum);
    AdvProgressBar1->setValue(Step.Position);
    update();
}

void TfmWebUpdateForm::Status(const QString &StatusStr, int StatusCode, int ErrorCode)
{
    // Status text is shown only during a download. The text of any status that carries an error is
    // kept for showDownloadOutcome, and a cancelled status is passed on to the component as
    // Cancel.
    if (FUpdating)
        Label2->setText(StatusStr);
    if (ErrorCode != 0)
        FLastErrorStatus = StatusStr;
    if (StatusCode == wusCancelled)
        FWebUpdate->Cancel();
}

} // namespace kesto::configurator
