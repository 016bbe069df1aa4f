/*
 * Tests the guard that lets only one copy of the program run. A TSingleInstance built on a folder
 * takes a lock file there. While it lives, other copies are refused, whether they run in this
 * process or in a separate probe program. The probe is run with the folder and "try" to answer
 * once by its exit code, or with "hold" to keep the lock until its input is closed or it is
 * killed. The tests cover the lock file's name and removal, the default folder taken from
 * XDG_RUNTIME_DIR, takeover after a killed holder, and the cases where no lock can be made, which
 * still let the program start.
 */
#include "ChildLines.h"
#include "umcSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kesto;

namespace {

// Path of the helper program, fixed at build time; every cross-process check starts it.
const QString Probe = QStringLiteral(KESTO_SINGLE_INSTANCE_PROBE);

// Runs another copy that only asks; true when it would have been the first.
bool OtherCopyIsFirst(const QString &Folder)
{
    QProcess Other;
    Other.start(Probe, {Folder, QStringLiteral("try")});
    EXPECT_TRUE(Other.waitForFinished(-1));
    EXPECT_EQ(Other.exitStatus(), QProcess::NormalExit);
    // Exit code 0 means the probe took the lock and 1 that it was refused; any other code is
    // reported as a failure here, and the function then returns false.
    EXPECT_TRUE(Other.exitCode() == 0 || Other.exitCode() == 1) << Other.exitCode();
    return Other.exitCode() == 0;
}

// Starts another copy that holds the lock until it is told to end or killed; returns its
// answer line.
QByteArray StartHolder(QProcess &Holder, const QString &Folder)
{
    Holder.start(Probe, {Folder, QStringLiteral("hold")});
    if (!Holder.waitForStarted(-1))
        return {};
    // Reads the holder's first output line; callers compare it with "held", so the lock is surely
    // taken before the test goes on, and an empty answer fails that comparison.
    return kesto::test::ChildLines(Holder).next(60000).trimmed().toUtf8();
}

} // namespace

TEST(SingleInstance, TextsForTheLaterWindow)
{
    // The lock file name used below is SingleInstanceName followed by ".lock".
    EXPECT_STREQ(SingleInstanceName, "MyKestoMic Application");
    EXPECT_STREQ(AlreadyActiveText, "MyKestoMic is Already Active!");
}

TEST(SingleInstance, FirstCopyHoldsLockFileNamedAfterTheLockUntilDestroyed)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString File = QDir(Dir.path()).filePath(QStringLiteral("MyKestoMic Application.lock"));
    {
        TSingleInstance Guard(Dir.path());
        EXPECT_TRUE(Guard.IsFirst());
        EXPECT_EQ(Guard.LockFilePath(), File);
        EXPECT_TRUE(QFile::exists(File));
    }
    // Leaving the scope runs the guard's destructor, which removes the lock file.
    EXPECT_FALSE(QFile::exists(File));
}

TEST(SingleInstance, DefaultFolderIsTheRuntimeFolder)
{
    QTemporaryDir Dir;   // owner-only, as the runtime folder must be
    ASSERT_TRUE(Dir.isValid());
    // The variable is restored right after the call so later tests see the environment unchanged.
    const QByteArray Saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    const QString Folder = DefaultInstanceFolder();
    qputenv("XDG_RUNTIME_DIR", Saved);
    EXPECT_EQ(Folder, Dir.path());
}

TEST(SingleInstance, SecondCopyIsRefusedWhileTheFirstLivesAndLetInAfter)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    auto First = std::make_unique<TSingleInstance>(Dir.path());
    ASSERT_TRUE(First->IsFirst());
    // Refused while First lives; once reset releases the lock, the same probe gets in.
    EXPECT_FALSE(OtherCopyIsFirst(Dir.path()));
    First.reset();
    EXPECT_TRUE(OtherCopyIsFirst(Dir.path()));
}

TEST(SingleInstance, ThisCopyIsRefusedWhileAnotherHoldsTheLock)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QProcess Holder;
    ASSERT_EQ(StartHolder(Holder, Dir.path()), QByteArray("held"));
    // The in-process guard sees a lock held by another process, the opposite direction of the test
    // above.
    EXPECT_FALSE(TSingleInstance(Dir.path()).IsFirst());
    // Closing the holder's input tells it to release the lock and exit with 0.
    Holder.closeWriteChannel();
    ASSERT_TRUE(Holder.waitForFinished(-1));
    EXPECT_EQ(Holder.exitCode(), 0);
    EXPECT_TRUE(TSingleInstance(Dir.path()).IsFirst());
}

TEST(SingleInstance, LockOfAKilledCopyIsTakenOver)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QProcess Holder;
    ASSERT_EQ(StartHolder(Holder, Dir.path()), QByteArray("held"));
    Holder.kill();   // SIGKILL: no chance to remove the file
    ASSERT_TRUE(Holder.waitForFinished(-1));
    EXPECT_EQ(Holder.exitStatus(), QProcess::CrashExit);

    // The stale file is still there, so the takeover below must come from the lock being free, not
    // from the file being gone.
    ASSERT_TRUE(QFile::exists(QDir(Dir.path()).filePath(QStringLiteral("MyKestoMic Application.lock"))));

    TSingleInstance Guard(Dir.path());
    EXPECT_TRUE(Guard.IsFirst());
    // The new owner really holds the lock: a probe is now refused.
    EXPECT_FALSE(OtherCopyIsFirst(Dir.path()));
}

TEST(SingleInstance, ALockThatCannotBeMadeDoesNotKeepTheProgramOut)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // A folder that does not exist makes the lock impossible; the guard then reports first, so the
    // program still starts.
    EXPECT_TRUE(TSingleInstance(QDir(Dir.path()).filePath(QStringLiteral("missing"))).IsFirst());
}

TEST(SingleInstance, WithoutAPrivateFolderNoLockIsMadeAnywhere)
{
    // The current folder stands for any place a relative lock path would land in.
    QTemporaryDir Cwd;
    ASSERT_TRUE(Cwd.isValid());
    const QString Saved = QDir::currentPath();
    // An empty current folder lets the check below catch any file a relative path would have
    // created.
    ASSERT_TRUE(QDir::setCurrent(Cwd.path()));
    {
        TSingleInstance Guard{QString()};
        EXPECT_TRUE(Guard.IsFirst());
        EXPECT_TRUE(Guard.LockFilePath().isEmpty());
        // A second copy without a folder starts as well: there is nothing it could share.
        EXPECT_TRUE(TSingleInstance(QString()).IsFirst());
        // Hidden entries are included so that a dot-file would be caught as well.
        EXPECT_TRUE(QDir(Cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
    QDir::setCurrent(Saved);
}
