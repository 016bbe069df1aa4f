/*
 * Edits a command action: the chosen command decides which row shows, a button and its event, a
 * voice command from the command database, or an engine mic action. Before each load the lists are
 * refilled from the product and the database; loading selects the command, adding an entry for a
 * type the list lacks, and a change writes the command type and then only that type's fields.
 */
#include "fmcActionMacro.h"

#include "umcActionTexts.h"
#include "umcAppLog.h"
#include "umcConsts.h"
#include "umcExceptions.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kesto::configurator {

namespace {

constexpr int kButtonEvent = 100; // the command the device sends for a button event
constexpr int kMaxButtons = 16;

// A row of the group: a label, its list, and room for more.
QWidget *listPanel(const QString &Name, const QString &Label, QComboBox *List, QWidget *Parent)
{
    auto *panel = new QWidget(Parent);
    panel->setObjectName(Name);
    // Moved into the row so that hiding the row hides the list with it.
    List->setParent(panel);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(BuddyLabel(Label, List));
    row->addWidget(List, 1);
    return panel;
}

} // namespace

TfmActionMacro::TfmActionMacro(QWidget *Parent, const QString &CommandsFile)
    : TmcActionFrame(QStringLiteral("fmActionMacro"), QStringLiteral("Command Action"), Parent),
      FCommandDB(CommandsFile)
{
    QGroupBox *group = AddGroup(QStringLiteral("Command Action"), QStringLiteral("gbCommand"));
    group->setFixedHeight(90);
    cbCommand = DropDownList(QStringLiteral("cbCommand"), {}, group);
    cbButton = DropDownList(QStringLiteral("cbButton"), {}, group);
    cbEvent = DropDownList(QStringLiteral("cbEvent"),
                           {QStringLiteral("Click"), QStringLiteral("Double click"), QStringLiteral("Hold"),
                            QStringLiteral("Hold end")},
                           group);
    cbVoiceCommand = DropDownList(QStringLiteral("cbVoiceCommand"), {}, group);
    cbMicAction = DropDownList(QStringLiteral("cbMicAction"), {}, group);
    // Four mic modes, so a list position is the mode number written as CmdMicAction.
    for (int mode = 0; mode <= 3; ++mode)
        cbMicAction->addItem(MicModeName(mode));

    pnButton = listPanel(QStringLiteral("pnButton"), QStringLiteral("&Button:"), cbButton, group);
    auto *buttonRow = static_cast<QHBoxLayout *>(pnButton->layout());
    cbEvent->setParent(pnButton);
    // Kept as a member so UpdateActions can hide the event label along with its list.
    lbEvent = BuddyLabel(QStringLiteral("&Event:"), cbEvent, QStringLiteral("lbEvent"));
    buttonRow->addWidget(lbEvent);
    buttonRow->addWidget(cbEvent, 1);
    pnVoice = listPanel(QStringLiteral("pnVoice"), QStringLiteral("&Voice command:"), cbVoiceCommand, group);
    pnMic = listPanel(QStringLiteral("pnMic"), QStringLiteral("&Engine mic action:"), cbMicAction, group);

    auto *commandRow = new QHBoxLayout;
    commandRow->addWidget(BuddyLabel(QStringLiteral("Command:"), cbCommand));
    commandRow->addWidget(cbCommand, 1);
    commandRow->addStretch(1);
    auto *layout = new QVBoxLayout(group);
    layout->addLayout(commandRow);
    for (QWidget *panel : {pnButton, pnVoice, pnMic})
        layout->addWidget(panel);
    layout->addStretch(1);

    // These also fire while the lists are cleared, filled and set during a load; EditorChanged
    // drops them while Loading().
    for (QComboBox *list : {cbCommand, cbButton, cbEvent, cbVoiceCommand, cbMicAction})
        BindChange(list, &QComboBox::currentIndexChanged);
}

void TfmActionMacro::PrepareForProduct(IkdProduct *Product)
{
    cbCommand->clear();
    // Each entry carries its command type as data, which ChosenCommandType reads back.
    cbCommand->addItem(QStringLiteral("Voice command"), int(ct_VoiceCommand));
    cbCommand->addItem(QStringLiteral("Mic Control"), int(ct_MicControl));

    cbButton->clear();
    cbButton->addItem(QStringLiteral("(none)"));
    // At most 16 buttons are listed, after the (none) entry at position 0, so a position is the
    // button number.
    const LONG buttons = std::min<LONG>(KitValue(Product, &IkdProduct::get_ButtonCount, "ButtonCount"), kMaxButtons);
    for (LONG n = 1; n <= buttons; ++n)
        cbButton->addItem(QString::number(n));

    // A damaged database still offers the commands read before the damage.
    try {
        FCommandDB.ReloadIfNeeded();
    } catch (const Exception &e) {
        qCWarning(lcApp) << "voice commands:" << e.Message();
    }
    cbVoiceCommand->clear();
    const TDeviceCommands &commands = FCommandDB.Commands();
    for (int i = 0; i < commands.Count(); ++i) {
        const TDeviceCommand *command = commands.GetItem(i);
        // The data is the command ID, which loading finds with findData and applying writes as
        // CmdVoiceID.
        cbVoiceCommand->addItem(QStringLiteral("%1 - %2").arg(command->CommandID).arg(command->CommandName),
                                command->CommandID);
    }
}

void TfmActionMacro::LoadFromAction()
{
    const int type = Field(&IkdAction::get_CmdType, "CmdType");
    int entry = cbCommand->findData(type);
    // Type 100 adds "Button event" and type 7 adds "Command 7"; a missing type 0 is not added, so
    // no entry is chosen. PrepareForProduct clears the list before each load, so such entries do
    // not pile up.
    if (entry < 0 && type != 0) {
        // A command the list does not offer (a button event) is still shown as what it is, so
        // that editing its button keeps it that command.
        cbCommand->addItem(type == kButtonEvent ? QStringLiteral("Button event") : QStringLiteral("Command %1").arg(type),
                           type);
        entry = cbCommand->count() - 1;
    }
    cbCommand->setCurrentIndex(entry);

    if (type == kButtonEvent) {
        const int button = Field(&IkdAction::get_CmdButtonIndex, "CmdButtonIndex");
        // With 16 buttons the list has 17 entries, so indexes 1 to 16 select themselves and
        // anything else shows (none).
        cbButton->setCurrentIndex(button >= 1 && button < cbButton->count() ? button : 0);
        cbEvent->setCurrentIndex(Field(&IkdAction::get_CmdButtonEvent, "CmdButtonEvent"));
    } else {
        cbButton->setCurrentIndex(0);
        cbEvent->setCurrentIndex(0);
    }
    // An ID the database does not list leaves no entry chosen.
    cbVoiceCommand->setCurrentIndex(type == ct_VoiceCommand ? cbVoiceCommand->findData(Field(&IkdAction::get_CmdVoiceID, "CmdVoiceID"))
                                                           : -1);
    cbMicAction->setCurrentIndex(type == ct_MicControl ? Field(&IkdAction::get_CmdMicAction, "CmdMicAction") : -1);
    // Called at once so the rows match the loaded command before the loop next goes idle.
    UpdateActions();
}

int TfmActionMacro::ChosenCommandType() const
{
    // Returns -1 when no command is chosen, which ApplyToAction takes as nothing to write.
    return cbCommand->currentIndex() >= 0 ? cbCommand->currentData().toInt() : -1;
}

void TfmActionMacro::UpdateActions()
{
    const int type = ChosenCommandType();
    pnButton->setVisible(type == kButtonEvent);
    pnVoice->setVisible(type == ct_VoiceCommand);
    pnMic->setVisible(type == ct_MicControl);
    // Position 0 is (none), so the event shows only with a real button.
    const bool buttonChosen = cbButton->currentIndex() > 0;
    lbEvent->setVisible(buttonChosen);
    cbEvent->setVisible(buttonChosen);
}

void TfmActionMacro::ApplyToAction(QObject *Sender)
{
    Q_UNUSED(Sender);
    // Without a chosen command the action keeps its own command type.
    const int type = ChosenCommandType();
    if (type < 0)
        return;
    // The type is written first; the fields of the other types are left as they are.
    SetField(&IkdAction::put_CmdType, type, "CmdType");
    if (type == ct_VoiceCommand) {
        // No voice command chosen writes ID 0.
        SetField(&IkdAction::put_CmdVoiceID, cbVoiceCommand->currentIndex() >= 0 ? cbVoiceCommand->currentData().toInt() : 0,
                 "CmdVoiceID");
    } else if (type == ct_MicControl) {
        // No selection (-1) writes mode 0.
        SetField(&IkdAction::put_CmdMicAction, std::max(cbMicAction->currentIndex(), 0), "CmdMicAction");
    } else if (type == kButtonEvent) {
        // (none) or no selection writes button 0; otherwise the position is the button number.
        SetField(&IkdAction::put_CmdButtonIndex, std::max(cbButton->currentIndex(), 0), "CmdButtonIndex");
        SetField(&IkdAction::put_CmdButtonEvent, std::max(cbEvent->currentIndex(), 0), "CmdButtonEvent");
    }
}

void TfmActionMacro::mouseDoubleClickEvent(QMouseEvent *Event)
{
    TmcActionFrame::mouseDoubleClickEvent(Event);
    // The sender is ignored, so this rewrites every field of the chosen command type.
    CallHandlingExceptions([this] { EditorChanged(this); });
}

} // namespace kesto::configurator
