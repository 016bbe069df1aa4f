// The rows of the action list: the actions of one device object with their three texts, as
// the kit describes them. No widgets, so that the texts are tested without a display.
#pragma once

#include "umcKitClient.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace kesto::configurator {

struct TActionRow {
    QString Event;    // IkdAction.EventDesc
    QString Action;   // IkdAction.ActionDesc
    QString Detail;   // IkdAction.ActionDetail
    LONG UID = 0;     // finds the action again in its list
    friend bool operator==(const TActionRow &, const TActionRow &) = default;
};

// The actions of Actions whose object type and index are these, in list order; none for
// ot_none. A failed read throws the kit's error.
std::vector<TActionRow> ReadActionRows(IkdActions *Actions, int ObjectType, int ObjectIndex);

// The action list's caption: the hot spot's hint names the object when one is chosen.
QString ActionListCaption(int ObjectType, const QString &Hint);

// The rows as a three-column table ("Event", "Action", "Detail").
class TmcActionRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<TActionRow> rows);
    const std::vector<TActionRow> &Rows() const { return FRows; }
    // Replaces one row's texts in place (the selection stays).
    void UpdateRow(int row, const TActionRow &value);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<TActionRow> FRows;
};

} // namespace kesto::configurator
