/*
 * Shows an on-screen keyboard built from a fixed layout and turns clicks on its keys into a
 * keyboard-action record. BuildLayout places each key once, with its caption, value, accessible
 * name and rectangle. The widget then makes one checkable button per key, maps each button to a
 * key-table entry and picks one font size for all captions. Clicks mark keys in order: non-final
 * entries wait in the partial colour until a final key completes the record, which is emitted
 * through OnSelectKeys. FSelectedKeys remembers each marked key's previous colour so unmarking
 * restores it, SyncChecked mirrors marking onto the buttons' checked state, and arrow keys move
 * focus geometrically between keys.
 */
#include "umcTouchKeyboard.h"

#include "umcKeyTable.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <limits>

namespace kesto::configurator {

namespace {

// Keypad + and keypad Enter are given twice this height, so they span two rows.
constexpr int RowHeight = 24;

// Places keys left to right, row by row, from (1, 1).
class TLayoutBuilder {
public:
    // Value -1: the caption's character code. Name: the accessible name where it is not the
    // caption.
    TLayoutBuilder &Key(const char *Caption, int Value = -1, int Width = 24, bool Special = false,
                        const char *Name = nullptr, int Height = RowHeight)
    {
        const QString caption = QString::fromUtf8(Caption);
        // Value -1 becomes the caption's first character code: "Q" gives 81.
        const int value = Value >= 0 ? Value : caption.at(0).unicode();
        FLayout.Keys.push_back({caption, Name ? QString::fromUtf8(Name) : caption, value,
                                QRect(FX, FY, Width, Height), Special});
        FX += Width;
        // The size grows to the farthest right and bottom edge reached, so a double-height key
        // extends it below its own row.
        FLayout.Size = FLayout.Size.expandedTo(QSize(FX, FY + Height));
        return *this;
    }
    TLayoutBuilder &Special(const char *Caption, int Value, int Width = 24, const char *Name = nullptr)
    {
        return Key(Caption, Value, Width, true, Name);
    }
    // One key per character at the default width: Keys("ASD") adds three 24-pixel keys.
    TLayoutBuilder &Keys(const char *Captions)
    {
        for (const char *c = Captions; *c; ++c) {
            const char caption[2] = {*c, 0};
            Key(caption);
        }
        return *this;
    }
    TLayoutBuilder &Gap(int Width)
    {
        FX += Width;
        return *this;
    }
    // Extra adds space above the next row; it sets the function-key row apart.
    TLayoutBuilder &Row(int Extra = 0)
    {
        FX = 1;
        FY += RowHeight + Extra;
        return *this;
    }
    TTouchKeyboardLayout Done()
    {
        // One more pixel on the right and at the bottom, matching the (1, 1) start.
        FLayout.Size += QSize(2, 2);
        return FLayout;
    }

private:
    int FX = 1;
    int FY = 1;
    TTouchKeyboardLayout FLayout;
};

// Key order fixes the button indexes, so "Esc" is index 0 and takes the first Tab focus. Each
// function key's value is 111 + f, so F1 gets 112 and F12 gets 123, with a 12-pixel gap after
// every fourth key.
TTouchKeyboardLayout BuildLayout()
{
    TLayoutBuilder b;
    b.Special("Esc", 27).Gap(24);
    for (int f = 1; f <= 12; ++f) {
        const QByteArray caption = "F" + QByteArray::number(f);
        b.Key(caption.constData(), 111 + f);
        if (f % 4 == 0)
            b.Gap(12);
    }
    b.Row(12);
    b.Keys("`1234567890-=").Special("BkSp", 8, 48, "Backspace").Gap(12);
    b.Special("Prn Scr", 42, 24, "Print Screen").Special("Scr Lck", 145, 24, "Scroll Lock");
    b.Special("Pse Brk", 19, 24, "Pause Break").Gap(12);
    b.Special("Num Loc", 144, 24, "Num Lock").Special("/", 111, 24, "Keypad /");
    b.Special("*", 106, 24, "Keypad *").Special("-", 109, 24, "Keypad -");
    b.Row();
    b.Special("Tab", 9, 36).Keys("QWERTYUIOP[]").Key("\\", -1, 36).Gap(12);
    b.Key("Ins", 45).Key("Hom", 36, 24, false, "Home").Key("Pg Up", 33, 24, false, "Page Up").Gap(12);
    b.Key("7", 103, 24, false, "Keypad 7").Key("8", 104, 24, false, "Keypad 8").Key("9", 105, 24, false, "Keypad 9");
    // The next row ends after keypad 6, leaving this key's lower half free.
    b.Key("+", 107, 24, false, "Keypad +", 2 * RowHeight);
    b.Row();
    b.Special("Caps Lck", 20, 42, "Caps Lock").Keys("ASDFGHJKL;'").Special("Enter", 13, 54).Gap(12);
    b.Key("Del", 46).Key("End", 35).Key("Pg Dn", 34, 24, false, "Page Down").Gap(12);
    b.Key("4", 100, 24, false, "Keypad 4").Key("5", 101, 24, false, "Keypad 5").Key("6", 102, 24, false, "Keypad 6");
    b.Row();
    // Gap(36) puts Up at x = 397, directly above "Dwn" in the bottom row (361 + 12 + 24).
    b.Special("Shift", 160, 54, "Left Shift").Keys("ZXCVBNM,./").Special("Shift", 161, 66, "Right Shift").Gap(36);
    b.Key("Up", 38).Gap(36);
    b.Key("1", 97, 24, false, "Keypad 1").Key("2", 98, 24, false, "Keypad 2").Key("3", 99, 24, false, "Keypad 3");
    b.Key("Ent", 108, 24, false, "Keypad Enter", 2 * RowHeight);
    b.Row();
    b.Special("Ctrl", 162, 30, "Left Ctrl").Special("Win", 91, 30, "Left Win").Special("Alt", 164, 30, "Left Alt");
    b.Key("Space", 32, 150).Special("Alt Gr", 165, 30).Special("Win", 92, 30, "Right Win");
    b.Special("App", 93, 30).Special("Ctrl", 163, 30, "Right Ctrl").Gap(12);
    b.Key("<-", 37, 24, false, "Left").Key("Dwn", 40, 24, false, "Down").Key("->", 39, 24, false, "Right").Gap(12);
    b.Key("0", 96, 48, false, "Keypad 0").Key(".", 110, 24, false, "Keypad .");
    return b.Done();
}

// The caption on one line, or broken at its spaces, if that fits inside the key.
QString FittedCaption(const QFontMetrics &Metrics, const TTouchKeyLayout &Key)
{
    // Leaves a 2-pixel margin on each side and 1 pixel above and below.
    const int width = Key.Rect.width() - 4;
    const int height = Key.Rect.height() - 2;
    auto fits = [&](const QStringList &lines) {
        // The lines may exceed the height by one leading, since no spacing is needed after the
        // last line.
        if (static_cast<int>(lines.size()) * Metrics.lineSpacing() > height + Metrics.leading())
            return false;
        return std::all_of(lines.begin(), lines.end(),
                           [&](const QString &line) { return Metrics.horizontalAdvance(line) <= width; });
    };
    if (fits({Key.Caption}))
        return Key.Caption;
    // Breaks only at spaces, one word per line: "Caps Lck" is tried as "Caps" over "Lck". An empty
    // result tells the constructor to try a smaller font.
    const QStringList words = Key.Caption.split(QLatin1Char(' '));
    if (words.size() > 1 && fits(words))
        return words.join(QLatin1Char('\n'));
    return {};
}

class TTouchKeyButton : public QAbstractButton {
public:
    // The keyboard is the parent and owns the button; checkable so that the checked state can show
    // marking.
    TTouchKeyButton(TMCTouchKeyboard *Keyboard, int Index)
        : QAbstractButton(Keyboard), FKeyboard(Keyboard), FIndex(Index)
    {
        setCheckable(true);
    }

    QString DisplayText;
    QColor Color;

protected:
    // Marking, not the click, decides whether a key is checked.
    void nextCheckState() override {}

    // A pressed key is drawn darker, and a focused one gets a 2-pixel highlight frame inside its
    // border.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), isDown() ? Color.darker(125) : Color);
        p.setPen(QColor(0x60, 0x60, 0x60));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (hasFocus()) {
            QPen pen(palette().color(QPalette::Highlight), 2);
            p.setPen(pen);
            p.drawRect(rect().adjusted(2, 2, -2, -2));
        }
        p.setPen(isEnabled() ? QColor(Qt::black) : QColor(0x70, 0x70, 0x70));
        p.drawText(rect(), Qt::AlignCenter, DisplayText);
    }

    void keyPressEvent(QKeyEvent *Event) override
    {
        switch (Event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Only plain arrows, or arrows carrying just KeypadModifier, move between keys; with
            // any other modifier the button handles them as usual.
            if (!(Event->modifiers() & ~Qt::KeypadModifier)) {
                FKeyboard->MoveFocus(FIndex, Event->key());
                return;
            }
            break;
        default:
            break;
        }
        QAbstractButton::keyPressEvent(Event);
    }

    void focusInEvent(QFocusEvent *Event) override
    {
        // Telling the keyboard first moves the single StrongFocus role here, so Tab later comes
        // back to this key.
        FKeyboard->KeyFocused(FIndex);
        QAbstractButton::focusInEvent(Event);
    }

private:
    TMCTouchKeyboard *FKeyboard;
    int FIndex;
};

// Unchecked cast: only valid for buttons from FKeys, each of which the constructor creates as a
// TTouchKeyButton.
TTouchKeyButton *Button(QAbstractButton *Key) { return static_cast<TTouchKeyButton *>(Key); }

// A key reads as a button named by its key, checked while marked; pressing it clicks it.
class TTouchKeyAccessible : public QAccessibleWidget {
public:
    explicit TTouchKeyAccessible(TTouchKeyButton *Key) : QAccessibleWidget(Key, QAccessible::Button) {}

    QAbstractButton *Key() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text Kind) const override
    {
        if (Kind == QAccessible::Name)
            return Key()->accessibleName();
        return QAccessibleWidget::text(Kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Key()->isChecked();
        s.pressed = Key()->isDown();
        return s;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &Action) override
    {
        // Both actions go through click(), so marking follows the same path as a mouse click; a
        // disabled key ignores them.
        if (Action == pressAction() || Action == toggleAction()) {
            if (Key()->isEnabled())
                Key()->click();
            return;
        }
        QAccessibleWidget::doAction(Action);
    }
    QStringList keyBindingsForAction(const QString &Action) const override
    {
        if (Action == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(Action);
    }
};

// Qt asks each installed factory about every object; nullptr leaves all but key buttons to other
// factories or the default.
QAccessibleInterface *TouchKeyAccessibleFactory(const QString &, QObject *Object)
{
    if (auto *key = dynamic_cast<TTouchKeyButton *>(Object))
        return new TTouchKeyAccessible(key);
    return nullptr;
}

} // namespace

const TTouchKeyboardLayout &TouchKeyboardLayout()
{
    // Built once on first use and shared by every keyboard.
    static const TTouchKeyboardLayout layout = BuildLayout();
    return layout;
}

int TouchKeyEntry(const TTouchKeyLayout &Key)
{
    // The constructor stores this entry per button in FEntries, at the button's index.
    return KeyIndexByCaption(Key.Caption, Key.Value);
}

TMCTouchKeyboard::TMCTouchKeyboard(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("TouchKeyboard"));
    setAccessibleName(tr("On-screen keyboard"));
    // The static makes the factory install once per process, however many keyboards are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(TouchKeyAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    const TTouchKeyboardLayout &layout = TouchKeyboardLayout();
    setFixedSize(layout.Size);

    // The program's font at the largest small size that fits every caption inside its key.
    QFont small = font();
    std::vector<QString> captions;
    for (qreal size = 7; size >= 4; size -= 0.5) {
        small.setPointSizeF(size);
        const QFontMetrics metrics(small);
        captions.clear();
        for (const TTouchKeyLayout &key : layout.Keys)
            captions.push_back(FittedCaption(metrics, key));
        if (std::none_of(captions.begin(), captions.end(), [](const QString &c) { return c.isEmpty(); }))
            break;
    }
    setFont(small);

    // Button i is layout key i; FKeys, FEntries and FColors all share this index.
    for (int i = 0; i < static_cast<int>(layout.Keys.size()); ++i) {
        const TTouchKeyLayout &key = layout.Keys[i];
        auto *button = new TTouchKeyButton(this, i);
        button->setText(key.Caption);
        button->setAccessibleName(key.AccessibleName);
        button->DisplayText = captions[i].isEmpty() ? key.Caption : captions[i];
        button->setGeometry(key.Rect);
        // Only the first key takes Tab focus at the start; KeyFocused moves that role later.
        button->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        FKeys.push_back(button);
        FEntries.push_back(TouchKeyEntry(key));
        FColors.push_back(QColor(key.Special ? TouchSpecialKeyColor : TouchKeyColor));
        button->Color = FColors.back();
        connect(button, &QAbstractButton::clicked, this, [this, i] { ClickKey(i); });
        // A reader's toggle action clicks too, so checked always means marked.
        connect(button, &QAbstractButton::toggled, this, [this, i](bool checked) {
            // While SyncChecked sets the states, FSyncing keeps those changes from clicking. Any
            // other change to the checked state that disagrees with marking becomes a click.
            if (!FSyncing && checked != Marked(i))
                ClickKey(i);
        });
    }
}

QSize TMCTouchKeyboard::sizeHint() const
{
    return TouchKeyboardLayout().Size;
}

QAbstractButton *TMCTouchKeyboard::Key(int Index) const
{
    return FKeys.at(static_cast<std::size_t>(Index));
}

int TMCTouchKeyboard::KeyIndexNamed(const QString &Name) const
{
    for (int i = 0; i < KeyCount(); ++i)
        if (FKeys[i]->accessibleName() == Name)
            return i;
    return -1;
}

QColor TMCTouchKeyboard::KeyColor(int Index) const
{
    return FColors.at(static_cast<std::size_t>(Index));
}

std::vector<int> TMCTouchKeyboard::SelectedKeys() const
{
    std::vector<int> keys;
    for (const TKeyColor &k : FSelectedKeys)
        keys.push_back(k.Index);
    return keys;
}

bool TMCTouchKeyboard::Marked(int Index) const
{
    // Linear search over the marked keys.
    return std::any_of(FSelectedKeys.begin(), FSelectedKeys.end(), [Index](const TKeyColor &k) { return k.Index == Index; });
}

void TMCTouchKeyboard::SetKeyColor(int Index, QColor Color)
{
    // The colour is stored both in FColors, which Mark reads as the colour to restore, and on the
    // button that paints it.
    FColors[Index] = Color;
    Button(FKeys[Index])->Color = Color;
    FKeys[Index]->update();
}

void TMCTouchKeyboard::Mark(int Index)
{
    // Saves the colour the key has before marking so that Unmark can restore it; callers mark a
    // key only while it is unmarked.
    FSelectedKeys.push_back({Index, FColors[Index]});
    SetKeyColor(Index, QColor(TouchCompletedColor));
}

void TMCTouchKeyboard::Unmark(int Index)
{
    // Removes the first entry for the key and restores its saved colour; a key that is not marked
    // is ignored.
    const auto it = std::find_if(FSelectedKeys.begin(), FSelectedKeys.end(), [Index](const TKeyColor &k) { return k.Index == Index; });
    if (it == FSelectedKeys.end())
        return;
    SetKeyColor(Index, it->Color);
    FSelectedKeys.erase(it);
}

void TMCTouchKeyboard::UnmarkAll()
{
    // Back to front, so a colour remembered twice ends as the first one.
    for (auto it = FSelectedKeys.rbegin(); it != FSelectedKeys.rend(); ++it)
        SetKeyColor(it->Index, it->Color);
    FSelectedKeys.clear();
    // Clearing FValidKeys makes the next click start a new record.
    FValidKeys = false;
}

void TMCTouchKeyboard::ColourMarked(QColor Color)
{
    // Only the shown colour changes; the saved colours stay, so unmarking still restores the
    // original ones.
    for (const TKeyColor &k : FSelectedKeys)
        SetKeyColor(k.Index, Color);
}

void TMCTouchKeyboard::SyncChecked()
{
    // Every button is set to checked exactly when its key is marked; FSyncing keeps the toggled
    // handler from treating these as clicks.
    FSyncing = true;
    for (int i = 0; i < KeyCount(); ++i)
        FKeys[i]->setChecked(Marked(i));
    FSyncing = false;
}

// The key of the code's entry; else a key sending the same code ("Pse Brk" for the code the
// table names "Break" first); -1 when none.
int TMCTouchKeyboard::KeyForUsage(int Usage) const
{
    // Looks first for a button whose entry is exactly the code's entry, then for the first button
    // whose entry has the same Scan.
    const int entry = KeyIndexByUsage(Usage);
    if (const auto key = std::find(FEntries.begin(), FEntries.end(), entry); key != FEntries.end())
        return static_cast<int>(key - FEntries.begin());
    const auto same = std::find_if(FEntries.begin(), FEntries.end(),
                                   [&](int e) { return KeyTable()[e].Scan == KeyTable()[entry].Scan; });
    return same == FEntries.end() ? -1 : static_cast<int>(same - FEntries.begin());
}

void TMCTouchKeyboard::SetKeyboardAction(const TKeyBoardAction &Value)
{
    // Modifier and Operation stay in FKeyboardAction and are carried into the records that later
    // clicks emit. Nothing is emitted here.
    FKeyboardAction = Value;
    UnmarkAll();
    for (const std::uint8_t usage : Value.Codes()) {
        const int index = KeyForUsage(usage);
        if (index < 0)
            continue;
        // A code given twice marks its key once: a second mark would remember lime as the
        // key's own colour.
        if (!Marked(index))
            Mark(index);
        // Set only when at least one code finds a key; otherwise the keyboard waits for a first
        // click as if empty.
        FValidKeys = true;
    }
    SyncChecked();
}

// Clicking Ctrl marks it in the partial colour and emits nothing, and clicking it again takes it
// back. Ctrl then C marks both in the completed colour and emits Ctrl's Scan followed by C's. Any
// click after a complete record first unmarks everything and so starts a new one.
void TMCTouchKeyboard::ClickKey(int Index)
{
    if (Index < 0 || Index >= KeyCount())
        return;
    const TKeyMap &entry = KeyTable()[FEntries[Index]];
    if (FValidKeys) {
        UnmarkAll();
    } else if (Marked(Index)) {
        // A second click on a waiting modifier takes it back.
        Unmark(Index);
        SyncChecked();
        return;
    }
    Mark(Index);
    if (entry.Kind == kkFinal)
        FValidKeys = true;
    ColourMarked(QColor(FValidKeys ? TouchCompletedColor : TouchPartialColor));
    SyncChecked();
    if (!FValidKeys)
        return;
    // The codes are rebuilt from every marked key in marking order; codes beyond five are dropped.
    FKeyboardAction.ClearKeys();
    for (const TKeyColor &k : FSelectedKeys)
        if (!FKeyboardAction.AddKey(static_cast<std::uint8_t>(KeyTable()[FEntries[k.Index]].Scan)))
            break;
    Q_EMIT OnSelectKeys(FKeyboardAction);
}

void TMCTouchKeyboard::KeyFocused(int Index)
{
    // Only one button has StrongFocus at a time, so Tab enters and leaves the keyboard at the last
    // focused key instead of stepping through every key.
    if (Index == FFocusKey)
        return;
    FKeys[FFocusKey]->setFocusPolicy(Qt::ClickFocus);
    FFocusKey = Index;
    FKeys[FFocusKey]->setFocusPolicy(Qt::StrongFocus);
}

void TMCTouchKeyboard::MoveFocus(int From, int QtKey)
{
    // Keys level with or behind the start along the direction of travel are never chosen, so at an
    // edge the focus stays where it is.
    const QPoint c = FKeys[From]->geometry().center();
    const bool horizontal = QtKey == Qt::Key_Left || QtKey == Qt::Key_Right;
    const int sign = (QtKey == Qt::Key_Right || QtKey == Qt::Key_Down) ? 1 : -1;
    int best = -1;
    long bestScore = std::numeric_limits<long>::max();
    for (int i = 0; i < KeyCount(); ++i) {
        const QRect r = FKeys[i]->geometry();
        const int ahead = sign * (horizontal ? r.center().x() - c.x() : r.center().y() - c.y());
        if (i == From || ahead <= 0)
            continue;
        // How far the key lies beside the line of travel (0 when the line crosses it) counts
        // before how far ahead it is: Right from "Alt" is "Space", not "X" of the row above.
        const int across = horizontal ? std::max({0, r.top() - c.y(), c.y() - r.bottom()})
                                      : std::max({0, r.left() - c.x(), c.x() - r.right()});
        // Right from "Alt": "Space" lies on the line (across 0) and scores just its distance
        // ahead, while "X" on the row above has a non-zero across, which is weighted by 100000 and
        // loses.
        const long score = 100000L * across + ahead;
        if (score < bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best >= 0)
        FKeys[best]->setFocus(Qt::OtherFocusReason);
}

} // namespace kesto::configurator
