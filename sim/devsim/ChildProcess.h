// The command kesto-devsim runs, and the signals kesto-devsim itself receives: both are
// turned into Qt signals on the thread that created this object through a self-pipe.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace kesto::devsim {

class ChildProcess : public QObject {
    Q_OBJECT
public:
    // Installs the handlers of SIGCHLD, SIGINT, SIGTERM and SIGHUP; one object at a time.
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Runs argv (argv[0] looked up in PATH by execvp; no shell) with exactly this
    // environment ("NAME=value" entries). False with the reason when it cannot be run.
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &environment, bool nullInput,
               QString *error);
    bool running() const { return m_pid > 0; }
    void sendSignal(int signal);

    // The environment of this process with the entries given replaced or added.
    static std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>> &changes);

Q_SIGNALS:
    // The command ended: its exit code, or 128 + the signal that ended it.
    void finished(int status);
    // SIGINT, SIGTERM or SIGHUP reached kesto-devsim.
    void signalReceived(int signal);

private:
    void readSignals();

    pid_t m_pid = -1;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kesto::devsim
