// The settings window over kit managers on the simulated bus, offscreen.
#include "FakeClock.h"
#include "ModalAnswer.h"
#include "PluggedProducts.h"
#include "SimKitObjects.h"
#include "fmcActionEditor.h"
#include "fmcConfig.h"
#include "fmcFirmwareBasic.h"
#include "fmcFirmwareUpdate.h"
#include "fmcProduct.h"
#include "fmcProductFrame.h"
#include "fmcProductProps.h"
#include "umcProductProps.h"
#include "umcUtils.h"
#include "fmcRibbon.h"
#include "umcDeviceRecords.h"
#include "umcExceptionHandler.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QLayoutItem>
#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace kesto::configurator;
using kesto::configurator::test::SimKitObjects;
using kesto::kdk::test::waitUntil;
using kesto::TJoystickReports;

namespace {

// Reads the serial number through KitText; a null product gives an empty string, so "no product"
// compares equal to an empty serial.
QString serialOf(const ProductPtr &p) { return p ? KitText(p.Get(), &IkdProduct::get_SerialNumber, "SerialNumber") : QString(); }

// The idle moment of the event loop, when the actions' states are recomputed.
void goIdle() { Q_EMIT QAbstractEventDispatcher::instance()->aboutToBlock(); }

// Fixture over a simulated device bus; the window is created only by open, so a test can plug
// devices first and have them present when it is built.
class ConfigWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A placement saved by an earlier test would otherwise move and size this test's window.
        QFile::remove(TfmConfig::PlacementFile());
        kesto::configurator::test::ForgetProfiles();
        // The program installs its error box before any window exists.
        SetExceptionHandler(&ShowErrorBox);
    }
    void TearDown() override
    {
        // The window goes before the error handler is cleared, so it is destroyed under the same
        // handler it was opened with.
        window.reset();
        SetExceptionHandler({});
    }

    // Devices plugged before this call are there at construction; devices plugged later reach the
    // window asynchronously through the bus.
    TfmConfig &open()
    {
        window = std::make_unique<TfmConfig>(kit);
        return *window;
    }
    // Finds the action by its object name, giving null if the window has none.
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    QToolButton *btProduct() const { return window->findChild<QToolButton *>(QStringLiteral("btProduct")); }
    QMenu *popProducts() const { return window->findChild<QMenu *>(QStringLiteral("popProducts")); }
    QString shownSerial() const { return serialOf(window->ProductWindow()->Product()); }
    // Arrivals and removals reach the window through the event loop, so tests poll the product
    // menu's size before checking the selection.
    bool waitForItems(int n) const
    {
        return waitUntil([&] { return popProducts()->actions().size() == n; });
    }

    SimKitObjects kit;
    // Declared after kit, so a window still held is destroyed before the kit it was built over.
    std::unique_ptr<TfmConfig> window;
};

} // namespace

// Each case builds its own kit and window: no device gives the starting caption and a plain "No
// device connected" button, one device gives its description plus " Configuration Program", two
// give a fixed caption, and with any device the first is selected and the button bold.
TEST_F(ConfigWindow, CaptionsAndProductButtonFollowTheDevicesPresent)
{
    struct Case {
        std::vector<const char *> serials;
        bool oneItemCaption;
        QString initialCaption;
    };
    const std::vector<Case> cases = {
        {{}, false, QStringLiteral("Zuvurez KX Settings")},
        {{"ONE"}, true, {}},
        {{"ONE", "TWO"}, false, QStringLiteral("MyKestoMic")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serials.size());
        SimKitObjects fresh;
        std::vector<std::shared_ptr<kesto::sim::SimDevice>> devices;
        for (const char *serial : c.serials)
            devices.push_back(fresh.plug(devices.empty() ? 0x7203 : 0x7301, QLatin1String(serial)));
        TfmConfig w(fresh);
        auto *button = w.findChild<QToolButton *>(QStringLiteral("btProduct"));
        ASSERT_TRUE(button);
        EXPECT_EQ(w.findChild<QMenu *>(QStringLiteral("popProducts"))->actions().size(), int(c.serials.size()));
        if (c.serials.empty()) {
            EXPECT_EQ(button->text(), QStringLiteral("No device connected"));
            EXPECT_FALSE(button->font().bold());
            EXPECT_FALSE(w.ProductWindow()->Product());
        } else {
            // The button's accessible name is compared rather than its text, which may be escaped
            // or wrapped.
            const QString first = w.Products().Entries().front().Description;
            EXPECT_EQ(button->accessibleName(), first) << "the first device is selected";
            EXPECT_TRUE(button->font().bold());
            EXPECT_EQ(serialOf(w.ProductWindow()->Product()), QLatin1String(c.serials.front()));
        }
        if (c.oneItemCaption)
            EXPECT_EQ(w.RibbonCaption(), w.Products().Entries().front().Description + QStringLiteral(" Configuration Program"));
        else
            EXPECT_EQ(w.RibbonCaption(), c.initialCaption);
        EXPECT_EQ(w.windowTitle(), w.RibbonCaption());
    }
}

TEST_F(ConfigWindow, ProductMenuItemsAreRadioItemsInArrivalOrder)
{
    kit.plug(0x7203, QStringLiteral("AAA"));
    kit.plug(0x7301, QStringLiteral("BBB"));
    open();
    const QList<QAction *> items = popProducts()->actions();
    ASSERT_EQ(items.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each menu item shows its entry's description and carries the entry's UID as data; items
        // sit in one exclusive group, so only the first is checked.
        EXPECT_EQ(items[i]->text(), window->Products().Entries()[size_t(i)].Description);
        EXPECT_EQ(items[i]->data().toInt(), int(window->Products().Entries()[size_t(i)].UID));
        EXPECT_TRUE(items[i]->isCheckable());
        EXPECT_EQ(items[i]->isChecked(), i == 0);
        ASSERT_TRUE(items[i]->actionGroup());
        EXPECT_TRUE(items[i]->actionGroup()->isExclusive());
    }
}

TEST_F(ConfigWindow, AnAmpersandInADescriptionIsShownAsItIs)
{
    // The device is built from a config here because its product name needs an ampersand.
    kesto::sim::SimDeviceConfig config;
    config.productId = 0x7203;
    config.serial = QStringLiteral("AMP");
    config.product = QStringLiteral("Kesto R&D microphone");
    kit.bed.platform->plug(kesto::sim::SimDevice::create(config));
    open();
    ASSERT_EQ(popProducts()->actions().size(), 1);
    const QString description = window->Products().Entries().front().Description;
    ASSERT_TRUE(description.contains(QLatin1Char('&')));
    EXPECT_EQ(popProducts()->actions()[0]->iconText(), description);
    // The button text doubles the ampersand so it is not taken as a mnemonic and may break the
    // name with a newline; both are undone before comparing.
    EXPECT_EQ(btProduct()->text().replace(QStringLiteral("&&"), QStringLiteral("&")).replace(QLatin1Char('\n'), QLatin1Char(' ')),
              description);
    EXPECT_EQ(btProduct()->accessibleName(), description);
}

// Trace: FIRST is shown; SECOND arrives and is selected; SECOND leaves and selection falls back to
// FIRST; THIRD arrives, FIRST is picked by hand, THIRD leaves and FIRST stays; FIRST leaves and
// nothing is shown.
TEST_F(ConfigWindow, ArrivalSelectsTheNewDeviceRemovalFallsBackAndOtherRemovalsKeepIt)
{
    auto first = kit.plug(0x7203, QStringLiteral("FIRST"));
    open();
    EXPECT_EQ(shownSerial(), QStringLiteral("FIRST"));

    auto second = kit.plug(0x7301, QStringLiteral("SECOND"));
    ASSERT_TRUE(waitForItems(2));
    EXPECT_EQ(shownSerial(), QStringLiteral("SECOND")) << "a newly connected device is selected";
    EXPECT_TRUE(popProducts()->actions()[1]->isChecked());
    EXPECT_EQ(window->RibbonCaption(), QStringLiteral("MyKestoMic"));

    kit.unplug(*second);
    ASSERT_TRUE(waitForItems(1));
    EXPECT_EQ(shownSerial(), QStringLiteral("FIRST")) << "the first remaining device after the selected one left";
    EXPECT_TRUE(popProducts()->actions()[0]->isChecked());

    auto third = kit.plug(0x7301, QStringLiteral("THIRD"));
    ASSERT_TRUE(waitForItems(2));
    popProducts()->actions()[0]->trigger();
    EXPECT_EQ(shownSerial(), QStringLiteral("FIRST"));
    kit.unplug(*third);
    ASSERT_TRUE(waitForItems(1));
    EXPECT_EQ(shownSerial(), QStringLiteral("FIRST")) << "removing a device that is not selected keeps the selection";
    EXPECT_EQ(window->RibbonCaption(), window->Products().Entries().front().Description + QStringLiteral(" Configuration Program"));

    kit.unplug(*first);
    ASSERT_TRUE(waitForItems(0));
    EXPECT_FALSE(window->ProductWindow()->Product());
    EXPECT_EQ(btProduct()->text(), QStringLiteral("No device connected"));
    EXPECT_FALSE(btProduct()->font().bold());
}

// Switching device with unsaved profile changes asks first: Cancel keeps AAA shown with the check
// marks put back, while No drops the changes and moves to BBB.
TEST_F(ConfigWindow, AnotherDeviceAsksBeforeUnsavedProfileChangesAreDropped)
{
    kit.plug(0x7203, QStringLiteral("AAA"));
    kit.plug(0x7301, QStringLiteral("BBB"));
    open();
    ASSERT_EQ(shownSerial(), QStringLiteral("AAA"));
    auto *editor = window->ProductWindow()->findChild<TfmActionEditor *>();
    editor->LoadFromDevice();   // unchanged actions, but a change of the working list
    ASSERT_TRUE(editor->Modified());

    const TSeenBox kept = AnswerMessageBox([&] { popProducts()->actions()[1]->trigger(); }, QMessageBox::Cancel);
    EXPECT_EQ(kept.Text, QStringLiteral("Profile \"Default\" has been modified.\nDo you want to save changes?"));
    EXPECT_EQ(shownSerial(), QStringLiteral("AAA"));
    EXPECT_TRUE(popProducts()->actions()[0]->isChecked());
    EXPECT_FALSE(popProducts()->actions()[1]->isChecked());
    EXPECT_TRUE(editor->Modified());

    EXPECT_TRUE(AnswerMessageBox([&] { popProducts()->actions()[1]->trigger(); }, QMessageBox::No).Seen);
    EXPECT_EQ(shownSerial(), QStringLiteral("BBB"));
    EXPECT_TRUE(popProducts()->actions()[1]->isChecked());
    EXPECT_FALSE(editor->Modified());
}

// A device that goes away cannot be kept by Cancel: the question offers to save or drop.
TEST_F(ConfigWindow, AnUnpluggedDeviceOffersToSaveUnsavedProfileChanges)
{
    // Each pass forgets the stored profiles and opens a fresh window, and resets it at the end, so
    // the Yes pass leaves nothing for the No pass.
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        kesto::configurator::test::ForgetProfiles();
        auto device = kit.plug(0x7203, QStringLiteral("GONE"));
        open();
        ASSERT_EQ(shownSerial(), QStringLiteral("GONE"));
        auto *editor = window->ProductWindow()->findChild<TfmActionEditor *>();
        const QString file = kesto::ProfilesFolder(true) + QStringLiteral("2E5A7203Default.kpo");
        // The profile file must already exist before the edit, so the later comparison can tell
        // whether it was rewritten.
        const QByteArray saved = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        ASSERT_FALSE(saved.isEmpty());
        editor->LoadFromDevice();
        KitCheck(editor->Actions()->Clear(), "Clear");   // the user removed every action
        ASSERT_TRUE(editor->Modified());

        // The unplug happens inside AnswerMessageBox because the question is raised while the
        // removal is handled; the box is answered before waitForItems returns.
        const TSeenBox box = AnswerMessageBox([&] {
            kit.unplug(*device);
            ASSERT_TRUE(waitForItems(0));
        }, answer);
        EXPECT_EQ(box.Text, QStringLiteral("Profile \"Default\" has been modified.\nDo you want to save changes?"));
        EXPECT_EQ(box.Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.Default, QMessageBox::Yes);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file still equals the bytes read before the edit only when No was answered.
        EXPECT_EQ(f.readAll() == saved, answer == QMessageBox::No) << "Yes writes the emptied list, No keeps the file";
        EXPECT_FALSE(window->ProductWindow()->Product());
        window.reset();
    }
}

// Triggering the item that is already checked still emits selectionChanged once with its product,
// so the product window is given the same product again.
TEST_F(ConfigWindow, AClickOnTheSelectedItemHandsTheProductAgain)
{
    kit.plug(0x7203, QStringLiteral("AAA"));
    kit.plug(0x7301, QStringLiteral("BBB"));
    open();
    QSignalSpy handed(&window->Products(), &TProductMenu::selectionChanged);
    popProducts()->actions()[0]->trigger();
    ASSERT_EQ(handed.count(), 1);
    EXPECT_EQ(serialOf(handed.last().at(0).value<ProductPtr>()), QStringLiteral("AAA"));
    EXPECT_EQ(shownSerial(), QStringLiteral("AAA"));
    popProducts()->actions()[1]->trigger();
    ASSERT_EQ(handed.count(), 2);
    EXPECT_EQ(shownSerial(), QStringLiteral("BBB"));
    EXPECT_TRUE(popProducts()->actions()[1]->isChecked());
    EXPECT_FALSE(popProducts()->actions()[0]->isChecked());
}

// Enabled states are recomputed only at goIdle: right after the device leaves, acDownload is still
// enabled, and triggering it reaches the action's own check, which warns.
TEST_F(ConfigWindow, EnabledStatesChangeOnlyWhenTheLoopGoesIdle)
{
    auto device = kit.plug(0x7203, QStringLiteral("ONE"));
    open();
    goIdle();
    EXPECT_TRUE(action("acDownload")->isEnabled());
    EXPECT_FALSE(action("acDeviceInfo")->isEnabled());
    EXPECT_FALSE(action("acDeviceInfo")->isVisible());
    // Restoring a profile is possible only when the product window has a current profile.
    EXPECT_EQ(action("acRestoreProfile")->isEnabled(), !window->ProductWindow()->CurrentProfile().isEmpty());

    kit.unplug(*device);
    ASSERT_TRUE(waitForItems(0));
    EXPECT_TRUE(action("acDownload")->isEnabled()) << "not at the moment of the change";
    // Still enabled, so the action's own check answers.
    const TSeenBox warning = AnswerMessageBox([&] { action("acDownload")->trigger(); });
    EXPECT_EQ(warning.Text, QStringLiteral("No product selected."));
    EXPECT_EQ(warning.Icon, QMessageBox::Warning);
    goIdle();
    EXPECT_FALSE(action("acDownload")->isEnabled());
    EXPECT_FALSE(action("acRestoreProfile")->isEnabled()) << "no product, no profile";
    // These actions do not depend on a device, so they stay enabled without one.
    for (const char *always : {"acCommandDB", "acWebSite", "acWebUpdate", "acClose", "acExit"})
        EXPECT_TRUE(action(always)->isEnabled()) << always;
}

// Each action's caption and hint must reach its text, tooltip and status tip, and the ribbon
// button that shares its object name.
TEST_F(ConfigWindow, ActionsCarryTheirCaptionsAndHintsOnButtonsAndMenu)
{
    struct Case {
        const char *name, *caption, *hint;
    };
    const Case cases[] = {
        {"acDeviceInfo", "&Device Information", "Show information about selected device"},
        {"acDownload", "&Firmware Upgrade", "Check for new versions of firmware and allow download to device"},
        {"acCommandDB", "&Voice Commands", "Edit voice commands database"},
        {"acRestoreProfile", "&Restore factory settings", "Reset selected profile to factory settings"},
        {"acWebSite", "&Vantrel  Speech", "Open Vantrel Speech website"},
        {"acWebUpdate", "Check for &Updates", "Check for new version of program"},
        {"acClose", "&Close", "Close this window"},
        {"acExit", "E&xit", "Terminate program"},
    };
    // A long serial makes the device description long, for the width check below.
    kit.plug(0x7203, QStringLiteral("A-DEVICE-WITH-A-SERIAL"));
    open();
    goIdle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAction *a = action(c.name);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.hint));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.hint));
        auto *button = window->findChild<QToolButton *>(QLatin1String(c.name));
        ASSERT_TRUE(button) << "on the ribbon";
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.hint));
        // iconText is the caption without its mnemonic ampersands, which is what a screen reader
        // should say.
        EXPECT_EQ(button->accessibleName(), a->iconText()) << "read by its visible caption";
        EXPECT_EQ(button->isVisibleTo(window.get()), a != action("acDeviceInfo")) << "device information is invisible";
        if (button->isVisibleTo(window.get())) {
            // A button's minimum width in a layout is at least its preferred width, so the layout
            // cannot cut its caption.
            EXPECT_GE(QWidgetItem(button).minimumSize().width(), button->sizeHint().width()) << "a layout never squeezes its caption";
        }
    }
    EXPECT_EQ(btProduct()->toolTip(), QStringLiteral("Selected product (list connected devices)"));
    // The ribbon fits the narrowest window with every caption whole (the product button
    // alone may give way), even beside a long device name.
    EXPECT_LE(window->menuWidget()->minimumSizeHint().width(), window->minimumWidth());
    EXPECT_EQ(btProduct()->menu(), popProducts());

    auto *ribbon = window->findChild<TRibbon *>(QStringLiteral("atbMain"));
    ASSERT_TRUE(ribbon);
    EXPECT_EQ(ribbon->PageCaption(0), QStringLiteral("MyKestoMic"));
    QStringList groups;
    for (auto *g : ribbon->findChildren<TRibbonGroup *>())
        groups << g->Title();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Product"), QStringLiteral("Tools"), QStringLiteral("Help"), QStringLiteral("Options")}));

    // The application menu holds a Help submenu with the two web actions, then close and exit, in
    // that order.
    QMenu *app = ribbon->ApplicationButton()->menu();
    ASSERT_TRUE(app);
    const QList<QAction *> top = app->actions();
    ASSERT_EQ(top.size(), 3);
    ASSERT_TRUE(top[0]->menu());
    EXPECT_EQ(top[0]->text(), QStringLiteral("Help"));
    EXPECT_EQ(top[0]->menu()->actions(), (QList<QAction *>{action("acWebSite"), action("acWebUpdate")}));
    EXPECT_EQ(top[1], action("acClose"));
    EXPECT_EQ(top[2], action("acExit"));

    // Status bar: four panels, 80, 100, 130 pixels and the rest, without texts.
    QList<QLabel *> panels = window->statusBar()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(panels.size(), 4);
    EXPECT_EQ(panels[0]->width(), 80);
    EXPECT_EQ(panels[1]->width(), 100);
    EXPECT_EQ(panels[2]->width(), 130);
    for (QLabel *p : panels)
        EXPECT_TRUE(p->text().isEmpty());
}

// With no device, each of these actions emits its own request signal once instead of acting in the
// window.
TEST_F(ConfigWindow, RequestsGoOutAsSignals)
{
    open();
    struct Case {
        const char *action;
        void (TfmConfig::*signal)();
    };
    const Case cases[] = {
        {"acCommandDB", &TfmConfig::commandDBRequested},
        {"acWebSite", &TfmConfig::webSiteRequested},
        {"acWebUpdate", &TfmConfig::checkUpdatesRequested},
        {"acExit", &TfmConfig::exitRequested},
    };
    for (const Case &c : cases) {
        QSignalSpy spy(window.get(), c.signal);
        action(c.action)->trigger();
        EXPECT_EQ(spy.count(), 1) << c.action;
    }
    QSignalSpy help(window.get(), &TfmConfig::helpContentsRequested);
    window->findChild<TRibbon *>()->HelpButton()->click();
    EXPECT_EQ(help.count(), 1);
    // Emitting activated directly runs what the shortcut would, without sending a key press to the
    // offscreen window.
    window->findChild<QShortcut *>(QStringLiteral("scHelpContents"))->activated();
    EXPECT_EQ(help.count(), 2) << "F1 in the window";
}

namespace {

// Builds the product id, bootloader flag and serial that NotifyJoystickButtons compares with the
// selected product.
TIkdProductInfo infoOf(const ProductPtr &p)
{
    return {KitValue(p.Get(), &IkdProduct::get_ProductID, "ProductID"), KitBool(p.Get(), &IkdProduct::get_IsBootloader, "IsBootloader"),
            serialOf(p)};
}

// Collects the indices from 0 to 15 whose hot spot exists and is selected; missing hot spots are
// skipped.
std::vector<int> selectedButtons(TmcHIDProductFrame *picture)
{
    std::vector<int> selected;
    for (int i = 0; i < 16; ++i)
        if (THotSpot *h = picture->GetHotSpot(i); h && h->Selected)
            selected.push_back(i);
    return selected;
}

} // namespace

// A foot switch: its picture has several buttons.
constexpr std::uint16_t SwitchId = 0x7301;

// The report is delivered from another thread, so the test polls until the picture shows only
// button 1 selected.
TEST_F(ConfigWindow, JoystickButtonsOfTheSelectedDeviceSelectTheButtonOnThePicture)
{
    auto device = kit.plug(SwitchId, QStringLiteral("JOY"));
    open();
    TmcHIDProductFrame *picture = window->ProductWindow()->Picture();
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->GetHotSpot(0) && picture->GetHotSpot(1));

    // Through the device: its input report reaches the window from the kit's reading thread.
    device->sendInputReport(TJoystickReports::button(0, 0x0006));
    ASSERT_TRUE(waitUntil([&] { return selectedButtons(picture) == std::vector<int>{1}; }));

    const TIkdProductInfo info = infoOf(window->ProductWindow()->Product());
    struct Step {
        int mask;
        std::vector<int> selected;
        const char *what;
    };
    const Step steps[] = {
        {0x10000, {}, "only bit 16: index -1 deselects every button"},
        {0x0001, {0}, "bit 0: the first button"},
        {0, {0}, "no bit set changes nothing"},
        {0x0002, {1}, "bit 1: the second button"},
        {int(0x80000001u), {1}, "a mask below 0 changes nothing"},
    };
    // The steps run in order on one picture, so each starts from what the previous left; for
    // example the zero mask keeps button 0, selected by the step before.
    for (const Step &s : steps) {
        window->NotifyJoystickButtons(info, s.mask);
        EXPECT_EQ(selectedButtons(picture), s.selected) << s.what;
    }
}

// A notice names its device by product id, bootloader flag and serial; one that differs from the
// selected product in any of these leaves the picture alone.
TEST_F(ConfigWindow, JoystickButtonsOfAnotherDeviceChangeNothing)
{
    auto first = kit.plug(SwitchId, QStringLiteral("FIRST"));
    open();
    auto second = kit.plug(SwitchId, QStringLiteral("SECOND"));
    ASSERT_TRUE(waitForItems(2));
    ASSERT_EQ(shownSerial(), QStringLiteral("SECOND"));
    TmcHIDProductFrame *picture = window->ProductWindow()->Picture();
    ASSERT_TRUE(picture);
    const TIkdProductInfo selected = infoOf(window->ProductWindow()->Product());
    window->NotifyJoystickButtons(selected, 0x0002);
    ASSERT_EQ(selectedButtons(picture), std::vector<int>{1});

    const TIkdProductInfo other = infoOf(window->Products().Entries()[0].Product);
    ASSERT_EQ(other.SerialNumber, QStringLiteral("FIRST"));
    window->NotifyJoystickButtons(other, 0x0001);
    EXPECT_EQ(selectedButtons(picture), std::vector<int>{1});
    TIkdProductInfo bootloader = selected;
    bootloader.IsBootloader = true;
    window->NotifyJoystickButtons(bootloader, 0x0001);
    EXPECT_EQ(selectedButtons(picture), std::vector<int>{1}) << "the same serial in bootloader mode is another device";
}

// An exception thrown from a timer callback reaches the installed handler, which shows a critical
// box; the second timer still runs, so the loop survives it.
TEST_F(ConfigWindow, UnhandledErrorsShowTheProgramsErrorBoxAndTheProgramGoesOn)
{
    open();
    bool after = false;
    const TSeenBox thrown = AnswerMessageBox([&] {
        QTimer::singleShot(0, [] { throw kesto::Exception(QStringLiteral("Device not ready.")); });
        QTimer::singleShot(0, [&] { after = true; });
        waitUntil([&] { return after; });
    });
    EXPECT_TRUE(after) << "the program goes on";
    EXPECT_EQ(thrown.Text, QStringLiteral("MyKestoMic Error Message:Device not ready."));
    EXPECT_EQ(thrown.Icon, QMessageBox::Critical);
    // The message is appended to the prefix as it stands, leading space included.
    const TSeenBox handed = AnswerMessageBox([] { HandleException(QStringLiteral(" spaced")); });
    EXPECT_EQ(handed.Text, QStringLiteral("MyKestoMic Error Message: spaced")) << "nothing put between";
    // A message naming a file or a device text shows what it says, not what it marks up.
    const TSeenBox marked = AnswerMessageBox([] { HandleException(QStringLiteral("Cannot open file \"<img src=x><b>p</b>.kpo\".")); });
    // Plain text format makes the markup in a file name appear literally instead of being
    // rendered.
    EXPECT_EQ(marked.Format, Qt::PlainText);
    EXPECT_EQ(marked.Text, QStringLiteral("MyKestoMic Error Message:Cannot open file \"<img src=x><b>p</b>.kpo\"."));
}

// The kit refuses to create its manager; opening still succeeds after the error box, with an empty
// product menu and the starting caption.
TEST_F(ConfigWindow, AKitThatCannotBeCreatedIsReportedAndTheMenuStaysEmpty)
{
    kit.plug(0x7203, QStringLiteral("ANY"));
    kit.failCreateManager = QStringLiteral("The device kit is neither registered nor installed beside the program.");
    const TSeenBox box = AnswerMessageBox([&] { open(); });
    EXPECT_EQ(box.Text, ErrorBoxText(kit.failCreateManager));
    EXPECT_TRUE(popProducts()->actions().isEmpty());
    EXPECT_EQ(window->RibbonCaption(), QStringLiteral("Zuvurez KX Settings"));
    EXPECT_EQ(btProduct()->text(), QStringLiteral("No device connected"));
    EXPECT_FALSE(window->ProductWindow()->Product());
}

// Closing saves position, size and maximised state in the placement file's fmConfig group;
// reopening restores them, a maximised window keeps its normal place, and a place off every screen
// is brought back.
TEST_F(ConfigWindow, PlacementIsKeptInTheDataFolderAndBroughtBackOnScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    open();
    const QPoint place = screen.topLeft() + QPoint(17, 23);
    // Offsets from the screen corner and from the minimum size keep the expected place on screen
    // and the size allowed.
    const QSize size = window->minimumSize() + QSize(31, 19);
    window->show(); // with its frame, as a user moves it
    window->move(place);
    window->resize(size);
    ASSERT_TRUE(waitUntil([&] { return window->pos() == place; }));
    window.reset();

    QSettings ini(TfmConfig::PlacementFile(), QSettings::IniFormat);
    EXPECT_EQ(ini.status(), QSettings::NoError);
    EXPECT_FALSE(ini.childGroups().isEmpty());
    EXPECT_TRUE(ini.childGroups().contains(QStringLiteral("fmConfig")));

    open();
    window->show();
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(window->size(), size);
    EXPECT_FALSE(window->windowState().testFlag(Qt::WindowMaximized));
    window->showMaximized();
    ASSERT_TRUE(waitUntil([&] { return window->isMaximized(); }));
    window.reset();

    open();
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMaximized)) << "maximised again";
    window->showNormal();
    EXPECT_EQ(window->pos(), place) << "with the normal place kept";
    EXPECT_EQ(window->size(), size);
    window.reset();

    {
        // The settings object is destroyed at the end of this block, which writes the values to
        // the file before the next open reads them.
        QSettings away(TfmConfig::PlacementFile(), QSettings::IniFormat);
        away.beginGroup(QStringLiteral("fmConfig"));
        away.setValue(QStringLiteral("Left"), screen.right() + 5000);
        away.setValue(QStringLiteral("Top"), screen.top() - 9000);
    }
    open();
    EXPECT_TRUE(screen.intersects(QRect(window->pos(), window->size()))) << "a placement off every screen comes back";
}

TEST_F(ConfigWindow, ABrokenPlacementFileIsIgnored)
{
    QFile file(TfmConfig::PlacementFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is passed explicitly because the data begins with a NUL, which would end a plain
    // C string.
    file.write("\x00\xff[fmConfig\nLeft=abc\nWidth=-4\n", 30);
    file.close();
    open();
    EXPECT_GE(window->width(), window->minimumWidth());
    EXPECT_GE(window->height(), window->minimumHeight());
}

// Closing, the close action and minimising all only hide the window: the object lives on, stays
// the single instance and is not left minimised.
TEST_F(ConfigWindow, CloseMinimiseAndCloseActionOnlyHide)
{
    open();
    QPointer<TfmConfig> alive(window.get());
    const std::vector<std::pair<const char *, std::function<void()>>> ways = {
        {"close", [&] { window->close(); }},
        {"acClose", [&] { action("acClose")->trigger(); }},
        {"minimise", [&] { window->showMinimized(); }},
    };
    for (const auto &[what, hide] : ways) {
        SCOPED_TRACE(what);
        window->showNormal();
        ASSERT_TRUE(window->isVisible());
        hide();
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        EXPECT_TRUE(alive);
        EXPECT_EQ(TfmConfig::Instance(), window.get());
        EXPECT_FALSE(window->isMinimized());
    }
    window.reset();
    EXPECT_EQ(TfmConfig::Instance(), nullptr);
}

// Each case edits the first property again so there are unsaved changes to ask about; Cancel keeps
// the window, and No after exit requests the exit while the window stays shown.
TEST_F(ConfigWindow, ClosingAndExitAskTheProductWindowFirst)
{
    kit.plug(0x7203, QStringLiteral("EDITED"));
    open();
    auto *props = window->findChild<TfmProductProps *>();
    ASSERT_TRUE(props);
    ASSERT_GT(props->Properties().Count(), 0);
    struct Case {
        const char *what;
        std::function<void()> ask;
        QMessageBox::StandardButton answer;
        bool hidden, exit;
    };
    const Case cases[] = {
        {"close, cancelled", [&] { window->close(); }, QMessageBox::Cancel, false, false},
        {"acClose, cancelled", [&] { action("acClose")->trigger(); }, QMessageBox::Cancel, false, false},
        {"acExit, cancelled", [&] { action("acExit")->trigger(); }, QMessageBox::Cancel, false, false},
        {"acExit, not saved", [&] { action("acExit")->trigger(); }, QMessageBox::No, false, true},
        {"close, not saved", [&] { window->close(); }, QMessageBox::No, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        window->showNormal();
        TmcProductProp *prop = props->Properties().Items(0);
        // Setting the first display value, or "1" if there is none, is enough to mark the
        // properties modified.
        prop->SetDispValue(0, prop->DispValues().value(0, QStringLiteral("1")));
        ASSERT_TRUE(props->Properties().Modified());
        QSignalSpy exit(window.get(), &TfmConfig::exitRequested);
        const TSeenBox box = AnswerMessageBox(c.ask, c.answer);
        EXPECT_TRUE(box.Seen) << "the unsaved properties are asked about";
        EXPECT_EQ(!window->isVisible(), c.hidden);
        EXPECT_EQ(exit.count(), c.exit ? 1 : 0);
    }
}

TEST_F(ConfigWindow, FirmwareUpgradeOpensTheUpdateWindowOrWithControlAndShiftTheBasicOne)
{
    kit.plug(0x7203, QStringLiteral("FW"));
    open();
    kesto::test::FakeClock clock;
    // The firmware windows use these options, built on the simulated platform and a fake clock, so
    // they find the device on the same bus.
    window->SetFirmwareManagerOptions({kit.bed.platform, &clock, kesto::SilentWaitProgress(), kesto::TmcInputDelivery::ManagerThread});
    // The idle update must run before the download button is enabled and can be clicked.
    goIdle();
    auto *button = window->findChild<QToolButton *>(QStringLiteral("acDownload"));
    ASSERT_TRUE(button && button->isEnabled());

    struct Case {
        Qt::KeyboardModifiers held;
        const char *windowClass;
        const char *caption;
    };
    for (const Case &c : {Case{Qt::ControlModifier | Qt::ShiftModifier, "kesto::configurator::TformFirmwareBasic", "Firmware Upgrade"},
                          Case{Qt::ControlModifier, "kesto::configurator::TfmFirmwareUpdate", "Firmware Update"},
                          Case{Qt::NoModifier, "kesto::configurator::TfmFirmwareUpdate", "Firmware Update"}}) {
        SCOPED_TRACE(c.caption);
        QString className, caption, serial;
        QPointer<QWidget> shown;
        bool modal = false;
        // Ctrl with Shift opens the basic upgrade window; Ctrl alone or no modifier opens the
        // update window; the callback inspects whichever modal window is open.
        const bool seen = LookAtModalWindow([&] { QTest::mouseClick(button, Qt::LeftButton, c.held); }, [&](QWidget *w) {
            shown = w;
            className = QLatin1String(w->metaObject()->className());
            caption = w->windowTitle();
            modal = w->isModal() && w->parentWidget() == window.get();
            // The window found the selected device in its own manager.
            if (auto *update = qobject_cast<TfmFirmwareUpdate *>(w); update && update->Product())
                serial = update->Product()->SerialNumber();
            if (auto *basic = qobject_cast<TformFirmwareBasic *>(w); basic && basic->Product())
                serial = basic->Product()->SerialNumber();
        });
        ASSERT_TRUE(seen);
        EXPECT_EQ(className, QLatin1String(c.windowClass));
        EXPECT_EQ(caption, QLatin1String(c.caption));
        EXPECT_TRUE(modal) << "owned by the settings window";
        EXPECT_EQ(serial, QStringLiteral("FW"));
        // The guarded pointer is null after the window closes, so the window is deleted rather
        // than kept hidden.
        EXPECT_TRUE(shown.isNull()) << "destroyed when closed";
    }
}
