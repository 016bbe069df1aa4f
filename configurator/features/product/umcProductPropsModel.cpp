/*
 * Presents a product's loaded properties as a Qt table model, filtered to one object type, with
 * the caption in column 0 and the chosen object's value in column 1. SetProduct reloads FProps
 * while ShowProperties only refilters, and both rebuild FRows inside a model reset so views drop
 * indexes that no longer fit. Edits go through setData into the property objects held by FProps.
 * SaveChanges writes them out and tells views to reread the value column.
 */
#include "umcProductPropsModel.h"

#include "umcExceptions.h"

namespace kesto::configurator {

void TmcProductPropsModel::SetProduct(const ProductPtr &Product)
{
    beginResetModel();
    FProps.LoadProductProperties(Product);
    // Starts with the rows of (ot_none, -1), the same rows ShowProperties(ot_none, -1) would give.
    FillRows(ot_none, -1);
    endResetModel();
}

void TmcProductPropsModel::ShowProperties(TObjectType ObjType, int ObjIndex)
{
    beginResetModel();
    FillRows(ObjType, ObjIndex);
    endResetModel();
}

void TmcProductPropsModel::FillRows(TObjectType ObjType, int ObjIndex)
{
    // FObjIdx is stored before the validity check, so ObjectIndex follows the requested object
    // even when no rows result.
    FObjIdx = ObjIndex;
    FRows.clear();
    // A product that went away since its properties were loaded shows none.
    if (!ProductIsValid(FProps.Product().Get()))
        return;
    // Rows keep the order of FProps: with items of types A, B, A and ObjType A, FRows holds items
    // 0 and 2. The pointers are owned by FProps, which is why SetProduct refills them after each
    // load.
    for (int Index = 0; Index < FProps.Count(); ++Index)
        if (FProps.GetItem(Index)->ObjType() == ObjType)
            FRows.push_back(FProps.GetItem(Index));
}

void TmcProductPropsModel::SaveChanges()
{
    FProps.SaveChanges();
    // With no properties, rowCount still reports one blank row, so the signal is skipped rather
    // than naming that row.
    if (!FRows.empty())
        Q_EMIT dataChanged(index(0, ValueColumn), index(rowCount() - 1, ValueColumn), {Qt::DisplayRole, Qt::EditRole});
}

TmcProductProp *TmcProductPropsModel::RowProperty(int Row) const
{
    // Any row outside FRows, including the blank row 0 of an empty model, gives nullptr. data,
    // flags and setData treat nullptr as nothing to show or edit.
    return Row >= 0 && size_t(Row) < FRows.size() ? FRows[size_t(Row)] : nullptr;
}

int TmcProductPropsModel::rowCount(const QModelIndex &Parent) const
{
    // Never below one: 0 properties give 1 blank row, and 3 properties give 3 rows.
    return Parent.isValid() ? 0 : qMax(int(FRows.size()), 1);
}

int TmcProductPropsModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : 2;
}

QVariant TmcProductPropsModel::data(const QModelIndex &Index, int Role) const
{
    // Indexes with a parent, from another model or outside rowCount/columnCount give an empty
    // value.
    if (!Index.isValid() || !checkIndex(Index, CheckIndexOption::ParentIsInvalid))
        return {};
    TmcProductProp *Prop = RowProperty(Index.row());
    if (!Prop)
        return {};
    if (Role == Qt::DisplayRole || Role == Qt::EditRole)
        return Index.column() == CaptionColumn ? Prop->Caption() : Prop->GetDispValue(ObjectIndex());
    if (Role == DispValuesRole && Index.column() == ValueColumn)
        return Prop->DispValues();
    return {};
}

QVariant TmcProductPropsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole) {
        if (Section == CaptionColumn)
            return QStringLiteral("Property");
        if (Section == ValueColumn)
            return QStringLiteral("Value");
    }
    // Other sections, vertical headers and other roles fall back to Qt's default header.
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

Qt::ItemFlags TmcProductPropsModel::flags(const QModelIndex &Index) const
{
    // The blank row gets no flags, so it is neither selectable nor editable.
    if (!Index.isValid() || !checkIndex(Index, CheckIndexOption::ParentIsInvalid) || !RowProperty(Index.row()))
        return Qt::NoItemFlags;
    const Qt::ItemFlags Shown = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Index.column() == ValueColumn ? Shown | Qt::ItemIsEditable : Shown;
}

bool TmcProductPropsModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    // Going through flags repeats the index, parent and blank-row checks, so RowProperty below is
    // never null here.
    if (Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable))
        return false;
    // A text the property rejects throws Exception. That becomes false, and no dataChanged is
    // sent.
    try {
        RowProperty(Index.row())->SetDispValue(ObjectIndex(), Value.toString());
    } catch (const Exception &) {
        return false;
    }
    // Only the edited cell is refreshed; both roles are named because data returns the same text
    // for them.
    Q_EMIT dataChanged(Index, Index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

} // namespace kesto::configurator
