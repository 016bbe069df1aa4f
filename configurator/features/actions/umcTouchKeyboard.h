// The drawn keyboard of the keyboard action editor: one button per key at its place in a fixed
// layout. Clicking modifiers and then a normal key completes a combination, which is reported
// as a key record; nothing is ever typed anywhere.
#pragma once

#include "umcKeyCapture.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <vector>

class QAbstractButton;

namespace kesto::configurator {

inline constexpr QRgb TouchKeyColor = 0xC0C0C0;
inline constexpr QRgb TouchSpecialKeyColor = 0xA0A0A0;
inline constexpr QRgb TouchCompletedColor = 0x00FF00;   // a completed combination
inline constexpr QRgb TouchPartialColor = 0xFF0000;     // modifiers waiting for a normal key

struct TTouchKeyLayout {
    QString Caption;          // drawn on the key
    QString AccessibleName;   // the caption, told apart where two keys share it ("Left Shift")
    int Value;                // the key code the key stands for
    QRect Rect;
    bool Special;
};

struct TTouchKeyboardLayout {
    std::vector<TTouchKeyLayout> Keys;
    QSize Size;
};

const TTouchKeyboardLayout &TouchKeyboardLayout();

// The key-table entry of an on-screen key: the one its caption names, else the one its value
// is the key code of.
int TouchKeyEntry(const TTouchKeyLayout &Key);

class TMCTouchKeyboard : public QWidget {
    Q_OBJECT
public:
    explicit TMCTouchKeyboard(QWidget *Parent = nullptr);

    // Shows a record: its keys are marked as a completed combination.
    void SetKeyboardAction(const TKeyBoardAction &Value);
    const TKeyBoardAction &KeyboardAction() const { return FKeyboardAction; }

    int KeyCount() const { return static_cast<int>(FKeys.size()); }
    QAbstractButton *Key(int Index) const;
    // The first key whose accessible name is Name; -1 when none.
    int KeyIndexNamed(const QString &Name) const;
    QColor KeyColor(int Index) const;
    // The marked keys in marking order.
    std::vector<int> SelectedKeys() const;
    bool ValidKeys() const { return FValidKeys; }

    // What a click on the key does.
    void ClickKey(int Index);

    QSize sizeHint() const override;

    // Focus moves between keys with the arrow keys; only the last focused key is a Tab stop.
    void MoveFocus(int From, int QtKey);
    void KeyFocused(int Index);

Q_SIGNALS:
    // A combination completed by clicking.
    void OnSelectKeys(const kesto::configurator::TKeyBoardAction &Keys);

private:
    struct TKeyColor {
        int Index;
        QColor Color;   // the colour before the key was marked
    };

    int KeyForUsage(int Usage) const;
    void Mark(int Index);
    void UnmarkAll();
    void Unmark(int Index);
    void ColourMarked(QColor Color);
    void SyncChecked();
    void SetKeyColor(int Index, QColor Color);
    bool Marked(int Index) const;

    std::vector<QAbstractButton *> FKeys;
    std::vector<int> FEntries;
    std::vector<QColor> FColors;
    TKeyBoardAction FKeyboardAction;
    std::vector<TKeyColor> FSelectedKeys;
    bool FValidKeys = false;
    bool FSyncing = false;
    int FFocusKey = 0;
};

} // namespace kesto::configurator
