// The key record of a keyboard action and the real keyboard's keys named through the key table:
// which entry a Qt key event stands for, which modifiers are held, and the record a key-down
// makes. No widgets: the keyboard editor feeds it the events it intercepts.
#pragma once

#include <QMetaType>
#include <Qt>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

class QKeyEvent;

namespace kesto::configurator {

enum TKeyboardOperation : std::uint8_t { koClick = 0, koPress = 1, koReleaseAll = 2 };

inline constexpr int MaxKeyboardKeys = 5;

// What a keyboard action sends: up to five usage codes and the operation.
struct TKeyBoardAction {
    std::uint8_t Modifier = 0;   // carried along unchanged
    std::uint8_t TheLength = 0;
    std::array<std::uint8_t, MaxKeyboardKeys> Keys{};
    std::uint8_t Operation = koClick;

    // The first TheLength codes (never more than five).
    std::span<const std::uint8_t> Codes() const;
    // Empties the codes (not Modifier or Operation).
    void ClearKeys();
    // Appends a code; false when five are stored already.
    bool AddKey(std::uint8_t Usage);

    bool operator==(const TKeyBoardAction &) const = default;
};
static_assert(sizeof(TKeyBoardAction) == 8);

// One key event as the capture sees it.
struct TKeyStroke {
    int Key = 0;   // Qt::Key
    Qt::KeyboardModifiers Modifiers;
    quint32 NativeVirtualKey = 0;   // the X keysym on Linux; 0 when the platform gives none
    quint32 NativeScanCode = 0;     // the evdev code + 8 on Linux; 0 when none

    static TKeyStroke Of(const QKeyEvent &Event);
};

// The key-table entry a key event stands for (a modifier with its side), or -1 when the key
// has none.
int KeyIndexOfStroke(const TKeyStroke &Stroke);

// Tab and Shift+Tab without Ctrl, Alt or Win move the focus instead of being recorded, so a
// keyboard user can leave the key field; Tab itself is still on the on-screen keyboard.
bool StrokeMovesFocus(const TKeyStroke &Stroke);

// Follows the modifier keys pressed and released while capturing.
class TKeyCapture {
public:
    // A normal key gives the record it makes: every held modifier in key-table order, then the
    // key, at most five codes. A modifier or a key outside the table gives nothing.
    std::optional<TKeyBoardAction> KeyDown(const TKeyStroke &Stroke);
    void KeyUp(const TKeyStroke &Stroke);
    // Forgets the held modifiers (capturing ended).
    void Reset() { FHeld.clear(); }

    // The modifier entries held with the given flags, in key-table order. A flag without a
    // side seen pressed means the left key; a side seen pressed without its flag is stale,
    // except the right Alt (AltGr), which many layouts report without a flag.
    std::set<int> HeldModifiers(Qt::KeyboardModifiers Flags) const;

private:
    std::set<int> FHeld;   // modifier entries seen pressed and not yet released
};

} // namespace kesto::configurator

Q_DECLARE_METATYPE(kesto::configurator::TKeyBoardAction)
