#include "fmcFirmwareUpdate.h"

#include "fmcFirmwareDevice.h"
#include "fmcMessageBox.h"
#include "umcExceptionHandler.h"
#include "umcShippedFirmware.h"
#include "umcUsbRemover.h"
#include "umcUtils.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>

namespace kesto::configurator {

namespace {

const QString BoxTitle = QStringLiteral("MyKestoMic");

constexpr QSize ClientSize(507, 406);
constexpr QSize MinimumClientSize(300, 300);
constexpr int Border = 3;
constexpr int VersionGroupHeight = 41;
constexpr int VersionFontPixels = 16;
constexpr int SplitterWidth = 3;
constexpr int DateColumnWidth = 100;
constexpr int HistoryVersionColumnWidth = 75;

void showBox(QWidget *Parent, QMessageBox::Icon Icon, const QString &Text)
{
    // Texts may carry what a package file or the update site said: never markup.
    ShowMessageBox({.Parent = Parent, .Icon = Icon, .Title = BoxTitle, .Text = Text, .Format = Qt::PlainText});
}

// A read-only report list of whole rows in the order they were added; the last column
// takes the width that is left.
QTreeView *makeReportList(const char *Name, QAbstractItemModel *Model, QWidget *Parent)
{
    auto *List = new QTreeView(Parent);
    List->setObjectName(QLatin1String(Name));
    List->setModel(Model);
    List->setRootIsDecorated(false);
    List->setItemsExpandable(false);
    List->setUniformRowHeights(true);
    List->setAllColumnsShowFocus(true);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->header()->setStretchLastSection(true);
    List->header()->setSectionsMovable(false);
    return List;
}

// A caption above a list, the two as one pane of the splitter.
QWidget *captionedList(const QString &Caption, QTreeView *List, QWidget *Parent)
{
    auto *Pane = new QWidget(Parent);
    auto *Layout = new QVBoxLayout(Pane);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    auto *Label = new QLabel(Caption, Pane);
    Label->setBuddy(List);
    // Item views do not take their name from a buddy label.
    List->setAccessibleName(Caption);
    Layout->addWidget(Label);
    List->setParent(Pane);
    Layout->addWidget(List);
    return Pane;
}

} // namespace

TfmFirmwareUpdate::TfmFirmwareUpdate(TmcHIDManagerOptions Options, QWidget *Parent)
    : QDialog(Parent), FManager(std::make_unique<TmcHIDManager>(std::move(Options))),
      FDownload(std::make_unique<TmcFirmwareDownload>(FManager.get(), &FFirmware)),
      FUsbRemoverServer(TUsbRemover::DefaultServerName())
{
    setObjectName(QStringLiteral("fmFirmwareUpdate"));
    setWindowTitle(QStringLiteral("Firmware Update"));
    buildForm();

    // A device that leaves is freed by the manager: never keep a pointer to it.
    FManager->SetOnProductRemoved([this](void *, TmcHIDProduct *AProduct) {
        if (AProduct == FProduct)
            FProduct = nullptr;
    });
    connect(FDownload.get(), &TmcFirmwareDownload::phaseChanged, this, &TfmFirmwareUpdate::showPhase);
    connect(FDownload.get(), &TmcFirmwareDownload::progressChanged, pbStatus, &QProgressBar::setValue);
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
            &TfmFirmwareUpdate::UpdateActions);
    UpdateActions();
}

TfmFirmwareUpdate::~TfmFirmwareUpdate()
{
    // The models go before the views that show them.
    disconnect(lvFWList->selectionModel(), nullptr, this, nullptr);
    FManager->SetOnProductRemoved({});
}

void TfmFirmwareUpdate::buildForm()
{
    resize(ClientSize);
    setMinimumSize(MinimumClientSize);
    setSizeGripEnabled(false); // the status bar has its own

    auto *Main = new QVBoxLayout(this);
    Main->setContentsMargins(0, 0, 0, 0);
    Main->setSpacing(0);

    auto *Body = new QVBoxLayout();
    Body->setContentsMargins(Border, Border, Border, Border);
    Body->setSpacing(4);
    Main->addLayout(Body, 1);

    auto *grVersion = new QGroupBox(QStringLiteral("Current firmware version"), this);
    grVersion->setFixedHeight(VersionGroupHeight);
    auto *VersionLayout = new QHBoxLayout(grVersion);
    VersionLayout->setContentsMargins(8, 0, 8, 0);
    lblCurFirmwareVers = new QLabel(QStringLiteral("1.0"), grVersion);
    lblCurFirmwareVers->setObjectName(QStringLiteral("lblCurFirmwareVers"));
    QFont VersionFont(QStringLiteral("Arial"));
    VersionFont.setPixelSize(VersionFontPixels);
    VersionFont.setBold(true);
    lblCurFirmwareVers->setFont(VersionFont);
    lblCurFirmwareVers->setTextInteractionFlags(Qt::TextSelectableByMouse);
    VersionLayout->addWidget(lblCurFirmwareVers);
    Body->addWidget(grVersion);

    lvFWList = makeReportList("lvFWList", &FPackages, this);
    // Long paths keep the file's own name in sight.
    lvFWList->setTextElideMode(Qt::ElideMiddle);
    lvFWList->header()->resizeSection(1, DateColumnWidth);
    lvFWHistory = makeReportList("lvFWHistory", &FHistory, this);
    lvFWHistory->header()->resizeSection(0, HistoryVersionColumnWidth);

    auto *Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setHandleWidth(SplitterWidth);
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(captionedList(QStringLiteral("Available firmwares"), lvFWList, Splitter));
    Splitter->addWidget(captionedList(QStringLiteral("Revision history"), lvFWHistory, Splitter));
    Body->addWidget(Splitter, 1);

    pbStatus = new QProgressBar(this);
    pbStatus->setObjectName(QStringLiteral("pbStatus"));
    pbStatus->setRange(0, 100);
    pbStatus->setValue(0);
    pbStatus->hide();
    Body->addWidget(pbStatus);

    auto *Buttons = new QHBoxLayout();
    btnCheckOnline = new QPushButton(QStringLiteral("Check &Online"), this);
    btnCheckOnline->setObjectName(QStringLiteral("btnCheckOnline"));
    // Return keeps pressing the window's own buttons.
    btnCheckOnline->setAutoDefault(false);
    btnCheckOnline->hide();
    Buttons->addWidget(btnCheckOnline);
    Buttons->addStretch(1);
    btnUpdate = new QPushButton(QStringLiteral("Update"), this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    Buttons->addWidget(btnUpdate);
    Buttons->addWidget(btnCancel);
    Body->addLayout(Buttons);

    sbFirmware = new QStatusBar(this);
    sbFirmware->setObjectName(QStringLiteral("sbFirmware"));
    Main->addWidget(sbFirmware);

    setTabOrder(lvFWList, lvFWHistory);
    setTabOrder(lvFWHistory, btnCheckOnline);
    setTabOrder(btnCheckOnline, btnUpdate);
    setTabOrder(btnUpdate, btnCancel);

    connect(lvFWList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            HandlingExceptions(&TfmFirmwareUpdate::lvFWListSelectItem, this));
    connect(btnUpdate, &QPushButton::clicked, this, HandlingExceptions(&TfmFirmwareUpdate::btnUpdateClick, this));
    connect(btnCheckOnline, &QPushButton::clicked, this, HandlingExceptions(&TfmFirmwareUpdate::btnCheckOnlineClick, this));
    connect(btnCancel, &QPushButton::clicked, this, &TfmFirmwareUpdate::reject);
}

void TfmFirmwareUpdate::SetProduct(const ProductPtr &Value)
{
    FProduct = nullptr;
    FProduct = FindKitProduct(*FManager, Value.Get());
    if (!FProduct)
        return;
    lblCurFirmwareVers->setText(FProduct->FirmwareVersionStr());
    showStatus(QStringLiteral("Selecting Firmware..."));
    FillFirmwareList();
}

void TfmFirmwareUpdate::FillFirmwareList()
{
    lvFWList->setUpdatesEnabled(false);
    FPackages.SetPackages(FProduct ? MatchingPackages(FFirmware, FirmwarePackageFiles(), FProduct)
                                   : std::vector<TmcFirmwarePackage>{});
    lvFWListSelectItem();
    // The package found last.
    if (const int Rows = FPackages.rowCount(); Rows > 0)
        lvFWList->setCurrentIndex(FPackages.index(Rows - 1, 0));
    lvFWList->setUpdatesEnabled(true);
}

int TfmFirmwareUpdate::selectedRow() const
{
    const QModelIndexList Rows = lvFWList->selectionModel()->selectedRows();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

void TfmFirmwareUpdate::lvFWListSelectItem()
{
    lvFWHistory->setUpdatesEnabled(false);
    FHistory.Clear();
    if (const int Row = selectedRow(); Row >= 0) {
        const QString FileName = FPackages.Package(Row).FileName;
        // A handle of its own: a row chosen during a download must not close the package
        // being written.
        TmcFirmware Reader;
        if (QFileInfo::exists(FileName))
            FHistory.Load(Reader, FileName);
    }
    lvFWHistory->setUpdatesEnabled(true);
}

void TfmFirmwareUpdate::UpdateActions()
{
    btnUpdate->setEnabled(selectedRow() >= 0 && !FDownloading);
    btnCheckOnline->setEnabled(FProduct && !FDownloading);
}

void TfmFirmwareUpdate::SetOnlineCheck(TOnlineCheck Check)
{
    FOnlineCheck = std::move(Check);
    btnCheckOnline->setVisible(bool(FOnlineCheck));
}

void TfmFirmwareUpdate::btnCheckOnlineClick()
{
    if (!FOnlineCheck || !FProduct || FDownloading)
        return;
    const QString Status = FOnlineCheck(*FProduct);
    FillFirmwareList();
    if (!Status.isEmpty())
        sbFirmware->showMessage(Status);
}

void TfmFirmwareUpdate::done(int Result)
{
    // The running job holds this window's manager and package: Abort, Escape, the close box
    // and an outside close only take effect once it has ended.
    if (FDownloading) {
        FCancelWhenDone = true;
        return;
    }
    QDialog::done(Result);
}

void TfmFirmwareUpdate::btnUpdateClick()
{
    // A click queued before the button was disabled, run by the manager's wait, would open
    // another package into the handle being written.
    if (FDownloading)
        return;
    const int Row = selectedRow();
    const QString FileName = Row >= 0 ? FPackages.Package(Row).FileName : QString();
    if (QFileInfo(FileName).isFile())
        UpdateFromFile(FileName);
    else
        showBox(this, QMessageBox::NoIcon, QStringLiteral("Invalid file name or file does not exist."));
}

void TfmFirmwareUpdate::showStatus(const QString &Text)
{
    // The status bar paints a new message at once, also during the block writes.
    sbFirmware->showMessage(Text);
}

void TfmFirmwareUpdate::showPhase(TmcDownloadPhase Phase)
{
    switch (Phase) {
    case TmcDownloadPhase::Writing:
        showStatus(QStringLiteral("Writing firmware to device..."));
        break;
    case TmcDownloadPhase::Validating:
        showStatus(QStringLiteral("Validating firmware download..."));
        break;
    case TmcDownloadPhase::Restarting:
        pbStatus->setValue(pbStatus->maximum());
        showStatus(QStringLiteral("Restarting KX Device..."));
        break;
    default:
        break;
    }
}

void TfmFirmwareUpdate::UpdateFromFile(const QString &FileName)
{
    if (!FProduct || !FFirmware.OpenFirmwareFile(FileName))
        return;

    FDownloading = true;
    FCancelWhenDone = false;
    btnUpdate->setEnabled(false);
    btnCheckOnline->setEnabled(false);
    btnCancel->setText(QStringLiteral("Abort"));
    showStatus(QStringLiteral("Preparing to update..."));
    pbStatus->setValue(0);
    pbStatus->show();

    // Asks the outside service to act on the device's USB entries; it may not be there.
    TUsbRemover(FUsbRemoverServer).Call(FFirmware.Information().VID(), UsbRemoverMask(FFirmware.Information().PID()));

    const TmcDownloadResult Result = FDownload->Run(FProduct);
    // The product the job ended with, while it is still there: the restarted device, or the
    // bootloader after a failed write, which can be updated again.
    TmcHIDProduct *Ended = FDownload->Product();
    FProduct = HasProduct(*FManager, Ended) ? Ended : nullptr;

    std::optional<QDialog::DialogCode> Close;
    if (FCancelWhenDone)
        Close = QDialog::Rejected;
    switch (Result) {
    case TmcDownloadResult::Succeeded:
        showBox(this, QMessageBox::Information, QStringLiteral("Firmware updated succesfully."));
        Close = QDialog::Accepted;
        break;
    case TmcDownloadResult::NoBootloader:
        Close = QDialog::Rejected;
        break;
    case TmcDownloadResult::ValidationFailed:
        showBox(this, QMessageBox::Critical, QStringLiteral("Error on firmware validation."));
        Close = QDialog::Rejected;
        break;
    case TmcDownloadResult::PackageRejected:
        showBox(this, QMessageBox::Critical, FDownload->ErrorText());
        break;
    default:
        break;
    }

    FFirmware.CloseFirmwareFile();
    FDownloading = false;
    FCancelWhenDone = false;
    btnUpdate->setEnabled(true);
    btnCheckOnline->setEnabled(true);
    btnCancel->setText(QStringLiteral("Cancel"));
    pbStatus->hide();

    if (Result == TmcDownloadResult::TransportError && FDownload->Failure())
        CallHandlingExceptions([this] { std::rethrow_exception(FDownload->Failure()); });
    if (Close)
        done(*Close);
}

} // namespace kesto::configurator
