// The "New Action" dialog: the events and action types the action's device object allows.
#pragma once

#include "umcKitClient.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace kesto::configurator {

class TfmNewAction : public QDialog {
    Q_OBJECT
public:
    explicit TfmNewAction(QWidget *Owner = nullptr);

    // Describes Action (its object, event and type) and offers what its object type allows.
    // Kit errors are thrown.
    void SetDevAction(const ActionPtr &Value);

    // OK's enabled state; runs whenever the event loop goes idle and at every choice.
    void UpdateActions();

    // Writes the chosen type, then the chosen event (255, all events, for a type that needs
    // none), and closes with OK. Nothing happens while OK is disabled. Kit errors are thrown.
    void Confirm();

private:
    int ChosenValue(QListWidget *List) const;

    ActionPtr FAction;
    QListWidget *lbEvents;
    QListWidget *lbActions;
    QPushButton *btOK;
    QPushButton *btCancel;
};

// Shows the dialog for Action over Owner, modal; true when the user chose OK (the action then
// holds the chosen event and type).
bool ExecNewAction(QWidget *Owner, const ActionPtr &Action);

} // namespace kesto::configurator
