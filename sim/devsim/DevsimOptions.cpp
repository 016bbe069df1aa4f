/*
 * Turns kesto-devsim's argument list into Options. The words before the separator go through a
 * QCommandLineParser; devices are gathered from --device specs and --config files in the order
 * they were given; the words after the separator are kept as the command. A --device spec is
 * rebuilt as the JSON object that SimDeviceConfig::fromJson takes, so specs and files pass the
 * same checks. Each parser stops at the first mistake, reports it as one line of text and returns
 * nullopt. helpText holds the usage text.
 */
#include "DevsimOptions.h"

#include "umcCommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace kesto::devsim {

namespace {

// Case and surrounding spaces are ignored, so " YES " gives true. Any other word gives nullopt for
// the caller to report.
std::optional<bool> parseBool(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no"))
        return false;
    return std::nullopt;
}

} // namespace

std::optional<sim::SimDeviceConfig> parseDeviceSpec(const QString &spec, QString *error)
{
    // Every error path goes through this. The reason is written only when the caller passed an
    // error pointer, so nullptr is allowed.
    const auto bad = [error](const QString &why) -> std::optional<sim::SimDeviceConfig> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Splitting on every comma means no value can hold one. The list always has a first element
    // (an empty one for an empty spec), and the check below turns that into an error.
    const QStringList parts = spec.split(QLatin1Char(','));
    const QString pid = parts.first().trimmed();
    // A first part holding '=' means the product id was left out, as in "serial=X".
    if (pid.isEmpty() || pid.contains(QLatin1Char('=')))
        return bad(QStringLiteral("device \"%1\": expected <productId>[,key=value...]").arg(spec));
    QJsonObject json{{QStringLiteral("productId"), pid}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf(QLatin1Char('='));
        // eq is -1 when there is no '=' and 0 when the key is empty, so both "serial" and "=X" are
        // refused.
        if (eq <= 0)
            return bad(QStringLiteral("device \"%1\": \"%2\" is not key=value").arg(spec, parts[i]));
        const QString key = parts[i].left(eq).trimmed();
        // Only the key is trimmed here. A text value keeps its spaces, so "product= Pad" names the
        // product " Pad".
        const QString value = parts[i].mid(eq + 1);
        // productId is already in the object, so "0x7203,productId=0x7301" is refused as given
        // twice, as is any repeated key.
        if (json.contains(key))
            return bad(QStringLiteral("device \"%1\": %2 given twice").arg(spec, key));
        // fromJson takes these two as JSON numbers and booleans, everything else as text.
        if (key == QLatin1String("featureReportLength")) {
            bool ok = false;
            // Base 10 only, so "0x20" is not a number here. No range is checked at this point.
            const int n = value.trimmed().toInt(&ok);
            if (!ok)
                return bad(QStringLiteral("device \"%1\": featureReportLength: not a number").arg(spec));
            json.insert(key, n);
        } else if (key == QLatin1String("bootloaderHasInput")) {
            const auto b = parseBool(value);
            if (!b)
                return bad(QStringLiteral("device \"%1\": bootloaderHasInput: expected true or false").arg(spec));
            json.insert(key, *b);
        } else {
            json.insert(key, value);
        }
    }
    QString why;
    // Keys and values are checked by fromJson. Its reason is passed on with the spec in front, so
    // the user sees which --device it concerns.
    auto config = sim::SimDeviceConfig::fromJson(json, &why);
    if (!config)
        return bad(QStringLiteral("device \"%1\": %2").arg(spec, why));
    return config;
}

std::optional<std::vector<sim::SimDeviceConfig>> loadDeviceFile(const QString &path, QString *error)
{
    // Every reason is prefixed with the file's path, as in "<path>: device 2: ...".
    const auto bad = [&](const QString &why) -> std::optional<std::vector<sim::SimDeviceConfig>> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return bad(file.errorString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A null document means the text did not parse; parseError then gives the reason.
    if (doc.isNull())
        return bad(parseError.errorString());
    // A single top-level object is refused. An empty array is accepted and yields no devices.
    if (!doc.isArray())
        return bad(QStringLiteral("expected an array of device objects"));
    std::vector<sim::SimDeviceConfig> configs;
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Entries are counted from 0 in messages. One bad entry fails the whole file, and no
        // devices from it are kept.
        if (!array[i].isObject())
            return bad(QStringLiteral("device %1: not an object").arg(i));
        QString why;
        auto config = sim::SimDeviceConfig::fromJson(array[i].toObject(), &why);
        if (!config)
            return bad(QStringLiteral("device %1: %2").arg(i).arg(why));
        configs.push_back(*config);
    }
    return configs;
}

std::optional<Options> parseOptions(const std::vector<std::string> &args, QString *error)
{
    // why is scratch space shared by the nested parsers; their messages already carry their own
    // context.
    Options options;
    QString why;
    const auto bad = [&](const QString &text) -> std::optional<Options> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("This text."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("The version of kesto-devsim."));
    const QCommandLineOption device(QStringLiteral("device"), QStringLiteral("A device."), QStringLiteral("pid"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Devices from a file."), QStringLiteral("file.json"));
    const QCommandLineOption control(QStringLiteral("control"), QStringLiteral("The control path."), QStringLiteral("path"));
    const QCommandLineOption returnMs(QStringLiteral("return-ms"), QStringLiteral("How long a device stays away."),
                                      QStringLiteral("ms"));
    // The same list goes to EndOfOptions and ParseArguments, so both work with the same set of
    // options.
    const QList<QCommandLineOption> all{help, version, device, config, control, returnMs};

    QStringList words;
    // The words are decoded only for the parser; the command is later copied from args itself.
    for (const std::string &arg : args)
        words << QString::fromLocal8Bit(arg);
    // What follows "--" is the command's, byte for byte.
    const qsizetype end = EndOfOptions(all, words);
    // Only the words before end reach the parser, so anything written after the separator belongs
    // to the command, even if it looks like an option.
    QCommandLineParser parser;
    // A mistake found while parsing is returned with its own text.
    if (const TArgumentMistake mistake = ParseArguments(parser, all, words.mid(0, end)))
        return bad(mistake.Text());
    // A stray word before the separator is refused, with a hint that the command must follow --.
    if (!parser.positionalArguments().isEmpty())
        return bad(QStringLiteral("unexpected argument \"%1\" (the command goes after --)").arg(parser.positionalArguments().constFirst()));
    // help and version are only recorded here; the rest of the command line is still checked.
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);

    // Devices in command-line order, whichever option brought them.
    const QStringList specs = parser.values(device);
    const QStringList files = parser.values(config);
    // optionNames lists each occurrence in command-line order, and values() lists the values in
    // that same order, so the two counters walk specs and files in step. For "--device A --config
    // f.json --device B" the names are device, config, device, giving A, then f.json's devices,
    // then B. Names of other options match neither branch.
    qsizetype nextSpec = 0, nextFile = 0;
    for (const QString &name : parser.optionNames()) {
        if (device.names().contains(name)) {
            auto one = parseDeviceSpec(specs[nextSpec++], &why);
            if (!one)
                return bad(why);
            options.devices.push_back(*one);
        } else if (config.names().contains(name)) {
            // A file's devices are appended in the file's own order.
            auto some = loadDeviceFile(files[nextFile++], &why);
            if (!some)
                return bad(why);
            options.devices.insert(options.devices.end(), some->begin(), some->end());
        }
    }
    // An explicit empty value, as in --control "", is refused. Leaving the option out keeps the
    // empty path, which means standard input.
    if (parser.isSet(control)) {
        options.controlPath = parser.value(control);
        if (options.controlPath.isEmpty())
            return bad(QStringLiteral("--control needs a path"));
    }
    if (parser.isSet(returnMs)) {
        const QString value = parser.value(returnMs);
        bool ok = false;
        // toUInt takes decimal digits: "1.5", "abc" and an empty value fail, while 0 is accepted.
        const uint ms = value.toUInt(&ok);
        if (!ok)
            return bad(QStringLiteral("--return-ms: \"%1\" is not a number of milliseconds").arg(value));
        options.returnMs = ms;
    }
    // When end equals words.size(), no separator was seen. options.command then stays empty, which
    // means running until told to quit.
    if (end < words.size()) {
        // The word at end is the separator itself, hence the +1. Copying from args keeps the
        // command's bytes exactly as given. With args {"--device", "0x7203", "--", "prog", "-x"},
        // end is 2 and the command is {"prog", "-x"}.
        options.command.assign(args.begin() + std::ptrdiff_t(end) + 1, args.end());
        // A separator with nothing after it leaves the range empty. This is a mistake, not a run
        // without a command.
        if (options.command.empty())
            return bad(QStringLiteral("no command after --"));
    }
    return options;
}

// The usage text, kept as one raw string so its layout and quotes stand as written. The option
// names in it are those that parseOptions declares.
QString helpText()
{
    return QStringLiteral(R"(Usage: kesto-devsim [options] [-- <command> [args...]]

Simulated Kesto devices behind real /dev/hidraw nodes of a umockdev test bed. Each device
is a USB device with a feature interface and an input interface (a bootloader: the feature
interface only), each with its own hidraw node. The command runs with LD_PRELOAD=
<this folder>/libkesto-devsim-preload.so:libumockdev-preload.so.0 (added in front of any
LD_PRELOAD it had; the first gives each program's uevent socket a name of its own, so that
every program hears every uevent), UMOCKDEV_DIR set to the
test bed, ASAN_OPTIONS with verify_asan_link_order=0, and KESTO_DEVSIM_CONTROL set to the
control path when there is one. kesto-devsim exits with the command's status (128+N when
signal N ended it), 2 for a bad command line, 127 when the command cannot be run. Without
a command it runs until told to quit, and tells on standard error how to run a program in
the test bed.

Options:
  --device <pid>[,key=value...]  A device (repeatable). <pid> is the USB product id
                                 (0x7203; a bootloader id such as 0x7002 starts the device
                                 in bootloader mode). Keys: serial, product,
                                 bootloaderProduct, manufacturer, vendorId,
                                 applicationProductId, version (2.1.300),
                                 featureReportLength (10..265), bootloaderHasInput (true or
                                 false). Values cannot hold commas: use --config for those.
                                 The details record (stored scrambled, as a device does):
                                 details (valid, blank: all bytes 0xFF, zero: all bytes 0,
                                 invalid: a wrong magic), detailsSerial (up to 10
                                 characters; default: serial), productGuid ({8-4-4-4-12
                                 hex digits}, braces optional), hardwareVersion (1.2),
                                 bootloaderVersion (1.2.700), dateManufactured,
                                 dateMicFreqTest, dateMicDragonTest, dateShipped,
                                 dateFirstUsed, dateFactoryTest (YYYY-MM-DD),
                                 manufactureTestBy, frequencyTestBy, dragonTestBy (up to 8
                                 characters, empty for none). Text is Latin-1.
  --config <file.json>           Devices from a JSON array of objects with the keys above
                                 and productId.
  --control <path>               Take control commands from this path instead of standard
                                 input: an existing FIFO (answers go to standard output),
                                 or else a Unix stream socket that kesto-devsim creates
                                 there (answers go back on the connection; the socket is
                                 removed on exit). It exists once the devices are in place.
  --return-ms <ms>               How long a device that restarts by itself (restart,
                                 bootloader, factory restore) stays away; default 1500.
  -h, --help                     This text.
  --version                      The version of kesto-devsim.

With standard input as the control channel, the command gets /dev/null as its input, and
the end of standard input ends kesto-devsim when no command runs. SIGINT, SIGTERM and
SIGHUP are passed on to the command; without one they end kesto-devsim.

Control commands, one per line; each answers one line, "ok ..." or "error: <reason>".
<dev> is a device's index in the list (from 0, in the order the devices were made) or its
serial; <button> counts from 0.
  list                          ok [{"index":0,"serial":...,"productId":...,"mode":...,
                                "plugged":...,"onBus":...,"nodes":["/dev/hidraw0",...]},...]
  press <dev> <button>          Runs the device's action table for the button's press.
  release <dev> <button>        ... for its release.
  click <dev> <button>          Press, release, then the click event.
  dblclick <dev> <button>       ... for its double-click event alone.
  hold <dev> <button>           ... for its hold event alone.
                                Each answers what the device did, one object per action
                                run ("ok []" when none), e.g. ok [{"event":"press",
                                "action":"keyboard","operation":"click","keys":["LCtrl",
                                "F5"],"usages":[224,62],"modifier":0}]; actions: command
                                (report), led (led, color, blink, ignored), volume (mic,
                                speaker), keyboard, mouse (button, x, y, z), string
                                (text), other (type, payload).
  input <dev> <hex bytes>       One raw input report with this payload, any length from 1
                                to 4096 bytes ("01 00 02" or "010002").
  plug <dev>                    Puts the device back on the bus (new nodes, add uevents).
  unplug <dev>                  Takes it off the bus (remove uevents; open nodes answer
                                ENODEV and EIO from then on).
  add <pid>[,key=value...]      A new device, plugged in; answers "ok <index> <serial>".
  state <dev>                   The device's state as one line of JSON (no "ok").
  fault <dev> status <code> [<count>|always [<command>]]
                                The next count (default 1) commands, or only those with
                                this command code, answer the status code and are not
                                carried out.
  fault <dev> busy polls <n>|ms <n>|forever [<count>|always [<command>]]
                                The next commands are carried out but answer busy first.
  fault <dev> setfail <errno> [<times>|always]
  fault <dev> getfail <errno> [<times>|always]
                                Set-feature or get-feature requests fail with this errno
                                (a number or a name such as EIO, EPIPE, ETIMEDOUT).
  fault <dev> unplug-after <n>  The device leaves the bus right after its n-th feature
                                request and stays away until plug.
  fault <dev> return immediately|ms <n>|scans <n>|never
                                How a device that restarts by itself comes back (scans:
                                the simulated bus is scanned every 100 ms while a device
                                is away).
  fault <dev> deny [feature|input|all]
                                Opening the device's node of that interface (default
                                all) for writing fails with EACCES (EPERM where only an
                                immutable file can refuse root) in every program of the
                                test bed; the node is still listed, open handles keep
                                working, and the device's new nodes are denied too.
  fault <dev> clear             No faults, no denial, and the default return again.
  quit                          Ends kesto-devsim; a running command gets SIGTERM first.

Example:
  kesto-devsim --device 0x7203 --device 0x7301,serial=PEDAL1 --control /tmp/kesto.sock -- my-program
  echo "press PEDAL1 0" | socat - UNIX-CONNECT:/tmp/kesto.sock
)");
}

} // namespace kesto::devsim
