/*
 * Turns the bytes of a served control file into a TWebUpdateControl and decides whether to accept
 * it. AcceptWebUpdateControl checks the key and the detached signature first, only then calls
 * ParseWebUpdateControl, and then compares the parsed purpose, expiry and issue date with the
 * expectation. Parsing runs from UTF-8 decoding through ReadIni, which builds sections of
 * key-value pairs, to ParsePurpose for [Update]'s purpose and dates, the other [Update] keys, and
 * ParseFile for each [FileN] in turn with a running size total. Each step stops at the first
 * problem with an error code and a reason in Error, and Control is left empty on any failure.
 */
#include "umcWebUpdateControl.h"

#include "umcWebUpdateSignature.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVersionNumber>

namespace kesto {

namespace {

using TSection = QHash<QString, QString>;

// Digits separated by single dots, no sign and no empty parts: "1.2.0" passes, while "1.", ".2",
// "v1" and "" fail.
bool IsVersion(const QString &Text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return pattern.match(Text).hasMatch();
}

// Sections by name, keys by name, in the exact case written.
bool ReadIni(const QString &Text, QHash<QString, TSection> &Sections, QString &Error)
{
    // Holds the open section's name; it is empty before the first header, so a key=value line
    // there is refused below.
    QString current;
    int lineNo = 0;
    // Splitting on '\n' alone leaves the '\r' of a CRLF line end, which the trim then removes, so
    // both line ends read the same. lineNo counts from 1 for the messages.
    for (QStringView line : QStringView(Text).split(u'\n')) {
        ++lineNo;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // "[]" is refused here, but "[ ]" passes and gives an empty name; its keys are then
            // refused as if outside any section.
            if (!line.endsWith(u']') || line.size() < 3) {
                Error = QStringLiteral("line %1: malformed section header").arg(lineNo);
                return false;
            }
            current = line.mid(1, line.size() - 2).trimmed().toString();
            // A repeated section is an error rather than merged, so a second [Update] cannot
            // replace keys of the first.
            if (Sections.contains(current)) {
                Error = QStringLiteral("line %1: section [%2] appears twice").arg(lineNo).arg(current);
                return false;
            }
            Sections.insert(current, {});
            continue;
        }
        // Only the first '=' splits, so a value may itself contain '='. An eq of 0 means an empty
        // key, and -1 means no '=' at all; both are refused.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || current.isEmpty()) {
            Error = QStringLiteral("line %1: expected key=value inside a section").arg(lineNo);
            return false;
        }
        const QString key = line.left(eq).trimmed().toString();
        TSection &section = Sections[current];
        // Keys compare case-sensitively: "url" and "URL" are two different keys, and Take finds
        // only the exact spelling.
        if (section.contains(key)) {
            Error = QStringLiteral("line %1: key %2 appears twice in [%3]").arg(lineNo).arg(key, current);
            return false;
        }
        section.insert(key, line.mid(eq + 1).trimmed().toString());
    }
    return true;
}

// Reads one key of a section; false with Error set when it is missing.
bool Take(const TSection &Section, const QString &SectionName, const QString &Key, QString &Value,
          QString &Error)
{
    // On a missing key, Value is left untouched.
    const auto it = Section.constFind(Key);
    if (it == Section.constEnd()) {
        Error = QStringLiteral("[%1] has no %2").arg(SectionName, Key);
        return false;
    }
    Value = *it;
    return true;
}

QString Invalid(const QString &SectionName, const QString &Key, const QString &Value)
{
    return QStringLiteral("[%1] %2 is not valid: \"%3\"").arg(SectionName, Key, Value);
}

// An ISO date-time that names its zone ("Z" or an offset), as UTC; a time without a zone
// would mean a different moment on every computer.
bool ReadDateTime(const QString &Text, QDateTime &Value)
{
    // The zone suffix is mandatory, so "2027-01-10T10:00:00+01:00" is accepted and becomes
    // 09:00:00 UTC, while the same text without "+01:00" is refused. Seconds and up to three
    // fraction digits are optional.
    static const QRegularExpression zoned(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\\.[0-9]{1,3})?)?(Z|[+-][0-9]{2}:[0-9]{2})$"));
    if (!zoned.match(Text).hasMatch())
        return false;
    // The regex checks only the shape. An impossible value such as month 13 makes fromString
    // return an invalid QDateTime, and so false.
    Value = QDateTime::fromString(Text, Qt::ISODateWithMs).toUTC();
    return Value.isValid();
}

bool ReadUsbID(const QString &Text, quint16 &Value)
{
    // Exactly four hex digits in either case, so "2e5a" and "2E5A" both read as 0x2E5A and always
    // fit in quint16.
    static const QRegularExpression hex4(QStringLiteral("^[0-9A-Fa-f]{4}$"));
    if (!hex4.match(Text).hasMatch())
        return false;
    Value = quint16(Text.toUInt(nullptr, 16));
    return true;
}

// For, Issued and Expires are required in both cases. VID and PID are required for firmware and
// forbidden for the program. Control.For may be partly set when this fails; ParseWebUpdateControl
// clears it.
int ParsePurpose(const TSection &Update, const QString &Main, TWebUpdateControl &Control, QString &Error)
{
    QString forText, issued, expires;
    if (!Take(Update, Main, QStringLiteral("For"), forText, Error) ||
        !Take(Update, Main, QStringLiteral("Issued"), issued, Error) ||
        !Take(Update, Main, QStringLiteral("Expires"), expires, Error))
        return wueControlFile;
    const bool hasIDs = Update.contains(QStringLiteral("VID")) || Update.contains(QStringLiteral("PID"));
    if (forText == QLatin1String("program")) {
        if (hasIDs) {
            Error = QStringLiteral("[%1] VID and PID belong to firmware only").arg(Main);
            return wueControlFile;
        }
        Control.For = TWebUpdatePurpose::Program();
    } else if (forText == QLatin1String("firmware")) {
        QString vid, pid;
        if (!Take(Update, Main, QStringLiteral("VID"), vid, Error) || !Take(Update, Main, QStringLiteral("PID"), pid, Error))
            return wueControlFile;
        Control.For.Firmware = true;
        if (!ReadUsbID(vid, Control.For.VendorID)) {
            Error = Invalid(Main, QStringLiteral("VID"), vid);
            return wueControlFile;
        }
        if (!ReadUsbID(pid, Control.For.ProductID)) {
            Error = Invalid(Main, QStringLiteral("PID"), pid);
            return wueControlFile;
        }
    } else {
        Error = Invalid(Main, QStringLiteral("For"), forText);
        return wueControlFile;
    }
    if (!ReadDateTime(issued, Control.Issued)) {
        Error = Invalid(Main, QStringLiteral("Issued"), issued);
        return wueControlFile;
    }
    if (!ReadDateTime(expires, Control.Expires)) {
        Error = Invalid(Main, QStringLiteral("Expires"), expires);
        return wueControlFile;
    }
    // Equal times are refused too: with Issued and Expires both 09:00Z, the file would be valid at
    // no moment.
    if (Control.Expires <= Control.Issued) {
        Error = QStringLiteral("[%1] Expires is not after Issued").arg(Main);
        return wueControlFile;
    }
    return wueNone;
}

// Used only to print dates in error messages.
QString UtcText(const QDateTime &Value)
{
    return Value.toUTC().toString(Qt::ISODate);
}

int ParseFile(const TSection &Section, const QString &Name, const QUrl &ControlURL, TWebUpdateFileItem &Item,
              QString &Error)
{
    QString url, target, fileName, size, digest, version;
    if (!Take(Section, Name, QStringLiteral("URL"), url, Error) ||
        !Take(Section, Name, QStringLiteral("Target"), target, Error) ||
        !Take(Section, Name, QStringLiteral("Name"), fileName, Error) ||
        !Take(Section, Name, QStringLiteral("Size"), size, Error) ||
        !Take(Section, Name, QStringLiteral("SHA256"), digest, Error) ||
        !Take(Section, Name, QStringLiteral("Version"), version, Error))
        return wueControlFile;

    const QUrl relative(url, QUrl::StrictMode);
    if (url.isEmpty() || !relative.isValid()) {
        Error = Invalid(Name, QStringLiteral("URL"), url);
        return wueControlFile;
    }
    Item.URL = ControlURL.resolved(relative).toString();

    // An unknown target returns wueTarget, not wueControlFile, so the caller can tell a forbidden
    // target from a malformed file.
    if (target == QLatin1String("program"))
        Item.Target = wutProgram;
    else if (target == QLatin1String("data"))
        Item.Target = wutData;
    else if (target == QLatin1String("firmware"))
        Item.Target = wutFirmware;
    else {
        Error = Invalid(Name, QStringLiteral("Target"), target);
        return wueTarget;
    }

    if (!IsPlainFileName(fileName)) {
        Error = Invalid(Name, QStringLiteral("Name"), fileName);
        return wueTarget;
    }
    Item.Name = fileName;

    // At most 18 digits keeps the number below 10^18, inside qint64, so toLongLong cannot overflow
    // before the cap check. Leading zeros are allowed: "000123" reads as 123.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(size).hasMatch()) {
        Error = Invalid(Name, QStringLiteral("Size"), size);
        return wueControlFile;
    }
    Item.Size = size.toLongLong();
    if (Item.Size > MaxUpdateFileSize) {
        Error = QStringLiteral("[%1] Size %2 is over the limit of %3 bytes").arg(Name, size).arg(MaxUpdateFileSize);
        return wueTooLarge;
    }

    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex64.match(digest).hasMatch()) {
        Error = Invalid(Name, QStringLiteral("SHA256"), digest);
        return wueControlFile;
    }
    // The 64 hex digits checked above become the 32 raw bytes that a download's digest is compared
    // with.
    Item.SHA256 = QByteArray::fromHex(digest.toLatin1());

    if (!IsVersion(version)) {
        Error = Invalid(Name, QStringLiteral("Version"), version);
        return wueControlFile;
    }
    Item.NewVersion = version;
    return wueNone;
}

} // namespace

// Also refuses a NUL character. Names such as ".hidden" or "a..b" still pass.
bool IsPlainFileName(const QString &Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(u'/') && !Name.contains(u'\\') && !Name.contains(QChar(0));
}

// normalized() drops trailing zeros, so "1.2" equals "1.2.0". Parts compare as numbers: "1.10"
// against "1.9" is positive because 10 > 9. Text that is not a version becomes an empty number,
// equal to "0".
int CompareVersions(const QString &A, const QString &B)
{
    const auto number = [](const QString &Text) {
        return IsVersion(Text) ? QVersionNumber::fromString(Text).normalized() : QVersionNumber();
    };
    return QVersionNumber::compare(number(A), number(B));
}

namespace {

int ParseControl(const QByteArray &Text, const QUrl &ControlURL, TWebUpdateControl &Control, QString &Error)
{
    // hasError reports byte sequences that are not UTF-8, so they are refused instead of silently
    // replaced.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(Text);
    if (decoder.hasError()) {
        Error = QStringLiteral("the control file is not UTF-8 text");
        return wueControlFile;
    }
    QHash<QString, TSection> sections;
    if (!ReadIni(text, sections, Error))
        return wueControlFile;

    const QString main = QStringLiteral("Update");
    if (!sections.contains(main)) {
        Error = QStringLiteral("no [Update] section");
        return wueControlFile;
    }
    const TSection &update = sections[main];
    if (const int code = ParsePurpose(update, main, Control, Error); code != wueNone)
        return code;
    QString version, date, restart, files;
    if (!Take(update, main, QStringLiteral("Version"), version, Error) ||
        !Take(update, main, QStringLiteral("Date"), date, Error) ||
        !Take(update, main, QStringLiteral("Description"), Control.Description, Error) ||
        !Take(update, main, QStringLiteral("Restart"), restart, Error) ||
        !Take(update, main, QStringLiteral("Files"), files, Error))
        return wueControlFile;

    if (!IsVersion(version)) {
        Error = Invalid(main, QStringLiteral("Version"), version);
        return wueControlFile;
    }
    Control.Version = version;

    Control.Date = QDate::fromString(date, Qt::ISODate);
    if (!Control.Date.isValid()) {
        Error = Invalid(main, QStringLiteral("Date"), date);
        return wueControlFile;
    }

    // Exactly "true", "false", "1" or "0", case-sensitive: "True" or "yes" is refused.
    if (restart == QLatin1String("true") || restart == QLatin1String("1"))
        Control.Restart = true;
    else if (restart == QLatin1String("false") || restart == QLatin1String("0"))
        Control.Restart = false;
    else {
        Error = Invalid(main, QStringLiteral("Restart"), restart);
        return wueControlFile;
    }

    // Allows 0 to 9999. With "0" the loop below never runs. Only File1..FileN are looked up, so an
    // extra [File5] when Files=4 is ignored.
    static const QRegularExpression count(QStringLiteral("^[0-9]{1,4}$"));
    if (!count.match(files).hasMatch()) {
        Error = Invalid(main, QStringLiteral("Files"), files);
        return wueControlFile;
    }
    const int fileCount = files.toInt();
    qint64 total = 0;
    for (int i = 1; i <= fileCount; ++i) {
        const QString name = QStringLiteral("File%1").arg(i);
        const auto it = sections.constFind(name);
        if (it == sections.constEnd()) {
            Error = QStringLiteral("no [%1] section").arg(name);
            return wueControlFile;
        }
        TWebUpdateFileItem item;
        if (const int code = ParseFile(*it, name, ControlURL, item, Error); code != wueNone)
            return code;
        // Checked after each file. Example: three files of 200 MiB pass at 400 MiB, then fail at
        // 600 MiB, which is over 512 MiB.
        total += item.Size;
        if (total > MaxUpdateTotalSize) {
            Error = QStringLiteral("the files add up to more than the limit of %1 bytes").arg(MaxUpdateTotalSize);
            return wueTooLarge;
        }
        Control.Files.push_back(std::move(item));
    }
    return wueNone;
}

} // namespace

int ParseWebUpdateControl(const QByteArray &Text, const QUrl &ControlURL, TWebUpdateControl &Control,
                          QString &Error)
{
    // Cleared first so Files starts empty; otherwise push_back would append to entries left from
    // an earlier call.
    Control = {};
    const int code = ParseControl(Text, ControlURL, Control, Error);
    // Nothing half-read stays behind.
    if (code != wueNone)
        Control = {};
    return code;
}

int AcceptWebUpdateControl(const QByteArray &Text, const QByteArray &Signature, const QUrl &ControlURL,
                           const TWebUpdateExpectation &Expected, TWebUpdateControl &Control, QString &Error)
{
    Control = {};
    // Trimmed, so a key of only whitespace counts as none.
    if (Expected.PublicKey.trimmed().isEmpty()) {
        Error = QStringLiteral("this build has no update key and the settings name none");
        return wueNoKey;
    }
    // The signature covers the raw bytes and is checked before decoding, so no unsigned text
    // reaches the parser.
    if (!VerifyWebUpdateSignature(Text, Signature, Expected.PublicKey, Error))
        return wueSignature;
    TWebUpdateControl parsed;
    if (const int code = ParseWebUpdateControl(Text, ControlURL, parsed, Error); code != wueNone)
        return code;
    // The comparison covers all three fields. For the program, both sides keep VendorID and
    // ProductID at 0.
    if (!(parsed.For == Expected.Purpose)) {
        Error = QStringLiteral("the control file is for %1, not for %2").arg(parsed.For.Text(), Expected.Purpose.Text());
        return wueWrongProduct;
    }
    // A file counts as expired from the exact moment of Expires onward.
    if (Expected.Now >= parsed.Expires) {
        Error = QStringLiteral("the control file expired at %1").arg(UtcText(parsed.Expires));
        return wueExpired;
    }
    // Only a strictly earlier Issued is refused, so fetching the same accepted file again still
    // passes.
    if (Expected.NewestAccepted.isValid() && parsed.Issued < Expected.NewestAccepted) {
        Error = QStringLiteral("the control file was issued at %1, before the one accepted already (%2)")
                    .arg(UtcText(parsed.Issued), UtcText(Expected.NewestAccepted));
        return wueReplayed;
    }
    // Control is filled only on full success. It was cleared at the start, so every error return
    // leaves it empty.
    Control = std::move(parsed);
    return wueNone;
}

} // namespace kesto
