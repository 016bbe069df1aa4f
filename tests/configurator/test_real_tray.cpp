// The program's icon in a real notification area: a private X server (Xvfb) with a tray host
// (wmdocker), driven with xdotool. Skips when those tools are missing.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Program = QStringLiteral(KESTO_PROGRAM);

// Polls Condition until it holds or 20 s have passed.
bool Eventually(const std::function<bool()> &Condition)
{
    // The condition is tried before the deadline is checked, so one that already holds returns at
    // once. After that it is polled every 100 ms.
    const QDeadlineTimer Deadline(20000);
    while (!Condition()) {
        if (Deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

class RealTray : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp ends SetUp and skips the test body. TearDown still runs, but finds
        // nothing running to stop.
        for (const char *Tool : {"Xvfb", "wmdocker", "xdotool", "xwininfo"})
            if (QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty())
                GTEST_SKIP() << Tool << " is not installed (scripts/install-deps.sh)";
        ASSERT_TRUE(Home.isValid());

        // -displayfd: Xvfb picks a free display and names it once it accepts clients.
        Xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
        QByteArray Number;
        // Collects the output until the newline arrives or Xvfb has ended. The state check after
        // the loop tells the two cases apart.
        ASSERT_TRUE(Eventually([&] {
            Xvfb.waitForReadyRead(100);
            Number += Xvfb.readAllStandardOutput();
            return Number.contains('\n') || Xvfb.state() != QProcess::Running;
        }));
        ASSERT_EQ(Xvfb.state(), QProcess::Running) << "Xvfb did not start";

        Env = QProcessEnvironment::systemEnvironment();
        for (const char *Name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_LOGGING_RULES"})
            Env.remove(QLatin1String(Name));
        // The number is trimmed of its newline and given a leading colon, so for example "42\n"
        // becomes ":42".
        Env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(Number.trimmed()));
        Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The runtime, config and data folders all lie in Home, so the program's lock and settings
        // stay inside the temporary folder.
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home.path());
        Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        Env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));

        Docker.setProcessEnvironment(Env);
        Docker.start(QStringLiteral("wmdocker"), {QStringLiteral("-iconsize"), QStringLiteral("24")});
        ASSERT_TRUE(Eventually([&] {
            // The search prints one window ID per line, and the first is taken. The output stays
            // empty until the tray host's window exists.
            Dock = Tool({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Docker$")})
                       .section(QLatin1Char('\n'), 0, 0);
            return !Dock.isEmpty();
        })) << "the tray host did not start";
        // Until its window is mapped the tray counts as present but shows no icon; away from
        // 0,0, where the settings window opens without a window manager.
        Tool({QStringLiteral("xdotool"), QStringLiteral("windowmap"), Dock});
        Tool({QStringLiteral("xdotool"), QStringLiteral("windowmove"), Dock, QStringLiteral("900"), QStringLiteral("700")});
    }

    void TearDown() override
    {
        // The program is stopped first, then the tray host, then the X server, so the clients end
        // before the display they use.
        for (QProcess *P : {&MyKestoMic, &Docker, &Xvfb}) {
            if (P->state() != QProcess::NotRunning) {
                P->terminate();
                P->waitForFinished(10000);
            }
        }
    }

    // Runs an X tool on the private display; its standard output.
    QString Tool(const QStringList &Command, int *ExitCode = nullptr) const
    {
        QProcess P;
        P.setProcessEnvironment(Env);
        P.start(Command.first(), Command.mid(1));
        P.waitForFinished(10000);
        if (ExitCode)
            *ExitCode = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
        return QString::fromLocal8Bit(P.readAllStandardOutput()).trimmed();
    }

    bool SettingsWindowShown() const
    {
        int Code = -1;
        // xdotool search exits with 0 only when it finds a visible window whose name matches one
        // of these patterns.
        Tool({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
              QStringLiteral("^Zuvurez KX Settings$| Configuration Program$|^MyKestoMic$")},
             &Code);
        return Code == 0;
    }

    QTemporaryDir Home;
    QProcessEnvironment Env;
    QProcess Xvfb, Docker, MyKestoMic;
    QString Dock;
};

} // namespace

TEST_F(RealTray, IconAppearsAndADoubleClickOnItOpensTheSettingsWindow)
{
    MyKestoMic.setProcessEnvironment(Env);
    // Reading standard error lets waitForReadyRead wake up on the program's log lines.
    MyKestoMic.setReadChannel(QProcess::StandardError);
    MyKestoMic.start(Program, {QStringLiteral("--no-splash"), QStringLiteral("-v")});
    QString Log;
    ASSERT_TRUE(Eventually([&] {
        MyKestoMic.waitForReadyRead(100);
        Log += QString::fromLocal8Bit(MyKestoMic.readAllStandardError());
        // The loop also ends when the program exits, and the next assertion then shows the log it
        // left.
        return Log.contains(QStringLiteral("tray icon shown after")) || MyKestoMic.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(Log.contains(QStringLiteral("tray icon shown after"))) << Log.toStdString();

    // The icon is a child window of the tray host once it is embedded and mapped.
    const QRegularExpression IconLine(QStringLiteral("^\\s*(0x[0-9a-f]+) \"MyKestoMic\".*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s+\\+(-?\\d+)\\+(-?\\d+)$"),
                                      QRegularExpression::MultilineOption);
    QRegularExpressionMatch Icon;
    ASSERT_TRUE(Eventually([&] {
        Icon = IconLine.match(Tool({QStringLiteral("xwininfo"), QStringLiteral("-children"), QStringLiteral("-id"), Dock}));
        // A matching line is not enough on its own; IsViewable shows the icon window is actually
        // mapped.
        return Icon.hasMatch()
            && Tool({QStringLiteral("xwininfo"), QStringLiteral("-id"), Icon.captured(1)}).contains(QStringLiteral("IsViewable"));
    })) << "the icon never showed in the tray";
    // The icon is shown, but the settings window must not have opened by itself.
    EXPECT_FALSE(SettingsWindowShown());

    // Absolute position of the icon's centre: the last two numbers of its line.
    const int X = Icon.captured(6).toInt() + Icon.captured(2).toInt() / 2;
    const int Y = Icon.captured(7).toInt() + Icon.captured(3).toInt() / 2;
    // Two clicks of button 1, 80 ms apart, make the double click.
    Tool({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QString::number(X), QString::number(Y), QStringLiteral("click"),
          QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    EXPECT_TRUE(Eventually([&] { return SettingsWindowShown(); })) << "no settings window after a double click";
}

int main(int argc, char **argv)
{
    // A core application is enough here, since the tests only run and read other processes.
    QCoreApplication App(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
