// kesto-devsim as a user drives it: its command line, its control channels, and the input
// reports its devices send, read from the nodes by a plain program run under it.
#include "DevsimHarness.h"

#include "umcConsts.h"
#include "umcDeviceRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kesto;
using namespace kesto::e2e;

namespace {

// Encodes a report and gives its bytes as lowercase hex without separators, the form the probe
// prints.
QString hexOf(const TJoystickReports &report)
{
    const TJoystickReportImage image = encodeJoystickReport(report);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(image.data()), qsizetype(image.size())).toHex());
}

// The hex text of the report a factory table sends for a button event (bit b = button b).
QString buttonReport(std::uint16_t event, int button) { return hexOf(TJoystickReports::button(event, std::int16_t(1 << button))); }

// A button command's answer when one command action ran for the event, sending this report.
QJsonArray commandRan(const char *event, const TJoystickReports &report)
{
    // The answer carries the report in uppercase hex, unlike the probe's lowercase lines.
    return {QJsonObject{{QStringLiteral("event"), QLatin1String(event)},
                        {QStringLiteral("action"), QStringLiteral("command")},
                        {QStringLiteral("report"), hexOf(report).toUpper()}}};
}

// The library kesto-devsim preloads into its programs ahead of umockdev's.
QString ownPreload()
{
    // The preload library is expected in the same folder as the kesto-devsim binary.
    return QFileInfo(QStringLiteral(KESTO_DEVSIM_PATH)).absolutePath() + QStringLiteral("/libkesto-devsim-preload.so");
}

// mid(3) drops "ok " and keeps the JSON array. Any other answer, such as an error, gives an empty
// array, so the comparison fails instead of throwing.
QJsonArray listOf(const QString &answer)
{
    if (!answer.startsWith(QLatin1String("ok [")))
        return {};
    return QJsonDocument::fromJson(answer.mid(3).toUtf8()).array();
}

TEST(DevsimTool, ButtonsAndInputOfTwoDevicesReachTheirNodes)
{
    QTemporaryDir dir;
    // With two devices, the first gets hidraw0 and hidraw1, and the second gets hidraw2 and
    // hidraw3. The probe reads only the input nodes, 1 and 3, and prints "ready" only after
    // opening both, so no report sent after it is missed.
    const QString control = dir.filePath(QStringLiteral("control"));
    // Nodes are numbered in the order the devices come: feature then input interface.
    DevsimRun run({QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--device"),
                   QStringLiteral("0x7301,serial=PEDAL"), QStringLiteral("--control"), control, QStringLiteral("--"),
                   QStringLiteral(KESTO_HIDRAW_PROBE_PATH), QStringLiteral("4"), QStringLiteral("/dev/hidraw1"),
                   QStringLiteral("/dev/hidraw3")});
    // An empty result means "ready" never came; standard error shows why.
    ASSERT_FALSE(run.waitForLine(QStringLiteral("ready")).isEmpty()) << run.standardError().toStdString();
    const QStringList info = run.lines();
    // The first device was given no serial and shows the default one; the second carries PEDAL.
    EXPECT_TRUE(info.contains(QStringLiteral("info /dev/hidraw1 2e5a:7203 Vantrel Speech Kesto desk microphone SIM00001")))
        << info.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("info /dev/hidraw3 2e5a:7301 Vantrel Speech Kesto foot switch PEDAL")))
        << info.join(QLatin1Char('\n')).toStdString();

    ControlClient client;
    ASSERT_TRUE(client.connectTo(control));
    // Button 0 of device 0 gives the mask 1 << 0 = 1 in both the answer's report and the bytes the
    // probe reads from hidraw1.
    EXPECT_EQ(listOf(client.send(QStringLiteral("press 0 0"))), commandRan("press", TJoystickReports::button(et_Press, 1)));
    EXPECT_EQ(run.waitForLine(QStringLiteral("/dev/hidraw1 ")), QStringLiteral("/dev/hidraw1 ") + buttonReport(et_Press, 0));
    // Button 2 of the PEDAL device gives the mask 1 << 2 = 4, read from hidraw3.
    EXPECT_EQ(listOf(client.send(QStringLiteral("press PEDAL 2"))), commandRan("press", TJoystickReports::button(et_Press, 4)));
    EXPECT_EQ(run.waitForLine(QStringLiteral("/dev/hidraw3 ")), QStringLiteral("/dev/hidraw3 ") + buttonReport(et_Press, 2));
    EXPECT_EQ(listOf(client.send(QStringLiteral("release 0 0"))), commandRan("release", TJoystickReports::button(et_Release, 1)));
    EXPECT_EQ(run.waitForLine(QStringLiteral("/dev/hidraw1 ")), QStringLiteral("/dev/hidraw1 ") + buttonReport(et_Release, 0));
    // A raw report of any length arrives as it was sent.
    EXPECT_EQ(client.send(QStringLiteral("input 1 01 02 0a")), QStringLiteral("ok"));
    // Device 1 is PEDAL, so the three raw bytes appear on its input node as "01020a".
    EXPECT_EQ(run.waitForLine(QStringLiteral("/dev/hidraw3 ")), QStringLiteral("/dev/hidraw3 01020a"));

    // The probe ends after four reports; kesto-devsim ends with it, with its status.
    EXPECT_EQ(run.finish(), 0) << run.standardError().toStdString();
    // The control path is removed when kesto-devsim exits.
    EXPECT_FALSE(QFile::exists(control));
}

TEST(DevsimTool, TheCommandRunsInTheTestBedAndItsStatusIsReturned)
{
    QTemporaryDir dir;
    const QString control = dir.filePath(QStringLiteral("control"));
    // The shell prints LD_PRELOAD and the control path, and lists the hidraw nodes only when
    // UMOCKDEV_DIR is set. Exit 7 must come back as kesto-devsim's own status.
    DevsimRun run({QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--control"), control,
                   QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("echo \"$LD_PRELOAD|$KESTO_DEVSIM_CONTROL\"; test -n \"$UMOCKDEV_DIR\" && "
                                  "ls /sys/class/hidraw; exit 7")},
                  {QStringLiteral("LD_PRELOAD=libm.so.6")});
    EXPECT_EQ(run.finish(), 7) << run.standardError().toStdString();
    // The caller's LD_PRELOAD stays last, after the own preload and umockdev's. One device shows
    // as two nodes.
    EXPECT_EQ(run.lines(), (QStringList{ownPreload() + QStringLiteral(":libumockdev-preload.so.0:libm.so.6|") + control, QStringLiteral("hidraw0"),
                                        QStringLiteral("hidraw1")}));

    // A program that cannot be started gives status 127 and a "cannot run" message.
    DevsimRun missing({QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--"),
                       dir.filePath(QStringLiteral("no-such-program"))});
    EXPECT_EQ(missing.finish(), 127);
    EXPECT_TRUE(missing.standardError().contains(QStringLiteral("cannot run"))) << missing.standardError().toStdString();
}

TEST(DevsimTool, BadCommandLinesAreRefusedWithAReason)
{
    QTemporaryDir dir;
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A device with a key that does not exist, for the --config case.
    bad.write(R"([{"productId": "0x7203", "colour": "red"}])");
    bad.close();
    // The file error names the device by its index. A missing file's message carries its name. A
    // repeated serial names the device that holds it. A folder is refused as a control path. A
    // bare "--control" needs a value, while "--control=" needs a path.
    const struct {
        QStringList arguments;
        const char *reason;
    } cases[] = {
        {{QStringLiteral("--device"), QStringLiteral("0x7203,colour=red")}, "unknown key: colour"},
        {{QStringLiteral("--device"), QStringLiteral("0xZZ")}, "productId: not a 16-bit id"},
        {{QStringLiteral("--device"), QStringLiteral("0x7203,dateShipped=2023-02-30")},
         "device \"0x7203,dateShipped=2023-02-30\": dateShipped: expected a date YYYY-MM-DD"},
        {{QStringLiteral("--device")}, "--device needs a value"},
        {{QStringLiteral("--config"), bad.fileName()}, "device 0: unknown key: colour"},
        {{QStringLiteral("--config"), dir.filePath(QStringLiteral("none.json"))}, "none.json"},
        {{QStringLiteral("--return-ms"), QStringLiteral("soon")}, "not a number"},
        {{QStringLiteral("--frobnicate")}, "unknown option --frobnicate"},
        {{QStringLiteral("-x"), QStringLiteral("--"), QStringLiteral("true")}, "unknown option -x"},
        {{QStringLiteral("--version=2")}, "--version=2: --version takes no value"},
        {{QStringLiteral("--control")}, "--control needs a value"},
        {{QStringLiteral("sh")}, "the command goes after --"},
        {{QStringLiteral("--")}, "no command after --"},
        {{QStringLiteral("--device"), QStringLiteral("0x7203,serial=A"), QStringLiteral("--device"),
          QStringLiteral("0x7301,serial=A"), QStringLiteral("--"), QStringLiteral("true")},
         "serial A is taken by device 0"},
        {{QStringLiteral("--control"), dir.path(), QStringLiteral("--"), QStringLiteral("true")},
         "exists and is neither a FIFO nor a socket"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        DevsimRun run(c.arguments);
        // Every refusal ends with status 2 and gives its reason on standard error.
        EXPECT_EQ(run.finish(), 2);
        EXPECT_TRUE(run.standardError().contains(QString::fromUtf8(c.reason))) << run.standardError().toStdString();
    }

    DevsimRun help({QStringLiteral("--help")});
    EXPECT_EQ(help.finish(), 0);
    // The help also describes the control protocol's one-line answers.
    EXPECT_TRUE(help.lines().contains(QStringLiteral("Control commands, one per line; each answers one line, \"ok ...\" or \"error: <reason>\".")));
}

TEST(DevsimTool, HelpListsEveryOptionAndVersionNamesTheBuild)
{
    DevsimRun help({QStringLiteral("-h")});
    EXPECT_EQ(help.finish(), 0);
    const QString text = help.lines().join(QLatin1Char('\n'));
    for (const char *option : {"--device <pid>[,key=value...]", "--config <file.json>", "--control <path>", "--return-ms <ms>",
                               "-h, --help", "--version"})
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option;

    // --version wins over a --device beside it: only the version line is printed, and nothing goes
    // to standard error.
    DevsimRun version({QStringLiteral("--version"), QStringLiteral("--device"), QStringLiteral("0x7203")});
    EXPECT_EQ(version.finish(), 0);
    EXPECT_EQ(version.lines(), QStringList{QStringLiteral("kesto-devsim " KESTO_TEST_VERSION)});
    EXPECT_TRUE(version.standardError().isEmpty()) << version.standardError().toStdString();
}

// The three ways control commands reach kesto-devsim.
enum class Channel { StandardInput, Fifo, Socket };

// The names also name the parameterised test instances.
const char *nameOf(Channel channel)
{
    switch (channel) {
    case Channel::StandardInput: return "StandardInput";
    case Channel::Fifo: return "Fifo";
    case Channel::Socket: return "Socket";
    }
    return "";
}

// Lets googletest print a Channel by name in failure messages.
void PrintTo(Channel channel, std::ostream *os) { *os << nameOf(channel); }

class DevsimControl : public ::testing::TestWithParam<Channel> {};

// Every command answers exactly one line, on the channel it came from.
TEST_P(DevsimControl, EachCommandAnswersOneLine)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("devices.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"([{"productId": "0x7203", "serial": "MIC"}])");
    config.close();
    const QString path = dir.filePath(QStringLiteral("control"));
    QStringList arguments{QStringLiteral("--config"), config.fileName()};
    if (GetParam() == Channel::Fifo) {
        // Made before the run starts, so an existing FIFO is at the path. For the socket case the
        // path is left free.
        ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    }
    if (GetParam() != Channel::StandardInput)
        arguments << QStringLiteral("--control") << path;
    DevsimRun run(arguments);

    ControlClient client;
    // Stays -1 unless the FIFO is opened; it is closed at the end only then.
    int fifo = -1;
    if (GetParam() == Channel::Socket) {
        ASSERT_TRUE(client.connectTo(path));
    } else if (GetParam() == Channel::Fifo) {
        // Opening for writing succeeds once kesto-devsim reads the FIFO.
        ASSERT_TRUE(waitUntil([&] { return (fifo = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
        ::fcntl(fifo, F_SETFL, 0); // a long line must go out whole
    }
    // Sends one command and returns its one answer. Over the socket, the client does both.
    // Otherwise the line goes to the FIFO or standard input, and the answer is the first standard
    // output line after those already there. If none comes within the wait, the answer is empty.
    const auto ask = [&](const QString &command) -> QString {
        if (GetParam() == Channel::Socket)
            return client.send(command);
        const QByteArray line = command.toUtf8() + '\n';
        if (GetParam() == Channel::Fifo)
            EXPECT_EQ(::write(fifo, line.constData(), std::size_t(line.size())), line.size());
        else
            run.write(line);
        // Counted before waiting, so the new line, not an older one, is taken as the answer.
        const int before = int(run.lines().size());
        waitUntil([&] {
            // Pumps the process for up to 5 ms per try so that lines() can grow.
            run.process().waitForReadyRead(5);
            return run.lines().size() > before;
        });
        const QStringList all = run.lines();
        return all.size() > before ? all[before] : QString();
    };

    const QJsonArray devices = listOf(ask(QStringLiteral("list")));
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0][QStringLiteral("serial")].toString(), QStringLiteral("MIC"));
    // One device has two nodes, the first pair of numbers.
    EXPECT_EQ(devices[0][QStringLiteral("nodes")].toArray(), (QJsonArray{QStringLiteral("/dev/hidraw0"), QStringLiteral("/dev/hidraw1")}));

    // Only the first 35 characters are compared; the rest of the message may vary.
    EXPECT_EQ(ask(QStringLiteral("frobnicate 1")).left(35), QStringLiteral("error: unknown command \"frobnicate\""));
    EXPECT_EQ(ask(QStringLiteral("press 5 0")), QStringLiteral("error: no device 5 (there are 1)"));
    EXPECT_EQ(ask(QStringLiteral("press NOBODY 0")), QStringLiteral("error: no device with serial NOBODY"));
    // The device has ten buttons, counted from 0.
    EXPECT_EQ(ask(QStringLiteral("press MIC 99")), QStringLiteral("error: device 0 has 10 buttons (0 to 9)"));
    EXPECT_EQ(ask(QStringLiteral("press MIC one")), QStringLiteral("error: button \"one\" is not a number (buttons count from 0)"));
    EXPECT_EQ(ask(QStringLiteral("click 0")), QStringLiteral("error: usage: click <dev> <button>"));
    // The factory table: a voice command on button 0's double click, nothing for button 1's hold.
    EXPECT_EQ(listOf(ask(QStringLiteral("dblclick MIC 0"))), commandRan("dblclick", TJoystickReports::voiceCommand(1)));
    // "ok []" means the event ran no action.
    EXPECT_EQ(ask(QStringLiteral("hold MIC 1")), QStringLiteral("ok []"));
    EXPECT_EQ(ask(QStringLiteral("input 0 0g")), QStringLiteral("error: input: expected hex bytes such as \"01 00 02\" or \"010002\""));
    EXPECT_EQ(ask(QStringLiteral("fault 0 return sometimes")),
              QStringLiteral("error: usage: fault <dev> return immediately|ms <n>|scans <n>|never"));
    EXPECT_EQ(ask(QStringLiteral("fault 0 deny sideways")), QStringLiteral("error: usage: fault <dev> deny [feature|input|all]"));
    // setfail with 2 expects remaining 2 and errno EIO below. status with "always" expects
    // remaining -1, command 5 and retCode 3.
    EXPECT_EQ(ask(QStringLiteral("fault 0 setfail EIO 2")), QStringLiteral("ok"));
    EXPECT_EQ(ask(QStringLiteral("fault 0 status 3 always 0x05")), QStringLiteral("ok"));
    const QJsonObject faults = QJsonDocument::fromJson(ask(QStringLiteral("state MIC")).toUtf8()).object()[QStringLiteral("faults")].toObject();
    EXPECT_EQ(faults[QStringLiteral("setFeature")].toObject(), (QJsonObject{{QStringLiteral("remaining"), 2}, {QStringLiteral("errno"), EIO}}));
    EXPECT_EQ(faults[QStringLiteral("commands")].toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("remaining"), -1}, {QStringLiteral("command"), 5}, {QStringLiteral("retCode"), 3}}}));
    // Cleared, so the commands that follow run without faults.
    EXPECT_EQ(ask(QStringLiteral("fault 0 clear")), QStringLiteral("ok"));

    // A line past the limit is refused whole, and the channel goes on.
    EXPECT_EQ(ask(QString(70000, QLatin1Char('x'))), QStringLiteral("error: line longer than 65536 bytes"));
    EXPECT_EQ(ask(QStringLiteral("add 0x7301,serial=PEDAL,product=Left pedal")), QStringLiteral("ok 1 PEDAL"));
    EXPECT_EQ(ask(QStringLiteral("add 0x7301,serial=PEDAL")), QStringLiteral("error: serial PEDAL is taken by device 1"));
    EXPECT_EQ(ask(QStringLiteral("add 0x7301,bogus=1")), QStringLiteral("error: device \"0x7301,bogus=1\": unknown key: bogus"));
    EXPECT_EQ(ask(QStringLiteral("unplug PEDAL")), QStringLiteral("ok"));
    // A second unplug is refused, and a press on an unplugged device is refused with a different
    // reason.
    EXPECT_EQ(ask(QStringLiteral("unplug PEDAL")), QStringLiteral("error: device 1 is not plugged in"));
    EXPECT_EQ(ask(QStringLiteral("press PEDAL 0")), QStringLiteral("error: device 1 is not on the bus"));
    // plug answers with the device's nodes once it is back on the bus.
    EXPECT_EQ(ask(QStringLiteral("plug PEDAL")), QStringLiteral("ok /dev/hidraw4 /dev/hidraw5"));
    EXPECT_EQ(ask(QStringLiteral("plug PEDAL")), QStringLiteral("error: device 1 is already on the bus"));
    const QJsonArray after = listOf(ask(QStringLiteral("list")));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1][QStringLiteral("product")].toString(), QStringLiteral("Left pedal"));
    // This device is in bootloader mode, so button commands on it are refused.
    EXPECT_EQ(ask(QStringLiteral("add 0x7002,serial=BOOT")), QStringLiteral("ok 2 BOOT"));
    EXPECT_EQ(ask(QStringLiteral("press BOOT 0")), QStringLiteral("error: device 2 is in bootloader mode: its buttons do nothing"));

    // quit answers before the run ends with status 0.
    EXPECT_EQ(ask(QStringLiteral("quit")), QStringLiteral("ok quitting"));
    EXPECT_EQ(run.finish(), 0) << run.standardError().toStdString();
    if (fifo >= 0)
        ::close(fifo);
}

// Each instance is named after its channel.
INSTANTIATE_TEST_SUITE_P(Channels, DevsimControl,
                         ::testing::Values(Channel::StandardInput, Channel::Fifo, Channel::Socket),
                         [](const ::testing::TestParamInfo<Channel> &info) { return std::string(nameOf(info.param)); });

// Without a command, the end of standard input is the end.
TEST(DevsimTool, WithoutACommandTheEndOfStandardInputEndsIt)
{
    DevsimRun run({QStringLiteral("--device"), QStringLiteral("0x7203")});
    // With no command to run, closing standard input at finish() is what ends kesto-devsim.
    run.write("list\n");
    EXPECT_EQ(run.finish(), 0);
    ASSERT_EQ(run.lines().size(), 1);
    EXPECT_EQ(listOf(run.lines()[0]).size(), 1);
    // Standard error carries the environment, with LD_PRELOAD and UMOCKDEV_DIR.
    EXPECT_TRUE(run.standardError().contains(QStringLiteral("LD_PRELOAD=") + ownPreload() + QStringLiteral(":libumockdev-preload.so.0 UMOCKDEV_DIR=")))
        << run.standardError().toStdString();
}

// Commands that came in with quit, after it, are not carried out.
TEST(DevsimTool, QuitTakesNoFurtherCommand)
{
    DevsimRun run({QStringLiteral("--device"), QStringLiteral("0x7203")});
    // All four lines arrive in one write. Only the answers to list and quit may come back.
    run.write("list\nquit\nadd 0x7301\nlist\n");
    EXPECT_EQ(run.finish(), 0);
    const QStringList lines = run.lines();
    // Exactly two lines: neither the add nor the second list after quit was carried out.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(listOf(lines[0]).size(), 1);
    EXPECT_EQ(lines[1], QStringLiteral("ok quitting"));
}

} // namespace
