#include "fmcNewAction.h"

namespace kesto::configurator {

TfmNewAction::TfmNewAction(QWidget *Owner) : QDialog(Owner) { setObjectName(QStringLiteral("fmNewAction")); }

void TfmNewAction::SetDevAction(const ActionPtr &Value) { FAction = Value; }

bool ExecNewAction(QWidget *Owner, const ActionPtr &Action)
{
    TfmNewAction dialog(Owner);
    dialog.SetDevAction(Action);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kesto::configurator
