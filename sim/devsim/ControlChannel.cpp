/*
 * Reads control command lines from standard input, FIFOs and accepted Unix-socket clients, each
 * kept as a Source with its own QSocketNotifier and partial-line buffer. A notifier calls
 * readFrom, which cuts the bytes into lines and hands each to takeLine; takeLine skips blanks and
 * comments, asks the handler, and answer writes the reply to standard output or to the client's
 * socket. A socket client whose write fails is closed inside answer, so callers stop touching a
 * Source once answer or takeLine returns false. stop disables every notifier, and the destructor
 * closes each source and removes the socket file made by openPath.
 */
#include "ControlChannel.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kesto::devsim {

namespace {

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Loops until every byte is out: EINTR retries, EAGAIN waits up to a second for room, any other
// error or a timeout gives false; for sockets MSG_NOSIGNAL turns a vanished peer into EPIPE
// instead of SIGPIPE.
bool writeAll(int fd, const char *data, std::size_t size, bool socket)
{
    while (size > 0) {
        const ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN)
                return false;
            // A client that reads nothing for a second is dropped rather than waited for.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            continue;
        }
        // A partial write moves on past the bytes taken and loops for the rest.
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace

ControlChannel::ControlChannel(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler)) {}

ControlChannel::~ControlChannel()
{
    // closeSource erases the Source from m_sources, so the front changes each pass until none is
    // left.
    while (!m_sources.empty())
        closeSource(m_sources.front().get());
    // Only a socket made by openPath sets m_listenFd, so only that path is unlinked; a FIFO is
    // left where it was.
    if (m_listenFd >= 0) {
        delete m_listenNotifier;
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
    }
}

// m_sources owns the Source on the heap, so the raw pointer in the lambda stays valid until
// closeSource deletes the notifier and then the Source.
ControlChannel::Source *ControlChannel::addSource(int fd, bool answersOnStdout, bool standardInput)
{
    auto source = std::make_unique<Source>();
    source->fd = fd;
    source->answersOnStdout = answersOnStdout;
    source->standardInput = standardInput;
    source->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    Source *raw = source.get();
    connect(source->notifier, &QSocketNotifier::activated, this, [this, raw] { readFrom(raw); });
    m_sources.push_back(std::move(source));
    return raw;
}

// Answers go to standard output; the standardInput flag keeps fd 0 open on close and makes its end
// emit inputEnded.
void ControlChannel::openStandardInput() { addSource(STDIN_FILENO, true, true); }

bool ControlChannel::openPath(const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("control %1: %2").arg(path, why);
        return false;
    };
    const QByteArray local = path.toLocal8Bit();
    struct stat st {};
    // lstat does not follow links, so a symlink is neither FIFO nor socket here and ends in the
    // "exists" error below.
    const bool exists = ::lstat(local.constData(), &st) == 0;
    if (exists && S_ISFIFO(st.st_mode)) {
        // Read-write, so that the FIFO never reports an end when a writer closes it.
        const int fd = ::open(local.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return fail(errnoText(errno));
        addSource(fd, true, false);
        return true;
    }

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero the zeroed address supplies; with Linux's
    // 108 bytes, at most 107 are accepted.
    if (std::size_t(local.size()) >= sizeof address.sun_path)
        return fail(QStringLiteral("path longer than the %1 bytes a socket address holds").arg(sizeof address.sun_path - 1));
    std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(errnoText(errno));
    if (exists) {
        if (!S_ISSOCK(st.st_mode)) {
            ::close(fd);
            return fail(QStringLiteral("exists and is neither a FIFO nor a socket"));
        }
        // A socket left behind by a run that died is replaced; a live one is not.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A blocking connect succeeds only while some process listens; a leftover socket file is
        // refused and may be removed.
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (probe >= 0)
            ::close(probe);
        if (live) {
            ::close(fd);
            return fail(QStringLiteral("another process is listening there"));
        }
        ::unlink(local.constData());
    }
    // Either failure closes the new socket and reports that call's errno.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || ::listen(fd, 8) < 0) {
        const int code = errno;
        ::close(fd);
        return fail(errnoText(code));
    }
    m_listenFd = fd;
    // Kept for the destructor, which unlinks it.
    m_socketPath = local.toStdString();
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

void ControlChannel::stop()
{
    // Only notifiers are disabled: buffered text stays unparsed, and m_stopped also ends
    // readFrom's loop after the line in hand.
    m_stopped = true;
    for (const auto &source : m_sources)
        source->notifier->setEnabled(false);
    if (m_listenNotifier)
        m_listenNotifier->setEnabled(false);
}

void ControlChannel::acceptClients()
{
    for (;;) {
        // Accepts until the nonblocking accept fails, normally with EAGAIN once no connection is
        // pending; each client answers on its own socket.
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        addSource(client, false, false);
    }
}

void ControlChannel::closeSource(Source *source)
{
    // After this call the Source is freed, so callers must not touch source again.
    delete source->notifier;
    if (!source->standardInput)
        ::close(source->fd);
    std::erase_if(m_sources, [source](const auto &s) { return s.get() == source; });
}

void ControlChannel::readFrom(Source *source)
{
    if (m_stopped)
        return;
    char chunk[4096];
    const ssize_t n = ::read(source->fd, chunk, sizeof chunk);
    // The descriptor is nonblocking, so a wake-up without data just returns.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // 0 is end of file; any other read error is treated as an end too.
    if (n <= 0) {
        // The end of a client: a last line without its end of line still counts.
        const bool standardInput = source->standardInput;
        bool open = true;
        if (!source->buffer.empty() && !source->skipping) {
            const std::string last = std::move(source->buffer);
            // takeLine may already have closed the source when its answer could not be sent;
            // standardInput was copied first for that reason.
            open = takeLine(source, last);
        }
        if (open)
            closeSource(source);
        if (standardInput)
            Q_EMIT inputEnded();
        return;
    }
    std::size_t start = 0;
    for (;;) {
        // Looks for the next newline only in the part of the chunk not yet consumed.
        const char *end = static_cast<const char *>(std::memchr(chunk + start, '\n', std::size_t(n) - start));
        const std::size_t stop = end ? std::size_t(end - chunk) : std::size_t(n);
        if (!source->skipping)
            source->buffer.append(chunk + start, stop - start);
        // Checked after each append, so a line is refused as soon as its buffered part passes
        // MaxLine, before its newline arrives; the rest up to the next newline is dropped with no
        // further answer.
        if (source->buffer.size() > MaxLine) {
            if (!answer(source, QStringLiteral("error: line longer than %1 bytes").arg(MaxLine)))
                return; // the source is gone
            source->buffer.clear();
            source->skipping = true;
        }
        if (!end)
            return;
        // Moves past the newline.
        start = stop + 1;
        if (source->skipping) {
            // That newline ends the overlong line; the next one is taken normally.
            source->skipping = false;
        } else {
            const std::string line = std::move(source->buffer);
            // A moved-from string is valid but unspecified; clear makes it surely empty.
            source->buffer.clear();
            if (!takeLine(source, line) || m_stopped)
                return; // the client went away before its answer, or a quit came

        }
        // The chunk ended exactly on a newline.
        if (start >= std::size_t(n))
            return;
    }
}

bool ControlChannel::takeLine(Source *source, const std::string &raw)
{
    QString line = QString::fromUtf8(raw);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // The handler sees the line without surrounding whitespace.
    const QString trimmed = line.trimmed();
    // Blank lines and comments let a script file be fed in as it is.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return true;
    return answer(source, m_handler(trimmed));
}

bool ControlChannel::answer(Source *source, const QString &text)
{
    // Every answer ends in exactly one newline, so clients read answers line by line.
    const QByteArray bytes = text.toUtf8() + '\n';
    // A failed write to standard output returns false but does not close the source.
    if (source->answersOnStdout)
        return writeAll(STDOUT_FILENO, bytes.constData(), std::size_t(bytes.size()), false);
    if (writeAll(source->fd, bytes.constData(), std::size_t(bytes.size()), true))
        return true;
    // A socket client that cannot take its answer is dropped.
    closeSource(source);
    return false;
}

} // namespace kesto::devsim
