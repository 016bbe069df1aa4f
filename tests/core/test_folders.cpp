/*
 * Tests for the helpers that derive application folders under XDG_DATA_HOME, create them on demand
 * and return the path with or without a trailing '/'. The fixture points XDG_DATA_HOME at a
 * temporary directory in SetUp and puts back the earlier value, or unsets it, in TearDown, so no
 * test touches the real data home. The kFolders table pairs each getter with the suffix it must
 * append, and the loops walk it. The last test checks PrivateRuntimeFolder separately: it accepts
 * XDG_RUNTIME_DIR only when it names an absolute, existing, owner-only directory that is not a
 * symbolic link.
 */
#include "umcUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace kesto;

namespace {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs, so nothing is ever written below
        // a data home that could not be made temporary.
        ASSERT_TRUE(m_dir.isValid());
        // Unset and set-to-empty are told apart here, so TearDown can restore exactly the earlier
        // state.
        if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
            m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // The default data home is "<tmp>/data"; the test of the data file paths builds its
        // expectation from this same path.
        setDataHome(m_dir.path() + QStringLiteral("/data"));
    }

    void TearDown() override
    {
        if (m_savedDataHome)
            qputenv("XDG_DATA_HOME", *m_savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // QFile::encodeName converts to the local 8-bit file name encoding, so a temporary path with
    // non-ASCII characters survives the round trip through the environment.
    static void setDataHome(const QString &path) { qputenv("XDG_DATA_HOME", QFile::encodeName(path)); }

    static bool isDir(const QString &path) { return QFileInfo(path).isDir(); }

    QTemporaryDir m_dir;
    // nullopt means the variable was not set before the test.
    std::optional<QByteArray> m_savedDataHome;
};

struct Folder {
    const char *name;
    // The getter; its bool asks for a trailing '/'.
    QString (*get)(bool);
    // Appended to the data home this gives the folder without its trailing '/'.
    QString below; // below XDG_DATA_HOME
};

const Folder kFolders[] = {
    {"AppDataFolder", AppDataFolder, QStringLiteral("/Vantrel Speech/MyKestoMic")},
    {"ProfilesFolder", ProfilesFolder, QStringLiteral("/Vantrel Speech/MyKestoMic/Profiles")},
    {"FirmwareFolder", FirmwareFolder, QStringLiteral("/Vantrel Speech/MyKestoMic/Firmware")},
};

} // namespace

TEST_F(FolderTest, EachCallCreatesItsFolderWithOrWithoutDelimiter)
{
    // Gives every call its own data home: 3 folders times 2 delimiter settings use home1 to home6.
    int fresh = 0;
    for (const Folder &folder : kFolders) {
        for (bool delimiter : {true, false}) {
            // A data home of its own, so this very call has to create everything.
            const QString home = m_dir.path() + QStringLiteral("/home%1").arg(++fresh);
            setDataHome(home);
            const QString expected = home + folder.below;

            const QString path = folder.get(delimiter);
            EXPECT_EQ(path, delimiter ? expected + QLatin1Char('/') : expected) << folder.name << ' ' << delimiter;
            // The directory itself is checked, not just the returned string, so a getter that only
            // builds the path fails here.
            EXPECT_TRUE(isDir(expected)) << folder.name << ' ' << delimiter;
        }
    }
}

TEST_F(FolderTest, DataHomeAndMissingParentsAreCreated)
{
    // Three levels that do not exist yet; the call has to create every missing parent, not just
    // the last folder.
    const QString home = m_dir.path() + QStringLiteral("/not/yet/there");
    setDataHome(home);
    EXPECT_EQ(FirmwareFolder(false), home + QStringLiteral("/Vantrel Speech/MyKestoMic/Firmware"));
    EXPECT_TRUE(isDir(home + QStringLiteral("/Vantrel Speech/MyKestoMic/Firmware")));
}

TEST_F(FolderTest, ExistingFolderIsKeptWithItsFiles)
{
    // The first call creates the folder below the fixture's data home, and the trailing '/' lets a
    // file name be appended directly.
    const QString profiles = ProfilesFolder(true);
    QFile file(profiles + QStringLiteral("2E5A0001Ward.kpo"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // A second call on an existing folder returns the same path and leaves its contents in place.
    EXPECT_EQ(ProfilesFolder(true), profiles);
    EXPECT_TRUE(QFileInfo::exists(file.fileName()));
}

TEST_F(FolderTest, FolderThatCannotBeCreatedIsStillReturned)
{
    // A regular file where the data home would be.
    const QString home = m_dir.path() + QStringLiteral("/blocked");
    // A regular file at the data home path makes every directory creation below it fail.
    QFile blocker(home);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setDataHome(home);

    for (const Folder &folder : kFolders) {
        // Although creation fails, both path forms are still returned, so callers get a path
        // rather than an error.
        EXPECT_EQ(folder.get(true), home + folder.below + QLatin1Char('/')) << folder.name;
        EXPECT_EQ(folder.get(false), home + folder.below) << folder.name;
        EXPECT_FALSE(QFileInfo::exists(home + folder.below)) << folder.name;
    }
}

TEST_F(FolderTest, DataFilesLiveDirectlyInTheAppDataFolder)
{
    const QString base = m_dir.path() + QStringLiteral("/data/Vantrel Speech/MyKestoMic/");
    EXPECT_EQ(CommandsFilePath(), base + QStringLiteral("commands.dat"));
    EXPECT_EQ(UpdateLogFilePath(), base + QStringLiteral("wupdate.log"));
    EXPECT_EQ(WindowPlacementFilePath(), base + QStringLiteral("fmcConfig.ini"));
    // So the caller can create the file at once.
    EXPECT_TRUE(isDir(base));
}

// Not a fixture test: it changes XDG_RUNTIME_DIR itself and saves and restores it by hand.
TEST(PrivateRuntimeFolder, OnlyAFolderOfThisUserAloneCounts)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString owned = root.filePath(QStringLiteral("owned"));
    const QString open = root.filePath(QStringLiteral("open"));
    const QString file = root.filePath(QStringLiteral("file"));
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkdir(owned) && QDir().mkdir(open));
    // Mode 0700, the only form accepted.
    ASSERT_TRUE(QFile::setPermissions(owned, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Mode 0705: read and execute for others are enough to get it rejected.
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // The open result is not checked; the case only needs something at this path that is not a
    // directory.
    QFile(file).open(QIODevice::WriteOnly);
    // A link to the accepted folder is still refused, so the link is not followed.
    ASSERT_TRUE(QFile::link(owned, link));

    struct Case {
        const char *why;
        std::optional<QString> value; // nullopt: unset
        QString expected;
    };
    // Only the first two cases yield a path, and the trailing separator is dropped from the
    // result; unset and empty both give an empty string.
    const Case cases[] = {
        {"owner-only folder", owned, owned},
        {"trailing separator", owned + QLatin1Char('/'), owned},
        {"unset", std::nullopt, QString()},
        {"empty", QString(), QString()},
        {"relative", QStringLiteral("owned"), QString()},
        {"missing", root.filePath(QStringLiteral("missing")), QString()},
        {"others may enter", open, QString()},
        {"a file", file, QString()},
        {"a link to a good folder", link, QString()},
    };
    const std::optional<QByteArray> saved =
        qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt;
    for (const Case &c : cases) {
        if (c.value)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.value));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(PrivateRuntimeFolder(), c.expected) << c.why;
    }
    if (saved)
        qputenv("XDG_RUNTIME_DIR", *saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
