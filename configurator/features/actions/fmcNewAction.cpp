/*
 * A modal dialog that lists the events and action types allowed for the action's object type side
 * by side, each item carrying its numeric value in Qt::UserRole. UpdateActions enables OK and runs
 * at every current-item change, on double-click, before the event loop blocks and from
 * SetDevAction. Confirm writes the type, then the event, and accepts only when both writes went
 * through, with any thrown kit error passed to HandlingExceptions. ExecNewAction chains
 * construction, SetDevAction and exec.
 */
#include "fmcNewAction.h"

#include "umcConsts.h"
#include "umcExceptionHandler.h"
#include "umcNewActionChoices.h"

#include <QAbstractEventDispatcher>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace kesto::configurator {

namespace {

QListWidget *choiceList(const QString &Name, QWidget *Parent)
{
    auto *list = new QListWidget(Parent);
    list->setObjectName(Name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFixedSize(150, 150);
    return list;
}

// Items keep the order of Choices. The item whose value equals Current becomes current (the last
// one if several match), and with no match the list has no current item.
void fill(QListWidget *List, const std::vector<TNewActionChoice> &Choices, int Current)
{
    List->clear();
    for (const TNewActionChoice &choice : Choices) {
        auto *item = new QListWidgetItem(choice.Text, List);
        item->setData(Qt::UserRole, choice.Value);
        if (choice.Value == Current)
            List->setCurrentItem(item);
    }
}

} // namespace

TfmNewAction::TfmNewAction(QWidget *Owner)
    : QDialog(Owner), lbEvents(choiceList(QStringLiteral("lbEvents"), this)),
      lbActions(choiceList(QStringLiteral("lbActions"), this))
{
    setObjectName(QStringLiteral("fmNewAction"));
    setWindowTitle(QStringLiteral("New Action"));

    auto *buttons = new QDialogButtonBox(this);
    btOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // OK writes the action first; the dialog closes only when that worked.
    connect(btOK, &QPushButton::clicked, this, HandlingExceptions([this] { Confirm(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *eventLabel = new QLabel(QStringLiteral("&Event"), this);
    eventLabel->setBuddy(lbEvents);
    auto *actionLabel = new QLabel(QStringLiteral("&Action"), this);
    actionLabel->setBuddy(lbActions);

    auto *grid = new QGridLayout(this);
    grid->addWidget(eventLabel, 0, 0);
    grid->addWidget(actionLabel, 0, 1);
    grid->addWidget(lbEvents, 1, 0);
    grid->addWidget(lbActions, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(lbEvents, lbActions);
    setTabOrder(lbActions, btOK);
    setTabOrder(btOK, btCancel);

    for (QListWidget *list : {lbEvents, lbActions}) {
        connect(list, &QListWidget::currentItemChanged, this, [this] { UpdateActions(); });
        // OK's state is recomputed first because the double-clicked item may only just have become
        // current. The click then goes through Confirm, which checks again.
        connect(list, &QListWidget::itemDoubleClicked, this, [this] {
            UpdateActions();
            if (btOK->isEnabled())
                btOK->click();
        });
    }
    // aboutToBlock fires each time this thread's event loop is about to wait, keeping OK in step
    // with selection changes that do not change the current item.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { UpdateActions(); });
    UpdateActions();
}

void TfmNewAction::SetDevAction(const ActionPtr &Value)
{
    FAction = Value;
    IkdAction *action = FAction.Get();
    setWindowTitle(QStringLiteral("New action for %1").arg(KitText(action, &IkdAction::get_ObjectName, "ObjectName")));
    const int object = KitValue(action, &IkdAction::get_ObjectType, "ObjectType");
    fill(lbEvents, NewActionEvents(object), KitValue(action, &IkdAction::get_EventType, "EventType"));
    fill(lbActions, NewActionTypes(object), KitValue(action, &IkdAction::get_ActionType, "ActionType"));
    UpdateActions();
}

int TfmNewAction::ChosenValue(QListWidget *List) const
{
    const QListWidgetItem *item = List->currentItem();
    // An item that is current but no longer selected (for example after a Ctrl-click) counts as no
    // choice and yields -1.
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
}

void TfmNewAction::UpdateActions()
{
    // OK needs an action and a type that NewActionComplete accepts; the event is passed only as
    // whether one is chosen.
    btOK->setEnabled(FAction && NewActionComplete(ChosenValue(lbActions), ChosenValue(lbEvents) >= 0));
}

void TfmNewAction::Confirm()
{
    // Confirm is public, so it repeats the check instead of relying on OK having been clickable.
    UpdateActions();
    if (!btOK->isEnabled())
        return;
    const int type = ChosenValue(lbActions);
    // The type is written first. If it throws, the event is not written; if the event write
    // throws, the type is already stored. Either way the dialog stays open.
    KitCheck(FAction->put_ActionType(static_cast<KDACTIONTYPE>(type)), "ActionType");
    const int event = ActionTypeTakesEvent(type) ? ChosenValue(lbEvents) : et_All;
    KitCheck(FAction->put_EventType(static_cast<KDEVENTTYPE>(event)), "EventType");
    accept();
}

bool ExecNewAction(QWidget *Owner, const ActionPtr &Action)
{
    TfmNewAction dialog(Owner);
    dialog.SetDevAction(Action);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kesto::configurator
