/*
 * The product page: tabs for device details, the action editor and a properties note, beside a
 * panel with the device picture and a "Missing Firmware" banner. SetProduct clears the previous
 * product, finds the picture row for the product id, and creates that picture once, then reuses it
 * for later products with the same row. For a bootloader, hotspots are off, the banner shows, and
 * only the details form gets the product. A click on a picture object goes through ObjectSelected
 * to the action editor, and after that the Configuration tab is shown.
 */
#include "fmcProduct.h"

#include "fmcActionEditor.h"
#include "fmcProductDetails.h"
#include "fmcProductFrame.h"
#include "fmcProductProps.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcPictureTable.h"

#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kesto::configurator {

namespace {

// A form filling its host, without margins.
void Embed(QWidget *form, QWidget *host)
{
    // The host must already have a layout; the pages built by Page have one.
    host->layout()->addWidget(form);
    // ClearProduct hides a picture when it leaves, so each embed must show it again.
    form->show();
}

QWidget *Page(const char *name, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    return page;
}

} // namespace

TfmProduct::TfmProduct(TKitObjects &kit, QWidget *parent)
    : QWidget(parent), FKit(kit), FPictures(PictureTable().size())
{
    setObjectName(QStringLiteral("fmProduct"));

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);

    pcMain = new QTabWidget(splitter);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsDevice = Page("tsDevice", pcMain);
    tsConfiguration = Page("tsConfiguration", pcMain);
    tsProperties = Page("tsProperties", pcMain);
    pcMain->addTab(tsDevice, QStringLiteral("&Device"));
    pcMain->addTab(tsConfiguration, QStringLiteral("&Configuration"));
    pcMain->addTab(tsProperties, QStringLiteral("Properties"));

    pnRight = new QWidget(splitter);
    pnRight->setObjectName(QStringLiteral("pnRight"));
    auto *right = new QVBoxLayout(pnRight);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    pnMissingFirmware = new QLabel(QStringLiteral("Missing Firmware"), pnRight);
    pnMissingFirmware->setObjectName(QStringLiteral("pnMissingFirmware"));
    pnMissingFirmware->setAlignment(Qt::AlignCenter);
    pnMissingFirmware->setFrameShape(QFrame::StyledPanel);
    pnMissingFirmware->setMargin(6);
    QFont bold = pnMissingFirmware->font();
    bold.setBold(true);
    pnMissingFirmware->setFont(bold);
    right->addWidget(pnMissingFirmware);
    pnPicture = Page("pnPicture", pnRight);
    right->addWidget(pnPicture, 1);

    splitter->addWidget(pcMain);
    splitter->addWidget(pnRight);
    // Extra width goes to the tabs, and the picture panel keeps its size.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    FDetailsForm = new TfmProductDetails(tsDevice);
    FActionEditor = new TfmActionEditor(FKit, tsConfiguration);
    // Kept informed of the product but shown in no tab: "Properties" holds only a note, so
    // that the empty page does not look broken.
    FProductProps = new TfmProductProps(this);
    FProductProps->hide();
    auto *note = new QLabel(QStringLiteral("This device has no further properties to set."), tsProperties);
    note->setObjectName(QStringLiteral("lbPropertiesNote"));
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setMargin(8);
    note->setWordWrap(true);
    tsProperties->layout()->addWidget(note);
    Embed(FDetailsForm, tsDevice);
    Embed(FActionEditor, tsConfiguration);
    // Hidden until a bootloader product is set.
    pnMissingFirmware->hide();
    pcMain->setCurrentIndex(0);
}

TfmProduct::~TfmProduct()
{
    // ConfirmCloseProduct then answers true without asking forms that are being deleted.
    FDestroying = true;
    // The forms go first, then the pictures (which the picture panel does not own).
    delete std::exchange(FDetailsForm, nullptr);
    delete std::exchange(FActionEditor, nullptr);
    delete std::exchange(FProductProps, nullptr);
    // Detached from the picture panel so it is destroyed through FPictures, not as one of the
    // panel's children.
    if (FPicture)
        FPicture->setParent(nullptr);
    FPicture = nullptr;
    FPictures.clear();
}

ProductPtr TfmProduct::Product() const
{
    return FProduct;
}

TmcHIDProductFrame *TfmProduct::Picture() const
{
    return FPicture;
}

TmcHIDProductFrame *TfmProduct::PictureFor(LONG productId)
{
    // An id outside 16 bits has no row: -1 or 0x10000 give nullptr.
    if (productId < 0 || productId > 0xFFFF)
        return nullptr;
    const TPictureRow *row = PictureRowFor(std::uint16_t(productId));
    if (!row)
        return nullptr;
    // The row's position in the table gives its slot: the third row uses slot 2.
    auto &instance = FPictures[std::size_t(row - PictureTable().data())];
    if (!instance)
        instance = TmcHIDProductFrame::Create(QLatin1String(row->PictureClass));
    return instance.get();
}

void TfmProduct::ClearProduct()
{
    if (FPicture) {
        // SetProduct connects again on each use of the picture, so without this the handler would
        // run once for every earlier use.
        disconnect(FPicture, &TmcHIDProductFrame::objectSelect, this, nullptr);
        FPicture->hide();
        pnPicture->layout()->removeWidget(FPicture);
        FPicture->setParent(nullptr);
        FPicture->SetHotspotsEnabled(false);
        // Kept for the next product of this picture, which starts with no object listed.
        FPicture->ClearSelection();
        FPicture = nullptr;
    }
    pnMissingFirmware->hide();
    FDetailsForm->SetProduct(nullptr);
    FActionEditor->SetProduct(nullptr);
    FProductProps->SetProduct(nullptr);
}

void TfmProduct::SetProduct(const ProductPtr &value)
{
    // A product that went away is cleared too: its picture would otherwise stay behind.
    if (FProduct || FPicture)
        ClearProduct();

    FProduct = value;
    // An invalid product is still kept in FProduct, and everything stays cleared.
    if (!ProductIsValid(FProduct.Get()))
        return;
    TmcHIDProductFrame *picture = PictureFor(KitValue(FProduct.Get(), &IkdProduct::get_ProductID, "ProductID"));
    // No picture row for this id: the forms stay cleared and no picture is shown.
    if (!picture)
        return;

    const bool bootloader = KitBool(FProduct.Get(), &IkdProduct::get_IsBootloader, "IsBootloader");
    // The width is stored so that a fit put off until the page is shown can still use it.
    FPictureWidth = picture->PictureWidth();
    FitPicturePanel();
    connect(picture, &TmcHIDProductFrame::objectSelect, this,
            HandlingExceptions([this](TmcHIDProductFrame *, int objectType, const QString &hint, bool selected, int index) {
                ObjectSelected(objectType, hint, selected, index);
            }));
    picture->SetHotspotsEnabled(!bootloader);
    pnMissingFirmware->setVisible(bootloader);
    FPicture = picture;
    Embed(picture, pnPicture);

    FDetailsForm->SetProduct(FProduct);
    // For a bootloader the action editor and properties keep the empty product ClearProduct gave
    // them.
    if (bootloader)
        return;
    FActionEditor->SetProduct(FProduct);
    FProductProps->SetProduct(FProduct);
}

void TfmProduct::FitPicturePanel()
{
    // A splitter spreads sizes in proportion to its own width: wait until it has one.
    if (!isVisible() || FPictureWidth <= 0) {
        // A fit waits for showEvent only when there is a width to apply.
        FFitPending = FPictureWidth > 0;
        return;
    }
    FFitPending = false;
    // The left side takes the rest, at least 1: width 800, handle 3 and picture 300 give 497.
    const int left = std::max(width() - splitter->handleWidth() - FPictureWidth, 1);
    splitter->setSizes({left, FPictureWidth});
}

void TfmProduct::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (FFitPending)
        FitPicturePanel();
}

void TfmProduct::ObjectSelected(int objectType, const QString &hint, bool selected, int index)
{
    if (!selected) {
        // Deselecting shows no object in the editor.
        FActionEditor->ShowActions(ot_none, -1, QString());
        return;
    }
    FActionEditor->ShowActions(objectType, index, hint);
    // After the click has been handled, not inside it.
    QMetaObject::invokeMethod(this, &TfmProduct::ShowConfiguration, Qt::QueuedConnection);
}

void TfmProduct::ShowConfiguration()
{
    pcMain->setCurrentWidget(tsConfiguration);
}

void TfmProduct::PerformButtonClick(int btnIndex)
{
    // With no picture the click is ignored.
    if (FPicture)
        FPicture->SimulateButtonClick(btnIndex);
}

bool TfmProduct::ConfirmCloseProduct()
{
    if (FDestroying)
        return true;
    // The action editor is asked first; a refusal there means the properties are never asked.
    if (FActionEditor && !FActionEditor->ConfirmCloseProfile())
        return false;
    return !FProductProps || FProductProps->ConfirmDiscardProperties();
}

void TfmProduct::OfferToSaveProfile()
{
    if (FActionEditor)
        FActionEditor->OfferToSaveProfile();
}

QString TfmProduct::CurrentProfile() const
{
    // Empty once the destructor has removed the editor.
    return FActionEditor ? FActionEditor->CurrentProfile() : QString();
}

void TfmProduct::RestoreProfile()
{
    if (FActionEditor)
        FActionEditor->RestoreProfile();
}

} // namespace kesto::configurator
