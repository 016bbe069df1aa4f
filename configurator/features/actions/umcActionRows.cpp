/*
 * Reads one device object's actions into display rows and shows them through a three-column table
 * model. ReadActionRows walks the whole action collection and keeps, in collection order, the
 * actions whose object type and index match, copying their event, action and detail text and their
 * UID. SetRows replaces the list under a model reset, while UpdateRow replaces one row and signals
 * its three cells.
 */
#include "umcActionRows.h"

#include "umcConsts.h"

namespace kesto::configurator {

std::vector<TActionRow> ReadActionRows(IkdActions *Actions, int ObjectType, int ObjectIndex)
{
    std::vector<TActionRow> rows;
    // A null collection or ot_none gives an empty list without any kit call.
    if (!Actions || ObjectType == ot_none)
        return rows;
    const LONG count = KitValue(Actions, &IkdActions::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IkdAction> action;
        KitCheck(Actions->get_Item(i, action.Put()), "Item");
        // A null item is skipped and the walk goes on to the next index.
        if (!action)
            continue;
        if (int(KitValue(action.Get(), &IkdAction::get_ObjectType, "ObjectType")) != ObjectType
            || KitValue(action.Get(), &IkdAction::get_ObjectIndex, "ObjectIndex") != ObjectIndex)
            continue;
        rows.push_back({KitText(action.Get(), &IkdAction::get_EventDesc, "EventDesc"),
                        KitText(action.Get(), &IkdAction::get_ActionDesc, "ActionDesc"),
                        KitText(action.Get(), &IkdAction::get_ActionDetail, "ActionDetail"),
                        KitValue(action.Get(), &IkdAction::get_UID, "UID")});
    }
    return rows;
}

QString ActionListCaption(int ObjectType, const QString &Hint)
{
    // Example: a hint of "X" with a real object type gives "&Actions for X"; an empty hint or
    // ot_none gives "&Action List".
    if (!Hint.isEmpty() && ObjectType != ot_none)
        return QStringLiteral("&Actions for ") + Hint;
    return QStringLiteral("&Action List");
}

void TmcActionRowsModel::SetRows(std::vector<TActionRow> rows)
{
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

void TmcActionRowsModel::UpdateRow(int row, const TActionRow &value)
{
    // A row outside the list is ignored rather than added.
    if (row < 0 || row >= int(FRows.size()))
        return;
    FRows[std::size_t(row)] = value;
    // The change covers columns 0–2, all shown cells; the UID has no column.
    Q_EMIT dataChanged(index(row, 0), index(row, 2));
}

int TmcActionRowsModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: any valid parent has no rows or columns.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TmcActionRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TmcActionRowsModel::data(const QModelIndex &index, int role) const
{
    // Only the display role carries data; every other role, and any row past the end, yields an
    // empty value.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(FRows.size()))
        return {};
    const TActionRow &row = FRows[std::size_t(index.row())];
    switch (index.column()) {
    case 0: return row.Event;
    case 1: return row.Action;
    case 2: return row.Detail;
    default: return {};
    }
}

QVariant TmcActionRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case 0: return QStringLiteral("Event");
    case 1: return QStringLiteral("Action");
    case 2: return QStringLiteral("Detail");
    default: return {};
    }
}

} // namespace kesto::configurator
