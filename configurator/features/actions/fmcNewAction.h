// The "New Action" dialog: the events and action types the action's device object allows.
#pragma once

#include "umcKitClient.h"

#include <QDialog>

namespace kesto::configurator {

class TfmNewAction : public QDialog {
    Q_OBJECT
public:
    explicit TfmNewAction(QWidget *Owner = nullptr);

    // Describes Action (its object, event and type) and offers what its object type allows.
    // Kit errors are thrown.
    void SetDevAction(const ActionPtr &Value);

private:
    ActionPtr FAction;
};

// Shows the dialog for Action over Owner, modal; true when the user chose OK (the action then
// holds the chosen event and type).
bool ExecNewAction(QWidget *Owner, const ActionPtr &Action);

} // namespace kesto::configurator
