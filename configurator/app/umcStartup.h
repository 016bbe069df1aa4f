// What the program's start needs apart from windows: its command-line options and the time
// since the process began (for the start-up log line the benchmark reads).
#pragma once

#include <QString>
#include <QStringList>

namespace kesto::configurator {

// The About box stays up as the splash this long at most.
inline constexpr int SplashMilliseconds = 2500;

struct TStartOptions {
    bool Configure = false;   // open the settings window at start
    bool NoSplash = false;
    int Verbosity = 0;        // 1: info messages of every log category, 2: debug as well
    bool Help = false;
    bool Version = false;
    QString Error;            // the first argument that is no option of the program
};

// Arguments without the program's name. Every argument is looked at, so that --help is seen
// even beside a mistake.
TStartOptions ParseStartOptions(const QStringList &Arguments);

// The text of --help.
QString StartUsageText();

// The logging rules the verbosity asks for; empty for the default (warnings).
QString LogFilterRules(int Verbosity);

// Milliseconds since the kernel started this process (10 ms steps); -1 when unknown.
qint64 MillisecondsSinceProcessStart();

} // namespace kesto::configurator
