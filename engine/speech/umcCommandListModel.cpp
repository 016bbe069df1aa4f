/*
 * Presents a TCommandDB's commands to Qt views as a one-column table, one row per command, plus
 * one placeholder row while the list is empty. Row numbers equal list indices because the
 * placeholder row only appears with no commands. Command and EditableCommand map a row to its item
 * and give null for the placeholder row. Every change to the list runs between the matching begin
 * and end signals and marks the database modified. The placeholder flag is brought back in step
 * with the list's emptiness after a load, an add and a removal.
 */
#include "umcCommandListModel.h"

#include <QScopeGuard>

namespace kesto::configurator {

TmcCommandListModel::TmcCommandListModel(QString FileName, QObject *Parent)
    : QAbstractTableModel(Parent), FCommandDB(std::move(FileName))
{
}

const TDeviceCommand *TmcCommandListModel::Command(int Row) const
{
    const TDeviceCommands &Commands = FCommandDB.Commands();
    // An empty list makes row 0 the placeholder: Count is 0, so this gives nullptr.
    return Row >= 0 && Row < Commands.Count() ? Commands.GetItem(Row) : nullptr;
}

TDeviceCommand *TmcCommandListModel::EditableCommand(const QModelIndex &Index) const
{
    // checkIndex rejects indices of other models, those with a parent and those past rowCount. The
    // count test then turns the placeholder row into null, so flags gives it NoItemFlags.
    if (!Index.isValid() || !checkIndex(Index, CheckIndexOption::ParentIsInvalid))
        return nullptr;
    const TDeviceCommands &Commands = FCommandDB.Commands();
    return Index.row() < Commands.Count() ? Commands.GetItem(Index.row()) : nullptr;
}

void TmcCommandListModel::ShowPlaceholder(bool Shown)
{
    // Does nothing when the row is already in the wanted state, so callers can call it whatever
    // the list holds.
    if (FPlaceholder == Shown)
        return;
    if (Shown) {
        beginInsertRows({}, 0, 0);
        FPlaceholder = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        FPlaceholder = false;
        endRemoveRows();
    }
}

int TmcCommandListModel::AddCommand()
{
    // The empty list's row goes first: the new command is an insert of its own.
    ShowPlaceholder(false);
    // The row is the count before Add, which is the new item's index: with three commands, the new
    // one is row 3.
    const int Row = FCommandDB.Commands().Count();
    beginInsertRows({}, Row, Row);
    FCommandDB.Commands().Add();
    FCommandDB.SetModified();
    endInsertRows();
    return Row;
}

void TmcCommandListModel::LoadFromDisk()
{
    beginResetModel();
    // Reset also when the read fails: the rows then hold what was read before the error.
    const auto End = qScopeGuard([this] {
        // The placeholder row follows whatever the load left, including a partial list after an
        // error.
        FPlaceholder = IsEmpty();
        endResetModel();
    });
    FCommandDB.LoadFromDisk();
}

void TmcCommandListModel::SaveToDisk()
{
    FCommandDB.SaveToDisk();
}

int TmcCommandListModel::rowCount(const QModelIndex &Parent) const
{
    // Child indices have no rows. The top level has the commands plus the placeholder row, if
    // shown.
    return Parent.isValid() ? 0 : FCommandDB.Commands().Count() + (FPlaceholder ? 1 : 0);
}

int TmcCommandListModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : 1;
}

QVariant TmcCommandListModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || !checkIndex(Index, CheckIndexOption::ParentIsInvalid))
        return {};
    const TDeviceCommand *Item = Command(Index.row());
    if (!Item)
        return Role == Qt::DisplayRole || Role == Qt::EditRole ? QVariant(QString()) : QVariant();
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Item->CommandName;
    case DescriptionRole:
        return Item->Description;
    case CommandTextRole:
        return Item->CommandText;
    case CommandWindowRole:
        return Item->CommandWindow;
    case CommandTypeRole:
        return int(Item->CommandType);
    case CommandIdRole:
        return Item->CommandID;
    default:
        return {};
    }
}

QVariant TmcCommandListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation == Qt::Horizontal && Section == 0 && Role == Qt::DisplayRole)
        return QStringLiteral("Command Name");
    return QAbstractTableModel::headerData(Section, Orientation, Role);
}

Qt::ItemFlags TmcCommandListModel::flags(const QModelIndex &Index) const
{
    if (!EditableCommand(Index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TmcCommandListModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    TDeviceCommand *Item = EditableCommand(Index);
    if (!Item)
        return false;
    // Compares first, so an unchanged value returns true with no mark and no signal. Roles tells
    // views which roles of the cell changed.
    const auto Store = [&](auto &Field, auto New, QList<int> Roles) {
        if (Field != New) {
            Field = New;
            FCommandDB.SetModified();
            Q_EMIT dataChanged(Index, Index, Roles);
        }
        return true;
    };
    switch (Role) {
    case Qt::EditRole:
        // The name is both what is shown and what is edited.
        return Store(Item->CommandName, Value.toString(), {Qt::DisplayRole, Qt::EditRole});
    case DescriptionRole:
        return Store(Item->Description, Value.toString(), {Role});
    case CommandTextRole:
        return Store(Item->CommandText, Value.toString(), {Role});
    case CommandWindowRole:
        return Store(Item->CommandWindow, Value.toString(), {Role});
    case CommandTypeRole: {
        // toInt gives 0 for a value that is not a number, which stores ctHeardword. Numbers
        // outside 0 to 3 are refused: 4 returns false.
        const int Type = Value.toInt();
        if (Type < ctHeardword || Type > ctString)
            return false;
        return Store(Item->CommandType, TDeviceCommandType(Type), {Role});
    }
    default:
        return false;
    }
}

bool TmcCommandListModel::removeRows(int Row, int Count, const QModelIndex &Parent)
{
    TDeviceCommands &Commands = FCommandDB.Commands();
    // Refuses child parents, negative rows, empty counts and ranges past the last command. The
    // placeholder row is past it too, so it can never be removed.
    if (Parent.isValid() || Row < 0 || Count <= 0 || Row + Count > Commands.Count())
        return false;
    beginRemoveRows({}, Row, Row + Count - 1);
    // Deleting from the highest index down keeps the lower indices still to delete pointing at the
    // same items.
    for (int Index = Row + Count - 1; Index >= Row; --Index)
        Commands.Delete(Index);
    FCommandDB.SetModified();
    endRemoveRows();
    // Runs after endRemoveRows, so the placeholder row's return is an insert of its own.
    ShowPlaceholder(IsEmpty());
    return true;
}

} // namespace kesto::configurator
