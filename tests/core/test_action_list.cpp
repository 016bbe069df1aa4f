/*
 * Tests TmcDeviceActions as container and serializer: Add, AddRecord, Exchange and GetItem keep
 * each action's Index in step with its position and throw EListError on bad indexes, and Clear
 * destroys every action so its observers are told. GetRawData writes each action's device form
 * followed by a zero block as long as the first action's form, and SetRawData rebuilds the list
 * from such bytes, joining string records of the same button and event back into one action. The
 * helpers build expected byte images from 12-byte records.
 */
#include "umcActions.h"
#include "umcConsts.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <algorithm>
#include <functional>
#include <vector>

using namespace kesto;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps a byte vector in a QByteArray of the same length for SetRawData.
QByteArray raw(const Bytes &b) { return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size())); }

Bytes bytes(const QByteArray &a) { return Bytes(a.begin(), a.end()); }

// Concatenates byte vectors in order, to assemble expected images from records.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kZeroRec(12, 0);

// A record of button `idx` on `event` typing up to eight codes.
Bytes stringRec(int idx, int event, Bytes codes)
{
    // Pads or cuts the codes to exactly eight, then prefixes the header 1, idx, event, 4.
    codes.resize(8, 0);
    return cat({{1, static_cast<std::uint8_t>(idx), static_cast<std::uint8_t>(event), 4}, codes});
}

// Fixed records reused both as expected output and as load input.
const Bytes kKeyRec{1, 2, 1, 1, 0, 1, 0x04, 0, 0, 0, 0, 0};
const Bytes kLedRec{4, 0, 7, 5, 0, 4, 2, 0, 0, 0, 0, 0};
const Bytes kCmdRec{1, 1, 1, 9, 1, 0, 42, 0, 0, 0, 0, 0};

// AsString of each action in list order: the record's 24 hex digits, followed by the text for
// string actions.
std::vector<QString> describe(const TmcDeviceActions &list)
{
    std::vector<QString> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetItem(i)->AsString());
    return out;
}

} // namespace

// Exchange swaps positions and renumbers both actions' Index.
TEST(ActionList, AddAppendsAndIndexesFollowTheList)
{
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_Button);
    TmcDeviceAction *b = list.Add(ot_LED);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), a);
    EXPECT_EQ(b->Index(), 1);
    list.Exchange(0, 1);
    EXPECT_EQ(list.GetItem(0), b);
    EXPECT_EQ(a->Index(), 1);
}

// Each bad index, negative included, is named in the EListError message, and no failed call
// changes the list.
TEST(ActionList, BadIndexRaisesTheListIndexError)
{
    TmcDeviceActions list;
    list.Add(ot_Button);
    const struct {
        std::function<void()> call;
        const char *message;
    } cases[] = {
        {[&] { list.Exchange(0, 5); }, "List index out of bounds (5)"},
        {[&] { list.Exchange(-1, 0); }, "List index out of bounds (-1)"},
        {[&] { list.GetItem(1); }, "List index out of bounds (1)"},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const EListError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
    EXPECT_EQ(list.Count(), 1);
}

TEST(ActionList, ClearFreesEveryActionAndTellsItsObservers)
{
    struct Counter : TmcDeviceActionNotifier {
        int told = 0;
        void ActionDestroying(TmcDeviceAction *) override { ++told; }
    } counter;
    TmcDeviceActions list;
    for (int i = 0; i < 3; ++i)
        list.Add(ot_Button)->AddDestroyNotification(&counter);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(counter.told, 3);
}

// The zero block's length follows the first action: after a ten-character string, whose form is
// two records, it is 24 bytes; after a keyboard record, 12 bytes. An empty list writes nothing,
// and DeviceActionCount counts records written, so that string counts 2.
TEST(ActionList, RawFormIsTheRecordsThenAZeroBlockAsLongAsTheFirst)
{
    struct Case {
        const char *why;
        std::function<void(TmcDeviceActions &)> build;
        Bytes expected;
        int deviceActions;
    };
    const std::vector<Case> cases = {
        {"empty list", [](TmcDeviceActions &) {}, {}, 0},
        {"three records", [](TmcDeviceActions &l) { l.AddRecord({1, 2, 1, 1, 0, 1, 0x04, 0, 0, 0, 0, 0}); l.AddRecord({4, 0, 7, 5, 0, 4, 2, 0, 0, 0, 0, 0}); l.AddRecord({1, 1, 1, 9, 1, 0, 42, 0, 0, 0, 0, 0}); },
         cat({kKeyRec, kLedRec, kCmdRec, kZeroRec}), 3},
        {"one string of ten characters",
         [](TmcDeviceActions &l) {
             auto *s = l.Add(ot_Button);
             s->SetObjectIndex(2);
             s->SetEventType(et_Press);
             s->SetActionType(at_String);
             s->SetDataStr(QStringLiteral("abcdefghij"));
         },
         cat({stringRec(2, 1, {4, 5, 6, 7, 8, 9, 10, 11}), stringRec(2, 1, {12, 13}), kZeroRec, kZeroRec}), 2},
        {"keyboard then string: zero block as long as the keyboard record",
         [](TmcDeviceActions &l) {
             l.AddRecord({1, 2, 1, 1, 0, 1, 0x04, 0, 0, 0, 0, 0});
             auto *s = l.Add(ot_Button);
             s->SetObjectIndex(2);
             s->SetEventType(et_Press);
             s->SetActionType(at_String);
             s->SetDataStr(QStringLiteral("abcdefghij"));
         },
         cat({kKeyRec, stringRec(2, 1, {4, 5, 6, 7, 8, 9, 10, 11}), stringRec(2, 1, {12, 13}), kZeroRec}), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TmcDeviceActions list;
        c.build(list);
        EXPECT_EQ(bytes(list.GetRawData()), c.expected);
        EXPECT_EQ(list.GetDataSize(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(list.DeviceActionCount(), c.deviceActions);
    }
}

// Loading keeps only whole 12-byte records and stops at the first record whose object byte is
// zero. String records of the same index and event are joined into the first even across other
// records, so four string records give three actions with "ad" in the first; codes after a zero
// and codes with no character are left out of the text while the record keeps its raw bytes.
TEST(ActionList, LoadingRawData)
{
    struct Case {
        const char *why;
        Bytes data;
        std::vector<QString> actions; // AsString of each loaded action
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"first record ends the table", cat({kZeroRec, kKeyRec}), {}},
        {"thirteen bytes: one record, the last byte ignored", cat({kKeyRec, {9}}), {QStringLiteral("010201010001040000000000")}},
        {"eleven bytes: no whole record", Bytes(kKeyRec.begin(), kKeyRec.end() - 1), {}},
        {"zero object id in the middle ends the table", cat({kKeyRec, kZeroRec, kLedRec}), {QStringLiteral("010201010001040000000000")}},
        {"any object id but zero is kept as is", cat({{200, 0, 99, 77, 1, 2, 3, 4, 5, 6, 7, 8}}), {QStringLiteral("C800634D0102030405060708")}},
        {"two string records of button 2 on press around a keyboard record join into the first",
         cat({stringRec(2, 1, {0x8B, 0x0C}), kKeyRec, stringRec(2, 1, {0x2C, 0x9E})}),
         {QStringLiteral("010201048B0C000000000000Hi !"),
          QStringLiteral("010201010001040000000000")}},
        {"strings of another event or index stay apart",
         cat({stringRec(2, 1, {0x04}), stringRec(2, 2, {0x05}), stringRec(3, 1, {0x06}), stringRec(2, 1, {0x07})}),
         {QStringLiteral("010201040400000000000000ad"),
          QStringLiteral("010202040500000000000000b"), QStringLiteral("010301040600000000000000c")}},
        {"codes after a zero and codes without a character are dropped",
         cat({stringRec(1, 1, {0x04, 0x29, 0x05, 0, 0x06, 0, 0, 0})}), {QStringLiteral("010101040429050006000000ab")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TmcDeviceActions list;
        list.Add(ot_Mic); // replaced by the load
        list.SetRawData(raw(c.data));
        EXPECT_EQ(describe(list), c.actions);
    }
}

// Every kind of record, plus a text with control characters and braces and an empty text, survives
// a write and reload with identical raw bytes and texts.
TEST(ActionList, RawFormRoundTripsEveryKindOfAction)
{
    TmcDeviceActions source;
    source.AddRecord({1, 1, 1, 1, 0, 2, 0x04, 0x05, 0, 0, 0, 1});
    auto *text = source.AddRecord({1, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    text->SetDataStr(QStringLiteral("Hello, World!\r\t{x}"));
    source.AddRecord({4, 2, 10, 5, 1, 3, 4, 0, 0, 0, 0, 0});
    source.AddRecord({2, 0, 5, 6, 1, 0, 0, 3, 2, 0, 0, 0});
    source.AddRecord({1, 3, 9, 9, 2, 0, 1, 0, 0, 0, 4, 0});
    auto *empty = source.AddRecord({1, 4, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    empty->SetDataStr(QString());

    TmcDeviceActions copy;
    copy.SetRawData(source.GetRawData());
    EXPECT_EQ(copy.GetRawData(), source.GetRawData());
    ASSERT_EQ(copy.Count(), source.Count());
    for (int i = 0; i < source.Count(); ++i) {
        SCOPED_TRACE(i);
        const TmcDeviceAction *a = source.GetItem(i);
        const TmcDeviceAction *b = copy.GetItem(i);
        EXPECT_EQ(b->DataStr(), a->DataStr());
        if (a->ActionType() != at_String)
            EXPECT_EQ(b->Rec(), a->Rec());
        else // a loaded text keeps its first record's codes
            EXPECT_TRUE(std::equal(a->Rec().begin(), a->Rec().begin() + 4, b->Rec().begin()));
    }
}

// Variants other than a byte array or null are ignored and the list is kept; a null variant,
// whether a stored nullptr or an invalid QVariant, empties it.
TEST(ActionList, SetRawDataAcceptsOnlyByteArraysAndNull)
{
    TmcDeviceActions list;
    list.SetRawData(raw(cat({kKeyRec, kLedRec})));
    ASSERT_EQ(list.Count(), 2);

    list.SetRawData(QVariant(42));
    list.SetRawData(QVariant(QStringLiteral("text")));
    EXPECT_EQ(list.Count(), 2);

    list.SetRawData(QVariant::fromValue(nullptr));
    EXPECT_EQ(list.Count(), 0);

    list.SetRawData(raw(kKeyRec));
    list.SetRawData(QVariant());
    EXPECT_EQ(list.Count(), 0);
}
