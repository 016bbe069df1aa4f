/*
 * Tests TfmProduct, the product window: its tabs, which picture frame it shows for a product ID,
 * and how a bootloader is handled. They check that hot-spot clicks and PerformButtonClick drive
 * the action editor and the Configuration tab, and that selection resets when the product changes.
 * Further tests cover per-row reuse of picture frames, clearing after a device is unplugged, and
 * the save question on close. The ProductWindow fixture builds a simulated kit and a window over
 * it. Its helpers find child widgets by object name and compare the listed action rows with rows
 * read from the kit.
 */
#include "fmcProduct.h"

#include "FakeKitProduct.h"
#include "ModalAnswer.h"
#include "PluggedProducts.h"
#include "fmcActionEditor.h"
#include "fmcProductDetails.h"
#include "fmcProductFrame.h"
#include "fmcProductProps.h"
#include "umcActionRows.h"
#include "umcConsts.h"
#include "umcPictureTable.h"

#include <QAbstractItemModel>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// kit is declared before window, so the window is built on a live kit and destroyed before it.
class ProductWindow : public ::testing::Test {
protected:
    // Runs after kit and window are constructed, before each test body.
    void SetUp() override { ForgetProfiles(); }
    SimKitObjects kit;
    TfmProduct window{kit};

    QTabWidget *tabs() { return window.findChild<QTabWidget *>(QStringLiteral("pcMain")); }
    QWidget *currentTab() { return tabs()->currentWidget(); }
    QWidget *page(const char *name) { return window.findChild<QWidget *>(QLatin1String(name)); }
    QLabel *missingFirmware() { return window.findChild<QLabel *>(QStringLiteral("pnMissingFirmware")); }
    TfmActionEditor *editor() { return window.findChild<TfmActionEditor *>(); }
    TfmProductDetails *details() { return window.findChild<TfmProductDetails *>(); }
    TfmProductProps *props() { return window.findChild<TfmProductProps *>(); }
    QWidget *picturePanel() { return page("pnPicture"); }
    // The model behind the lvActions table, which holds the listed action rows.
    QAbstractItemModel *actionRows() { return window.findChild<QTableView *>(QStringLiteral("lvActions"))->model(); }
    QString actionCaption() { return window.findChild<QGroupBox *>(QStringLiteral("gbActions"))->title(); }

    // listedRows reads what the table shows; deviceRows builds the expected rows from the kit for
    // one object type and index, so equality means the list matches the device.
    std::vector<TActionRow> listedRows() { return ListedActionRows(*actionRows()); }
    std::vector<TActionRow> deviceRows(const ProductPtr &product, int objectType, int index)
    {
        return DeviceActionRows(kit, product, objectType, index);
    }
    // Linear search by name over the current picture's hot spots; -1 when none matches, so callers
    // assert the result is not negative.
    int hotSpotIndex(const QString &name)
    {
        const auto &spots = window.Picture()->HotSpots();
        for (std::size_t i = 0; i < spots.size(); ++i)
            if (spots[i].Name == name)
                return int(i);
        return -1;
    }
    // Names come back in hot-spot order; every test expects at most one.
    std::vector<QString> selectedHotSpots()
    {
        std::vector<QString> names;
        for (const THotSpot &spot : window.Picture()->HotSpots())
            if (spot.Selected)
                names.push_back(spot.Name);
        return names;
    }
};

// Two captions carry an & mnemonic and Properties does not; the Device tab is current on start.
TEST_F(ProductWindow, TabsWithTheirCaptionsAndTheFirstOneActive)
{
    ASSERT_NE(tabs(), nullptr);
    const QStringList captions{QStringLiteral("&Device"), QStringLiteral("&Configuration"), QStringLiteral("Properties")};
    ASSERT_EQ(tabs()->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(tabs()->tabText(i), captions[i]);
    EXPECT_EQ(currentTab(), page("tsDevice"));
    EXPECT_EQ(details()->parentWidget(), page("tsDevice"));
    EXPECT_EQ(editor()->parentWidget(), page("tsConfiguration"));
    // The properties form exists but sits in no tab.
    ASSERT_NE(props(), nullptr);
    EXPECT_TRUE(props()->isHidden());
    // Its tab holds only a note saying there is nothing more to set.
    const QList<QWidget *> inProperties = page("tsProperties")->findChildren<QWidget *>();
    ASSERT_EQ(inProperties.size(), 1);
    EXPECT_EQ(inProperties[0]->objectName(), QStringLiteral("lbPropertiesNote"));
    EXPECT_FALSE(qobject_cast<QLabel *>(inProperties[0])->text().isEmpty());
    EXPECT_EQ(editor()->windowTitle(), QStringLiteral("Device Actions"));
    EXPECT_EQ(missingFirmware()->text(), QStringLiteral("Missing Firmware"));
    EXPECT_TRUE(missingFirmware()->isHidden());
    EXPECT_EQ(window.Picture(), nullptr);
    EXPECT_EQ(window.Product(), nullptr);
    EXPECT_TRUE(window.CurrentProfile().isEmpty());
}

// Each case plugs one product into its own fresh kit, so no product carries over.
// SetProduct(nullptr) at the end of a shown case clears the window for the next one.
TEST_F(ProductWindow, PictureFollowsTheProductId)
{
    struct Case {
        std::uint16_t productId;
        std::optional<const char *> picture;
    };
    // 0x7B01 is a catalogued model without a picture.
    const std::vector<Case> cases{
        {0x7801, "TfmAldor"}, {0x7A11, "TfmBriskPlus"}, {0x7201, "TfmAldorPro"}, {0x7301, "TfmPedalo"}, {0x7B01, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.productId);
        SimKitObjects caseKit;
        PluggedProducts plugged(caseKit, {c.productId});
        ASSERT_EQ(plugged.products.size(), 1u);
        window.SetProduct(plugged.products[0]);
        EXPECT_EQ(window.Product(), plugged.products[0]);
        // With no picture the window shows nothing: no frame in the panel, the details table
        // disabled and no product in the editor.
        if (!c.picture) {
            EXPECT_EQ(window.Picture(), nullptr);
            EXPECT_TRUE(picturePanel()->findChildren<TmcHIDProductFrame *>().isEmpty());
            // A product without a picture shows nothing at all.
            EXPECT_FALSE(details()->findChild<QTableWidget *>()->isEnabled());
            EXPECT_EQ(editor()->Product(), nullptr);
            continue;
        }
        // With a picture, the frame of the expected class sits in the panel with hot spots on, and
        // details, editor and props all get the product.
        ASSERT_NE(window.Picture(), nullptr);
        EXPECT_EQ(window.Picture()->PictureClass(), QLatin1String(*c.picture));
        EXPECT_EQ(window.Picture()->parentWidget(), picturePanel());
        EXPECT_FALSE(window.Picture()->isHidden());
        EXPECT_TRUE(window.Picture()->HotspotsEnabled());
        EXPECT_TRUE(missingFirmware()->isHidden());
        EXPECT_EQ(details()->Product(), plugged.products[0]);
        EXPECT_EQ(editor()->Product(), plugged.products[0]);
        EXPECT_EQ(props()->Product(), plugged.products[0]);
        EXPECT_EQ(picturePanel()->findChildren<TmcHIDProductFrame *>().size(), 1);
        window.SetProduct(nullptr);
    }
}

// A fake product whose ID has no picture row gets the same treatment as one without a picture.
TEST_F(ProductWindow, ProductIdWithoutPictureRowShowsNothing)
{
    ComPtr<FakeProduct> product = MakeFakeProduct();
    product->ProductID = 0x7000;
    window.SetProduct(ProductPtr(product.Get()));
    EXPECT_EQ(window.Picture(), nullptr);
    EXPECT_TRUE(picturePanel()->findChildren<TmcHIDProductFrame *>().isEmpty());
    EXPECT_EQ(details()->Product(), nullptr);
    EXPECT_EQ(editor()->Product(), nullptr);
}

// The picture comes from the row for the product ID the kit reports, not from the plugged ID, and
// its hot spots are off.
TEST_F(ProductWindow, BootloaderShowsPictureInactiveAndMissingFirmwareOnly)
{
    PluggedProducts plugged(kit, {0x7002});
    ASSERT_EQ(plugged.products.size(), 1u);
    window.SetProduct(plugged.products[0]);
    ASSERT_NE(window.Picture(), nullptr);
    // The kit names the bootloader by the product it belongs to: that product's picture.
    const LONG productId = KitValue(plugged.products[0].Get(), &IkdProduct::get_ProductID, "ProductID");
    ASSERT_NE(PictureRowFor(std::uint16_t(productId)), nullptr);
    EXPECT_EQ(window.Picture()->PictureClass(), QLatin1String(PictureRowFor(std::uint16_t(productId))->PictureClass));
    EXPECT_FALSE(window.Picture()->HotspotsEnabled());
    // Clicks on an inactive picture report nothing.
    ASSERT_FALSE(window.Picture()->HotSpots().empty());
    window.Picture()->ClickHotSpot(0);
    window.PerformButtonClick(0);
    // Lets any queued reaction run before checking that neither the editor nor the tab moved.
    QCoreApplication::processEvents();
    EXPECT_EQ(editor()->CurrentObject(), ot_none);
    EXPECT_EQ(currentTab(), page("tsDevice"));
    EXPECT_FALSE(missingFirmware()->isHidden());
    // Details still shows the bootloader, while editor and props get no product.
    EXPECT_EQ(details()->Product(), plugged.products[0]);
    EXPECT_EQ(editor()->Product(), nullptr);
    EXPECT_EQ(props()->Product(), nullptr);

    // Clearing the product hides the missing-firmware label again.
    window.SetProduct(nullptr);
    EXPECT_TRUE(missingFirmware()->isHidden());
    EXPECT_EQ(window.Picture(), nullptr);
    EXPECT_EQ(details()->Product(), nullptr);
}

// The hot spot named button2 selects button object index 1, since indexes start at 0.
TEST_F(ProductWindow, ClickingAButtonListsItsActionsAndBringsConfigurationForward)
{
    PluggedProducts plugged(kit, {0x7201});
    ASSERT_EQ(plugged.products.size(), 1u);
    window.SetProduct(plugged.products[0]);
    ASSERT_NE(window.Picture(), nullptr);
    const int button2 = hotSpotIndex(QStringLiteral("button2"));
    ASSERT_GE(button2, 0);

    window.Picture()->ClickHotSpot(button2);
    EXPECT_EQ(editor()->CurrentObject(), ot_Button);
    EXPECT_EQ(editor()->CurrentIndex(), 1);
    EXPECT_EQ(actionCaption(), QStringLiteral("&Actions for Button 2, Left Middle button"));
    const auto expected = deviceRows(plugged.products[0], ot_Button, 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(listedRows(), expected);
    // The tab changes once the click has been handled.
    EXPECT_EQ(currentTab(), page("tsDevice"));
    // The switch to the Configuration tab is queued, so it only happens once events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(currentTab(), page("tsConfiguration"));

    // Clicking it again deselects it and clears the list; the tab stays.
    tabs()->setCurrentIndex(0);
    window.Picture()->ClickHotSpot(button2);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor()->CurrentObject(), ot_none);
    EXPECT_EQ(editor()->CurrentIndex(), -1);
    EXPECT_EQ(actionRows()->rowCount(), 0);
    EXPECT_EQ(actionCaption(), QStringLiteral("&Action List"));
    EXPECT_EQ(currentTab(), page("tsDevice"));
}

// PerformButtonClick(n) selects the hot spot button(n + 1): 0 gives button1 and 6 gives button7.
TEST_F(ProductWindow, PerformButtonClickSelectsThatButtonOnThePicture)
{
    PluggedProducts plugged(kit, {0x7201});
    ASSERT_EQ(plugged.products.size(), 1u);
    // With no picture shown the call has nothing to select and must not fail.
    window.PerformButtonClick(0);   // nothing shown: nothing happens
    window.SetProduct(plugged.products[0]);

    window.PerformButtonClick(0);
    EXPECT_EQ(selectedHotSpots(), std::vector<QString>{QStringLiteral("button1")});
    EXPECT_EQ(editor()->CurrentObject(), ot_Button);
    EXPECT_EQ(editor()->CurrentIndex(), 0);
    EXPECT_EQ(listedRows(), deviceRows(plugged.products[0], ot_Button, 0));

    window.PerformButtonClick(6);
    EXPECT_EQ(selectedHotSpots(), std::vector<QString>{QStringLiteral("button7")});
    EXPECT_EQ(editor()->CurrentIndex(), 6);

    // No hot spot for that button: the selection only goes.
    window.PerformButtonClick(40);
    EXPECT_TRUE(selectedHotSpots().empty());
    EXPECT_EQ(editor()->CurrentObject(), ot_none);
}

// The same device read again (plugged back in) or another of the same picture: nothing is
// listed, so nothing looks chosen, and the first click on a part lists its actions.
TEST_F(ProductWindow, TheNextProductOfAPictureStartsWithNothingChosen)
{
    PluggedProducts plugged(kit, {0x7201, 0x7201});
    ASSERT_EQ(plugged.products.size(), 2u);
    // The first round shows the same product again, the second a different product with the same
    // picture.
    for (const ProductPtr &next : {plugged.products[0], plugged.products[1]}) {
        window.SetProduct(plugged.products[0]);
        // Each round first selects button3 on product 0, so the switch has a selection to clear.
        window.PerformButtonClick(2);
        ASSERT_EQ(selectedHotSpots(), std::vector<QString>{QStringLiteral("button3")});

        window.SetProduct(next);
        EXPECT_EQ(editor()->CurrentObject(), ot_none);
        EXPECT_TRUE(selectedHotSpots().empty());
        // No hot spot may be left drawn pressed from the earlier selection.
        for (const THotSpot &spot : window.Picture()->HotSpots())
            EXPECT_FALSE(spot.Down) << spot.Name.toStdString();
        // The first click after the switch must select the part and list the new product's rows.
        window.Picture()->ClickHotSpot(hotSpotIndex(QStringLiteral("button3")));
        EXPECT_EQ(selectedHotSpots(), std::vector<QString>{QStringLiteral("button3")});
        EXPECT_EQ(editor()->CurrentObject(), ot_Button);
        EXPECT_EQ(editor()->CurrentIndex(), 2);
        EXPECT_EQ(listedRows(), deviceRows(next, ot_Button, 2));
    }
}

TEST_F(ProductWindow, EachPictureRowKeepsItsOwnInstance)
{
    // 0x7203 and 0x7801 share the picture class but not the row.
    PluggedProducts plugged(kit, {0x7203, 0x7801, 0x7201});
    // Each SetProduct leaves exactly one frame in the panel, however many have been made.
    ASSERT_EQ(plugged.products.size(), 3u);
    std::vector<TmcHIDProductFrame *> pictures;
    for (const ProductPtr &product : plugged.products) {
        window.SetProduct(product);
        pictures.push_back(window.Picture());
        EXPECT_EQ(picturePanel()->findChildren<TmcHIDProductFrame *>().size(), 1);
    }
    ASSERT_NE(pictures[0], nullptr);
    EXPECT_EQ(pictures[0]->PictureClass(), pictures[1]->PictureClass());
    EXPECT_NE(pictures[0], pictures[1]);

    // Showing the first product again gives back the very same frame, kept for its row.
    window.SetProduct(plugged.products[0]);
    EXPECT_EQ(window.Picture(), pictures[0]);
    // Pictures not shown are out of the panel and hidden, their hot spots off.
    EXPECT_EQ(pictures[2]->parentWidget(), nullptr);
    EXPECT_FALSE(pictures[2]->HotspotsEnabled());
}

TEST_F(ProductWindow, ARemovedProductLeavesNothingBehind)
{
    // The device is plugged into the bed before PluggedProducts is built with no IDs, which still
    // yields the one product already plugged.
    auto device = kit.bed.plug(0x7201);
    PluggedProducts plugged(kit, {});
    ASSERT_EQ(plugged.products.size(), 1u);
    window.SetProduct(plugged.products[0]);
    ASSERT_NE(window.Picture(), nullptr);

    // Unplugging makes the product invalid before the window is cleared.
    kit.unplug(*device);
    ASSERT_FALSE(ProductIsValid(plugged.products[0].Get()));
    window.SetProduct(nullptr);
    EXPECT_EQ(window.Picture(), nullptr);
    EXPECT_TRUE(picturePanel()->findChildren<TmcHIDProductFrame *>().isEmpty());
    EXPECT_FALSE(details()->findChild<QTableWidget *>()->isEnabled());
    EXPECT_EQ(editor()->Product(), nullptr);
}

TEST_F(ProductWindow, ConfirmCloseAsksThePropertiesFormOnlyWhenSomethingChanged)
{
    PluggedProducts plugged(kit, {0x7203});
    window.SetProduct(plugged.products.at(0));
    // With no edits, ConfirmCloseProduct returns true without a message box.
    EXPECT_TRUE(window.ConfirmCloseProduct());   // nothing changed: no question
    EXPECT_EQ(window.CurrentProfile(), QStringLiteral("Default"));   // made on first connection
    // RestoreProfile asks a question; answering No leaves the shown product in place.
    EXPECT_TRUE(AnswerMessageBox([&] { window.RestoreProfile(); }, QMessageBox::No).Seen);
    EXPECT_EQ(window.Product(), plugged.products.at(0));

    struct Case {
        QMessageBox::StandardButton answer;
        bool result;
    };
    for (const Case &c : {Case{QMessageBox::Cancel, false}, Case{QMessageBox::No, true}}) {
        window.SetProduct(plugged.products.at(0));   // drops the edit of the last round
        TmcProductProps &properties = props()->Properties();
        // Property 1 must exist, since its value for object 0 is edited below.
        ASSERT_GT(properties.Count(), 1);
        properties.Items(1)->SetDispValue(0, QStringLiteral("7"));
        ASSERT_TRUE(properties.Modified());
        // confirmed starts as the opposite of the expected result, so a call that never assigns it
        // fails the check.
        bool confirmed = !c.result;
        const TSeenBox answer = AnswerMessageBox([&] { confirmed = window.ConfirmCloseProduct(); }, c.answer);
        // Cancel keeps the product open (false); No closes it without saving (true).
        EXPECT_EQ(confirmed, c.result);
        EXPECT_EQ(answer.Text, QStringLiteral("Device properties have been modified. Do you want to save changes?"));
    }
}

} // namespace
