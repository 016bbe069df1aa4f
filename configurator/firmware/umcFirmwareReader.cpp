/*
 * Runs an external package reader on one file under a time limit and turns its standard output
 * into a parsed answer. Standard output is capped at kfwreader::AnswerMax and standard error at
 * StderrMax. Whatever the reader writes to standard error is logged line by line. A problem text
 * is set when the reader cannot start, overruns a limit, crashes, exits non-zero or answers in a
 * malformed way.
 */
#include "umcFirmwareReader.h"

#include "kfwReaderAnswer.h"
#include "umcFirmware.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace kesto {

namespace {

// What the reader tells on standard error is a few lines; more is cut.
constexpr qsizetype StderrMax = 64 * 1024;

// Blank lines are dropped so that only lines with text become warnings.
void logReaderLines(const QString &FileName, const QByteArray &Text)
{
    for (const QByteArray &line : Text.split('\n'))
        if (!line.trimmed().isEmpty())
            qCWarning(lcKestoFirmwareReader, "firmware file %s: %s", qUtf8Printable(FileName), line.constData());
}

} // namespace

TmcReaderResult RunPackageReader(const QString &Program, const QString &FileName, std::chrono::milliseconds TimeLimit)
{
    TmcReaderResult result;
    QProcess reader;
    reader.setProgram(Program);
    reader.setArguments({FileName});
    // With standard input on the null device, a reader that reads its input gets end-of-file at
    // once instead of waiting.
    reader.setStandardInputFile(QProcess::nullDevice());
    // One deadline covers starting, running and stopping the reader.
    const QDeadlineTimer deadline(TimeLimit);
    reader.start(QIODevice::ReadOnly);

    QByteArray answer;
    QByteArray errors;
    // Standard error is appended only up to the cap. With 60 KiB already kept and 10 KiB new, only
    // 4 KiB more is kept.
    auto drain = [&] {
        answer += reader.readAllStandardOutput();
        const QByteArray more = reader.readAllStandardError();
        errors += more.left(std::max<qsizetype>(0, StderrMax - errors.size()));
    };
    // Kills the reader and waits for it to end, so the process is never left running when the
    // function returns.
    auto stop = [&](QString Why) {
        reader.kill();
        reader.waitForFinished(-1);
        result.Problem = std::move(Why);
    };
    // At least 1 ms is given, so a limit that is already spent still lets the start be attempted.
    if (!reader.waitForStarted(int(std::max<qint64>(1, deadline.remainingTime())))) {
        result.Problem = QStringLiteral("the package reader %1 cannot be started: %2").arg(Program, reader.errorString());
        reader.kill();
        reader.waitForFinished(-1);
        return result;
    }
    for (;;) {
        drain();
        if (answer.size() > qsizetype(kfwreader::AnswerMax)) {
            stop(QStringLiteral("the package reader answered more than %1 bytes").arg(kfwreader::AnswerMax));
            break;
        }
        // Output is drained before this test, and again after the loop, so nothing written just
        // before the reader ended is lost.
        if (reader.state() == QProcess::NotRunning)
            break;
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            stop(QStringLiteral("the package reader took longer than %1 ms and was stopped").arg(TimeLimit.count()));
            break;
        }
        // Returns at once when the reader closed its output but still runs: then wait for its end.
        if (!reader.waitForReadyRead(int(left)) && reader.state() != QProcess::NotRunning)
            reader.waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    drain();
    logReaderLines(FileName, errors);
    // A reader stopped for overrunning keeps that reason, instead of appearing to have crashed
    // after the kill.
    if (!result.Problem.isEmpty())
        return result;
    if (reader.exitStatus() == QProcess::CrashExit) {
        result.Problem = QStringLiteral("the package reader crashed");
        return result;
    }
    if (reader.exitCode() != 0) {
        result.Problem = QStringLiteral("the package reader ended with status %1").arg(reader.exitCode());
        return result;
    }
    // Only an answer from a reader that exited normally with status 0 is parsed.
    result.Answer = ParseReaderAnswer({reinterpret_cast<const std::uint8_t *>(answer.constData()), std::size_t(answer.size())});
    if (!result.Answer.Malformed.empty())
        result.Problem = QStringLiteral("the package reader's answer is malformed: %1").arg(QString::fromStdString(result.Answer.Malformed));
    return result;
}

} // namespace kesto
