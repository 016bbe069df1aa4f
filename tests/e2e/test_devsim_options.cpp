// kesto-devsim's command line as it is read, before anything is simulated.
#include "DevsimOptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesto;

namespace {

// Splits at single spaces and drops empty pieces, so an empty line gives no words. There is no
// quoting, so no argument in these cases may hold a space.
std::vector<std::string> words(const QString &line)
{
    std::vector<std::string> out;
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(word.toStdString());
    return out;
}

// Joins with single spaces and no leading space, matching the expected command texts; {"sh", "-c",
// "x"} gives "sh -c x".
std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &part : parts)
        out += (out.empty() ? "" : " ") + part;
    return out;
}

// Each test gets a fresh temporary folder holding devices.json, which --config reads.
class DevsimOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(devices());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file lists serial F1 before F2; the order checks below rely on this.
        file.write(R"([{"productId": "0x7301", "serial": "F1"}, {"productId": "0x7203", "serial": "F2"}])");
    }
    QString devices() const { return dir.filePath(QStringLiteral("devices.json")); }

    QTemporaryDir dir;
};

} // namespace

// Per case, the device serials are joined in order. So "A F1 F2 B" shows --device and --config
// taken in the order given, with a file's devices kept in file order.
TEST_F(DevsimOptions, EachOptionIsTakenAndDevicesKeepTheirOrder)
{
    // Single-dash long options are accepted, a repeated --control keeps the last value, 0 is a
    // valid --return-ms, and --help does not stop the rest of the line from being read.
    const struct {
        QString line;
        const char *serials;
        const char *control;
        std::uint32_t returnMs;
        const char *command;
        bool help, version;
    } cases[] = {
        {QString(), "", "", devsim::DefaultReturnMs, "", false, false},
        // --device and --config interleave in the order given.
        {QStringLiteral("--device 0x7203,serial=A --config %1 --device=0x7301,serial=B").arg(devices()), "A F1 F2 B", "",
         devsim::DefaultReturnMs, "", false, false},
        {QStringLiteral("-config=%1 -device 0x7203,serial=A").arg(devices()), "F1 F2 A", "", devsim::DefaultReturnMs, "", false, false},
        {QStringLiteral("--control c --return-ms 0 -- sh -c x"), "", "c", 0, "sh -c x", false, false},
        {QStringLiteral("--return-ms=250 --control=c --control=d"), "", "d", 250, "", false, false},
        // A value is a value even when it is "--"; the next "--" ends the options.
        {QStringLiteral("--control -- -- true"), "", "--", devsim::DefaultReturnMs, "true", false, false},
        // The command's own options are its own.
        {QStringLiteral("-- prog --help --device"), "", "", devsim::DefaultReturnMs, "prog --help --device", false, false},
        {QStringLiteral("-h"), "", "", devsim::DefaultReturnMs, "", true, false},
        {QStringLiteral("--device 0x7203,serial=A --help -- true"), "A", "", devsim::DefaultReturnMs, "true", true, false},
        {QStringLiteral("--version"), "", "", devsim::DefaultReturnMs, "", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        QString why;
        // The words carry no program name; the first word is already an option.
        const auto options = devsim::parseOptions(words(c.line), &why);
        ASSERT_TRUE(options) << why.toStdString();
        QStringList serials;
        for (const sim::SimDeviceConfig &device : options->devices)
            serials << device.serial;
        EXPECT_EQ(serials.join(QLatin1Char(' ')), QLatin1String(c.serials));
        EXPECT_EQ(options->controlPath, QLatin1String(c.control));
        EXPECT_EQ(options->returnMs, c.returnMs);
        EXPECT_EQ(joined(options->command), c.command);
        EXPECT_EQ(options->help, c.help);
        EXPECT_EQ(options->version, c.version);
    }
}

// "-hv" is not split into -h and -v. "-1" after --return-ms is taken as its value rather than an
// option. A word before "--" is not taken as the command.
TEST_F(DevsimOptions, MistakesAreNamedAsGiven)
{
    const struct {
        QString line;
        const char *reason;
    } cases[] = {
        {QStringLiteral("--frobnicate"), "unknown option --frobnicate"},
        {QStringLiteral("-x -- sh"), "unknown option -x"},
        {QStringLiteral("-hv"), "unknown option -hv"},
        // --help does not hide a mistake beside it.
        {QStringLiteral("--help --frobnicate"), "unknown option --frobnicate"},
        {QStringLiteral("--device"), "--device needs a value"},
        {QStringLiteral("--device 0x7203 --return-ms"), "--return-ms needs a value"},
        {QStringLiteral("--control="), "--control needs a path"},
        {QStringLiteral("--help=yes"), "--help=yes: --help takes no value"},
        {QStringLiteral("--return-ms -1"), "--return-ms: \"-1\" is not a number of milliseconds"},
        {QStringLiteral("--device 0x7203,colour=red"), "unknown key: colour"},
        {QStringLiteral("--device 0x7203 sh"), "unexpected argument \"sh\" (the command goes after --)"},
        {QStringLiteral("--"), "no command after --"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        QString why;
        EXPECT_FALSE(devsim::parseOptions(words(c.line), &why));
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
    }
}
