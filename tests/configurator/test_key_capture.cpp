/*
 * Tests how Qt key events map to key-table entries and how one keyboard record is captured.
 * KeyIndexOfStroke is checked stroke by stroke against entry names. TKeyCapture is fed sequences
 * of presses and releases, and the last record returned by a key-down is compared code by code.
 * The capture keeps the modifiers it has seen pressed between calls, so each case uses a fresh
 * capture, and Reset clears that state. StrokeMovesFocus and the record's five-slot limit are
 * checked directly.
 */
#include "umcKeyCapture.h"

#include "umcKeyTable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// Turns a table index into its entry's name so comparisons read well. A negative index means no
// entry: it shows as "(none)", which the loop below expects for cases with a null Entry, and it is
// never used to index KeyTable.
QString NameOf(int Index)
{
    return Index < 0 ? QStringLiteral("(none)") : QLatin1String(KeyTable()[Index].Name);
}

// One stroke and the entry it must name. Keysym and ScanCode are zero where a case gives no native
// key, which leaves the lookup to the Qt key and modifiers alone.
struct TStrokeCase {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    quint32 Keysym;
    quint32 ScanCode;
    const char *Entry;   // nullptr: the key has no entry
};

TEST(KeyCapture, KeyEventsNameTheirOwnEntries)
{
    // none is the empty flag set; pad adds only the keypad flag, which moves digit, navigation and
    // operator keys to their NP entries.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    // The cases run in sequence inside one test, so the streamed message, not the test name, tells
    // which one failed. For example, Key_Home and Key_7 both name NP7 with the keypad flag, since
    // they are the same keypad key without and with Num Lock.
    const TStrokeCase cases[] = {
        {Qt::Key_A, none, 0, 0, "A"}, {Qt::Key_Z, none, 0, 0, "Z"}, {Qt::Key_5, none, 0, 0, "5"},
        {Qt::Key_0, none, 0, 0, "0"},
        // punctuation by the entries its characters name, not the earlier entries sharing a code
        {Qt::Key_Minus, none, 0, 0, "-"}, {Qt::Key_Equal, none, 0, 0, "="}, {Qt::Key_BracketLeft, none, 0, 0, "["},
        {Qt::Key_BracketRight, none, 0, 0, "]"}, {Qt::Key_Backslash, none, 0, 0, "\\"},
        {Qt::Key_Semicolon, none, 0, 0, ";"}, {Qt::Key_Apostrophe, none, 0, 0, "'"},
        {Qt::Key_QuoteLeft, none, 0, 0, "`"}, {Qt::Key_Comma, none, 0, 0, ","}, {Qt::Key_Period, none, 0, 0, "."},
        {Qt::Key_Slash, none, 0, 0, "/"},
        // shifted characters
        {Qt::Key_Exclam, Qt::ShiftModifier, 0, 0, "!"}, {Qt::Key_Underscore, Qt::ShiftModifier, 0, 0, "_"},
        {Qt::Key_Question, Qt::ShiftModifier, 0, 0, "?"}, {Qt::Key_QuoteDbl, Qt::ShiftModifier, 0, 0, "\""},
        {Qt::Key_AsciiTilde, Qt::ShiftModifier, 0, 0, "~"}, {Qt::Key_Bar, Qt::ShiftModifier, 0, 0, "|"},
        // function keys
        {Qt::Key_F1, none, 0, 0, "F1"}, {Qt::Key_F12, none, 0, 0, "F12"}, {Qt::Key_F13, none, 0, 0, "F13"},
        {Qt::Key_F24, none, 0, 0, "F24"},
        // the keypad, with and without Num Lock
        {Qt::Key_7, pad, 0, 0, "NP7"}, {Qt::Key_0, pad, 0, 0, "NP0"}, {Qt::Key_Home, pad, 0, 0, "NP7"},
        {Qt::Key_Insert, pad, 0, 0, "NP0"}, {Qt::Key_PageDown, pad, 0, 0, "NP3"}, {Qt::Key_Clear, pad, 0, 0, "NP5"},
        {Qt::Key_Minus, pad, 0, 0, "NPSUB"}, {Qt::Key_Plus, pad, 0, 0, "NPADD"}, {Qt::Key_Slash, pad, 0, 0, "NPDIV"},
        {Qt::Key_Asterisk, pad, 0, 0, "NPMUL"}, {Qt::Key_Enter, pad, 0, 0, "NPENTER"},
        {Qt::Key_Period, pad, 0, 0, "NPDEL"}, {Qt::Key_Delete, pad, 0, 0, "NPDEL"},
        // navigation and the other named keys
        {Qt::Key_Insert, none, 0, 0, "Ins"}, {Qt::Key_Delete, none, 0, 0, "Del"}, {Qt::Key_Home, none, 0, 0, "Home"},
        {Qt::Key_End, none, 0, 0, "End"}, {Qt::Key_PageUp, none, 0, 0, "PgUp"}, {Qt::Key_PageDown, none, 0, 0, "PgDn"},
        {Qt::Key_Left, none, 0, 0, "Left"}, {Qt::Key_Right, none, 0, 0, "Right"}, {Qt::Key_Up, none, 0, 0, "Up"},
        {Qt::Key_Down, none, 0, 0, "Down"}, {Qt::Key_Print, none, 0, 0, "PrtScn"},
        {Qt::Key_ScrollLock, none, 0, 0, "ScrLck"}, {Qt::Key_Pause, none, 0, 0, "Pause"},
        {Qt::Key_NumLock, none, 0, 0, "Num Lock"}, {Qt::Key_CapsLock, none, 0, 0, "Caps Lock"},
        {Qt::Key_Escape, none, 0, 0, "Esc"}, {Qt::Key_Backspace, none, 0, 0, "Bksp"}, {Qt::Key_Tab, none, 0, 0, "Tab"},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0, 0, "Tab"}, {Qt::Key_Return, none, 0, 0, "Enter"},
        {Qt::Key_Space, none, 0, 0, "Space"},
        // modifiers: the side from the keysym, else the scan code, else the left key
        {Qt::Key_Control, none, 0xffe3, 37, "LCtrl"}, {Qt::Key_Control, none, 0xffe4, 105, "RCtrl"},
        {Qt::Key_Shift, none, 0xffe1, 50, "LShift"}, {Qt::Key_Shift, none, 0xffe2, 62, "RShift"},
        {Qt::Key_Alt, none, 0xffe9, 64, "LAlt"}, {Qt::Key_Alt, none, 0xffea, 108, "RAlt"},
        {Qt::Key_AltGr, none, 0xfe03, 108, "RAlt"}, {Qt::Key_Super_L, none, 0xffeb, 133, "LWin"},
        {Qt::Key_Super_R, none, 0xffec, 134, "RWin"}, {Qt::Key_Meta, none, 0xffe8, 0, "RWin"},
        {Qt::Key_Control, none, 0, 105, "RCtrl"}, {Qt::Key_Shift, none, 0, 62, "RShift"},
        {Qt::Key_Control, none, 0, 0, "LCtrl"}, {Qt::Key_Shift, none, 0, 0, "LShift"}, {Qt::Key_Alt, none, 0, 0, "LAlt"},
        {Qt::Key_Meta, none, 0, 0, "LWin"}, {Qt::Key_AltGr, none, 0, 0, "RAlt"}, {Qt::Key_Menu, none, 0xff67, 135, "App"},
        // a layout's own character: its position on the keyboard, else nothing
        {Qt::Key_Odiaeresis, none, 0, 47, ";"}, {Qt::Key_Adiaeresis, none, 0, 48, "'"},
        {Qt::Key_Adiaeresis, none, 0, 0, nullptr}, {Qt::Key_VolumeUp, none, 0, 123, nullptr},
    };
    for (const TStrokeCase &c : cases) {
        const TKeyStroke stroke{c.Key, c.Modifiers, c.Keysym, c.ScanCode};
        // On failure the key, modifiers and keysym print in hex; std::dec switches back so the
        // scan code prints in decimal.
        EXPECT_EQ(NameOf(KeyIndexOfStroke(stroke)), c.Entry ? QString::fromUtf8(c.Entry) : QStringLiteral("(none)"))
            << "key 0x" << std::hex << c.Key << " modifiers 0x" << c.Modifiers.toInt() << " keysym 0x" << c.Keysym
            << std::dec << " scan " << c.ScanCode;
    }
}

// One event fed to the capture: Press picks KeyDown or KeyUp. Keysym defaults to zero, so steps
// for non-modifier keys can leave it out.
struct TEventStep {
    bool Press;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    quint32 Keysym = 0;
};

// What names the case in the trace. Codes is compared with Codes() of the last record a KeyDown
// returned.
struct TCaptureCase {
    const char *What;
    std::vector<TEventStep> Steps;
    std::vector<std::uint8_t> Codes;   // the last record a key-down made; empty: none made
};

TEST(KeyCapture, AKeyDownRecordsTheHeldModifiersInTableOrderThenTheKey)
{
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers meta = Qt::MetaModifier;
    // In the first case, Control (keysym 0xffe3) and Shift (0xffe1) are seen pressed, then F5
    // arrives with both flags, giving 0xE0, 0xE1, then 0x3E. The second case presses the modifiers
    // the other way round and gets the same codes, because codes follow table order, not press
    // order. A seen modifier counts only while its flag is in the event, and a flag with no seen
    // key counts as the left key.
    const TCaptureCase cases[] = {
        {"Ctrl+Shift+F5",
         {{true, Qt::Key_Control, none, 0xffe3}, {true, Qt::Key_Shift, ctrl, 0xffe1}, {true, Qt::Key_F5, ctrl | shift}},
         {0xE0, 0xE1, 0x3E}},
        {"the order pressed does not matter",
         {{true, Qt::Key_Shift, none, 0xffe1}, {true, Qt::Key_Control, shift, 0xffe3}, {true, Qt::Key_F5, ctrl | shift}},
         {0xE0, 0xE1, 0x3E}},
        {"Shift alone", {{true, Qt::Key_Shift, none, 0xffe1}, {false, Qt::Key_Shift, shift, 0xffe1}}, {}},
        {"right Ctrl by keysym", {{true, Qt::Key_Control, none, 0xffe4}, {true, Qt::Key_A, ctrl}}, {0xE4, 0x04}},
        {"both Ctrl keys", {{true, Qt::Key_Control, none, 0xffe4}, {true, Qt::Key_Control, ctrl, 0xffe3}, {true, Qt::Key_A, ctrl}},
         {0xE0, 0xE4, 0x04}},
        {"flags without native keys mean the left keys", {{true, Qt::Key_F5, ctrl | shift | alt | meta}},
         {0xE0, 0xE1, 0xE2, 0xE3, 0x3E}},
        {"a released modifier is gone",
         {{true, Qt::Key_Control, none, 0xffe4}, {false, Qt::Key_Control, ctrl, 0xffe4}, {true, Qt::Key_A, none}},
         {0x04}},
        {"a modifier seen pressed but without its flag is stale", {{true, Qt::Key_Control, none, 0xffe3}, {true, Qt::Key_A, none}},
         {0x04}},
        {"AltGr without a flag", {{true, Qt::Key_AltGr, none, 0xfe03}, {true, Qt::Key_E, none}}, {0xE6, 0x08}},
        {"the group switch flag is AltGr", {{true, Qt::Key_E, Qt::GroupSwitchModifier}}, {0xE6, 0x08}},
        {"codes beyond the fifth are dropped",
         {{true, Qt::Key_Control, none, 0xffe3}, {true, Qt::Key_Control, ctrl, 0xffe4}, {true, Qt::Key_Shift, ctrl, 0xffe1},
          {true, Qt::Key_Shift, ctrl | shift, 0xffe2}, {true, Qt::Key_Alt, ctrl | shift, 0xffe9},
          {true, Qt::Key_Super_L, ctrl | shift | alt, 0xffeb}, {true, Qt::Key_A, ctrl | shift | alt | meta}},
         {0xE0, 0xE1, 0xE2, 0xE3, 0xE4}},
        {"the App key is a modifier", {{true, Qt::Key_Menu, none, 0xff67}, {true, Qt::Key_Control, none, 0xffe3},
                                        {true, Qt::Key_A, ctrl}},
         {0x65, 0xE0, 0x04}},
        {"Shift+1 is the 1 key", {{true, Qt::Key_Shift, none, 0xffe1}, {true, Qt::Key_Exclam, shift}}, {0xE1, 0x1E}},
        {"minus is minus, not Ins", {{true, Qt::Key_Minus, none}}, {0x2D}},
        {"a key outside the table makes nothing", {{true, Qt::Key_VolumeUp, none}}, {}},
        {"each key-down starts again", {{true, Qt::Key_A, none}, {false, Qt::Key_A, none}, {true, Qt::Key_B, none}}, {0x05}},
    };
    for (const TCaptureCase &c : cases) {
        SCOPED_TRACE(c.What);
        // A new capture per case, so modifiers seen in one case cannot carry into the next.
        TKeyCapture capture;
        std::optional<TKeyBoardAction> last;
        for (const TEventStep &step : c.Steps) {
            // The scan code stays zero here, so a modifier's side comes only from the keysym or
            // falls back to the left key.
            const TKeyStroke stroke{step.Key, step.Modifiers, step.Keysym, 0};
            // Releases return nothing to keep. A key-down that makes no record, such as a lone
            // modifier or a key outside the table, leaves last unchanged, so last always holds the
            // most recent record made.
            if (!step.Press) {
                capture.KeyUp(stroke);
            } else if (auto record = capture.KeyDown(stroke)) {
                last = record;
            }
        }
        // An empty Codes list means no key-down in the case may have made a record.
        if (c.Codes.empty()) {
            EXPECT_FALSE(last.has_value());
            continue;
        }
        ASSERT_TRUE(last.has_value());
        const auto codes = last->Codes();
        // On failure, KeyText also prints the codes in readable form.
        EXPECT_EQ(std::vector<std::uint8_t>(codes.begin(), codes.end()), c.Codes) << KeyText(codes).toStdString();
        // Checks that every slot past the used codes, up to MaxKeyboardKeys, is zero; matching
        // Codes() alone would not show this.
        for (std::size_t i = codes.size(); i < MaxKeyboardKeys; ++i)
            EXPECT_EQ(last->Keys[i], 0) << i;
    }
}

TEST(KeyCapture, ResetForgetsTheHeldModifiers)
{
    TKeyCapture capture;
    // Right Ctrl, known by its keysym 0xffe4, is remembered as held.
    capture.KeyDown({Qt::Key_Control, {}, 0xffe4, 0});
    // With the Control flag set, HeldModifiers gives the table index of the remembered right key.
    EXPECT_EQ(capture.HeldModifiers(Qt::ControlModifier), std::set<int>{KeyIndexByUsage(0xE4)});
    capture.Reset();
    // After Reset the same flag falls back to the left key, 0xE0, which shows the remembered press
    // is gone.
    EXPECT_EQ(capture.HeldModifiers(Qt::ControlModifier), std::set<int>{KeyIndexByUsage(0xE0)});
}

TEST(KeyCapture, OnlyTabAndShiftTabWithoutOtherModifiersMoveTheFocus)
{
    struct Case {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        bool Moves;
    };
    // Shift+Tab counts whether it comes as Key_Backtab or as Key_Tab with the Shift flag. Adding
    // Ctrl, Alt or Meta keeps the stroke for capture instead of moving the focus.
    const Case cases[] = {
        {Qt::Key_Tab, {}, true},
        {Qt::Key_Backtab, Qt::ShiftModifier, true},
        {Qt::Key_Tab, Qt::ShiftModifier, true},
        {Qt::Key_Tab, Qt::ControlModifier, false},
        {Qt::Key_Tab, Qt::AltModifier, false},
        {Qt::Key_Tab, Qt::MetaModifier, false},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Escape, {}, false},
        {Qt::Key_A, {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrokeMovesFocus({c.Key, c.Modifiers, 0, 0}), c.Moves) << std::hex << c.Key << " " << c.Modifiers.toInt();
}

TEST(KeyCapture, TheRecordHoldsAtMostFiveCodes)
{
    TKeyBoardAction record;
    // Modifier and Operation are set so the end of the test can check that ClearKeys leaves them
    // alone.
    record.Modifier = 3;
    record.Operation = koPress;
    for (std::uint8_t code = 1; code <= 5; ++code)
        EXPECT_TRUE(record.AddKey(code));
    // The sixth code is refused, and the length stays at five with the fifth code still in place.
    EXPECT_FALSE(record.AddKey(6));
    EXPECT_EQ(record.TheLength, 5);
    EXPECT_EQ(record.Keys[4], 5);
    record.TheLength = 9;   // as a device may hold it
    // Codes() yields five codes, not nine: its length is bounded by the slots, not only by
    // TheLength.
    EXPECT_EQ(record.Codes().size(), 5u);
    record.ClearKeys();
    EXPECT_EQ(record.TheLength, 0);
    // ClearKeys zeroes every slot as well as the length.
    EXPECT_EQ(record.Keys, (std::array<std::uint8_t, 5>{}));
    EXPECT_EQ(record.Modifier, 3);
    EXPECT_EQ(record.Operation, koPress);
}

} // namespace
