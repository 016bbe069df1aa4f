// The LED action's editor: which of the product's LEDs, its colour and its blink rate.
#pragma once

#include "fmcActionFrame.h"

class QComboBox;
class QSpinBox;

namespace kesto::configurator {

class TfmActionLed : public TmcActionFrame {
    Q_OBJECT
public:
    explicit TfmActionLed(QWidget *Parent = nullptr);

protected:
    // Only the field of the control that changed is written.
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;
    void PrepareForProduct(IkdProduct *Product) override;

private:
    QComboBox *cbLedNumber;
    QComboBox *cbLedColor;
    QSpinBox *edBlinkRate;
};

} // namespace kesto::configurator
