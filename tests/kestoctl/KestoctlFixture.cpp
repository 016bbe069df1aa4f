/*
 * Runs kestoctl as a child process for end-to-end tests and collects each run's exit status and
 * both outputs into an Outcome. SetUp builds one environment that every run uses: XDG_CONFIG_HOME
 * and XDG_DATA_HOME point inside a temporary home, and TSAN_OPTIONS names the suppressions file.
 * ctl runs the program through QProcess with both outputs on pipes. ctlOnTerminal spawns it
 * directly, with standard error on a pseudo-terminal and standard output on a pipe.
 * KestoctlOnDevsim first starts kesto-devsim and reads LD_PRELOAD and UMOCKDEV_DIR from its hint
 * line, so later runs see the simulated devices; the control client then queries and drives them.
 */
#include "KestoctlFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kesto::e2e {

namespace {
// Bounds each run in ctl and ctlOnTerminal at 120000 ms, that is two minutes; a run still going
// then is killed and reported as a test failure.
constexpr int RunTimeoutMs = 120000;
} // namespace

// Adds no newline between the parts, so each output's own trailing newline is what ends it before
// the next heading; a crashed or timed-out run shows "exit -1".
QString show(const Outcome &o)
{
    return QStringLiteral("exit %1\nstdout:\n%2stderr:\n%3").arg(o.exitCode).arg(o.out, o.err);
}

// Any line from ASan, TSan or UBSan fails the current test and prints the whole standard error, so
// a sanitizer report never passes unnoticed.
void expectNoSanitizerReport(const QString &err)
{
    EXPECT_FALSE(err.contains(QLatin1String("Sanitizer")) || err.contains(QLatin1String("runtime error:"))) << err.toStdString();
}

void Kestoctl::SetUp()
{
    // Every redirected folder and the devsim control socket lie inside home, so nothing can run
    // without it.
    ASSERT_TRUE(home.isValid());
    environment = QProcessEnvironment::systemEnvironment();
    // Never the user's own settings, registrations or profiles.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // Given to every child, since the environment built here is the one that ctl, ctlOnTerminal
    // and Monitor all pass on.
    environment.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("suppressions=" KESTOCTL_TSAN_SUPPRESSIONS));
}

Outcome Kestoctl::ctl(const QStringList &arguments, const QString &program)
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    Outcome o;
    // Covers both a start failure and a run past the timeout; the child is killed and waited for
    // so that none outlives the test, and exitCode stays -1.
    if (!p.waitForStarted() || !p.waitForFinished(RunTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "kestoctl " << arguments.join(QLatin1Char(' ')).toStdString() << " did not end";
    } else if (p.exitStatus() == QProcess::NormalExit) {
        o.exitCode = p.exitCode();
    }
    // Read only after the process has ended, also after a kill, so the failure message still shows
    // whatever came out before.
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    expectNoSanitizerReport(o.err);
    return o;
}

Outcome Kestoctl::ctlOnTerminal(const QStringList &arguments)
{
    Outcome o;
    // O_NOCTTY keeps this process from taking the terminal as its controlling terminal; grantpt
    // and unlockpt must succeed before ptsname's side can be opened.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        if (terminal >= 0)
            ::close(terminal);
        return o;
    }
    const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int output[2] = {-1, -1};
    if (side < 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no terminal side or pipe";
        ::close(terminal);
        if (side >= 0)
            ::close(side);
        return o;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child only: standard input reads nothing, standard output goes to
    // the pipe's write end, and standard error goes to the terminal side.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, side, 2);
    const QByteArray program = QFile::encodeName(QStringLiteral(KESTOCTL_PATH));
    // argv and envp point into these byte arrays, so the arrays must stay alive and unchanged
    // until posix_spawn returns; argv[0] is the program path.
    std::vector<QByteArray> argvBytes{program};
    for (const QString &a : arguments)
        argvBytes.push_back(a.toUtf8());
    std::vector<QByteArray> envBytes;
    for (const QString &e : environment.toStringList())
        envBytes.push_back(e.toUtf8());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argvBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    // The parent closes its copies of the terminal side and the pipe's write end here. Otherwise
    // the pipe would never reach end of file and the terminal would never report EIO, and the loop
    // would wait until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(side);
    ::close(output[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "kestoctl did not start: " << spawned;
        ::close(terminal);
        ::close(output[0]);
        return o;
    }
    // Both read until they end (the terminal with EIO once the program's side is closed).
    QByteArray err, out;
    // Index 0 (the terminal) fills err and index 1 (the pipe) fills out, matching into[].
    pollfd fds[2] = {{terminal, POLLIN, 0}, {output[0], POLLIN, 0}};
    QByteArray *into[2] = {&err, &out};
    const QDeadlineTimer deadline(RunTimeoutMs);
    int open = 2;
    while (open > 0 && !deadline.hasExpired()) {
        // The wait is at most 1000 ms, so the deadline is checked at least once a second: with
        // 120000 ms left it waits 1000, with 300 left it waits 300. A poll error leaves the loop
        // with streams still open.
        if (::poll(fds, 2, int(std::min<qint64>(deadline.remainingTime(), 1000))) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, so a hang-up is seen as the 0 or -1 that
            // closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, n);
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Streams still open mean the deadline passed or poll failed, and the child may still be
    // running.
    if (open > 0) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << "kestoctl " << arguments.join(QLatin1Char(' ')).toStdString() << " did not end";
    }
    // waitpid reaps the child in every case, also after SIGKILL.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    ::close(output[0]);
    // A child killed here or ended by a signal leaves exitCode at -1.
    if (open == 0 && WIFEXITED(status))
        o.exitCode = WEXITSTATUS(status);
    o.out = QString::fromUtf8(out);
    o.err = QString::fromUtf8(err);
    expectNoSanitizerReport(o.err);
    return o;
}

QStringList KestoctlOnDevsim::devsimDevices() const
{
    // Two devices in this order, so the microphone is index 0 and the pedal index 1; subclasses
    // can override this to change the setup.
    return {QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--device"), QStringLiteral("0x7301,serial=PEDAL")};
}

void KestoctlOnDevsim::SetUp()
{
    Kestoctl::SetUp();
    // The control socket lies inside the temporary home, so each test has its own.
    const QString control = home.filePath(QStringLiteral("control"));
    devsim = std::make_unique<DevsimRun>(devsimDevices() + QStringList{QStringLiteral("--control"), control});
    // Without a command, kesto-devsim tells how to run a program in its test bed.
    static const QRegularExpression hint(QStringLiteral("LD_PRELOAD=(\\S+) UMOCKDEV_DIR=(\\S+) <program>"));
    QRegularExpressionMatch match;
    // Each round waits up to 5 ms for more output and tries the hint again. The wait also ends if
    // kesto-devsim exits, so a failed start is reported instead of running into the waitUntil
    // timeout.
    waitUntil([&] {
        devsim->process().waitForReadyRead(5);
        match = hint.match(devsim->standardError());
        return match.hasMatch() || devsim->process().state() == QProcess::NotRunning;
    });
    // A missing umockdev library skips the test instead of failing it.
    if (devsim->standardError().contains(QLatin1String("cannot load libumockdev-preload")))
        GTEST_SKIP() << "umockdev is not installed";
    ASSERT_TRUE(match.hasMatch()) << devsim->standardError().toStdString();
    ASSERT_TRUE(client.connectTo(control));

    // Appends to any inherited value with ":" between: "detect_leaks=1" becomes
    // "detect_leaks=1:verify_asan_link_order=0". The LD_PRELOAD below puts umockdev's library
    // ahead of the ASan runtime, and this option turns off ASan's check of that order.
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1verify_asan_link_order=0").arg(asan.isEmpty() ? QString() : QStringLiteral(":"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    // kesto-devsim's own, with what it inherited from this process.
    environment.insert(QStringLiteral("LD_PRELOAD"), match.captured(1));
    environment.insert(QStringLiteral("UMOCKDEV_DIR"), match.captured(2));
}

void KestoctlOnDevsim::TearDown()
{
    // SetUp may have stopped, for example by an assertion, before devsim was made.
    if (!devsim)
        return;
    // A kesto-devsim that has already ended is not sent "quit"; otherwise it must acknowledge the
    // command and exit with 0.
    if (devsim->process().state() == QProcess::Running) {
        EXPECT_EQ(client.send(QStringLiteral("quit")), QStringLiteral("ok quitting"));
        EXPECT_EQ(devsim->finish(), 0) << devsim->standardError().toStdString();
    }
}

QJsonObject KestoctlOnDevsim::state(const QString &device)
{
    // An answer that is not a JSON object gives an empty object, which makes actionCount return
    // -1.
    return QJsonDocument::fromJson(client.send(QStringLiteral("state ") + device).toUtf8()).object();
}

} // namespace kesto::e2e
