// The "Command Database" window: edits the voice commands and saves them to the commands
// file. Made once and only hidden when closed, so unsaved edits stay until saved or
// discarded.
#pragma once

#include "umcCommandDB.h"
#include "umcCommandListModel.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace kesto::configurator {

class TfmCommandEditor : public QWidget {
    Q_OBJECT
public:
    // Loads the file at once; a read error goes to the application's handler.
    explicit TfmCommandEditor(const QString &FileName = CommandsFile(), QWidget *Parent = nullptr);

    const TCommandDB &CommandDB() const { return FCommands->CommandDB(); }
    // The command of the selected row, or nullptr.
    const TDeviceCommand *SelectedCommand() const;

    // Enables the bottom buttons while there are unsaved changes; runs when the event
    // loop goes idle.
    void UpdateActions();

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    int CurrentRow() const;
    // Makes Row (kept within the rows) current and shows its details.
    void SelectRow(int Row);
    void ShowDetails();
    // The editor of the name cell being edited, or nullptr.
    QWidget *CellEditor() const;
    void EndCellEditing();
    // Stores a detail the user changed in the selected command (not while loading).
    void EditField(TmcCommandListModel::Role Field, const QVariant &Value);

    void AddCommand();
    void DeleteCommand();
    void DiscardChanges();
    void SaveChanges();
    void EscapePressed();

    TmcCommandListModel *FCommands = nullptr;
    // Raised while the window fills its own controls or changes the rows: their change
    // handlers do nothing.
    int FLoading = 0;

    QTableView *grCommandNames = nullptr;
    QToolButton *btAddCommand = nullptr;
    QToolButton *btDeleteCommand = nullptr;
    QPlainTextEdit *mmCommandText = nullptr;
    QPlainTextEdit *mmDescription = nullptr;
    QLineEdit *edCommandID = nullptr;
    QComboBox *cbCommandType = nullptr;
    QLineEdit *edCommandWindow = nullptr;
    QPushButton *btSaveChanges = nullptr;
    QPushButton *btDiscardChanges = nullptr;
};

} // namespace kesto::configurator
