/*
 * Runs one command at a time and turns signals into Qt signals through a self-pipe: the
 * async-signal-safe handler writes each signal number as one byte into a nonblocking pipe, and a
 * QSocketNotifier on its read end calls readSignals on the owning thread. readSignals reaps the
 * child on SIGCHLD and emits finished, and passes any other byte on as signalReceived. start
 * builds argv and the environment before fork, then learns through a second close-on-exec pipe
 * whether exec worked. The handlers and g_signalPipe are process-wide, so the destructor puts the
 * default dispositions back and clears the pipe.
 */
#include "ChildProcess.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kesto::devsim {

namespace {

// Write end of the current object's self-pipe; global because a signal handler cannot reach an
// object.
int g_signalPipe = -1;
// Installed by the constructor, and set back to default by the destructor and by the child between
// fork and exec.
constexpr int HandledSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

// Runs in signal context: it touches only write and errno, and restores errno so the interrupted
// code sees its own value.
void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (::write(g_signalPipe, &byte, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

} // namespace

ChildProcess::ChildProcess(QObject *parent) : QObject(parent)
{
    // Both ends close on exec, so a started command holds neither; the nonblocking write end keeps
    // the handler from blocking, and the nonblocking read end lets readSignals drain until read
    // fails.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
        qFatal("kesto-devsim: pipe2: %s", std::strerror(errno));
    g_signalPipe = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps interrupted calls elsewhere from failing with EINTR; SA_NOCLDSTOP means a
    // child that only stops or continues raises no SIGCHLD.
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readSignals(); });
}

ChildProcess::~ChildProcess()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
    g_signalPipe = -1;
}

// An entry whose name (the text before its first '=', or the whole text without one) equals any
// key in changes is dropped, then every change is appended in its given order; e.g. with HOME=a
// and changes {HOME,b}, HOME=b ends up at the end.
std::vector<std::string> ChildProcess::environmentWith(const std::vector<std::pair<std::string, std::string>> &changes)
{
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &[key, value] : changes)
            replaced = replaced || key == name;
        if (!replaced)
            result.push_back(text);
    }
    for (const auto &[key, value] : changes)
        result.push_back(key + "=" + value);
    return result;
}

// The char pointers point into the caller's strings, which stay alive until the child has exec'd
// or the parent returns.
bool ChildProcess::start(const std::vector<std::string> &argv, const std::vector<std::string> &environment, bool nullInput,
                         QString *error)
{
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &entry : environment)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    int nullFd = -1;
    // Opened only when nullInput; its O_CLOEXEC flag does not carry over to the dup2 copy on
    // standard input.
    if (nullInput && (nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        *error = QStringLiteral("/dev/null: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Tells the parent why exec failed; closed by a successful exec.
    int status[2];
    // The write end closes on a successful exec, so the parent reads end of file; a failed exec
    // writes its errno instead.
    if (::pipe2(status, O_CLOEXEC) < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (nullFd >= 0)
            ::close(nullFd);
        return false;
    }
    // Taken before fork: if the parent died before PR_SET_PDEATHSIG took hold, getppid no longer
    // matches and the child gives up with 127.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(status[0]);
        // The test bed dies with kesto-devsim: so should the command.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        // Until exec, a caught signal would otherwise run onSignal and write into the parent's
        // self-pipe, which the child still holds.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (const int signal : HandledSignals)
            ::sigaction(signal, &action, nullptr);
        if (nullFd >= 0)
            ::dup2(nullFd, STDIN_FILENO);
        // execvp hands environ to the program, so pointing it at env gives the command exactly the
        // given entries, and its PATH lookup reads them too.
        environ = env.data();
        ::execvp(args[0], args.data());
        const int code = errno;
        // _exit, not exit, so the copied parent's atexit handlers and stdio buffers are not run in
        // the child.
        while (::write(status[1], &code, sizeof code) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    // Saved at once: the close calls below may overwrite errno.
    const int forkError = errno;
    ::close(status[1]);
    if (nullFd >= 0)
        ::close(nullFd);
    if (pid < 0) {
        ::close(status[0]);
        *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(forkError)));
        return false;
    }
    // Blocks until the child has exec'd (0 bytes) or failed (its errno); a failed child has
    // already exited, so waitpid reaps it without waiting and m_pid stays unchanged.
    int code = 0;
    ssize_t n;
    while ((n = ::read(status[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    if (n == sizeof code) {
        ::waitpid(pid, nullptr, 0);
        *error = QStringLiteral("cannot run %1: %2").arg(QString::fromLocal8Bit(argv[0].c_str()),
                                                         QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    // Set only once exec succeeded, so running() and readSignals see only a command that really
    // started.
    m_pid = pid;
    return true;
}

void ChildProcess::sendSignal(int signal)
{
    // Without a child nothing is sent; kill with 0 or -1 would reach a process group or every
    // process.
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

void ChildProcess::readSignals()
{
    unsigned char byte = 0;
    // Reads until the nonblocking pipe is empty, so signals that arrived together are all handled
    // on one wake-up.
    while (::read(m_pipe[0], &byte, 1) == 1) {
        if (byte != SIGCHLD) {
            Q_EMIT signalReceived(byte);
            continue;
        }
        if (m_pid <= 0)
            continue;
        int status = 0;
        // WNOHANG: a child still running gives 0 and is left for a later SIGCHLD.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done != m_pid)
            continue;
        m_pid = -1;
        // Examples: exit(3) gives 3; death by SIGTERM (15) gives 143.
        Q_EMIT finished(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

} // namespace kesto::devsim
