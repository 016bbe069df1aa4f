/*
 * Tests the on-screen keyboard widget and its fixed layout. TouchKeyboardLayout gives each key a
 * rectangle, a value, a Special flag and an accessible name, and TouchKeyEntry maps a key to its
 * row in KeyTable. The fixture clicks keys by name and reads back the records emitted through
 * OnSelectKeys, the set of marked keys, and each key's colour and checked state. The tests cover
 * placement, caption fit, building combinations from clicks, showing a given record, accessibility
 * roles and actions, and arrow-key movement with a single tab stop.
 */
#include "umcTouchKeyboard.h"

#include "umcKeyTable.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kesto;
using namespace kesto::configurator;

namespace {

using Codes = std::vector<std::uint8_t>;

// Turns what Codes() returns into a plain vector, so expectations can be written as brace lists
// and Modifier and Operation are left out of comparisons.
Codes CodesOf(const TKeyBoardAction &Record)
{
    const auto codes = Record.Codes();
    return {codes.begin(), codes.end()};
}

// Adds the codes in order; Modifier and Operation keep the record's defaults.
TKeyBoardAction RecordOf(const Codes &Keys)
{
    TKeyBoardAction record;
    for (const std::uint8_t code : Keys)
        record.AddKey(code);
    return record;
}

class TouchKeyboard : public ::testing::Test {
protected:
    TMCTouchKeyboard keyboard;
    // Records every OnSelectKeys emission; argument 0 of each is the record.
    QSignalSpy selected{&keyboard, &TMCTouchKeyboard::OnSelectKeys};

    int key(const char *Name)
    {
        // A negative index means no key has that name, and the EXPECT names it.
        const int index = keyboard.KeyIndexNamed(QString::fromUtf8(Name));
        EXPECT_GE(index, 0) << Name;
        return index;
    }
    void click(const char *Name) { keyboard.Key(key(Name))->click(); }
    std::vector<Codes> reports()
    {
        std::vector<Codes> all;
        // One entry per emission, in the order they came.
        for (const QList<QVariant> &args : selected)
            all.push_back(CodesOf(args.at(0).value<TKeyBoardAction>()));
        return all;
    }
    std::set<std::string> marked()
    {
        std::set<std::string> names;
        // A set of names, so the order of marking does not matter.
        for (const int i : keyboard.SelectedKeys())
            names.insert(keyboard.Key(i)->accessibleName().toStdString());
        return names;
    }
    // The unmarked colour depends on the layout's Special flag. Widget key i matches layout key i,
    // as the caption test checks through the geometry.
    QColor baseColour(int Index) { return QColor(TouchKeyboardLayout().Keys.at(Index).Special ? TouchSpecialKeyColor : TouchKeyColor); }
    // Every key not marked has its own colour, every marked one Colour; checked exactly while marked.
    void expectColours(QColor Colour)
    {
        const std::vector<int> selectedKeys = keyboard.SelectedKeys();
        const std::set<int> selected(selectedKeys.begin(), selectedKeys.end());
        for (int i = 0; i < keyboard.KeyCount(); ++i) {
            const bool isMarked = selected.count(i) != 0;
            EXPECT_EQ(keyboard.KeyColor(i), isMarked ? Colour : baseColour(i)) << keyboard.Key(i)->accessibleName().toStdString();
            EXPECT_EQ(keyboard.Key(i)->isChecked(), isMarked) << keyboard.Key(i)->accessibleName().toStdString();
        }
    }
};

// Expected rectangle, value and Special flag for a key looked up by accessible name.
struct TPlace {
    const char *Name;
    QRect Rect;
    int Value;
    bool Special;
};

TEST(TouchKeyboardLayout, PlacesTheKeysRowByRow)
{
    // Rows start at y 1, 37, 61, 85, 109 and 133, with the larger gap after the function row.
    // Plain keys are 24 by 24, Keypad + and Keypad Enter span two rows (height 48), and Space is
    // 150 wide. Widths chain along a row: Tab starts at 1 and is 36 wide, so Q starts at 37.
    const TPlace places[] = {
        {"Esc", {1, 1, 24, 24}, 27, true}, {"F1", {49, 1, 24, 24}, 112, false}, {"F5", {157, 1, 24, 24}, 116, false},
        {"F9", {265, 1, 24, 24}, 120, false}, {"F12", {337, 1, 24, 24}, 123, false},
        {"`", {1, 37, 24, 24}, '`', false}, {"=", {289, 37, 24, 24}, '=', false}, {"Backspace", {313, 37, 48, 24}, 8, true},
        {"Print Screen", {373, 37, 24, 24}, 42, true}, {"Pause Break", {421, 37, 24, 24}, 19, true},
        {"Num Lock", {457, 37, 24, 24}, 144, true}, {"Keypad -", {529, 37, 24, 24}, 109, true},
        {"Tab", {1, 61, 36, 24}, 9, true}, {"Q", {37, 61, 24, 24}, 'Q', false}, {"\\", {325, 61, 36, 24}, '\\', false},
        {"Ins", {373, 61, 24, 24}, 45, false}, {"Page Up", {421, 61, 24, 24}, 33, false},
        {"Keypad 7", {457, 61, 24, 24}, 103, false}, {"Keypad +", {529, 61, 24, 48}, 107, false},
        {"Caps Lock", {1, 85, 42, 24}, 20, true}, {"'", {283, 85, 24, 24}, '\'', false}, {"Enter", {307, 85, 54, 24}, 13, true},
        {"Del", {373, 85, 24, 24}, 46, false}, {"Keypad 6", {505, 85, 24, 24}, 102, false},
        {"Left Shift", {1, 109, 54, 24}, 160, true}, {"/", {271, 109, 24, 24}, '/', false},
        {"Right Shift", {295, 109, 66, 24}, 161, true}, {"Up", {397, 109, 24, 24}, 38, false},
        {"Keypad 1", {457, 109, 24, 24}, 97, false}, {"Keypad Enter", {529, 109, 24, 48}, 108, false},
        {"Left Ctrl", {1, 133, 30, 24}, 162, true}, {"Left Win", {31, 133, 30, 24}, 91, true},
        {"Left Alt", {61, 133, 30, 24}, 164, true}, {"Space", {91, 133, 150, 24}, 32, false},
        {"Alt Gr", {241, 133, 30, 24}, 165, true}, {"Right Win", {271, 133, 30, 24}, 92, true},
        {"App", {301, 133, 30, 24}, 93, true}, {"Right Ctrl", {331, 133, 30, 24}, 163, true},
        {"Left", {373, 133, 24, 24}, 37, false}, {"Right", {421, 133, 24, 24}, 39, false},
        {"Keypad 0", {457, 133, 48, 24}, 96, false}, {"Keypad .", {505, 133, 24, 24}, 110, false},
    };
    const TTouchKeyboardLayout &layout = TouchKeyboardLayout();
    for (const TPlace &p : places) {
        const auto it = std::find_if(layout.Keys.begin(), layout.Keys.end(),
                                     [&](const TTouchKeyLayout &k) { return k.AccessibleName == QString::fromUtf8(p.Name); });
        ASSERT_NE(it, layout.Keys.end()) << p.Name;
        EXPECT_EQ(it->Rect, p.Rect) << p.Name;
        EXPECT_EQ(it->Value, p.Value) << p.Name;
        EXPECT_EQ(it->Special, p.Special) << p.Name;
    }
    // The whole keyboard is 555 by 159 with 104 keys; the next test checks that every rectangle
    // fits inside that size.
    EXPECT_EQ(layout.Size, QSize(555, 159));
    EXPECT_EQ(layout.Keys.size(), 104u);
}

TEST(TouchKeyboardLayout, KeysNeitherOverlapNorShareANameOrAnEntry)
{
    const TTouchKeyboardLayout &layout = TouchKeyboardLayout();
    std::set<std::string> names;
    std::set<int> entries;
    // Each key is compared with every later one: 104 keys give 104*103/2 = 5356 pairs.
    for (std::size_t i = 0; i < layout.Keys.size(); ++i) {
        const TTouchKeyLayout &k = layout.Keys[i];
        EXPECT_TRUE(QRect(QPoint(0, 0), layout.Size).contains(k.Rect)) << k.AccessibleName.toStdString();
        EXPECT_TRUE(names.insert(k.AccessibleName.toStdString()).second) << k.AccessibleName.toStdString();
        // TouchKeyEntry must be one-to-one, so no two keys share a KeyTable row.
        EXPECT_TRUE(entries.insert(TouchKeyEntry(k)).second) << k.AccessibleName.toStdString();
        for (std::size_t j = i + 1; j < layout.Keys.size(); ++j)
            EXPECT_FALSE(k.Rect.intersects(layout.Keys[j].Rect))
                << k.AccessibleName.toStdString() << " / " << layout.Keys[j].AccessibleName.toStdString();
    }
}

TEST(TouchKeyboardLayout, KeysStandForTheEntriesTheirCaptionsName)
{
    // Pairs of a key's accessible name and the Name of the KeyTable row it maps to. The row is
    // reached through TouchKeyEntry, because several of these keys share a code with an earlier
    // row (see the click test).
    const std::pair<const char *, const char *> cases[] = {
        {"-", "-"}, {"Ins", "Ins"}, {"`", "`"}, {"Keypad 0", "NP0"}, {"[", "["}, {"Left Win", "LWin"}, {"]", "]"},
        {"App", "App"}, {"\\", "\\"}, {"Right Win", "RWin"}, {"'", "'"}, {"Right", "Right"}, {".", "."},
        {"Del", "Del"}, {"Keypad .", "NPDEL"}, {"Keypad -", "NPSUB"}, {"Keypad /", "NPDIV"}, {"/", "/"},
        {"Alt Gr", "RAlt"}, {"Left Alt", "LAlt"}, {"Enter", "Enter"}, {"Keypad Enter", "NPENTER"},
        {"Print Screen", "PrtScn"}, {"Pause Break", "Pause"}, {"Home", "Home"}, {"Down", "Down"},
        {"Caps Lock", "Caps Lock"}, {"Backspace", "Bksp"}, {"Space", "Space"}, {"A", "A"}, {"7", "7"},
    };
    const TTouchKeyboardLayout &layout = TouchKeyboardLayout();
    for (const auto &[name, entry] : cases) {
        const auto it = std::find_if(layout.Keys.begin(), layout.Keys.end(),
                                     [&](const TTouchKeyLayout &k) { return k.AccessibleName == QString::fromUtf8(name); });
        ASSERT_NE(it, layout.Keys.end()) << name;
        EXPECT_STREQ(KeyTable()[TouchKeyEntry(*it)].Name, entry) << name;
    }
}

TEST_F(TouchKeyboard, EveryCaptionFitsInsideItsKeyInTheProgramsFont)
{
    // The widget takes the layout's size and the application's font family, shrunk to between 5
    // and 7 points.
    EXPECT_EQ(keyboard.size(), TouchKeyboardLayout().Size);
    EXPECT_EQ(keyboard.font().family(), QApplication::font().family());
    EXPECT_LE(keyboard.font().pointSizeF(), 7.0);
    EXPECT_GE(keyboard.font().pointSizeF(), 5.0) << "still readable";
    for (int i = 0; i < keyboard.KeyCount(); ++i) {
        QAbstractButton *k = keyboard.Key(i);
        // One pixel is kept free on each side; the caption is laid out centred and word-wrapped,
        // and its bounding box must stay inside.
        const QRect inside = k->rect().adjusted(1, 1, -1, -1);
        const QRect text = QFontMetrics(k->font()).boundingRect(inside, Qt::AlignCenter | Qt::TextWordWrap, k->text());
        EXPECT_TRUE(inside.contains(text)) << k->text().toStdString() << " needs " << text.width() << "x" << text.height();
        // Widget key i sits exactly at layout key i, which lets the other tests index both the
        // same way.
        EXPECT_EQ(k->geometry(), TouchKeyboardLayout().Keys.at(i).Rect);
    }
}

// The keys clicked in order, every record emitted, the names marked at the end, and whether that
// final marking is a completed combination.
struct TClickCase {
    const char *What;
    std::vector<const char *> Clicks;
    std::vector<Codes> Reports;
    std::set<std::string> Marked;
    bool Completed;
};

TEST_F(TouchKeyboard, ModifiersThenANormalKeyCompleteACombination)
{
    // Modifier clicks only mark keys and wait; the first normal key emits one record of the
    // waiting modifiers followed by that key. A record holds at most five codes: with six
    // modifiers the sixth and A are marked but not reported. A click after a completed combination
    // starts afresh. Clicking a waiting modifier again unmarks it.
    const TClickCase cases[] = {
        {"Ctrl, Alt, Del", {"Left Ctrl", "Left Alt", "Del"}, {{0xE0, 0xE2, 0x4C}}, {"Left Ctrl", "Left Alt", "Del"}, true},
        {"six modifiers and A keep the first five",
         {"Left Ctrl", "Left Shift", "Left Alt", "Left Win", "Right Ctrl", "Right Shift", "A"},
         {{0xE0, 0xE1, 0xE2, 0xE3, 0xE4}},
         {"Left Ctrl", "Left Shift", "Left Alt", "Left Win", "Right Ctrl", "Right Shift", "A"},
         true},
        {"A, then B starts again", {"A", "B"}, {{0x04}, {0x05}}, {"B"}, true},
        {"modifiers only wait", {"Right Ctrl", "Alt Gr", "App"}, {}, {"Right Ctrl", "Alt Gr", "App"}, false},
        {"a second click takes a waiting modifier back", {"Left Ctrl", "Left Shift", "Left Ctrl", "F5"},
         {{0xE1, 0x3E}}, {"Left Shift", "F5"}, true},
        {"minus is minus", {"-"}, {{0x2D}}, {"-"}, true},
        {"Ins is Ins", {"Ins"}, {{0x49}}, {"Ins"}, true},
        {"keys sharing an earlier entry's code are their own", {"`", "[", "]", "\\", "'", ".", "Keypad 0", "Right"},
         {{0x35}, {0x2F}, {0x30}, {0x31}, {0x34}, {0x37}, {0x62}, {0x4F}}, {"Right"}, true},
        {"a completed combination, then a modifier starts again", {"Left Ctrl", "C", "Left Shift"},
         {{0xE0, 0x06}}, {"Left Shift"}, false},
    };
    for (const TClickCase &c : cases) {
        SCOPED_TRACE(c.What);
        // Resetting the record and clearing the spy before each case keeps the cases independent.
        keyboard.SetKeyboardAction({});
        selected.clear();
        for (const char *name : c.Clicks)
            click(name);
        EXPECT_EQ(reports(), c.Reports);
        EXPECT_EQ(marked(), c.Marked);
        EXPECT_EQ(keyboard.ValidKeys(), c.Completed);
        // Marked keys show the completed colour once a normal key ends the combination, and the
        // partial colour while modifiers only wait.
        expectColours(QColor(c.Completed ? TouchCompletedColor : TouchPartialColor));
        if (!c.Reports.empty()) {
            // After a report, the widget's current record equals the last one emitted.
            EXPECT_EQ(CodesOf(keyboard.KeyboardAction()), c.Reports.back());
        }
    }
}

TEST_F(TouchKeyboard, TheReportedRecordCarriesTheGivenModifierAndOperation)
{
    TKeyBoardAction given = RecordOf({0x04});
    // Non-default Modifier and Operation values must carry over into the record built from the
    // clicks, while the key codes are replaced.
    given.Modifier = 0x42;
    given.Operation = koPress;
    keyboard.SetKeyboardAction(given);
    click("Left Ctrl");
    click("Z");
    ASSERT_EQ(selected.size(), 1);
    const auto record = selected.at(0).at(0).value<TKeyBoardAction>();
    EXPECT_EQ(CodesOf(record), (Codes{0xE0, 0x1D}));
    EXPECT_EQ(record.Modifier, 0x42);
    EXPECT_EQ(record.Operation, koPress);
    // The two codes fill slots 0 and 1, so the third slot stays zero.
    EXPECT_EQ(record.Keys[2], 0);
}

struct TShowCase {
    Codes Keys;
    std::set<std::string> Marked;
};

TEST_F(TouchKeyboard, ARecordShowsItsKeysAsACompletedCombination)
{
    // Showing a record marks the keys for its codes as completed. 0x64 and 0x28 both show as
    // Enter. An empty record marks nothing and is not valid.
    const TShowCase cases[] = {
        {{0x04}, {"A"}},
        {{0x64}, {"Enter"}},
        {{0x28}, {"Enter"}},
        {{0xE0, 0xE2, 0x4C}, {"Left Ctrl", "Left Alt", "Del"}},
        {{0x49}, {"Ins"}},
        {{0x2D}, {"-"}},
        {{0x35, 0x62}, {"`", "Keypad 0"}},
        {{0x48}, {"Pause Break"}},
        {{0xE6, 0x65, 0xE7}, {"Alt Gr", "App", "Right Win"}},
        {{0x1E}, {"1"}},
        {{}, {}},
    };
    for (const TShowCase &c : cases) {
        SCOPED_TRACE(KeyText(c.Keys).toStdString());
        click("Left Shift");   // a partial combination is replaced
        keyboard.SetKeyboardAction(RecordOf(c.Keys));
        EXPECT_EQ(marked(), c.Marked);
        EXPECT_EQ(keyboard.ValidKeys(), !c.Marked.empty());
        expectColours(QColor(TouchCompletedColor));
        EXPECT_EQ(CodesOf(keyboard.KeyboardAction()), c.Keys);
    }
    EXPECT_EQ(selected.size(), 0) << "showing a record reports nothing";
}

TEST_F(TouchKeyboard, ACodeGivenTwiceLeavesItsKeyItsOwnColourAfterwards)
{
    // A duplicated code marks its key once. Clearing afterwards must give the key back its plain
    // colour.
    keyboard.SetKeyboardAction(RecordOf({0x04, 0x04}));
    EXPECT_EQ(keyboard.SelectedKeys(), std::vector<int>{key("A")});
    keyboard.SetKeyboardAction({});
    expectColours(QColor(TouchCompletedColor));
    EXPECT_EQ(keyboard.KeyColor(key("A")), QColor(TouchKeyColor));
}

TEST_F(TouchKeyboard, KeysReadAsButtonsNamedByTheirKeyCheckedWhileMarked)
{
    // Every key is exposed as a checkable button with a press action, named after its layout
    // entry, and starts unchecked.
    for (int i = 0; i < keyboard.KeyCount(); ++i) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(keyboard.Key(i));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), TouchKeyboardLayout().Keys.at(i).AccessibleName);
        EXPECT_TRUE(a->state().checkable);
        EXPECT_FALSE(a->state().checked);
        ASSERT_NE(a->actionInterface(), nullptr);
        EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    // Pressing through accessibility acts like a click. Modifiers collect checked keys, F5
    // completes the combination and leaves all three checked, and Keypad 7 then starts over alone.
    const std::pair<const char *, std::set<std::string>> presses[] = {
        {"Left Ctrl", {"Left Ctrl"}},
        {"Right Shift", {"Left Ctrl", "Right Shift"}},
        {"F5", {"Left Ctrl", "Right Shift", "F5"}},
        {"Keypad 7", {"Keypad 7"}},
    };
    for (const auto &[name, checked] : presses) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(keyboard.Key(key(name)));
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        for (int i = 0; i < keyboard.KeyCount(); ++i) {
            const QString n = keyboard.Key(i)->accessibleName();
            EXPECT_EQ(QAccessible::queryAccessibleInterface(keyboard.Key(i))->state().checked, checked.count(n.toStdString()) != 0)
                << name << ": " << n.toStdString();
        }
    }
    // One record for the combination and one for Keypad 7.
    EXPECT_EQ(reports(), (std::vector<Codes>{{0xE0, 0xE5, 0x3E}, {0x5F}}));

    // A reader's toggle acts as a click: the state still follows the marking.
    QAccessibleInterface *ctrl = QAccessible::queryAccessibleInterface(keyboard.Key(key("Left Ctrl")));
    // The toggle action marks an unmarked key just as a click would, and toggling the button
    // directly unmarks it. The checked state follows the marking both ways.
    ctrl->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(ctrl->state().checked);
    EXPECT_EQ(marked(), std::set<std::string>{"Left Ctrl"});
    keyboard.Key(key("Left Ctrl"))->toggle();
    EXPECT_FALSE(ctrl->state().checked);
    EXPECT_TRUE(marked().empty());

    // A disabled keyboard reports its keys as disabled, and the press action then does nothing.
    keyboard.setEnabled(false);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(keyboard.Key(key("A")));
    EXPECT_TRUE(a->state().disabled);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(marked().empty()) << "a disabled key does not click";
}

TEST_F(TouchKeyboard, ArrowKeysMoveBetweenKeysAndOnlyOneKeyIsATabStop)
{
    // The widget must be shown and active for focus and key events to reach it.
    keyboard.show();
    QApplication::setActiveWindow(&keyboard);
    // Left and Up from Esc stay on Esc, and Down from Left Alt stays there, so moves stop at the
    // edges. From Z, Down reaches Left Alt, Right reaches Space, and Up from Space lands on B.
    const std::vector<std::pair<int, const char *>> steps = {
        {Qt::Key_Left, "Esc"}, {Qt::Key_Up, "Esc"}, {Qt::Key_Right, "F1"}, {Qt::Key_Down, "2"},
        {Qt::Key_Down, "Q"}, {Qt::Key_Right, "W"}, {Qt::Key_Down, "S"}, {Qt::Key_Down, "Z"},
        {Qt::Key_Down, "Left Alt"}, {Qt::Key_Right, "Space"}, {Qt::Key_Up, "B"}, {Qt::Key_Left, "V"},
        {Qt::Key_Up, "F"}, {Qt::Key_Left, "D"}, {Qt::Key_Down, "X"}, {Qt::Key_Down, "Left Alt"},
        {Qt::Key_Down, "Left Alt"}, {Qt::Key_Right, "Space"}, {Qt::Key_Right, "Alt Gr"},
    };
    keyboard.Key(key("Esc"))->setFocus();
    for (const auto &[arrow, expected] : steps) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(arrow));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), expected);
        int tabStops = 0;
        // Exactly one key takes tab focus at a time, and it is the focused key, so the keyboard is
        // a single stop in the tab order.
        for (int i = 0; i < keyboard.KeyCount(); ++i)
            tabStops += (keyboard.Key(i)->focusPolicy() & Qt::TabFocus) ? 1 : 0;
        EXPECT_EQ(tabStops, 1);
        EXPECT_TRUE(QApplication::focusWidget()->focusPolicy() & Qt::TabFocus);
    }
    EXPECT_TRUE(selected.isEmpty()) << "moving clicks nothing";
    // Space clicks the focused key, Alt Gr, which was the last key reached.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(marked(), std::set<std::string>{"Alt Gr"});
}

} // namespace
