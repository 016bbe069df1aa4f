// Progress of a long job on standard error: "kestoctl: ..." lines, and on a terminal a bar
// redrawn in place. Lines that come while a bar is drawn start below it.
#pragma once

#include "umcWaitProgress.h"

#include <QString>

namespace kestoctl {

class ProgressConsole {
public:
    // bar: draw bars (standard error is a terminal); otherwise bar() prints nothing.
    explicit ProgressConsole(bool bar);
    ~ProgressConsole();
    ProgressConsole(const ProgressConsole &) = delete;
    ProgressConsole &operator=(const ProgressConsole &) = delete;

    static bool standardErrorIsTerminal();

    void line(const QString &text);
    // Redraws the bar when percent (0..100) changed.
    void bar(const QString &caption, int percent);
    // Ends a drawn bar's line.
    void endBar();

private:
    bool m_drawBars;
    bool m_barOpen = false;
    int m_percent = -1;
};

// The device manager's waits as lines: each wait's message once as it starts (not at every
// cycle), and its failure.
class ConsoleWaitProgress : public kesto::TmcWaitProgress {
public:
    explicit ConsoleWaitProgress(ProgressConsole &console) : m_console(console) {}
    void Show(const QString &Caption, const QString &Text) override;
    void ShowError(const QString &Message) override;

private:
    ProgressConsole &m_console;
};

} // namespace kestoctl
