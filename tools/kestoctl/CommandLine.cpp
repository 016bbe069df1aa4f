/*
 * Turns kestoctl's arguments into an Invocation, sets up its log filter and supplies its version
 * and help texts. parseCommandLine first lets ParseArguments apply the option list and checks each
 * option's value. It then takes the command word, joining "firmware" with its sub-command, and
 * looks up that command's operand range in the Commands table. Last it refuses options that do not
 * go with that command. Every refusal goes through failUsage with a message, and help, --help and
 * --version return before any command word is required.
 */
#include "CommandLine.h"

#include "Kit.h"
#include "umcCommandLine.h"

#include <QCommandLineParser>
#include <QLoggingCategory>

#include <cmath>

namespace kestoctl {

using kesto::ParseArguments;
using kesto::TArgumentMistake;
using kesto::TimesGiven;

namespace {

// One command's shape: its name (firmware sub-commands carry both words), how many operands it
// takes after the name, the usage line shown when that count is wrong, and readsOnly, which alone
// decides whether --json is accepted.
struct CommandShape {
    const char *name;
    int minOperands;
    int maxOperands;
    const char *usage;
    bool readsOnly; // takes --json
};

// Looked up by exact name. The --json error message names the readsOnly commands in its own text
// and does not follow this table.
constexpr CommandShape Commands[] = {
    {"register", 0, 0, "register [--kit PATH]", false},
    {"unregister", 0, 0, "unregister [--kit PATH]", false},
    {"list", 0, 0, "list [--json]", true},
    {"info", 1, 1, "info <dev> [--json]", true},
    {"actions", 1, 1, "actions <dev> [--json]", true},
    {"read", 2, 2, "read <dev> <file.kpo>", false},
    {"write", 2, 2, "write <dev> <file.kpo>", false},
    {"profiles", 1, 1, "profiles <dev> [--json]", true},
    {"profile-save", 2, 2, "profile-save <dev> <name>", false},
    {"profile-apply", 2, 2, "profile-apply <dev> <name>", false},
    {"led", 3, 4, "led <dev> <index> <color> [blink]", false},
    {"mic", 2, 3, "mic <dev> mute|unmute|toggle|volume <0..100>", false},
    {"speaker", 2, 3, "speaker <dev> mute|unmute|toggle|volume <0..100>", false},
    {"restore-factory", 1, 1, "restore-factory <dev>", false},
    {"monitor", 0, 0, "monitor [--json] [--count N] [--timeout SECONDS]", true},
    {"firmware list", 1, 1, "firmware list <dev> [--json]", true},
    {"firmware info", 1, 1, "firmware info <file.kfw> [--json]", true},
    {"firmware update", 1, 2, "firmware update <dev> [<file.kfw>] [--timeout SECONDS]", false},
};

// Shown when "firmware" has no sub-command or one that matches no "firmware ..." entry.
constexpr const char *FirmwareUsage = "usage: kestoctl firmware list <dev> [--json] | info <file.kfw> [--json] | update <dev> [<file.kfw>]";

// Linear search with a case-sensitive exact compare; it gives nullptr for an unknown name.
const CommandShape *findCommand(const QString &name)
{
    for (const CommandShape &c : Commands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

} // namespace

Invocation parseCommandLine(const QStringList &arguments)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This text."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("The version of kestoctl."));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Output as JSON."));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("The device layers' log."));
    const QCommandLineOption veryVerbose(QStringLiteral("vv"), QStringLiteral("Also every report."));
    const QCommandLineOption kit(QStringLiteral("kit"), QStringLiteral("The kit library."), QStringLiteral("PATH"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("monitor: end after N events."), QStringLiteral("N"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("monitor, firmware update: how long."),
                                     QStringLiteral("SECONDS"));
    QCommandLineParser parser;
    // ParseArguments applies this option list to the arguments; a mistake that tests true sends
    // its text to failUsage.
    if (const TArgumentMistake mistake = ParseArguments(parser, {help, version, json, verbose, veryVerbose, kit, count, timeout}, arguments))
        failUsage(mistake.Text());

    Invocation inv;
    inv.help = parser.isSet(help);
    inv.version = parser.isSet(version);
    inv.json = parser.isSet(json);
    // Each -v counts 1 and each -vv counts 2, so "-v -vv" gives 3; setUpLog treats everything from
    // 2 up the same.
    inv.verbosity = TimesGiven(parser, verbose) + 2 * TimesGiven(parser, veryVerbose);
    if (parser.isSet(kit)) {
        inv.kitPath = parser.value(kit);
        // "--kit=" sets the option with an empty value, which is refused here.
        if (inv.kitPath.isEmpty())
            failUsage(QStringLiteral("--kit needs a path"));
    }
    if (parser.isSet(count)) {
        const QString value = parser.value(count);
        bool ok = false;
        const int n = value.toInt(&ok);
        // toInt refuses "1.5" and "abc", and n < 1 refuses 0 and negatives; "--count 3" gives 3.
        if (!ok || n < 1)
            failUsage(QStringLiteral("--count: \"%1\" is not a number of events from 1 up").arg(value));
        inv.count = n;
    }
    if (parser.isSet(timeout)) {
        const QString value = parser.value(timeout);
        bool ok = false;
        const double s = value.toDouble(&ok);
        if (!ok || !std::isfinite(s) || s <= 0 || s > 86400.0 * 365)
            failUsage(QStringLiteral("--timeout: \"%1\" is not a number of seconds above 0").arg(value));
        inv.timeout = s;
    }
    QStringList words = parser.positionalArguments();
    // Option values are checked before this return, so "--help --count 0" still fails.
    if (inv.help || inv.version)
        return inv;
    if (words.isEmpty())
        failUsage(QStringLiteral("no command given"));
    inv.command = words.takeFirst();
    // The word "help" works like --help, and any words after it are ignored.
    if (inv.command == QLatin1String("help")) {
        inv.help = true;
        return inv;
    }
    // "firmware" takes what it does as its first word.
    if (inv.command == QLatin1String("firmware")) {
        // "firmware flash", for example, gets the firmware usage line rather than "unknown
        // command".
        if (words.isEmpty() || !findCommand(QStringLiteral("firmware ") + words.first()))
            failUsage(QLatin1String(FirmwareUsage));
        // After joining, inv.command holds both words, for example "firmware list", which is the
        // name findCommand and the option checks below use.
        inv.command += QLatin1Char(' ') + words.takeFirst();
    }
    const CommandShape *shape = findCommand(inv.command);
    if (!shape)
        failUsage(QStringLiteral("unknown command \"%1\"").arg(inv.command));
    const QString usage = QStringLiteral("usage: kestoctl ") + QLatin1String(shape->usage);
    // Counts only the operands after the command word(s); led accepts 3 or 4, so "led 0 1" prints
    // its usage.
    if (words.size() < shape->minOperands || words.size() > shape->maxOperands)
        failUsage(usage);
    inv.operands = words;

    // An invocation is checked against all of these rules, so a command with several misplaced
    // options reports only the first one found.
    if (inv.json && !shape->readsOnly)
        failUsage(QStringLiteral("--json goes with list, info, actions, profiles, monitor, firmware list and firmware info, not with %1")
                      .arg(inv.command));
    const bool registration = inv.command == QLatin1String("register") || inv.command == QLatin1String("unregister");
    if (!inv.kitPath.isEmpty() && !registration)
        failUsage(QStringLiteral("--kit goes with register and unregister, not with %1").arg(inv.command));
    const bool update = inv.command == QLatin1String("firmware update");
    if (inv.count && inv.command != QLatin1String("monitor"))
        failUsage(QStringLiteral("--count and --timeout go with monitor, not with %1").arg(inv.command));
    // --timeout is also accepted by firmware update, where it bounds each wait for the device.
    if (inv.timeout && inv.command != QLatin1String("monitor") && !update)
        failUsage(QStringLiteral("--count and --timeout go with monitor (--timeout also with firmware update), not with %1").arg(inv.command));
    return inv;
}

void setUpLog(int verbosity)
{
    // Each log line is prefixed with the tool's name and the category, so device-layer messages on
    // standard error can be told apart.
    qSetMessagePattern(QStringLiteral("kestoctl: %{category}: %{message}"));
    // Rules apply from the highest level reached: 2 or more enables debug, 1 enables info, and 0
    // only hides the kit's warnings.
    if (verbosity >= 2)
        QLoggingCategory::setFilterRules(QStringLiteral("kesto.*.debug=true"));
    else if (verbosity == 1)
        QLoggingCategory::setFilterRules(QStringLiteral("kesto.*.info=true"));
    else // the kit's warning of a failed member says what the "cause:" line says
        QLoggingCategory::setFilterRules(QStringLiteral("kesto.kit.warning=false"));
}

QString versionText()
{
    // KESTO_TOOLS_VERSION is a build-time string; the text ends in a newline, ready to print as it
    // is.
    return QStringLiteral("kestoctl %1\n").arg(QLatin1String(KESTO_TOOLS_VERSION));
}

QString helpText()
{
    // The command lines here are written by hand and do not come from the Commands table, so a
    // change to a command's operands must be made in both places.
    return QStringLiteral(R"(Usage: kestoctl <command> [operands] [options]

Kesto devices from the command line, through the developer kit (libkdk.so).

Commands:
  list                             The connected devices: index, description, serial
                                   number, vendor and product id, firmware version, and
                                   whether the device is in bootloader mode.
  info <dev>                       Every property of a device.
  actions <dev>                    The device's actions: index, object, event, action,
                                   detail (a keyboard action's with its keys) and the
                                   raw record in hex.
  read <dev> <file.kpo>            Saves the device's actions to a profile file.
  write <dev> <file.kpo>           Writes the actions of a profile file to the device.
  profiles <dev>                   The names of the device's stored profiles.
  profile-save <dev> <name>        Saves the device's actions as the named profile.
  profile-apply <dev> <name>       Writes the named profile to the device (names match
                                   without regard to case).
  led <dev> <index> <color> [blink]
                                   Sets an LED; color: off, blue, green, cyan, red,
                                   magenta, yellow, white or 0..7; blink: 0..255 (0 steady).
  mic <dev> mute|unmute|toggle|volume <0..100>
                                   Controls the device's microphone.
  speaker <dev> mute|unmute|toggle|volume <0..100>
                                   Controls the device's speaker.
  restore-factory <dev>            Restores the factory actions (the device restarts) and
                                   prints the description of the device afterwards.
  monitor                          Prints every device event as it arrives (added,
                                   removed, button, joystick button, voice command,
                                   microphone control) until interrupted (Ctrl+C,
                                   SIGTERM), --count events or --timeout.
  firmware list <dev>              The firmware packages made for the device: version,
                                   release date and file; those installed with kestoctl
                                   first, then the Firmware folder's, oldest found first.
  firmware info <file.kfw>         A package's vendor and product id, version, release
                                   date and revision history.
  firmware update <dev> [<file.kfw>]
                                   Writes the package's firmware to the device (default:
                                   the last package firmware list shows) and prints the
                                   device's new firmware version. A device left in its
                                   bootloader by a failed update is listed and can be
                                   updated again.
  register                         Registers the kit for the current user (calls its
                                   DllRegisterServer).
  unregister                       Removes that registration (DllUnregisterServer).
  help                             This text.

<dev> is a device's index in the list (a number is taken as an index first) or its
serial number.

Options:
  --json                 Output as JSON (list, info, actions, profiles; monitor: one
                         JSON object per line).
  --count N              monitor: end after N events.
  --timeout SECONDS      monitor: end after this time. firmware update: each wait for
                         the device (its bootloader, its restart) gives up after about
                         this time (default: 1000 wait cycles of about a second).
  --kit PATH             register, unregister: the kit library (default: libkdk.so
                         beside kestoctl).
  -v, --verbose          Log what the device layers do to standard error: arrivals,
                         removals, restarts, table writes.
  -vv                    Also every command and report exchanged, in hex (for a bug
                         report). QT_LOGGING_RULES (e.g. "kesto.*.debug=true") works too.
  -h, --help             This text.
  --version              The version of kestoctl.

Without registration the kit is found beside kestoctl. Profiles are kept in
$XDG_DATA_HOME/Vantrel Speech/MyKestoMic/Profiles (default ~/.local/share/...), one file
per profile named <vendor id><product id><name>.kpo (ids as 4 upper-case hex digits).
A profile name must not be empty, ".", "..", or contain "/".
Progress of long operations goes to standard error. When something fails, a second line
"cause:" names the device and what went wrong, as the device layers saw it.

Firmware packages are native code that kestoctl loads and runs: they are taken only
from the folder Firmware installed beside kestoctl, the Firmware folder,
$XDG_DATA_HOME/Vantrel Speech/MyKestoMic/Firmware (and its sub-folders; a package there
stands for an installed one of the same file name), or from the file named, and each is
checked before it is loaded (an ELF shared object of this machine with the package's
exports). A package is written only to the device it is made for.

list also shows the device nodes of Kesto devices that could not be opened, with the
reason, and the command that gives the logged-in user access to them.

Exit status: 0 success, 1 device or kit error (also: list finds only devices that cannot
be opened), 2 usage error, 3 the device left (unplugged or restarted during the command),
4 the device stayed busy.
)");
}

} // namespace kestoctl
