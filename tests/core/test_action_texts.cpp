/*
 * Checks the texts built from device action records: the tables that name object, event and action
 * codes, the object name with an index appended, the one-line detail for each action type, and the
 * hex dump of a record. Each record is added through a TmcDeviceActions list. Its AddRecord
 * returns the TmcDeviceAction whose text methods are then called. The description test shows the
 * first four record bytes as the object, index, event and action codes.
 */
#include "umcActionTexts.h"
#include "umcActions.h"
#include "umcConsts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kesto;

namespace {

// One table row: a numeric code and the exact Latin-1 text expected for it, empty where the code
// has no name.
struct NameCase {
    int code;
    const char *name;
};

// Calls the given name function on each code and reports the failing code, so one table can cover
// named codes, gaps and out-of-range values.
void expectNames(QString (*fn)(int), const std::vector<NameCase> &cases)
{
    for (const NameCase &c : cases)
        EXPECT_EQ(fn(c.code), QString::fromLatin1(c.name)) << "code " << c.code;
}

// A twelve-byte record with its expected ActionDetail text; why labels the case in the trace
// output.
struct DetailCase {
    const char *why;
    TmcDeviceActionRec rec;
    const char *detail;
};

} // namespace

TEST(ActionTexts, ObjectNames)
{
    expectNames(ObjectTypeName, {{0, ""}, {1, "Button"}, {2, "Mic"}, {3, "Speaker"}, {4, "LED"}, {5, "System"},
                                 {6, "SysAudio"}, {7, "Barcode"}, {8, "DSP"}, {9, "FreeMem"}, {10, ""}, {255, ""}});
}

TEST(ActionTexts, EventNames)
{
    expectNames(EventTypeName, {{0, ""}, {1, "Press"}, {2, "Release"}, {3, "Double click"}, {4, "Volume change"},
                                {5, "Mic Mute"}, {6, "Mic Unmute"}, {7, "Plug"}, {8, "Unplug"}, {9, "Click"},
                                {10, "Init"}, {11, "Hold"}, {12, "Hold End"}, {13, ""}, {254, ""}, {255, "All"}});
}

// Only the low seven bits pick the name. So 0x81 & 0x7F = 1 gives Keyboard, and 0x80 reduces to 0,
// which has no name. Codes 7, 8, 18 and 20 are gaps with empty names.
TEST(ActionTexts, ActionNamesUseTheLowSevenBits)
{
    expectNames(ActionTypeName, {{0, ""}, {1, "Keyboard"}, {2, "Mouse"}, {3, "Joystick"}, {4, "String"}, {5, "Led"},
                                 {6, "Volume"}, {7, ""}, {8, ""}, {9, "Voice Command"}, {18, ""}, {19, "DSP"}, {20, ""},
                                 {0x81, "Keyboard"}, {0x89, "Voice Command"}, {0x93, "DSP"}, {0x80, ""}});
}

// Only buttons and LEDs get their index appended. Other known objects give the bare name, and
// unknown codes (ot_none, 12) give an empty string whatever the index.
TEST(ActionTexts, ObjectNameNumbersOnlyButtonsAndLeds)
{
    struct Case {
        int obj, idx;
        const char *name;
    };
    for (const Case c : {Case{ot_Button, 3, "Button3"}, Case{ot_LED, 0, "LED0"}, Case{ot_Button, 255, "Button255"},
                         Case{ot_Mic, 2, "Mic"}, Case{ot_System, 5, "System"}, Case{ot_none, 1, ""}, Case{12, 1, ""}})
        EXPECT_EQ(TmcDeviceAction::BuildObjectName(c.obj, c.idx), QString::fromLatin1(c.name));
}

// Byte 3 selects the action type, and the other bytes are read per type. In the joystick rows,
// bytes 6-7 and 8-9 are little-endian signed offsets, so 0xFB 0xFF is -5. Bytes 10-11 form a
// button mask whose lowest set bit names the button: 0x0C has bits 2 and 3 set, giving button3,
// and 0x8000 is bit 15, giving button16. An empty mask reads as released. Voice command ids are
// signed too, so 0xFF 0xFF shows as -1.
TEST(ActionTexts, ActionDetailPerType)
{
    const std::vector<DetailCase> cases = {
        {"no action", {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "No action"},
        {"key click", {1, 0, 1, 1, 0, 1, 4, 0, 0, 0, 0, 0}, "Keyboard Action (Key Click)"},
        {"key down", {1, 0, 1, 1, 0, 1, 4, 0, 0, 0, 0, 1}, "Keyboard Action (Key Down)"},
        {"release all", {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2}, "Keyboard Action (Release All)"},
        {"unknown key operation", {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 9}, "Keyboard Action (Key Click)"},
        {"mouse", {1, 0, 1, 2, 1, 5, 5, 0, 0, 0, 0, 0}, "Mouse Action"},
        {"joystick button 3 left", {1, 0, 1, 3, 0, 0, 0xFB, 0xFF, 0, 0, 0x04, 0x00}, "Send button3 click msg to host, left -5"},
        {"joystick released right down", {1, 0, 1, 3, 0, 0, 3, 0, 0xFE, 0xFF, 0, 0},
         "Send buttons released msg to host, right 3, down -2"},
        {"joystick lowest of several buttons, up", {1, 0, 1, 3, 0, 0, 0, 0, 7, 0, 0x0C, 0x00}, "Send button3 click msg to host, up 7"},
        {"joystick button 16 (negative mask)", {1, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0x00, 0x80}, "Send button16 click msg to host"},
        {"string", {1, 0, 1, 4, 4, 5, 0, 0, 0, 0, 0, 0}, "String Action"},
        {"led off blinking", {1, 0, 1, 5, 0, 0, 2, 0, 0, 0, 0, 0}, "Turn LED1 off, Blink rate 2"},
        {"led red", {1, 0, 1, 5, 1, 4, 0, 0, 0, 0, 0, 0}, "Turn on LED 2 set color to Red"},
        {"led white blinking", {1, 0, 1, 5, 2, 7, 9, 0, 0, 0, 0, 0}, "Turn on LED 3 set color to White, Blink rate 9"},
        {"led unnamed colour", {1, 0, 1, 5, 0, 8, 0, 0, 0, 0, 0, 0}, "Turn on LED 1 set color to "},
        {"speaker mute only", {1, 0, 1, 6, 0, 1, 0, 0, 0, 0, 0, 0}, " Mute speaker "},
        {"nothing", {1, 0, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0}, " "},
        {"mic toggle, speaker level, mic up", {1, 0, 1, 6, 3, 4, 2, 0, 0, 0, 50, 60},
         "Mute Toggle Set speaker level Increase mic volume"},
        {"mic mute, speaker down", {1, 0, 1, 6, 1, 0, 0, 0, 0, 3, 0, 0}, "Mute microphone Decrease speaker volume"},
        {"mic unmute, speaker unmute, both down", {1, 0, 1, 6, 2, 2, 0, 1, 0, 1, 0, 0},
         "Unmute microphone Unmute speaker Decrease mic volumeDecrease speaker volume"},
        {"mic level, speaker toggle, speaker up", {1, 0, 1, 6, 4, 3, 0, 0, 2, 0, 0, 0},
         "Set mic level Speaker Toggle Increase speaker volume"},
        {"unknown volume types", {1, 0, 1, 6, 5, 9, 0, 0, 0, 0, 0, 0}, " "},
        {"voice command", {1, 0, 1, 9, 1, 0, 42, 0, 0, 0, 0, 0}, "Exec Voice Command #42"},
        {"voice command negative id", {1, 0, 1, 9, 1, 0, 0xFF, 0xFF, 0, 0, 0, 0}, "Exec Voice Command #-1"},
        {"mic sleep", {1, 0, 1, 9, 2, 0, 3, 0, 0, 0, 0, 0}, "Set Speech Engine Mic to Sleep"},
        {"mic no action", {1, 0, 1, 9, 2, 0, 0, 0, 0, 0, 0, 0}, "Set Speech Engine Mic to (no action)"},
        {"mic unknown mode", {1, 0, 1, 9, 2, 0, 4, 0, 0, 0, 0, 0}, "Set Speech Engine Mic to "},
        {"joystick button command", {1, 0, 1, 9, 0, 0, 1, 0, 0, 0, 1, 0}, ""},
        {"codec script", {1, 0, 1, 7, 1, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"mouse click", {1, 0, 1, 8, 1, 2, 0, 0, 0, 0, 0, 0}, ""},
        {"last action", {1, 0, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0}, "Last Action"},
        {"high bit keyboard has a name but no detail", {1, 0, 1, 0x81, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
    };
    // A fresh list per case, so records added in earlier cases cannot affect the text.
    for (const DetailCase &c : cases) {
        SCOPED_TRACE(c.why);
        TmcDeviceActions list;
        EXPECT_EQ(list.AddRecord(c.rec)->ActionDetail(), QString::fromLatin1(c.detail));
    }
}

// AsString writes each of the twelve record bytes as two upper-case hex digits, 24 characters in
// all. It then appends the data string set by SetDataStr unchanged, so 0xAB appears as AB.
TEST(ActionTexts, AsStringIsUpperCaseHexThenText)
{
    TmcDeviceActions list;
    EXPECT_EQ(list.AddRecord({1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0})->AsString(), QStringLiteral("010001010000000000000000"));
    TmcDeviceAction *s = list.AddRecord({1, 0xAB, 2, 4, 0, 0, 0, 0, 0, 0, 0xCD, 0xEF});
    s->SetDataStr(QStringLiteral("Hi there"));
    EXPECT_EQ(s->AsString(), QStringLiteral("01AB0204000000000000CDEFHi there"));
}

// Traces each text to its byte: object 4 is LED, index 1 makes LED1, event 11 is Hold and action 5
// is Led. The LED detail reads byte 4 as a zero-based LED number (1 + 1 = 2) and byte 5 as colour
// 2, Green. Colour 0 means off, and a non-zero byte 6 adds a blink rate.
TEST(ActionTexts, DescriptionsFollowTheRecord)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.AddRecord({4, 1, 11, 5, 1, 2, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(a->ObjectDesc(), QStringLiteral("LED"));
    EXPECT_EQ(a->ObjectName(), QStringLiteral("LED1"));
    EXPECT_EQ(a->EventDesc(), QStringLiteral("Hold"));
    EXPECT_EQ(a->ActionDesc(), QStringLiteral("Led"));
    EXPECT_EQ(a->ActionDetail(), QStringLiteral("Turn on LED 2 set color to Green"));
}
