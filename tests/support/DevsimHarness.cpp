/*
 * Starts and drives kesto-devsim for the end-to-end tests. runCurrentTestUnderDevsim starts this
 * test program again under kesto-devsim with KESTO_E2E_CHILD set, then passes, fails or skips
 * according to the child's exit code. ControlClient speaks a line protocol over the Unix control
 * socket and keeps any bytes read past one answer for the next send. DevsimRun owns a started
 * kesto-devsim and reads its standard output and error through two ChildLines.
 */
#include "DevsimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kesto::e2e {

bool inMockEnvironment()
{
    const char *dir = std::getenv("UMOCKDEV_DIR");
    // Needs a non-empty UMOCKDEV_DIR and the preload library already loaded; RTLD_NOLOAD only
    // looks the library up and loads nothing.
    return dir && *dir && ::dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

bool isChildRun() { return std::getenv("KESTO_E2E_CHILD") != nullptr; }

QStringList actionsRan(const QString &answer)
{
    QJsonParseError error{};
    // mid(3) drops "ok " so that the text starts at '['; the prefix check below turns away any
    // answer not starting that way.
    const QJsonDocument document = QJsonDocument::fromJson(answer.mid(3).toUtf8(), &error);
    if (!answer.startsWith(QLatin1String("ok [")) || error.error != QJsonParseError::NoError)
        return {answer};
    QStringList kinds;
    for (const QJsonValue &ran : document.array())
        kinds << ran.toObject().value(QLatin1String("action")).toString();
    return kinds;
}

void runCurrentTestUnderDevsim(const QStringList &devsimArguments)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir dir;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTO_E2E_CHILD"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    // The child writes straight to this process's output, so a failing run shows its messages
    // above the failure.
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QStringLiteral(KESTO_DEVSIM_PATH),
              devsimArguments
                  + QStringList{QStringLiteral("--control"), dir.filePath(QStringLiteral("control")), QStringLiteral("--"),
                                QCoreApplication::applicationFilePath(),
                                QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
    // A run that hangs past two minutes is killed and waited for, so no child outlives the test.
    if (!run.waitForFinished(120000)) {
        run.kill();
        run.waitForFinished();
        FAIL() << "the run under kesto-devsim did not end";
    }
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit) << "kesto-devsim crashed";
    // 77 is what childRunExitCode returns in the child when its tests skipped.
    if (run.exitCode() == 77)
        GTEST_SKIP() << "skipped under kesto-devsim";
    ASSERT_EQ(run.exitCode(), 0) << "the run under kesto-devsim failed (its output is above)";
}

// --- ControlClient ---

ControlClient::~ControlClient() { close(); }

void ControlClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Dropping the buffer keeps bytes from an old connection from being read as an answer on a new
    // one.
    m_pending.clear();
}

bool ControlClient::connectTo(const QString &path, int timeoutMs)
{
    close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = path.toLocal8Bit();
    // sun_path needs room for the closing zero that the zeroed address supplies.
    if (std::size_t(local.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
        // The socket appears once kesto-devsim has its devices in place.
        if (timer.elapsed() > timeoutMs)
            return false;
        ::usleep(5000);
    }
}

QString ControlClient::send(const QString &command, int timeoutMs)
{
    if (m_fd < 0)
        return {};
    const QByteArray line = command.toUtf8() + '\n';
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send also
    // counts as failure.
    if (::send(m_fd, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return {};
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // An answer already buffered from an earlier read comes back before any waiting.
        const std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            const std::string answer = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return QString::fromStdString(answer);
        }
        // The time left shrinks with each chunk, so the whole wait keeps to timeoutMs; at 9990 of
        // 10000 ms the poll waits 10 ms.
        const int left = timeoutMs - int(timer.elapsed());
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return {};
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed and negative a read error; both give "".
        if (n <= 0)
            return {};
        m_pending.append(chunk, std::size_t(n));
    }
}

// --- DevsimRun ---

DevsimRun::DevsimRun(const QStringList &arguments, const QStringList &extraEnvironment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : extraEnvironment) {
        // Each entry is split at its first '=', so "A=b=c" sets A to "b=c".
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(KESTO_DEVSIM_PATH), arguments);
    m_process.waitForStarted();
}

DevsimRun::~DevsimRun()
{
    // Only a child still running is killed, then waited for so that it ends before its QProcess
    // goes away.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QStringList DevsimRun::lines() { return m_out.lines(); }

QString DevsimRun::waitForLine(const QString &text, int timeoutMs) { return m_out.waitFor(text, timeoutMs); }

int DevsimRun::finish(int timeoutMs)
{
    // Closing standard input lets a child that reads until end of input end by itself.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(timeoutMs)) {
        m_process.kill();
        m_process.waitForFinished();
        // Collecting after the kill keeps the output written before the end readable through lines
        // and standardError.
        m_out.collect();
        m_err.collect();
        return -1;
    }
    m_out.collect();
    m_err.collect();
    // A crash gives -1 like a timeout, because exitCode has no meaning then.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString DevsimRun::standardError() { return m_err.text(); }

} // namespace kesto::e2e
