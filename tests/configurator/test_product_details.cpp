/*
 * Tests TfmProductDetails, a two-column grid of fourteen property rows filled by SetProduct. The
 * cases cover the grid's empty state and headings, rows read from simulated devices of several
 * ids, a null or invalid product, a read that throws partway through, and values read once per
 * SetProduct call. Expected values come from the same Kit accessors the rows name, read from the
 * same product.
 */
#include "fmcProductDetails.h"

#include "FakeKitProduct.h"
#include "fmcHelp.h"
#include "PluggedProducts.h"
#include "umcExceptions.h"

#include <QGroupBox>
#include <QLayout>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// Returns nullptr if the form has no grid of that name; only the heading test checks for that.
QTableWidget *Grid(TfmProductDetails &form)
{
    return form.findChild<QTableWidget *>(QStringLiteral("grProperties"));
}

// A missing item reads as an empty string, so emptiness checks pass both for absent and for blank
// cells.
QString Cell(QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Booleans appear in the grid as the words True and False.
QString TrueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The rows as the product window's "&Device" tab shows them: the label and where the value
// comes from.
struct ExpectedRow {
    const char *property;
    std::function<QString(IkdProduct *)> value;
};
// The row index is the grid row: 14 rows, with Product ID at index 4, Firmware Version at index 5
// and Is Bootloader at index 13, the rows the later tests pick out.
const std::vector<ExpectedRow> &ExpectedRows()
{
    static const std::vector<ExpectedRow> rows{
        {"Product Name", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_Description, ""); }},
        {"Manufacturer", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_Manufacturer, ""); }},
        {"Serial Number", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_SerialNumber, ""); }},
        {"Vendor ID", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_VendorIDStr, ""); }},
        {"Product ID", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_ProductIDStr, ""); }},
        {"Firmware Version", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_FirmwareVersionStr, ""); }},
        {"Hardware Version", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_HardwareVersionStr, ""); }},
        {"Bootloader Version", [](IkdProduct *p) { return KitText(p, &IkdProduct::get_BootloaderVersionStr, ""); }},
        {"Configurable Parts", [](IkdProduct *p) { return QString::number(KitValue(p, &IkdProduct::get_ConfigurablePartCount, "")); }},
        {"Buttons", [](IkdProduct *p) { return QString::number(KitValue(p, &IkdProduct::get_ButtonCount, "")); }},
        {"Leds", [](IkdProduct *p) { return QString::number(KitValue(p, &IkdProduct::get_LedCount, "")); }},
        {"Has Microphone", [](IkdProduct *p) { return TrueFalse(KitBool(p, &IkdProduct::get_HasMicrophone, "")); }},
        {"Has Speaker", [](IkdProduct *p) { return TrueFalse(KitBool(p, &IkdProduct::get_HasSpeaker, "")); }},
        {"Is Bootloader", [](IkdProduct *p) { return TrueFalse(KitBool(p, &IkdProduct::get_IsBootloader, "")); }},
    };
    return rows;
}

// The state with nothing shown: one row with empty or absent cells and a disabled grid.
void ExpectOneEmptyDisabledRow(TfmProductDetails &form)
{
    QTableWidget *grid = Grid(form);
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_TRUE(Cell(grid, 0, 0).isEmpty());
    EXPECT_TRUE(Cell(grid, 0, 1).isEmpty());
    EXPECT_FALSE(grid->isEnabled());
}

TEST(ProductDetails, CaptionAndColumnHeadings)
{
    TfmProductDetails form;
    QTableWidget *grid = Grid(form);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Product Details"));
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Property"));
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    ExpectOneEmptyDisabledRow(form);

    // The help panel below the grid, under the form's own name.
    auto *help = form.findChild<TfmHelp *>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->FormName(), QStringLiteral("fmProductDetails"));
    EXPECT_EQ(help->findChild<QGroupBox *>(QStringLiteral("gbHelp"))->title(), QStringLiteral("Product Details Help"));
    // Activating the layout sets the child geometries at once, so the help panel can be shown to
    // lie at or below the grid's bottom edge.
    form.resize(400, 600);
    form.layout()->activate();
    EXPECT_GE(help->geometry().top(), grid->geometry().bottom());
}

// Simulated devices of several kinds: every row reads what the kit says of the product.
class ProductDetailsOfDevice : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(ProductDetailsOfDevice, RowsShowTheProductsValues)
{
    SimKitObjects kit;
    // One id gives one simulated product, asserted before indexing.
    PluggedProducts plugged(kit, {GetParam()});
    ASSERT_EQ(plugged.products.size(), 1u);
    IkdProduct *product = plugged.products[0].Get();

    TfmProductDetails form;
    form.SetProduct(plugged.products[0]);
    QTableWidget *grid = Grid(form);
    EXPECT_TRUE(grid->isEnabled());
    ASSERT_EQ(grid->rowCount(), int(ExpectedRows().size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(grid, row, 0), QString::fromLatin1(ExpectedRows()[row].property));
        EXPECT_EQ(Cell(grid, row, 1), ExpectedRows()[row].value(product));
        // Each value item is also not editable by itself, besides the grid's NoEditTriggers.
        EXPECT_FALSE(grid->item(row, 1)->flags() & Qt::ItemIsEditable);
    }
}

// A microphone, a foot switch, a desk device with speaker and a bootloader.
INSTANTIATE_TEST_SUITE_P(Devices, ProductDetailsOfDevice, ::testing::Values(0x7203, 0x7301, 0x7201, 0x7002));

TEST(ProductDetails, BootloaderDeviceReadsIsBootloaderTrue)
{
    SimKitObjects kit;
    PluggedProducts plugged(kit, {0x7002});
    ASSERT_EQ(plugged.products.size(), 1u);
    TfmProductDetails form;
    form.SetProduct(plugged.products[0]);
    // Row 13 is the last row, Is Bootloader; 0x7002 is the bootloader device.
    EXPECT_EQ(Cell(Grid(form), 13, 0), QStringLiteral("Is Bootloader"));
    EXPECT_EQ(Cell(Grid(form), 13, 1), QStringLiteral("True"));
}

TEST(ProductDetails, NoOrInvalidProductLeavesOneEmptyDisabledRow)
{
    SimKitObjects kit;
    PluggedProducts plugged(kit, {0x7203});
    ASSERT_EQ(plugged.products.size(), 1u);
    ComPtr<FakeProduct> invalid = MakeFakeProduct();
    invalid->Valid = false;

    const std::vector<std::pair<const char *, ProductPtr>> cases{
        {"nothing", nullptr},
        {"invalid product", ProductPtr(invalid.Get())},
    };
    // Each form first shows a real product with 14 rows, so the checks prove that SetProduct
    // clears back to the empty row; Product() then returns exactly what was given, null or
    // invalid.
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        TfmProductDetails form;
        form.SetProduct(plugged.products[0]);
        ASSERT_EQ(Grid(form)->rowCount(), 14);
        form.SetProduct(value);
        ExpectOneEmptyDisabledRow(form);
        EXPECT_EQ(form.Product(), value);
    }
}

TEST(ProductDetails, ReadErrorReachesTheCallerAndKeepsTheRowsReadSoFar)
{
    ComPtr<FakeProduct> product = MakeFakeProduct();
    // Reading FirmwareVersionStr, the sixth row, throws FailMessage.
    product->FailMember = QStringLiteral("FirmwareVersionStr");

    TfmProductDetails form;
    try {
        form.SetProduct(ProductPtr(product.Get()));
        // Reached only when SetProduct did not throw.
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), product->FailMessage);
    }
    QTableWidget *grid = Grid(form);
    // After the throw the grid is still enabled and repainting; all 14 rows exist, rows 0 to 4
    // keep their values and rows 5 to 13 stay empty.
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_TRUE(grid->updatesEnabled());
    ASSERT_EQ(grid->rowCount(), 14);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(Cell(grid, row, 1), ExpectedRows()[row].value(product.Get())) << row;
    for (int row = 5; row < 14; ++row)
        EXPECT_TRUE(Cell(grid, row, 1).isEmpty()) << row;
}

TEST(ProductDetails, ValuesAreReadOnceWhenTheProductIsGiven)
{
    ComPtr<FakeProduct> product = MakeFakeProduct();
    product->ProductID = 0x7201;
    TfmProductDetails form;
    form.SetProduct(ProductPtr(product.Get()));
    const QString shown = Cell(Grid(form), 4, 1);
    // The cast is needed because KitText takes an IkdProduct pointer.
    EXPECT_EQ(shown, KitText(static_cast<IkdProduct *>(product.Get()), &IkdProduct::get_ProductIDStr, ""));

    product->ProductID = 0x7A11;   // the product changes while shown: the grid stays
    EXPECT_EQ(Cell(Grid(form), 4, 1), shown);
    form.SetProduct(ProductPtr(product.Get()));   // given again: read again
    EXPECT_EQ(Cell(Grid(form), 4, 1), KitText(static_cast<IkdProduct *>(product.Get()), &IkdProduct::get_ProductIDStr, ""));
    EXPECT_NE(Cell(Grid(form), 4, 1), shown);
}

} // namespace
