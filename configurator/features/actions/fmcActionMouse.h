// The mouse action's editor: the button and the three movement values.
#pragma once

#include "fmcActionFrame.h"

class QComboBox;
class QSpinBox;

namespace kesto::configurator {

class TfmActionMouse : public TmcActionFrame {
    Q_OBJECT
public:
    explicit TfmActionMouse(QWidget *Parent = nullptr);

protected:
    // Only the field of the control that changed is written.
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;

private:
    QComboBox *cbButton;
    QSpinBox *seX;
    QSpinBox *seY;
    QSpinBox *seZ;
};

} // namespace kesto::configurator
