// The lines a child process writes on one of its channels, read as they come, with
// deadlines: how a test follows kesto-devsim, a probe or the program it started.
#pragma once

#include "EventLoopWait.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kesto::test {

class ChildLines {
public:
    explicit ChildLines(QProcess &process, QProcess::ProcessChannel channel = QProcess::StandardOutput)
        : m_process(process), m_channel(channel)
    {
    }

    // Every complete line so far.
    QStringList lines();
    // Everything read so far, an unfinished last line included.
    QString text();
    // The bytes after the last complete line handed out by next().
    QByteArray rest();
    // The next line that next() or waitFor() has not handed out yet; "" when none comes in
    // time or the process ended without one.
    QString next(int timeoutMs = DefaultWaitMs);
    // The next line not handed out yet that contains text (the lines before it are passed
    // over); "" when none comes in time or the process ended without one.
    QString waitFor(const QString &text, int timeoutMs = DefaultWaitMs);
    // Waits until what was read so far contains text; false when the process ended first or
    // time ran out.
    bool waitForText(const QString &text, int timeoutMs = DefaultWaitMs);
    // Reads what the process has written so far.
    void collect();

private:
    QProcess &m_process;
    QProcess::ProcessChannel m_channel;
    QByteArray m_bytes;
    int m_taken = 0; // lines handed out
};

} // namespace kesto::test
