/*
 * Checks the two-way mapping between characters and one-byte key codes against a table written out
 * independently. It also checks that every other character or code maps to nothing. Shifted
 * characters carry the unshifted key code plus 0x80, so 'a' is 0x04 and 'A' is 0x84, '1' is 0x1E
 * and '!' is 0x9E.
 */
#include "umcCharTable.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <vector>

using namespace kesto;

namespace {

struct CharCode {
    char16_t ch;
    std::uint8_t code;
};

// Written out from the published code table, not derived from the code.
std::vector<CharCode> publishedTable()
{
    std::vector<CharCode> t;
    for (int i = 0; i < 26; ++i) {
        t.push_back({static_cast<char16_t>(u'a' + i), static_cast<std::uint8_t>(0x04 + i)});
        t.push_back({static_cast<char16_t>(u'A' + i), static_cast<std::uint8_t>(0x84 + i)});
    }
    // The digits run from 1 to 0 as on a keyboard row, so '0' gets 0x1E + 9 = 0x27. Only ten
    // characters are read, so the string's terminating null is never used.
    const char16_t digits[] = u"1234567890";
    for (int i = 0; i < 10; ++i)
        t.push_back({digits[i], static_cast<std::uint8_t>(0x1E + i)});
    const std::vector<CharCode> rest = {
        {u'\r', 0x28}, {u'\t', 0x2B}, {u' ', 0x2C},
        {u'-', 0x2D},  {u'=', 0x2E},  {u'[', 0x2F},  {u']', 0x30},  {u'\\', 0x31}, {u';', 0x33},
        {u'\'', 0x34}, {u'`', 0x35},  {u',', 0x36},  {u'.', 0x37},  {u'/', 0x38},
        {u'!', 0x9E},  {u'@', 0x9F},  {u'#', 0xA0},  {u'$', 0xA1},  {u'%', 0xA2},  {u'^', 0xA3},
        {u'&', 0xA4},  {u'*', 0xA5},  {u'(', 0xA6},  {u')', 0xA7},
        {u'_', 0xAD},  {u'+', 0xAE},  {u'{', 0xAF},  {u'}', 0xB0},  {u'|', 0xB1},  {u':', 0xB3},
        {u'"', 0xB4},  {u'~', 0xB5},  {u'<', 0xB6},  {u'>', 0xB7},  {u'?', 0xB8},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}

} // namespace

TEST(CharTable, EveryPublishedCharacterMapsBothWays)
{
    const auto table = publishedTable();
    // 26 lower-case + 26 upper-case + 10 digits + 35 others = 97 entries.
    ASSERT_EQ(table.size(), 97u);
    for (const auto &[ch, code] : table) {
        SCOPED_TRACE(testing::Message() << "char " << static_cast<int>(ch));
        EXPECT_EQ(CharToKeyCode(QChar(ch)), code);
        EXPECT_EQ(KeyCodeToChar(code), QChar(ch));
    }
}

TEST(CharTable, ExactlyThePublishedCodesNameACharacter)
{
    const auto table = publishedTable();
    // Walks all 256 codes, so any code outside the table must decode to a null QChar.
    for (int code = 0; code < 256; ++code) {
        const bool published = std::any_of(table.begin(), table.end(), [&](const CharCode &c) { return c.code == code; });
        EXPECT_EQ(!KeyCodeToChar(static_cast<std::uint8_t>(code)).isNull(), published) << "code " << code;
    }
}

TEST(CharTable, CharactersWithoutAKeyHaveCodeZero)
{
    // Control characters, DEL and characters beyond ASCII have no key, and the unmapped result is
    // 0.
    for (char16_t ch : {u'\0', u'\n', u'\x7F', u'\u00E9', u'\u20AC', u'\u00A0', u'\uFFFF'})
        EXPECT_EQ(CharToKeyCode(QChar(ch)), 0) << static_cast<int>(ch);
}
