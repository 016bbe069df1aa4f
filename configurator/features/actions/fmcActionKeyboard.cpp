#include "fmcActionKeyboard.h"

#include "umcKeyTable.h"
#include "umcTouchKeyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace kesto::configurator {

TfmActionKeyboard::TfmActionKeyboard(QWidget *Parent)
    : TmcActionFrame(QStringLiteral("fmActionKeyboard"), tr("Keyboard Action"), Parent)
{
    auto *area = new QVBoxLayout(ControlArea());
    area->setContentsMargins(0, 0, 0, 0);
    FGroup = new QGroupBox(tr("Keyboard Action"), ControlArea());
    FGroup->setObjectName(QStringLiteral("gbKeyboard"));
    area->addWidget(FGroup);

    FOperationLabel = new QLabel(tr("&Operation:"), FGroup);
    FOperationLabel->setObjectName(QStringLiteral("lbOperation"));
    FOperation = new QComboBox(FGroup);
    FOperation->setObjectName(QStringLiteral("cbOperation"));
    FOperation->addItems({tr("Key Click (Press and Release)"), tr("Key Down (Press Only)"), tr("Release All")});
    FOperationLabel->setBuddy(FOperation);

    FKeysLabel = new QLabel(tr("&Keyboard keys:"), FGroup);
    FKeysLabel->setObjectName(QStringLiteral("lbKeys"));
    FKeysEdit = new QLineEdit(FGroup);
    FKeysEdit->setObjectName(QStringLiteral("edKeys"));
    // Keys are pressed, not typed: the field only shows the combination.
    FKeysEdit->setReadOnly(true);
    FKeysEdit->setToolTip(tr("Press the key combination, or click it on the keyboard below"));
    FKeysEdit->setAccessibleDescription(FKeysEdit->toolTip());
    FKeysLabel->setBuddy(FKeysEdit);

    // Wide enough for the longest combination: four modifiers and the longest key name.
    FKeysEdit->setMinimumWidth(FKeysEdit->fontMetrics().horizontalAdvance(QStringLiteral("LShift+LCtrl+LAlt+LWin+Caps Lock")) + 12);
    auto *grid = new QGridLayout(FGroup);
    grid->addWidget(FOperationLabel, 0, 0);
    grid->addWidget(FOperation, 0, 1);
    grid->addWidget(FKeysLabel, 1, 0);
    grid->addWidget(FKeysEdit, 1, 1);
    grid->setColumnStretch(2, 1);

    // The keyboard goes below the group, across the whole width: it is about as wide as the
    // panel the editors are shown in.
    FTouchKeyboard = new TMCTouchKeyboard;
    FScroll = new QScrollArea(ControlArea());
    FScroll->setObjectName(QStringLiteral("sbKeyboard"));
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setFocusPolicy(Qt::NoFocus);
    FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setWidget(FTouchKeyboard);
    FScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FScroll->setFixedHeight(FTouchKeyboard->height());
    FScroll->installEventFilter(this);
    area->addWidget(FScroll);

    setTabOrder(FOperation, FKeysEdit);
    setTabOrder(FKeysEdit, FTouchKeyboard->Key(0));

    BindChange(FOperation, &QComboBox::currentIndexChanged);
    connect(FTouchKeyboard, &TMCTouchKeyboard::OnSelectKeys, this,
            HandlingExceptions([this](const TKeyBoardAction &keys) { SetKeys(keys); }));
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        SetHooked(now != nullptr && now == FKeysEdit);
        if (now && FTouchKeyboard->isAncestorOf(now))
            FScroll->ensureWidgetVisible(now, 0, 0);
    });
}

TfmActionKeyboard::~TfmActionKeyboard()
{
    // The controls go after this body, and the focus moves as they go.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    SetHooked(false);
}

void TfmActionKeyboard::UpdateActions()
{
    const bool releaseAll = Action() && KitValue(Action(), &IkdAction::get_KBOperation, "KBOperation") == KDKO_RELEASEALL;
    for (QWidget *w : {static_cast<QWidget *>(FKeysLabel), static_cast<QWidget *>(FKeysEdit),
                       static_cast<QWidget *>(FScroll)}) {
        w->setEnabled(!releaseAll);
        w->setVisible(!releaseAll);
    }
}

void TfmActionKeyboard::LoadFromAction()
{
    IkdAction *action = Action();
    if (!action)
        return;
    TKeyBoardAction keys;
    keys.Modifier = FKeys.Modifier;
    keys.TheLength = std::min<std::uint8_t>(KitValue(action, &IkdAction::get_KBLength, "KBLength"), MaxKeyboardKeys);
    keys.Operation = static_cast<std::uint8_t>(KitValue(action, &IkdAction::get_KBOperation, "KBOperation"));
    for (int i = 0; i < MaxKeyboardKeys; ++i) {
        BYTE code = 0;
        KitCheck(action->get_KBKeys(i, &code), "KBKeys");
        keys.Keys[i] = code;
    }
    FKeys = keys;
    ShowKeyText();
    FOperation->setCurrentIndex(keys.Operation < FOperation->count() ? keys.Operation : -1);
    FTouchKeyboard->SetKeyboardAction(FKeys);
}

void TfmActionKeyboard::ApplyToAction(QObject *Sender)
{
    Q_UNUSED(Sender);
    IkdAction *action = Action();
    if (FOperation->currentIndex() >= 0)
        FKeys.Operation = static_cast<std::uint8_t>(FOperation->currentIndex());
    KitCheck(action->put_KBLength(FKeys.TheLength), "KBLength");
    KitCheck(action->put_KBOperation(static_cast<KDKBOPERATION>(FKeys.Operation)), "KBOperation");
    for (int i = 0; i < MaxKeyboardKeys; ++i)
        KitCheck(action->put_KBKeys(i, FKeys.Keys[i]), "KBKeys");
}

void TfmActionKeyboard::ShowKeyText()
{
    FKeysEdit->setText(KeyText(FKeys.Codes()));
}

// A new combination, from either keyboard: shown, given to the on-screen keyboard and written.
void TfmActionKeyboard::SetKeys(const TKeyBoardAction &Keys)
{
    FKeys.TheLength = Keys.TheLength;
    FKeys.Keys = Keys.Keys;
    ShowKeyText();
    FTouchKeyboard->SetKeyboardAction(FKeys);
    // Written even when the text stays the same: codes without a name of their own all read
    // "Enter".
    EditorChanged(FKeysEdit);
}

void TfmActionKeyboard::SetHooked(bool Hooked)
{
    if (Hooked == FHooked)
        return;
    FHooked = Hooked;
    FCapture.Reset();
    if (Hooked)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool TfmActionKeyboard::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::Resize:
        if (Watched == FScroll) {
            // Room for the horizontal scroll bar only while the panel is narrower than the
            // keyboard, so the bottom row is never covered.
            const int bar = FScroll->width() < FTouchKeyboard->width()
                                ? FScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FScroll)
                                : 0;
            FScroll->setFixedHeight(FTouchKeyboard->height() + bar);
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return FHooked && CaptureKeyEvent(Watched, Event);
    default:
        return false;
    }
}

// A key event on its way to the key field (through its window first) is taken; only Tab and
// Shift+Tab go on, to move the focus.
bool TfmActionKeyboard::CaptureKeyEvent(QObject *Watched, QEvent *Event)
{
    if (QApplication::focusWidget() != FKeysEdit)
        return false;
    if (Watched != FKeysEdit && !(Watched->isWindowType() && static_cast<QWindow *>(Watched) == FKeysEdit->window()->windowHandle()))
        return false;
    const auto *key = static_cast<QKeyEvent *>(Event);
    const TKeyStroke stroke = TKeyStroke::Of(*key);
    if (StrokeMovesFocus(stroke))
        return false;
    switch (Event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted: no shortcut or mnemonic of the window fires while capturing.
        Event->accept();
        break;
    case QEvent::KeyPress:
        if (const auto keys = FCapture.KeyDown(stroke))
            CallHandlingExceptions([&] { SetKeys(*keys); });
        break;
    default:
        FCapture.KeyUp(stroke);
        break;
    }
    return true;
}

} // namespace kesto::configurator
