// The built program, started as a user starts it: options, the log of its start, and the
// second copy that is turned away.
#include "ChildLines.h"
#include "PrivateFolders.h"
#include "umcSingleInstance.h"
#include "umcVersion.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// KESTO_PROGRAM is the path of the built program, given when the tests are built.
const QString Program = QStringLiteral(KESTO_PROGRAM);

class ProgramStart : public ::testing::Test {
protected:
    // Every test runs the program with Home's folders, so an invalid Home stops the test in SetUp.
    void SetUp() override { ASSERT_TRUE(Home.isValid()); }

    // Offscreen unless Platform is empty (then without any display), with folders of its own.
    QProcessEnvironment Environment(const QString &Platform = QStringLiteral("offscreen")) const
    {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        // The display and session variables are removed so the program cannot reach the desktop
        // session running the tests. The logging rules are removed so the user's own rules cannot
        // add or hide the log lines read below.
        for (const char *Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "QT_LOGGING_RULES"})
            Env.remove(QLatin1String(Name));
        if (!Platform.isEmpty())
            Env.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform);
        Home.addTo(Env);
        return Env;
    }

    struct TRun {
        int ExitCode = -1;
        QString Out, Err;
    };
    // Waits up to 60 s for the program to end. A timeout or a crash is recorded as a failure, but
    // whatever output was read is still returned.
    TRun Run(const QStringList &Arguments, const QProcessEnvironment &Env) const
    {
        QProcess P;
        P.setProcessEnvironment(Env);
        P.start(Program, Arguments);
        EXPECT_TRUE(P.waitForFinished(60000)) << Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
        return {P.exitCode(), QString::fromLocal8Bit(P.readAllStandardOutput()), QString::fromLocal8Bit(P.readAllStandardError())};
    }

    // Reads P's standard error until it holds Text; false when P ended first.
    static bool WaitForLog(QProcess &P, const QString &Text, QString &Seen)
    {
        // Seen receives all text read so far even when the wait fails, so the failure message
        // shows how far the start got.
        P.waitForStarted(60000);
        kesto::test::ChildLines Log(P, QProcess::StandardError);
        const bool Found = Log.waitForText(Text, 60000);
        Seen = Log.text();
        return Found;
    }

    kesto::test::PrivateFolders Home;
};

} // namespace

TEST_F(ProgramStart, HelpAndVersionAnswerWithoutADisplay)
{
    // An empty platform leaves no display at all, so --help and --version must answer before
    // anything needs one.
    const TRun Help = Run({QStringLiteral("--help")}, Environment(QString()));
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_TRUE(Help.Out.startsWith(QStringLiteral("Usage: MyKestoMic [options]"))) << Help.Out.toStdString();
    EXPECT_TRUE(Help.Err.isEmpty()) << Help.Err.toStdString();

    const TRun Version = Run({QStringLiteral("--version")}, Environment(QString()));
    EXPECT_EQ(Version.ExitCode, 0);
    // The version output must be exactly the name, a blank, the version text and a newline.
    EXPECT_EQ(Version.Out, QStringLiteral("MyKestoMic %1\n").arg(ProgramVersionText()));
}

TEST_F(ProgramStart, AMistakenArgumentEndsWithStatusTwo)
{
    const struct {
        const char *Argument;
        const char *Message;
    } Cases[] = {{"--bogus", "MyKestoMic: unknown option '--bogus'\n"},
                 {"profile.kpo", "MyKestoMic: unexpected argument 'profile.kpo'\n"},
                 {"-vvv", "MyKestoMic: unknown option '-vvv'\n"},
                 {"--no-splash=1", "MyKestoMic: '--no-splash=1': '--no-splash' takes no value\n"}};
    // Each wrong argument is a separate run. Only the start of the error output is compared, so
    // further text may follow the message.
    for (const auto &C : Cases) {
        const TRun R = Run({QLatin1String(C.Argument)}, Environment());
        EXPECT_EQ(R.ExitCode, 2) << C.Argument;
        EXPECT_TRUE(R.Err.startsWith(QLatin1String(C.Message))) << R.Err.toStdString();
    }
}

TEST_F(ProgramStart, SecondCopyIsTurnedAwayWhileTheFirstRunsOn)
{
    QProcess First;
    First.setProcessEnvironment(Environment());
    First.start(Program, {QStringLiteral("-v"), QStringLiteral("--no-splash")});
    QString Log;
    // Offscreen has no notification area: the first copy opens its settings window instead.
    ASSERT_TRUE(WaitForLog(First, QStringLiteral("opening the settings window"), Log)) << Log.toStdString();

    const TRun Second = Run({QStringLiteral("--no-splash")}, Environment());
    EXPECT_EQ(Second.ExitCode, 1);
    // The turned-away copy prints only this text, and the first copy keeps running.
    EXPECT_EQ(Second.Err, QLatin1String(AlreadyActiveText) + QLatin1Char('\n'));
    EXPECT_EQ(First.state(), QProcess::Running);

    // Ending the first copy here keeps it from outliving the test.
    First.terminate();
    EXPECT_TRUE(First.waitForFinished(60000));
}

TEST_F(ProgramStart, WithoutAPrivateRuntimeFolderTheProgramStartsWithoutTheLockAndSaysSo)
{
    // Each copy runs in a current folder of the test's: a lock there could be taken by anyone.
    const QString Cwd = Home.filePath(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(Cwd));
    QProcessEnvironment Env = Environment();
    // Without XDG_RUNTIME_DIR the program has no private runtime folder to put its lock in.
    Env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess First;
    First.setProcessEnvironment(Env);
    First.setWorkingDirectory(Cwd);
    First.start(Program, {QStringLiteral("-v"), QStringLiteral("--no-splash")});
    QString Log;
    ASSERT_TRUE(WaitForLog(First, QStringLiteral("opening the settings window"), Log)) << Log.toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("no private runtime folder (XDG_RUNTIME_DIR): starting without the single-instance lock")))
        << Log.toStdString();
    // An empty current folder shows that no lock file was created there instead.
    EXPECT_TRUE(QDir(Cwd).isEmpty()) << "no lock file in the current folder";
    First.terminate();
    EXPECT_TRUE(First.waitForFinished(60000));
}

TEST_F(ProgramStart, WithoutTheKitTheStartUpErrorIsShownAndTheProgramEndsWithStatusOne)
{
    // A copy of the program with no kit beside it, in a home where none is registered.
    const QString Alone = Home.filePath(QStringLiteral("alone"));
    ASSERT_TRUE(QDir().mkpath(Alone));
    const QString Copy = Alone + QStringLiteral("/MyKestoMic");
    // Only the program file is copied, so there is no kit beside the copy.
    ASSERT_TRUE(QFile::copy(Program, Copy));
    QProcess P;
    P.setProcessEnvironment(Environment());
    P.start(Copy, {QStringLiteral("-v"), QStringLiteral("--no-splash")});
    ASSERT_TRUE(P.waitForFinished(60000));
    const QString Err = QString::fromLocal8Bit(P.readAllStandardError());
    EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
    // The error output goes into the failure message, because it holds the reason for any other
    // status.
    EXPECT_EQ(P.exitCode(), 1) << Err.toStdString();
    EXPECT_TRUE(Err.contains(QStringLiteral("MyKestoMic: The device kit"))) << Err.toStdString();
    // Ended before the tray module started.
    EXPECT_FALSE(Err.contains(QStringLiteral("opening the settings window"))) << Err.toStdString();
}
