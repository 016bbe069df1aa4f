// The control file parser, without a network: every key is required and checked.
#include "Ed25519TestKey.h"
#include "umcWebUpdateControl.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

using namespace kesto;

namespace {

const QUrl kControlURL(QStringLiteral("https://updates.example/MyKestoMic/mkesm.inf"));
// Lowercase hex SHA-256 of the one-byte body "x", 64 digits; File1 carries it in uppercase and
// File2 in lowercase, so both cases of hex are expected to parse to the same bytes.
const QByteArray kDigest = QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex();

QByteArray validText()
{
    // A complete control file that parses without error: a leading ";" comment line, a description
    // that itself holds ";" and "=", an Expires with a +02:00 offset, and File2 written with CRLF
    // line ends and spaces around "=", so each of these forms is covered by every test built on
    // it.
    return "; offered since January\n"
           "[Update]\n"
           "Version=1.2.0\n"
           "Date=2027-01-10\n"
           "Description=Foot switch fixes; faster start = better\n"
           "Restart=true\n"
           "For=program\n"
           "Issued=2027-01-10T09:00:00Z\n"
           "Expires=2027-04-10T09:00:00+02:00\n"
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
    // Only the first match is replaced: "Version=1.2.0" hits the [Update] line, not File1's, and
    // "Name=MyKestoMic" or "Target=program" hit File1's lines.
    const qsizetype at = text.indexOf(from);
    EXPECT_GE(at, 0) << from.constData();
    // The cut runs through the next "\n", so a CRLF line loses its "\r" too; the replacement is
    // always written with a plain "\n".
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
    // The relative File1 URL resolved against kControlURL, while File2's absolute URL is kept as
    // written.
    EXPECT_EQ(program.URL, QStringLiteral("https://updates.example/MyKestoMic/packages/MyKestoMic-1.2.0.deb"));
    EXPECT_EQ(program.Target, wutProgram);
    EXPECT_EQ(program.Name, QStringLiteral("MyKestoMic-1.2.0.deb"));
    EXPECT_EQ(program.Size, 1);
    // The stored digest is the raw 32 bytes, not the hex text.
    EXPECT_EQ(program.SHA256, QByteArray::fromHex(kDigest));
    EXPECT_EQ(program.NewVersion, QStringLiteral("1.2.0"));

    const TWebUpdateFileItem &firmware = control.Files[1];
    EXPECT_EQ(firmware.URL, QStringLiteral("https://cdn.example/fw/2E5A7217_0102.kfw"));
    EXPECT_EQ(firmware.Target, wutFirmware);
    EXPECT_EQ(firmware.Size, 123456);
    EXPECT_EQ(firmware.NewVersion, QStringLiteral("1.2.2"));

    EXPECT_EQ(control.For, TWebUpdatePurpose::Program());
    EXPECT_EQ(control.Issued, QDateTime(QDate(2027, 1, 10), QTime(9, 0), Qt::UTC));
    // Expires was "09:00:00+02:00", so 09:00 minus two hours gives 07:00 UTC.
    EXPECT_EQ(control.Expires, QDateTime(QDate(2027, 4, 10), QTime(7, 0), Qt::UTC));
}

TEST(UpdateControlFile, RestartAndFileCountForms)
{
    struct Case {
        QByteArray restart;
        bool expected;
    };
    // Restart takes "true", "false", "0" and "1"; "yes" is refused in the next test.
    for (const Case &c : {Case{"Restart=false", false}, Case{"Restart=0", false}, Case{"Restart=1", true}}) {
        TWebUpdateControl control;
        QString error;
        ASSERT_EQ(ParseWebUpdateControl(withLine("Restart=", c.restart), kControlURL, control, error), wueNone)
            << c.restart.constData();
        EXPECT_EQ(control.Restart, c.expected) << c.restart.constData();
    }
    TWebUpdateControl control;
    QString error;
    // The [File1] and [File2] sections stay in the text, yet a count of zero is expected to parse
    // and give no files.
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
    // Each case edits one line of validText(); the third field is text the error message must
    // contain, so the message points at the offending key or line.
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
        // Prefilled so that a parse which fails part-way still starts from a non-empty control.
        control.Version = QStringLiteral("stale");
        QString error;
        // Every malformed key gives wueControlFile, unlike bad names and targets, which give
        // wueTarget.
        EXPECT_EQ(ParseWebUpdateControl(withLine(c.from, c.to), kControlURL, control, error), wueControlFile);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.named))) << error.toStdString();
    }
}

TEST(UpdateControlFile, TextThatIsNotUtf8IsRefused)
{
    TWebUpdateControl control;
    QString error;
    // "\xe9" alone is not valid UTF-8; the next call sends the same letter as its two-byte UTF-8
    // form and expects it decoded.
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
        // A name with a path part, a "." or "..", a backslash, or nothing at all is refused with
        // wueTarget and an error naming "Name".
        EXPECT_EQ(ParseWebUpdateControl(withLine("Name=MyKestoMic", name), kControlURL, control, error), wueTarget)
            << name.constData();
        EXPECT_TRUE(error.contains(QStringLiteral("Name"))) << error.toStdString();
    }
    // Target values are case-sensitive: "Program" is refused although "program" is accepted.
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
    // Dots are refused only as a whole name or path component; "..hidden" and "a..b" pass, while
    // any "/" or "\" fails.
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
    // Versions compare part by part as numbers: missing parts count as zero (1.2.0 equals 1.2),
    // leading zeros drop (01.2 equals 1.2), 1.10 is above 1.9, and text that is not a number
    // compares like 0.
    const Case cases[] = {
        {"1.2.0", "1.2", 0},   {"1.2.0.0", "1.2", 0}, {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
        {"2", "1.99.99", 1},   {"0.9", "1.0", -1},    {"01.2", "1.2", 0},   {"garbage", "0", 0},
        {"1.0", "garbage", 1},
    };
    for (const Case &c : cases) {
        const int result = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to -1, 0 or 1, since only its sign is checked.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UpdateControlFile, WhatAFileIsForAndWhenItIsValid)
{
    struct Case {
        QByteArray from;
        QByteArray to;
        int code;
        const char *named;
    };
    // VID and PID must each be four hex digits, a PID is refused on a program file, Issued needs a
    // time and a zone, and an Expires equal to Issued is refused; sizes above MaxUpdateFileSize
    // give wueTooLarge.
    const Case cases[] = {
        {"For=", "", wueControlFile, "For"},
        {"For=", "For=system", wueControlFile, "For"},
        {"For=", "For=Program", wueControlFile, "For"},
        {"For=", "For=firmware", wueControlFile, "VID"},
        {"For=", "For=firmware\nVID=2E5A", wueControlFile, "PID"},
        {"For=", "For=firmware\nVID=2E5\nPID=7217", wueControlFile, "VID"},
        {"For=", "For=firmware\nVID=2E5A\nPID=72170", wueControlFile, "PID"},
        {"For=", "For=program\nPID=7217", wueControlFile, "PID"},
        {"Issued=", "", wueControlFile, "Issued"},
        {"Issued=", "Issued=2027-01-10T09:00:00", wueControlFile, "Issued"},
        {"Issued=", "Issued=2027-01-10", wueControlFile, "Issued"},
        {"Issued=", "Issued=yesterday", wueControlFile, "Issued"},
        {"Expires=", "", wueControlFile, "Expires"},
        {"Expires=", "Expires=2027-13-01T00:00:00Z", wueControlFile, "Expires"},
        {"Expires=", "Expires=2027-01-10T09:00:00Z", wueControlFile, "Expires"},
        {"Size=1\n", "Size=100000000000000000", wueTooLarge, "Size"},
        {"Size=1\n", "Size=" + QByteArray::number(MaxUpdateFileSize + 1), wueTooLarge, "Size"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.from.constData() + std::string(" -> ") + c.to.constData());
        TWebUpdateControl control;
        QString error;
        EXPECT_EQ(ParseWebUpdateControl(withLine(c.from, c.to), kControlURL, control, error), c.code);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.named))) << error.toStdString();
    }

    TWebUpdateControl control;
    QString error;
    // Lowercase hex in VID is accepted; the purpose it yields equals one built from the numbers.
    ASSERT_EQ(ParseWebUpdateControl(withLine("For=", "For=firmware\nVID=2e5a\nPID=7217"), kControlURL, control, error),
              wueNone)
        << error.toStdString();
    EXPECT_EQ(control.For, TWebUpdatePurpose::FirmwareOf(0x2E5A, 0x7217));
    // Text() writes "firmware " plus VID and PID as eight uppercase hex digits; Key() joins
    // "Firmware" and the same digits with no space.
    EXPECT_EQ(control.For.Text(), QStringLiteral("firmware 2E5A7217"));
    EXPECT_EQ(control.For.Key(), QStringLiteral("Firmware2E5A7217"));
}

TEST(UpdateControlFile, FilesThatAddUpToMoreThanTheCapAreRefused)
{
    // Two files at the cap for one file, and a third of the given size.
    const auto threeFiles = [](qint64 third) {
        const QByteArray cap = QByteArray::number(MaxUpdateFileSize);
        // File1's and File2's sizes both become the single-file cap, and [File3] is appended after
        // File2's final CRLF line.
        return withLine("Files=", "Files=3").replace("Size=1\n", "Size=" + cap + "\n").replace("Size = 123456", "Size = " + cap) +
               "[File3]\nURL=c.dat\nTarget=data\nName=c.dat\nSize=" + QByteArray::number(third) + "\nSHA256=" + kDigest +
               "\nVersion=1\n";
    };
    // With two files at the single-file cap the total is already exactly MaxUpdateTotalSize, so
    // the third file's size alone decides the outcome.
    static_assert(2 * MaxUpdateFileSize == MaxUpdateTotalSize, "the cases below assume it");
    TWebUpdateControl control;
    QString error;
    // Third file of 0 bytes: the sum equals the total cap and is accepted.
    EXPECT_EQ(ParseWebUpdateControl(threeFiles(0), kControlURL, control, error), wueNone) << error.toStdString();
    // Third file of 1 byte: one byte over the total cap.
    EXPECT_EQ(ParseWebUpdateControl(threeFiles(1), kControlURL, control, error), wueTooLarge);
    EXPECT_TRUE(error.contains(QStringLiteral("add up"))) << error.toStdString();
    // The previous call had filled three files; a refusal leaves the list empty again.
    EXPECT_TRUE(control.Files.empty());
}

// The signed envelope: the signature, then what the file is for, its expiry and its age.
class UpdateControlAcceptance : public ::testing::Test {
protected:
    // Each test gets a fresh key; Now, 2027-02-01 12:00 UTC, lies between validText()'s Issued
    // (2027-01-10 09:00) and Expires (2027-04-10 07:00 UTC).
    void SetUp() override
    {
        ASSERT_TRUE(key.isValid());
        expected.PublicKey = key.publicKeyBase64();
        expected.Purpose = TWebUpdatePurpose::Program();
        expected.Now = QDateTime(QDate(2027, 2, 1), QTime(12, 0), Qt::UTC);
    }

    int accept(const QByteArray &text, QString &error)
    {
        control = {};
        // Signs with the fixture's own key, so the signature always matches and only the
        // expectation or the text decides the outcome.
        return AcceptWebUpdateControl(text, key.signatureBase64(text), kControlURL, expected, control, error);
    }

    kesto::test::Ed25519TestKey key;
    TWebUpdateExpectation expected;
    TWebUpdateControl control;
};

TEST_F(UpdateControlAcceptance, ASignedFileForWhatWasAskedIsAccepted)
{
    QString error;
    ASSERT_EQ(accept(validText(), error), wueNone) << error.toStdString();
    EXPECT_EQ(control.Version, QStringLiteral("1.2.0"));
    EXPECT_EQ(control.Files.size(), 2u);
}

TEST_F(UpdateControlAcceptance, EachRefusalSaysWhy)
{
    const QDateTime issued(QDate(2027, 1, 10), QTime(9, 0), Qt::UTC);
    struct Case {
        const char *what;
        QByteArray text;
        std::function<void(TWebUpdateExpectation &)> expect;
        int code;
        const char *says;
    };
    // Firmware for PID 7653, while the expectations below ask for 7217 or for the program.
    const QByteArray firmware7653 = withLine("For=", "For=firmware\nVID=2E5A\nPID=7653");
    // Being due exactly at Expires already counts as expired, and a NewestAccepted one second
    // after this file's Issued makes it a replay.
    const Case cases[] = {
        {"no key", validText(), [](TWebUpdateExpectation &e) { e.PublicKey.clear(); }, wueNoKey, "no update key"},
        {"another product's firmware at this device's address", firmware7653,
         [](TWebUpdateExpectation &e) { e.Purpose = TWebUpdatePurpose::FirmwareOf(0x2E5A, 0x7217); }, wueWrongProduct,
         "firmware 2E5A7653, not for firmware 2E5A7217"},
        {"a program file where firmware was asked for", validText(),
         [](TWebUpdateExpectation &e) { e.Purpose = TWebUpdatePurpose::FirmwareOf(0x2E5A, 0x7217); }, wueWrongProduct,
         "for program"},
        {"firmware where the program was asked for", firmware7653, [](TWebUpdateExpectation &) {}, wueWrongProduct,
         "not for program"},
        {"expired", validText(),
         [](TWebUpdateExpectation &e) { e.Now = QDateTime(QDate(2027, 4, 10), QTime(7, 0), Qt::UTC); }, wueExpired,
         "expired at 2027-04-10T07:00:00Z"},
        {"older than the newest accepted", validText(),
         [&](TWebUpdateExpectation &e) { e.NewestAccepted = issued.addSecs(1); }, wueReplayed, "before the one accepted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes only its own copy; the fixture's expectation is restored after it.
        TWebUpdateExpectation saved = expected;
        c.expect(expected);
        QString error;
        EXPECT_EQ(accept(c.text, error), c.code);
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
        EXPECT_TRUE(control.Files.empty());
        EXPECT_TRUE(control.Version.isEmpty());
        expected = saved;
    }
}

TEST_F(UpdateControlAcceptance, TheSameFileIsAcceptedAgainAndANewerOne)
{
    const QDateTime issued(QDate(2027, 1, 10), QTime(9, 0), Qt::UTC);
    // A NewestAccepted equal to this Issued, a day earlier, or null all let the same file through.
    for (const QDateTime &newest : {issued, issued.addDays(-1), QDateTime()}) {
        expected.NewestAccepted = newest;
        QString error;
        EXPECT_EQ(accept(validText(), error), wueNone) << error.toStdString();
    }
}

TEST_F(UpdateControlAcceptance, NothingIsReadFromATextWhoseSignatureFails)
{
    kesto::test::Ed25519TestKey other;
    const QByteArray text = validText();
    struct Case {
        const char *what;
        QByteArray signature;
    };
    // A signature by another key, an empty one, and one over the text plus a single "\n" all fail
    // alike.
    const Case cases[] = {
        {"another key", other.signatureBase64(text)},
        {"none", QByteArray()},
        {"of other bytes", key.signatureBase64(text + "\n")},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(AcceptWebUpdateControl(text, c.signature, kControlURL, expected, control, error), wueSignature) << c.what;
        EXPECT_TRUE(control.Version.isEmpty()) << c.what;
    }
    // A file that would not even parse is refused for its signature first.
    QString error;
    // Text that could not even parse still reports wueSignature, so the signature is checked
    // before parsing.
    EXPECT_EQ(AcceptWebUpdateControl("garbage", other.signatureBase64("garbage"), kControlURL, expected, control, error),
              wueSignature);
}

} // namespace
