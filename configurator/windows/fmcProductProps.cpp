/*
 * Shows the properties of one kind of device object in a two-column table and edits their values
 * in place. SetProduct loads the product's property set. ShowProperties filters that set by object
 * type into FRowProps, whose order matches the table rows. TPropValueDelegate maps an edited row
 * back through RowProperty and writes the new value into the property. ConfirmDiscardProperties
 * asks whether unsaved changes should be saved before they are lost.
 */
#include "fmcProductProps.h"

#include "fmcHelp.h"
#include "fmcMessageBox.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <limits>

namespace kesto::configurator {

namespace {

// Edits a value cell: a list of the property's display values, or a number.
class TPropValueDelegate final : public QStyledItemDelegate {
public:
    // The form is the delegate's QObject parent, so the delegate lives as long as the form.
    explicit TPropValueDelegate(TfmProductProps *form) : QStyledItemDelegate(form), m_form(form) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        TmcProductProp *prop = m_form->RowProperty(index.row());
        // Only value cells of rows that map to a property get an editor; any other cell gets none
        // and cannot be edited.
        if (!prop || index.column() != 1)
            return nullptr;
        if (prop->PropType() == TmcPropType::ptList) {
            auto *list = new QComboBox(parent);
            list->setObjectName(QStringLiteral("cbPropValue"));
            list->addItems(prop->DispValues());
            return list;
        }
        auto *number = new QSpinBox(parent);
        number->setObjectName(QStringLiteral("edPropValue"));
        // The spin box accepts any int; no narrower range is applied here.
        number->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        return number;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto *list = qobject_cast<QComboBox *>(editor))
            list->setCurrentIndex(list->findText(text));
        else if (auto *number = qobject_cast<QSpinBox *>(editor))
            number->setValue(text.toInt());
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        TmcProductProp *prop = m_form->RowProperty(index.row());
        if (!prop)
            return;
        QString text;
        if (auto *list = qobject_cast<QComboBox *>(editor))
            text = list->currentText();
        else if (auto *number = qobject_cast<QSpinBox *>(editor))
            text = QString::number(number->value());
        // The edit is written to the property for the current object index first; the cell then
        // shows the value the property reports back, not the raw edit.
        prop->SetDispValue(m_form->ObjectIndex(), text);
        model->setData(index, prop->GetDispValue(m_form->ObjectIndex()), Qt::EditRole);
    }

private:
    TfmProductProps *m_form;
};

} // namespace

TfmProductProps::TfmProductProps(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fmProductProps"));
    setWindowTitle(QStringLiteral("Device Properties"));

    // The table starts with one row; ClearGrid below keeps that single blank row and disables the
    // table until properties are shown.
    grProperties = new QTableWidget(1, 2, this);
    grProperties->setObjectName(QStringLiteral("grProperties"));
    grProperties->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    grProperties->verticalHeader()->hide();
    grProperties->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grProperties->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grProperties->setSelectionMode(QAbstractItemView::SingleSelection);
    grProperties->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                  | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Only the value column gets the delegate; caption items have no ItemIsEditable flag.
    grProperties->setItemDelegateForColumn(1, new TPropValueDelegate(this));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grProperties, 1);
    FHelp = TfmHelp::PlugIn(this, QStringLiteral("fmProductProps"));
    ClearGrid();
}

TfmProductProps::~TfmProductProps() = default;

void TfmProductProps::SetProduct(const ProductPtr &Value)
{
    // A product in bootloader mode is replaced by an empty ProductPtr before its properties are
    // loaded.
    const bool bootloader = ProductIsValid(Value.Get()) && KitBool(Value.Get(), &IkdProduct::get_IsBootloader, "IsBootloader");
    FProduct = bootloader ? ProductPtr() : Value;
    FProps.LoadProductProperties(FProduct);
    ShowProperties(ot_none, -1);
}

TmcProductProp *TfmProductProps::RowProperty(int Row) const
{
    // A row outside FRowProps yields nullptr, which the delegate treats as a row without an
    // editor.
    return Row >= 0 && size_t(Row) < FRowProps.size() ? FRowProps[size_t(Row)] : nullptr;
}

void TfmProductProps::ClearGrid()
{
    FRowProps.clear();
    grProperties->clearContents();
    // One blank row is kept rather than zero rows.
    grProperties->setRowCount(1);
    grProperties->setEnabled(false);
}

void TfmProductProps::ShowProperties(TObjectType AObj, int AIdx)
{
    // Type and index are stored before any early return, so they hold the last request even when
    // nothing is shown.
    FObjType = AObj;
    FObjIdx = AIdx;
    ClearGrid();
    if (!ProductIsValid(FProduct.Get()))
        return;
    for (int i = 0; i < FProps.Count(); ++i) {
        TmcProductProp *prop = FProps.GetItem(i);
        // Properties keep their order in FProps; only those of the requested object type become
        // rows.
        if (prop->ObjType() == AObj)
            FRowProps.push_back(prop);
    }
    if (FRowProps.empty())
        return;
    grProperties->setRowCount(int(FRowProps.size()));
    for (size_t row = 0; row < FRowProps.size(); ++row) {
        auto *caption = new QTableWidgetItem(FRowProps[row]->Caption());
        caption->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grProperties->setItem(int(row), 0, caption);
        auto *value = new QTableWidgetItem(FRowProps[row]->GetDispValue(ObjectIndex()));
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        grProperties->setItem(int(row), 1, value);
    }
    grProperties->setEnabled(true);
}

bool TfmProductProps::ConfirmDiscardProperties()
{
    if (!FProps.Modified())
        return true;
    // Enter and Escape both choose Cancel, so only an explicit Yes or No lets the caller go on.
    switch (ShowMessageBox({.Parent = this,
                            .Icon = QMessageBox::Question,
                            .Title = QStringLiteral("MyKestoMic"),
                            .Text = QStringLiteral("Device properties have been modified. Do you want to save changes?"),
                            .Buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                            .Default = QMessageBox::Cancel,
                            .Escape = QMessageBox::Cancel})) {
    case QMessageBox::Yes:
        // Yes saves and returns true; No returns true without saving; Cancel or closing the box
        // returns false.
        FProps.SaveChanges();
        return true;
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

} // namespace kesto::configurator
