// The speech recognizer the buttons drive, as its two controls (engine and microphone) with
// the few operations the bridge uses. A backend makes the controls; a computer without a
// recognizer has a backend that makes none.
#pragma once

#include "umcExceptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QProcess;
class QTimer;

namespace kesto {
class TMCRegistry;
}

namespace kesto::configurator {

// A failed recognizer call. The bridge's error box prints the class name beside the message.
class ESpeechRecognizerError : public kesto::Exception {
public:
    using kesto::Exception::Exception;
    virtual QString ClassName() const { return QStringLiteral("ESpeechRecognizerError"); }
};

class TSpeechEngine {
public:
    virtual ~TSpeechEngine() = default;
    virtual void Register(int value) = 0;
    virtual bool Ready() = 0;
    virtual void RecognitionMimic(const QString &utterance, int parameter) = 0;
    virtual void Unregister(int value) = 0;
};

class TSpeechMicrophone {
public:
    virtual ~TSpeechMicrophone() = default;
    virtual void Register(int value) = 0;
    virtual bool Ready() = 0;
    virtual void SetMicState(int state) = 0;
    virtual void Unregister() = 0;
};

// Makes the controls. Null or an exception means the control could not be created.
class TSpeechBackend {
public:
    virtual ~TSpeechBackend() = default;
    virtual std::unique_ptr<TSpeechEngine> CreateEngine() = 0;
    virtual std::unique_ptr<TSpeechMicrophone> CreateMicrophone() = 0;
};

// No recognizer: no controls.
class TNoSpeechBackend final : public TSpeechBackend {
public:
    std::unique_ptr<TSpeechEngine> CreateEngine() override { return nullptr; }
    std::unique_ptr<TSpeechMicrophone> CreateMicrophone() override { return nullptr; }
};

// Runs programs strictly one after another in the order asked, without blocking the caller's
// thread; a program still running after TimeoutMs is killed and logged. At most MaxWaiting
// runs wait behind the running one: a burst of presses beyond that is dropped and logged,
// since runs that come long after the presses would act on whatever the user does by then.
class TCommandQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeoutMs = 10000;
    static constexpr int MaxWaiting = 8;
    explicit TCommandQueue(int timeoutMs = TimeoutMs, QObject *parent = nullptr);
    ~TCommandQueue() override;

    // False when the run was dropped because the queue is full.
    bool Enqueue(const QString &program, const QStringList &arguments);
    bool Idle() const;

Q_SIGNALS:
    // After each run, also one that failed to start or was killed.
    void finished(QString program, QStringList arguments);
    void idle();

private:
    struct Run {
        QString Program;
        QStringList Arguments;
    };
    void StartNext();
    void RunEnded();

    std::deque<Run> m_waiting;
    std::unique_ptr<QProcess> m_process;
    QTimer *m_timer = nullptr;
    Run m_current;
};

// The words and the identifier as arguments of the mimic command: an argument exactly "%w"
// becomes the words and "%i" the identifier; without either, both are appended.
QStringList MimicArguments(const QStringList &arguments, const QString &words, int identifier);

// Whether the program of a command line can be run: found on PATH or an executable file.
bool CommandIsRunnable(const QString &commandLine);

// Programs configured in the settings store (split like a command line, never by a shell).
struct TSpeechCommands {
    QString Mimic;
    QString MicOn;
    QString MicOff;
    QString MicSleep;
};

class TCommandSpeechBackend final : public TSpeechBackend {
public:
    explicit TCommandSpeechBackend(TSpeechCommands commands);
    std::unique_ptr<TSpeechEngine> CreateEngine() override;
    std::unique_ptr<TSpeechMicrophone> CreateMicrophone() override;
    TCommandQueue &Queue() { return m_queue; }

private:
    TSpeechCommands m_commands;
    TCommandQueue m_queue;
};

// The backend the settings ask for ("SpeechBackend": none or command; unknown reads as none).
std::unique_ptr<TSpeechBackend> MakeSpeechBackend(const TMCRegistry &registry);

} // namespace kesto::configurator
