/*
 * Tests the keyboard-action editor: loading an action into it, choosing an operation, clicking the
 * on-screen keyboard, and capturing keys pressed in the key field. The fixture builds an action
 * list, adds one keyboard action on a button, and owns an editor plus a spy on its modified
 * signal. Helpers write raw codes into the action, read them back padded to MaxKeyboardKeys, and
 * collect the names of the on-screen keys marked as selected. Most tests call load (write, then
 * SetAction) before acting on a control, then compare the field text, the stored codes and the
 * number of modified signals. Focus tests show and activate the window first, because capture,
 * reported by Hooked, depends on the key field having the focus.
 */
#include "fmcActionKeyboard.h"

#include "ukdActions.h"
#include "umcKeyTable.h"
#include "umcTouchKeyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kesto;
using namespace kesto::configurator;

namespace {

using Codes = std::vector<std::uint8_t>;

// Counts the key events that reach a control.
class TKeyEventCounter : public QObject {
public:
    int Count = 0;

protected:
    // Only observes: it counts presses and releases and returns false, so every event goes on to
    // the control unchanged.
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease)
            ++Count;
        return false;
    }
};

class ActionKeyboard : public ::testing::Test {
protected:
    // Members initialise in declaration order, so list must come before action, whose initialiser
    // calls list->Add.
    ActionsPtr list = [] {
        ActionsPtr actions;
        actions.Attach(new kdk::TkdActions());
        return actions;
    }();
    // Adds a button action and turns it into a keyboard action; KitCheck fails the test with the
    // given label if a call fails.
    ActionPtr action = [this] {
        ActionPtr made;
        KitCheck(list->Add(KDOB_BUTTON, made.Put()), "Add");
        KitCheck(made->put_ActionType(KDAC_KEYBOARD), "ActionType");
        return made;
    }();
    TfmActionKeyboard editor;
    // Declared after editor so it can connect to it; its size is the number of modified signals
    // since construction or the last clear.
    QSignalSpy modified{&editor, &TmcActionFrame::modified};

    QComboBox *operation() { return editor.findChild<QComboBox *>(QStringLiteral("cbOperation")); }
    QLineEdit *keys() { return editor.findChild<QLineEdit *>(QStringLiteral("edKeys")); }
    QScrollArea *scroll() { return editor.findChild<QScrollArea *>(QStringLiteral("sbKeyboard")); }
    TMCTouchKeyboard *keyboard() { return editor.TouchKeyboard(); }
    // A name the keyboard does not know fails the test with that name in the message; EXPECT is
    // used because ASSERT cannot return a value.
    QAbstractButton *key(const char *Name)
    {
        const int index = keyboard()->KeyIndexNamed(QString::fromUtf8(Name));
        EXPECT_GE(index, 0) << Name;
        return keyboard()->Key(index);
    }

    // Length defaults to the number of codes; an explicit Length stores a count that differs from
    // the codes, e.g. 9 with five codes. Every one of the MaxKeyboardKeys slots is written, the
    // unused ones with 0, so codes from an earlier write never linger.
    void write(const Codes &Keys, int Operation = KDKO_KEYCLICK, int Length = -1)
    {
        KitCheck(action->put_KBLength(static_cast<BYTE>(Length < 0 ? Keys.size() : Length)), "KBLength");
        KitCheck(action->put_KBOperation(static_cast<KDKBOPERATION>(Operation)), "KBOperation");
        for (int i = 0; i < MaxKeyboardKeys; ++i)
            KitCheck(action->put_KBKeys(i, i < static_cast<int>(Keys.size()) ? Keys[i] : 0), "KBKeys");
    }
    // The five codes the action holds, and its length.
    std::pair<int, Codes> written()
    {
        Codes codes;
        for (int i = 0; i < MaxKeyboardKeys; ++i) {
            BYTE code = 0;
            KitCheck(action->get_KBKeys(i, &code), "KBKeys");
            codes.push_back(code);
        }
        // The pair is (stored length, every stored code), the shape the tests build with Padded.
        return {KitValue(action.Get(), &IkdAction::get_KBLength, "KBLength"), codes};
    }
    int writtenOperation() { return KitValue(action.Get(), &IkdAction::get_KBOperation, "KBOperation"); }
    // Uses accessible names and a set, so the order in which keys were selected does not matter.
    std::set<std::string> marked()
    {
        std::set<std::string> names;
        for (const int i : keyboard()->SelectedKeys())
            names.insert(keyboard()->Key(i)->accessibleName().toStdString());
        return names;
    }
    // SetAction gets an empty product pointer; only the action is needed to fill the editor.
    void load(const Codes &Keys, int Operation = KDKO_KEYCLICK)
    {
        write(Keys, Operation);
        editor.SetAction(ProductPtr(), action);
    }
    // The editor shown and active, the key field focused.
    void focusKeys()
    {
        // Shows and activates the window only once per test; later calls just move the focus back
        // to the key field.
        if (!editor.isVisible()) {
            editor.resize(560, 400);
            editor.show();
            QApplication::setActiveWindow(&editor);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        }
        keys()->setFocus(Qt::OtherFocusReason);
        // ASSERT here only ends this helper, so callers rely on the failure being recorded.
        ASSERT_EQ(QApplication::focusWidget(), keys());
    }
};

// Copies the record's codes into a vector so they compare directly with Codes.
Codes CodesOf(const TKeyBoardAction &Record)
{
    const auto codes = Record.Codes();
    return {codes.begin(), codes.end()};
}

// Pads with zeros to MaxKeyboardKeys, so that {0x04} matches the five slots written() reads back.
Codes Padded(Codes Keys)
{
    Keys.resize(MaxKeyboardKeys, 0);
    return Keys;
}

TEST_F(ActionKeyboard, ControlsCarryTheirLabelsAndCaptions)
{
    EXPECT_EQ(editor.objectName(), QStringLiteral("fmActionKeyboard"));
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Keyboard Action"));
    EXPECT_EQ(editor.findChild<QGroupBox *>(QStringLiteral("gbKeyboard"))->title(), QStringLiteral("Keyboard Action"));
    // Each label is found by its full text, mnemonic ampersand included, and must name its control
    // as buddy.
    const std::pair<const char *, QWidget *> labels[] = {{"&Operation:", operation()}, {"&Keyboard keys:", keys()}};
    for (const auto &[text, control] : labels) {
        const auto all = editor.findChildren<QLabel *>();
        const auto label = std::find_if(all.begin(), all.end(), [&](QLabel *l) { return l->text() == QString::fromUtf8(text); });
        ASSERT_NE(label, all.end()) << text;
        EXPECT_EQ((*label)->buddy(), control) << text;
    }
    ASSERT_EQ(operation()->count(), 3);
    EXPECT_EQ(operation()->itemText(0), QStringLiteral("Key Click (Press and Release)"));
    EXPECT_EQ(operation()->itemText(1), QStringLiteral("Key Down (Press Only)"));
    EXPECT_EQ(operation()->itemText(2), QStringLiteral("Release All"));
    EXPECT_TRUE(keys()->isReadOnly());
    EXPECT_EQ(scroll()->widget(), keyboard());
    // A default record compares equal only while length, codes and operation are all zero.
    EXPECT_EQ(editor.KeyRecord(), TKeyBoardAction{}) << "count, codes and operation start at zero";
}

struct TLoadCase {
    Codes Keys;
    int Operation;
    const char *Text;
    std::set<std::string> Marked;
};

TEST_F(ActionKeyboard, LoadingShowsTheActionWithoutReportingAChange)
{
    // The expected text joins the key names with '+'; the last case checks that an empty action
    // shows empty text and marks no key.
    const TLoadCase cases[] = {
        {{0xE0, 0xE2, 0x4C}, KDKO_KEYDOWN, "LCtrl+LAlt+Del", {"Left Ctrl", "Left Alt", "Del"}},
        {{0x04}, KDKO_KEYCLICK, "A", {"A"}},
        {{0x64}, KDKO_KEYCLICK, "Enter", {"Enter"}},
        {{0x2D, 0x49}, KDKO_KEYCLICK, "-+Ins", {"-", "Ins"}},
        {{0xE0, 0xE1, 0xE2, 0xE3, 0x3E}, KDKO_RELEASEALL, "LCtrl+LShift+LAlt+LWin+F5",
         {"Left Ctrl", "Left Shift", "Left Alt", "Left Win", "F5"}},
        {{}, KDKO_KEYCLICK, "", {}},
    };
    for (const TLoadCase &c : cases) {
        SCOPED_TRACE(c.Text);
        load(c.Keys, c.Operation);
        EXPECT_EQ(keys()->text(), QString::fromUtf8(c.Text));
        // The combo index equals the operation value, so the list's order follows the operation
        // constants.
        EXPECT_EQ(operation()->currentIndex(), c.Operation);
        EXPECT_EQ(marked(), c.Marked);
        EXPECT_EQ(editor.KeyRecord().TheLength, c.Keys.size());
        EXPECT_EQ(editor.KeyRecord().Operation, c.Operation);
        EXPECT_EQ(modified.size(), 0);
        // The stored length and codes must be exactly what load wrote.
        EXPECT_EQ(written(), std::make_pair(static_cast<int>(c.Keys.size()), Padded(c.Keys))) << "loading writes nothing";
    }
}

TEST_F(ActionKeyboard, AStoredLengthAboveFiveShowsFiveKeys)
{
    // Length 9 is stored with five codes; the editor shows and keeps only five.
    write({0x04, 0x05, 0x06, 0x07, 0x08}, KDKO_KEYCLICK, 9);
    editor.SetAction(ProductPtr(), action);
    EXPECT_EQ(keys()->text(), QStringLiteral("A+B+C+D+E"));
    EXPECT_EQ(editor.KeyRecord().TheLength, 5);
}

TEST_F(ActionKeyboard, ChoosingAnOperationWritesItAndTheSameOneAgainChangesNothing)
{
    load({0x04});
    // The combo starts at 0 after loading a key click, so choosing 0 adds no change; 1 makes one;
    // choosing 1 again stays at one; 2 makes two; 0 makes three.
    const std::pair<int, int> choices[] = {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {0, 3}};   // position, changes so far
    for (const auto &[position, changes] : choices) {
        operation()->setCurrentIndex(position);
        EXPECT_EQ(writtenOperation(), position);
        EXPECT_EQ(modified.size(), changes) << position;
    }
    // Choosing operations never touches the stored length or codes.
    EXPECT_EQ(written(), std::make_pair(1, Padded({0x04})));
}

TEST_F(ActionKeyboard, ClickedCombinationsAreWrittenWithAllFiveCodes)
{
    // Starts from a full five-key Key Down combination, so the first clicks replace it rather than
    // add to it.
    load({0xE0, 0xE1, 0xE2, 0xE3, 0x3E}, KDKO_KEYDOWN);
    const std::pair<std::vector<const char *>, Codes> combinations[] = {
        {{"Left Ctrl", "Left Alt", "Del"}, {0xE0, 0xE2, 0x4C}},
        {{"A"}, {0x04}},
        {{"B"}, {0x05}},
        {{"-"}, {0x2D}},
    };
    int changes = 0;
    for (const auto &[clicks, codes] : combinations) {
        for (const char *name : clicks) {
            // Checked before every click, so clicking Left Ctrl and then Left Alt writes nothing;
            // only Del completes the combination, writing {0xE0, 0xE2, 0x4C} with length 3.
            EXPECT_EQ(modified.size(), changes) << "a partial combination writes nothing";
            key(name)->click();
        }
        EXPECT_EQ(modified.size(), ++changes);
        EXPECT_EQ(written(), std::make_pair(static_cast<int>(codes.size()), Padded(codes)));
        EXPECT_EQ(keys()->text(), KeyText(codes));
        // Clicking keys keeps the loaded operation.
        EXPECT_EQ(writtenOperation(), KDKO_KEYDOWN);
    }
    EXPECT_EQ(keys()->text(), QStringLiteral("-"));
}

TEST_F(ActionKeyboard, ReleaseAllHidesTheKeysAndTheKeyboard)
{
    load({0x04});
    // The order 2, 1, 2, 0 hides the controls, shows them, hides them and shows them again.
    for (const int position : {2, 1, 2, 0}) {
        operation()->setCurrentIndex(position);
        editor.UpdateActions();
        // Position 2 is Release All, the only one that hides the key label, field and keyboard.
        const bool shown = position != KDKO_RELEASEALL;
        for (QWidget *w : {static_cast<QWidget *>(keys()), static_cast<QWidget *>(scroll()),
                           static_cast<QWidget *>(keys()->parentWidget()->findChild<QLabel *>(QStringLiteral("lbKeys")))}) {
            // isVisibleTo is measured against the editor, which this test never shows.
            EXPECT_EQ(w->isVisibleTo(&editor), shown) << w->objectName().toStdString() << " " << position;
            EXPECT_EQ(w->isEnabled(), shown) << w->objectName().toStdString() << " " << position;
        }
        EXPECT_TRUE(operation()->isVisibleTo(&editor));
    }
}

enum class TRoute { Control, Window };

struct TPressCase {
    const char *What;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char *Text;   // the field afterwards
    Codes Keys;         // the action afterwards
};

TEST_F(ActionKeyboard, KeysPressedInTheKeyFieldAreTheCombinationAndNothingIsTyped)
{
    // Alt+O is the operation label's mnemonic and Ctrl+Tab would normally move the focus; both
    // must be stored as codes instead.
    const TPressCase cases[] = {
        {"Ctrl+Shift+F5", Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, "LCtrl+LShift+F5", {0xE0, 0xE1, 0x3E}},
        {"minus", Qt::Key_Minus, {}, "-", {0x2D}},
        {"Escape", Qt::Key_Escape, {}, "Esc", {0x29}},
        {"Alt+O, the operation's mnemonic", Qt::Key_O, Qt::AltModifier, "LAlt+O", {0xE2, 0x12}},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, "LCtrl+Tab", {0xE0, 0x2B}},
        {"Return", Qt::Key_Return, {}, "Enter", {0x28}},
        {"keypad 7", Qt::Key_7, Qt::KeypadModifier, "NP7", {0x5F}},
        {"Win+Right", Qt::Key_Right, Qt::MetaModifier, "LWin+Right", {0xE3, 0x4F}},
    };
    // Each case runs twice: once sent straight to the field, once through the window, the path a
    // real key press takes.
    for (const TRoute route : {TRoute::Control, TRoute::Window}) {
        for (const TPressCase &c : cases) {
            SCOPED_TRACE(std::string(c.What) + (route == TRoute::Window ? " through the window" : " to the field"));
            load({0x04});
            // Earlier cases emitted modified, so the spy is emptied before each press is counted.
            modified.clear();
            focusKeys();
            EXPECT_TRUE(editor.Hooked());
            TKeyEventCounter reached;
            keys()->installEventFilter(&reached);
            if (route == TRoute::Window)
                QTest::keyClick(editor.windowHandle(), c.Key, c.Modifiers);
            else
                QTest::keyClick(keys(), c.Key, c.Modifiers);
            keys()->removeEventFilter(&reached);
            EXPECT_EQ(keys()->text(), QString::fromUtf8(c.Text));
            EXPECT_EQ(written(), std::make_pair(static_cast<int>(c.Keys.size()), Padded(c.Keys)));
            EXPECT_EQ(CodesOf(keyboard()->KeyboardAction()), c.Keys) << "the keyboard shows the combination";
            EXPECT_EQ(keyboard()->SelectedKeys().size(), c.Keys.size());
            EXPECT_EQ(modified.size(), 1);
            // The editor takes the events before the field sees them, so the counter stays at
            // zero.
            EXPECT_EQ(reached.Count, 0) << "no key event reaches the field";
            EXPECT_EQ(QApplication::focusWidget(), keys()) << "no shortcut or mnemonic fired";
            EXPECT_EQ(operation()->currentIndex(), KDKO_KEYCLICK);
        }
    }
}

TEST_F(ActionKeyboard, ModifiersAloneChangeNothing)
{
    load({0x04});
    focusKeys();
    for (const Qt::Key modifier : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta}) {
        // Each modifier is pressed both directly and through the window, with no other key.
        QTest::keyClick(keys(), modifier);
        QTest::keyClick(editor.windowHandle(), modifier);
    }
    EXPECT_EQ(keys()->text(), QStringLiteral("A"));
    EXPECT_EQ(written(), std::make_pair(1, Padded({0x04})));
    EXPECT_EQ(modified.size(), 0);
    EXPECT_EQ(QApplication::focusWidget(), keys());
}

// The events are built by hand so they carry a scan code and a keysym; left and right modifiers
// share one Qt::Key value. The case with keysym 0 still gives RCtrl from the scan code alone,
// AltGr with no modifier flag gives RAlt, and the last case checks that left Ctrl stays left.
TEST_F(ActionKeyboard, TheRightHandModifiersAreToldApartByTheirKeys)
{
    struct Case {
        int Key;
        quint32 Keysym;
        quint32 ScanCode;
        Qt::KeyboardModifiers Flag;
        const char *Text;
    };
    const Case cases[] = {
        {Qt::Key_Control, 0xffe4, 105, Qt::ControlModifier, "RCtrl+A"},
        {Qt::Key_Control, 0, 105, Qt::ControlModifier, "RCtrl+A"},
        {Qt::Key_Shift, 0xffe2, 62, Qt::ShiftModifier, "RShift+A"},
        {Qt::Key_Alt, 0xffea, 108, Qt::AltModifier, "RAlt+A"},
        {Qt::Key_AltGr, 0xfe03, 108, {}, "RAlt+A"},
        {Qt::Key_Super_R, 0xffec, 134, Qt::MetaModifier, "RWin+A"},
        {Qt::Key_Control, 0xffe3, 37, Qt::ControlModifier, "LCtrl+A"},
    };
    load({0x05});
    focusKeys();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        // Modifier down, A down and up, then modifier up carrying the flag, as a real chord
        // arrives.
        QKeyEvent down(QEvent::KeyPress, c.Key, {}, c.ScanCode, c.Keysym, 0);
        QApplication::sendEvent(keys(), &down);
        QKeyEvent a(QEvent::KeyPress, Qt::Key_A, c.Flag, 38, 0x61, 0, QStringLiteral("a"));
        QApplication::sendEvent(keys(), &a);
        QKeyEvent aUp(QEvent::KeyRelease, Qt::Key_A, c.Flag, 38, 0x61, 0, QStringLiteral("a"));
        QApplication::sendEvent(keys(), &aUp);
        QKeyEvent up(QEvent::KeyRelease, c.Key, c.Flag, c.ScanCode, c.Keysym, 0);
        QApplication::sendEvent(keys(), &up);
        EXPECT_EQ(keys()->text(), QString::fromUtf8(c.Text));
        EXPECT_TRUE(down.isAccepted() && a.isAccepted());
    }
}

TEST_F(ActionKeyboard, TabAndShiftTabLeaveTheKeyFieldAndTheCaptureEndsWithTheFocus)
{
    load({0x04});
    focusKeys();
    // Tab goes on to the on-screen keyboard instead of becoming a code, and leaving the field ends
    // the capture.
    QTest::keyClick(keys(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), keyboard()->Key(0)) << "Tab goes on to the on-screen keyboard";
    EXPECT_FALSE(editor.Hooked());
    EXPECT_EQ(keys()->text(), QStringLiteral("A"));

    focusKeys();
    // Shift+Tab through the window also moves the focus back, to the operation list, without
    // changing the action.
    QTest::keyClick(editor.windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), operation());
    EXPECT_FALSE(editor.Hooked());
    EXPECT_EQ(keys()->text(), QStringLiteral("A"));
    EXPECT_EQ(modified.size(), 0);

    // The operation list keeps its own keys, so a keyboard user can choose the operation.
    QTest::keyClick(operation(), Qt::Key_Down);
    EXPECT_EQ(operation()->currentIndex(), KDKO_KEYDOWN);
    EXPECT_EQ(writtenOperation(), KDKO_KEYDOWN);
    EXPECT_EQ(keys()->text(), QStringLiteral("A"));

    // With the focus on a key of the on-screen keyboard, keys act on it again.
    focusKeys();
    // With the focus on the Z key, Space presses that button, storing its code 0x1D as a one-key
    // combination.
    QAbstractButton *z = key("Z");
    z->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(editor.Hooked());
    QTest::keyClick(editor.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(keys()->text(), QStringLiteral("Z"));
    EXPECT_EQ(written(), std::make_pair(1, Padded({0x1D})));
}

// The editor is destroyed while the key field has the focus and capture is on; another window must
// still receive typed text afterwards.
TEST(ActionKeyboardLifetime, AnEditorClosedWhileCapturingLeavesTheOtherWindowsTheirKeys)
{
    QLineEdit other;
    {
        TfmActionKeyboard editor;
        editor.show();
        QApplication::setActiveWindow(&editor);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        auto *field = editor.findChild<QLineEdit *>(QStringLiteral("edKeys"));
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(editor.Hooked());
    }
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(&other, QStringLiteral("typed"));
    EXPECT_EQ(other.text(), QStringLiteral("typed"));
}

} // namespace
