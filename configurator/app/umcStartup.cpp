/*
 * Turns the start-up command line into TStartOptions, supplies the help text and the Qt logging
 * rules for a verbosity level, and measures how old the process is. ParseStartOptions defines its
 * options locally and hands them to ParseArguments. It then reads every flag whether or not there
 * was a mistake, so that Help and Version still count. The error it names is whichever comes first
 * on the line: a stray positional argument or the parser's mistake. MillisecondsSinceProcessStart
 * compares the kernel's recorded start tick with CLOCK_BOOTTIME, since both count from boot.
 */
#include "umcStartup.h"

#include "umcCommandLine.h"

#include <QCommandLineParser>
#include <QFile>

#include <ctime>
#include <unistd.h>

namespace kesto::configurator {

TStartOptions ParseStartOptions(const QStringList &Arguments)
{
    const QCommandLineOption Configure(QStringLiteral("configure"), QStringLiteral("Open the settings window at start."));
    const QCommandLineOption NoSplash(QStringLiteral("no-splash"), QStringLiteral("No About box at start."));
    const QCommandLineOption Verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("Info messages."));
    const QCommandLineOption VeryVerbose(QStringLiteral("vv"), QStringLiteral("Debug messages as well."));
    const QCommandLineOption Help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This text."));
    const QCommandLineOption Version(QStringLiteral("version"), QStringLiteral("The program's version."));
    QCommandLineParser Parser;
    // The returned mistake tests false when there is none and carries the offending Argument and a
    // message.
    const TArgumentMistake Mistake = ParseArguments(Parser, {Configure, NoSplash, Verbose, VeryVerbose, Help, Version}, Arguments);

    TStartOptions Options;
    Options.Configure = Parser.isSet(Configure);
    Options.NoSplash = Parser.isSet(NoSplash);
    // When both -v and -vv are given, -vv wins.
    Options.Verbosity = Parser.isSet(VeryVerbose) ? 2 : Parser.isSet(Verbose) ? 1 : 0;
    Options.Help = Parser.isSet(Help);
    Options.Version = Parser.isSet(Version);
    // The first mistake on the line is the one named.
    const QStringList Stray = Parser.positionalArguments();
    // Positions are compared in the original list. Example: "foo --bad" puts the stray argument at
    // 0 and the mistake at 1, so "foo" is named. Without a mistake, any stray argument is the
    // error.
    const bool StrayFirst = !Stray.isEmpty()
        && (!Mistake || Arguments.indexOf(Stray.constFirst()) < Arguments.indexOf(Mistake.Argument));
    if (StrayFirst)
        Options.Error = QStringLiteral("unexpected argument '%1'").arg(Stray.constFirst());
    else if (Mistake)
        Options.Error = Mistake.Text(QStringLiteral("'"));
    return Options;
}

QString StartUsageText()
{
    return QStringLiteral(R"(Usage: MyKestoMic [options]

Configures Kesto microphones and foot switches. The program lives in the desktop's
notification area (system tray); double-click its icon or choose "MyKestoMic Window..."
from its menu to open the settings window. On a desktop without a notification area the
settings window opens at start.

Options:
  --configure    Open the settings window at start.
  --no-splash    Do not show the About box while the program starts.
  -v, --verbose  Log what the program and the device layers do to standard error
                 (arrivals, removals, writes, the tray icon).
  -vv            Also every command and report exchanged with the devices, in hex.
  -h, --help     Show this text and end.
  --version      Show the program's version and end.

Qt's own options (-platform, -display, ...) are accepted as well.
A second copy started while one runs prints "MyKestoMic is Already Active!" and ends
with status 1.
)");
}

QString LogFilterRules(int Verbosity)
{
    // Any level of 2 or more asks for debug. Levels of 0 or below get the empty default.
    if (Verbosity >= 2)
        return QStringLiteral("kesto.*.debug=true");
    if (Verbosity == 1)
        return QStringLiteral("kesto.*.info=true");
    return {};
}

qint64 MillisecondsSinceProcessStart()
{
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot; the field
    // before it can hold blanks only inside the parenthesised name, so count after ")".
    QFile Stat(QStringLiteral("/proc/self/stat"));
    if (!Stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray Line = Stat.readAll();
    // The last ')' is searched for because the process name itself may contain ')'.
    const int NameEnd = Line.lastIndexOf(')');
    if (NameEnd < 0)
        return -1;
    // The +2 skips ") ", so Fields[0] is field 3 (the state) and field 22 sits at index 19.
    const QList<QByteArray> Fields = Line.mid(NameEnd + 2).split(' ');
    constexpr int StartTimeAfterName = 22 - 3;   // fields 3.. follow the name
    if (Fields.size() <= StartTimeAfterName)
        return -1;
    bool Ok = false;
    const qulonglong StartTicks = Fields[StartTimeAfterName].toULongLong(&Ok);
    const long TicksPerSecond = sysconf(_SC_CLK_TCK);
    timespec Now{};
    // CLOCK_BOOTTIME counts from boot, suspend included, the same base the start tick uses.
    if (!Ok || TicksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &Now) != 0)
        return -1;
    const qint64 NowMs = qint64(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
    // Multiplying before dividing keeps millisecond precision. Example: 12345 ticks at 100 per
    // second is 123450 ms; with now at 125000 ms the result is 1550.
    return NowMs - qint64(StartTicks) * 1000 / TicksPerSecond;
}

} // namespace kesto::configurator
