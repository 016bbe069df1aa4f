// The joystick action's editor: which of the sixteen buttons the action clicks, or none.
#pragma once

#include "fmcActionFrame.h"

class QComboBox;

namespace kesto::configurator {

class TfmActionJoystick : public TmcActionFrame {
    Q_OBJECT
public:
    explicit TfmActionJoystick(QWidget *Parent = nullptr);

protected:
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;
    void PrepareForProduct(IkdProduct *Product) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    QComboBox *cbButton;
};

} // namespace kesto::configurator
