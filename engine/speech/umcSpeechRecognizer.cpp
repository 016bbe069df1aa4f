/*
 * Runs configured programs as the speech recognizer's engine and microphone controls.
 * TCommandSpeechBackend owns one TCommandQueue and hands it by reference to every engine and
 * microphone it creates, so all their programs run one at a time in the order the calls came. A
 * mimic call turns the utterance and identifier into arguments through MimicArguments, and a
 * microphone state picks one of three configured command lines. Readiness is asked of
 * CommandIsRunnable on each call. MakeSpeechBackend picks this backend or the empty one from the
 * registry.
 */
#include "umcSpeechRecognizer.h"

#include "umcSpeechLog.h"
#include "umcUtils.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace kesto::configurator {

// StartNext arms the timer for each run and RunEnded stops it. On timeout only the process is
// killed; the finished signal that follows the kill ends the run the usual way.
TCommandQueue::TCommandQueue(int timeoutMs, QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(timeoutMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        qCWarning(lcSpeech).noquote() << "speech command did not end in time, killed:" << m_current.Program;
        m_process->kill();
    });
}

// Waiting runs are dropped first and the running process is disconnected, so a queue being
// destroyed emits no finished or idle signal and starts no further run. The kill is then given up
// to one second to take effect.
TCommandQueue::~TCommandQueue()
{
    m_waiting.clear();
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

// MaxWaiting counts only the runs behind the current one. With MaxWaiting 8, a burst of ten calls
// runs the first at once, queues eight and refuses the tenth.
bool TCommandQueue::Enqueue(const QString &program, const QStringList &arguments)
{
    if (m_waiting.size() >= std::size_t(MaxWaiting)) {
        qCWarning(lcSpeech).noquote() << "speech command dropped:" << MaxWaiting << "runs are waiting already:" << program;
        return false;
    }
    m_waiting.push_back({program, arguments});
    // While m_process is set a run is in progress and the new one waits for RunEnded; otherwise it
    // starts at once.
    if (!m_process)
        StartNext();
    return true;
}

bool TCommandQueue::Idle() const { return !m_process && m_waiting.empty(); }

// Moves the oldest waiting run into m_current and starts it. With none left it emits idle instead,
// which happens after the last run of every burst.
void TCommandQueue::StartNext()
{
    if (m_waiting.empty()) {
        Q_EMIT idle();
        return;
    }
    m_current = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_process = std::make_unique<QProcess>();
    // Output to the program's own; no input, so a program that asks for some ends at once.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::finished, this, [this] { RunEnded(); });
    // A program that cannot be started gives errorOccurred with FailedToStart and no finished
    // signal, so that case ends the run here. Other errors, a crash or the kill among them, are
    // left to the finished signal.
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcSpeech).noquote() << "speech command could not start:" << m_current.Program
                                          << m_process->errorString();
            RunEnded();
        }
    });
    m_timer->start();
    m_process->start(m_current.Program, m_current.Arguments);
}

void TCommandQueue::RunEnded()
{
    m_timer->stop();
    // Freed later: this runs inside the process object's own signal.
    m_process.release()->deleteLater();
    // m_current is moved out before the signal because StartNext overwrites it with the next run;
    // receivers get the run that just ended.
    const Run done = std::move(m_current);
    Q_EMIT finished(done.Program, done.Arguments);
    // Chains into the next waiting run, or emits idle when none is left.
    StartNext();
}

// Example: arguments {"--say", "%w", "--id", "%i"}, words "open file" and identifier 7 give
// {"--say", "open file", "--id", "7"}, and empty arguments give {"open file", "7"}. A lone "%w"
// already counts as placed, so the identifier is then not appended. Only whole arguments are
// replaced: "x%w" stays as it is.
QStringList MimicArguments(const QStringList &arguments, const QString &words, int identifier)
{
    const QString id = QString::number(identifier);
    QStringList result;
    bool placed = false;
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("%w")) {
            result << words;
            placed = true;
        } else if (argument == QLatin1String("%i")) {
            result << id;
            placed = true;
        } else {
            result << argument;
        }
    }
    if (!placed)
        result << words << id;
    return result;
}

// An empty or blank command line is not runnable. A program containing a slash is checked as a
// path, relative to the working directory when not absolute; a bare name is searched on PATH.
bool CommandIsRunnable(const QString &commandLine)
{
    const QStringList parts = QProcess::splitCommand(commandLine);
    if (parts.isEmpty())
        return false;
    const QString &program = parts.first();
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

namespace {

// The first part is run directly with the rest as its arguments, never through a shell. An empty
// list, as from an unset command, runs nothing. A run refused by a full queue is logged by the
// queue and otherwise ignored here.
void RunCommand(TCommandQueue &queue, const QStringList &parts)
{
    if (!parts.isEmpty())
        queue.Enqueue(parts.first(), parts.mid(1));
}

class TCommandEngine final : public TSpeechEngine {
public:
    TCommandEngine(QString commandLine, TCommandQueue &queue) : m_commandLine(std::move(commandLine)), m_queue(queue) {}
    void Register(int) override {}
    // Asked anew on each call, so a program installed or removed meanwhile is seen at once.
    bool Ready() override { return CommandIsRunnable(m_commandLine); }
    void RecognitionMimic(const QString &utterance, int parameter) override
    {
        // The command line is split again on every call. An empty one throws rather than silently
        // doing nothing, unlike an empty microphone command.
        const QStringList parts = QProcess::splitCommand(m_commandLine);
        if (parts.isEmpty())
            throw ESpeechRecognizerError(QStringLiteral("No speech command is set"));
        RunCommand(m_queue, QStringList{parts.first()} + MimicArguments(parts.mid(1), utterance, parameter));
    }
    void Unregister(int) override {}

private:
    QString m_commandLine;
    TCommandQueue &m_queue;
};

class TCommandMicrophone final : public TSpeechMicrophone {
public:
    // The commands are copied, but the queue is only referred to, so the backend that owns it must
    // outlive every engine and microphone it made.
    TCommandMicrophone(const TSpeechCommands &commands, TCommandQueue &queue) : m_commands(commands), m_queue(queue) {}
    void Register(int) override {}
    // Ready when any configured state command can run.
    bool Ready() override
    {
        for (const QString *command : {&m_commands.MicOn, &m_commands.MicOff, &m_commands.MicSleep})
            if (CommandIsRunnable(*command))
                return true;
        return false;
    }
    // The recognizer's states: 2 on, 1 off, 3 asleep; a state without a command does nothing.
    void SetMicState(int state) override
    {
        // Any other state throws. A known state whose command is empty splits to an empty list,
        // and RunCommand then runs nothing.
        const QString *command = state == 2 ? &m_commands.MicOn
                               : state == 1 ? &m_commands.MicOff
                               : state == 3 ? &m_commands.MicSleep
                                            : nullptr;
        if (!command)
            throw ESpeechRecognizerError(QStringLiteral("Unknown microphone state %1").arg(state));
        RunCommand(m_queue, QProcess::splitCommand(*command));
    }
    void Unregister() override {}

private:
    TSpeechCommands m_commands;
    TCommandQueue &m_queue;
};

} // namespace

TCommandSpeechBackend::TCommandSpeechBackend(TSpeechCommands commands) : m_commands(std::move(commands)) {}

std::unique_ptr<TSpeechEngine> TCommandSpeechBackend::CreateEngine()
{
    return std::make_unique<TCommandEngine>(m_commands.Mimic, m_queue);
}

std::unique_ptr<TSpeechMicrophone> TCommandSpeechBackend::CreateMicrophone()
{
    return std::make_unique<TCommandMicrophone>(m_commands, m_queue);
}

// Any other SpeechBackend value, empty included, gives the backend that creates no controls.
std::unique_ptr<TSpeechBackend> MakeSpeechBackend(const TMCRegistry &registry)
{
    if (registry.GetSpeechBackend().compare(QLatin1String("command"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TCommandSpeechBackend>(TSpeechCommands{
            registry.GetSpeechMimicCommand(), registry.GetSpeechMicOnCommand(), registry.GetSpeechMicOffCommand(),
            registry.GetSpeechMicSleepCommand()});
    return std::make_unique<TNoSpeechBackend>();
}

} // namespace kesto::configurator
