/*
 * Tests the device property list and the form that shows it. A fake kit product is switched
 * between valid, invalid and bootloader mode and loaded into TmcProductProps. The list tests check
 * the five properties a valid product yields, their display text per object index, how edits set
 * the modified mark, and that saving writes only modified values and forces a fresh read. The form
 * tests drive TfmProductProps through its grid: SetProduct loads the properties and ShowProperties
 * picks the rows for one object type and index. Cell editors commit through the model, and
 * ConfirmDiscardProperties is answered through a message-box helper.
 */
#include "FakeKitProduct.h"
#include "ModalAnswer.h"
#include "fmcProductProps.h"
#include "umcProductProps.h"

#include "TestCaseName.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <optional>
#include <ostream>

using namespace kesto::configurator;
using kesto::configurator::test::FakeProduct;
using kesto::configurator::test::MakeFakeProduct;

namespace {

// A kit product as valid, invalid or in bootloader mode as the test wants; the properties
// ask nothing else of it.
enum class Kind { None, Valid, Invalid, Bootloader };

struct ProductBed {
    // Each bed has one fake. plug reconfigures it and returns that same fake, so every ProductPtr
    // from one bed refers to one object.
    ComPtr<FakeProduct> fake = MakeFakeProduct();

    ProductPtr plug(Kind kind = Kind::Valid)
    {
        // None yields a null pointer, which the properties treat the same as an invalid product.
        if (kind == Kind::None)
            return nullptr;
        // Only Invalid clears Valid, so a bootloader product is also valid here. The form cases
        // show it still gets no rows.
        fake->Valid = kind != Kind::Invalid;
        fake->Bootloader = kind == Kind::Bootloader;
        return ProductPtr(fake);
    }
};

// The property list of a valid product.
struct LoadedProps : ProductBed {
    TmcProductProps props;
    // Loads in the constructor, so each test starts with the five properties of a valid product
    // and nothing modified.
    LoadedProps() { props.LoadProductProperties(plug()); }
};

// ---- The property list ---------------------------------------------------------------

struct PropRow {
    const char *caption;
    kesto::TObjectType type;
    QStringList values;
};

TEST(ProductProps, ValidProductHasTheFivePropertiesInOrder)
{
    LoadedProps bed;
    TmcProductProps &props = bed.props;

    const std::vector<PropRow> expected{
        {"DSP Noise reduction", kesto::ot_Mic, {QStringLiteral("Disabled"), QStringLiteral("Enabled")}},
        {"General Property", kesto::ot_none, {}},
        {"Event triggers", kesto::ot_Button, {QStringLiteral("Disabled"), QStringLiteral("Enabled")}},
        {"Button property 1", kesto::ot_Button, {QStringLiteral("Option0"), QStringLiteral("Option1"), QStringLiteral("Option2")}},
        {"Button property 2", kesto::ot_Button, {QStringLiteral("AOption0"), QStringLiteral("AOption1"), QStringLiteral("AOption2")}},
    };
    ASSERT_EQ(props.Count(), int(expected.size()));
    for (int i = 0; i < props.Count(); ++i) {
        SCOPED_TRACE(expected[size_t(i)].caption);
        TmcProductProp *prop = props.Items(i);
        EXPECT_EQ(prop->Caption(), QLatin1String(expected[size_t(i)].caption));
        EXPECT_EQ(prop->ObjType(), expected[size_t(i)].type);
        QStringList values;
        prop->GetDispValues(values);
        EXPECT_EQ(values, expected[size_t(i)].values);
        // A property is a list exactly when it has display values; the one without values is an
        // integer.
        EXPECT_EQ(prop->PropType(), values.isEmpty() ? TmcPropType::ptInteger : TmcPropType::ptList);
    }
    EXPECT_FALSE(props.Modified());
}

TEST(ProductProps, NoPropertiesWithoutAValidProduct)
{
    for (Kind kind : {Kind::None, Kind::Invalid}) {
        SCOPED_TRACE(int(kind));
        ProductBed bed;
        TmcProductProps props;
        props.LoadProductProperties(bed.plug(kind));
        EXPECT_EQ(props.Count(), 0);
        // GetItem throws kesto::Exception for index 0 of the empty list.
        EXPECT_THROW(props.GetItem(0), kesto::Exception);
    }

    // Reloading for another product drops the properties of the last one.
    ProductBed bed;
    TmcProductProps props;
    props.LoadProductProperties(bed.plug());
    ASSERT_EQ(props.Count(), 5);
    // Reloading with a null product clears the five properties loaded just before.
    props.LoadProductProperties(ProductPtr());
    EXPECT_EQ(props.Count(), 0);
}

struct DispCase {
    const char *name;
    int property;
    int objIndex;
    const char *text;
};
// Lets gtest print the case by its name instead of its raw bytes.
void PrintTo(const DispCase &c, std::ostream *os) { *os << c.name; }

class ProductPropDisplay : public ::testing::TestWithParam<DispCase> {};

TEST_P(ProductPropDisplay, ShowsTheValueAsNumberOrListText)
{
    const DispCase &c = GetParam();
    LoadedProps bed;
    TmcProductProps &props = bed.props;
    EXPECT_EQ(props.Items(c.property)->GetDispValue(c.objIndex), QLatin1String(c.text));
}

// General Property reads 0, but object indexes 32 and -1 give empty text. Button property 1 shows
// the option at the object's own index, and index 3 falls past its three options into empty text.
// Button property 2 shows its first option even for object 31.
INSTANTIATE_TEST_SUITE_P(
    Values, ProductPropDisplay,
    ::testing::Values(DispCase{"NoiseReductionReadsDisabled", 0, 0, "Disabled"},
                      DispCase{"GeneralPropertyReadsZero", 1, 0, "0"},
                      DispCase{"EventTriggersReadDisabled", 2, 5, "Disabled"},
                      // Button property 1 reads the object's own index.
                      DispCase{"ButtonProperty1OfObject0", 3, 0, "Option0"},
                      DispCase{"ButtonProperty1OfObject2", 3, 2, "Option2"},
                      DispCase{"ValueBeyondTheListIsEmpty", 3, 3, ""},
                      DispCase{"ButtonProperty2ReadsFirst", 4, 31, "AOption0"},
                      DispCase{"IndexOutOfRangeIsEmpty", 1, 32, ""},
                      DispCase{"NegativeIndexIsEmpty", 1, -1, ""}),
    CaseName<DispCase>);

struct EditCase {
    const char *name;
    int property;
    bool readFirst;   // the value was read (loaded) before the edit
    const char *text; // what the editor gives
    // Expected IsModified and Modified after the edit.
    bool modified;
    // What GetDispValue returns afterwards.
    const char *shown;
};
void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

class ProductPropEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(ProductPropEdit, MarksModifiedWhenNewOrDifferent)
{
    const EditCase &c = GetParam();
    LoadedProps bed;
    TmcProductProps &props = bed.props;
    TmcProductProp *prop = props.Items(c.property);
    // Object 1 is edited; object 0 is checked at the end to stay unmarked.
    const int object = 1;
    // Reading first loads the device value, so the edit is compared with it. Without reading, even
    // an equal value counts as modified.
    if (c.readFirst)
        prop->GetDispValue(object);
    prop->SetDispValue(object, QLatin1String(c.text));
    EXPECT_EQ(prop->IsModified(object), c.modified);
    EXPECT_EQ(props.Modified(), c.modified);
    // SetDispValue leaves the object loaded, so the next GetDispValue returns the edited value
    // without asking the device.
    EXPECT_TRUE(prop->IsLoaded(object));
    EXPECT_EQ(prop->GetDispValue(object), QLatin1String(c.shown));
    EXPECT_FALSE(prop->IsModified(0)) << "other objects keep their marks";
}

// Option9 is not among the options, so it counts as modified yet displays as empty, like a value
// beyond the list.
INSTANTIATE_TEST_SUITE_P(
    Edits, ProductPropEdit,
    ::testing::Values(EditCase{"SameNumberAfterReading", 1, true, "0", false, "0"},
                      EditCase{"OtherNumberAfterReading", 1, true, "7", true, "7"},
                      EditCase{"SameNumberWithoutReading", 1, false, "0", true, "0"},
                      EditCase{"SameListTextAfterReading", 3, true, "Option1", false, "Option1"},
                      EditCase{"OtherListTextAfterReading", 3, true, "Option2", true, "Option2"},
                      EditCase{"ListTextNotInTheList", 3, true, "Option9", true, ""}),
    CaseName<EditCase>);

TEST(ProductProps, NumberPropertyRefusesText)
{
    LoadedProps bed;
    TmcProductProps &props = bed.props;
    // Text that is not a number and object index 32 both throw, and neither leaves a modification
    // behind.
    EXPECT_THROW(props.Items(1)->SetDispValue(0, QStringLiteral("many")), kesto::Exception);
    EXPECT_THROW(props.Items(1)->SetDispValue(32, QStringLiteral("1")), kesto::Exception);
    EXPECT_FALSE(props.Modified());
}

// A property whose getter and setter record what they are asked.
struct RecordingProp {
    // Object indexes the getter was asked for.
    std::vector<int> reads;
    // Index and value pairs the setter was given.
    std::vector<std::pair<int, TPropValue>> writes;
    // What the getter reports; changing it shows whether a later read reaches the getter.
    TPropValue deviceValue = 4;

    TmcProductProp make(TmcProductProps &props)
    {
        // Built with no display values, so it is an integer property. The getter fills value from
        // deviceValue and the setter only records.
        return TmcProductProp(
            props, QStringLiteral("Recorded"), kesto::ot_Button, {},
            [this](TmcProductProp &, IkdProduct *, int index, TPropValue &value) {
                reads.push_back(index);
                value = deviceValue;
            },
            [this](TmcProductProp &, IkdProduct *, int index, TPropValue value) { writes.emplace_back(index, value); });
    }
};

TEST(ProductProps, SavingWritesModifiedValuesAndReadsAgainLater)
{
    LoadedProps bed;
    TmcProductProps &props = bed.props;
    RecordingProp record;
    TmcProductProp prop = record.make(props);

    EXPECT_EQ(prop.GetDispValue(2), QStringLiteral("4"));
    // The second read is served from the loaded value, so the getter runs once for object 2.
    EXPECT_EQ(prop.GetDispValue(2), QStringLiteral("4"));
    EXPECT_EQ(record.reads, std::vector<int>{2}) << "a loaded value is not read again";

    prop.SetDispValue(2, QStringLiteral("9"));
    // Object 5 is edited without being read first, which still marks it modified.
    prop.SetDispValue(5, QStringLiteral("1"));
    // Writes both edits as pairs of object index and value, then clears the modified marks and the
    // loaded state.
    prop.SaveChanges();
    EXPECT_EQ(record.writes, (std::vector<std::pair<int, TPropValue>>{{2, 9}, {5, 1}}));
    EXPECT_FALSE(prop.Modified());
    EXPECT_FALSE(prop.IsLoaded(2));

    record.deviceValue = 6;
    // Object 2 is no longer loaded, so the getter runs again and sees the new device value.
    EXPECT_EQ(prop.GetDispValue(2), QStringLiteral("6")) << "after saving the product is asked again";
    prop.SaveChanges();
    EXPECT_EQ(record.writes.size(), 2u) << "nothing modified, nothing written";
}

TEST(ProductProps, WithoutAValidProductNothingIsReadOrWritten)
{
    TmcProductProps props;
    props.LoadProductProperties(ProductPtr());
    RecordingProp record;
    TmcProductProp prop = record.make(props);

    // With no valid product the getter is not called and the display is 0. After the edit and the
    // save nothing is written and Modified is false.
    EXPECT_EQ(prop.GetDispValue(0), QStringLiteral("0"));
    prop.SetDispValue(0, QStringLiteral("3"));
    prop.SaveChanges();
    EXPECT_TRUE(record.reads.empty());
    EXPECT_TRUE(record.writes.empty());
    EXPECT_FALSE(prop.Modified());
}

// ---- The form ------------------------------------------------------------------------

QTableView *grid(TfmProductProps &form)
{
    // Null if the form has no table of that name; tests assert before using it.
    return form.findChild<QTableView *>(QStringLiteral("grProperties"));
}

// A cell's text, through the grid's model.
QString cell(TfmProductProps &form, int row, int column)
{
    return grid(form)->model()->index(row, column).data().toString();
}

std::vector<std::pair<QString, QString>> rows(TfmProductProps &form)
{
    std::vector<std::pair<QString, QString>> out;
    // Each row becomes a caption and value pair from columns 0 and 1.
    for (int r = 0; r < grid(form)->model()->rowCount(); ++r)
        out.emplace_back(cell(form, r, 0), cell(form, r, 1));
    return out;
}

using Rows = std::vector<std::pair<QString, QString>>;

TEST(ProductPropsForm, CaptionGridAndHelpPanel)
{
    TfmProductProps form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Device Properties"));
    QTableView *g = grid(form);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->model()->columnCount(), 2);
    EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Property"));
    EXPECT_EQ(g->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // The help group box sits inside a separate fmcHelp child, so it is searched for there.
    QWidget *help = form.findChild<QWidget *>(QStringLiteral("fmcHelp"));
    ASSERT_NE(help, nullptr);
    auto *box = help->findChild<QGroupBox *>(QStringLiteral("gbHelp"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("Device Properties Help"));
}

TEST(ProductPropsForm, ValidProductShowsTheGeneralProperty)
{
    ProductBed bed;
    TfmProductProps form;
    form.SetProduct(bed.plug());
    // Before any ShowProperties call, the form lists only the ot_none property. RowProperty maps
    // row 0 to property index 1.
    EXPECT_EQ(rows(form), (Rows{{QStringLiteral("General Property"), QStringLiteral("0")}}));
    EXPECT_TRUE(grid(form)->isEnabled());
    EXPECT_EQ(form.RowProperty(0), form.Properties().Items(1));
}

struct ShowCase {
    const char *name;
    Kind product;
    kesto::TObjectType type;
    int index;
    Rows rows; // empty: one blank row, grid disabled
};
void PrintTo(const ShowCase &c, std::ostream *os) { *os << c.name; }

class ProductPropsShow : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ProductPropsShow, OneRowPerPropertyOfTheType)
{
    const ShowCase &c = GetParam();
    ProductBed bed;
    TfmProductProps form;
    form.SetProduct(bed.plug(c.product));
    form.ShowProperties(c.type, c.index);
    // A type with no rows leaves one blank row in a disabled grid, with no property behind it.
    if (c.rows.empty()) {
        EXPECT_EQ(rows(form), (Rows{{QString(), QString()}}));
        EXPECT_FALSE(grid(form)->isEnabled());
        EXPECT_EQ(form.RowProperty(0), nullptr);
    } else {
        EXPECT_EQ(rows(form), c.rows);
        EXPECT_TRUE(grid(form)->isEnabled());
    }
}

// Index -1 shows object 0, so Button property 1 reads Option0. ot_LED has no properties, and a
// bootloader product shows no rows even for ot_none.
INSTANTIATE_TEST_SUITE_P(
    Types, ProductPropsShow,
    ::testing::Values(
        ShowCase{"Buttons", Kind::Valid, kesto::ot_Button, 2,
                 {{QStringLiteral("Event triggers"), QStringLiteral("Disabled")},
                  {QStringLiteral("Button property 1"), QStringLiteral("Option2")},
                  {QStringLiteral("Button property 2"), QStringLiteral("AOption0")}}},
        ShowCase{"IndexMinusOneIsObjectZero", Kind::Valid, kesto::ot_Button, -1,
                 {{QStringLiteral("Event triggers"), QStringLiteral("Disabled")},
                  {QStringLiteral("Button property 1"), QStringLiteral("Option0")},
                  {QStringLiteral("Button property 2"), QStringLiteral("AOption0")}}},
        ShowCase{"Microphone", Kind::Valid, kesto::ot_Mic, 0, {{QStringLiteral("DSP Noise reduction"), QStringLiteral("Disabled")}}},
        ShowCase{"TypeWithoutProperties", Kind::Valid, kesto::ot_LED, 0, {}},
        ShowCase{"NoProduct", Kind::None, kesto::ot_none, -1, {}},
        ShowCase{"InvalidProduct", Kind::Invalid, kesto::ot_none, -1, {}},
        ShowCase{"BootloaderIsNotKept", Kind::Bootloader, kesto::ot_none, -1, {}}),
    CaseName<ShowCase>);

// Edits a value cell through its editor as a user does: open it, pick, press Enter.
template <class Editor>
Editor *openEditor(TfmProductProps &form, int row)
{
    QTableView *g = grid(form);
    // Puts the current index on the value column and opens its editor. The delegate's editor is a
    // viewport child found by type, or null if the cell uses another editor.
    g->setCurrentIndex(g->model()->index(row, 1));
    g->edit(g->currentIndex());
    return g->viewport()->findChild<Editor *>();
}

// Enter ends the edit; the view commits it from its event queue.
void commit(QWidget *editor)
{
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
}

TEST(ProductPropsForm, ListPropertyIsEditedWithItsDisplayValues)
{
    ProductBed bed;
    TfmProductProps form;
    form.SetProduct(bed.plug());
    // Object 1 of the button type. Row 1 is Button property 1, after Event triggers in row 0.
    form.ShowProperties(kesto::ot_Button, 1);
    form.show();

    auto *list = openEditor<QComboBox>(form, 1);
    ASSERT_NE(list, nullptr);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    EXPECT_EQ(items, (QStringList{QStringLiteral("Option0"), QStringLiteral("Option1"), QStringLiteral("Option2")}));
    // The editor opens on object 1's current value.
    EXPECT_EQ(list->currentText(), QStringLiteral("Option1"));
    list->setCurrentIndex(0);
    commit(list);

    EXPECT_EQ(cell(form, 1, 1), QStringLiteral("Option0"));
    // Only object 1 of property 3 is marked; object 0 stays unmodified.
    EXPECT_TRUE(form.Properties().Items(3)->IsModified(1));
    EXPECT_FALSE(form.Properties().Items(3)->IsModified(0));
}

TEST(ProductPropsForm, NumberPropertyIsEditedAsANumber)
{
    ProductBed bed;
    TfmProductProps form;
    form.SetProduct(bed.plug());
    form.show();

    auto *number = openEditor<QSpinBox>(form, 0);
    ASSERT_NE(number, nullptr);
    // The spin box opens on the loaded value 0 of General Property.
    EXPECT_EQ(number->value(), 0);
    number->setValue(12);
    commit(number);

    EXPECT_EQ(cell(form, 0, 1), QStringLiteral("12"));
    EXPECT_TRUE(form.Properties().Modified());
}

TEST(ProductPropsForm, ConfirmDiscardIsTrueWithoutAskingWhenUnmodified)
{
    ProductBed bed;
    TfmProductProps form;
    form.SetProduct(bed.plug());
    form.show();
    bool confirmed = false;
    // AnswerMessageBox runs the call and would answer any box with Cancel. A Count of 0 shows that
    // no box appeared.
    const TSeenBox answer = AnswerMessageBox([&] { confirmed = form.ConfirmDiscardProperties(); }, QMessageBox::Cancel);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(answer.Count, 0);
}

struct ConfirmCase {
    const char *name;
    QMessageBox::StandardButton answer;
    bool result;
    bool stillModified;
};
void PrintTo(const ConfirmCase &c, std::ostream *os) { *os << c.name; }

class ProductPropsConfirm : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(ProductPropsConfirm, AsksAfterAnEdit)
{
    const ConfirmCase &c = GetParam();
    ProductBed bed;
    TfmProductProps form;
    form.SetProduct(bed.plug());
    form.show();
    auto *number = openEditor<QSpinBox>(form, 0);
    ASSERT_NE(number, nullptr);
    number->setValue(3);
    commit(number);
    ASSERT_TRUE(form.Properties().Modified());

    // Starts opposite to the expected result, so a call that never assigns fails the check.
    bool confirmed = !c.result;
    const TSeenBox answer = AnswerMessageBox([&] { confirmed = form.ConfirmDiscardProperties(); }, c.answer);
    EXPECT_EQ(confirmed, c.result);
    EXPECT_EQ(answer.Count, 1);
    EXPECT_EQ(answer.Text, QStringLiteral("Device properties have been modified. Do you want to save changes?"));
    EXPECT_EQ(answer.Title, QStringLiteral("MyKestoMic"));
    EXPECT_EQ(answer.Default, QMessageBox::Cancel);
    EXPECT_EQ(answer.Icon, QMessageBox::Question);
    EXPECT_EQ(answer.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(form.Properties().Modified(), c.stillModified);
}

// Cancel returns false and keeps the edit. No returns true but leaves the property marked. Yes
// saves, which clears the mark.
INSTANTIATE_TEST_SUITE_P(Answers, ProductPropsConfirm,
                         ::testing::Values(ConfirmCase{"CancelKeeps", QMessageBox::Cancel, false, true},
                                           ConfirmCase{"NoDiscards", QMessageBox::No, true, true},
                                           ConfirmCase{"YesSaves", QMessageBox::Yes, true, false}),
                         CaseName<ConfirmCase>);

} // namespace
