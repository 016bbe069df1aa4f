/*
 * Tests the command list and the on-disk command database. The list tests check how Add picks
 * identifiers, how Append, FindByID and IndexOf behave, what an out-of-range index does, and that
 * copies and Assign are deep. The CommandFile fixture gives each test a temporary folder and a
 * fixed file time, and builds its files with WriteCommandDB. Its tests check how LoadFromDisk,
 * SaveToDisk and ReloadIfNeeded treat the Modified flag and the recorded file time when the file
 * is missing, changed, broken or cannot be written. The last test points XDG_DATA_HOME at a
 * temporary folder to check where the default database lives.
 */
#include "umcCommandDB.h"

#include "TestCaseName.h"
#include "umcExceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace kesto::configurator;

namespace {

// ---- identifiers ----

struct IdCase {
    std::string name;
    std::vector<qint32> ids;   // the list before
    int deleteIndex;           // -1: none
    qint32 next;               // what Add gives then
};

// gtest prints a failing parameter with PrintTo, so the output shows the case name instead of the
// raw struct bytes.
void PrintTo(const IdCase &c, std::ostream *os) { *os << c.name; }

class CommandIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(CommandIds, AddGivesOneMoreThanTheLargest)
{
    TDeviceCommands list;
    for (qint32 id : GetParam().ids)
        list.Add()->CommandID = id;
    // The delete comes before the final Add, so Add only sees what is left in the list. In
    // seven_deleted, {3, 7} loses 7, the largest left is 3, and Add gives 4 rather than 8.
    if (GetParam().deleteIndex >= 0)
        list.Delete(GetParam().deleteIndex);
    TDeviceCommand *added = list.Add();
    EXPECT_EQ(added->CommandID, GetParam().next);
    // Add appends at the end whatever order the identifiers are in.
    EXPECT_EQ(list.IndexOf(added), list.Count() - 1);
}

// The cases fix the rule: the next identifier is the largest present plus one, and never below 1.
// {-5, -1} and the empty list both give 1, and {7, 3} gives 8 because position does not matter.
INSTANTIATE_TEST_SUITE_P(Values, CommandIds,
                         ::testing::Values(IdCase{"empty", {}, -1, 1},
                                           IdCase{"three_and_seven", {3, 7}, -1, 8},
                                           IdCase{"seven_deleted", {3, 7}, 1, 4},
                                           IdCase{"descending", {7, 3}, -1, 8},
                                           IdCase{"zero", {0}, -1, 1},
                                           IdCase{"negatives", {-5, -1}, -1, 1},
                                           IdCase{"negative_after_positive", {2, -9}, -1, 3}),
                         CaseName<IdCase>);

TEST(CommandList, AppendKeepsTheIdentifier)
{
    TDeviceCommands list;
    list.Add()->CommandID = 5;
    // Append puts a copy of the given value at the end without renumbering it. The Add after it
    // still gives 6, one more than 5.
    TDeviceCommand zero = TDeviceCommand();
    zero.CommandName = QStringLiteral("zero");
    TDeviceCommand *appended = list.Append(zero);
    EXPECT_EQ(*appended, zero);
    EXPECT_EQ(list.IndexOf(appended), 1);
    EXPECT_EQ(list.Add()->CommandID, 6);
}

TEST(CommandList, FindByIdFindsTheFirstInOrder)
{
    TDeviceCommands list;
    // All three start with identifier 5, so FindByID(5) must choose among duplicates. It returns
    // the first by position, and an identifier no item has gives nullptr.
    for (const char *name : {"first", "second", "third"}) {
        TDeviceCommand *c = list.Add();
        c->CommandName = QString::fromLatin1(name);
        c->CommandID = 5;
    }
    list.GetItem(2)->CommandID = 6;
    EXPECT_EQ(list.FindByID(5), list.GetItem(0));
    EXPECT_EQ(list.FindByID(6), list.GetItem(2));
    EXPECT_EQ(list.FindByID(7), nullptr);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
}

TEST(CommandList, OutOfRangeIndexIsAListError)
{
    TDeviceCommands list;
    list.Add();
    // Index 1 is one past the only item. Reading or deleting out of range throws EListError and
    // leaves the count unchanged.
    EXPECT_THROW(list.GetItem(1), kesto::EListError);
    EXPECT_THROW(list.Delete(-1), kesto::EListError);
    EXPECT_EQ(list.Count(), 1);
}

TEST(CommandList, CopiesAreDeep)
{
    TDeviceCommands source;
    source.Add()->CommandName = QStringLiteral("one");
    // The path does not exist, but this test only uses the in-memory list.
    TCommandDB db(QStringLiteral("/nonexistent/commands.dat"));
    db.SetCommands(source);
    // Changes to the source after SetCommands must not reach the database: its item is a separate
    // object that keeps the old name and count.
    source.GetItem(0)->CommandName = QStringLiteral("changed");
    source.Add();

    ASSERT_EQ(db.Commands().Count(), 1);
    EXPECT_NE(db.Commands().GetItem(0), source.GetItem(0));
    EXPECT_EQ(db.Commands().GetItem(0)->CommandName, QStringLiteral("one"));
    EXPECT_FALSE(db.Modified());

    // The copy constructor is deep as well. Changing the copy leaves the database's item at
    // identifier 1, the one Add gave it in the empty source list.
    TDeviceCommands copy(db.Commands());
    copy.GetItem(0)->CommandID = 99;
    EXPECT_EQ(db.Commands().GetItem(0)->CommandID, 1);
}

TEST(CommandList, AssignCopiesEveryField)
{
    // Every field gets a value other than its default, so a field that Assign skipped would make
    // the comparison fail.
    TDeviceCommand source{QStringLiteral("n"), 12, QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("w"), ctKeystrokes};
    TDeviceCommand target;
    target.Assign(source);
    EXPECT_EQ(target, source);
}

// ---- the file ----

class CommandFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path() const { return folder.filePath(QStringLiteral("commands.dat")); }

    // Truncate stops a shorter rewrite from leaving old bytes behind. Setting the time afterwards
    // lets a test control what ReloadIfNeeded compares against.
    void writeFile(const QByteArray &text, const QDateTime &time) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    static QByteArray fileWith(const QString &name, qint32 id)
    {
        TDeviceCommands list;
        TDeviceCommand *c = list.Add();
        c->CommandName = name;
        c->CommandID = id;
        return WriteCommandDB(list);
    }

    QTemporaryDir folder;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000);
};

TEST_F(CommandFile, MissingFileIsAnEmptyDatabase)
{
    TCommandDB db(path());
    // Loading a missing file is not an error: it empties the list, clears Modified, and
    // identifiers start again at 1.
    db.Commands().Add();
    db.SetModified();
    db.LoadFromDisk();
    EXPECT_EQ(db.Commands().Count(), 0);
    EXPECT_FALSE(db.Modified());
    EXPECT_EQ(db.Commands().Add()->CommandID, 1);
}

TEST_F(CommandFile, SaveWritesTheTextAndLoadReadsItBack)
{
    TCommandDB db(path());
    TDeviceCommand *c = db.Commands().Add();
    c->CommandName = QStringLiteral("Don't stop");
    c->CommandText = QStringLiteral("a\r\nb");
    db.SetModified();
    db.SaveToDisk();
    EXPECT_FALSE(db.Modified());

    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), WriteCommandDB(db.Commands()));

    TCommandDB other(path());
    other.SetModified();
    other.LoadFromDisk();
    EXPECT_EQ(other.Commands(), db.Commands());
    EXPECT_FALSE(other.Modified());
}

TEST_F(CommandFile, BadFileKeepsModifiedAndTimeSoTheNextReloadTriesAgain)
{
    const QByteArray good = fileWith(QStringLiteral("kept"), 3);
    QByteArray bad = good;
    bad.replace("    end>", "    end\r\n    item\r\n      Colour = 1\r\n    end>");
    writeFile(bad, time);

    TCommandDB db(path());
    db.SetModified();
    try {
        db.LoadFromDisk();
        FAIL() << "no error";
    } catch (const kesto::Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Line 9: "))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(path()));
    }
    // The item finished before the bad line is kept and Modified stays set, so a failed load
    // neither drops what was read nor marks the list as matching the file.
    ASSERT_EQ(db.Commands().Count(), 1);
    EXPECT_EQ(db.Commands().GetItem(0)->CommandName, QStringLiteral("kept"));
    EXPECT_TRUE(db.Modified());
    // The failed load recorded no file time, so ReloadIfNeeded reads the unchanged broken file
    // again and throws again.
    EXPECT_THROW(db.ReloadIfNeeded(), kesto::Exception);

    // Fixed with the same time: a recorded time would have hidden the change.
    writeFile(fileWith(QStringLiteral("fixed"), 4), time);
    // The fixed file has the same time as the broken one, yet it is read, because nothing was
    // recorded after the failure.
    db.ReloadIfNeeded();
    ASSERT_EQ(db.Commands().Count(), 1);
    EXPECT_EQ(db.Commands().GetItem(0)->CommandName, QStringLiteral("fixed"));
    EXPECT_FALSE(db.Modified());
}

TEST_F(CommandFile, ReloadOnlyWhenTheFileTimeChanged)
{
    writeFile(fileWith(QStringLiteral("first"), 1), time);
    TCommandDB bridge(path());
    bridge.LoadFromDisk();

    // While the file time is unchanged, ReloadIfNeeded keeps the list as it is, so the extra item
    // survives.
    bridge.Commands().Add(); // an unsaved change shows whether a reload happened
    bridge.ReloadIfNeeded();
    EXPECT_EQ(bridge.Commands().Count(), 2);

    TCommandDB editor(path());
    editor.LoadFromDisk();
    editor.Commands().GetItem(0)->CommandName = QStringLiteral("second");
    editor.SaveToDisk();
    QFile saved(path());
    // QFileDevice::setFileTime needs an open file. Moving the time ten seconds past the one bridge
    // recorded makes sure the change is seen.
    ASSERT_TRUE(saved.open(QIODevice::ReadWrite));
    ASSERT_TRUE(saved.setFileTime(time.addSecs(10), QFileDevice::FileModificationTime));
    saved.close();

    // The time differs, so the list is replaced from the file and the unsaved extra item is
    // dropped without asking.
    bridge.ReloadIfNeeded();
    ASSERT_EQ(bridge.Commands().Count(), 1);
    EXPECT_EQ(bridge.Commands().GetItem(0)->CommandName, QStringLiteral("second"));

    // A file that disappears reloads as an empty database.
    ASSERT_TRUE(QFile::remove(path()));
    bridge.ReloadIfNeeded();
    EXPECT_EQ(bridge.Commands().Count(), 0);
}

TEST_F(CommandFile, SaveIntoAFolderThatCannotBeMadeKeepsModified)
{
    // A plain file named "plain" sits where the database folder would have to be made, so
    // SaveToDisk cannot create that folder.
    QFile blocker(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TCommandDB db(folder.filePath(QStringLiteral("plain/commands.dat")));
    db.Commands().Add();
    db.SetModified();
    EXPECT_THROW(db.SaveToDisk(), kesto::EFileError);
    EXPECT_TRUE(db.Modified());
}

TEST_F(CommandFile, UnreadableFileIsAnError)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("commands.dat")));
    TCommandDB db(path());
    db.SetModified();
    EXPECT_THROW(db.LoadFromDisk(), kesto::Exception);
    EXPECT_TRUE(db.Modified());
}

// The default file: in the per-user data folder, which is made on the way.
TEST(CommandDefaultFile, LivesInTheDataFolderWhichIsCreated)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Keeps any existing XDG_DATA_HOME so it can be put back afterwards. QStandardPaths on
    // Unix-like systems takes the per-user data folder from this variable.
    std::optional<QByteArray> saved;
    if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));

    TCommandDB db;
    const QString expected = home.filePath(QStringLiteral("data/Vantrel Speech/MyKestoMic/commands.dat"));
    // Checked right after construction and before any save, so it is the constructor that made the
    // folder.
    const bool folderMade = QDir(home.filePath(QStringLiteral("data/Vantrel Speech/MyKestoMic"))).exists();
    db.Commands().Add()->CommandName = QStringLiteral("n");
    bool savedThere = false;
    // The exception is caught so the environment below is restored even when the save throws;
    // savedThere then stays false.
    try {
        db.SaveToDisk();
        savedThere = QFile::exists(expected);
    } catch (const kesto::Exception &) {
    }

    if (saved)
        qputenv("XDG_DATA_HOME", *saved);
    else
        qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(db.FileName(), expected);
    EXPECT_TRUE(folderMade);
    EXPECT_TRUE(savedThere);
}

} // namespace
