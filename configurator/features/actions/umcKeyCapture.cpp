/*
 * Turns Qt key events into entries of the key table and builds keyboard-action records from them.
 * KeyIndexOfStroke tries several readings of a stroke in a fixed order: modifier with its side,
 * keypad key, function key, named key, printable character, and last the physical position in the
 * main block. TKeyCapture keeps the modifier entries seen pressed. KeyDown adds non-final entries
 * to that set and turns a final entry into a record of the held modifiers followed by the key.
 * KeyUp removes entries again, and HeldModifiers reconciles the set with the modifier flags of the
 * current event.
 */
#include "umcKeyCapture.h"

#include "umcKeyTable.h"

#include <QKeyEvent>

#include <cstring>

namespace kesto::configurator {

std::span<const std::uint8_t> TKeyBoardAction::Codes() const
{
    // The min keeps the span inside the array even if TheLength was set above MaxKeyboardKeys
    // directly: a length of 7 gives 5 codes.
    return {Keys.data(), std::min<std::size_t>(TheLength, Keys.size())};
}

void TKeyBoardAction::ClearKeys()
{
    TheLength = 0;
    // Zeroing the unused slots matters because the defaulted operator== compares all five slots,
    // not just the first TheLength.
    Keys.fill(0);
}

bool TKeyBoardAction::AddKey(std::uint8_t Usage)
{
    // A sixth code is refused and the record is left unchanged.
    if (TheLength >= MaxKeyboardKeys)
        return false;
    Keys[TheLength++] = Usage;
    return true;
}

TKeyStroke TKeyStroke::Of(const QKeyEvent &Event)
{
    return {Event.key(), Event.modifiers(), Event.nativeVirtualKey(), Event.nativeScanCode()};
}

namespace {

// Exact, linear name search. Every name used in the tables below must be spelled as in the key
// table; a missing one asserts in debug builds and gives -1.
int IndexNamed(const char *Name)
{
    const auto &table = KeyTable();
    for (int i = 0; i < KeyTableSize; ++i)
        if (std::strcmp(table[i].Name, Name) == 0)
            return i;
    Q_ASSERT_X(false, "IndexNamed", Name);
    return -1;
}

struct TNamedKey {
    int Key;
    const char *Name;
};

// Keys of the numeric keypad name its own entries whatever Num Lock makes of them: the device
// sends the key's position.
constexpr TNamedKey KeypadKeys[] = {
    {Qt::Key_0, "NP0"}, {Qt::Key_1, "NP1"}, {Qt::Key_2, "NP2"}, {Qt::Key_3, "NP3"}, {Qt::Key_4, "NP4"},
    {Qt::Key_5, "NP5"}, {Qt::Key_6, "NP6"}, {Qt::Key_7, "NP7"}, {Qt::Key_8, "NP8"}, {Qt::Key_9, "NP9"},
    {Qt::Key_Insert, "NP0"}, {Qt::Key_End, "NP1"}, {Qt::Key_Down, "NP2"}, {Qt::Key_PageDown, "NP3"},
    {Qt::Key_Left, "NP4"}, {Qt::Key_Clear, "NP5"}, {Qt::Key_Right, "NP6"}, {Qt::Key_Home, "NP7"},
    {Qt::Key_Up, "NP8"}, {Qt::Key_PageUp, "NP9"},
    {Qt::Key_Slash, "NPDIV"}, {Qt::Key_Asterisk, "NPMUL"}, {Qt::Key_Minus, "NPSUB"}, {Qt::Key_Plus, "NPADD"},
    {Qt::Key_Enter, "NPENTER"}, {Qt::Key_Return, "NPENTER"},
    {Qt::Key_Period, "NPDEL"}, {Qt::Key_Comma, "NPDEL"}, {Qt::Key_Delete, "NPDEL"},
    {Qt::Key_NumLock, "Num Lock"},
};

constexpr TNamedKey NamedKeys[] = {
    {Qt::Key_Return, "Enter"}, {Qt::Key_Enter, "NPENTER"}, {Qt::Key_Escape, "Esc"},
    {Qt::Key_Backspace, "Bksp"}, {Qt::Key_Tab, "Tab"}, {Qt::Key_Backtab, "Tab"}, {Qt::Key_Space, "Space"},
    {Qt::Key_CapsLock, "Caps Lock"}, {Qt::Key_Print, "PrtScn"}, {Qt::Key_SysReq, "PrtScn"},
    {Qt::Key_ScrollLock, "ScrLck"}, {Qt::Key_Pause, "Pause"}, {Qt::Key_Insert, "Ins"}, {Qt::Key_Home, "Home"},
    {Qt::Key_PageUp, "PgUp"}, {Qt::Key_Delete, "Del"}, {Qt::Key_End, "End"}, {Qt::Key_PageDown, "PgDn"},
    {Qt::Key_Right, "Right"}, {Qt::Key_Left, "Left"}, {Qt::Key_Down, "Down"}, {Qt::Key_Up, "Up"},
    {Qt::Key_NumLock, "Num Lock"},
};

// The main block's character keys by position (evdev code + 8), for layouts whose characters
// the table has no entry for: the device sends the position, named as on a US keyboard.
constexpr TNamedKey CharacterPositions[] = {
    {10, "1"}, {11, "2"}, {12, "3"}, {13, "4"}, {14, "5"}, {15, "6"}, {16, "7"}, {17, "8"}, {18, "9"},
    {19, "0"}, {20, "-"}, {21, "="},
    {24, "Q"}, {25, "W"}, {26, "E"}, {27, "R"}, {28, "T"}, {29, "Y"}, {30, "U"}, {31, "I"}, {32, "O"},
    {33, "P"}, {34, "["}, {35, "]"},
    {38, "A"}, {39, "S"}, {40, "D"}, {41, "F"}, {42, "G"}, {43, "H"}, {44, "J"}, {45, "K"}, {46, "L"},
    {47, ";"}, {48, "'"}, {49, "`"}, {51, "\\"},
    {52, "Z"}, {53, "X"}, {54, "C"}, {55, "V"}, {56, "B"}, {57, "N"}, {58, "M"}, {59, ","}, {60, "."},
    {61, "/"},
};

struct TModifierKey {
    const char *Name;
    quint32 Keysym;
    quint32 ScanCode;
};

// X keysyms and evdev codes + 8 of the modifier keys.
constexpr TModifierKey ModifierKeys[] = {
    {"LCtrl", 0xffe3, 37}, {"RCtrl", 0xffe4, 105},
    {"LShift", 0xffe1, 50}, {"RShift", 0xffe2, 62},
    {"LAlt", 0xffe9, 64}, {"RAlt", 0xffea, 108}, {"RAlt", 0xfe03, 0},   // ISO_Level3_Shift
    {"LWin", 0xffeb, 133}, {"RWin", 0xffec, 134}, {"LWin", 0xffe7, 0}, {"RWin", 0xffe8, 0},   // Super, Meta
    {"App", 0xff67, 135},
};

// Without native information a modifier key means its left key.
constexpr TNamedKey ModifierQtKeys[] = {
    {Qt::Key_Control, "LCtrl"}, {Qt::Key_Shift, "LShift"}, {Qt::Key_Alt, "LAlt"}, {Qt::Key_AltGr, "RAlt"},
    {Qt::Key_Meta, "LWin"}, {Qt::Key_Super_L, "LWin"}, {Qt::Key_Super_R, "RWin"}, {Qt::Key_Menu, "App"},
};

// The first row with this Qt key wins, so Key_Return in NamedKeys gives "Enter" while Key_Enter
// gives "NPENTER"; -1 when the key is not listed.
template <std::size_t N>
int Lookup(const TNamedKey (&Keys)[N], int Key)
{
    for (const TNamedKey &k : Keys)
        if (k.Key == Key)
            return IndexNamed(k.Name);
    return -1;
}

// Only a key listed in ModifierQtKeys counts as a modifier. Its side comes from the keysym first,
// then the scan code, and only then from the Qt key's default: Key_Shift with scan code 62 and no
// known keysym gives "RShift".
int ModifierIndex(const TKeyStroke &Stroke)
{
    const int byQtKey = Lookup(ModifierQtKeys, Stroke.Key);
    if (byQtKey < 0)
        return -1;
    if (Stroke.NativeVirtualKey != 0)
        for (const TModifierKey &m : ModifierKeys)
            if (m.Keysym == Stroke.NativeVirtualKey)
                return IndexNamed(m.Name);
    // The non-zero test matters because several ModifierKeys rows have scan code 0; without it, a
    // stroke with no scan code would match the first such row.
    if (Stroke.NativeScanCode != 0)
        for (const TModifierKey &m : ModifierKeys)
            if (m.ScanCode == Stroke.NativeScanCode)
                return IndexNamed(m.Name);
    return byQtKey;
}

// Only printable ASCII above space is looked up, as a one-character name; Qt reports letters as
// upper-case codes, so Key_A (0x41) finds "A". Space itself is named through NamedKeys.
int CharacterIndex(int Key)
{
    if (Key <= 0x20 || Key > 0x7e)
        return -1;
    const char name[2] = {static_cast<char>(Key), 0};
    const auto &table = KeyTable();
    for (int i = 1; i < KeyTableSize; ++i)
        if (std::strcmp(table[i].Name, name) == 0)
            return i;
    return -1;
}

struct TModifierFamily {
    Qt::KeyboardModifier Flag;
    const char *Left;
    const char *Right;
};

// HeldModifiers returns a std::set, which orders by key-table index, so the order of these rows
// does not decide the order of the codes.
constexpr TModifierFamily Families[] = {
    {Qt::ControlModifier, "LCtrl", "RCtrl"},
    {Qt::ShiftModifier, "LShift", "RShift"},
    {Qt::AltModifier, "LAlt", "RAlt"},
    {Qt::MetaModifier, "LWin", "RWin"},
};

} // namespace

// The order of the steps decides overlapping keys. Key_Home with KeypadModifier gives "NP7"
// because the keypad check runs before NamedKeys. The scan-code fallback comes last, so only a key
// that no earlier step recognised is named by position: a non-ASCII letter on scan code 38 gives
// "A".
int KeyIndexOfStroke(const TKeyStroke &Stroke)
{
    if (const int modifier = ModifierIndex(Stroke); modifier >= 0)
        return modifier;
    if (Stroke.Modifiers.testFlag(Qt::KeypadModifier))
        if (const int keypad = Lookup(KeypadKeys, Stroke.Key); keypad >= 0)
            return keypad;
    if (Stroke.Key >= Qt::Key_F1 && Stroke.Key <= Qt::Key_F24) {
        // Qt's function-key codes are consecutive, so Key_F5 gives n = 5 and the name "F5"; all
        // names up to "F24" have to exist in the key table.
        const int n = Stroke.Key - Qt::Key_F1 + 1;
        return IndexNamed(QByteArray("F" + QByteArray::number(n)).constData());
    }
    if (const int named = Lookup(NamedKeys, Stroke.Key); named >= 0)
        return named;
    if (const int character = CharacterIndex(Stroke.Key); character >= 0)
        return character;
    // Also -1 when the platform gave no scan code (0), since no row has position 0.
    return Lookup(CharacterPositions, static_cast<int>(Stroke.NativeScanCode));
}

bool StrokeMovesFocus(const TKeyStroke &Stroke)
{
    // Shift is not in the mask, so Shift+Tab, which Qt reports as Key_Backtab, still moves focus.
    return (Stroke.Key == Qt::Key_Tab || Stroke.Key == Qt::Key_Backtab)
           && !(Stroke.Modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// Entries that are neither kkNotFinal nor kkFinal give nothing. Held modifiers come from
// HeldModifiers with the event's flags, not from FHeld directly, so a stale press is left out. The
// record's Modifier and Operation keep their defaults.
std::optional<TKeyBoardAction> TKeyCapture::KeyDown(const TKeyStroke &Stroke)
{
    const int index = KeyIndexOfStroke(Stroke);
    if (index < 0)
        return std::nullopt;
    const TKeyMap &entry = KeyTable()[index];
    if (entry.Kind == kkNotFinal) {
        FHeld.insert(index);
        return std::nullopt;
    }
    if (entry.Kind != kkFinal)
        return std::nullopt;
    TKeyBoardAction record;
    for (const int modifier : HeldModifiers(Stroke.Modifiers))
        record.AddKey(static_cast<std::uint8_t>(KeyTable()[modifier].Scan));
    record.AddKey(static_cast<std::uint8_t>(entry.Scan));
    return record;
}

// Only non-final entries are ever in FHeld, so only they are erased; unknown keys and keys never
// recorded as pressed change nothing.
void TKeyCapture::KeyUp(const TKeyStroke &Stroke)
{
    const int index = KeyIndexOfStroke(Stroke);
    if (index >= 0 && KeyTable()[index].Kind == kkNotFinal)
        FHeld.erase(index);
}

// With the Shift flag set, only RShift seen gives RShift; nothing seen gives LShift; both seen
// gives both. With the flag clear, a seen LShift is dropped as stale. With the Alt flag clear,
// RAlt still counts if seen or if GroupSwitchModifier is set. App has no flag and is taken from
// FHeld alone.
std::set<int> TKeyCapture::HeldModifiers(Qt::KeyboardModifiers Flags) const
{
    std::set<int> held;
    for (const TModifierFamily &family : Families) {
        const int left = IndexNamed(family.Left);
        const int right = IndexNamed(family.Right);
        const bool leftSeen = FHeld.count(left) != 0;
        const bool rightSeen = FHeld.count(right) != 0;
        if (Flags.testFlag(family.Flag)) {
            if (leftSeen || !rightSeen)
                held.insert(left);
            if (rightSeen)
                held.insert(right);
        } else if (family.Flag == Qt::AltModifier && (rightSeen || Flags.testFlag(Qt::GroupSwitchModifier))) {
            held.insert(right);
        }
    }
    if (const int app = IndexNamed("App"); FHeld.count(app) != 0)
        held.insert(app);
    return held;
}

} // namespace kesto::configurator
