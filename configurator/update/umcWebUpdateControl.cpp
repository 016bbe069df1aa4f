/*
 * Turns the bytes of an update control file into a TWebUpdateControl, and compares dotted
 * versions. ParseWebUpdateControl decodes the bytes as UTF-8. ReadIni splits the text into
 * sections of keys, Take pulls out each required key, and ParseFile checks one [FileN] section
 * into a TWebUpdateFileItem. The first failure stops the parse with a code and a message in Error.
 * Nothing here touches the network or files, so any bytes can be fed in.
 */
#include "umcWebUpdateControl.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVersionNumber>

namespace kesto {

namespace {

using TSection = QHash<QString, QString>;

bool IsVersion(const QString &Text)
{
    // Digits joined by single dots and nothing else: "1.10.2" matches, while "", "1.", ".5" and
    // "v1" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return pattern.match(Text).hasMatch();
}

// Sections by name, keys by name, in the exact case written.
bool ReadIni(const QString &Text, QHash<QString, TSection> &Sections, QString &Error)
{
    QString current;
    int lineNo = 0;
    // Lines split on LF only; the trim below also strips a trailing CR, so CRLF files read the
    // same.
    for (QStringView line : QStringView(Text).split(u'\n')) {
        ++lineNo;
        line = line.trimmed();
        // Blank lines and lines starting with ; or # are skipped anywhere, even before the first
        // section header.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // At least one character must sit between the brackets, so "[]" fails here.
            if (!line.endsWith(u']') || line.size() < 3) {
                Error = QStringLiteral("line %1: malformed section header").arg(lineNo);
                return false;
            }
            current = line.mid(1, line.size() - 2).trimmed().toString();
            // A repeated section is an error rather than a merge, so a later block can never
            // override earlier values.
            if (Sections.contains(current)) {
                Error = QStringLiteral("line %1: section [%2] appears twice").arg(lineNo).arg(current);
                return false;
            }
            Sections.insert(current, {});
            continue;
        }
        // Only the first '=' splits the line, so a value may itself contain '='; both key and
        // value are trimmed.
        const qsizetype eq = line.indexOf(u'=');
        // eq == 0 rejects a line starting with '=', eq < 0 a line with no '='; a key line before
        // any section header also fails.
        if (eq <= 0 || current.isEmpty()) {
            Error = QStringLiteral("line %1: expected key=value inside a section").arg(lineNo);
            return false;
        }
        const QString key = line.left(eq).trimmed().toString();
        TSection &section = Sections[current];
        // Keys match case-sensitively, so "url" is not URL and the required-key check would report
        // URL as missing.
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

int ParseFile(const TSection &Section, const QString &Name, const QUrl &ControlURL, TWebUpdateFileItem &Item,
              QString &Error)
{
    // All six keys are required; the first missing one sets Error and yields wueControlFile.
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

    // Targets match case-sensitively; an unknown one is a wueTarget error, not wueControlFile.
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

    // At most 18 decimal digits always fit in qint64, so toLongLong cannot overflow.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    if (!decimal.match(size).hasMatch()) {
        Error = Invalid(Name, QStringLiteral("Size"), size);
        return wueControlFile;
    }
    Item.Size = size.toLongLong();

    // Exactly 64 hex digits of either case, so fromHex always yields 32 bytes.
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex64.match(digest).hasMatch()) {
        Error = Invalid(Name, QStringLiteral("SHA256"), digest);
        return wueControlFile;
    }
    Item.SHA256 = QByteArray::fromHex(digest.toLatin1());

    if (!IsVersion(version)) {
        Error = Invalid(Name, QStringLiteral("Version"), version);
        return wueControlFile;
    }
    Item.NewVersion = version;
    return wueNone;
}

} // namespace

bool IsPlainFileName(const QString &Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(u'/') && !Name.contains(u'\\') && !Name.contains(QChar(0));
}

int CompareVersions(const QString &A, const QString &B)
{
    const auto number = [](const QString &Text) {
        // normalized() drops trailing zeros, so 1.2 and 1.2.0 are equal; non-version text becomes
        // an empty number, the same as "0" after normalizing.
        return IsVersion(Text) ? QVersionNumber::fromString(Text).normalized() : QVersionNumber();
    };
    // Negative when A is older, zero when equal, positive when newer: "1.9" against "1.10"
    // compares 9 with 10 and gives a negative result.
    return QVersionNumber::compare(number(A), number(B));
}

int ParseWebUpdateControl(const QByteArray &Text, const QUrl &ControlURL, TWebUpdateControl &Control,
                          QString &Error)
{
    // Reset first so fields and Files from an earlier call never carry over; after a failure,
    // Control holds only what was stored before the failing check.
    Control = {};
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(Text);
    // Invalid UTF-8 sequences are rejected rather than replaced, so damaged bytes never parse as
    // altered text.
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
    QString version, date, restart, files;
    // Description goes straight into Control and may be any text; the other four values are
    // checked below.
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

    // Only the exact spellings true/1 and false/0 are accepted.
    if (restart == QLatin1String("true") || restart == QLatin1String("1"))
        Control.Restart = true;
    else if (restart == QLatin1String("false") || restart == QLatin1String("0"))
        Control.Restart = false;
    else {
        Error = Invalid(main, QStringLiteral("Restart"), restart);
        return wueControlFile;
    }

    // One to four digits, so fileCount is 0..9999; "0" gives an empty file list.
    static const QRegularExpression count(QStringLiteral("^[0-9]{1,4}$"));
    if (!count.match(files).hasMatch()) {
        Error = Invalid(main, QStringLiteral("Files"), files);
        return wueControlFile;
    }
    const int fileCount = files.toInt();
    // Sections are looked up by number as File1..FileN, so their order in the text does not
    // matter; sections beyond N or with other names are ignored.
    for (int i = 1; i <= fileCount; ++i) {
        const QString name = QStringLiteral("File%1").arg(i);
        const auto it = sections.constFind(name);
        if (it == sections.constEnd()) {
            Error = QStringLiteral("no [%1] section").arg(name);
            return wueControlFile;
        }
        TWebUpdateFileItem item;
        // A bad file returns its code at once; items pushed before it stay in Control.Files.
        if (const int code = ParseFile(*it, name, ControlURL, item, Error); code != wueNone)
            return code;
        Control.Files.push_back(std::move(item));
    }
    return wueNone;
}

} // namespace kesto
