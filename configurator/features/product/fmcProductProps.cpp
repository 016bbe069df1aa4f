/*
 * Builds the device properties form: a single-selection table over a TmcProductPropsModel, with
 * the value column edited through a delegate that offers a combo box when the cell has display
 * values and a spin box otherwise. SetProduct and ShowProperties pass their arguments to the
 * model, then enable the grid only when the model has rows, so the grid stays disabled until one
 * of them fills it. ConfirmDiscardProperties checks the model's modified state and uses a
 * Yes/No/Cancel box to decide whether pending edits are saved, dropped or kept.
 */
#include "fmcProductProps.h"

#include "fmcHelp.h"
#include "fmcMessageBox.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace kesto::configurator {

namespace {

// Edits a value cell: a list of the property's display values, or a number.
class TPropValueDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Read-only cells get no editor, so the view opens nothing for them even when an edit
        // trigger fires.
        if (!(index.flags() & Qt::ItemIsEditable))
            return nullptr;
        // A non-empty DispValuesRole list marks a list property; an empty list falls through to
        // the number editor.
        const QStringList values = index.data(TmcProductPropsModel::DispValuesRole).toStringList();
        if (!values.isEmpty()) {
            auto *list = new QComboBox(parent);
            list->setObjectName(QStringLiteral("cbPropValue"));
            list->addItems(values);
            return list;
        }
        auto *number = new QSpinBox(parent);
        number->setObjectName(QStringLiteral("edPropValue"));
        // The full int range lets any stored integer be shown and entered without the spin box
        // clamping it.
        number->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        return number;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        // The edit text is matched against the combo entries; a text not in the list gives
        // findText -1, which leaves the combo with no current item, and for the spin box a
        // non-numeric text gives 0.
        if (auto *list = qobject_cast<QComboBox *>(editor))
            list->setCurrentIndex(list->findText(text));
        else if (auto *number = qobject_cast<QSpinBox *>(editor))
            number->setValue(text.toInt());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Both editors hand back text through EditRole: the combo's current entry, or the spin box
        // number in decimal. The model therefore converts text to values in one place.
        if (auto *list = qobject_cast<QComboBox *>(editor))
            model->setData(index, list->currentText(), Qt::EditRole);
        else if (auto *number = qobject_cast<QSpinBox *>(editor))
            model->setData(index, QString::number(number->value()), Qt::EditRole);
    }
};

} // namespace

TfmProductProps::TfmProductProps(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fmProductProps"));
    setWindowTitle(QStringLiteral("Device Properties"));

    FModel = new TmcProductPropsModel(this);
    grProperties = new QTableView(this);
    grProperties->setObjectName(QStringLiteral("grProperties"));
    grProperties->setModel(FModel);
    grProperties->verticalHeader()->hide();
    // Both columns stretch, so they share the table width equally.
    grProperties->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grProperties->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grProperties->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected cell start an edit, alongside double click, a click
    // on the selected cell and the edit key.
    grProperties->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                  | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // The delegate is parented to the form, so it lives as long as the view that uses it.
    grProperties->setItemDelegateForColumn(TmcProductPropsModel::ValueColumn, new TPropValueDelegate(this));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grProperties, 1);
    FHelp = TfmHelp::PlugIn(this, QStringLiteral("fmProductProps"));
    // Stays disabled until SetProduct or ShowProperties leaves the model with rows.
    grProperties->setEnabled(false);
}

TfmProductProps::~TfmProductProps() = default;

void TfmProductProps::SetProduct(const ProductPtr &Value)
{
    // A device in bootloader mode is handled as no product, so its properties are not loaded. The
    // && short-circuits, so IsBootloader is read only from a valid product.
    const bool bootloader = ProductIsValid(Value.Get()) && KitBool(Value.Get(), &IkdProduct::get_IsBootloader, "IsBootloader");
    FProduct = bootloader ? ProductPtr() : Value;
    FModel->SetProduct(FProduct);
    grProperties->setEnabled(!FModel->IsEmpty());
}

void TfmProductProps::ShowProperties(TObjectType AObj, int AIdx)
{
    FModel->ShowProperties(AObj, AIdx);
    grProperties->setEnabled(!FModel->IsEmpty());
}

bool TfmProductProps::ConfirmDiscardProperties()
{
    if (!FModel->Properties().Modified())
        return true;
    // Cancel is both the default button and the Escape result, so Enter or Esc keeps the edits and
    // returns false.
    switch (ShowMessageBox({.Parent = this,
                            .Icon = QMessageBox::Question,
                            .Title = QStringLiteral("MyKestoMic"),
                            .Text = QStringLiteral("Device properties have been modified. Do you want to save changes?"),
                            .Buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                            .Default = QMessageBox::Cancel,
                            .Escape = QMessageBox::Cancel})) {
    case QMessageBox::Yes:
        FModel->SaveChanges();
        return true;
    case QMessageBox::No:
        return true;
    // Cancel, or any other result, tells the caller not to go on.
    default:
        return false;
    }
}

} // namespace kesto::configurator
