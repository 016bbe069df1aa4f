/*
 * Shows the identity and capability values of one product as a two-column, read-only table of
 * label and value. The constructor builds the grid and calls Refresh before any product is set, so
 * the grid starts as a single empty, disabled row. SetProduct stores the product and refreshes.
 * Refresh walks a fixed table of label-and-reader pairs in order, and each reader asks the kit for
 * its value only when its row is filled, so a refresh shows the product as it is at that moment.
 */
#include "fmcProductDetails.h"

#include "fmcHelp.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace kesto::configurator {

namespace {

// Pairs a grid label with a reader that turns one kit value of the product into display text.
struct TDetailRow {
    const char *Property;
    std::function<QString(IkdProduct *)> Read;
};

QString TrueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString Decimal(LONG value)
{
    return QString::number(value);
}

// In display order; each value is read from the kit when its row is filled.
const std::vector<TDetailRow> &DetailRows()
{
    // Built once, on the first call, as a function-local static. The order of the entries here is
    // the order of the rows in the grid.
    static const std::vector<TDetailRow> rows{
        {"Product Name", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_Description, "Description"); }},
        {"Manufacturer", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_Manufacturer, "Manufacturer"); }},
        {"Serial Number", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_SerialNumber, "SerialNumber"); }},
        {"Vendor ID", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_VendorIDStr, "VendorIDStr"); }},
        {"Product ID", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_ProductIDStr, "ProductIDStr"); }},
        {"Firmware Version", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_FirmwareVersionStr, "FirmwareVersionStr"); }},
        {"Hardware Version", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_HardwareVersionStr, "HardwareVersionStr"); }},
        {"Bootloader Version", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_BootloaderVersionStr, "BootloaderVersionStr"); }},
        {"Configurable Parts", [](IkdProduct *p) { return Decimal(KitValue(p, &IkdProduct::get_ConfigurablePartCount, "ConfigurablePartCount")); }},
        {"Buttons", [](IkdProduct *p) { return Decimal(KitValue(p, &IkdProduct::get_ButtonCount, "ButtonCount")); }},
        {"Leds", [](IkdProduct *p) { return Decimal(KitValue(p, &IkdProduct::get_LedCount, "LedCount")); }},
        {"Has Microphone", [](IkdProduct *p) { return TrueFalse(KitBool(p, &IkdProduct::get_HasMicrophone, "HasMicrophone")); }},
        {"Has Speaker", [](IkdProduct *p) { return TrueFalse(KitBool(p, &IkdProduct::get_HasSpeaker, "HasSpeaker")); }},
        {"Is Bootloader", [](IkdProduct *p) { return TrueFalse(KitBool(p, &IkdProduct::get_IsBootloader, "IsBootloader")); }},
    };
    return rows;
}

QTableWidgetItem *ReadOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // The item itself also refuses edits, so it stays read-only even if the grid's edit triggers
    // are changed later.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

TfmProductDetails::TfmProductDetails(QWidget *parent)
    : QWidget(parent), grProperties(new QTableWidget(this))
{
    setObjectName(QStringLiteral("fmProductDetails"));
    setWindowTitle(QStringLiteral("Product Details"));

    grProperties->setObjectName(QStringLiteral("grProperties"));
    grProperties->setColumnCount(2);
    grProperties->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    grProperties->verticalHeader()->hide();
    // Rows are sized to the font, with 8 pixels to spare. For example, a 16 px font gives 24 px
    // rows.
    grProperties->verticalHeader()->setDefaultSectionSize(grProperties->fontMetrics().height() + 8);
    grProperties->setShowGrid(true);
    grProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grProperties->setSelectionBehavior(QAbstractItemView::SelectRows);
    grProperties->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grProperties->horizontalHeader()->setStretchLastSection(true);
    grProperties->setColumnWidth(0, 150);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grProperties, 1);
    TfmHelp::PlugIn(this, QStringLiteral("fmProductDetails"));

    // No product is set yet, so this produces the disabled, empty state.
    Refresh();
}

void TfmProductDetails::SetProduct(const ProductPtr &value)
{
    FProduct = value;
    Refresh();
}

void TfmProductDetails::Refresh()
{
    // A null or invalid product clears every cell and leaves one blank, disabled row, so no values
    // from the previous product remain on screen.
    if (!ProductIsValid(FProduct.Get())) {
        grProperties->clearContents();
        grProperties->setRowCount(1);
        grProperties->setEnabled(false);
        return;
    }
    // Painting is suspended while all the rows are rebuilt. The scope guard turns updates back on
    // at every exit, including an exception escaping from a reader, so the grid is never left
    // frozen.
    grProperties->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] { grProperties->setUpdatesEnabled(true); });
    grProperties->setEnabled(true);
    grProperties->clearContents();
    const auto &rows = DetailRows();
    grProperties->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        grProperties->setItem(row, 0, ReadOnlyItem(QString::fromLatin1(rows[row].Property)));
        // Each reader gets the raw pointer, which FProduct keeps alive for the whole loop.
        grProperties->setItem(row, 1, ReadOnlyItem(rows[row].Read(FProduct.Get())));
    }
}

} // namespace kesto::configurator
