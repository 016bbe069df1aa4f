/*
 * Builds a two-way table between characters and string-action key codes once, at compile time, and
 * answers both lookups from it. The CodeTable constructor first fills charOf by code (letters,
 * digits, shifted digits, Enter, Tab, Space, punctuation) and then inverts it into codeOf. Any
 * code or character outside what it filled looks up as 0.
 */
#include "umcCharTable.h"

#include <array>
#include <utility>

namespace kesto {

namespace {

// Punctuation that is not a letter or a digit, as (unshifted, shifted) pairs on one key.
constexpr std::array<std::pair<char16_t, std::uint8_t>, 22> kPunctuation{{
    {u'-', 0x2D}, {u'=', 0x2E}, {u'[', 0x2F}, {u']', 0x30}, {u'\\', 0x31}, {u';', 0x33},
    {u'\'', 0x34}, {u'`', 0x35}, {u',', 0x36}, {u'.', 0x37}, {u'/', 0x38},
    {u'_', 0xAD}, {u'+', 0xAE}, {u'{', 0xAF}, {u'}', 0xB0}, {u'|', 0xB1}, {u':', 0xB3},
    {u'"', 0xB4}, {u'~', 0xB5}, {u'<', 0xB6}, {u'>', 0xB7}, {u'?', 0xB8},
}};

// Shift + the digit row, 1 .. 0.
constexpr std::array<char16_t, 10> kShiftedDigits{u'!', u'@', u'#', u'$', u'%', u'^', u'&', u'*', u'(', u')'};

struct CodeTable {
    std::array<char16_t, 256> charOf{};
    std::array<std::uint8_t, 128> codeOf{}; // every typable character is ASCII

    constexpr CodeTable()
    {
        for (int i = 0; i < 26; ++i) {
            charOf[0x04 + i] = static_cast<char16_t>(u'a' + i);
            // 0x84 is 0x04 plus KeyCodeShift, so an upper-case letter is its lower-case code with
            // Shift: 'c' is 0x06 and 'C' is 0x86.
            charOf[0x84 + i] = static_cast<char16_t>(u'A' + i);
        }
        for (int i = 0; i < 9; ++i)
            charOf[0x1E + i] = static_cast<char16_t>(u'1' + i);
        // The digit row runs 1..9 at 0x1E..0x26, so '0' comes last at 0x27.
        charOf[0x27] = u'0';
        for (int i = 0; i < 10; ++i)
            charOf[0x9E + i] = kShiftedDigits[i];
        charOf[0x28] = u'\r';
        charOf[0x2B] = u'\t';
        charOf[0x2C] = u' ';
        for (const auto &[ch, code] : kPunctuation)
            charOf[code] = ch;
        // Starting at 1 keeps code 0 out of codeOf, so 0 keeps meaning "cannot be typed"; if two
        // codes held one character, the higher code would win.
        for (int code = 1; code < 256; ++code) {
            if (charOf[code] != 0)
                codeOf[charOf[code]] = static_cast<std::uint8_t>(code);
        }
    }
};

constexpr CodeTable kTable;

} // namespace

std::uint8_t CharToKeyCode(QChar Ch)
{
    // Characters at 128 or above return 0 before indexing the 128-entry table.
    return Ch.unicode() < kTable.codeOf.size() ? kTable.codeOf[Ch.unicode()] : 0;
}

// A uint8_t code always falls within the 256 entries; codes never filled give QChar(0).
QChar KeyCodeToChar(std::uint8_t Code) { return QChar(kTable.charOf[Code]); }

} // namespace kesto
