// The device properties form: a "Property" / "Value" grid of the chosen object type's
// properties, edited with a list of display values or a number, and the form's help panel.
#pragma once

#include "umcConsts.h"
#include "umcKitClient.h"
#include "umcProductProps.h"
#include "umcProductPropsModel.h"

#include <QWidget>

class QTableView;

namespace kesto::configurator {

class TfmHelp;

class TfmProductProps : public QWidget {
    Q_OBJECT
public:
    explicit TfmProductProps(QWidget *parent = nullptr);
    ~TfmProductProps() override;

    // Keeps the product (none for a device in bootloader mode), reloads its properties and
    // shows those of (ot_none, -1). Unsaved changes are dropped: ask ConfirmDiscardProperties
    // first.
    void SetProduct(const ProductPtr &Value);
    ProductPtr Product() const { return FProduct; }

    // Shows the properties of object type AObj with the values of object AIdx (-1: object 0).
    void ShowProperties(TObjectType AObj, int AIdx);

    // True when nothing was edited; otherwise asks whether to save: Yes saves and gives true,
    // No gives true, Cancel (the default) gives false.
    bool ConfirmDiscardProperties();

    TmcProductProps &Properties() { return FModel->Properties(); }
    // The property shown in a row of the grid, or nullptr.
    TmcProductProp *RowProperty(int Row) const { return FModel->RowProperty(Row); }
    // The object index whose values are shown (0 for -1).
    int ObjectIndex() const { return FModel->ObjectIndex(); }

private:
    ProductPtr FProduct;
    TmcProductPropsModel *FModel = nullptr;
    QTableView *grProperties = nullptr;
    TfmHelp *FHelp = nullptr;
};

} // namespace kesto::configurator
