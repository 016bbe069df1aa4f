/*
 * Edits a joystick action through one drop-down: entry 0 stands for an empty button mask and
 * entries 1 to 16 for one bit each. The list is refilled before each load, the mask is shown as an
 * entry, and each change writes the whole mask back.
 */
#include "fmcActionJoystick.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include <bit>
#include <cstdint>

namespace kesto::configurator {

namespace {
constexpr int kJoystickButtons = 16;
}

TfmActionJoystick::TfmActionJoystick(QWidget *Parent)
    : TmcActionFrame(QStringLiteral("fmActionJoystick"), QStringLiteral("Joystick action"), Parent)
{
    QGroupBox *group = AddGroup(QStringLiteral("Joystick action"), QStringLiteral("gbJoystick"));
    cbButton = DropDownList(QStringLiteral("cbButton"), {}, group);
    cbButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *row = new QHBoxLayout(group);
    row->addWidget(BuddyLabel(QStringLiteral("&Button:"), cbButton));
    row->addWidget(cbButton);
    row->addStretch(1);
    BindChange(cbButton, &QComboBox::currentIndexChanged);
}

void TfmActionJoystick::PrepareForProduct(IkdProduct *Product)
{
    Q_UNUSED(Product);
    cbButton->clear();
    cbButton->addItem(QStringLiteral("(release all)"));
    for (int n = 1; n <= kJoystickButtons; ++n)
        cbButton->addItem(QStringLiteral("Button%1").arg(n));
}

void TfmActionJoystick::LoadFromAction()
{
    const auto mask = static_cast<std::uint16_t>(Field(&IkdAction::get_CmdButtonMask, "CmdButtonMask"));
    // The mask is cut to 16 bits and its lowest set bit picks the entry: 0b1000 has three trailing
    // zeros, so entry 4, Button4.
    cbButton->setCurrentIndex(mask == 0 ? 0 : 1 + std::countr_zero(mask));
}

void TfmActionJoystick::ApplyToAction(QObject *Sender)
{
    Q_UNUSED(Sender);
    const int position = cbButton->currentIndex();
    // Entry 3 writes 1 << 2 = 4; entry 0, or no entry (-1), writes 0.
    const LONG mask = position >= 1 && position <= kJoystickButtons ? LONG(1) << (position - 1) : 0;
    SetField(&IkdAction::put_CmdButtonMask, mask, "CmdButtonMask");
}

void TfmActionJoystick::mouseDoubleClickEvent(QMouseEvent *Event)
{
    TmcActionFrame::mouseDoubleClickEvent(Event);
    // The sender is ignored, so this rewrites the chosen button; modified follows only if the
    // action's text changed.
    CallHandlingExceptions([this] { EditorChanged(this); });
}

} // namespace kesto::configurator
