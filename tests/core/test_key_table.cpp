/*
 * Tests KeyTable, a table of TKeyMap entries with a Name, a Scan holding a HID usage or a negative
 * value for none, and a Kind. KeyIndexByUsage, KeyIndexByKeyCode and KeyIndexByCaption return an
 * index into the table, giving the first match or entry 0, Enter, when nothing matches. KeyText
 * joins the names of a list of usages with '+'.
 */
#include "umcKeyTable.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace kesto;

namespace {

QString nameAt(int index) { return QLatin1String(KeyTable()[static_cast<std::size_t>(index)].Name); }

} // namespace

TEST(KeyTable, EveryUsageFromTheTableFindsAnEntryWithThatUsageAndEveryModifierIsKindTwo)
{
    std::set<int> usages;
    // Entry 0, Enter, is skipped; usage 0x28 is allowed for below on that account.
    for (int i = 1; i < KeyTableSize; ++i) {
        const TKeyMap &e = KeyTable()[static_cast<std::size_t>(i)];
        // A negative Scan means the entry has no usage.
        if (e.Scan < 0)
            continue;
        usages.insert(e.Scan);
        EXPECT_EQ(KeyTable()[static_cast<std::size_t>(KeyIndexByUsage(e.Scan))].Scan, e.Scan) << e.Name;
        // Several entries may share a usage, as Break and Pause do, and the lookup has to return
        // the first of them.
        EXPECT_LE(KeyIndexByUsage(e.Scan), i) << "the first entry with the usage is found: " << e.Name;
        // kkNotFinal marks exactly the eight modifiers 0xE0 to 0xE7 and the application key 0x65.
        EXPECT_EQ(e.Kind == kkNotFinal, (e.Scan >= 0xE0 && e.Scan <= 0xE7) || e.Scan == 0x65) << e.Name;
    }
    // Every key a keyboard sends has an entry: letters to slash but the non-US hash key, the
    // keypad, the application key, F13-F24 and the eight modifiers (Enter is entry 0 itself).
    for (int usage = 0x04; usage <= 0xE7; ++usage) {
        const bool sent = (usage <= 0x63 && usage != 0x32) || usage == 0x65 || (usage >= 0x68 && usage <= 0x73)
            || usage >= 0xE0;
        // usages is a set, so count is 0 or 1: each usage a keyboard sends has an entry, and no
        // other usage does.
        EXPECT_EQ(usages.count(usage) == 1 || usage == 0x28, sent) << "usage " << usage;
    }
}

TEST(KeyTable, LookupsByKeyCodeAndByUsage)
{
    struct Case {
        int code;
        bool byUsage;
        const char *name;
    };
    const std::vector<Case> cases{
        {0x04, true, "A"},       // the upper-case entry comes before "a"
        {0x1E, true, "1"},       // before "!"
        {0x2D, true, "-"},       // before "_"
        {0x48, true, "Break"},   // Pause shares it
        {0xE0, true, "LCtrl"},   {0xE6, true, "RAlt"},  {0x65, true, "App"},
        {0x64, true, "Enter"},   // no entry: entry 0
        {0x00, true, "Enter"},   {0x28, true, "Enter"},
        {0x41, false, "A"},      {0x74, false, "F5"},   {0xA2, false, "LCtrl"},
        {0x2D, false, "Ins"},    // "-" has the same code: the earlier entry wins
        {0x60, false, "NP0"},    // and "`"
        {0x2E, false, "Del"},    // and "."
        {0xFF, false, "Enter"},
    };
    for (const Case &c : cases) {
        // A code with no entry, such as usage 0x64 or key code 0xFF, returns index 0.
        const int index = c.byUsage ? KeyIndexByUsage(c.code) : KeyIndexByKeyCode(c.code);
        EXPECT_EQ(nameAt(index), QLatin1String(c.name)) << (c.byUsage ? "usage " : "key code ") << c.code;
    }
}

TEST(KeyTable, ACaptionNamingItsOwnEntryWinsOverAnEarlierEntryWithTheSameCode)
{
    struct Case {
        const char *caption;
        int code;
        const char *name;
        int usage;
    };
    const std::vector<Case> cases{
        {"-", 0x2D, "-", 0x2D},   {"`", 0x60, "`", 0x35},   {"[", 0x5B, "[", 0x2F},     {"]", 0x5D, "]", 0x30},
        {"\\", 0x5C, "\\", 0x31}, {"'", 0x27, "'", 0x34},   {".", 0x2E, ".", 0x37},
        {"-", 109, "NPSUB", 0x56},   // the keypad's "-" carries its own code
        {"Del", 0x2E, "Del", 0x4C},  {"Shift", 160, "LShift", 0xE1}, {"A", 0x41, "A", 0x04},
    };
    for (const Case &c : cases) {
        // The caption picks its own entry over an earlier one with the same code, so "-" with 0x2D
        // gives "-" and not "Ins"; "Shift" names no entry, so code 160 decides and gives LShift.
        const TKeyMap &e = KeyTable()[static_cast<std::size_t>(KeyIndexByCaption(QLatin1String(c.caption), c.code))];
        EXPECT_EQ(QLatin1String(e.Name), QLatin1String(c.name)) << c.caption;
        EXPECT_EQ(e.Scan, c.usage) << c.caption;
    }
}

TEST(KeyTable, KeyTextJoinsTheNamesOfTheUsages)
{
    const std::uint8_t ctrlAltDel[] = {0xE0, 0xE2, 0x4C};
    EXPECT_EQ(KeyText(ctrlAltDel), QStringLiteral("LCtrl+LAlt+Del"));
    const std::uint8_t ctrlShiftF5[] = {0xE0, 0xE1, 0x3E};
    EXPECT_EQ(KeyText(ctrlShiftF5), QStringLiteral("LCtrl+LShift+F5"));
    const std::uint8_t unknown[] = {0x64};
    // Usage 0x64 has no entry, so its name falls back to that of entry 0.
    EXPECT_EQ(KeyText(unknown), QStringLiteral("Enter"));
    // An empty usage list gives an empty string, not "Enter".
    EXPECT_EQ(KeyText({}), QString());
}
