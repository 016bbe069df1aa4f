// The product window on screen (offscreen): keys, assistive readout and layout. Over fake
// products, so that no thread of ours runs beside Qt's painting threads.
#include "fmcProduct.h"

#include "FakeKitProduct.h"
#include "fmcProductFrame.h"
#include "ukdActions.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// Action lists as the kit makes them; no managers: these tests need no devices.
class ListsOnly final : public TKitObjects {
public:
    // No manager is made at all, so nothing in these tests opens or watches a device.
    ManagerPtr CreateManager() override { return nullptr; }
    // Each call gives a new, empty kit action list, and Attach hands the new object to the
    // returned pointer.
    ActionsPtr CreateActions() override
    {
        ActionsPtr actions;
        actions.Attach(new kdk::TkdActions());
        return actions;
    }
};

// Builds a fake product that carries only the given product ID and bootloader flag. The tests
// below pick the window's picture and notices by these two values alone.
ProductPtr Fake(LONG productId, bool bootloader = false)
{
    ComPtr<FakeProduct> product = MakeFakeProduct();
    product->ProductID = productId;
    product->Bootloader = bootloader;
    return ProductPtr(product.Get());
}

class ShownProductWindow : public ::testing::Test {
protected:
    // The kit is declared before the window, so it is built first and destroyed last. The window
    // is constructed with a reference to it.
    ListsOnly kit;
    TfmProduct window{kit};

    // Both lookups go by object name and give null when no child has that name.
    QTabWidget *tabs() { return window.findChild<QTabWidget *>(QStringLiteral("pcMain")); }
    QWidget *page(const char *name) { return window.findChild<QWidget *>(QLatin1String(name)); }
};

TEST_F(ShownProductWindow, MnemonicsBringTheirTabsToTheFront)
{
    // Alt mnemonics reach only the active window, so the test waits for activation before sending
    // keys.
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(tabs()->currentWidget(), page("tsConfiguration"));
    // Going back from Configuration to Device checks that the mnemonics switch tabs in both
    // directions, not just away from the first one.
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(tabs()->currentWidget(), page("tsDevice"));
}

TEST_F(ShownProductWindow, TabsAndTheFirmwareNoticeAreReadAsShown)
{
    window.show();
    // The tab bar's accessible children can include more than its tabs, so only PageTab children
    // are read. Their names come without the '&' mnemonic markers, in the order shown.
    QAccessibleInterface *tabList = QAccessible::queryAccessibleInterface(tabs()->tabBar());
    ASSERT_NE(tabList, nullptr);
    QStringList read;
    for (int i = 0; i < tabList->childCount(); ++i)
        if (tabList->child(i)->role() == QAccessible::PageTab)
            read << tabList->child(i)->text(QAccessible::Name);
    EXPECT_EQ(read, (QStringList{QStringLiteral("Device"), QStringLiteral("Configuration"), QStringLiteral("Properties")}));

    // A product flagged as a bootloader must make the missing firmware notice visible to assistive
    // tools, not just present in the widget tree.
    window.SetProduct(Fake(0x7002, true));
    auto *missingFirmware = window.findChild<QLabel *>(QStringLiteral("pnMissingFirmware"));
    QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(missingFirmware);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("Missing Firmware"));
    EXPECT_FALSE(notice->state().invisible);
}

TEST_F(ShownProductWindow, PicturePanelTakesThePicturesWidth)
{
    window.resize(900, 520);
    // One product given before the window shows, the next while it shows; pictures of
    // different widths.
    for (LONG productId : {0x7201, 0x7A11, 0x7201}) {
        window.SetProduct(Fake(productId));
        window.show();
        // Lets the pending layout run, so the widths compared below are the ones actually shown.
        QCoreApplication::processEvents();
        ASSERT_NE(window.Picture(), nullptr);
        ASSERT_GT(window.Picture()->PictureWidth(), 0);
        // The picture's class in the failure message names the product whose width was wrong.
        EXPECT_EQ(page("pnRight")->width(), window.Picture()->PictureWidth()) << window.Picture()->PictureClass().toStdString();
    }
}

} // namespace
