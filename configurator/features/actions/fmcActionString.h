// The string action's editor: the text the device types, limited to what the device's action
// table still has room for.
#pragma once

#include "fmcActionFrame.h"

class QPlainTextEdit;

namespace kesto::configurator {

class TfmActionString : public TmcActionFrame {
    Q_OBJECT
public:
    explicit TfmActionString(QWidget *Parent = nullptr);

    // How many characters can be typed: eight per free record of the device's table.
    int MaxLength() const { return FMaxLength; }

protected:
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;
    void PrepareForProduct(IkdProduct *Product) override;

private:
    // Typing or pasting beyond the limit keeps only what fits; a longer text that was loaded
    // is kept as it is (it can be shortened, never lengthened).
    void KeepWithinLimit();

    QPlainTextEdit *meText;
    int FMaxLength = 0;
    int FLastLength = 0;
};

} // namespace kesto::configurator
