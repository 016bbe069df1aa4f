/*
 * Accumulates one output channel of a QProcess in m_bytes and hands its lines out in order.
 * m_taken counts the lines already handed out, so next and waitFor resume after them and rest
 * finds the bytes that follow them. Every reader calls collect first, which drains what Qt has
 * buffered on the chosen channel.
 */
#include "ChildLines.h"

namespace kesto::test {

void ChildLines::collect()
{
    m_bytes += m_channel == QProcess::StandardOutput ? m_process.readAllStandardOutput() : m_process.readAllStandardError();
}

QStringList ChildLines::lines()
{
    collect();
    QStringList result = QString::fromUtf8(m_bytes).split(QLatin1Char('\n'));
    // split always leaves an item after the last '\n', so for "a\nb" the unfinished "b" is dropped
    // until its newline arrives.
    result.removeLast(); // the part after the last end of line is not a line yet
    return result;
}

QString ChildLines::text()
{
    collect();
    return QString::fromUtf8(m_bytes);
}

QByteArray ChildLines::rest()
{
    collect();
    qsizetype from = 0;
    // Steps past m_taken newlines; with m_taken 2 and "x\ny\nz", from ends at 4 and "z" comes
    // back.
    for (int i = 0; i < m_taken; ++i)
        from = m_bytes.indexOf('\n', from) + 1;
    return m_bytes.mid(from);
}

QString ChildLines::waitFor(const QString &text, int timeoutMs)
{
    QString found;
    waitUntil(
        [&] {
            // Blocks briefly for output when no event loop delivers it.
            m_process.waitForReadyRead(5);
            const bool ended = m_process.state() == QProcess::NotRunning;
            const QStringList all = lines();
            for (int i = m_taken; i < all.size(); ++i) {
                if (text.isEmpty() || all[i].contains(text)) {
                    found = all[i];
                    m_taken = i + 1;
                    return true;
                }
            }
            // A process that ended with no matching line stops the wait, and found stays "".
            return ended;
        },
        timeoutMs);
    return found;
}

QString ChildLines::next(int timeoutMs) { return waitFor(QString(), timeoutMs); }

bool ChildLines::waitForText(const QString &text, int timeoutMs)
{
    waitUntil(
        [&] {
            m_process.waitForReadyRead(5);
            const bool ended = m_process.state() == QProcess::NotRunning;
            return this->text().contains(text) || ended;
        },
        timeoutMs);
    return this->text().contains(text);
}

} // namespace kesto::test
