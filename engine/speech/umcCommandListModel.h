// The voice commands of a commands file as a one-column table ("Command Name"), one row per
// command in file order; the rest of a command is reached through the roles below. The
// editor changes commands only through this model, so a view always shows what is held.
#pragma once

#include "umcCommandDB.h"

#include <QAbstractTableModel>

namespace kesto::configurator {

class TmcCommandListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The fields besides the name, on the name's index. The identifier cannot be set.
    enum Role {
        DescriptionRole = Qt::UserRole + 1,
        CommandTextRole,
        CommandWindowRole,
        CommandTypeRole, // TDeviceCommandType as int
        CommandIdRole,
    };

    explicit TmcCommandListModel(QString FileName = CommandsFile(), QObject *Parent = nullptr);

    const TCommandDB &CommandDB() const { return FCommandDB; }
    // The command row Row shows; nullptr for the empty list's row or outside the rows.
    const TDeviceCommand *Command(int Row) const;
    // No commands: the list shows one empty row that can be neither selected nor edited,
    // so that a view keeps its shape.
    bool IsEmpty() const { return FCommandDB.Commands().Count() == 0; }

    // Appends a new command with the next identifier and an empty name; gives its row.
    int AddCommand();
    // Reads the file again (an empty list when there is none); throws kesto::Exception on a
    // read or parse error, with the commands read before it in the rows.
    void LoadFromDisk();
    // Writes the file; throws kesto::Exception, and the list stays modified.
    void SaveToDisk();

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    // Stores a name (edit role) or a field (the roles above); a changed value marks the list
    // modified, the same value changes nothing.
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    bool removeRows(int Row, int Count, const QModelIndex &Parent = {}) override;

private:
    TDeviceCommand *EditableCommand(const QModelIndex &Index) const;
    void ShowPlaceholder(bool Shown);

    TCommandDB FCommandDB;
    // The empty list's row; changed only between begin/end signals, so that the row count
    // always matches what the model announced.
    bool FPlaceholder = true;
};

} // namespace kesto::configurator
