// A product's properties as a two-column table ("Property", "Value"): the properties of one
// object type, with the values of one object. Values are edited as display texts through
// setData; the device is asked for a value when it is first shown.
#pragma once

#include "umcProductProps.h"

#include <QAbstractTableModel>

#include <vector>

namespace kesto::configurator {

class TmcProductPropsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CaptionColumn = 0, ValueColumn = 1 };
    // On a value: the property's display values (a list to pick from); empty for a number.
    static constexpr int DispValuesRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // Drops all properties and their edits, loads those of the product (none unless valid)
    // and shows those of (ot_none, -1).
    void SetProduct(const ProductPtr &Product);
    // Shows the properties of object type ObjType with the values of object ObjIndex (-1:
    // object 0).
    void ShowProperties(TObjectType ObjType, int ObjIndex);
    // Writes the edited values to the product; the values are read again when next shown.
    void SaveChanges();

    TmcProductProps &Properties() { return FProps; }
    const TmcProductProps &Properties() const { return FProps; }
    // The property shown in a row, or nullptr.
    TmcProductProp *RowProperty(int Row) const;
    // The object index whose values are shown (0 for -1).
    int ObjectIndex() const { return FObjIdx < 0 ? 0 : FObjIdx; }
    // No property to show: one empty row stands in, selectable and editable in no column.
    bool IsEmpty() const { return FRows.empty(); }

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    // Stores a value given as its display text (edit role, value column); false for a text
    // the property cannot take.
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;

private:
    void FillRows(TObjectType ObjType, int ObjIndex);

    TmcProductProps FProps;
    int FObjIdx = -1;
    // Row i shows FRows[i]; owned by FProps.
    std::vector<TmcProductProp *> FRows;
};

} // namespace kesto::configurator
