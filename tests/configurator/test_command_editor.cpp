/*
 * Drives the command editor window through its child controls, found by object name, and checks
 * the form against the database it loads from a temporary file. The fixture writes up to three
 * sample commands with WriteCommandDB and reads the saved file back with ReadCommandDB. It also
 * sends reported errors to a handler that collects their messages. TWindow builds the form for a
 * file name and holds pointers to its controls. The tests click, type or set model data, answer
 * message boxes through AnswerMessageBox, and let the event loop go idle before checking the
 * buttons that follow Modified.
 */
#include "fmcCommandEditor.h"

#include "ModalAnswer.h"
#include "umcExceptionHandler.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace kesto::configurator;

namespace {

struct TSample {
    const char *Name;
    const char *Description;
    const char *Text;
    const char *Window;
    TDeviceCommandType Type;
};

// The samples use three different types and put CR LF inside multi-line fields, so both the memo
// conversion and the type combo are exercised. "Next line" has no description and no window.
const TSample Samples[] = {
    {"Open file", "Opens the file dialog\r\nin the editor", "Keys('^o')", "Editor", ctKeystrokes},
    {"Next line", "", "# down one line\r\nKeys('{DOWN}')", "", ctScript},
    {"Hello", "Types a greeting", "Hello there", "", ctString},
};

class CommandEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        // Every error the form reports lands in Handled, where tests count them. TearDown clears
        // the handler so it cannot reach this fixture after the fixture is destroyed.
        SetExceptionHandler([this](const QString &Message) { Handled << Message; });
    }
    void TearDown() override { SetExceptionHandler({}); }

    QString FileName() const { return Folder.filePath(QStringLiteral("commands.dat")); }

    // Count takes the first Count samples, at most three. Add numbers them 1, 2 and 3 in order,
    // and the tests expect those identifiers.
    void WriteFile(int Count) const
    {
        TDeviceCommands Commands;
        for (int Index = 0; Index < Count; ++Index) {
            const TSample &S = Samples[Index];
            TDeviceCommand *Command = Commands.Add();
            Command->CommandName = QString::fromUtf8(S.Name);
            Command->Description = QString::fromUtf8(S.Description);
            Command->CommandText = QString::fromUtf8(S.Text);
            Command->CommandWindow = QString::fromUtf8(S.Window);
            Command->CommandType = S.Type;
        }
        QFile File(FileName());
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(WriteCommandDB(Commands));
    }

    // EXPECT_TRUE is used instead of ASSERT_TRUE because gtest's ASSERT macros only work in
    // functions that return void.
    TDeviceCommands ReadFile() const
    {
        QFile File(FileName());
        EXPECT_TRUE(File.open(QIODevice::ReadOnly));
        TDeviceCommands Commands;
        ReadCommandDB(File.readAll(), Commands);
        return Commands;
    }

    template <class T>
    static T *Child(const QWidget &Window, const char *Name)
    {
        auto *Found = Window.findChild<T *>(QLatin1String(Name));
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }

    // Lets the event loop go idle once, as it does between user actions.
    static void GoIdle()
    {
        QTimer::singleShot(0, [] {});
        // WaitForMoreEvents blocks until an event arrives. The zero-delay timer makes sure one
        // arrives, so the call returns after one pass of the loop.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    QTemporaryDir Folder;
    QStringList Handled;
};

struct TWindow {
    // Form is the first member, so it is built before the body looks its controls up. A pointer is
    // null when no child has that name, which the first test checks.
    explicit TWindow(const QString &FileName) : Form(FileName)
    {
        Grid = Form.findChild<QTableView *>(QStringLiteral("grCommandNames"));
        Add = Form.findChild<QToolButton *>(QStringLiteral("btAddCommand"));
        Delete = Form.findChild<QToolButton *>(QStringLiteral("btDeleteCommand"));
        Text = Form.findChild<QPlainTextEdit *>(QStringLiteral("mmCommandText"));
        Description = Form.findChild<QPlainTextEdit *>(QStringLiteral("mmDescription"));
        Id = Form.findChild<QLineEdit *>(QStringLiteral("edCommandID"));
        Type = Form.findChild<QComboBox *>(QStringLiteral("cbCommandType"));
        Window = Form.findChild<QLineEdit *>(QStringLiteral("edCommandWindow"));
        Save = Form.findChild<QPushButton *>(QStringLiteral("btSaveChanges"));
        Discard = Form.findChild<QPushButton *>(QStringLiteral("btDiscardChanges"));
    }
    // The detail controls that follow the selection. The identifier box is left out because it
    // stays disabled.
    QList<QWidget *> Details() const { return {Text, Description, Type, Window}; }

    // The grid's cells, through its model.
    int Rows() const { return Grid->model()->rowCount(); }
    QString Name(int Row) const { return Grid->model()->index(Row, 0).data().toString(); }
    // As the name cell's editor stores what was typed.
    void Rename(int Row, const QString &Name) const { Grid->model()->setData(Grid->model()->index(Row, 0), Name); }
    int CurrentRow() const { return Grid->currentIndex().row(); }
    // The form follows the grid's current index to decide which command is selected.
    void Select(int Row) const { Grid->setCurrentIndex(Grid->model()->index(Row, 0)); }

    TfmCommandEditor Form;
    QTableView *Grid;
    QToolButton *Add;
    QToolButton *Delete;
    QPlainTextEdit *Text;
    QPlainTextEdit *Description;
    QLineEdit *Id;
    QComboBox *Type;
    QLineEdit *Window;
    QPushButton *Save;
    QPushButton *Discard;
};

} // namespace

TEST_F(CommandEditor, WindowHasItsCaptionControlsAndMinimumSize)
{
    TWindow W(FileName());
    EXPECT_EQ(W.Form.windowTitle(), QStringLiteral("Command Database"));
    EXPECT_EQ(W.Form.minimumSize(), QSize(500, 400));
    for (QWidget *Control : std::initializer_list<QWidget *>{W.Grid, W.Add, W.Delete, W.Text, W.Description, W.Id,
                                                             W.Type, W.Window, W.Save, W.Discard})
        ASSERT_NE(Control, nullptr);
    // The grid has one column, for the name; the other fields appear in the detail controls.
    EXPECT_EQ(W.Grid->model()->columnCount(), 1);
    EXPECT_EQ(W.Grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Command Name"));
    EXPECT_EQ(W.Add->toolTip(), QStringLiteral("Add new command"));
    EXPECT_EQ(W.Delete->toolTip(), QStringLiteral("Delete selected command"));
    EXPECT_EQ(W.Save->text(), QStringLiteral("&Save changes"));
    EXPECT_EQ(W.Discard->text(), QStringLiteral("Discard &changes"));
    QStringList Types;
    for (int Index = 0; Index < W.Type->count(); ++Index)
        Types << W.Type->itemText(Index);
    // The combo lists the types in enum order, and each item's data holds the type as an int, as
    // the loaded-commands test checks.
    EXPECT_EQ(Types, (QStringList{QStringLiteral("Heardword"), QStringLiteral("Keystrokes"), QStringLiteral("Script"),
                                  QStringLiteral("String")}));
}

TEST_F(CommandEditor, EmptyDatabaseShowsOneEmptyDisabledRowAndNoDetails)
{
    TWindow W(FileName()); // no file yet: an empty database
    // With no commands the grid still shows one blank row, which is disabled. No command is
    // selected, so the detail controls, Delete, Save and Discard are all off.
    EXPECT_EQ(W.Rows(), 1);
    EXPECT_TRUE(W.Name(0).isEmpty());
    EXPECT_FALSE(W.Grid->isEnabled());
    EXPECT_EQ(W.Form.SelectedCommand(), nullptr);
    for (QWidget *Control : W.Details())
        EXPECT_FALSE(Control->isEnabled()) << Control->objectName().toStdString();
    EXPECT_FALSE(W.Id->isEnabled());
    EXPECT_TRUE(W.Text->toPlainText().isEmpty());
    EXPECT_TRUE(W.Description->toPlainText().isEmpty());
    EXPECT_TRUE(W.Id->text().isEmpty());
    EXPECT_TRUE(W.Window->text().isEmpty());
    EXPECT_FALSE(W.Delete->isEnabled());
    EXPECT_FALSE(W.Save->isEnabled());
    EXPECT_FALSE(W.Discard->isEnabled());
    EXPECT_TRUE(Handled.isEmpty());
}

TEST_F(CommandEditor, LoadedCommandsFillTheGridAndTheFirstShowsItsDetails)
{
    WriteFile(3);
    TWindow W(FileName());
    ASSERT_EQ(W.Rows(), 3);
    for (int Row = 0; Row < 3; ++Row)
        EXPECT_EQ(W.Name(Row), QString::fromUtf8(Samples[Row].Name));
    EXPECT_TRUE(W.Grid->isEnabled());
    for (int Row = 0; Row < 3; ++Row) {
        W.Select(Row);
        const TSample &S = Samples[Row];
        // WriteFile numbered the samples 1 to 3, so row r shows identifier r + 1.
        EXPECT_EQ(W.Id->text(), QString::number(Row + 1));
        // One line break per line in the memo; CR LF in the command.
        EXPECT_EQ(W.Text->toPlainText(), QString::fromUtf8(S.Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        EXPECT_EQ(W.Description->toPlainText(), QString::fromUtf8(S.Description).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        EXPECT_EQ(W.Window->text(), QString::fromUtf8(S.Window));
        EXPECT_EQ(W.Type->currentData().toInt(), int(S.Type));
        for (QWidget *Control : W.Details())
            EXPECT_TRUE(Control->isEnabled());
        EXPECT_FALSE(W.Id->isEnabled());
        EXPECT_TRUE(W.Delete->isEnabled());
    }
    // Loading alone does not set Modified.
    EXPECT_FALSE(W.Form.CommandDB().Modified());
}

TEST_F(CommandEditor, AddingToAnEmptyDatabaseSelectsRowOneOpensItsNameAndShowsIdOne)
{
    TWindow W(FileName());
    W.Form.show();
    W.Add->click();
    ASSERT_EQ(W.Form.CommandDB().Commands().Count(), 1);
    EXPECT_EQ(W.Rows(), 1);
    EXPECT_EQ(W.CurrentRow(), 0);
    EXPECT_TRUE(W.Grid->isEnabled());
    // Add opens the new row's name cell for editing, and that editor shows up as the index widget
    // on the current cell.
    EXPECT_NE(W.Grid->indexWidget(W.Grid->currentIndex()), nullptr) << "name cell not opened for editing";
    EXPECT_EQ(W.Id->text(), QStringLiteral("1"));
    EXPECT_TRUE(W.Delete->isEnabled());
    EXPECT_TRUE(W.Form.CommandDB().Modified());
}

TEST_F(CommandEditor, AddingAfterCommandsSelectsTheNewLastRowWithTheNextId)
{
    WriteFile(2);
    TWindow W(FileName());
    W.Form.show();
    W.Add->click();
    EXPECT_EQ(W.Rows(), 3);
    EXPECT_EQ(W.CurrentRow(), 2);
    EXPECT_EQ(W.Form.SelectedCommand(), W.Form.CommandDB().Commands().GetItem(2));
    // The identifier is whatever Add gave the new last item. With 1 and 2 already loaded, it
    // cannot be 1.
    EXPECT_EQ(W.Id->text(), QString::number(W.Form.CommandDB().Commands().GetItem(2)->CommandID));
    EXPECT_NE(W.Id->text(), QStringLiteral("1"));
}

TEST_F(CommandEditor, DeleteAsksAndKeepsTheRowPositionWithinTheGrid)
{
    struct TCase {
        int Selected;
        QMessageBox::StandardButton Answer;
        int RowsAfter;
        int SelectedAfter;
        const char *NameAfter;
    };
    // Deleting the last row selects the row above it, now the last row. Deleting row 0 keeps row 0
    // current, which now holds "Next line". Answering No changes nothing and leaves Modified
    // false.
    const TCase Cases[] = {
        {2, QMessageBox::Yes, 2, 1, "Next line"}, // the last row: the new last is selected
        {0, QMessageBox::Yes, 2, 0, "Next line"},
        {1, QMessageBox::No, 3, 1, "Next line"},
    };
    for (const TCase &C : Cases) {
        WriteFile(3);
        TWindow W(FileName());
        W.Select(C.Selected);
        // The confirmation offers Yes and No, with No as the default button.
        const TSeenBox Box = AnswerMessageBox([&] { W.Delete->click(); }, C.Answer);
        EXPECT_TRUE(Box.Seen);
        EXPECT_EQ(Box.Text, QStringLiteral("Are you sure you want to delete the selected command?"));
        EXPECT_EQ(Box.Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(Box.Default, QMessageBox::No);
        EXPECT_EQ(W.Rows(), C.RowsAfter) << C.Selected;
        EXPECT_EQ(W.Form.CommandDB().Commands().Count(), C.RowsAfter);
        EXPECT_EQ(W.CurrentRow(), C.SelectedAfter) << C.Selected;
        ASSERT_NE(W.Form.SelectedCommand(), nullptr);
        EXPECT_EQ(W.Form.SelectedCommand()->CommandName, QString::fromUtf8(C.NameAfter));
        EXPECT_EQ(W.Form.CommandDB().Modified(), C.Answer == QMessageBox::Yes);
    }
}

TEST_F(CommandEditor, DeletingTheOnlyCommandLeavesTheEmptyDisabledRow)
{
    WriteFile(1);
    TWindow W(FileName());
    // Removing the only command returns to the empty state: one blank disabled row, no identifier
    // shown and Delete off.
    AnswerMessageBox([&] { W.Delete->click(); }, QMessageBox::Yes);
    EXPECT_EQ(W.Rows(), 1);
    EXPECT_FALSE(W.Grid->isEnabled());
    EXPECT_FALSE(W.Delete->isEnabled());
    EXPECT_TRUE(W.Id->text().isEmpty());
}

TEST_F(CommandEditor, EachControlsEditReachesTheSelectedCommand)
{
    struct TCase {
        const char *Control;
        std::function<void(TWindow &)> Edit;
        std::function<QString(const TDeviceCommand &)> Field;
        QString Expected;
    };
    const QString Script = QStringLiteral("# two lines\nKeys('{ENTER}')");
    const QString Stored = QStringLiteral("# two lines\r\nKeys('{ENTER}')");
    // Each case edits one control while row 1 is selected, then reads back one field of command 1.
    // Memo text typed with LF is stored with CR LF. The name goes through the model instead of a
    // control.
    const TCase Cases[] = {
        {"grCommandNames", [](TWindow &W) { W.Rename(1, QStringLiteral("Go down")); },
         [](const TDeviceCommand &C) { return C.CommandName; }, QStringLiteral("Go down")},
        {"mmDescription", [](TWindow &W) { W.Description->setPlainText(QStringLiteral("Moves\ndown")); },
         [](const TDeviceCommand &C) { return C.Description; }, QStringLiteral("Moves\r\ndown")},
        {"mmCommandText", [&](TWindow &W) { W.Text->setPlainText(Script); },
         [](const TDeviceCommand &C) { return C.CommandText; }, Stored},
        {"edCommandWindow", [](TWindow &W) { QTest::keyClicks(W.Window, QStringLiteral("Notes")); },
         [](const TDeviceCommand &C) { return C.CommandWindow; }, QStringLiteral("Notes")},
    };
    for (const TCase &C : Cases) {
        WriteFile(3);
        TWindow W(FileName());
        W.Select(1);
        C.Edit(W);
        const TDeviceCommands &Commands = W.Form.CommandDB().Commands();
        EXPECT_EQ(C.Field(*Commands.GetItem(1)), C.Expected) << C.Control;
        EXPECT_TRUE(W.Form.CommandDB().Modified()) << C.Control;
        // The other two commands keep their names, so an edit reaches only the selected command.
        for (int Other : {0, 2})
            EXPECT_EQ(Commands.GetItem(Other)->CommandName, QString::fromUtf8(Samples[Other].Name)) << C.Control;
    }
}

TEST_F(CommandEditor, TypeComboSetsTheBoundCommandType)
{
    WriteFile(1);
    TWindow W(FileName());
    // Kept as a pointer because each combo change writes straight into this command, with no save.
    const TDeviceCommand *Command = W.Form.SelectedCommand();
    ASSERT_NE(Command, nullptr);
    const std::pair<const char *, TDeviceCommandType> Cases[] = {
        {"Heardword", ctHeardword}, {"Script", ctScript}, {"String", ctString}, {"Keystrokes", ctKeystrokes}};
    for (const auto &[Text, Type] : Cases) {
        W.Type->setCurrentIndex(W.Type->findText(QLatin1String(Text)));
        EXPECT_EQ(Command->CommandType, Type) << Text;
    }
    EXPECT_TRUE(W.Form.CommandDB().Modified());
}

TEST_F(CommandEditor, TheIdBoxIsDisabledAndTypingChangesNothing)
{
    WriteFile(1);
    TWindow W(FileName());
    W.Form.show();
    EXPECT_FALSE(W.Id->isEnabled());
    // A disabled line edit does not take the key clicks. The text and the identifier stay at 1 and
    // Modified stays false.
    QTest::keyClicks(W.Id, QStringLiteral("77"));
    EXPECT_EQ(W.Id->text(), QStringLiteral("1"));
    EXPECT_EQ(W.Form.SelectedCommand()->CommandID, 1);
    EXPECT_FALSE(W.Form.CommandDB().Modified());
}

TEST_F(CommandEditor, BottomButtonsFollowModifiedWhenIdle)
{
    WriteFile(1);
    TWindow W(FileName());
    // Save and Discard are updated when the event loop goes idle, so each check comes after a
    // GoIdle.
    GoIdle();
    EXPECT_FALSE(W.Save->isEnabled());
    EXPECT_FALSE(W.Discard->isEnabled());
    W.Window->setText(QStringLiteral("Somewhere"));
    GoIdle();
    EXPECT_TRUE(W.Save->isEnabled());
    EXPECT_TRUE(W.Discard->isEnabled());
    // Saving writes the edit to the file and clears Modified, which turns Save off at the next
    // idle.
    W.Save->click();
    GoIdle();
    EXPECT_FALSE(W.Save->isEnabled());
    EXPECT_EQ(ReadFile().GetItem(0)->CommandWindow, QStringLiteral("Somewhere"));
}

TEST_F(CommandEditor, ClosingWithChangesAsksAndFollowsTheAnswer)
{
    struct TCase {
        QMessageBox::StandardButton Answer;
        bool VisibleAfter;
        bool Saved;
    };
    // Yes saves and closes. No closes without saving and leaves Modified set. Cancel keeps the
    // window open and the file as it was.
    const TCase Cases[] = {
        {QMessageBox::Yes, false, true},
        {QMessageBox::No, false, false},
        {QMessageBox::Cancel, true, false},
    };
    for (const TCase &C : Cases) {
        WriteFile(2);
        TWindow W(FileName());
        W.Form.show();
        W.Rename(0, QStringLiteral("Renamed"));
        // Renaming through the model is enough to set Modified, so closing asks first.
        const TSeenBox Box = AnswerMessageBox([&] { W.Form.close(); }, C.Answer);
        EXPECT_TRUE(Box.Seen) << C.Answer;
        EXPECT_EQ(Box.Text, QStringLiteral("Commands were modified. Do you want to save changes?"));
        EXPECT_EQ(Box.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(Box.Default, QMessageBox::Cancel);
        EXPECT_EQ(W.Form.isVisible(), C.VisibleAfter) << C.Answer;
        EXPECT_EQ(ReadFile().GetItem(0)->CommandName,
                  C.Saved ? QStringLiteral("Renamed") : QString::fromUtf8(Samples[0].Name))
            << C.Answer;
        EXPECT_EQ(W.Form.CommandDB().Modified(), !C.Saved) << C.Answer;
    }
}

TEST_F(CommandEditor, ClosingWithoutChangesAsksNothing)
{
    WriteFile(1);
    TWindow W(FileName());
    W.Form.show();
    // No answer is given; Seen shows whether any box appeared at all.
    const TSeenBox Box = AnswerMessageBox([&] { W.Form.close(); });
    EXPECT_FALSE(Box.Seen);
    EXPECT_FALSE(W.Form.isVisible());
}

TEST_F(CommandEditor, EditsKeptAfterClosingWithoutSavingAndReopening)
{
    WriteFile(2);
    TWindow W(FileName());
    W.Form.show();
    W.Select(1);
    W.Description->setPlainText(QStringLiteral("Unsaved words"));
    AnswerMessageBox([&] { W.Form.close(); }, QMessageBox::No);
    ASSERT_FALSE(W.Form.isVisible());

    // Closing only hid the form. Showing it again keeps the selection, the unsaved description and
    // the enabled buttons.
    W.Form.show();
    GoIdle();
    EXPECT_EQ(W.CurrentRow(), 1);
    EXPECT_EQ(W.Description->toPlainText(), QStringLiteral("Unsaved words"));
    EXPECT_TRUE(W.Save->isEnabled());
    EXPECT_TRUE(W.Discard->isEnabled());
}

TEST_F(CommandEditor, EscapeAsksToDiscardOnlyWhenThereAreChanges)
{
    struct TCase {
        bool Changed;
        QMessageBox::StandardButton Answer;
        bool Asked;
        const char *NameAfter;
    };
    // Escape asks only when something changed. Yes reverts to the file and No keeps the change; in
    // every case the window stays open.
    const TCase Cases[] = {
        {false, QMessageBox::Yes, false, "Open file"},
        {true, QMessageBox::No, true, "Changed"},
        {true, QMessageBox::Yes, true, "Open file"},
    };
    for (const TCase &C : Cases) {
        WriteFile(2);
        TWindow W(FileName());
        W.Form.show();
        QApplication::setActiveWindow(&W.Form);
        if (C.Changed)
            W.Rename(0, QStringLiteral("Changed"));
        W.Description->setFocus();
        // Escape goes to a detail control, not to an open name editor.
        const TSeenBox Box = AnswerMessageBox([&] { QTest::keyClick(W.Description, Qt::Key_Escape); }, C.Answer);
        EXPECT_EQ(Box.Seen, C.Asked) << C.Changed << C.Answer;
        if (Box.Seen) {
            EXPECT_EQ(Box.Text, QStringLiteral("Are you sure you want to discard all changes to ALL commands?"));
            EXPECT_EQ(Box.Buttons, QMessageBox::Yes | QMessageBox::No);
        }
        EXPECT_EQ(W.Name(0), QString::fromUtf8(C.NameAfter));
        EXPECT_EQ(W.Form.CommandDB().Commands().GetItem(0)->CommandName, QString::fromUtf8(C.NameAfter));
        EXPECT_TRUE(W.Form.isVisible());
    }
}

TEST_F(CommandEditor, EscapeInANameBeingEditedDropsThatEditOnly)
{
    WriteFile(1);
    TWindow W(FileName());
    W.Form.show();
    QApplication::setActiveWindow(&W.Form);
    W.Add->click();
    GoIdle();
    // Discard is on, so there are changes. If the form rather than the editor took the Escape, a
    // box would appear.
    ASSERT_TRUE(W.Discard->isEnabled());
    QWidget *Editor = W.Grid->indexWidget(W.Grid->currentIndex());
    ASSERT_NE(Editor, nullptr);
    QTest::keyClicks(Editor, QStringLiteral("Half typed"));
    // Escape in the focused name editor closes the editor and drops the typed text without a
    // question. The added command stays, with an empty name.
    const TSeenBox Box = AnswerMessageBox([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    EXPECT_FALSE(Box.Seen);
    EXPECT_EQ(W.Grid->indexWidget(W.Grid->currentIndex()), nullptr);
    EXPECT_EQ(W.Form.CommandDB().Commands().Count(), 2);
    EXPECT_TRUE(W.Form.CommandDB().Commands().GetItem(1)->CommandName.isEmpty());
}

TEST_F(CommandEditor, AddEndsTheNameBeingEditedKeepingItsText)
{
    TWindow W(FileName());
    W.Form.show();
    QApplication::setActiveWindow(&W.Form);
    W.Add->click();
    QWidget *Editor = W.Grid->indexWidget(W.Grid->currentIndex());
    ASSERT_NE(Editor, nullptr);
    QTest::keyClicks(Editor, QStringLiteral("First"));
    // A second Add while the name is being typed commits "First" to command 0 before the new row
    // is added and selected.
    W.Add->click();
    ASSERT_EQ(W.Form.CommandDB().Commands().Count(), 2);
    EXPECT_EQ(W.Form.CommandDB().Commands().GetItem(0)->CommandName, QStringLiteral("First"));
    EXPECT_EQ(W.Name(0), QStringLiteral("First"));
    EXPECT_EQ(W.CurrentRow(), 1);
}

TEST_F(CommandEditor, DiscardReloadsTheFileAndKeepsTheRowPosition)
{
    WriteFile(3);
    TWindow W(FileName());
    W.Select(2);
    // The new fourth row is current when Discard runs.
    W.Add->click();
    ASSERT_EQ(W.Rows(), 4);
    GoIdle();
    // Discard asks, then reloads the file. The added row goes, row 2 stays current with identifier
    // 3, and Modified is cleared.
    AnswerMessageBox([&] { W.Discard->click(); }, QMessageBox::Yes);
    EXPECT_EQ(W.Rows(), 3);
    EXPECT_EQ(W.CurrentRow(), 2);
    EXPECT_EQ(W.Id->text(), QStringLiteral("3"));
    EXPECT_FALSE(W.Form.CommandDB().Modified());
}

TEST_F(CommandEditor, SaveErrorGoesToTheHandlerAndTheWindowStaysModified)
{
    // A plain file where the folder should be: the save cannot succeed.
    QFile Blocker(Folder.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    // Built directly instead of through TWindow; only the Add button is looked up.
    TfmCommandEditor Form(Folder.filePath(QStringLiteral("blocker/commands.dat")));
    auto *Add = Form.findChild<QToolButton *>(QStringLiteral("btAddCommand"));
    Form.show();
    Add->click();
    // Yes tries to save. The failed save reaches the handler once, and the window stays open with
    // Modified still set.
    const TSeenBox Box = AnswerMessageBox([&] { Form.close(); }, QMessageBox::Yes);
    EXPECT_TRUE(Box.Seen);
    EXPECT_EQ(Handled.size(), 1);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_TRUE(Form.CommandDB().Modified());
}

TEST_F(CommandEditor, UnreadableFileGoesToTheHandlerAndTheWindowOpensEmpty)
{
    QFile File(FileName());
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // Text the reader rejects. The form passes the error to the handler and opens as an empty
    // database.
    File.write("not a command list\r\n");
    File.close();
    TWindow W(FileName());
    EXPECT_EQ(Handled.size(), 1);
    EXPECT_EQ(W.Form.CommandDB().Commands().Count(), 0);
    EXPECT_EQ(W.Rows(), 1);
    EXPECT_FALSE(W.Grid->isEnabled());
}
