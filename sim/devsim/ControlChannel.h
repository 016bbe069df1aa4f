// Where control commands come from, one per line, and where each one's answer goes:
// standard input or a FIFO (answers on standard output), or a Unix stream socket that
// this channel creates (answers on the connection that asked; any number of clients).
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace kesto::devsim {

class ControlChannel : public QObject {
    Q_OBJECT
public:
    // Gets one command line (without its end of line), returns its one-line answer.
    using Handler = std::function<QString(const QString &line)>;

    // The longest command line taken; a longer one is answered with an error and skipped.
    static constexpr std::size_t MaxLine = 64 * 1024;

    explicit ControlChannel(Handler handler, QObject *parent = nullptr);
    ~ControlChannel() override;
    ControlChannel(const ControlChannel &) = delete;
    ControlChannel &operator=(const ControlChannel &) = delete;

    void openStandardInput();
    // An existing FIFO is read; otherwise a socket is made at path (replacing a socket
    // nobody listens on any more). False with the reason in *error.
    bool openPath(const QString &path, QString *error);
    // Takes no further command, not even the rest of what has been read.
    void stop();

Q_SIGNALS:
    // Standard input has ended.
    void inputEnded();

private:
    struct Source {
        int fd = -1;
        bool answersOnStdout = false;
        bool standardInput = false;
        bool skipping = false; // inside a line that was too long
        std::string buffer;
        QSocketNotifier *notifier = nullptr;
    };

    void readFrom(Source *source);
    // Both false when the source was closed because its client went away.
    bool takeLine(Source *source, const std::string &line);
    bool answer(Source *source, const QString &text);
    void acceptClients();
    void closeSource(Source *source);
    Source *addSource(int fd, bool answersOnStdout, bool standardInput);

    Handler m_handler;
    std::vector<std::unique_ptr<Source>> m_sources;
    int m_listenFd = -1;
    QSocketNotifier *m_listenNotifier = nullptr;
    std::string m_socketPath; // removed on destruction
    bool m_stopped = false;
};

} // namespace kesto::devsim
