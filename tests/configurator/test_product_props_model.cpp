/*
 * Tests TmcProductPropsModel, a two-column item model (caption and value) over a product's
 * properties. PropsBed wraps a model over a valid fake product, or over none, and keeps Qt's model
 * tester attached in fatal mode. The tests cover the empty placeholder row with no product, and
 * how ShowProperties resets the rows to one object type's properties read for one object index.
 * They also check the display-value list, edits stored per object, which edits are refused, and
 * how SaveChanges clears edits and re-reads values. A product that becomes invalid leaves the
 * model empty.
 */
#include "FakeKitProduct.h"
#include "umcProductPropsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kesto::configurator;
using kesto::configurator::test::FakeProduct;
using kesto::configurator::test::MakeFakeProduct;

namespace {

// The model over a valid fake product (or none), checked by Qt's model tester for as long as
// it lives.
struct PropsBed {
    // Members are initialised before this body runs, so the tester already watches the model when
    // SetProduct is called, and any signal fault it emits fails the test. Valid is set first so
    // the model sees a live product.
    explicit PropsBed(bool withProduct = true)
    {
        fake->Valid = true;
        model.SetProduct(withProduct ? ProductPtr(fake) : ProductPtr());
    }
    // Reads the default display role of one cell; the tests compare it as text.
    QString text(int row, int column) const { return model.index(row, column).data().toString(); }

    // Declaration order matters: fake exists before the model and the model before the tester, and
    // destruction runs in reverse, so the tester is detached before the model goes.
    ComPtr<FakeProduct> fake = MakeFakeProduct();
    TmcProductPropsModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Flags of every shown caption cell; shown value cells add ItemIsEditable on top of these.
const Qt::ItemFlags Shown = Qt::ItemIsEnabled | Qt::ItemIsSelectable;

// With no product the model still reports one row, whose cells are empty and carry no flags, and
// setData on it is refused.
TEST(ProductPropsModel, HeadersAndTheEmptyRowWithoutAProduct)
{
    PropsBed bed(false);
    ASSERT_EQ(bed.model.columnCount(), 2);
    EXPECT_EQ(bed.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
    EXPECT_EQ(bed.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    EXPECT_TRUE(bed.model.IsEmpty());
    ASSERT_EQ(bed.model.rowCount(), 1);
    for (int column : {0, 1}) {
        EXPECT_TRUE(bed.text(0, column).isEmpty());
        EXPECT_EQ(bed.model.flags(bed.model.index(0, column)), Qt::NoItemFlags);
    }
    EXPECT_FALSE(bed.model.setData(bed.model.index(0, 1), QStringLiteral("1")));
}

// ShowProperties(type, index) replaces all rows at once, so exactly one modelReset is expected
// rather than row inserts.
TEST(ProductPropsModel, ShowingAnObjectTypeResetsToItsPropertiesWithTheObjectsValues)
{
    PropsBed bed;
    QSignalSpy reset(&bed.model, &QAbstractItemModel::modelReset);
    bed.model.ShowProperties(kesto::ot_Button, 2);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(bed.model.rowCount(), 3);
    // The button properties are the third to fifth; button property 1 reads the object index.
    const char *const captions[] = {"Event triggers", "Button property 1", "Button property 2"};
    const char *const values[] = {"Disabled", "Option2", "AOption0"};
    for (int row = 0; row < 3; ++row) {
        // Row r maps to property r + 2: row 0 is item 2 and row 2 is item 4.
        EXPECT_EQ(bed.model.RowProperty(row), bed.model.Properties().Items(row + 2));
        EXPECT_EQ(bed.text(row, 0), QLatin1String(captions[row]));
        EXPECT_EQ(bed.text(row, 1), QLatin1String(values[row]));
        EXPECT_EQ(bed.model.flags(bed.model.index(row, 0)), Shown) << "captions are not edited";
        EXPECT_EQ(bed.model.flags(bed.model.index(row, 1)), Shown | Qt::ItemIsEditable);
    }
    // A row past the last shown one maps to no property.
    EXPECT_EQ(bed.model.RowProperty(3), nullptr);
    EXPECT_EQ(bed.model.ObjectIndex(), 2);

    // An object type with no properties here leaves the model empty, with the one placeholder row
    // back.
    bed.model.ShowProperties(kesto::ot_LED, 0);
    EXPECT_TRUE(bed.model.IsEmpty());
    EXPECT_EQ(bed.model.rowCount(), 1);
}

// Before any ShowProperties the first row is the general property, a number, so its list is empty;
// button row 1 lists three options.
TEST(ProductPropsModel, AValueOffersItsDisplayValuesOrNoneForANumber)
{
    PropsBed bed;
    EXPECT_TRUE(bed.model.index(0, 1).data(TmcProductPropsModel::DispValuesRole).toStringList().isEmpty());
    bed.model.ShowProperties(kesto::ot_Button, 0);
    EXPECT_EQ(bed.model.index(1, 1).data(TmcProductPropsModel::DispValuesRole).toStringList(),
              (QStringList{QStringLiteral("Option0"), QStringLiteral("Option1"), QStringLiteral("Option2")}));
}

TEST(ProductPropsModel, AnEditIsStoredForTheShownObjectOnly)
{
    // Each case gives the shown type, the row edited, the property that row maps to, and the text
    // written.
    struct Case {
        const char *name;
        kesto::TObjectType type;
        int row, property;
        const char *text;
    };
    // For a button, row 1 maps to property 3 (row + 2); with ot_none, row 0 maps to property 1.
    for (const Case &c : {Case{"list", kesto::ot_Button, 1, 3, "Option0"}, Case{"number", kesto::ot_none, 0, 1, "12"}}) {
        SCOPED_TRACE(c.name);
        PropsBed bed;
        // Object index 1 is shown, so the edit belongs to object 1 only.
        bed.model.ShowProperties(c.type, 1);
        QSignalSpy changed(&bed.model, &QAbstractItemModel::dataChanged);
        const QModelIndex value = bed.model.index(c.row, 1);
        // setData uses the edit role by default; that is the role the model accepts.
        ASSERT_TRUE(bed.model.setData(value, QLatin1String(c.text)));
        ASSERT_EQ(changed.count(), 1);
        // The first dataChanged argument is the top-left index, which must be the edited cell.
        EXPECT_EQ(changed.at(0).at(0).toModelIndex(), value);
        EXPECT_EQ(bed.text(c.row, 1), QLatin1String(c.text));
        TmcProductProp *prop = bed.model.Properties().Items(c.property);
        // IsModified takes the object index, checked here for the shown object and for object 0.
        EXPECT_TRUE(prop->IsModified(1));
        EXPECT_FALSE(prop->IsModified(0)) << "other objects keep their values";
    }
}

// Three refusals: text that does not parse as a number, a write to the caption column, and a write
// through the display role instead of the edit role.
TEST(ProductPropsModel, ACaptionOrATextThatIsNoNumberIsRefused)
{
    PropsBed bed; // the general property: a number
    QSignalSpy changed(&bed.model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(bed.model.setData(bed.model.index(0, 1), QStringLiteral("many")));
    EXPECT_FALSE(bed.model.setData(bed.model.index(0, 0), QStringLiteral("Renamed")));
    EXPECT_FALSE(bed.model.setData(bed.model.index(0, 1), QStringLiteral("3"), Qt::DisplayRole));
    // A refused setData emits no dataChanged and leaves the properties unmodified.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(bed.text(0, 0), QStringLiteral("General Property"));
    EXPECT_EQ(bed.text(0, 1), QStringLiteral("0"));
    EXPECT_FALSE(bed.model.Properties().Modified());
}

// The edit to row 2 (property 4) is made before the spy, so only the signal from SaveChanges is
// counted.
TEST(ProductPropsModel, SavingClearsTheEditsAndRefreshesTheValues)
{
    PropsBed bed;
    bed.model.ShowProperties(kesto::ot_Button, 1);
    ASSERT_TRUE(bed.model.setData(bed.model.index(2, 1), QStringLiteral("AOption2")));
    QSignalSpy changed(&bed.model, &QAbstractItemModel::dataChanged);
    bed.model.SaveChanges();
    EXPECT_FALSE(bed.model.Properties().Modified());
    // One dataChanged spans the whole value column, from row 0 to row 2, rather than one signal
    // per row.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), bed.model.index(0, 1));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), bed.model.index(2, 1));
    // The product offers no write for these yet: the value read again is the product's own.
    EXPECT_EQ(bed.text(2, 1), QStringLiteral("AOption0"));
}

// Marking the fake invalid and then calling ShowProperties is enough to empty the model.
TEST(ProductPropsModel, AProductThatWentAwayShowsNoProperties)
{
    PropsBed bed;
    ASSERT_FALSE(bed.model.IsEmpty());
    bed.fake->Valid = false;
    bed.model.ShowProperties(kesto::ot_none, -1);
    EXPECT_TRUE(bed.model.IsEmpty());
}

} // namespace
