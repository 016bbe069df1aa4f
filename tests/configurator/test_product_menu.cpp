/*
 * Exercises the product menu the way the settings window drives it. A fixture builds a simulated
 * kit manager, wires its arrival and removal signals to the menu's slots, adds the products
 * already present, and selects the first one. Each test then plugs or unplugs simulated devices.
 * It checks the menu's entries, caption, checked index, button text and boldness, and every
 * product passed on through selectionChanged. Devices meant to be present at startup must be
 * plugged into the bed before start. Later plugs reach the menu through signals, so tests poll for
 * the expected entry count before checking.
 */
#include "SimKitObjects.h"
#include "umcProductMenu.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace kesto::configurator;
using kesto::configurator::test::SimKitObjects;
using kesto::kdk::test::waitUntil;

namespace {

// Both helpers go through KitText with the getter and the property's name, so tests compare
// against what the product itself reports rather than against literals.
QString description(const ProductPtr &p) { return KitText(p.Get(), &IkdProduct::get_Description, "Description"); }
QString serial(const ProductPtr &p) { return KitText(p.Get(), &IkdProduct::get_SerialNumber, "SerialNumber"); }

// Collects the three fields that ButtonIndexFor compares. They are read from a live product, so
// the joystick cases can start from an exact match and alter one field at a time.
TIkdProductInfo infoOf(const ProductPtr &p)
{
    TIkdProductInfo info;
    info.ProductId = KitValue(p.Get(), &IkdProduct::get_ProductID, "ProductID");
    info.IsBootloader = KitBool(p.Get(), &IkdProduct::get_IsBootloader, "IsBootloader");
    info.SerialNumber = serial(p);
    return info;
}

// A product menu fed by a kit manager's events, as the settings window feeds it.
struct MenuOverKit {
    SimKitObjects kit;
    ManagerPtr manager;
    // Created in start, once the manager exists, since TKitEvents is built from it.
    std::unique_ptr<TKitEvents> events;
    TProductMenu menu;
    std::vector<ProductPtr> handed; // every product handed to the product window

    MenuOverKit()
    {
        // Connected in the constructor, before start, so the selection made at the end of start is
        // recorded too. Tests rely on handed holding exactly one entry right after start.
        QObject::connect(&menu, &TProductMenu::selectionChanged, [this](const ProductPtr &p) { handed.push_back(p); });
    }
    void start()
    {
        manager = kit.CreateManager();
        events = std::make_unique<TKitEvents>(manager);
        // The signals are connected before the products already present are enumerated, so devices
        // plugged after this point reach the menu through ProductArrived and ProductRemoved.
        QObject::connect(events.get(), &TKitEvents::productAdded, &menu, &TProductMenu::ProductArrived);
        QObject::connect(events.get(), &TKitEvents::productRemoved, &menu, &TProductMenu::ProductRemoved);
        auto products = kesto::kdk::test::KitSimBed::products(manager);
        LONG count = 0;
        products->get_Count(&count);
        // Products present at start are added directly, in the manager's order. The startup test
        // relies on AAA coming before BBB.
        for (LONG i = 0; i < count; ++i)
            menu.AddProduct(kesto::kdk::test::KitSimBed::product(manager, i));
        // With no entries a null product is selected, and selectionChanged still fires with it.
        // This is why the no-device test finds one null entry in handed.
        menu.SelectProduct(menu.Entries().empty() ? ProductPtr() : menu.Entries().front().Product);
    }
    bool waitForCount(size_t n)
    {
        // Returns waitUntil's result, which callers assert is true before checking anything else.
        return waitUntil([&] { return menu.Entries().size() == n; });
    }
    QString selectedSerial() const
    {
        // Gives an empty string when nothing is selected, so comparisons need no null check.
        const ProductPtr p = menu.SelectedProduct();
        return p ? serial(p) : QString();
    }
};

} // namespace

TEST(ProductMenu, CaptionFollowsTheNumberOfItems)
{
    MenuOverKit m;
    QSignalSpy captions(&m.menu, &TProductMenu::captionChanged);
    m.start();
    // Before any arrival the initial caption stays even with zero entries. After the last removal,
    // zero entries give the general caption instead.
    EXPECT_EQ(m.menu.Caption(), QStringLiteral("Zuvurez KX Settings")) << "kept until the first product is added";
    EXPECT_EQ(captions.count(), 0);

    // plug returns a handle that unplug takes later to remove the same device.
    auto first = m.kit.plug(0x7203, QStringLiteral("FIRST"));
    ASSERT_TRUE(m.waitForCount(1));
    const QString d1 = m.menu.Entries().front().Description;
    EXPECT_EQ(d1, description(m.menu.Entries().front().Product));
    EXPECT_EQ(m.menu.Caption(), d1 + QStringLiteral(" Configuration Program"));

    auto second = m.kit.plug(0x7301, QStringLiteral("SECOND"));
    ASSERT_TRUE(m.waitForCount(2));
    // With two products the caption names neither of them.
    EXPECT_EQ(m.menu.Caption(), QStringLiteral("MyKestoMic"));

    m.kit.unplug(*second);
    ASSERT_TRUE(m.waitForCount(1));
    EXPECT_EQ(m.menu.Caption(), d1 + QStringLiteral(" Configuration Program"));

    m.kit.unplug(*first);
    ASSERT_TRUE(m.waitForCount(0));
    EXPECT_EQ(m.menu.Caption(), QStringLiteral("MyKestoMic")) << "no item is not exactly one item";
    // Four changes: one product, two, one, then none. start itself emits no caption change.
    EXPECT_EQ(captions.count(), 4);
    EXPECT_EQ(captions.last().at(0).toString(), m.menu.Caption());
}

TEST(ProductMenu, DevicesPresentAtStartAreListedInOrderAndTheFirstIsSelected)
{
    MenuOverKit m;
    // Plugged into the bed before start, so these devices arrive through enumeration, not events,
    // and no wait is needed.
    m.kit.bed.plug(0x7203, QStringLiteral("AAA"));
    m.kit.bed.plug(0x7301, QStringLiteral("BBB"));
    m.start();
    ASSERT_EQ(m.menu.Entries().size(), 2u);
    EXPECT_EQ(serial(m.menu.Entries()[0].Product), QStringLiteral("AAA"));
    EXPECT_EQ(serial(m.menu.Entries()[1].Product), QStringLiteral("BBB"));
    EXPECT_EQ(m.menu.CheckedIndex(), 0);
    EXPECT_EQ(m.selectedSerial(), QStringLiteral("AAA"));
    EXPECT_EQ(m.menu.ButtonText(), m.menu.Entries()[0].Description);
    // The button is bold whenever a product is selected, and plain with the no-device text.
    EXPECT_TRUE(m.menu.ButtonBold());
    ASSERT_EQ(m.handed.size(), 1u);
    EXPECT_EQ(serial(m.handed.back()), QStringLiteral("AAA"));
}

TEST(ProductMenu, NoDeviceMeansNoSelectionAndTheRegularNoDeviceText)
{
    MenuOverKit m;
    QSignalSpy texts(&m.menu, &TProductMenu::buttonTextChanged);
    m.start();
    EXPECT_EQ(m.menu.CheckedIndex(), -1);
    EXPECT_FALSE(m.menu.SelectedProduct());
    EXPECT_EQ(m.menu.ButtonText(), QStringLiteral("No device connected"));
    EXPECT_FALSE(m.menu.ButtonBold());
    // The null selection made by start emits buttonTextChanged once, with the text and a false
    // bold flag as its two arguments.
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("No device connected"));
    EXPECT_FALSE(texts.at(0).at(1).toBool());
    ASSERT_EQ(m.handed.size(), 1u);
    EXPECT_FALSE(m.handed.back()) << "the product window is given nothing";
}

TEST(ProductMenu, ArrivalSelectsTheNewDeviceAndRemovalOfTheSelectedFallsBackToTheFirst)
{
    MenuOverKit m;
    m.kit.bed.plug(0x7203, QStringLiteral("FIRST"));
    m.start();
    // The new device takes the selection even though FIRST was already selected. Removing it later
    // moves the selection back to index 0.
    auto second = m.kit.plug(0x7301, QStringLiteral("SECOND"));
    ASSERT_TRUE(m.waitForCount(2));
    EXPECT_EQ(m.selectedSerial(), QStringLiteral("SECOND"));
    EXPECT_EQ(m.menu.CheckedIndex(), 1);
    ASSERT_FALSE(m.handed.empty());
    EXPECT_EQ(serial(m.handed.back()), QStringLiteral("SECOND"));

    m.kit.unplug(*second);
    ASSERT_TRUE(m.waitForCount(1));
    EXPECT_EQ(m.selectedSerial(), QStringLiteral("FIRST"));
    EXPECT_EQ(m.menu.CheckedIndex(), 0);
    EXPECT_EQ(serial(m.handed.back()), QStringLiteral("FIRST"));
    EXPECT_EQ(m.menu.ButtonText(), m.menu.Entries()[0].Description);
}

TEST(ProductMenu, RemovingADeviceThatIsNotSelectedKeepsTheSelection)
{
    MenuOverKit m;
    auto first = m.kit.bed.plug(0x7203, QStringLiteral("FIRST"));
    m.kit.bed.plug(0x7301, QStringLiteral("SECOND"));
    m.start();
    // Selecting SECOND means unplugging FIRST removes an entry that is not selected. The checked
    // index drops from 1 to 0 only because the entries shift, and nothing new is handed on.
    m.menu.ClickItem(1);
    const size_t handedBefore = m.handed.size();
    m.kit.unplug(*first);
    ASSERT_TRUE(m.waitForCount(1));
    EXPECT_EQ(m.selectedSerial(), QStringLiteral("SECOND"));
    EXPECT_EQ(m.menu.CheckedIndex(), 0);
    EXPECT_EQ(m.handed.size(), handedBefore) << "the product window keeps its product";
}

TEST(ProductMenu, RemovingTheOnlyDeviceSelectsNothing)
{
    MenuOverKit m;
    auto only = m.kit.bed.plug(0x7203, QStringLiteral("ONLY"));
    m.start();
    m.kit.unplug(*only);
    ASSERT_TRUE(m.waitForCount(0));
    EXPECT_FALSE(m.menu.SelectedProduct());
    EXPECT_FALSE(m.handed.back());
    EXPECT_EQ(m.menu.ButtonText(), QStringLiteral("No device connected"));
    EXPECT_FALSE(m.menu.ButtonBold());
}

TEST(ProductMenu, AClickHandsTheProductOnEvenWhenItIsAlreadySelected)
{
    MenuOverKit m;
    m.kit.bed.plug(0x7203, QStringLiteral("AAA"));
    m.kit.bed.plug(0x7301, QStringLiteral("BBB"));
    m.start();
    struct Click {
        int index;
        const char *serial;
    };
    // Repeated clicks on the already checked index still emit, so each click adds exactly one
    // handed entry. The sum over Checked confirms that only one entry is checked after every
    // click.
    for (const Click &c : {Click{0, "AAA"}, Click{0, "AAA"}, Click{1, "BBB"}, Click{1, "BBB"}, Click{0, "AAA"}}) {
        const size_t before = m.handed.size();
        m.menu.ClickItem(c.index);
        ASSERT_EQ(m.handed.size(), before + 1);
        EXPECT_EQ(serial(m.handed.back()), QLatin1String(c.serial));
        EXPECT_EQ(m.menu.CheckedIndex(), c.index);
        int checked = 0;
        for (const auto &e : m.menu.Entries())
            checked += e.Checked;
        EXPECT_EQ(checked, 1) << "one radio group";
    }
}

TEST(ProductMenu, ButtonNumberIsThePositionOfTheLowestOfTheSixteenLowBits)
{
    struct Case {
        int mask, number;
    };
    // Only bits 0 to 15 count, and the number is one-based. 0x0006 has its lowest set bit at
    // position 1, giving 2. 0x18000 gives 16 from bit 15. 0x10000 and zero have no low bits and
    // give 0. 0xFFFF0004 gives 3 despite its high bits.
    const Case cases[] = {
        {0x0000, 0}, {0x0001, 1}, {0x0002, 2}, {0x0006, 2}, {0x0100, 9},
        {0x8000, 16}, {0x18000, 16}, {0x10000, 0}, {0x7FFF0000, 0}, {int(0xFFFF0004u), 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TProductMenu::ButtonNumberOfMask(c.mask), c.number) << std::hex << c.mask;
}

TEST(ProductMenu, JoystickNotificationAppliesOnlyToTheSelectedProduct)
{
    MenuOverKit m;
    m.kit.bed.plug(0x7203, QStringLiteral("AAA"));
    m.kit.bed.plug(0x7301, QStringLiteral("BBB"));
    m.start();
    const TIkdProductInfo selected = infoOf(m.menu.SelectedProduct());
    const TIkdProductInfo other = infoOf(m.menu.Entries()[1].Product);

    struct Case {
        const char *what;
        std::function<TIkdProductInfo()> info;
        int mask;
        std::optional<int> index;
    };
    // For a matching product, the expected index equals ButtonNumberOfMask minus one: 0x0006 gives
    // 2-1=1, and 0x10000 gives 0-1=-1. A zero or negative mask gives nullopt. A match needs
    // ProductId, IsBootloader and SerialNumber all equal, and the serial is compared
    // case-sensitively.
    const Case cases[] = {
        {"selected, two bits", [&] { return selected; }, 0x0006, 1},
        {"selected, first bit", [&] { return selected; }, 0x0001, 0},
        {"selected, only bit 16", [&] { return selected; }, 0x10000, -1},
        {"selected, no bit", [&] { return selected; }, 0, std::nullopt},
        {"selected, negative mask", [&] { return selected; }, int(0x80000001u), std::nullopt},
        {"the other product", [&] { return other; }, 0x0006, std::nullopt},
        {"other serial", [&] { auto i = selected; i.SerialNumber += QLatin1Char('X'); return i; }, 0x0006, std::nullopt},
        {"serial in other case", [&] { auto i = selected; i.SerialNumber = i.SerialNumber.toLower(); return i; }, 0x0006, std::nullopt},
        {"other product id", [&] { auto i = selected; i.ProductId += 1; return i; }, 0x0006, std::nullopt},
        {"bootloader flag differs", [&] { auto i = selected; i.IsBootloader = !i.IsBootloader; return i; }, 0x0006, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m.menu.ButtonIndexFor(c.info(), c.mask), c.index) << c.what;

    // A menu with no selection yields nullopt whatever info is passed.
    TProductMenu empty;
    EXPECT_EQ(empty.ButtonIndexFor(selected, 0x0006), std::nullopt) << "nothing selected";
}
