// The key table: key names, virtual-key codes and the keyboard usage codes (USB HID
// keyboard/keypad page) a device sends. Fixed, 165 entries; the keyboard action editor, the
// on-screen keyboard and the simulator's answers name keys through it.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace kesto {

enum TKeyMapKind : std::uint8_t {
    kkNone = 0,
    kkFinal = 1,      // completes a combination
    kkNotFinal = 2,   // a modifier
};

struct TKeyMap {
    const char *Name;
    int Key;    // virtual-key code; 0: the first character's code; -1: none
    int Scan;   // usage code
    TKeyMapKind Kind;
};

inline constexpr int KeyTableSize = 165;
const std::array<TKeyMap, KeyTableSize> &KeyTable();

// Key, or the code of the first character of Name when Key is 0.
int KeyCodeOf(const TKeyMap &Entry);

// Both search positions 1 to 164 in order and take the first match; 0 ("Enter") when none.
int KeyIndexByKeyCode(int KeyCode);
int KeyIndexByUsage(int Usage);

// The entry named exactly Name whose key code is KeyCode, else KeyIndexByKeyCode(KeyCode):
// a key whose character code equals an earlier entry's virtual-key code ("-" and "Ins")
// resolves to its own entry when its caption names it.
int KeyIndexByCaption(const QString &Name, int KeyCode);

// The names of the codes' entries (looked up by usage) joined by "+": "LCtrl+LAlt+Del".
QString KeyText(std::span<const std::uint8_t> Usages);

} // namespace kesto
