/*
 * Tests TmcCommandListModel, a one-column Qt list model over a command database file, by writing a
 * file with WriteFile and opening it through Bed. Bed connects to the model's row signals before
 * the first LoadFromDisk, keeps its own count of the rows those signals announce, and runs
 * QAbstractItemModelTester for its whole life. Each test then calls removeRows, AddCommand,
 * setData, LoadFromDisk or SaveToDisk and checks the names shown, the roles, the signals emitted
 * and the database's Modified flag. When no command is held the model still shows a single
 * placeholder row with no flags. A row change without a matching signal fails in Bed's destructor.
 */
#include "umcCommandListModel.h"

#include "umcExceptions.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kesto::configurator;

namespace {

using Role = TmcCommandListModel::Role;

// Each test gets its own QTemporaryDir, which removes its folder when destroyed, so a file written
// by one test never reaches another.
class CommandListModel : public ::testing::Test {
protected:
    // If the folder could not be made, FileName would name a path that cannot be written, so the
    // test stops here.
    void SetUp() override { ASSERT_TRUE(Folder.isValid()); }

    QString FileName() const { return Folder.filePath(QStringLiteral("commands.dat")); }

    // Commands named as given, identifiers 1, 2, ..., each with its own other fields.
    void WriteFile(const QStringList &Names) const
    {
        // The file is produced with WriteCommandDB, the same writer the model's database uses, so
        // what is read back matches what was built here.
        TDeviceCommands Commands;
        for (const QString &Name : Names) {
            TDeviceCommand *Command = Commands.Add();
            Command->CommandName = Name;
            // Every other field is derived from the name, so a test can tell which command a row
            // holds just from its name.
            Command->Description = Name + QStringLiteral(" described");
            Command->CommandText = QStringLiteral("Keys('") + Name + QStringLiteral("')");
            Command->CommandWindow = Name + QStringLiteral(" window");
            Command->CommandType = ctKeystrokes;
        }
        // Opening WriteOnly truncates the file, so a loop that calls WriteFile in each pass starts
        // every pass from exactly these commands; an ASSERT failure here returns only from
        // WriteFile.
        QFile File(FileName());
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(WriteCommandDB(Commands));
    }

    // A model over the file, checked by Qt's model tester for as long as it lives.
    struct Bed {
        // The connections are made before LoadFromDisk, so the reset or inserts of the first load
        // are already counted.
        explicit Bed(const QString &FileName) : Model(FileName)
        {
            // Each signal gives its inclusive first and last row: removing rows 1 and 2 of three
            // sends First 1 and Last 2, so Announced drops by 2, from 3 to 1.
            QObject::connect(&Model, &QAbstractItemModel::rowsInserted,
                             [this](const QModelIndex &, int First, int Last) { Announced += Last - First + 1; });
            QObject::connect(&Model, &QAbstractItemModel::rowsRemoved,
                             [this](const QModelIndex &, int First, int Last) { Announced -= Last - First + 1; });
            // A reset carries no row range, so the count is taken again from the model itself.
            QObject::connect(&Model, &QAbstractItemModel::modelReset, [this] { Announced = Model.rowCount(); });
            Model.LoadFromDisk();
        }
        // A view that follows the signals only sees the rows the model announced.
        ~Bed() { EXPECT_EQ(Announced, Model.rowCount()) << "rows changed without a signal"; }
        // Reads the display role of column 0 for every row, so with nothing held it yields one
        // empty string for the placeholder row.
        QStringList Names() const
        {
            QStringList Out;
            for (int Row = 0; Row < Model.rowCount(); ++Row)
                Out << Model.index(Row, 0).data().toString();
            return Out;
        }
        // Members are built in order, so Model exists before Tester, and Tester is already
        // watching when the constructor body runs the first load; Tester is destroyed first.
        TmcCommandListModel Model;
        int Announced = 0;
        // Fatal mode stops the test at the first inconsistency the tester finds, such as an index
        // or row count that does not match the signals.
        QAbstractItemModelTester Tester{&Model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    };

    // Most tests start from these three names; their order is the file order, so rows 0, 1 and 2
    // show them in this order.
    const QStringList Three{QStringLiteral("Open file"), QStringLiteral("Next line"), QStringLiteral("Hello")};
    QTemporaryDir Folder;
};

// No file was written, so the model holds no command, yet it reports one row and one column.
TEST_F(CommandListModel, NoFileShowsOneEmptyRowThatCannotBeSelectedOrEdited)
{
    Bed B(FileName());
    EXPECT_TRUE(B.Model.IsEmpty());
    EXPECT_EQ(B.Model.columnCount(), 1);
    EXPECT_EQ(B.Names(), QStringList{QString()});
    const QModelIndex Row = B.Model.index(0, 0);
    EXPECT_EQ(B.Model.flags(Row), Qt::NoItemFlags);
    EXPECT_EQ(B.Model.Command(0), nullptr);
    // setData without a role uses Qt::EditRole, the same role as a rename from a view.
    EXPECT_FALSE(B.Model.setData(Row, QStringLiteral("Name"))) << "the empty row holds no command";
    EXPECT_FALSE(B.Model.CommandDB().Modified());
    EXPECT_EQ(B.Model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Command Name"));
}

// Checks every role against the fields WriteFile derived from the name, and the identifiers 1 to 3
// given in file order.
TEST_F(CommandListModel, RowsShowTheCommandsInFileOrderWithAllTheirFields)
{
    WriteFile(Three);
    Bed B(FileName());
    ASSERT_EQ(B.Names(), Three);
    for (int Row = 0; Row < 3; ++Row) {
        const QModelIndex Index = B.Model.index(Row, 0);
        const QString &Name = Three.at(Row);
        EXPECT_EQ(B.Model.flags(Index), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        EXPECT_EQ(Index.data(Qt::EditRole).toString(), Name);
        EXPECT_EQ(Index.data(Role::DescriptionRole).toString(), Name + QStringLiteral(" described"));
        EXPECT_EQ(Index.data(Role::CommandTextRole).toString(), QStringLiteral("Keys('") + Name + QStringLiteral("')"));
        EXPECT_EQ(Index.data(Role::CommandWindowRole).toString(), Name + QStringLiteral(" window"));
        EXPECT_EQ(Index.data(Role::CommandTypeRole).toInt(), int(ctKeystrokes));
        EXPECT_EQ(Index.data(Role::CommandIdRole).toInt(), Row + 1);
        ASSERT_NE(B.Model.Command(Row), nullptr);
        EXPECT_EQ(B.Model.Command(Row)->CommandName, Name);
    }
    // Command answers nullptr for any row outside the held commands, both past the end and below
    // zero.
    EXPECT_EQ(B.Model.Command(3), nullptr);
    EXPECT_EQ(B.Model.Command(-1), nullptr);
}

// Each case removes Count rows starting at Row from three commands and lists the names left; for
// example 1 and 2 remove rows 1 and 2, leaving only "Open file".
TEST_F(CommandListModel, RemovingRowsLeavesTheOthersInOrder)
{
    struct TCase {
        int Row, Count;
        QStringList Left;
    };
    const TCase Cases[] = {
        {0, 1, {QStringLiteral("Next line"), QStringLiteral("Hello")}},
        {1, 1, {QStringLiteral("Open file"), QStringLiteral("Hello")}},
        {2, 1, {QStringLiteral("Open file"), QStringLiteral("Next line")}},
        {1, 2, {QStringLiteral("Open file")}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Row << "+" << C.Count);
        // Every pass rewrites the file and builds a new Bed, so no case sees another's removals,
        // and Bed's row check runs at the end of each pass.
        WriteFile(Three);
        Bed B(FileName());
        QSignalSpy Removed(&B.Model, &QAbstractItemModel::rowsRemoved);
        ASSERT_TRUE(B.Model.removeRows(C.Row, C.Count));
        ASSERT_EQ(Removed.count(), 1);
        // Argument 1 of rowsRemoved is the first removed row and argument 2 the last; for Row 1
        // and Count 2 these are 1 and 2.
        EXPECT_EQ(Removed.at(0).at(1).toInt(), C.Row);
        EXPECT_EQ(Removed.at(0).at(2).toInt(), C.Row + C.Count - 1);
        EXPECT_EQ(B.Names(), C.Left);
        for (int Row = 0; Row < C.Left.size(); ++Row)
            EXPECT_EQ(B.Model.Command(Row)->CommandName, C.Left.at(Row)) << "the rows follow the held commands";
        EXPECT_TRUE(B.Model.CommandDB().Modified());
    }
}

TEST_F(CommandListModel, RemovingOutsideTheCommandsChangesNothing)
{
    WriteFile(Three);
    Bed B(FileName());
    // The cases are a start below zero, a start past the last row, a range running one row past
    // the end (2 plus 2 against 3 rows), and an empty range; each is refused whole.
    for (const auto &[Row, Count] : {std::pair{-1, 1}, {3, 1}, {2, 2}, {0, 0}})
        EXPECT_FALSE(B.Model.removeRows(Row, Count)) << Row << "+" << Count;
    EXPECT_EQ(B.Names(), Three);
    EXPECT_FALSE(B.Model.CommandDB().Modified());
}

// Two rows removed bring Announced to 0 while rowCount is 1, so Bed's destructor passes only if
// the returning placeholder row is announced by a signal too.
TEST_F(CommandListModel, RemovingEveryCommandBringsBackTheEmptyRow)
{
    WriteFile(Three.mid(0, 2));
    Bed B(FileName());
    ASSERT_TRUE(B.Model.removeRows(0, 2));
    EXPECT_TRUE(B.Model.IsEmpty());
    EXPECT_EQ(B.Names(), QStringList{QString()});
    EXPECT_EQ(B.Model.flags(B.Model.index(0, 0)), Qt::NoItemFlags);
    EXPECT_EQ(B.Model.CommandDB().Commands().Count(), 0);
    EXPECT_TRUE(B.Model.CommandDB().Modified());
}

// With no commands held the new command takes the placeholder's row 0; with two held it goes to
// row 2; in both cases its identifier is one past the number held.
TEST_F(CommandListModel, AddingAppendsAnEditableRowWithTheNextIdentifier)
{
    struct TCase {
        int Held;
        int Row;
    };
    for (const TCase &C : {TCase{0, 0}, TCase{2, 2}}) {
        SCOPED_TRACE(C.Held);
        WriteFile(Three.mid(0, C.Held));
        Bed B(FileName());
        QSignalSpy Inserted(&B.Model, &QAbstractItemModel::rowsInserted);
        EXPECT_EQ(B.Model.AddCommand(), C.Row);
        ASSERT_EQ(Inserted.count(), 1);
        EXPECT_EQ(Inserted.at(0).at(1).toInt(), C.Row);
        // With none held this stays 1, so the placeholder is replaced rather than kept beside the
        // new row.
        EXPECT_EQ(B.Model.rowCount(), C.Row + 1) << "the empty row is gone";
        const QModelIndex Added = B.Model.index(C.Row, 0);
        EXPECT_TRUE(Added.data().toString().isEmpty());
        EXPECT_EQ(Added.data(Role::CommandIdRole).toInt(), C.Held + 1);
        EXPECT_TRUE(B.Model.flags(Added) & Qt::ItemIsEditable);
        EXPECT_TRUE(B.Model.CommandDB().Modified());
        EXPECT_EQ(B.Names().mid(0, C.Held), Three.mid(0, C.Held));
    }
}

// Each case edits one field of the middle row through its role; Held reads that field straight
// from the stored command, so the check covers storage and not only what data returns.
TEST_F(CommandListModel, AnEditIsStoredInItsRowOnlyAndMarksTheListModified)
{
    struct TCase {
        const char *Field;
        int Role;
        QVariant Value;
        std::function<QVariant(const TDeviceCommand &)> Held;
    };
    const TCase Cases[] = {
        {"name", Qt::EditRole, QStringLiteral("Go down"), [](const TDeviceCommand &C) { return QVariant(C.CommandName); }},
        {"description", Role::DescriptionRole, QStringLiteral("Moves\r\ndown"),
         [](const TDeviceCommand &C) { return QVariant(C.Description); }},
        {"text", Role::CommandTextRole, QStringLiteral("Keys('{DOWN}')"),
         [](const TDeviceCommand &C) { return QVariant(C.CommandText); }},
        {"window", Role::CommandWindowRole, QStringLiteral("Notes"),
         [](const TDeviceCommand &C) { return QVariant(C.CommandWindow); }},
        {"type", Role::CommandTypeRole, int(ctScript), [](const TDeviceCommand &C) { return QVariant(int(C.CommandType)); }},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Field);
        WriteFile(Three);
        Bed B(FileName());
        // A copy of all commands taken before the edit, used to show that rows 0 and 2 were left
        // exactly as they were.
        const TDeviceCommands Before = B.Model.CommandDB().Commands();
        QSignalSpy Changed(&B.Model, &QAbstractItemModel::dataChanged);
        const QModelIndex Middle = B.Model.index(1, 0);
        ASSERT_TRUE(B.Model.setData(Middle, C.Value, C.Role));
        EXPECT_EQ(C.Held(*B.Model.Command(1)), C.Value);
        EXPECT_EQ(Middle.data(C.Role), C.Value);
        ASSERT_EQ(Changed.count(), 1);
        EXPECT_EQ(Changed.at(0).at(0).toModelIndex(), Middle);
        // dataChanged's third argument lists the roles that changed; the edited role must be among
        // them.
        EXPECT_TRUE(Changed.at(0).at(2).value<QList<int>>().contains(C.Role));
        EXPECT_TRUE(B.Model.CommandDB().Modified());
        for (int Other : {0, 2})
            EXPECT_EQ(*B.Model.Command(Other), *Before.GetItem(Other));
    }
}

// Storing the value a field already holds is accepted, yet emits no dataChanged and leaves the
// list unmodified.
TEST_F(CommandListModel, StoringTheSameValueChangesNothing)
{
    WriteFile(Three);
    Bed B(FileName());
    QSignalSpy Changed(&B.Model, &QAbstractItemModel::dataChanged);
    const QModelIndex First = B.Model.index(0, 0);
    for (int Role : {int(Qt::EditRole), int(Role::DescriptionRole), int(Role::CommandTextRole),
                     int(Role::CommandWindowRole), int(Role::CommandTypeRole)})
        EXPECT_TRUE(B.Model.setData(First, First.data(Role), Role)) << Role;
    EXPECT_EQ(Changed.count(), 0);
    EXPECT_FALSE(B.Model.CommandDB().Modified());
}

// The identifier role cannot be written, and type values 4 and -1 are outside the types the model
// takes; refused writes leave the stored values and the Modified flag untouched.
TEST_F(CommandListModel, TheIdentifierAndUnknownTypesAreRefused)
{
    WriteFile(Three);
    Bed B(FileName());
    const QModelIndex First = B.Model.index(0, 0);
    EXPECT_FALSE(B.Model.setData(First, 77, Role::CommandIdRole));
    EXPECT_FALSE(B.Model.setData(First, 4, Role::CommandTypeRole));
    EXPECT_FALSE(B.Model.setData(First, -1, Role::CommandTypeRole));
    EXPECT_EQ(First.data(Role::CommandIdRole).toInt(), 1);
    EXPECT_EQ(First.data(Role::CommandTypeRole).toInt(), int(ctKeystrokes));
    EXPECT_FALSE(B.Model.CommandDB().Modified());
}

// Edits of all three kinds are made first; reloading must emit exactly one modelReset, show the
// file's three names again and clear Modified.
TEST_F(CommandListModel, ReloadingDropsTheEditsAndResetsTheRows)
{
    WriteFile(Three);
    Bed B(FileName());
    B.Model.AddCommand();
    B.Model.setData(B.Model.index(0, 0), QStringLiteral("Renamed"));
    B.Model.removeRows(1, 1);
    QSignalSpy Reset(&B.Model, &QAbstractItemModel::modelReset);
    B.Model.LoadFromDisk();
    EXPECT_EQ(Reset.count(), 1);
    EXPECT_EQ(B.Names(), Three);
    EXPECT_FALSE(B.Model.CommandDB().Modified());
}

// Trace: row 2 is renamed to "Goodbye", row 0 ("Open file") is removed, a new row is added at the
// end and named "New one"; after saving, a second Bed over the same file must show these three
// names in this order.
TEST_F(CommandListModel, SavingWritesTheRowsAsShown)
{
    WriteFile(Three);
    Bed B(FileName());
    B.Model.setData(B.Model.index(2, 0), QStringLiteral("Goodbye"));
    B.Model.removeRows(0, 1);
    const int Added = B.Model.AddCommand();
    B.Model.setData(B.Model.index(Added, 0), QStringLiteral("New one"));
    B.Model.SaveToDisk();
    EXPECT_FALSE(B.Model.CommandDB().Modified());

    Bed Again(FileName());
    EXPECT_EQ(Again.Names(), (QStringList{QStringLiteral("Next line"), QStringLiteral("Goodbye"), QStringLiteral("New one")}));
}

// The file is overwritten with text that is not a command database; the reload throws, yet must
// still emit one reset so views and Bed agree on the rows.
TEST_F(CommandListModel, AFailedReadStillResetsToAConsistentList)
{
    WriteFile(Three);
    Bed B(FileName());
    QFile File(FileName());
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("not a command list\r\n");
    File.close();
    QSignalSpy Reset(&B.Model, &QAbstractItemModel::modelReset);
    EXPECT_THROW(B.Model.LoadFromDisk(), kesto::Exception);
    EXPECT_EQ(Reset.count(), 1);
    // Whatever was read before the error is what the rows show.
    EXPECT_EQ(B.Model.rowCount(), qMax(B.Model.CommandDB().Commands().Count(), 1));
    EXPECT_EQ(B.Model.IsEmpty(), B.Model.CommandDB().Commands().Count() == 0);
}

} // namespace
