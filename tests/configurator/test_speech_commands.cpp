// The command backend: a program and its arguments from the settings, run one after another
// without a shell.
#include "umcSpeechRecognizer.h"
#include "umcDgnLink.h"
#include "umcUtils.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kesto::configurator;

namespace {

// A program that appends its arguments to a log, one run a line, arguments split by 0x1f.
struct Recorder {
    // Removed with everything in it when the Recorder is destroyed; program and log both live
    // inside it.
    QTemporaryDir dir;
    // Initialized after dir because members are initialized in declaration order.
    QString program = dir.filePath(QStringLiteral("recorder"));
    QString log = dir.filePath(QStringLiteral("runs.log"));

    Recorder()
    {
        QFile script(program);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // Each run writes every argument followed by a 0x1f byte (octal 037 in printf), then ends
        // the line with echo.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\"; done >> '%1'\necho >> '%1'\n")
                         .arg(log)
                         .toUtf8());
        script.close();
        // Owner-only execute permission, so the file can be started directly as a program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QList<QStringList> runs() const
    {
        QFile file(log);
        QList<QStringList> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // A run with arguments a and b logs "a\x1fb\x1f", which splits into a, b and an empty
            // last piece that removeLast drops. A run with no arguments logs only a newline, which
            // SkipEmptyParts skips, so it leaves no entry.
            QStringList args = line.split(QChar(0x1f));
            args.removeLast();   // after the last separator
            result << args;
        }
        return result;
    }
    // Quoted for use in command lines, so a temporary path containing spaces stays one program
    // name.
    QString quoted() const { return QLatin1Char('"') + program + QLatin1Char('"'); }
};

void WaitIdle(TCommandQueue &queue)
{
    // Returns at once when nothing is queued or running; otherwise waits up to 30 s for the idle
    // signal, and the ASSERT fails the test if it never comes.
    if (queue.Idle())
        return;
    QSignalSpy idle(&queue, &TCommandQueue::idle);
    ASSERT_TRUE(idle.wait(30000));
}

TEST(SpeechCommands, MimicArgumentsPlaceOrAppendTheWordsAndIdentifier)
{
    struct Case {
        QStringList arguments;
        QStringList expected;
    };
    const QString w = QStringLiteral("next field");
    // %w becomes the words and %i the identifier, each only as a whole argument. When neither
    // placeholder appears, the words and then the identifier are appended. A single placeholder is
    // enough to stop appending: {"-n","%i"} gives {"-n","12"} without the words.
    const Case cases[] = {
        {{}, {w, QStringLiteral("12")}},
        {{QStringLiteral("type"), QStringLiteral("--")}, {QStringLiteral("type"), QStringLiteral("--"), w, QStringLiteral("12")}},
        {{QStringLiteral("--"), QStringLiteral("%w")}, {QStringLiteral("--"), w}},
        {{QStringLiteral("%i"), QStringLiteral("%w")}, {QStringLiteral("12"), w}},
        {{QStringLiteral("-n"), QStringLiteral("%i")}, {QStringLiteral("-n"), QStringLiteral("12")}},
        // Only a whole argument is a placeholder.
        {{QStringLiteral("x%w"), QStringLiteral("%ww")}, {QStringLiteral("x%w"), QStringLiteral("%ww"), w, QStringLiteral("12")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(MimicArguments(c.arguments, w, 12), c.expected);
    }
}

TEST(SpeechCommands, RunnableMeansFoundAndExecutable)
{
    Recorder recorder;
    const QString plain = recorder.dir.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString commandLine;
        bool runnable;
    };
    // Empty or blank lines name no program. A file without the execute bit, a missing path and a
    // name found nowhere are not runnable, while the bare name "sh" shows that names are looked
    // up.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("   "), false},
        {recorder.quoted() + QStringLiteral(" %w"), true},
        {QStringLiteral("sh -c true"), true},
        {plain, false},
        {recorder.dir.filePath(QStringLiteral("missing")), false},
        {QStringLiteral("no-such-program-anywhere-here"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        EXPECT_EQ(CommandIsRunnable(c.commandLine), c.runnable);
    }
}

TEST(SpeechCommands, MimicReachesTheProgramWithoutAShell)
{
    Recorder recorder;
    const QString marker = recorder.dir.filePath(QStringLiteral("x"));
    // Shell syntax, quotes and non-ASCII text in the words; had they passed through a shell, the
    // marker file or "out" would appear.
    const QStringList words = {
        QStringLiteral("$(touch %1)").arg(marker),
        QStringLiteral("; touch %1").arg(marker),
        QStringLiteral("`touch %1` | && >out"),
        QStringLiteral("ÄÖ é \"quoted\" 'single'"),
    };
    // The mimic command comes first, followed by the three microphone commands used in
    // MicrophoneStatesRunTheirCommands. The quoted "two words" must reach the program as one
    // argument.
    TCommandSpeechBackend backend({recorder.quoted() + QStringLiteral(" --type \"two words\" %w -n %i"), {}, {}, {}});
    auto engine = backend.CreateEngine();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->Ready());
    for (int i = 0; i < words.size(); ++i)
        engine->RecognitionMimic(words[i], i + 1);
    WaitIdle(backend.Queue());
    QList<QStringList> expected;
    for (int i = 0; i < words.size(); ++i)
        expected << QStringList{QStringLiteral("--type"), QStringLiteral("two words"), words[i], QStringLiteral("-n"),
                                QString::number(i + 1)};
    EXPECT_EQ(recorder.runs(), expected);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(QStringLiteral("out")));
}

TEST(SpeechCommands, QueuedRunsEndInTheOrderAsked)
{
    Recorder recorder;
    TCommandQueue queue;
    QStringList ended;
    QObject::connect(&queue, &TCommandQueue::finished, [&](const QString &, const QStringList &args) { ended << args.join(QLatin1Char(' ')); });
    // The first run goes through a shell of its own and a second process: more work before it records.
    queue.Enqueue(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" first"), recorder.program});
    queue.Enqueue(recorder.program, {QStringLiteral("second")});
    // A program that cannot start is still reported through finished, with its arguments, and the
    // queue moves on. That is why four runs end while only three record.
    queue.Enqueue(recorder.dir.filePath(QStringLiteral("missing")), {QStringLiteral("not started")});
    queue.Enqueue(recorder.program, {QStringLiteral("third")});
    // Enqueue starts the first run at once, so the queue is busy before any event is handled.
    EXPECT_FALSE(queue.Idle());
    WaitIdle(queue);
    EXPECT_EQ(recorder.runs(), (QList<QStringList>{{QStringLiteral("first")}, {QStringLiteral("second")}, {QStringLiteral("third")}}));
    EXPECT_EQ(ended.size(), 4);
    EXPECT_EQ(ended.value(2), QStringLiteral("not started"));
}

TEST(SpeechCommands, AProgramThatDoesNotEndIsKilledAndLoggedAndTheQueueGoesOn)
{
    Recorder recorder;
    TLogCapture log("kesto.speech");
    // A short limit in place of the program's 10 s; the hung program would never end itself.
    // It records nothing: under load it may be killed before it could, and the log line is the proof.
    TCommandQueue queue(50);
    // exec makes sleep replace the shell, so killing the started process ends the sleep itself.
    queue.Enqueue(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 100000")});
    queue.Enqueue(recorder.program, {QStringLiteral("after")});
    WaitIdle(queue);
    EXPECT_EQ(recorder.runs(), (QList<QStringList>{{QStringLiteral("after")}}));
    // Exactly one line is logged, for the killed run; the later run that ends normally logs
    // nothing.
    ASSERT_EQ(log.Lines.size(), 1) << log.Lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.Lines.first().contains(QLatin1String("did not end in time"))) << log.Lines.first().toStdString();
}

TEST(SpeechCommands, ABurstBeyondTheQueueIsDroppedAndLoggedNotRunLater)
{
    Recorder recorder;
    TLogCapture log("kesto.speech");
    TCommandQueue queue;
    // No event is handled in between: the first run is still going while the rest arrive.
    int accepted = 0;
    for (int i = 0; i < 64; ++i)
        accepted += queue.Enqueue(recorder.program, {QString::number(i)}) ? 1 : 0;
    // The first press starts a run at once and up to MaxWaiting more may wait, so 1 + MaxWaiting
    // are accepted. Each refused press returns false and logs one line.
    EXPECT_EQ(accepted, 1 + TCommandQueue::MaxWaiting);
    WaitIdle(queue);
    QList<QStringList> expected;
    // The bound uses <= because the accepted presses are numbered 0 to MaxWaiting, counting the
    // one started.
    for (int i = 0; i <= TCommandQueue::MaxWaiting; ++i)
        expected << QStringList{QString::number(i)};
    EXPECT_EQ(recorder.runs(), expected) << "the earliest presses run, in order";
    EXPECT_EQ(log.Lines.size(), 64 - accepted);
    // Once the queue has room again, presses run as before.
    EXPECT_TRUE(queue.Enqueue(recorder.program, {QStringLiteral("later")}));
    WaitIdle(queue);
    EXPECT_EQ(recorder.runs().last(), QStringList{QStringLiteral("later")});
}

TEST(SpeechCommands, ProgramsGetNoInput)
{
    Recorder recorder;
    TCommandQueue queue;
    // Reading its input ends at once: the run neither waits nor takes the program's own input.
    queue.Enqueue(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read line; \"$0\" \"read:$?\""), recorder.program});
    WaitIdle(queue);
    EXPECT_EQ(recorder.runs(), (QList<QStringList>{{QStringLiteral("read:1")}}));
}

TEST(SpeechCommands, MicrophoneStatesRunTheirCommands)
{
    Recorder recorder;
    TCommandSpeechBackend backend({{},
                                   recorder.quoted() + QStringLiteral(" on"),
                                   recorder.quoted() + QStringLiteral(" off"),
                                   recorder.quoted() + QStringLiteral(" \"go to sleep\"")});
    auto mic = backend.CreateMicrophone();
    ASSERT_TRUE(mic);
    ASSERT_TRUE(mic->Ready());
    // States 2, 1 and 3 run the second, third and fourth fields of the settings, giving on, off
    // and the single argument "go to sleep".
    for (int state : {2, 1, 3})
        mic->SetMicState(state);
    WaitIdle(backend.Queue());
    EXPECT_EQ(recorder.runs(), (QList<QStringList>{{QStringLiteral("on")}, {QStringLiteral("off")}, {QStringLiteral("go to sleep")}}));
}

TEST(SpeechCommands, UnconfiguredCommandBackendIsNotReady)
{
    // With nothing configured, both parts are still made, so they can be asked Ready without a
    // null check.
    TCommandSpeechBackend backend({});
    EXPECT_FALSE(backend.CreateEngine()->Ready());
    EXPECT_FALSE(backend.CreateMicrophone()->Ready());
}

TEST(SpeechCommands, SettingsChooseTheBackend)
{
    Recorder recorder;
    // Shared settings; the test sets the backend and mimic command and resets both at the end so
    // later tests see them cleared.
    kesto::TMCRegistry &registry = kesto::MCRegistry();
    struct Case {
        QString backend;
        bool hasControls;
    };
    // Only "command" yields an engine; "none" and an unknown name give a backend whose
    // CreateEngine returns null.
    const Case cases[] = {{QStringLiteral("none"), false}, {QStringLiteral("command"), true}, {QStringLiteral("bogus"), false}};
    registry.SetSpeechMimicCommand(recorder.quoted() + QStringLiteral(" %w"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.backend.toStdString());
        registry.SetSpeechBackend(c.backend);
        auto backend = MakeSpeechBackend(registry);
        auto engine = backend->CreateEngine();
        EXPECT_EQ(bool(engine), c.hasControls);
        if (engine) {
            EXPECT_TRUE(engine->Ready());
        }
    }
    registry.SetSpeechBackend(QStringLiteral("none"));
    registry.SetSpeechMimicCommand(QString());
}

} // namespace
