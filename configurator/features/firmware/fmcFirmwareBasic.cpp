/*
 * Runs the basic firmware-upgrade dialog: a file field with a browse button, and a download
 * button. The window has its own HID manager and a download job bound to that manager and to
 * FFirmware. SetProduct records the chosen kit device's identity and finds the matching HID
 * product in this manager. A click opens the package, runs the download, closes the package and
 * reports the result; a close asked for during the run is held until the run ends.
 */
#include "fmcFirmwareBasic.h"

#include "fmcFirmwareDevice.h"
#include "fmcMessageBox.h"
#include "umcExceptionHandler.h"
#include "umcShippedFirmware.h"
#include "umcUtils.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace kesto::configurator {

namespace {

constexpr QSize ClientSize(360, 92);

void showMessage(QWidget *Parent, const QString &Text)
{
    // Error texts name package files: never markup.
    ShowMessageBox({.Parent = Parent, .Title = QStringLiteral("MyKestoMic"), .Text = Text, .Format = Qt::PlainText});
}

} // namespace

TformFirmwareBasic::TformFirmwareBasic(TmcHIDManagerOptions Options, QWidget *Parent)
    : QDialog(Parent), FManager(std::make_unique<TmcHIDManager>(std::move(Options))),
      FDownload(std::make_unique<TmcFirmwareDownload>(FManager.get(), &FFirmware))
{
    setObjectName(QStringLiteral("formFirmwareBasic"));
    setWindowTitle(QStringLiteral("Firmware Upgrade"));
    buildForm();
    // A device that leaves is freed by the manager: never keep a pointer to it.
    FManager->SetOnProductRemoved([this](void *, TmcHIDProduct *AProduct) {
        if (AProduct == FProduct)
            FProduct = nullptr;
    });
}

// The removal callback captures this, so it is cleared before the window goes; otherwise a product
// removed during teardown would call into a destroyed window.
TformFirmwareBasic::~TformFirmwareBasic() { FManager->SetOnProductRemoved({}); }

void TformFirmwareBasic::buildForm()
{
    resize(ClientSize);

    auto *Main = new QVBoxLayout(this);
    auto *Row = new QHBoxLayout();
    Row->setSpacing(2);
    auto *Caption = new QLabel(QStringLiteral("&File:"), this);
    afneFirmware = new QLineEdit(this);
    afneFirmware->setObjectName(QStringLiteral("afneFirmware"));
    Caption->setBuddy(afneFirmware);
    btnBrowse = new QToolButton(this);
    btnBrowse->setObjectName(QStringLiteral("afneFirmwareBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    btnBrowse->setToolTip(QStringLiteral("Browse for a firmware file"));
    Row->addWidget(Caption);
    Row->addWidget(afneFirmware, 1);
    Row->addWidget(btnBrowse);
    Main->addLayout(Row);
    Main->addStretch(1);

    auto *Buttons = new QHBoxLayout();
    Buttons->addStretch(1);
    btnDownloadFirmware = new QPushButton(QStringLiteral("&Download Firmware"), this);
    btnDownloadFirmware->setObjectName(QStringLiteral("btnDownloadFirmware"));
    Buttons->addWidget(btnDownloadFirmware);
    Main->addLayout(Buttons);

    // Tab order runs from the file field to the browse button to the download button.
    setTabOrder(afneFirmware, btnBrowse);
    setTabOrder(btnBrowse, btnDownloadFirmware);

    connect(btnBrowse, &QToolButton::clicked, this, HandlingExceptions(&TformFirmwareBasic::browse, this));
    connect(btnDownloadFirmware, &QPushButton::clicked, this,
            HandlingExceptions(&TformFirmwareBasic::btnDownloadFirmwareClick, this));
}

void TformFirmwareBasic::SetProduct(const ProductPtr &Value)
{
    // FProduct is cleared first, so a null Value or an identity that is not found leaves none. A
    // null Value also gives an empty identity, whose ProductId of 0 stops the later search in the
    // click handler.
    FProduct = nullptr;
    FIdentity = Value ? KitProductInfo(Value.Get()) : TIkdProductInfo{};
    if (Value)
        FProduct = FindProduct(*FManager, FIdentity);
}

QString TformFirmwareBasic::FileName() const { return afneFirmware->text(); }

void TformFirmwareBasic::SetFileName(const QString &FileName) { afneFirmware->setText(FileName); }

void TformFirmwareBasic::browse()
{
    QFileDialog Dialog(this);
    Dialog.setObjectName(QStringLiteral("dlgFirmwareFile"));
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    Dialog.setNameFilter(QStringLiteral("Kesto Firmware Update file (*.kfw)"));
    Dialog.setDefaultSuffix(QStringLiteral("kfw"));
    // The user's packages and those shipped with the program, both a click away.
    const QString UserFolder = FirmwareFolder(false);
    const QStringList Shipped = ShippedFirmwareFolders(QCoreApplication::applicationDirPath());
    Dialog.setDirectory(FirmwareBrowseFolder(UserFolder, Shipped));
    QList<QUrl> Places = Dialog.sidebarUrls();
    for (const QString &Folder : QStringList{UserFolder} + Shipped)
        Places << QUrl::fromLocalFile(Folder);
    Dialog.setSidebarUrls(Places);
    // The current text preselects its file, made absolute against the working directory.
    if (const QFileInfo Current(FileName()); !FileName().isEmpty())
        Dialog.selectFile(Current.absoluteFilePath());
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty())
        SetFileName(Dialog.selectedFiles().first());
}

void TformFirmwareBasic::done(int Result)
{
    // The running job holds this window's manager and package.
    if (FDownload->Running()) {
        // The result is stored and applied at the end of btnDownloadFirmwareClick, once the job no
        // longer holds the manager and the package.
        FCloseWhenDone = Result;
        return;
    }
    QDialog::done(Result);
}

void TformFirmwareBasic::btnDownloadFirmwareClick()
{
    // A click that comes while the device manager waits, during a download, is not a new one.
    if (FDownload->Running())
        return;
    // Only an existing regular file passes; a folder or an empty field shows the message.
    if (!QFileInfo(FileName()).isFile()) {
        showMessage(this, QStringLiteral("Invalid file name or file does not exist"));
        return;
    }
    // A device that restarted since (after the last download) is another product object.
    if (!FProduct && FIdentity.ProductId != 0)
        FProduct = FindProduct(*FManager, FIdentity);
    // No product found, or a package that does not open, ends the click here without a message of
    // this method's own.
    if (!FProduct || !FFirmware.OpenFirmwareFile(FileName()))
        return;

    TmcDownloadOptions Options;
    Options.AlwaysEnterBootloader = true;
    Options.UseDetailsProductID = false;
    Options.WaitForRestart = false;
    // Cleared so that only a close asked for during this run is applied after it.
    FCloseWhenDone.reset();
    const TmcDownloadResult Result = FDownload->Run(FProduct, Options);
    FFirmware.CloseFirmwareFile();
    // The device restarts without being waited for; the next run finds it again.
    TmcHIDProduct *Ended = FDownload->Product();
    // The job's product is kept only if the manager still lists it. Otherwise FProduct stays null
    // and the next click searches by FIdentity.
    FProduct = HasProduct(*FManager, Ended) ? Ended : nullptr;

    if (Result == TmcDownloadResult::Succeeded)
        showMessage(this, QStringLiteral("Firmware update succesfully."));
    else if (Result == TmcDownloadResult::PackageRejected)
        showMessage(this, FDownload->ErrorText());
    else if (Result == TmcDownloadResult::TransportError && FDownload->Failure())
        CallHandlingExceptions([this] { std::rethrow_exception(FDownload->Failure()); });
    // std::exchange clears FCloseWhenDone and yields the held result, which closes the window now.
    if (const std::optional<int> Close = std::exchange(FCloseWhenDone, std::nullopt))
        QDialog::done(*Close);
}

} // namespace kesto::configurator
