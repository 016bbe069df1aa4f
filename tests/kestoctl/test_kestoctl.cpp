// kestoctl as a user runs it: a child process, its output, its exit status, and what it did
// to simulated devices of kesto-devsim (index 0: 0x7203, serial SIM00001; index 1: 0x7301,
// serial PEDAL), seen through kesto-devsim's control channel.
#include "KestoctlFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace kesto::e2e;

namespace {

// The two serials the tests name devices by: SIM00001 is the microphone's default serial and PEDAL
// is set in devsimDevices.
const QString kMic = QStringLiteral("SIM00001");
const QString kPedal = QStringLiteral("PEDAL");
// A profile file is a 76-byte header, 12-byte records, and one all-zero record at the end. With 10
// records it is 76 + 11 × 12 = 208 bytes.
constexpr int ProfileHeaderSize = 76;
constexpr int RecordSize = 12;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Reads the data size kept as a 32-bit integer at byte 20 of the header; a file shorter than the
// header gives 0.
std::int32_t dataSizeOf(const QByteArray &profile)
{
    std::int32_t n = 0;
    if (profile.size() >= ProfileHeaderSize)
        std::memcpy(&n, profile.constData() + 20, sizeof n); // little-endian, as on the host
    return n;
}

// A profile's header with these records and the closing zero block.
QByteArray profileWith(const QByteArray &profile, const QByteArray &records)
{
    // Keeps the source profile's header (magic and the rest) and replaces only the size field at
    // byte 20, which must count the records plus the zero block. With two records that is 36.
    QByteArray header = profile.left(ProfileHeaderSize);
    const QByteArray data = records + QByteArray(RecordSize, '\0');
    const std::int32_t size = std::int32_t(data.size());
    std::memcpy(header.data() + 20, &size, sizeof size);
    return header + data;
}

// The same profile with only its first `keep` records and the closing zero block.
QByteArray truncatedProfile(const QByteArray &profile, int keep)
{
    // Takes keep × 12 bytes after the header: keep 4 means bytes 76 to 123, and the result is 76 +
    // 5 × 12 = 136 bytes.
    return profileWith(profile, profile.mid(ProfileHeaderSize, keep * RecordSize));
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden files count too, and subfolders are walked, so a file anywhere below shows up with a
    // path such as "sub/name". A folder that does not exist gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Sorted so that tests can compare with a fixed list.
    files.sort();
    return files;
}

// No devices are needed: every case fails while the arguments are read, before any kit or device
// is touched.
TEST_F(Kestoctl, UsageErrorsExitWithTwoAndSayWhy)
{
    const struct {
        QStringList arguments;
        const char *reason;
    } cases[] = {
        {{}, "no command given"},
        {{QStringLiteral("frobnicate")}, "unknown command \"frobnicate\""},
        {{QStringLiteral("list"), QStringLiteral("--frobnicate")}, "unknown option --frobnicate"},
        {{QStringLiteral("info")}, "usage: kestoctl info <dev>"},
        {{QStringLiteral("list"), QStringLiteral("extra")}, "usage: kestoctl list"},
        {{QStringLiteral("read"), QStringLiteral("0")}, "usage: kestoctl read <dev> <file.kpo>"},
        {{QStringLiteral("write"), QStringLiteral("0"), QStringLiteral("a.kpo"), QStringLiteral("--json")}, "--json goes with"},
        {{QStringLiteral("list"), QStringLiteral("--count"), QStringLiteral("3")}, "--count and --timeout go with monitor"},
        {{QStringLiteral("list"), QStringLiteral("--kit"), QStringLiteral("x.so")}, "--kit goes with register and unregister"},
        {{QStringLiteral("monitor"), QStringLiteral("--count"), QStringLiteral("0")}, "--count: \"0\" is not a number"},
        {{QStringLiteral("monitor"), QStringLiteral("--timeout")}, "--timeout needs a value"},
        {{QStringLiteral("monitor"), QStringLiteral("--timeout=soon")}, "--timeout: \"soon\" is not a number"},
        {{QStringLiteral("led"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("purple")}, "color \"purple\" is none of"},
        {{QStringLiteral("led"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("8")}, "color \"8\" is none of"},
        {{QStringLiteral("led"), QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("red")}, "LED index \"x\" is not a number"},
        {{QStringLiteral("led"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("red"), QStringLiteral("256")},
         "blink rate \"256\" is not a number from 0 to 255"},
        {{QStringLiteral("mic"), QStringLiteral("0"), QStringLiteral("louder")}, "usage: kestoctl mic <dev> mute|unmute|toggle|volume"},
        {{QStringLiteral("mic"), QStringLiteral("0"), QStringLiteral("volume")}, "usage: kestoctl mic <dev>"},
        {{QStringLiteral("mic"), QStringLiteral("0"), QStringLiteral("mute"), QStringLiteral("3")}, "usage: kestoctl mic <dev>"},
        {{QStringLiteral("speaker"), QStringLiteral("0"), QStringLiteral("volume"), QStringLiteral("101")},
         "volume \"101\" is not a number from 0 to 100"},
        {{QStringLiteral("firmware")}, "usage: kestoctl firmware list <dev> [--json] | info <file.kfw> [--json] | update <dev>"},
        {{QStringLiteral("firmware"), QStringLiteral("flash"), QStringLiteral("0")}, "usage: kestoctl firmware list <dev>"},
        {{QStringLiteral("firmware"), QStringLiteral("list")}, "usage: kestoctl firmware list <dev> [--json]"},
        {{QStringLiteral("firmware"), QStringLiteral("info")}, "usage: kestoctl firmware info <file.kfw> [--json]"},
        {{QStringLiteral("firmware"), QStringLiteral("update"), QStringLiteral("0"), QStringLiteral("a.kfw"), QStringLiteral("b.kfw")},
         "usage: kestoctl firmware update <dev> [<file.kfw>]"},
        {{QStringLiteral("firmware"), QStringLiteral("update"), QStringLiteral("0"), QStringLiteral("--json")}, "--json goes with"},
        {{QStringLiteral("firmware"), QStringLiteral("list"), QStringLiteral("0"), QStringLiteral("--timeout"), QStringLiteral("3")},
         "--timeout also with firmware update), not with firmware list"},
        {{QStringLiteral("firmware"), QStringLiteral("update"), QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("3")},
         "--count and --timeout go with monitor, not with firmware update"},
        // Options are whole words, one or two dashes: no bundles of letters.
        {{QStringLiteral("list"), QStringLiteral("-x")}, "unknown option -x"},
        {{QStringLiteral("-vvv"), QStringLiteral("list")}, "unknown option -vvv"},
        {{QStringLiteral("-jv"), QStringLiteral("list")}, "unknown option -jv"},
        {{QStringLiteral("list"), QStringLiteral("--json=yes")}, "--json=yes: --json takes no value"},
        // A mistaken option is named even beside --help.
        {{QStringLiteral("--help"), QStringLiteral("--frobnicate")}, "unknown option --frobnicate"},
        {{QStringLiteral("register"), QStringLiteral("--kit")}, "--kit needs a value"},
        {{QStringLiteral("register"), QStringLiteral("--kit=")}, "--kit needs a path"},
        {{QStringLiteral("monitor"), QStringLiteral("--count")}, "--count needs a value"},
        {{QStringLiteral("monitor"), QStringLiteral("--count=-1")}, "--count: \"-1\" is not a number"},
        {{QStringLiteral("monitor"), QStringLiteral("--timeout"), QStringLiteral("0")}, "--timeout: \"0\" is not a number"},
        // After "--" every word is an operand, dashes or not.
        {{QStringLiteral("--"), QStringLiteral("--json")}, "unknown command \"--json\""},
    };
    // Each reason is matched as a substring, so a case names only the start of the message. Every
    // usage error must exit with 2, print the help hint, and write nothing to standard output.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome o = ctl(c.arguments);
        EXPECT_EQ(o.exitCode, 2) << show(o).toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.reason))) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QLatin1String("Try 'kestoctl --help'."))) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    }
}

TEST_F(Kestoctl, HelpNamesEveryCommand)
{
    // Each entry is a substring of the help text, so the syntax shown for each command and option
    // is part of what is tested.
    const Outcome o = ctl({QStringLiteral("--help")});
    EXPECT_EQ(o.exitCode, 0);
    for (const char *command : {"register", "unregister", "list", "info <dev>", "actions <dev>", "read <dev> <file.kpo>",
                                "write <dev> <file.kpo>", "profiles <dev>", "profile-save <dev> <name>", "profile-apply <dev> <name>",
                                "led <dev> <index> <color> [blink]", "mic <dev> mute|unmute|toggle|volume <0..100>",
                                "speaker <dev> mute|unmute|toggle|volume <0..100>", "restore-factory <dev>", "monitor", "--json",
                                "--count N", "--timeout SECONDS", "--kit PATH", "firmware list <dev>", "firmware info <file.kfw>",
                                "firmware update <dev> [<file.kfw>]", "Vantrel Speech/MyKestoMic/Firmware", "-v, --verbose", "-vv",
                                "-h, --help", "--version"})
        EXPECT_TRUE(o.out.contains(QString::fromLatin1(command))) << command;
    // The word "help" must give the same text as --help.
    EXPECT_EQ(ctl({QStringLiteral("help")}).out, o.out);
}

// --help and --version answer on standard output and do nothing else, wherever they stand.
TEST_F(Kestoctl, HelpAndVersionAnswerInsteadOfACommand)
{
    // The help text is taken from one run and then used as the expected output for every help
    // case.
    const QString help = ctl({QStringLiteral("--help")}).out;
    const QString version = QStringLiteral("kestoctl %1\n").arg(QLatin1String(KESTO_TEST_VERSION));
    const struct {
        QStringList arguments;
        bool help;
    } cases[] = {
        {{QStringLiteral("--version")}, false},
        {{QStringLiteral("-version")}, false},
        {{QStringLiteral("list"), QStringLiteral("--version")}, false},
        {{QStringLiteral("restore-factory"), QStringLiteral("0"), QStringLiteral("--version")}, false},
        {{QStringLiteral("-h")}, true},
        {{QStringLiteral("-v"), QStringLiteral("--help")}, true},
        {{QStringLiteral("restore-factory"), QStringLiteral("0"), QStringLiteral("-h")}, true},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, true},
    };
    // Checked before the loop, because an empty or wrong baseline would make the help comparisons
    // meaningless.
    ASSERT_TRUE(help.startsWith(QStringLiteral("Usage: kestoctl <command>"))) << help.toStdString();
    // Version or help, the run must exit with 0 and leave standard error empty, even when a
    // command with operands stands before the flag. With both flags present, help wins.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome o = ctl(c.arguments);
        EXPECT_EQ(o.exitCode, 0) << show(o).toStdString();
        EXPECT_EQ(o.out, c.help ? help : version);
        EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
    }
}

// A profile name becomes part of a file path: nothing may reach outside the Profiles folder.
TEST_F(Kestoctl, ProfileNamesThatCouldLeaveTheFolderAreRefused)
{
    const struct {
        QString name;
        const char *reason;
    } cases[] = {
        {QString(), "a profile name cannot be empty"},
        {QStringLiteral("."), "\".\" cannot be a profile name"},
        {QStringLiteral(".."), "\"..\" cannot be a profile name"},
        {QStringLiteral("../../../escaped"), "a profile name cannot contain \"/\""},
        {QStringLiteral("a/b"), "a profile name cannot contain \"/\""},
        {QStringLiteral("/tmp/x"), "a profile name cannot contain \"/\""},
    };
    // Each name is tried with both commands, and each must be refused with exit status 2, that is,
    // as a usage error before any device is looked up.
    for (const auto &c : cases) {
        for (const char *command : {"profile-save", "profile-apply"}) {
            SCOPED_TRACE(std::string(command) + " \"" + c.name.toStdString() + "\"");
            const Outcome o = ctl({QString::fromLatin1(command), QStringLiteral("0"), c.name});
            EXPECT_EQ(o.exitCode, 2) << show(o).toStdString();
            EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.reason))) << o.err.toStdString();
        }
    }
    // Not a single file may appear anywhere under the temporary home, so no refused name created a
    // profile in any folder.
    EXPECT_EQ(filesBelow(home.path()), QStringList());
}

TEST_F(KestoctlOnDevsim, ListAndInfoGiveTheDevicesProperties)
{
    const Outcome list = ctl({QStringLiteral("list"), QStringLiteral("--json")});
    ASSERT_EQ(list.exitCode, 0) << show(list).toStdString();
    QJsonParseError error{};
    // Devices come in kesto-devsim's order, so index i matches serials[i] and productIds[i].
    const QJsonArray devices = QJsonDocument::fromJson(list.out.toUtf8(), &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << list.out.toStdString();
    ASSERT_EQ(devices.size(), 2) << list.out.toStdString();
    const QString serials[] = {kMic, kPedal};
    const int productIds[] = {0x7203, 0x7301};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject d = devices[i].toObject();
        // The description is checked against what kesto-devsim itself reports as the product, not
        // against a fixed string.
        const QJsonObject sim = state(serials[i]);
        EXPECT_EQ(d[QStringLiteral("index")].toInt(), i);
        EXPECT_EQ(d[QStringLiteral("serial")].toString(), serials[i]);
        EXPECT_EQ(d[QStringLiteral("description")].toString(), sim[QStringLiteral("product")].toString());
        EXPECT_EQ(d[QStringLiteral("vendorId")].toInt(), 0x2E5A);
        EXPECT_EQ(d[QStringLiteral("productId")].toInt(), productIds[i]);
        EXPECT_FALSE(d[QStringLiteral("firmwareVersion")].toString().isEmpty());
        EXPECT_EQ(d[QStringLiteral("bootloader")], QJsonValue(false));
    }

    const Outcome text = ctl({QStringLiteral("list")});
    ASSERT_EQ(text.exitCode, 0) << show(text).toStdString();
    // One heading line plus one line per device, each starting with its index.
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.out.toStdString();
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("0 ")) && lines[1].contains(kMic)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("1 ")) && lines[2].contains(kPedal)) << lines[2].toStdString();

    // By serial and by index: the same device.
    const Outcome bySerial = ctl({QStringLiteral("info"), kPedal, QStringLiteral("--json")});
    ASSERT_EQ(bySerial.exitCode, 0) << show(bySerial).toStdString();
    // Looking a device up by serial or by index must give byte-identical JSON.
    EXPECT_EQ(ctl({QStringLiteral("info"), QStringLiteral("1"), QStringLiteral("--json")}).out, bySerial.out);
    const QJsonObject info = QJsonDocument::fromJson(bySerial.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << bySerial.out.toStdString();
    const QJsonObject sim = state(kPedal);
    EXPECT_EQ(info[QStringLiteral("serial")].toString(), kPedal);
    EXPECT_EQ(info[QStringLiteral("manufacturer")].toString(), sim[QStringLiteral("manufacturer")].toString());
    EXPECT_EQ(info[QStringLiteral("description")].toString(), sim[QStringLiteral("product")].toString());
    EXPECT_EQ(info[QStringLiteral("productId")].toInt(), 0x7301);
    EXPECT_EQ(info[QStringLiteral("vendorId")].toInt(), 0x2E5A);
    // The LED count must agree both with the simulated device and with the length of kestoctl's
    // own leds array.
    EXPECT_EQ(info[QStringLiteral("ledCount")].toInt(), sim[QStringLiteral("leds")].toArray().size());
    EXPECT_EQ(info[QStringLiteral("leds")].toArray().size(), info[QStringLiteral("ledCount")].toInt());
    EXPECT_EQ(info[QStringLiteral("buttonCount")].toInt(), 4);
    EXPECT_EQ(info[QStringLiteral("valid")], QJsonValue(true));
    EXPECT_EQ(info[QStringLiteral("bootloader")], QJsonValue(false));
    EXPECT_GT(info[QStringLiteral("maxActionCount")].toInt(), 0);
    for (const char *key : {"firmwareVersion", "hardwareVersion", "bootloaderVersion", "vendorIdStr", "productIdStr", "hasMicrophone",
                            "hasSpeaker", "configurablePartCount", "uid"})
        EXPECT_TRUE(info.contains(QLatin1String(key))) << key;

    const Outcome infoText = ctl({QStringLiteral("info"), kMic});
    ASSERT_EQ(infoText.exitCode, 0) << show(infoText).toStdString();
    // The multiline option anchors ^ and $ at each line, so the serial must stand alone on its own
    // "Serial number:" line.
    EXPECT_TRUE(infoText.out.contains(QRegularExpression(QStringLiteral("^Serial number: +SIM00001$"),
                                                         QRegularExpression::MultilineOption)))
        << infoText.out.toStdString();
}

TEST_F(KestoctlOnDevsim, AnUnknownDeviceIsAnErrorWithAMessage)
{
    // Index 2 is one past the two connected devices, and NOBODY matches no serial; both must exit
    // with 1 and give the device count.
    for (const QString &which : {QStringLiteral("2"), QStringLiteral("NOBODY")}) {
        const Outcome o = ctl({QStringLiteral("info"), which});
        EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
        EXPECT_TRUE(o.err.contains(QStringLiteral("no device \"%1\" (2 devices connected").arg(which))) << o.err.toStdString();
    }
}

TEST_F(KestoctlOnDevsim, DeviceFailuresNameTheDeviceAndTheCause)
{
    struct Case {
        const char *why;
        QString fault;
        int exitCode;
        QStringList said; // in this order, on standard error
    };
    // Armed before kestoctl starts; the action table read comes after the few requests with
    // which the kit looks at the device.
    const Case cases[] = {
        {"a bad status", QStringLiteral("fault SIM00001 status 3 1 4"), 1,
         {QStringLiteral("kestoctl: reading the action table failed: Error while sending feature report. (Fault Error) (HRESULT 0x8000ffff"),
          QStringLiteral("kestoctl: cause: reading the action table: device 2E5A:7203 on /dev/hidraw"),
          QStringLiteral(": command 0x04 answered status 3 (Fault Error) (protocol)")}},
        {"busy for longer than the device may be", QStringLiteral("fault SIM00001 busy forever 1 4"), 4,
         {QStringLiteral("kestoctl: reading the action table failed: Error while sending feature report. (Timeout Error)"),
          QStringLiteral("kestoctl: cause: reading the action table: device 2E5A:7203 on /dev/hidraw"),
          QStringLiteral(": command 0x04 was still busy after 5000 ms (busy)")}},
        {"unplugged in the middle of the transfer", QStringLiteral("fault SIM00001 unplug-after 20"), 3,
         {QStringLiteral("kestoctl: reading the action table failed: "),
          QStringLiteral("kestoctl: cause: reading the action table: device 2E5A:7203 on /dev/hidraw"), QStringLiteral("(gone)")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The fault is armed through the control channel before kestoctl starts, so it hits that
        // run's requests.
        ASSERT_EQ(client.send(c.fault), QStringLiteral("ok"));
        const Outcome o = ctl({QStringLiteral("actions"), kMic});
        EXPECT_EQ(o.exitCode, c.exitCode) << show(o).toStdString();
        // The kit's own log lines must not repeat what kestoctl's error lines already say.
        EXPECT_FALSE(o.err.contains(QLatin1String("kesto.kit"))) << "said twice:\n" << o.err.toStdString();
        qsizetype at = 0;
        // Each text is searched from where the previous one was found, so the lines must appear in
        // the listed order.
        for (const QString &text : c.said) {
            at = o.err.indexOf(text, at);
            EXPECT_GE(at, 0) << text.toStdString() << "\n" << show(o).toStdString();
        }
        // The fault is cleared and an unplugged microphone is plugged back in, so the next case
        // starts from a working device. A missing "plugged" key counts as plugged.
        EXPECT_EQ(client.send(QStringLiteral("fault SIM00001 clear")), QStringLiteral("ok"));
        if (!state(kMic)[QStringLiteral("plugged")].toBool(true)) {
            EXPECT_TRUE(client.send(QStringLiteral("plug SIM00001")).startsWith(QLatin1String("ok ")));
        }
    }
}

TEST_F(KestoctlOnDevsim, NodesThatCannotBeOpenedAreListedWithTheReasonAndTheFix)
{
    static const QRegularExpression refused(QStringLiteral(
        "(?m)^/dev/hidraw\\d+ +2E5A:7203 +.*cannot be opened \\(denied\\): device 2E5A:7203 on /dev/hidraw\\d+: opening the node: "
        "(Permission denied|Operation not permitted)$"));
    // This fix line must appear once per listing, however many nodes are refused.
    const QString fix = QStringLiteral("sudo tee /etc/udev/rules.d/70-kesto.rules && sudo udevadm control --reload");

    // The microphone's nodes refuse; the pedal is listed as always, the microphone's two
    // nodes with the reason, and one line says what lets the user open them.
    ASSERT_EQ(client.send(QStringLiteral("fault SIM00001 deny")), QStringLiteral("ok"));
    Outcome o = ctl({QStringLiteral("list")});
    EXPECT_EQ(o.exitCode, 0) << show(o).toStdString();
    // With the microphone's nodes refused, the pedal is the only device and becomes index 0.
    EXPECT_TRUE(o.out.contains(QRegularExpression(QStringLiteral("(?m)^0 +.* +PEDAL +2E5A:7301 ")))) << o.out.toStdString();
    // The microphone has two nodes that are refused, and each gets its own line.
    EXPECT_EQ(o.out.count(refused), 2) << o.out.toStdString();
    EXPECT_EQ(o.out.count(fix), 1) << o.out.toStdString();

    o = ctl({QStringLiteral("list"), QStringLiteral("--json")});
    const QJsonArray list = QJsonDocument::fromJson(o.out.toUtf8()).array();
    int devices = 0, nodes = 0;
    for (const QJsonValue &v : list) {
        const QJsonObject entry = v.toObject();
        // Entries with an index are devices; the others are refused nodes, which carry node, error
        // and fix instead.
        if (entry.contains(QStringLiteral("index"))) {
            ++devices;
            EXPECT_EQ(entry[QStringLiteral("serial")].toString(), kPedal);
            continue;
        }
        ++nodes;
        EXPECT_TRUE(entry[QStringLiteral("node")].toString().startsWith(QLatin1String("/dev/hidraw"))) << o.out.toStdString();
        EXPECT_EQ(entry[QStringLiteral("vendorId")].toInt(), 0x2E5A);
        EXPECT_EQ(entry[QStringLiteral("productId")].toInt(), 0x7203);
        EXPECT_EQ(entry[QStringLiteral("description")].toString(), state(kMic)[QStringLiteral("product")].toString());
        const QJsonObject error = entry[QStringLiteral("error")].toObject();
        EXPECT_EQ(error[QStringLiteral("kind")].toString(), QStringLiteral("denied"));
        EXPECT_TRUE(error[QStringLiteral("errno")].toInt() == EACCES || error[QStringLiteral("errno")].toInt() == EPERM);
        EXPECT_TRUE(error[QStringLiteral("message")].toString().contains(entry[QStringLiteral("node")].toString()));
        EXPECT_TRUE(entry[QStringLiteral("fix")].toString().contains(fix));
    }
    EXPECT_EQ(devices, 1);
    EXPECT_EQ(nodes, 2);

    // A command for the device says why it is not there.
    o = ctl({QStringLiteral("info"), kMic});
    EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
    // The message counts both the one opened device and the two refused nodes, and points to
    // kestoctl list.
    EXPECT_TRUE(o.err.contains(QStringLiteral("no device \"%1\" (1 device connected, 2 device node(s) that cannot be opened; see kestoctl list)").arg(kMic)))
        << o.err.toStdString();

    // When refused nodes are all there is, the listing is no success.
    ASSERT_EQ(client.send(QStringLiteral("fault PEDAL deny")), QStringLiteral("ok"));
    o = ctl({QStringLiteral("list")});
    EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
    // Four refused lines, two per device; the fix line still appears once.
    EXPECT_EQ(o.out.count(QStringLiteral("cannot be opened (denied)")), 4) << o.out.toStdString();
    EXPECT_EQ(o.out.count(fix), 1) << o.out.toStdString();

    // Both faults are cleared, and the last listing checks that the refusals were removed with
    // them.
    EXPECT_EQ(client.send(QStringLiteral("fault SIM00001 clear")), QStringLiteral("ok"));
    EXPECT_EQ(client.send(QStringLiteral("fault PEDAL clear")), QStringLiteral("ok"));
    o = ctl({QStringLiteral("list")});
    EXPECT_EQ(o.exitCode, 0) << show(o).toStdString();
    EXPECT_FALSE(o.out.contains(QLatin1String("cannot be opened"))) << o.out.toStdString();
}

TEST_F(KestoctlOnDevsim, VerboseLogsShowWhatHappensAndTheReportsAsHex)
{
    // Warnings only, by default.
    Outcome o = ctl({QStringLiteral("info"), kMic});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    // No "kesto." logging category reaches standard error without -v.
    EXPECT_FALSE(o.err.contains(QLatin1String("kesto."))) << o.err.toStdString();

    // -v: arrivals and the like.
    o = ctl({QStringLiteral("-v"), QStringLiteral("info"), kMic});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    EXPECT_TRUE(o.err.contains(QRegularExpression(QStringLiteral("kestoctl: kesto\\.manager: device 2E5A:7203 on /dev/hidraw\\d+: product .* added"))))
        << o.err.toStdString();
    // At -v, report hex dumps are still absent.
    EXPECT_FALSE(o.err.contains(QLatin1String("set feature"))) << o.err.toStdString();

    // -vv: every report exchanged, in hex; the details record is read first (command 0x1b
    // for 256 bytes).
    o = ctl({QStringLiteral("-vv"), QStringLiteral("info"), kMic});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    // At -vv, set and get of the same command both appear in hex, followed by the transport's line
    // with the answered status.
    EXPECT_TRUE(o.err.contains(QRegularExpression(QStringLiteral("kestoctl: kesto\\.hid: device 2E5A:7203 on /dev/hidraw\\d+: set feature: 00 1b 00 00 01"))))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QRegularExpression(QStringLiteral("kestoctl: kesto\\.hid: device 2E5A:7203 on /dev/hidraw\\d+: get feature: 00 1b 00 00 01"))))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QRegularExpression(QStringLiteral("kesto\\.transport: device 2E5A:7203 on /dev/hidraw\\d+: command 0x1b answered status 0"))))
        << o.err.toStdString();
}

TEST_F(KestoctlOnDevsim, ABootloaderIsListedAsSuchAndHasNoActions)
{
    // The answer gives the new device's index and serial, so BOOT becomes index 2.
    ASSERT_EQ(client.send(QStringLiteral("add 0x7002,serial=BOOT")), QStringLiteral("ok 2 BOOT"));
    Outcome list;
    // The new device's nodes come with its add uevents.
    ASSERT_TRUE(waitUntil([&] {
        list = ctl({QStringLiteral("list"), QStringLiteral("--json")});
        return QJsonDocument::fromJson(list.out.toUtf8()).array().size() == 3;
    })) << show(list).toStdString();
    const QJsonArray devices = QJsonDocument::fromJson(list.out.toUtf8()).array();
    EXPECT_EQ(devices[2][QStringLiteral("serial")].toString(), QStringLiteral("BOOT"));
    EXPECT_EQ(devices[2][QStringLiteral("bootloader")], QJsonValue(true));
    EXPECT_EQ(devices[0][QStringLiteral("bootloader")], QJsonValue(false));

    // All three commands need the action table, and each must exit with 1 and say why, on a
    // bootloader.
    for (const QStringList &command : {QStringList{QStringLiteral("actions"), QStringLiteral("BOOT")},
                                       QStringList{QStringLiteral("read"), QStringLiteral("BOOT"), home.filePath(QStringLiteral("boot.kpo"))},
                                       QStringList{QStringLiteral("profile-apply"), QStringLiteral("BOOT"), QStringLiteral("Default")}}) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        const Outcome o = ctl(command);
        EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
        EXPECT_TRUE(o.err.contains(QLatin1String("is in bootloader mode: it has no action table"))) << o.err.toStdString();
    }
    // read must not leave a file behind when it fails.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("boot.kpo"))));
}

TEST_F(KestoctlOnDevsim, ActionsListsEveryActionOfTheDevice)
{
    // The expected count comes from kesto-devsim, not from kestoctl.
    const int count = actionCount(kMic);
    ASSERT_GT(count, 0);
    const Outcome json = ctl({QStringLiteral("actions"), kMic, QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << show(json).toStdString();
    // The progress message goes to standard error, which keeps standard output pure JSON.
    EXPECT_TRUE(json.err.contains(QLatin1String("reading the action table of"))) << json.err.toStdString();
    const QJsonArray actions = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(actions.size(), count) << json.out.toStdString();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject a = actions[i].toObject();
        EXPECT_EQ(a[QStringLiteral("index")].toInt(), i);
        for (const char *key : {"object", "event", "action", "raw"})
            EXPECT_FALSE(a[QLatin1String(key)].toString().isEmpty()) << key;
        EXPECT_TRUE(a.contains(QStringLiteral("detail")));
    }

    const Outcome text = ctl({QStringLiteral("actions"), QStringLiteral("0")});
    ASSERT_EQ(text.exitCode, 0) << show(text).toStdString();
    // One line per action plus the heading line.
    EXPECT_EQ(text.out.count(QLatin1Char('\n')), count + 1) << text.out.toStdString(); // and the heading
}

// A table written with kestoctl runs on the device: kestoctl actions names the keys of its
// keyboard action, and kesto-devsim's button commands answer what each action did.
TEST_F(KestoctlOnDevsim, AKeyboardActionShowsItsKeysAndAButtonAnswersWhatItsActionsDid)
{
    const QString factory = home.filePath(QStringLiteral("factory.kpo"));
    // The factory profile read from the device supplies a valid header for the table written
    // below.
    ASSERT_EQ(ctl({QStringLiteral("read"), kMic, factory}).exitCode, 0);
    // Records: object, index, event, type, then the action's bytes. Button 0 press:
    // Ctrl+Shift+F5 clicked; button 1 release: LED 0 red at blink rate 2.
    const unsigned char records[][RecordSize] = {
        {1, 0, 1, 1, 0, 3, 0xE0, 0xE1, 0x3E, 0, 0, 0},
        {1, 1, 2, 5, 0, 4, 2, 0, 0, 0, 0, 0},
    };
    const QString written = home.filePath(QStringLiteral("keys.kpo"));
    ASSERT_TRUE(writeAll(written, profileWith(readAll(factory), QByteArray(reinterpret_cast<const char *>(records), sizeof records))));
    const Outcome write = ctl({QStringLiteral("write"), kMic, written});
    ASSERT_EQ(write.exitCode, 0) << show(write).toStdString();

    const Outcome text = ctl({QStringLiteral("actions"), kMic});
    ASSERT_EQ(text.exitCode, 0) << show(text).toStdString();
    EXPECT_TRUE(text.out.contains(QLatin1String("Keyboard Action (Key Click): LCtrl+LShift+F5"))) << text.out.toStdString();
    const Outcome json = ctl({QStringLiteral("actions"), kMic, QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << show(json).toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    // The written table holds just the two records, so actions lists two rows.
    ASSERT_EQ(rows.size(), 2) << json.out.toStdString();
    EXPECT_EQ(rows[0][QStringLiteral("detail")].toString(), QStringLiteral("Keyboard Action (Key Click)"));
    EXPECT_EQ(rows[0][QStringLiteral("keys")].toArray(), (QJsonArray{QStringLiteral("LCtrl"), QStringLiteral("LShift"), QStringLiteral("F5")}));
    EXPECT_EQ(rows[0][QStringLiteral("usages")].toArray(), (QJsonArray{0xE0, 0xE1, 0x3E}));
    // The LED row must not carry keys or usages.
    EXPECT_FALSE(rows[1].toObject().contains(QStringLiteral("keys"))) << "only keyboard actions have keys";

    const struct {
        const char *command;
        const char *ran;
    } cases[] = {
        {"press SIM00001 0",
         R"([{"event":"press","action":"keyboard","operation":"click","keys":["LCtrl","LShift","F5"],"usages":[224,225,62],"modifier":0}])"},
        {"release SIM00001 1", R"([{"event":"release","action":"led","led":0,"color":4,"blink":2}])"},
        {"press SIM00001 1", "[]"},
        {"hold SIM00001 0", "[]"},
    };
    // Each answer is "ok " followed by a JSON array of what ran; mid(3) strips the prefix. Button
    // 1 has no press record and button 0 no hold record, so both give [].
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const QString answer = client.send(QString::fromLatin1(c.command));
        ASSERT_TRUE(answer.startsWith(QLatin1String("ok "))) << answer.toStdString();
        QJsonParseError error{};
        const QJsonDocument ran = QJsonDocument::fromJson(answer.mid(3).toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << answer.toStdString();
        ASSERT_TRUE(ran.isArray()) << answer.toStdString();
        EXPECT_EQ(ran.array(), QJsonDocument::fromJson(c.ran).array()) << answer.toStdString();
    }
}

TEST_F(KestoctlOnDevsim, ReadWritesAProfileFileAndWriteLoadsOneIntoTheDevice)
{
    // The pedal's count is kept so the test can show that writing to the microphone leaves the
    // pedal alone.
    const int count = actionCount(kMic);
    const int pedalCount = actionCount(kPedal);
    const QString read = home.filePath(QStringLiteral("read.kpo"));
    const Outcome o = ctl({QStringLiteral("read"), kMic, read});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    const QByteArray profile = readAll(read);
    // A header, the records and the closing zero block.
    EXPECT_EQ(profile.size(), ProfileHeaderSize + (count + 1) * RecordSize);
    EXPECT_EQ(dataSizeOf(profile), profile.size() - ProfileHeaderSize);
    EXPECT_TRUE(profile.startsWith("__ActionTable__"));

    const QString modified = home.filePath(QStringLiteral("four.kpo"));
    ASSERT_TRUE(writeAll(modified, truncatedProfile(profile, 4)));
    // The device is given by index here, after the read by serial, so both ways of naming it reach
    // the same device.
    const Outcome write = ctl({QStringLiteral("write"), QStringLiteral("0"), modified});
    ASSERT_EQ(write.exitCode, 0) << show(write).toStdString();
    EXPECT_TRUE(write.err.contains(QLatin1String("writing 4 actions to"))) << write.err.toStdString();
    EXPECT_EQ(actionCount(kMic), 4);
    EXPECT_EQ(actionCount(kPedal), pedalCount);

    const QString back = home.filePath(QStringLiteral("back.kpo"));
    ASSERT_EQ(ctl({QStringLiteral("read"), QStringLiteral("0"), back}).exitCode, 0);
    // Reading back the four-action table must give exactly the written bytes, header included.
    EXPECT_EQ(readAll(back), readAll(modified));
}

TEST_F(KestoctlOnDevsim, WriteRefusesWhatIsNotAProfileAndLeavesTheDevice)
{
    const int count = actionCount(kMic);
    const QString garbage = home.filePath(QStringLiteral("garbage.kpo"));
    // "not a profile" is shorter than a header.
    ASSERT_TRUE(writeAll(garbage, QByteArray("not a profile")));
    const Outcome damaged = ctl({QStringLiteral("write"), kMic, garbage});
    EXPECT_EQ(damaged.exitCode, 1) << show(damaged).toStdString();
    EXPECT_TRUE(damaged.err.contains(QLatin1String("holds no actions"))) << damaged.err.toStdString();

    const Outcome missing = ctl({QStringLiteral("write"), kMic, home.filePath(QStringLiteral("missing.kpo"))});
    EXPECT_EQ(missing.exitCode, 1) << show(missing).toStdString();
    // The message names the missing file.
    EXPECT_TRUE(missing.err.contains(QLatin1String("missing.kpo"))) << missing.err.toStdString();
    // Neither refused write changed the device's table.
    EXPECT_EQ(actionCount(kMic), count);
}

TEST_F(KestoctlOnDevsim, NamedProfilesLiveInTheProfilesFolderUnderTheDevicePrefix)
{
    ASSERT_EQ(ctl({QStringLiteral("profile-save"), kMic, QStringLiteral("Work")}).exitCode, 0);
    ASSERT_EQ(ctl({QStringLiteral("profile-save"), kPedal, QStringLiteral("Home")}).exitCode, 0);
    // A file is named by vendor and product id in hex followed by the profile name: the
    // microphone's "Work" becomes 2E5A7203Work.kpo.
    EXPECT_EQ(filesBelow(profilesFolder()), (QStringList{QStringLiteral("2E5A7203Work.kpo"), QStringLiteral("2E5A7301Home.kpo")}));
    const QByteArray saved = readAll(profilesFolder() + QStringLiteral("/2E5A7203Work.kpo"));
    EXPECT_EQ(saved.size(), ProfileHeaderSize + (actionCount(kMic) + 1) * RecordSize);

    // Another device's profiles and other files are not the device's.
    ASSERT_TRUE(writeAll(profilesFolder() + QStringLiteral("/2E5A7203Short.kpo"), truncatedProfile(saved, 3)));
    ASSERT_TRUE(writeAll(profilesFolder() + QStringLiteral("/notes.txt"), "x"));
    Outcome names = ctl({QStringLiteral("profiles"), kMic});
    ASSERT_EQ(names.exitCode, 0) << show(names).toStdString();
    QStringList listed = names.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    listed.sort();
    // Only files with the microphone's prefix are listed, by name; the pedal's Home and notes.txt
    // are left out.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Short"), QStringLiteral("Work")}));
    const Outcome json = ctl({QStringLiteral("profiles"), kPedal, QStringLiteral("--json")});
    ASSERT_EQ(json.exitCode, 0) << show(json).toStdString();
    const QJsonArray pedal = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(pedal.size(), 1) << json.out.toStdString();
    EXPECT_EQ(pedal[0][QStringLiteral("name")].toString(), QStringLiteral("Home"));
    EXPECT_EQ(pedal[0][QStringLiteral("file")].toString(), profilesFolder() + QStringLiteral("/2E5A7301Home.kpo"));

    // Names match without regard to case, when applying and when saving over one.
    const Outcome apply = ctl({QStringLiteral("profile-apply"), QStringLiteral("0"), QStringLiteral("sHORT")});
    ASSERT_EQ(apply.exitCode, 0) << show(apply).toStdString();
    EXPECT_EQ(actionCount(kMic), 3);
    ASSERT_EQ(ctl({QStringLiteral("profile-save"), kMic, QStringLiteral("WORK")}).exitCode, 0);
    // Saving as "WORK" overwrites the existing Work file, with the three actions plus the zero
    // block: 76 + 4 × 12 = 124 bytes. The folder listing shows no new WORK file.
    EXPECT_EQ(readAll(profilesFolder() + QStringLiteral("/2E5A7203Work.kpo")).size(), ProfileHeaderSize + 4 * RecordSize);
    EXPECT_EQ(filesBelow(profilesFolder()), (QStringList{QStringLiteral("2E5A7203Short.kpo"), QStringLiteral("2E5A7203Work.kpo"),
                                                         QStringLiteral("2E5A7301Home.kpo"), QStringLiteral("notes.txt")}));

    // The pedal's prefix has no Work file, so the lookup fails with exit status 1.
    const Outcome none = ctl({QStringLiteral("profile-apply"), kPedal, QStringLiteral("Work")});
    EXPECT_EQ(none.exitCode, 1) << show(none).toStdString();
    EXPECT_TRUE(none.err.contains(QLatin1String("has no profile \"Work\""))) << none.err.toStdString();
}

TEST_F(KestoctlOnDevsim, LedMicrophoneAndSpeakerCommandsChangeTheDevice)
{
    const auto led = [&](int index) { return state(kMic)[QStringLiteral("leds")].toArray()[index].toObject(); };
    ASSERT_EQ(ctl({QStringLiteral("led"), kMic, QStringLiteral("1"), QStringLiteral("red"), QStringLiteral("5")}).exitCode, 0);
    // "red" with blink 5 must reach the device as color 4 and blinkRate 5. waitUntil repeats the
    // state query until it matches or gives up.
    EXPECT_TRUE(waitUntil([&] { return led(1) == QJsonObject{{QStringLiteral("color"), 4}, {QStringLiteral("blinkRate"), 5}}; }))
        << QJsonDocument(led(1)).toJson().toStdString();
    // Here the device is given by index and the color as a number; with no blink rate given, the
    // rate becomes 0.
    ASSERT_EQ(ctl({QStringLiteral("led"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("6")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return led(0) == QJsonObject{{QStringLiteral("color"), 6}, {QStringLiteral("blinkRate"), 0}}; }))
        << QJsonDocument(led(0)).toJson().toStdString();

    const int leds = int(state(kMic)[QStringLiteral("leds")].toArray().size());
    // An index equal to the LED count is the first one out of range: with 4 LEDs the message reads
    // "has 4 LEDs (0 to 3)".
    const Outcome beyond = ctl({QStringLiteral("led"), kMic, QString::number(leds), QStringLiteral("red")});
    EXPECT_EQ(beyond.exitCode, 1) << show(beyond).toStdString();
    EXPECT_TRUE(beyond.err.contains(QStringLiteral("has %1 LEDs (0 to %2)").arg(leds).arg(leds - 1))) << beyond.err.toStdString();

    const auto audio = [&](const char *part) { return state(kMic)[QLatin1String(part)].toObject(); };
    const auto is = [](bool muted, int level) { return QJsonObject{{QStringLiteral("muted"), muted}, {QStringLiteral("level"), level}}; };
    // The starting level is kept because mute and toggle must change only the muted flag.
    const int micLevel = audio("mic")[QStringLiteral("level")].toInt();
    ASSERT_EQ(ctl({QStringLiteral("mic"), kMic, QStringLiteral("mute")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return audio("mic") == is(true, micLevel); }));
    ASSERT_EQ(ctl({QStringLiteral("mic"), kMic, QStringLiteral("toggle")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return audio("mic") == is(false, micLevel); }));
    // Setting the volume leaves the microphone unmuted and changes only its level.
    ASSERT_EQ(ctl({QStringLiteral("mic"), kMic, QStringLiteral("volume"), QStringLiteral("40")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return audio("mic") == is(false, 40); })) << QJsonDocument(audio("mic")).toJson().toStdString();

    const int speakerLevel = audio("speaker")[QStringLiteral("level")].toInt();
    ASSERT_EQ(ctl({QStringLiteral("speaker"), QStringLiteral("0"), QStringLiteral("mute")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return audio("speaker") == is(true, speakerLevel); }));
    // The unmute is checked only together with the volume step that follows.
    ASSERT_EQ(ctl({QStringLiteral("speaker"), QStringLiteral("0"), QStringLiteral("unmute")}).exitCode, 0);
    ASSERT_EQ(ctl({QStringLiteral("speaker"), QStringLiteral("0"), QStringLiteral("volume"), QStringLiteral("75")}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return audio("speaker") == is(false, 75); }))
        << QJsonDocument(audio("speaker")).toJson().toStdString();
    // All the speaker commands leave the microphone's state from before untouched.
    EXPECT_EQ(audio("mic"), is(false, 40)); // the speaker commands leave the microphone
}

TEST_F(KestoctlOnDevsim, RestoreFactoryBringsBackTheFactoryTable)
{
    const int factory = actionCount(kMic);
    const QString read = home.filePath(QStringLiteral("read.kpo"));
    ASSERT_EQ(ctl({QStringLiteral("read"), kMic, read}).exitCode, 0);
    const QString two = home.filePath(QStringLiteral("two.kpo"));
    // The table is cut to two actions first, so a restore that did nothing would show.
    ASSERT_TRUE(writeAll(two, truncatedProfile(readAll(read), 2)));
    ASSERT_EQ(ctl({QStringLiteral("write"), kMic, two}).exitCode, 0);
    ASSERT_EQ(actionCount(kMic), 2);

    const Outcome o = ctl({QStringLiteral("restore-factory"), kMic});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    EXPECT_TRUE(o.err.contains(QLatin1String("restoring the factory actions of"))) << o.err.toStdString();
    // Standard output holds exactly the product name and a newline; the progress message goes to
    // standard error.
    EXPECT_EQ(o.out, state(kMic)[QStringLiteral("product")].toString() + QLatin1Char('\n'));
    EXPECT_EQ(actionCount(kMic), factory);
}

// kestoctl monitor, running, with its output read as it comes.
class Monitor {
public:
    // The process starts at once with "monitor" in front of the given options; waitForStart tells
    // when it is ready for events.
    Monitor(const QProcessEnvironment &environment, const QStringList &arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(KESTOCTL_PATH), QStringList{QStringLiteral("monitor")} + arguments);
    }
    // A test that stops early still kills its monitor and waits for it, so no child is left
    // running.
    ~Monitor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool waitForStart()
    {
        // The process counts as started only once its "monitoring" line has come and it is still
        // running, so events sent after this are not lost.
        return m_err.waitForText(QStringLiteral("monitoring the events of")) && m_process.state() == QProcess::Running;
    }
    // The next line of output, "" when none comes in time.
    QString nextLine() { return m_out.next(); }
    int finish()
    {
        // DefaultWaitMs bounds the wait. A run that has not ended, or ended by a signal, gives -1,
        // which no test expects.
        const bool ended = m_process.waitForFinished(DefaultWaitMs);
        expectNoSanitizerReport(m_err.text());
        return ended && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QProcess &process() { return m_process; }
    // The output after the last line handed out.
    QByteArray rest() { return m_out.rest(); }
    QString standardError() { return m_err.text(); }

private:
    QProcess m_process;
    // Declared after m_process, so they are built after the process they read from, since members
    // are built in the order they are declared.
    kesto::test::ChildLines m_out{m_process, QProcess::StandardOutput};
    kesto::test::ChildLines m_err{m_process, QProcess::StandardError};
};

TEST_F(KestoctlOnDevsim, MonitorPrintsEachEventAsItArrives)
{
    // The run ends after five events, with the 100-second timeout as a bound should events go
    // missing.
    Monitor monitor(environment, {QStringLiteral("--count"), QStringLiteral("5"), QStringLiteral("--timeout"), QStringLiteral("100")});
    ASSERT_TRUE(monitor.waitForStart()) << monitor.standardError().toStdString();
    EXPECT_TRUE(monitor.standardError().contains(QLatin1String("monitoring the events of 2 device(s)")));

    // The factory tables send button reports with bit b for button b (the kit numbers from 1).
    EXPECT_EQ(actionsRan(client.send(QStringLiteral("press 0 0"))), QStringList{QStringLiteral("command")});
    EXPECT_EQ(monitor.nextLine(), QStringLiteral("button serial=SIM00001 type=press button=1"));
    EXPECT_EQ(actionsRan(client.send(QStringLiteral("release PEDAL 2"))), QStringList{QStringLiteral("command")});
    EXPECT_EQ(monitor.nextLine(), QStringLiteral("button serial=PEDAL type=release button=3"));
    // Unplugging and plugging back in give removed and added lines, each with the product name
    // taken from kesto-devsim.
    EXPECT_EQ(client.send(QStringLiteral("unplug PEDAL")), QStringLiteral("ok"));
    EXPECT_EQ(monitor.nextLine(), QStringLiteral("removed serial=PEDAL description=\"%1\"").arg(state(kPedal)[QStringLiteral("product")].toString()));
    EXPECT_TRUE(client.send(QStringLiteral("plug PEDAL")).startsWith(QLatin1String("ok ")));
    EXPECT_EQ(monitor.nextLine(), QStringLiteral("added serial=PEDAL description=\"%1\"").arg(state(kPedal)[QStringLiteral("product")].toString()));
    // A raw input report from the microphone becomes a voice line.
    EXPECT_EQ(client.send(QStringLiteral("input 0 01 00 ff ff 00 00 00 00")), QStringLiteral("ok"));
    EXPECT_EQ(monitor.nextLine(), QStringLiteral("voice serial=SIM00001 command=-1 data=0"));

    // The count reached, it ends by itself.
    EXPECT_EQ(monitor.finish(), 0) << monitor.standardError().toStdString();
    EXPECT_EQ(monitor.rest(), QByteArray());
}

TEST_F(KestoctlOnDevsim, MonitorWritesJsonLinesAndEndsCleanlyOnSigterm)
{
    // With no count or timeout, the monitor runs until it is stopped.
    Monitor monitor(environment, {QStringLiteral("--json")});
    ASSERT_TRUE(monitor.waitForStart()) << monitor.standardError().toStdString();
    // Each line must be a complete JSON object; a line that does not parse fails the test.
    const auto next = [&] {
        QJsonParseError error{};
        const QString line = monitor.nextLine();
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        return event;
    };

    EXPECT_EQ(actionsRan(client.send(QStringLiteral("press PEDAL 0"))), QStringList{QStringLiteral("command")});
    QJsonObject e = next();
    EXPECT_EQ(e[QStringLiteral("event")].toString(), QStringLiteral("button"));
    EXPECT_EQ(e[QStringLiteral("serial")].toString(), kPedal);
    EXPECT_EQ(e[QStringLiteral("type")].toString(), QStringLiteral("press"));
    EXPECT_EQ(e[QStringLiteral("typeCode")].toInt(), 1);
    // PEDAL's button 0 is button 1 in the event, as in the text format.
    EXPECT_EQ(e[QStringLiteral("button")].toInt(), 1);
    EXPECT_EQ(e[QStringLiteral("description")].toString(), state(kPedal)[QStringLiteral("product")].toString());

    EXPECT_EQ(client.send(QStringLiteral("input 0 02 00 03 00 00 00 00 00")), QStringLiteral("ok"));
    e = next();
    EXPECT_EQ(e[QStringLiteral("event")].toString(), QStringLiteral("mic"));
    EXPECT_EQ(e[QStringLiteral("action")].toString(), QStringLiteral("micsleep"));
    EXPECT_EQ(e[QStringLiteral("actionCode")].toInt(), 3);
    EXPECT_EQ(e[QStringLiteral("data")].toInt(), 0);

    // An input report on device 1, the pedal, becomes a joystick event with its mask.
    EXPECT_EQ(client.send(QStringLiteral("input 1 00 00 00 00 00 00 01 80")), QStringLiteral("ok"));
    e = next();
    EXPECT_EQ(e[QStringLiteral("event")].toString(), QStringLiteral("joystick"));
    EXPECT_EQ(e[QStringLiteral("serial")].toString(), kPedal);
    EXPECT_EQ(e[QStringLiteral("mask")].toInt(), -32767);

    // SIGTERM must end the monitor normally with exit status 0, not kill it.
    monitor.process().terminate();
    EXPECT_EQ(monitor.finish(), 0) << monitor.standardError().toStdString();
}

TEST_F(Kestoctl, RegisterAndUnregisterCallTheKitsEntryPoints)
{
    // The registry file lies under XDG_CONFIG_HOME, which SetUp points into the temporary home, so
    // registering never touches the user's own settings.
    const QString registry = home.filePath(QStringLiteral("config/Vantrel Speech/registry.conf"));
    const Outcome reg = ctl({QStringLiteral("register"), QStringLiteral("--kit"), QStringLiteral(KESTO_KIT_PATH)});
    ASSERT_EQ(reg.exitCode, 0) << show(reg).toStdString();
    EXPECT_TRUE(reg.out.startsWith(QLatin1String("Registered "))) << reg.out.toStdString();
    const QString registered = QString::fromUtf8(readAll(registry));
    // The identifier is matched without regard to case.
    EXPECT_TRUE(registered.contains(QLatin1String("A0DBF2E5-C88B-41F0-9A09-98F766922D34"), Qt::CaseInsensitive)) << registered.toStdString();
    EXPECT_TRUE(registered.contains(QLatin1String("kdk.kdActions"), Qt::CaseInsensitive)) << registered.toStdString();

    // A copy of kestoctl away from the kit finds it through the registration.
    QTemporaryDir away;
    // The copy stands in a folder with no kit beside it, so only the registration can lead it to
    // the kit.
    const QString copy = away.filePath(QStringLiteral("kestoctl"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTOCTL_PATH), copy));
    const Outcome list = ctl({QStringLiteral("list"), QStringLiteral("--json")}, copy);
    // No kesto-devsim is running in this fixture, so exit status 0 shows only that the kit was
    // found and loaded.
    EXPECT_EQ(list.exitCode, 0) << show(list).toStdString();

    const Outcome unreg = ctl({QStringLiteral("unregister"), QStringLiteral("--kit"), QStringLiteral(KESTO_KIT_PATH)});
    ASSERT_EQ(unreg.exitCode, 0) << show(unreg).toStdString();
    // Unregistering removes the identifier from the registry file again.
    EXPECT_FALSE(QString::fromUtf8(readAll(registry)).contains(QLatin1String("A0DBF2E5-C88B-41F0-9A09-98F766922D34"), Qt::CaseInsensitive));
    const Outcome orphan = ctl({QStringLiteral("list")}, copy);
    // Without a registration, the copy cannot find a kit and fails with 1.
    EXPECT_EQ(orphan.exitCode, 1) << show(orphan).toStdString();
    EXPECT_TRUE(orphan.err.contains(QLatin1String("the kit is neither registered nor beside kestoctl"))) << orphan.err.toStdString();
}

TEST_F(Kestoctl, RegisterRefusesWhatIsNotTheKit)
{
    // Nothing exists at this path.
    const Outcome missing = ctl({QStringLiteral("register"), QStringLiteral("--kit"), home.filePath(QStringLiteral("libkdk.so"))});
    EXPECT_EQ(missing.exitCode, 1) << show(missing).toStdString();
    EXPECT_TRUE(missing.err.contains(QLatin1String("no kit at"))) << missing.err.toStdString();

    // A library that exists but lacks the unregister entry point is refused, with the missing
    // export named.
    const Outcome notKit = ctl({QStringLiteral("unregister"), QStringLiteral("--kit"), QStringLiteral(KESTO_AUTOMATION_PATH)});
    EXPECT_EQ(notKit.exitCode, 1) << show(notKit).toStdString();
    EXPECT_TRUE(notKit.err.contains(QLatin1String("exports no DllUnregisterServer"))) << notKit.err.toStdString();
}

} // namespace

TEST_F(KestoctlOnDevsim, OnlyInputReportsOfEightBytesBecomeEvents)
{
    // With count 1, only the first event becomes a line before the monitor ends.
    Monitor monitor(environment, {QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("100")});
    ASSERT_TRUE(monitor.waitForStart()) << monitor.standardError().toStdString();
    // Voice commands numbered after their report's length; the reader must neither cut the
    // longer ones to 8 bytes nor take the shorter one.
    for (const char *report : {"01 00 07 00 00 00 00", "01 00 09 00 00 00 00 00 00", "01 00 0a 00 00 00 00 00 00 00", "01 00 08 00 00 00 00 00"})
        EXPECT_EQ(client.send(QStringLiteral("input 0 ") + QLatin1String(report)), QStringLiteral("ok"));
    // The 8-byte report is sent last, so if any of the 7-, 9- or 10-byte reports had become an
    // event, it would be the first line and this check would fail.
    EXPECT_EQ(monitor.nextLine(), QStringLiteral("voice serial=SIM00001 command=8 data=0"));
    EXPECT_EQ(monitor.finish(), 0) << monitor.standardError().toStdString();
    // Nothing follows the single line.
    EXPECT_EQ(monitor.rest(), QByteArray());
}
