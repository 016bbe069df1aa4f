/*
 * Tests TmcDeviceAction, a 12-byte record whose typed getters and setters read and write fixed
 * byte offsets of Rec(), with masking, signed and unsigned readings, a split encoding for volume
 * increments and a one-bit-per-button mask. String actions keep their text apart from the record
 * and, written with WriteBuffer, expand to one record per started group of eight characters.
 * Actions are always created through a TmcDeviceActions list with Add or AddRecord and belong to
 * it; Destroy tells registered observers in order and then takes the action out of its list.
 */
#include "umcActions.h"
#include "umcConsts.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

using namespace kesto;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the action's 12-byte record into a vector so it can be compared as a whole.
Bytes recBytes(const TmcDeviceAction &a) { return Bytes(a.Rec().begin(), a.Rec().end()); }

// Writes the device form into a buffer 12 bytes longer than RecordSize and pre-filled with 0xEE,
// checks the reported length equals RecordSize, and keeps only those bytes.
Bytes deviceForm(const TmcDeviceAction &a)
{
    Bytes out(static_cast<std::size_t>(a.RecordSize()) + 12, 0xEE);
    const int n = a.WriteBuffer(out);
    EXPECT_EQ(n, a.RecordSize());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// One field case: setter, getter, the value set, the bytes expected at given offsets, and the
// value read back, which differs from the value set where the field truncates or changes sign.
struct FieldCase {
    const char *name;
    std::function<void(TmcDeviceAction &, int)> set;
    std::function<int(const TmcDeviceAction &)> get;
    int value;
    std::vector<std::pair<int, std::uint8_t>> bytes; // offset -> expected byte
    int readBack;
};

} // namespace

TEST(DeviceAction, NewActionHasOnlyItsObjectType)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_LED);
    EXPECT_EQ(recBytes(*a), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(a->DataStr().isEmpty());
    EXPECT_EQ(a->ObjectType(), ot_LED);
    EXPECT_EQ(a->ActionList(), &list);
}

TEST(DeviceAction, FieldsAreViewsOnTheirBytes)
{
    using A = TmcDeviceAction;
    // Worked examples: ObjectIndex 0x1FF keeps its low byte 0xFF; MouseY -1 is stored 0xFF and
    // read as 255; CmdType is little-endian, 0x1234 giving 0x34 then 0x12; CmdButtonMask 0x8001
    // reads back signed as -32767. A positive increment goes to the first byte and a negative
    // one's magnitude to the second, both cut to 8 bits: 300 gives 44, and -256 or INT_MIN give 0.
    // Button index n from 1 to 16 sets bit n-1 of the mask, so 16 gives 0x80 in byte 11; any other
    // index clears the mask.
    const std::vector<FieldCase> cases = {
        {"ObjectIndex low 8 bits", &A::SetObjectIndex, &A::ObjectIndex, 0x1FF, {{1, 0xFF}}, 255},
        {"EventType", &A::SetEventType, &A::EventType, 11, {{2, 11}}, 11},
        {"ActionType", &A::SetActionType, &A::ActionType, 0x81, {{3, 0x81}}, 0x81},
        {"KBLength", &A::SetKBLength, &A::KBLength, 3, {{5, 3}}, 3},
        {"KBOperation", &A::SetKBOperation, &A::KBOperation, 2, {{11, 2}}, 2},
        {"MouseButton", &A::SetMouseButton, &A::MouseButton, 3, {{4, 3}}, 3},
        {"MouseX", &A::SetMouseX, &A::MouseX, 200, {{5, 200}}, 200},
        {"MouseY", &A::SetMouseY, &A::MouseY, -1, {{6, 0xFF}}, 255},
        {"MouseZ", &A::SetMouseZ, &A::MouseZ, 7, {{7, 7}}, 7},
        {"LedIndex", &A::SetLedIndex, &A::LedIndex, 2, {{4, 2}}, 2},
        {"LedColor", &A::SetLedColor, &A::LedColor, 9, {{5, 9}}, 9},
        {"LedBlinkRate", &A::SetLedBlinkRate, &A::LedBlinkRate, 4, {{6, 4}}, 4},
        {"VolMicAction", &A::SetVolMicAction, &A::VolMicAction, 3, {{4, 3}}, 3},
        {"VolSpeakerAction", &A::SetVolSpeakerAction, &A::VolSpeakerAction, 4, {{5, 4}}, 4},
        {"VolMicLevel", &A::SetVolMicLevel, &A::VolMicLevel, 90, {{10, 90}}, 90},
        {"VolSpeakerLevel", &A::SetVolSpeakerLevel, &A::VolSpeakerLevel, 91, {{11, 91}}, 91},
        {"CmdType", &A::SetCmdType, &A::CmdType, 0x1234, {{4, 0x34}, {5, 0x12}}, 0x1234},
        {"CmdVoiceID negative", &A::SetCmdVoiceID, &A::CmdVoiceID, -2, {{6, 0xFE}, {7, 0xFF}}, -2},
        {"CmdButtonEvent unsigned", &A::SetCmdButtonEvent, &A::CmdButtonEvent, 0xFFFE, {{6, 0xFE}, {7, 0xFF}}, 0xFFFE},
        {"CmdMicAction", &A::SetCmdMicAction, &A::CmdMicAction, 3, {{6, 3}}, 3},
        {"CmdButtonMask signed", &A::SetCmdButtonMask, &A::CmdButtonMask, 0x8001, {{10, 0x01}, {11, 0x80}}, -32767},
        {"VolMicIncrement up", &A::SetVolMicIncrement, &A::VolMicIncrement, 5, {{6, 5}, {7, 0}}, 5},
        {"VolMicIncrement down", &A::SetVolMicIncrement, &A::VolMicIncrement, -3, {{6, 0}, {7, 3}}, -3},
        {"VolMicIncrement zero", &A::SetVolMicIncrement, &A::VolMicIncrement, 0, {{6, 0}, {7, 0}}, 0},
        {"VolMicIncrement low 8 bits", &A::SetVolMicIncrement, &A::VolMicIncrement, 300, {{6, 44}, {7, 0}}, 44},
        {"VolMicIncrement -256 wraps to 0", &A::SetVolMicIncrement, &A::VolMicIncrement, -256, {{6, 0}, {7, 0}}, 0},
        {"VolMicIncrement INT_MIN", &A::SetVolMicIncrement, &A::VolMicIncrement, INT_MIN, {{6, 0}, {7, 0}}, 0},
        {"VolSpeakerIncrement down", &A::SetVolSpeakerIncrement, &A::VolSpeakerIncrement, -7, {{8, 0}, {9, 7}}, -7},
        {"CmdButtonIndex 1", &A::SetCmdButtonIndex, &A::CmdButtonIndex, 1, {{10, 1}, {11, 0}}, 1},
        {"CmdButtonIndex 16", &A::SetCmdButtonIndex, &A::CmdButtonIndex, 16, {{10, 0}, {11, 0x80}}, 16},
        {"CmdButtonIndex 17 clears", &A::SetCmdButtonIndex, &A::CmdButtonIndex, 17, {{10, 0}, {11, 0}}, 0},
        {"CmdButtonIndex 0 clears", &A::SetCmdButtonIndex, &A::CmdButtonIndex, 0, {{10, 0}, {11, 0}}, 0},
        {"CmdButtonIndex -1 clears", &A::SetCmdButtonIndex, &A::CmdButtonIndex, -1, {{10, 0}, {11, 0}}, 0},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        TmcDeviceActions list;
        TmcDeviceAction *a = list.Add(ot_Button);
        // Dirty the bytes a setter must clear.
        a->SetVolMicIncrement(9);
        a->SetVolSpeakerIncrement(9);
        a->SetCmdButtonMask(0x7FFF);
        c.set(*a, c.value);
        for (const auto &[offset, expected] : c.bytes)
            EXPECT_EQ(a->Rec()[offset], expected) << "byte " << offset;
        EXPECT_EQ(c.get(*a), c.readBack);
    }
}

// Mic bytes 4,9 read +4 because the first byte is nonzero; speaker bytes 0,2 read -2.
TEST(DeviceAction, ADecrementIsReadFromTheSecondByteOnlyWhenTheFirstIsZero)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.AddRecord({1, 0, 1, 6, 0, 0, 4, 9, 0, 2, 0, 0});
    EXPECT_EQ(a->VolMicIncrement(), 4);
    EXPECT_EQ(a->VolSpeakerIncrement(), -2);
}

// Index of the lowest set bit, counted from 1: 0x0018 gives 4, 0xFFFF gives 1, and an empty mask
// gives 0.
TEST(DeviceAction, ButtonIndexIsTheLowestSetBitOfTheMask)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_Button);
    for (auto [mask, index] : std::vector<std::pair<int, int>>{{0x0018, 4}, {0x0001, 1}, {0x8000, 16}, {0xFFFF, 1}, {0, 0}}) {
        a->SetCmdButtonMask(mask);
        EXPECT_EQ(a->CmdButtonIndex(), index) << "mask " << mask;
    }
}

// The five keys sit at offsets 6 to 10; any other index throws from both setter and getter with
// the same message.
TEST(DeviceAction, KeyIndexOutsideTheFiveKeysThrows)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_Button);
    for (int i = 0; i < 5; ++i) {
        a->SetKBKeys(i, 0x10 + i);
        EXPECT_EQ(a->Rec()[6 + i], 0x10 + i);
        EXPECT_EQ(a->KBKeys(i), 0x10 + i);
    }
    for (int bad : {-1, 5, 100}) {
        try {
            a->SetKBKeys(bad, 1);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Index of array KBKeys out of bounds"));
        }
        EXPECT_THROW(a->KBKeys(bad), Exception);
    }
}

// A character with no code is dropped from the text and the rest is kept; the device form is one
// record holding the kept characters' codes.
TEST(DeviceAction, TextKeepsOnlyTypableCharacters)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_Button);
    a->SetActionType(at_String);
    a->SetDataStr(QString::fromUtf8("Hi, \u00e9!"));
    EXPECT_EQ(a->DataStr(), QStringLiteral("Hi, !"));
    EXPECT_EQ(deviceForm(*a), (Bytes{1, 0, 0, 4, 0x8B, 0x0C, 0x36, 0x2C, 0x9E, 0, 0, 0}));
}

// Records are one per started group of eight characters, with at least one: 0 and 7 give 1, 8
// gives 2, 30 gives 4. Each record repeats the header 1, 2, 1, 4, each 'a' is written as 0x04 and
// unused slots stay 0.
TEST(DeviceAction, StringTakesOneRecordPerStartedGroupOfEight)
{
    struct Case {
        int chars;
        int records;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 1}, Case{8, 2}, Case{15, 2}, Case{16, 3}, Case{30, 4}}) {
        SCOPED_TRACE(c.chars);
        TmcDeviceActions list;
        TmcDeviceAction *a = list.Add(ot_Button);
        a->SetObjectIndex(2);
        a->SetEventType(et_Press);
        a->SetActionType(at_String);
        a->SetDataStr(QString(c.chars, QLatin1Char('a')));
        EXPECT_EQ(a->NumberOfStringActions(), c.records);
        EXPECT_EQ(a->RecordSize(), 12 * c.records);
        const Bytes form = deviceForm(*a);
        ASSERT_EQ(form.size(), static_cast<std::size_t>(12 * c.records));
        for (int k = 0; k < c.records; ++k) {
            EXPECT_EQ(Bytes(form.begin() + 12 * k, form.begin() + 12 * k + 4), (Bytes{1, 2, 1, 4})) << "record " << k;
            for (int i = 0; i < 8; ++i) {
                const int ch = 8 * k + i;
                EXPECT_EQ(form[12 * k + 4 + i], ch < c.chars ? 0x04 : 0) << "char " << ch;
            }
        }
    }
}

// Action type 1 is not a string, so only its own 12 bytes are written despite the ten-character
// text, although the record count still follows the text.
TEST(DeviceAction, NonStringActionWritesItsRecordEvenWithAText)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.AddRecord({1, 1, 1, 1, 0, 1, 0x04, 0, 0, 0, 0, 0});
    a->SetDataStr(QStringLiteral("abcdefghij"));
    EXPECT_EQ(a->RecordSize(), 12);
    EXPECT_EQ(deviceForm(*a), recBytes(*a));
    EXPECT_EQ(a->NumberOfStringActions(), 2); // still counts its text
}

namespace {
// Logs each notification as an (observer, action address) pair into a log shared by several
// observers, records the action's index, and can unregister itself while being told.
struct RecordingNotifier : TmcDeviceActionNotifier {
    std::vector<std::pair<RecordingNotifier *, std::uintptr_t>> *log;
    int indexSeen = -2;
    bool unregisterSelf = false;
    void ActionDestroying(TmcDeviceAction *a) override
    {
        log->push_back({this, reinterpret_cast<std::uintptr_t>(a)});
        indexSeen = a->Index();
        // Unregistering from inside the callback must not stop the remaining observers from being
        // told.
        if (unregisterSelf)
            a->RemoveDestroyNotification(this);
    }
};
} // namespace

// Observers are told in registration order, a duplicate add counts once and a removed one is
// skipped; the action is still at index 1 while they are told, and afterwards only the first
// action remains, now at index 0.
TEST(DeviceAction, DestroyTellsObserversInOrderThenLeavesItsList)
{
    std::vector<std::pair<RecordingNotifier *, std::uintptr_t>> log;
    RecordingNotifier first, second, removed;
    first.log = second.log = removed.log = &log;
    first.unregisterSelf = true;

    TmcDeviceActions list;
    TmcDeviceAction *keep = list.Add(ot_Button);
    TmcDeviceAction *a = list.Add(ot_LED);
    a->AddDestroyNotification(&first);
    a->AddDestroyNotification(&second);
    a->AddDestroyNotification(&first); // once only
    a->AddDestroyNotification(&removed);
    a->RemoveDestroyNotification(&removed);

    // The address is compared as an integer only, so the action is not dereferenced after Destroy.
    const auto address = reinterpret_cast<std::uintptr_t>(a);
    a->Destroy();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], std::make_pair(&first, address));
    EXPECT_EQ(log[1], std::make_pair(&second, address));
    EXPECT_EQ(first.indexSeen, 1); // still in its list while observers are told
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0), keep);
    EXPECT_EQ(keep->Index(), 0);
}
