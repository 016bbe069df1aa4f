/*
 * Exercises the per-type action editor frames against actions held on a test bed. The first tests
 * cover the lookup table from action type to editor kind. Each editor test then checks three
 * things: loading an action shows its fields without reporting a change, an edit writes only the
 * field of the changed control and reports modified once, and writing back what is shown leaves
 * the action as it was. EditorBed pairs a frame with a fresh action, and Load always calls
 * SetAction before UpdateActions. Many tests change the action behind the editor after Load, so
 * that a field the editor wrongly writes shows up as a changed value.
 */
#include "ActionFrameBed.h"
#include "fmcActionJoystick.h"
#include "fmcActionLed.h"
#include "fmcActionMacro.h"
#include "fmcActionMouse.h"
#include "fmcActionNone.h"
#include "fmcActionString.h"
#include "fmcActionVolume.h"
#include "fmcHelp.h"
#include "umcActionFrames.h"
#include "umcCommandDB.h"
#include "umcConsts.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

// Looks up a named descendant of the given widget type. A missing one is recorded as a non-fatal
// failure that carries its name, and null is returned.
template <class W>
W *child(QWidget *frame, const char *name)
{
    W *w = frame->findChild<W *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Collects every entry's text in list order, so a whole list can be compared at once with
// Texts(...).
QStringList items(QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Reads one field through its getter with KitValue and widens it to int. The tests can then
// compare BYTE, SHORT and enum fields alike against constants and plain numbers; T is deduced from
// the getter.
template <class T>
int field(const ActionPtr &a, HRESULT (IkdAction::*getter)(T *))
{
    return int(KitValue(a.Get(), getter, "field"));
}

// An editor of class F over a fresh action of the given type; modified() is counted.
template <class F>
struct EditorBed : ActionBed {
    // Declared before the spy: members are built in declaration order, and the spy needs a
    // constructed frame to connect to.
    F frame;
    ActionPtr action;
    // Counts emissions of modified from loading onward; the tests expect zero after a plain Load.
    QSignalSpy modified{&frame, &TmcActionFrame::modified};

    // Builds the frame with a null parent and forwards any extra arguments, such as the commands
    // file path the command editor takes.
    template <class... A>
    explicit EditorBed(int actionType, A &&...args) : frame(nullptr, std::forward<A>(args)...)
    {
        action = Add(ot_Button, actionType, 1);
    }
    // Tests call Load again after changing the action or the commands file, to make the frame
    // re-read it.
    void Load()
    {
        frame.SetAction(Product(), action);
        frame.UpdateActions();
    }
};

// The user picks an entry of a closed list with the keyboard, as a click does: activated.
void pick(QComboBox *list, int position)
{
    // Focus sends the key clicks to the list. Each Down or Up moves one entry, so going from index
    // 3 to 4 is one press and one activation, which is how the LED test counts two changes for a
    // step down and back.
    list->setFocus();
    while (list->currentIndex() < position)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex() > position)
        QTest::keyClick(list, Qt::Key_Up);
}

// ---------------------------------------------------------------------------------------------
// The table of editors by action type

struct KindCase {
    // Used only as the test name suffix.
    const char *name;
    int actionType;
    // Expected TActionFrameKind::ClassName; types that have no editor of their own share the none
    // editor's class.
    const char *className;
    // Expected both as the frame's object name and as its help panel's form name.
    const char *formName;
    // Expected as the kind's caption and the window title, and with " Help" appended as the help
    // group's title.
    const char *caption;
};

class FrameKinds : public ::testing::TestWithParam<KindCase> {};

// Creates each kind's frame in a panel and checks its parent, names, caption and help panel, which
// must be visible with a nonzero height once shown.
TEST_P(FrameKinds, EachTypeGetsItsEditorWithItsHelpUnderItsCaption)
{
    const KindCase &c = GetParam();
    const TActionFrameKind &kind = ActionFrameKindFor(c.actionType);
    EXPECT_STREQ(kind.ClassName, c.className);
    EXPECT_EQ(kind.Caption, QLatin1String(c.caption));

    QWidget panel;
    // Gives the help panel real room to lay out in; the frame is not in a layout here, so it is
    // sized to match the panel below.
    panel.resize(560, 260);
    TmcActionFrame *frame = kind.Create(&panel);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parentWidget(), &panel);
    EXPECT_EQ(frame->objectName(), QLatin1String(c.formName));
    EXPECT_EQ(frame->windowTitle(), QLatin1String(c.caption));
    ASSERT_NE(frame->HelpPanel(), nullptr);
    EXPECT_EQ(frame->HelpPanel()->FormName(), QLatin1String(c.formName));
    auto *helpGroup = frame->HelpPanel()->findChild<QGroupBox *>(QStringLiteral("gbHelp"));
    ASSERT_NE(helpGroup, nullptr);
    EXPECT_EQ(helpGroup->title(), QLatin1String(c.caption) + QStringLiteral(" Help"));
    // Without a layout in the panel the frame keeps its own size, so it is sized explicitly before
    // the help panel's height is checked.
    frame->resize(panel.size());
    panel.show();
    EXPECT_TRUE(frame->HelpPanel()->isVisible());
    EXPECT_GT(frame->HelpPanel()->height(), 0);
}

// at_None, at_CodecScript, at_LastAction and the 0x81 value all fall to the none editor under
// "Unknown action".
INSTANTIATE_TEST_SUITE_P(
    ActionFrames, FrameKinds,
    ::testing::Values(KindCase{"Keyboard", at_Keyboard, "TfmActionKeyboard", "fmActionKeyboard", "Keyboard Action"},
                      KindCase{"Mouse", at_Mouse, "TfmActionMouse", "fmActionMouse", "Mouse Action"},
                      KindCase{"Joystick", at_Joystick, "TfmActionJoystick", "fmActionJoystick", "Joystick action"},
                      KindCase{"String", at_String, "TfmActionString", "fmActionString", "String action"},
                      KindCase{"Led", at_Led, "TfmActionLed", "fmActionLed", "Led Action"},
                      KindCase{"Volume", at_Volume, "TfmActionVolume", "fmActionVolume", "Volume Action"},
                      KindCase{"Command", at_Command, "TfmActionMacro", "fmActionMacro", "Command Action"},
                      KindCase{"Wildcard", at_Wildcard, "TfmActionWildCard", "fmActionWildCard", "Wildcard action"},
                      KindCase{"Dsp", at_DSP, "TfmActionDSP", "fmActionDSP", "DSP action"},
                      KindCase{"NoType", at_None, "TfmActionNone", "fmActionNone", "Unknown action"},
                      KindCase{"CodecScript", at_CodecScript, "TfmActionNone", "fmActionNone", "Unknown action"},
                      KindCase{"LastAction", at_LastAction, "TfmActionNone", "fmActionNone", "Unknown action"},
                      KindCase{"HighBitKeyboard", 0x81, "TfmActionNone", "fmActionNone", "Unknown action"}),
    [](const auto &info) { return std::string(info.param.name); });

// Compares addresses: a kind is one shared object per editor class, so types with the same editor
// return the same object and others differ.
TEST(FrameKinds, OneKindPerClassSoThatAnEditorIsReusedForItsOwnTypesOnly)
{
    EXPECT_EQ(&ActionFrameKindFor(at_None), &ActionFrameKindFor(at_CodecScript));
    EXPECT_NE(&ActionFrameKindFor(at_Mouse), &ActionFrameKindFor(at_Joystick));
    EXPECT_EQ(&ActionFrameKindFor(at_Mouse), &ActionFrameKindFor(at_Mouse));
}

// ---------------------------------------------------------------------------------------------
// Mouse: only the field of the changed control is written

struct MouseCase {
    // Test name suffix.
    const char *name;
    // Object name of the control that the edit lambda receives.
    const char *control;
    std::function<void(QWidget *)> edit;
    // Getter of the field the edit should write; null for the button, whose field is not one of
    // the three movement fields and is checked on its own.
    HRESULT (IkdAction::*changed)(BYTE *);
    // Value the edited field must hold afterwards.
    int written;
};

class MouseEditor : public ::testing::TestWithParam<MouseCase> {};

// Loads a mouse action, changes all four fields behind the editor, edits one control and expects
// only that control's field to follow it. For the X case, X becomes 200 while Y stays 21, Z stays
// 31 and the button stays right.
TEST_P(MouseEditor, WritesOnlyTheChangedField)
{
    const MouseCase &c = GetParam();
    EditorBed<TfmActionMouse> bed(at_Mouse);
    // Load must show these values without writing any of them back.
    KitCheck(bed.action->put_MouseButton(KDMB_LEFT), "");
    KitCheck(bed.action->put_MouseX(10), "");
    KitCheck(bed.action->put_MouseY(20), "");
    KitCheck(bed.action->put_MouseZ(30), "");
    bed.Load();
    EXPECT_EQ(bed.modified.count(), 0);
    // KDMB_LEFT appears at index 1 because the list reads None, Left, Center, Right.
    EXPECT_EQ(child<QComboBox>(&bed.frame, "cbButton")->currentIndex(), 1);
    EXPECT_EQ(child<QSpinBox>(&bed.frame, "seY")->value(), 20);

    // Fields that differ from what the editor shows must stay as the action has them.
    KitCheck(bed.action->put_MouseButton(KDMB_RIGHT), "");
    KitCheck(bed.action->put_MouseX(11), "");
    KitCheck(bed.action->put_MouseY(21), "");
    KitCheck(bed.action->put_MouseZ(31), "");
    // The three movement fields as the action now holds them. The loop below replaces the entry of
    // the edited field with the value the edit wrote.
    std::vector<std::pair<HRESULT (IkdAction::*)(BYTE *), int>> expected{
        {&IkdAction::get_MouseX, 11}, {&IkdAction::get_MouseY, 21}, {&IkdAction::get_MouseZ, 31}};
    c.edit(bed.frame.findChild<QWidget *>(QLatin1String(c.control)));
    EXPECT_EQ(bed.modified.count(), 1);
    // Bound by reference so that the matching entry is overwritten in place.
    for (auto &[getter, value] : expected)
        if (getter == c.changed)
            value = c.written;
    for (auto [getter, value] : expected) {
        EXPECT_EQ(field(bed.action, getter), value);
    }
    // A null changed getter marks the button case, where KDMB_CENTER (index 2) is expected. Any
    // other case must leave KDMB_RIGHT as set behind the editor.
    EXPECT_EQ(field(bed.action, &IkdAction::get_MouseButton), c.changed ? KDMB_RIGHT : c.written);
}

INSTANTIATE_TEST_SUITE_P(
    ActionFrames, MouseEditor,
    ::testing::Values(
        MouseCase{"Button", "cbButton", [](QWidget *w) { static_cast<QComboBox *>(w)->setCurrentIndex(2); }, nullptr, KDMB_CENTER},
        MouseCase{"X", "seX", [](QWidget *w) { static_cast<QSpinBox *>(w)->setValue(200); }, &IkdAction::get_MouseX, 200},
        MouseCase{"Y", "seY", [](QWidget *w) { static_cast<QSpinBox *>(w)->setValue(0); }, &IkdAction::get_MouseY, 0},
        MouseCase{"Z", "seZ", [](QWidget *w) { static_cast<QSpinBox *>(w)->setValue(255); }, &IkdAction::get_MouseZ, 255}),
    [](const auto &info) { return std::string(info.param.name); });

// Checks that the movement spin boxes span 0 to 255, the range of a byte field, and checks the
// button list's entries and the mnemonics of its label and group.
TEST(MouseEditor, MovementsStayWithinTheRecordsByte)
{
    TfmActionMouse frame;
    for (const char *name : {"seX", "seY", "seZ"}) {
        auto *edit = child<QSpinBox>(&frame, name);
        EXPECT_EQ(edit->minimum(), 0) << name;
        EXPECT_EQ(edit->maximum(), 255) << name;
    }
    auto *button = child<QComboBox>(&frame, "cbButton");
    EXPECT_EQ(items(button), Texts({"None", "Left", "Center", "Right"}));
    // The buddy check runs only for a label with exactly that text; with no such label the loop
    // checks nothing.
    for (QLabel *label : frame.findChildren<QLabel *>())
        if (label->text() == QLatin1String("&Button:")) {
            EXPECT_EQ(label->buddy(), button);
        }
    EXPECT_EQ(child<QGroupBox>(&frame, "gbMouse")->title(), QStringLiteral("&Mouse Action"));
}

// ---------------------------------------------------------------------------------------------
// Joystick

struct JoystickCase {
    const char *name;
    // Joystick button mask as stored on the action.
    int mask;
    // Expected list index: 0 for an empty mask, otherwise one more than the lowest set bit. For
    // 0x0018 (bits 3 and 4) that gives Button4 at index 4.
    int position;
};

class JoystickEditor : public ::testing::TestWithParam<JoystickCase> {};

TEST_P(JoystickEditor, ShowsTheLowestButtonOfTheMaskAndWritesOneButtonBack)
{
    const JoystickCase &c = GetParam();
    EditorBed<TfmActionJoystick> bed(at_Joystick);
    KitCheck(bed.action->put_CmdButtonMask(c.mask), "");
    bed.Load();
    auto *list = child<QComboBox>(&bed.frame, "cbButton");
    // One "(release all)" entry plus Button1 to Button16.
    ASSERT_EQ(list->count(), 17);
    EXPECT_EQ(list->itemText(0), QStringLiteral("(release all)"));
    EXPECT_EQ(list->itemText(16), QStringLiteral("Button16"));
    EXPECT_EQ(list->currentIndex(), c.position);
    EXPECT_EQ(bed.modified.count(), 0);

    // Choosing what is shown writes the single button it names.
    list->setCurrentIndex(c.position == 3 ? 0 : 3);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdButtonMask), c.position == 3 ? 0 : 0x0004);
    // Returning to the loaded entry writes a single bit, even where the loaded mask had two.
    list->setCurrentIndex(c.position);
    // The mask reads back as a signed 16-bit value.
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdButtonMask), c.position == 0 ? 0 : std::int16_t(1 << (c.position - 1)));
    // Each of the two setCurrentIndex calls reports exactly one change.
    EXPECT_EQ(bed.modified.count(), 2);
}

INSTANTIATE_TEST_SUITE_P(ActionFrames, JoystickEditor,
                         ::testing::Values(JoystickCase{"ReleaseAll", 0x0000, 0}, JoystickCase{"Button3", 0x0004, 3},
                                           JoystickCase{"LowestOfTwo", 0x0018, 4}, JoystickCase{"Button16", 0x8000, 16},
                                           JoystickCase{"Button1", 0x0001, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// After Load the action is changed to 0x0010 behind the editor. The first double click writes the
// shown Button3 (0x0004) back and reports it; the second finds the value already equal and reports
// nothing.
TEST(JoystickEditor, ADoubleClickOnTheFormWritesTheShownButton)
{
    EditorBed<TfmActionJoystick> bed(at_Joystick);
    KitCheck(bed.action->put_CmdButtonMask(0x0004), "");
    bed.Load();
    KitCheck(bed.action->put_CmdButtonMask(0x0010), "");
    QTest::mouseDClick(&bed.frame, Qt::LeftButton);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdButtonMask), 0x0004);
    EXPECT_EQ(bed.modified.count(), 1);
    QTest::mouseDClick(&bed.frame, Qt::LeftButton);
    EXPECT_EQ(bed.modified.count(), 1); // nothing changed the second time
}

// ---------------------------------------------------------------------------------------------
// String

TEST(StringEditor, TypingStopsAtEightCharactersPerFreeDeviceRecord)
{
    EditorBed<TfmActionString> bed(at_String);
    // Adds 499 more button actions on top of the edited one. With them the text limit is still
    // expected to be 256 characters, and 300 typed characters stop at 256 both in the control and
    // in the stored string.
    for (int i = 1; i < 500; ++i)
        bed.Add(ot_Button, at_Mouse);
    bed.Load();
    EXPECT_EQ(bed.frame.MaxLength(), 256);
    auto *text = child<QPlainTextEdit>(&bed.frame, "meText");
    text->setFocus();
    QTest::keyClicks(text, QString(300, QLatin1Char('a')));
    EXPECT_EQ(text->toPlainText().size(), 256);
    EXPECT_EQ(KitText(bed.action.Get(), &IkdAction::get_DataStr, "").size(), 256);
}

TEST(StringEditor, ALoadedTextLongerThanTheRoomLeftIsKeptAndCanOnlyShrink)
{
    EditorBed<TfmActionString> bed(at_String);
    const QString stored(100, QLatin1Char('b'));
    KitCheck(bed.action->put_DataStr(BStr(stored).Get()), "");
    bed.product->MaxActions = 14; // 13 records taken by the text: room for 8 more characters
    bed.Load();
    auto *text = child<QPlainTextEdit>(&bed.frame, "meText");
    EXPECT_EQ(text->toPlainText(), stored);
    EXPECT_EQ(bed.modified.count(), 0);
    // Precondition for the rest: the loaded text already exceeds the room the editor allows.
    ASSERT_LT(bed.frame.MaxLength(), stored.size());

    text->setFocus();
    text->moveCursor(QTextCursor::End);
    // A key typed at the end of an over-long text is refused, so the text is unchanged and no
    // change is reported.
    QTest::keyClick(text, Qt::Key_C);
    EXPECT_EQ(text->toPlainText(), stored);
    EXPECT_EQ(bed.modified.count(), 0);
    // Deleting is allowed and written at once: 100 characters become 99, reported once.
    QTest::keyClick(text, Qt::Key_Backspace);
    EXPECT_EQ(KitText(bed.action.Get(), &IkdAction::get_DataStr, "").size(), 99);
    EXPECT_EQ(bed.modified.count(), 1);
}

TEST(StringEditor, LinesAndTabsRoundTripWithoutAFalseChange)
{
    EditorBed<TfmActionString> bed(at_String);
    bed.Load();
    auto *text = child<QPlainTextEdit>(&bed.frame, "meText");
    // Tab must type a tab character into the text rather than move the focus.
    EXPECT_FALSE(text->tabChangesFocus());
    text->setPlainText(QStringLiteral("Dear Sir,\n\tregards"));
    EXPECT_EQ(bed.modified.count(), 1);
    const QString written = AsString(bed.action);
    // Line breaks are stored as "\r", while tabs are stored as they are.
    EXPECT_EQ(KitText(bed.action.Get(), &IkdAction::get_DataStr, ""), QStringLiteral("Dear Sir,\r\tregards"));

    // Reloading turns the stored "\r" back into "\n" and must not report a change.
    bed.Load();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Dear Sir,\n\tregards"));
    EXPECT_EQ(bed.modified.count(), 1);
    // Setting the text it already shows writes nothing: the whole action, compared through
    // AsString, stays as first written.
    text->setPlainText(text->toPlainText()); // the same text again
    EXPECT_EQ(bed.modified.count(), 1);
    EXPECT_EQ(AsString(bed.action), written);
}

// ---------------------------------------------------------------------------------------------
// LED

TEST(LedEditor, ListsTheProductsLedsAndTheColours)
{
    // Loads LED 1, red and blink rate 7, and checks the lists, the current entries, the blink rate
    // and the mnemonics of the group and the number label.
    EditorBed<TfmActionLed> bed(at_Led);
    KitCheck(bed.action->put_LedIndex(1), "");
    KitCheck(bed.action->put_LedColor(KDLC_RED), "");
    KitCheck(bed.action->put_LedBlinkRate(7), "");
    bed.Load();
    auto *number = child<QComboBox>(&bed.frame, "cbLedNumber");
    auto *color = child<QComboBox>(&bed.frame, "cbLedColor");
    // The LED entries come from the bed's product, numbered from 1, so LedIndex 1 is the second
    // entry.
    EXPECT_EQ(items(number), Texts({"1 - Power", "2 - Mute"}));
    EXPECT_EQ(items(color), Texts({"Off", "Blue", "Green", "Cyan", "Red", "Magenta", "Yellow", "White"}));
    EXPECT_EQ(number->currentIndex(), 1);
    // The colour list runs in the order of the colour constants; these tests use KDLC_ values
    // directly as list positions, so KDLC_RED is index 4.
    EXPECT_EQ(color->currentIndex(), 4);
    EXPECT_EQ(child<QSpinBox>(&bed.frame, "edBlinkRate")->value(), 7);
    EXPECT_EQ(bed.modified.count(), 0);
    EXPECT_EQ(child<QGroupBox>(&bed.frame, "gbLed")->title(), QStringLiteral("LED &Action Properties"));
    for (QLabel *label : bed.frame.findChildren<QLabel *>())
        if (label->text() == QLatin1String("Led &Number:")) {
            EXPECT_EQ(label->buddy(), number);
        }
}

struct LedCase {
    // Test name suffix.
    const char *name;
    // Object name of the control to edit: a combo box is picked by keyboard, anything else is
    // treated as a spin box.
    const char *control;
    // Position to pick or value to set, which is also the value expected in the field.
    int value;
    // Getter of the edited field; null for the colour, which is checked apart from the others.
    HRESULT (IkdAction::*changed)(BYTE *);
};

class LedEditor : public ::testing::TestWithParam<LedCase> {};

// Changes LED number, colour and blink rate behind the editor after Load, edits one control and
// expects only its field to follow. For Number, picking position 0 writes LedIndex 0 while blink
// stays 9 and colour stays white.
TEST_P(LedEditor, WritesOnlyTheChangedField)
{
    const LedCase &c = GetParam();
    EditorBed<TfmActionLed> bed(at_Led);
    KitCheck(bed.action->put_LedColor(KDLC_BLUE), "");
    KitCheck(bed.action->put_LedIndex(1), "");
    bed.Load();
    // What the action holds now differs from the editor: only the edited field may follow it.
    KitCheck(bed.action->put_LedIndex(5), "");
    KitCheck(bed.action->put_LedColor(KDLC_WHITE), "");
    KitCheck(bed.action->put_LedBlinkRate(9), "");
    // LED number and blink rate as the action now holds them; the edited one is replaced by the
    // loop below.
    std::vector<std::pair<HRESULT (IkdAction::*)(BYTE *), int>> expected{{&IkdAction::get_LedIndex, 5},
                                                                           {&IkdAction::get_LedBlinkRate, 9}};
    QWidget *control = bed.frame.findChild<QWidget *>(QLatin1String(c.control));
    // Lists are changed by keyboard so that activated fires, as it does for a user.
    if (auto *list = qobject_cast<QComboBox *>(control))
        pick(list, c.value);
    else
        static_cast<QSpinBox *>(control)->setValue(c.value);
    EXPECT_EQ(bed.modified.count(), 1);
    for (auto &[getter, value] : expected)
        if (getter == c.changed)
            value = c.value;
    for (auto [getter, value] : expected) {
        EXPECT_EQ(field(bed.action, getter), value);
    }
    // A null changed getter marks the colour case (KDLC_GREEN expected); any other case must leave
    // the white set behind the editor.
    EXPECT_EQ(field(bed.action, &IkdAction::get_LedColor), c.changed ? KDLC_WHITE : c.value);
}

INSTANTIATE_TEST_SUITE_P(ActionFrames, LedEditor,
                         ::testing::Values(LedCase{"Colour", "cbLedColor", KDLC_GREEN, nullptr},
                                           LedCase{"Number", "cbLedNumber", 0, &IkdAction::get_LedIndex},
                                           LedCase{"BlinkRate", "edBlinkRate", 200, &IkdAction::get_LedBlinkRate}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LedEditor, ChoosingTheShownEntryAgainReportsNothing)
{
    EditorBed<TfmActionLed> bed(at_Led);
    KitCheck(bed.action->put_LedColor(KDLC_CYAN), "");
    bed.Load();
    auto *color = child<QComboBox>(&bed.frame, "cbLedColor");
    // Re-activating the entry already shown must not count as a change.
    Q_EMIT color->activated(color->currentIndex());
    EXPECT_EQ(bed.modified.count(), 0);
    pick(color, KDLC_RED);
    pick(color, KDLC_CYAN);
    EXPECT_EQ(bed.modified.count(), 2); // one step down and one back up
    EXPECT_EQ(field(bed.action, &IkdAction::get_LedColor), KDLC_CYAN);
}

// ---------------------------------------------------------------------------------------------
// Volume

TEST(VolumeEditor, WithoutSpeakerOnlyTheMicrophoneIsShownAndWritten)
{
    // The product has no speaker here, so only the microphone tab is visible. The speaker fields
    // set before Load must survive microphone edits untouched.
    EditorBed<TfmActionVolume> bed(at_Volume);
    KitCheck(bed.action->put_VolSpeakerAction(KDVL_UNMUTE), "");
    KitCheck(bed.action->put_VolSpeakerLevel(33), "");
    KitCheck(bed.action->put_VolSpeakerIncrement(-4), "");
    bed.Load();
    auto *tabs = child<QTabWidget>(&bed.frame, "pcVolume");
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Microphone"));
    EXPECT_TRUE(tabs->isTabVisible(0));
    EXPECT_FALSE(tabs->isTabVisible(1));

    pick(child<QComboBox>(&bed.frame, "cbMicAction"), KDVL_SETLEVEL);
    // Refreshes the frame after the list change, before the level spin box is set.
    bed.frame.UpdateActions();
    child<QSpinBox>(&bed.frame, "seMicLevel")->setValue(60);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicAction), KDVL_SETLEVEL);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicLevel), 60);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolSpeakerAction), KDVL_UNMUTE);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolSpeakerLevel), 33);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolSpeakerIncrement), -4);
}

TEST(VolumeEditor, WithSpeakerBothAreLoadedAndWritten)
{
    EditorBed<TfmActionVolume> bed(at_Volume);
    // Turns on the product's speaker before Load so that the second tab is offered and its fields
    // are loaded.
    bed.product->Speaker = true;
    KitCheck(bed.action->put_VolMicAction(KDVL_MUTE), "");
    KitCheck(bed.action->put_VolSpeakerAction(KDVL_SETLEVEL), "");
    KitCheck(bed.action->put_VolSpeakerLevel(45), "");
    bed.Load();
    auto *tabs = child<QTabWidget>(&bed.frame, "pcVolume");
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Speaker"));
    EXPECT_TRUE(tabs->isTabVisible(1));
    EXPECT_EQ(child<QComboBox>(&bed.frame, "cbSpeakerAction")->currentIndex(), KDVL_SETLEVEL);
    EXPECT_EQ(child<QSpinBox>(&bed.frame, "seSpeakerLevel")->value(), 45);
    EXPECT_EQ(bed.modified.count(), 0);

    child<QSpinBox>(&bed.frame, "seSpeakerLevel")->setValue(80);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolSpeakerLevel), 80);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicAction), KDVL_MUTE);
    EXPECT_EQ(bed.modified.count(), 1);
}

struct VolumeViewCase {
    // Test name suffix.
    const char *name;
    // Microphone volume action stored before Load.
    int action;
    // Microphone step stored before Load; a nonzero step makes the step controls show.
    int increment;
    // Expected visibility of the change group; it is hidden for mute or toggle with no step.
    bool changeShown;
    // Expected visibility of the level spin box and its unit label, shown only for set-level.
    bool levelShown;
    // Expected visibility of the step spin box and its unit label.
    bool stepShown;
};

class VolumeView : public ::testing::TestWithParam<VolumeViewCase> {};

// A level of 50 is stored only for set-level, so that each other case carries no level.
TEST_P(VolumeView, TheValueShownFollowsTheChosenAction)
{
    const VolumeViewCase &c = GetParam();
    EditorBed<TfmActionVolume> bed(at_Volume);
    KitCheck(bed.action->put_VolMicAction(static_cast<KDVOLUMEACTION>(c.action)), "");
    KitCheck(bed.action->put_VolMicIncrement(static_cast<SHORT>(c.increment)), "");
    KitCheck(bed.action->put_VolMicLevel(c.action == KDVL_SETLEVEL ? 50 : 0), "");
    bed.Load();
    const QString before = AsString(bed.action);
    // Shown, so that isVisible reflects the state UpdateActions sets.
    bed.frame.show();
    bed.frame.UpdateActions();
    EXPECT_EQ(child<QGroupBox>(&bed.frame, "gbMicChange")->isVisible(), c.changeShown);
    EXPECT_EQ(child<QSpinBox>(&bed.frame, "seMicLevel")->isVisible(), c.levelShown);
    EXPECT_EQ(child<QLabel>(&bed.frame, "lbMicLevelUnit")->isVisible(), c.levelShown);
    EXPECT_EQ(child<QSpinBox>(&bed.frame, "seMicStep")->isVisible(), c.stepShown);
    EXPECT_EQ(child<QLabel>(&bed.frame, "lbMicStepUnit")->isVisible(), c.stepShown);
    if (c.levelShown) {
        EXPECT_TRUE(child<QRadioButton>(&bed.frame, "rbMicLevel")->isChecked());
    }

    // Writing back what is shown changes nothing: no stored step or level is lost.
    for (const char *control : {"cbMicAction", "rbMicStep", "seMicStep", "rbMicLevel", "seMicLevel"})
        bed.frame.EditorChanged(child<QWidget>(&bed.frame, control));
    EXPECT_EQ(AsString(bed.action), before);
    EXPECT_EQ(bed.modified.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(ActionFrames, VolumeView,
                         ::testing::Values(VolumeViewCase{"SetLevel", KDVL_SETLEVEL, 0, true, true, false},
                                           VolumeViewCase{"MuteAlone", KDVL_MUTE, 0, false, false, false},
                                           VolumeViewCase{"ToggleAlone", KDVL_TOGGLE, 0, false, false, false},
                                           VolumeViewCase{"StepUp", KDVL_NONE, 6, true, false, true},
                                           VolumeViewCase{"StepDown", KDVL_NONE, -3, true, false, true},
                                           VolumeViewCase{"UnmuteAndStep", KDVL_UNMUTE, 2, true, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A stored step of 5 makes the step visible and the level hidden. A value set in the hidden level
// spin box is not written until set-level is chosen; choosing it then writes the action, the level
// of 30 and a zero step as one change.
TEST(VolumeEditor, ChoosingSetLevelWritesTheLevelAndDropsTheStep)
{
    EditorBed<TfmActionVolume> bed(at_Volume);
    KitCheck(bed.action->put_VolMicIncrement(5), "");
    bed.Load();
    child<QSpinBox>(&bed.frame, "seMicLevel")->setValue(30); // hidden: not written yet
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicLevel), 0);
    // The options follow the list at once: one change, reported once.
    child<QComboBox>(&bed.frame, "cbMicAction")->setCurrentIndex(KDVL_SETLEVEL);
    EXPECT_EQ(bed.modified.count(), 1);
    EXPECT_TRUE(child<QRadioButton>(&bed.frame, "rbMicLevel")->isChecked());
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicAction), KDVL_SETLEVEL);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicLevel), 30);
    EXPECT_EQ(field(bed.action, &IkdAction::get_VolMicIncrement), 0);
}

// ---------------------------------------------------------------------------------------------
// Command

class CommandEditor : public ::testing::Test {
protected:
    // Must precede file, whose initializer takes its path from this folder.
    QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("commands.dat"));

    // Builds a command list from id and name pairs, saves it with WriteCommandDB and sets the
    // modification time to now plus age seconds. The first save uses -60 and the second 0, so the
    // two saves carry different times.
    void writeCommands(const std::vector<std::pair<int, QString>> &commands, int age)
    {
        TDeviceCommands list;
        for (const auto &[id, name] : commands) {
            kesto::configurator::TDeviceCommand c;
            c.CommandID = id;
            c.CommandName = name;
            list.Append(c);
        }
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(WriteCommandDB(list));
        // Distinct times, as two saves a while apart have.
        ASSERT_TRUE(out.setFileTime(QDateTime::currentDateTime().addSecs(age), QFileDevice::FileModificationTime));
    }
};

// Commands are listed as "id - name" in file order, not by id, so voice id 3 shows at index 1.
// After the file is rewritten with a third entry, Load lists it, and the id 7 written in between
// shows at index 0.
TEST_F(CommandEditor, ListsTheVoiceCommandsAndReadsThemAgainWhenTheFileChanged)
{
    writeCommands({{7, QStringLiteral("open mail")}, {3, QStringLiteral("next line")}}, -60);
    EditorBed<TfmActionMacro> bed(at_Command, file);
    KitCheck(bed.action->put_CmdType(KDCM_VOICECOMMAND), "");
    KitCheck(bed.action->put_CmdVoiceID(3), "");
    bed.Load();
    auto *voice = child<QComboBox>(&bed.frame, "cbVoiceCommand");
    EXPECT_EQ(items(voice), Texts({"7 - open mail", "3 - next line"}));
    EXPECT_EQ(voice->currentIndex(), 1);
    EXPECT_EQ(items(child<QComboBox>(&bed.frame, "cbCommand")), Texts({"Voice command", "Mic Control"}));
    EXPECT_EQ(items(child<QComboBox>(&bed.frame, "cbButton")), Texts({"(none)", "1", "2", "3"}));
    // A voice command has no microphone action, so that list shows no entry.
    EXPECT_EQ(child<QComboBox>(&bed.frame, "cbMicAction")->currentIndex(), -1);

    voice->setCurrentIndex(0);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdVoiceID), 7);
    EXPECT_EQ(bed.modified.count(), 1);

    writeCommands({{7, QStringLiteral("open mail")}, {3, QStringLiteral("next line")}, {12, QStringLiteral("wake up")}}, 0);
    bed.Load();
    EXPECT_EQ(items(voice).size(), 3);
    EXPECT_EQ(voice->itemText(2), QStringLiteral("12 - wake up"));
    EXPECT_EQ(voice->currentIndex(), 0);
}

struct CommandViewCase {
    // Test name suffix.
    const char *name;
    int cmdType;
    int value;        // voice id, mic action or button index
    int chosen;       // position in the command list, -1 none
    // Expected visibility of the button, voice and microphone panels and of the event controls.
    bool buttonShown, voiceShown, micShown, eventShown;
};

class CommandView : public ::testing::TestWithParam<CommandViewCase> {
protected:
    QTemporaryDir folder;
};

// Loads each command type and checks which panels show. A double click on the form must leave the
// command unchanged, unlike the joystick editor, where a double click writes.
TEST_P(CommandView, ShowsThePanelOfItsCommand)
{
    const CommandViewCase &c = GetParam();
    // The file is in a fresh folder and never written, so no voice commands are loaded.
    EditorBed<TfmActionMacro> bed(at_Command, folder.filePath(QStringLiteral("none.dat")));
    // The product has 20 buttons, yet the list is expected to hold 17 entries: "(none)" and
    // sixteen buttons.
    bed.product->Buttons = 20; // no more than sixteen are offered
    KitCheck(bed.action->put_CmdType(static_cast<KDCOMMANDTYPE>(c.cmdType)), "");
    if (c.cmdType == KDCM_MICCONTROL)
        KitCheck(bed.action->put_CmdMicAction(static_cast<KDMICACTIONTYPE>(c.value)), "");
    if (c.cmdType == KDCM_BUTTONEVENT) {
        KitCheck(bed.action->put_CmdButtonIndex(SHORT(c.value)), "");
        // Gives the button event a nonzero event, so that it has a value to lose if the editor
        // wrote over it.
        KitCheck(bed.action->put_CmdButtonEvent(KDEVENTTYPE(2)), "");
    }
    bed.Load();
    bed.frame.show();
    const QString before = AsString(bed.action);
    EXPECT_EQ(child<QComboBox>(&bed.frame, "cbButton")->count(), 17);
    EXPECT_EQ(child<QComboBox>(&bed.frame, "cbCommand")->currentIndex(), c.chosen);
    EXPECT_EQ(child<QWidget>(&bed.frame, "pnButton")->isVisible(), c.buttonShown);
    EXPECT_EQ(child<QWidget>(&bed.frame, "pnVoice")->isVisible(), c.voiceShown);
    EXPECT_EQ(child<QWidget>(&bed.frame, "pnMic")->isVisible(), c.micShown);
    // isVisibleTo the frame, since the event controls sit inside the button panel. They show only
    // when a real button is chosen: button 2 shows them, "(none)" at index 0 does not.
    EXPECT_EQ(child<QWidget>(&bed.frame, "cbEvent")->isVisibleTo(&bed.frame), c.eventShown);
    EXPECT_EQ(child<QWidget>(&bed.frame, "lbEvent")->isVisibleTo(&bed.frame), c.eventShown);
    if (c.cmdType == KDCM_MICCONTROL) {
        EXPECT_EQ(child<QComboBox>(&bed.frame, "cbMicAction")->currentIndex(), c.value);
    }

    // An edit elsewhere in the form keeps the command what it was.
    QTest::mouseDClick(&bed.frame, Qt::LeftButton);
    EXPECT_EQ(AsString(bed.action), before);
    EXPECT_EQ(bed.modified.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    ActionFrames, CommandView,
    ::testing::Values(CommandViewCase{"Voice", KDCM_VOICECOMMAND, 0, 0, false, true, false, false},
                      CommandViewCase{"Mic", KDCM_MICCONTROL, 3, 1, false, false, true, false},
                      CommandViewCase{"ButtonEvent", KDCM_BUTTONEVENT, 2, 2, true, false, false, true},
                      CommandViewCase{"ButtonEventNoButton", KDCM_BUTTONEVENT, 0, 2, true, false, false, false},
                      CommandViewCase{"NoCommandYet", KDCM_NONE, 0, -1, false, false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Changing the event of a button event keeps its type and button index and writes only the event.
// Switching the command list to the microphone command then writes that type and its action.
TEST(CommandEditorEdits, AButtonEventStaysOneWhenItsEventIsChanged)
{
    QTemporaryDir folder;
    EditorBed<TfmActionMacro> bed(at_Command, folder.filePath(QStringLiteral("none.dat")));
    KitCheck(bed.action->put_CmdType(KDCM_BUTTONEVENT), "");
    KitCheck(bed.action->put_CmdButtonIndex(3), "");
    bed.Load();
    auto *command = child<QComboBox>(&bed.frame, "cbCommand");
    EXPECT_EQ(command->currentText(), QStringLiteral("Button event"));
    EXPECT_EQ(child<QComboBox>(&bed.frame, "cbButton")->currentIndex(), 3);
    child<QComboBox>(&bed.frame, "cbEvent")->setCurrentIndex(3);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdType), KDCM_BUTTONEVENT);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdButtonEvent), 3);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdButtonIndex), 3);
    EXPECT_EQ(bed.modified.count(), 1);

    // Switching to a microphone command writes that command.
    command->setCurrentIndex(1);
    child<QComboBox>(&bed.frame, "cbMicAction")->setCurrentIndex(2);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdType), KDCM_MICCONTROL);
    EXPECT_EQ(field(bed.action, &IkdAction::get_CmdMicAction), 2);
}

} // namespace

namespace {

// A frame laid out in a panel of the given height, as the action editor's lower panel holds it.
struct FrameInPanel {
    // Lays a mouse frame into a 470-wide panel of the given height with zero margins. Shows the
    // panel and activates the layouts outward-in, so that geometry is set without running an event
    // loop. The help group, sign and text are looked up afterwards and may stay null; the test
    // asserts on them.
    explicit FrameInPanel(int Height)
    {
        panel.resize(470, Height);
        auto *layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&frame);
        panel.show();
        layout->activate();
        frame.layout()->activate();
        help = frame.HelpPanel()->findChild<QGroupBox *>(QStringLiteral("gbHelp"));
        help->layout()->activate();
        sign = frame.HelpPanel()->findChild<QWidget *>(QStringLiteral("imHelp"));
        text = frame.HelpPanel()->findChild<QLabel *>(QStringLiteral("lbHelp"));
    }
    // Declared before frame: members are destroyed in reverse order, so the frame, placed in the
    // panel's layout, is gone before the panel that would otherwise delete it as a child.
    QWidget panel;
    TfmActionMouse frame;
    QGroupBox *help = nullptr;
    QWidget *sign = nullptr;
    QLabel *text = nullptr;
};

} // namespace

// The lower panel is short at the window's default size: an editor's help needs no more than its
// caption and a line, and its sign shows only where it leaves the text its room.
TEST(HelpUnderAnEditor, GivesWayToTheControlsAndShowsItsSignOnlyWhereItFits)
{
    // At 600 high the controls leave room, so the sign shows and the help text ends above it.
    FrameInPanel probe(600);
    ASSERT_NE(probe.help, nullptr);
    ASSERT_NE(probe.sign, nullptr);
    ASSERT_NE(probe.text, nullptr);
    // Height the controls ask for; the budget below is this plus five text lines.
    const int controls = child<QWidget>(&probe.frame, "pnControls")->sizeHint().height();
    const int line = probe.text->fontMetrics().lineSpacing();
    // Budget for the whole frame: the controls plus five lines of help text.
    EXPECT_LE(probe.frame.minimumSizeHint().height(), controls + 5 * line) << "the help asks for more than a line";

    EXPECT_TRUE(probe.sign->isVisible()) << "room to spare";
    EXPECT_LE(probe.text->geometry().bottom(), probe.sign->geometry().top());

    // A panel exactly as tall as that budget must hide the sign and keep the text visible. The
    // text's top, mapped into the panel, plus one line must fit inside the panel's height.
    FrameInPanel shortPanel(controls + 5 * line);
    EXPECT_FALSE(shortPanel.sign->isVisible());
    EXPECT_TRUE(shortPanel.text->isVisible());
    EXPECT_LE(shortPanel.help->mapTo(&shortPanel.panel, QPoint(0, shortPanel.text->y())).y() + line,
              shortPanel.panel.height())
        << "the first line of the text is inside the panel";
}
