/*
 * Maps key names, virtual-key codes and keyboard usage codes to each other through one fixed
 * constant table. Every lookup scans it from position 1 and falls back to position 0, so duplicate
 * codes resolve to the earliest entry.
 */
#include "umcKeyTable.h"

namespace kesto {

namespace {

// Short aliases that keep each row of the table on one line.
constexpr TKeyMapKind F = kkFinal, M = kkNotFinal;

// Named keys with virtual-key codes fill positions 0 to 69 and a blank entry sits at 70. Letters,
// digits and punctuation follow: uppercase, digits and unshifted marks carry Key 0, so their own
// character is their code, while lowercase and shifted marks carry -1 and share the usage of their
// base key.
constexpr std::array<TKeyMap, KeyTableSize> Table{{
    {"Enter", 0x0D, 0x28, F}, {"Esc", 0x1B, 0x29, F}, {"Bksp", 0x08, 0x2A, F}, {"Tab", 0x09, 0x2B, F},
    {"Space", 0x20, 0x2C, F}, {"Caps Lock", 0x14, 0x39, F},
    {"F1", 0x70, 0x3A, F}, {"F2", 0x71, 0x3B, F}, {"F3", 0x72, 0x3C, F}, {"F4", 0x73, 0x3D, F},
    {"F5", 0x74, 0x3E, F}, {"F6", 0x75, 0x3F, F}, {"F7", 0x76, 0x40, F}, {"F8", 0x77, 0x41, F},
    {"F9", 0x78, 0x42, F}, {"F10", 0x79, 0x43, F}, {"F11", 0x7A, 0x44, F}, {"F12", 0x7B, 0x45, F},
    {"PrtScn", 0x2A, 0x46, F}, {"ScrLck", 0x91, 0x47, F}, {"Break", 0x03, 0x48, F}, {"Pause", 0x13, 0x48, F},
    {"Ins", 0x2D, 0x49, F}, {"Home", 0x24, 0x4A, F}, {"PgUp", 0x21, 0x4B, F}, {"Del", 0x2E, 0x4C, F},
    {"End", 0x23, 0x4D, F}, {"PgDn", 0x22, 0x4E, F}, {"Right", 0x27, 0x4F, F}, {"Left", 0x25, 0x50, F},
    {"Down", 0x28, 0x51, F}, {"Up", 0x26, 0x52, F},
    {"Num Lock", 0x90, 0x53, F}, {"NPDIV", 0x6F, 0x54, F}, {"NPMUL", 0x6A, 0x55, F}, {"NPSUB", 0x6D, 0x56, F},
    {"NPADD", 0x6B, 0x57, F}, {"NPENTER", 0x6C, 0x58, F},
    {"NP1", 0x61, 0x59, F}, {"NP2", 0x62, 0x5A, F}, {"NP3", 0x63, 0x5B, F}, {"NP4", 0x64, 0x5C, F},
    {"NP5", 0x65, 0x5D, F}, {"NP6", 0x66, 0x5E, F}, {"NP7", 0x67, 0x5F, F}, {"NP8", 0x68, 0x60, F},
    {"NP9", 0x69, 0x61, F}, {"NP0", 0x60, 0x62, F}, {"NPDEL", 0x6E, 0x63, F},
    {"App", 0x5D, 0x65, M},
    {"F13", 0x7C, 0x68, F}, {"F14", 0x7D, 0x69, F}, {"F15", 0x7E, 0x6A, F}, {"F16", 0x7F, 0x6B, F},
    {"F17", 0x80, 0x6C, F}, {"F18", 0x81, 0x6D, F}, {"F19", 0x82, 0x6E, F}, {"F20", 0x83, 0x6F, F},
    {"F21", 0x84, 0x70, F}, {"F22", 0x85, 0x71, F}, {"F23", 0x86, 0x72, F}, {"F24", 0x87, 0x73, F},
    {"LCtrl", 0xA2, 0xE0, M}, {"LShift", 0xA0, 0xE1, M}, {"LAlt", 0xA4, 0xE2, M}, {"LWin", 0x5B, 0xE3, M},
    {"RCtrl", 0xA3, 0xE4, M}, {"RShift", 0xA1, 0xE5, M}, {"RAlt", 0xA5, 0xE6, M}, {"RWin", 0x5C, 0xE7, M},
    {"", -1, -1, kkNone},
    {"A", 0, 0x04, F}, {"B", 0, 0x05, F}, {"C", 0, 0x06, F}, {"D", 0, 0x07, F}, {"E", 0, 0x08, F},
    {"F", 0, 0x09, F}, {"G", 0, 0x0A, F}, {"H", 0, 0x0B, F}, {"I", 0, 0x0C, F}, {"J", 0, 0x0D, F},
    {"K", 0, 0x0E, F}, {"L", 0, 0x0F, F}, {"M", 0, 0x10, F}, {"N", 0, 0x11, F}, {"O", 0, 0x12, F},
    {"P", 0, 0x13, F}, {"Q", 0, 0x14, F}, {"R", 0, 0x15, F}, {"S", 0, 0x16, F}, {"T", 0, 0x17, F},
    {"U", 0, 0x18, F}, {"V", 0, 0x19, F}, {"W", 0, 0x1A, F}, {"X", 0, 0x1B, F}, {"Y", 0, 0x1C, F},
    {"Z", 0, 0x1D, F},
    {"a", -1, 0x04, F}, {"b", -1, 0x05, F}, {"c", -1, 0x06, F}, {"d", -1, 0x07, F}, {"e", -1, 0x08, F},
    {"f", -1, 0x09, F}, {"g", -1, 0x0A, F}, {"h", -1, 0x0B, F}, {"i", -1, 0x0C, F}, {"j", -1, 0x0D, F},
    {"k", -1, 0x0E, F}, {"l", -1, 0x0F, F}, {"m", -1, 0x10, F}, {"n", -1, 0x11, F}, {"o", -1, 0x12, F},
    {"p", -1, 0x13, F}, {"q", -1, 0x14, F}, {"r", -1, 0x15, F}, {"s", -1, 0x16, F}, {"t", -1, 0x17, F},
    {"u", -1, 0x18, F}, {"v", -1, 0x19, F}, {"w", -1, 0x1A, F}, {"x", -1, 0x1B, F}, {"y", -1, 0x1C, F},
    {"z", -1, 0x1D, F},
    {"1", 0, 0x1E, F}, {"2", 0, 0x1F, F}, {"3", 0, 0x20, F}, {"4", 0, 0x21, F}, {"5", 0, 0x22, F},
    {"6", 0, 0x23, F}, {"7", 0, 0x24, F}, {"8", 0, 0x25, F}, {"9", 0, 0x26, F}, {"0", 0, 0x27, F},
    {"!", -1, 0x1E, F}, {"@", -1, 0x1F, F}, {"#", -1, 0x20, F}, {"$", -1, 0x21, F}, {"%", -1, 0x22, F},
    {"^", -1, 0x23, F}, {"&", -1, 0x24, F}, {"*", -1, 0x25, F}, {"(", -1, 0x26, F}, {")", -1, 0x27, F},
    {"-", 0, 0x2D, F}, {"=", 0, 0x2E, F}, {"_", -1, 0x2D, F}, {"+", -1, 0x2E, F},
    {"[", 0, 0x2F, F}, {"]", 0, 0x30, F}, {"\\", 0, 0x31, F}, {"{", -1, 0x2F, F}, {"}", -1, 0x30, F},
    {"|", -1, 0x31, F}, {";", 0, 0x33, F}, {"'", 0, 0x34, F}, {"`", 0, 0x35, F}, {",", 0, 0x36, F},
    {".", 0, 0x37, F}, {"/", 0, 0x38, F}, {":", -1, 0x33, F}, {"\"", -1, 0x34, F}, {"~", -1, 0x35, F},
    {"<", -1, 0x36, F}, {">", -1, 0x37, F}, {"?", -1, 0x38, F},
}};

// An array with too few initializers would be zero-filled silently, so pinning the separator, the
// first letter and the last entry keeps the rows in line with KeyTableSize.
static_assert(Table[70].Kind == kkNone && Table[71].Name[0] == 'A' && Table[164].Name[0] == '?');

} // namespace

const std::array<TKeyMap, KeyTableSize> &KeyTable() { return Table; }

int KeyCodeOf(const TKeyMap &Entry)
{
    // "A" has Key 0 and yields 0x41. The unsigned char cast keeps a byte above 0x7F from becoming
    // negative.
    return Entry.Key == 0 ? static_cast<unsigned char>(Entry.Name[0]) : Entry.Key;
}

int KeyIndexByKeyCode(int KeyCode)
{
    // Position 0 is skipped, so Enter is reached only as the fallback. Its code 0x0D still returns
    // 0, because no later entry has that code.
    for (int i = 1; i < KeyTableSize; ++i)
        if (KeyCodeOf(Table[i]) == KeyCode)
            return i;
    // 0 stands both for "not found" and for Enter.
    return 0;
}

int KeyIndexByUsage(int Usage)
{
    // Uppercase letters and digits come before lowercase letters and shifted marks, so usage 0x04
    // gives "A" and 0x1E gives "1". Usage 0x48 gives "Break", never "Pause".
    for (int i = 1; i < KeyTableSize; ++i)
        if (Table[i].Scan == Usage)
            return i;
    return 0;
}

int KeyIndexByCaption(const QString &Name, int KeyCode)
{
    // Many characters collide with earlier virtual-key codes. "." has code 0x2E, the same as
    // "Del", and only the name match here finds ".".
    for (int i = 1; i < KeyTableSize; ++i)
        if (KeyCodeOf(Table[i]) == KeyCode && Name == QLatin1String(Table[i].Name))
            return i;
    // With no exact name the earliest code match wins, so "." with 0x2E yields the "Del" entry.
    return KeyIndexByKeyCode(KeyCode);
}

QString KeyText(std::span<const std::uint8_t> Usages)
{
    QString text;
    // An empty span returns an empty string.
    for (const std::uint8_t usage : Usages) {
        if (!text.isEmpty())
            text += QLatin1Char('+');
        // An unknown usage maps to position 0 and prints "Enter". Usage 0x04 always prints "A".
        text += QLatin1String(Table[KeyIndexByUsage(usage)].Name);
    }
    return text;
}

} // namespace kesto
