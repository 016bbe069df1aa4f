/*
 * Writes progress to standard error, either as whole lines or as one bar line redrawn in place
 * after a carriage return. m_barOpen records that the cursor is still at the end of a bar, so line
 * and the destructor end that line with a newline first.
 */
#include "ProgressConsole.h"

#include "Output.h"

#include <cstdio>

#include <unistd.h>

namespace kestoctl {

namespace {
constexpr int BarWidth = 40;
} // namespace

ProgressConsole::ProgressConsole(bool bar) : m_drawBars(bar) {}

ProgressConsole::~ProgressConsole() { endBar(); }

bool ProgressConsole::standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void ProgressConsole::line(const QString &text)
{
    endBar();
    progress(text);
}

void ProgressConsole::bar(const QString &caption, int percent)
{
    if (!m_drawBars || percent == m_percent)
        return;
    m_percent = percent;
    // Percent is clamped only for the fill: 50 gives 20 of 40 cells, and 150 gives a full bar
    // while the number still reads 150.
    const int filled = qBound(0, percent, 100) * BarWidth / 100;
    const QString drawn = QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, QLatin1Char('-'));
    std::fprintf(stderr, "\rkestoctl: %s [%s] %3d%%", caption.toUtf8().constData(), drawn.toLatin1().constData(), percent);
    std::fflush(stderr);
    m_barOpen = true;
}

void ProgressConsole::endBar()
{
    if (m_barOpen) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    m_barOpen = false;
    // Resetting to -1 makes the next bar draw even when it has the same percent as the last one.
    m_percent = -1;
}

void ConsoleWaitProgress::Show(const QString &Caption, const QString &Text)
{
    (void)Caption;
    m_console.line(Text);
}

void ConsoleWaitProgress::ShowError(const QString &Message) { m_console.line(Message); }

} // namespace kestoctl
