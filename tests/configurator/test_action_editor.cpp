#include "fmcActionEditor.h"

#include "FakeKitProduct.h"
#include "PluggedProducts.h"
#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

class ActionEditor : public ::testing::Test {
protected:
    SimKitObjects kit;
    TfmActionEditor editor{kit};

    QTableView *list() { return editor.findChild<QTableView *>(QStringLiteral("lvActions")); }
    QString caption() { return editor.findChild<QGroupBox *>(QStringLiteral("gbActions"))->title(); }
    std::vector<TActionRow> listed() { return ListedActionRows(*list()->model()); }
};

TEST_F(ActionEditor, EmptyReadOnlyListAtFirst)
{
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Device Actions"));
    EXPECT_EQ(caption(), QStringLiteral("&Action List"));
    ASSERT_NE(list(), nullptr);
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list()->columnWidth(0), 75);
    EXPECT_EQ(list()->columnWidth(1), 75);
    EXPECT_EQ(editor.CurrentObject(), ot_none);
    EXPECT_EQ(editor.CurrentIndex(), -1);
    EXPECT_TRUE(editor.ConfirmCloseProfile());
    EXPECT_TRUE(editor.CurrentProfile().isEmpty());
}

TEST_F(ActionEditor, ListsTheDevicesActionsOfTheChosenObject)
{
    PluggedProducts plugged(kit, {0x7203, 0x7201});
    ASSERT_EQ(plugged.products.size(), 2u);
    for (const ProductPtr &product : plugged.products) {
        editor.SetProduct(product);
        EXPECT_EQ(editor.Product(), product);
        EXPECT_EQ(list()->model()->rowCount(), 0);   // no object chosen yet

        int shown = 0;
        for (int button = 0; button < 3; ++button) {
            SCOPED_TRACE(button);
            editor.ShowActions(ot_Button, button, QStringLiteral("A button"));
            EXPECT_EQ(listed(), DeviceActionRows(kit, product, ot_Button, button));
            EXPECT_EQ(caption(), QStringLiteral("&Actions for A button"));
            shown += list()->model()->rowCount();
        }
        EXPECT_GT(shown, 0);
        editor.ShowActions(ot_none, -1, QString());
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_EQ(caption(), QStringLiteral("&Action List"));
    }
}

TEST_F(ActionEditor, ANewProductStartsWithNoObject)
{
    PluggedProducts plugged(kit, {0x7203, 0x7201});
    editor.SetProduct(plugged.products.at(0));
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    ASSERT_GT(list()->model()->rowCount(), 0);

    for (const ProductPtr &next : {plugged.products.at(1), ProductPtr()}) {
        editor.SetProduct(next);
        EXPECT_EQ(editor.CurrentObject(), ot_none);
        EXPECT_EQ(editor.CurrentIndex(), -1);
        EXPECT_EQ(list()->model()->rowCount(), 0);
        EXPECT_EQ(caption(), QStringLiteral("&Action List"));
    }
    // Without a product there is nothing to list for any object.
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(list()->model()->rowCount(), 0);
}

TEST_F(ActionEditor, NeverKeepsABootloader)
{
    PluggedProducts plugged(kit, {0x7002});
    ASSERT_EQ(plugged.products.size(), 1u);
    editor.SetProduct(plugged.products[0]);
    EXPECT_EQ(editor.Product(), nullptr);
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(list()->model()->rowCount(), 0);
}

TEST_F(ActionEditor, ReadErrorReachesTheCaller)
{
    ComPtr<FakeProduct> product = MakeFakeProduct();
    product->ProductID = 0x7203;
    product->FailMember = QStringLiteral("GetDeviceActionsData");
    try {
        editor.SetProduct(ProductPtr(product.Get()));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), product->FailMessage);
    }
    EXPECT_EQ(list()->model()->rowCount(), 0);
    EXPECT_EQ(caption(), QStringLiteral("&Action List"));
}

// Kit objects whose action lists cannot be made until told otherwise.
class NoActionsAtFirst final : public TKitObjects {
public:
    explicit NoActionsAtFirst(TKitObjects &kit) : FKit(kit) {}
    bool fail = true;
    ManagerPtr CreateManager() override { return FKit.CreateManager(); }
    ActionsPtr CreateActions() override
    {
        if (fail)
            throw Exception(QStringLiteral("The device kit is missing."));
        return FKit.CreateActions();
    }

private:
    TKitObjects &FKit;
};

TEST(ActionEditorWithoutKit, MissingListGoesToTheHandlerAndIsMadeWithTheProduct)
{
    SimKitObjects sim;
    NoActionsAtFirst kit(sim);
    QStringList shown;
    SetExceptionHandler([&](const QString &message) { shown << message; });
    TfmActionEditor editor(kit);
    SetExceptionHandler({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("The device kit is missing.")});

    PluggedProducts plugged(sim, {0x7203});
    kit.fail = false;
    editor.SetProduct(plugged.products.at(0));
    editor.ShowActions(ot_Button, 0, QStringLiteral("Push Button"));
    EXPECT_EQ(ListedActionRows(*editor.findChild<QTableView *>()->model()),
              DeviceActionRows(sim, plugged.products.at(0), ot_Button, 0));
}

} // namespace
