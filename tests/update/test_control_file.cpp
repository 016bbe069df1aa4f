// The control file parser, without a network: every key is required and checked.
#include "umcWebUpdateControl.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace kesto;

namespace {

const QUrl kControlURL(QStringLiteral("https://updates.example/MyKestoMic/mkesm.inf"));
const QByteArray kDigest = QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex();

QByteArray validText()
{
    return "; offered since January\n"
           "[Update]\n"
           "Version=1.2.0\n"
           "Date=2027-01-10\n"
           "Description=Foot switch fixes; faster start = better\n"
           "Restart=true\n"
           "Files=2\n"
           "\n"
           "[File1]\n"
           "URL=packages/MyKestoMic-1.2.0.deb\n"
           "Target=program\n"
           "Name=MyKestoMic-1.2.0.deb\n"
           "Size=1\n"
           "SHA256=" + kDigest.toUpper() + "\n"
           "Version=1.2.0\n"
           "[File2]\r\n"
           "URL = https://cdn.example/fw/2E5A7217_0102.kfw\r\n"
           "Target = firmware\r\n"
           "Name = 2E5A7217_0102.kfw\r\n"
           "Size = 123456\r\n"
           "SHA256 = " + kDigest + "\r\n"
           "Version = 1.2.2\r\n";
}

// validText() with one line replaced (or removed when to is empty).
QByteArray withLine(const QByteArray &from, const QByteArray &to)
{
    QByteArray text = validText();
    const qsizetype at = text.indexOf(from);
    EXPECT_GE(at, 0) << from.constData();
    const qsizetype end = text.indexOf('\n', at) + 1;
    return text.left(at) + (to.isEmpty() ? QByteArray() : to + "\n") + text.mid(end);
}

TEST(UpdateControlFile, ReadsEveryField)
{
    TWebUpdateControl control;
    QString error;
    ASSERT_EQ(ParseWebUpdateControl(validText(), kControlURL, control, error), wueNone) << error.toStdString();
    EXPECT_EQ(control.Version, QStringLiteral("1.2.0"));
    EXPECT_EQ(control.Date, QDate(2027, 1, 10));
    EXPECT_EQ(control.Description, QStringLiteral("Foot switch fixes; faster start = better"));
    EXPECT_TRUE(control.Restart);
    ASSERT_EQ(control.Files.size(), 2u);

    const TWebUpdateFileItem &program = control.Files[0];
    EXPECT_EQ(program.URL, QStringLiteral("https://updates.example/MyKestoMic/packages/MyKestoMic-1.2.0.deb"));
    EXPECT_EQ(program.Target, wutProgram);
    EXPECT_EQ(program.Name, QStringLiteral("MyKestoMic-1.2.0.deb"));
    EXPECT_EQ(program.Size, 1);
    EXPECT_EQ(program.SHA256, QByteArray::fromHex(kDigest));
    EXPECT_EQ(program.NewVersion, QStringLiteral("1.2.0"));

    const TWebUpdateFileItem &firmware = control.Files[1];
    EXPECT_EQ(firmware.URL, QStringLiteral("https://cdn.example/fw/2E5A7217_0102.kfw"));
    EXPECT_EQ(firmware.Target, wutFirmware);
    EXPECT_EQ(firmware.Size, 123456);
    EXPECT_EQ(firmware.NewVersion, QStringLiteral("1.2.2"));
}

TEST(UpdateControlFile, RestartAndFileCountForms)
{
    struct Case {
        QByteArray restart;
        bool expected;
    };
    for (const Case &c : {Case{"Restart=false", false}, Case{"Restart=0", false}, Case{"Restart=1", true}}) {
        TWebUpdateControl control;
        QString error;
        ASSERT_EQ(ParseWebUpdateControl(withLine("Restart=", c.restart), kControlURL, control, error), wueNone)
            << c.restart.constData();
        EXPECT_EQ(control.Restart, c.expected) << c.restart.constData();
    }
    TWebUpdateControl control;
    QString error;
    EXPECT_EQ(ParseWebUpdateControl(withLine("Files=", "Files=0"), kControlURL, control, error), wueNone);
    EXPECT_TRUE(control.Files.empty());
}

TEST(UpdateControlFile, AMissingOrInvalidKeyIsAClearError)
{
    struct Case {
        QByteArray from;
        QByteArray to;
        const char *named; // the error names this
    };
    const Case cases[] = {
        {"[Update]", "[Updates]", "[Update]"},
        {"Version=1.2.0", "", "Version"},
        {"Version=1.2.0", "Version=1.2.0-beta", "Version"},
        {"Version=1.2.0", "Version=", "Version"},
        {"Date=", "", "Date"},
        {"Date=", "Date=10.01.2027", "Date"},
        {"Date=", "Date=2027-02-30", "Date"},
        {"Description=", "", "Description"},
        {"Restart=", "", "Restart"},
        {"Restart=", "Restart=yes", "Restart"},
        {"Files=", "", "Files"},
        {"Files=", "Files=-1", "Files"},
        {"Files=", "Files=two", "Files"},
        {"Files=", "Files=3", "File3"},
        {"URL=packages", "", "URL"},
        {"URL=packages", "URL=http://[bad", "URL"},
        {"Size=1\n", "", "Size"},
        {"Size=1\n", "Size=-1", "Size"},
        {"Size=1\n", "Size=1k", "Size"},
        {"SHA256=", "", "SHA256"},
        {"SHA256=", "SHA256=abc", "SHA256"},
        {"SHA256=", "SHA256=" + QByteArray(64, 'g'), "SHA256"},
        {"Version = 1.2.2", "", "Version"},
        {"Name = 2E5A", "", "Name"},
        {"Target = firmware", "", "Target"},
        {"Restart=", "Restart=true\nRestart=false", "Restart"},
        {"[File2]", "[File1]", "[File1]"},
        {"[Update]", "Version=1.2.0\n[Update]", "line"},
        {"[Update]", "[Update", "line"},
        {"Files=", "Files", "line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.constData() + std::string(" -> ") + c.to.constData());
        TWebUpdateControl control;
        control.Version = QStringLiteral("stale");
        QString error;
        EXPECT_EQ(ParseWebUpdateControl(withLine(c.from, c.to), kControlURL, control, error), wueControlFile);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.named))) << error.toStdString();
    }
}

TEST(UpdateControlFile, TextThatIsNotUtf8IsRefused)
{
    TWebUpdateControl control;
    QString error;
    EXPECT_EQ(ParseWebUpdateControl(withLine("Description=", "Description=caf\xe9"), kControlURL, control, error),
              wueControlFile);
    EXPECT_EQ(ParseWebUpdateControl(withLine("Description=", "Description=caf\xc3\xa9"), kControlURL, control, error),
              wueNone);
    EXPECT_EQ(control.Description, QStringLiteral("caf\u00e9"));
}

TEST(UpdateControlFile, FileNamesAndTargetsThatAreNotAllowed)
{
    const QByteArray names[] = {"Name=../MyKestoMic", "Name=..", "Name=.", "Name=bin/MyKestoMic",
                                "Name=/usr/bin/MyKestoMic", "Name=..\\evil.dll", "Name="};
    for (const QByteArray &name : names) {
        TWebUpdateControl control;
        QString error;
        EXPECT_EQ(ParseWebUpdateControl(withLine("Name=MyKestoMic", name), kControlURL, control, error), wueTarget)
            << name.constData();
        EXPECT_TRUE(error.contains(QStringLiteral("Name"))) << error.toStdString();
    }
    for (const QByteArray &target : {QByteArray("Target=system"), QByteArray("Target=Program"), QByteArray("Target=")}) {
        TWebUpdateControl control;
        QString error;
        EXPECT_EQ(ParseWebUpdateControl(withLine("Target=program", target), kControlURL, control, error), wueTarget)
            << target.constData();
    }
}

TEST(UpdateControlFile, PlainFileNames)
{
    struct Case {
        const char *name;
        bool plain;
    };
    const Case cases[] = {
        {"MyKestoMic-1.2.0.deb", true}, {"help.dat", true}, {"..hidden", true}, {"a..b", true},
        {"", false}, {".", false}, {"..", false}, {"../x", false}, {"x/..", false}, {"a\\b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPlainFileName(QString::fromLatin1(c.name)), c.plain) << c.name;
}

TEST(UpdateControlFile, VersionsCompareAsNumbers)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    const Case cases[] = {
        {"1.2.0", "1.2", 0},   {"1.2.0.0", "1.2", 0}, {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
        {"2", "1.99.99", 1},   {"0.9", "1.0", -1},    {"01.2", "1.2", 0},   {"garbage", "0", 0},
        {"1.0", "garbage", 1},
    };
    for (const Case &c : cases) {
        const int result = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

} // namespace
