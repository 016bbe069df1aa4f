/*
 * Starts the package reader with posix_spawn, with its input on /dev/null and its output and error
 * on two pipes. It then polls both pipes under one deadline until each closes, the answer outgrows
 * its cap, or time runs out. Next it waits for the child's exit within the same deadline, and any
 * problem so far kills and reaps the child. Standard error is logged in every case, and only an
 * exit with status 0 has its output parsed. Failures are reported only through Problem.
 */
#include "umcFirmwareReader.h"

#include "kfwReaderAnswer.h"
#include "umcFirmware.h"
#include "umcFirmwareLog.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to the reader unchanged.
extern char **environ;

namespace kesto {

namespace {

// What the reader tells on standard error is a few lines; more is cut.
constexpr qsizetype StderrMax = 64 * 1024;

// Each non-blank line becomes one warning naming the package file. Blank lines and a trailing
// newline produce nothing.
void logReaderLines(const QString &FileName, const QByteArray &Text)
{
    for (const QByteArray &line : Text.split('\n'))
        if (!line.trimmed().isEmpty())
            qCWarning(lcKestoFirmwareReader, "firmware file %s: %s", qUtf8Printable(FileName), line.constData());
}

// Both ends close on exec: the reader gets only the ends placed on its descriptors 1 and 2.
struct TPipe {
    // -1 marks an end that is not open or is already closed, so closing again, or after a failed
    // open, does nothing.
    int Read = -1, Write = -1;
    bool open()
    {
        int fds[2];
        // O_CLOEXEC is set as the pipe is created, with no gap in which another spawn could
        // inherit the ends.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        Read = fds[0];
        Write = fds[1];
        return true;
    }
    // Must run in the parent after spawning: while we still hold a write end, the read end would
    // never reach end-of-file.
    void CloseWrite()
    {
        if (Write >= 0)
            ::close(Write);
        Write = -1;
    }
    ~TPipe()
    {
        CloseWrite();
        if (Read >= 0)
            ::close(Read);
    }
};

} // namespace

// The deadline starts before spawning, so TimeLimit covers starting, reading and waiting together.
// The first failure sets Problem and later steps are skipped.
TmcReaderResult RunPackageReader(const QString &Program, const QString &FileName, std::chrono::milliseconds TimeLimit)
{
    TmcReaderResult result;
    const QDeadlineTimer deadline(TimeLimit);

    // posix_spawn rather than QProcess: the child does nothing but exec, with no code of ours
    // between the clone and the exec (which the thread sanitizer could not follow either).
    TPipe out, err;
    // If one pipe opened and the other failed, the destructors close whatever was opened.
    if (!out.open() || !err.open()) {
        result.Problem = QStringLiteral("the package reader %1 cannot be started: %2").arg(Program, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // The adddup2 copies lose close-on-exec, which is how the write ends reach the reader as
    // descriptors 1 and 2.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
    ::posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
    // Paths are encoded in the file system's local encoding. argv points into these arrays, so
    // they must live until posix_spawn returns.
    const QByteArray program = QFile::encodeName(Program);
    const QByteArray file = QFile::encodeName(FileName);
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(file.constData()), nullptr};
    pid_t pid = -1;
    // The program is given as a path and not searched in PATH, since this is posix_spawn rather
    // than posix_spawnp. Its only argument is the package file.
    const int spawnError = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // Closed whether or not the spawn worked. From here on, end-of-file on a pipe means the child
    // closed its copy.
    out.CloseWrite();
    err.CloseWrite();
    // posix_spawn returns its error code instead of setting errno, so spawnError is the one shown.
    if (spawnError != 0) {
        result.Problem = QStringLiteral("the package reader %1 cannot be started: %2").arg(Program, QString::fromLocal8Bit(std::strerror(spawnError)));
        return result;
    }

    const QString tooLate = QStringLiteral("the package reader took longer than %1 ms and was stopped").arg(TimeLimit.count());
    QByteArray answer;
    QByteArray errors;
    bool outOpen = true, errOpen = true;
    // The loop ends normally only once both pipes have reached end-of-file. Every break leaves
    // Problem set.
    while (outOpen || errOpen) {
        // Checked once per round, so answer may hold up to one buffer, 65536 bytes, beyond
        // AnswerMax when this trips.
        if (answer.size() > qsizetype(kfwreader::AnswerMax)) {
            result.Problem = QStringLiteral("the package reader answered more than %1 bytes").arg(kfwreader::AnswerMax);
            break;
        }
        // remainingTime returns 0 once the deadline has passed.
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            result.Problem = tooLate;
            break;
        }
        // A closed end is passed as -1, which poll ignores, so only the ends still open can wake
        // it.
        pollfd fds[2] = {{outOpen ? out.Read : -1, POLLIN, 0}, {errOpen ? err.Read : -1, POLLIN, 0}};
        // Waits at most a second per round, so the cap and the deadline are checked at least that
        // often. With 2500 ms left, the wait is 1000 ms.
        const int ready = ::poll(fds, 2, int(std::min<qint64>(left, 1000)));
        // An interrupted poll is not an error, and the loop simply goes round again.
        if (ready < 0 && errno != EINTR) {
            result.Problem = QStringLiteral("the package reader cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        char buffer[65536];
        // POLLHUP and POLLERR lead to a read too, which returns 0 and marks the end closed instead
        // of polling it forever.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(out.Read, buffer, sizeof buffer);
            if (n > 0)
                answer.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                outOpen = false;
        }
        // Error output is read even past StderrMax so the reader never blocks on a full pipe; only
        // the excess is dropped. With 60000 bytes kept, a 10000-byte read keeps 5536.
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(err.Read, buffer, sizeof buffer);
            if (n > 0)
                errors.append(buffer, std::min<qsizetype>(n, std::max<qsizetype>(0, StderrMax - errors.size())));
            else if (n == 0 || errno != EINTR)
                errOpen = false;
        }
    }
    // A reader that closed its output may still run: it gets what is left of its time.
    int status = 0;
    // Polls with WNOHANG every 10 ms instead of blocking, so the deadline can still stop a reader
    // that closed its pipes.
    if (result.Problem.isEmpty()) {
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (deadline.hasExpired()) {
                result.Problem = tooLate;
                break;
            }
            ::poll(nullptr, 0, 10);
        }
    }
    // Any problem, whether from reading or from waiting, kills the child and then reaps it with a
    // blocking wait that retries on EINTR.
    if (!result.Problem.isEmpty()) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Logged before any return, so the reader's messages appear even after a timeout or an
    // oversized answer.
    logReaderLines(FileName, errors);
    if (!result.Problem.isEmpty())
        return result;
    // Only a signal the reader received on its own reaches here, since the kill path has already
    // returned.
    if (WIFSIGNALED(status)) {
        result.Problem = QStringLiteral("the package reader crashed");
        return result;
    }
    // Any non-zero exit status is a failure, and the output is then not parsed.
    if (WEXITSTATUS(status) != 0) {
        result.Problem = QStringLiteral("the package reader ended with status %1").arg(WEXITSTATUS(status));
        return result;
    }
    // The whole output is parsed at once as bytes. A malformed answer is still kept in Answer,
    // with Problem set as well.
    result.Answer = ParseReaderAnswer({reinterpret_cast<const std::uint8_t *>(answer.constData()), std::size_t(answer.size())});
    if (!result.Answer.Malformed.empty())
        result.Problem = QStringLiteral("the package reader's answer is malformed: %1").arg(QString::fromStdString(result.Answer.Malformed));
    return result;
}

} // namespace kesto
