/*
 * A registry-like settings store on top of QSettings INI files, plus helpers for per-user folders
 * and device ids. Each accessor opens the file anew. Readers go through readRaw, which walks the
 * backslash key path with EnterSettingsGroups and finds the value through MatchSettingsName.
 * Writers enter the same path with creation on, reuse the spelling of a name already stored, then
 * sync. Booleans, integers and dates are stored as strings: dates use the locale's short format
 * with the year widened to four digits, and reading falls back to the two-digit form with a
 * century correction.
 */
#include "umcUtils.h"

#include "SettingsNames.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <limits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace kesto {

namespace {

// Enters the groups of a key path, whose segments are separated by backslashes.
bool enterKey(QSettings &settings, const QString &keyPath, bool create)
{
    // SkipEmptyParts drops the leading backslash of paths such as FMCBaseKey and any doubled
    // separator, so a path like \A\\B enters A and then B.
    return EnterSettingsGroups(settings, keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts), create);
}

// Passes create=false so that a read never adds groups; it returns false when a group or the value
// is absent, leaves text untouched, and callers then use their default.
bool readRaw(const QString &file, const QString &key, const QString &name, QString &text)
{
    QSettings settings(file, QSettings::IniFormat);
    if (!enterKey(settings, key, false))
        return false;
    // An empty result means that no child key of the entered group matched the name.
    const QString existing = MatchSettingsName(settings.childKeys(), name);
    if (existing.isEmpty())
        return false;
    text = settings.value(existing).toString();
    return true;
}

// Base 10 only, so "0x10" or "1.5" fail, and value keeps whatever the caller put in it.
bool parseInteger(const QString &text, int &value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

// "yy" becomes "yyyy" outside quoted literals, so no century is lost on writing.
QString widenTwoDigitYear(const QString &format)
{
    QString result;
    bool quoted = false;
    // A quote toggles literal mode and is copied itself. Outside quotes a run of y is measured as
    // a whole, so "d.M.yy" becomes "d.M.yyyy", while "yyyy" and a lone "y" pass through unchanged.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('y')) {
            qsizetype run = 1;
            while (i + run < format.size() && format.at(i + run) == QLatin1Char('y'))
                ++run;
            // Only a run of exactly two is widened; runs of one, three or more are copied as they
            // are.
            result += QString(run == 2 ? 4 : run, QLatin1Char('y'));
            i += run;
            continue;
        }
        result += c;
        ++i;
    }
    return result;
}

QDate parseShortDate(const QString &text, const QLocale &locale)
{
    const QString own = locale.dateFormat(QLocale::ShortFormat);
    const QString wide = widenTwoDigitYear(own);
    // The widened format comes first because WriteDate stores dates that way; the locale's own
    // format serves text written in the short two-digit form.
    QDate date = locale.toDate(text, wide);
    // When widening changed nothing, a second parse with the same format would fail again, so the
    // result is returned as it is.
    if (date.isValid() || wide == own)
        return date;
    date = locale.toDate(text, own);
    if (!date.isValid())
        return date;
    // Qt reads a two-digit year as 19yy; move it into the 100 years centred on today.
    const int first = QDate::currentDate().year() - 50;
    // Reduces the parsed year to its last two digits and keeps them non-negative.
    const int yy = (date.year() % 100 + 100) % 100;
    // Picks the year in [first, first+99] whose last two digits are yy. With first ending in 75,
    // yy 80 gives first+5 and yy 30 gives first+55.
    const int year = first + ((yy - first % 100) % 100 + 100) % 100;
    return QDate(year, date.month(), date.day());
}

QString createdFolder(const QString &path, bool includeDelimiter)
{
    // A failure shows up at the caller's first file operation.
    QDir().mkpath(path);
    // With the delimiter, callers can append a name directly, as ProfilesFolder does with
    // AppDataFolder(true).
    return includeDelimiter ? path + QLatin1Char('/') : path;
}

} // namespace

// The later key paths are built from FMCBaseKey and FMCProfilesKey, so they depend on the members
// being declared in this order, which the header does.
TMCRegistry::TMCRegistry(QString iniPath, QLocale locale)
    : FMCBaseKey(QStringLiteral("\\Software\\Vantrel Speech\\MyKestoMic")),
      FMCSettingsKey(FMCBaseKey + QStringLiteral("\\Settings")),
      FMCProfilesKey(FMCBaseKey + QStringLiteral("\\Profiles")),
      FMCLastUsedProfilesKey(FMCProfilesKey + QStringLiteral("\\LastUsed")),
      FMCurTestKey(QStringLiteral("\\Software\\Vantrel Speech\\TestDevice\\Setttings")),
      FFileName(std::move(iniPath)),
      FLocale(std::move(locale))
{
}

QString TMCRegistry::defaultIniPath()
{
    // The file sits under Qt's GenericConfigLocation, not under an application-specific folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vantrel Speech/registry.conf");
}

QString TMCRegistry::ReadString(const QString &Key, const QString &Name, const QString &Default) const
{
    QString text;
    // Default is used only when the value is absent; a stored empty string comes back as empty.
    return readRaw(FFileName, Key, Name, text) ? text : Default;
}

void TMCRegistry::WriteString(const QString &Key, const QString &Name, const QString &Value)
{
    QSettings settings(FFileName, QSettings::IniFormat);
    // The file is replaced through a temporary file, never rewritten in place.
    settings.setAtomicSyncRequired(true);
    // The result is not checked; with create set, the missing groups are made as they are entered.
    enterKey(settings, Key, true);
    const QString existing = MatchSettingsName(settings.childKeys(), Name);
    // Reusing the stored spelling of a matching name keeps one entry per value, instead of a
    // second entry that differs only in case.
    settings.setValue(existing.isEmpty() ? Name : existing, Value);
    // Writes now so that the file is updated before the call returns; the sync status is not
    // inspected.
    settings.sync();
}

bool TMCRegistry::ReadBool(const QString &Key, const QString &Name, bool Default) const
{
    int value = 0;
    QString text;
    // An absent value and text that does not parse both give Default, while "2" or "-1" read as
    // true.
    if (!readRaw(FFileName, Key, Name, text) || !parseInteger(text, value))
        return Default;
    return value != 0;
}

void TMCRegistry::WriteBool(const QString &Key, const QString &Name, bool Value)
{
    WriteString(Key, Name, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

int TMCRegistry::ReadInteger(const QString &Key, const QString &Name, int Default) const
{
    int value = Default;
    QString text;
    // On a parse failure, value keeps Default, because parseInteger writes only on success.
    if (readRaw(FFileName, Key, Name, text))
        parseInteger(text, value);
    return value;
}

void TMCRegistry::WriteInteger(const QString &Key, const QString &Name, int Value)
{
    WriteString(Key, Name, QString::number(Value));
}

TDateTime TMCRegistry::ReadDate(const QString &Key, const QString &Name, TDateTime Default) const
{
    QString text;
    // Only a missing value gives Default; stored text that is not a date reaches dateToDayCount as
    // an invalid QDate.
    if (!readRaw(FFileName, Key, Name, text))
        return Default;
    return dateToDayCount(parseShortDate(text, FLocale));
}

void TMCRegistry::WriteDate(const QString &Key, const QString &Name, TDateTime Value)
{
    // The same widened format that parseShortDate tries first, so a written date reads back on the
    // first attempt.
    const QString format = widenTwoDigitYear(FLocale.dateFormat(QLocale::ShortFormat));
    WriteString(Key, Name, FLocale.toString(dayCountToDate(Value), format));
}

QString TMCRegistry::DeviceValueName(std::uint16_t VendorID, std::uint16_t ProductID)
{
    // Vendor 0x2E5A with product 0x0001 gives "2E5A0001".
    return HexID(VendorID) + HexID(ProductID);
}

QString TMCRegistry::GetLastUsedProfile(std::uint16_t VendorID, std::uint16_t ProductID) const
{
    // A device with no stored entry gets the profile name "Default".
    return ReadString(FMCLastUsedProfilesKey, DeviceValueName(VendorID, ProductID), QStringLiteral("Default"));
}

void TMCRegistry::SetLastUsedProfile(std::uint16_t VendorID, std::uint16_t ProductID, const QString &Value)
{
    WriteString(FMCLastUsedProfilesKey, DeviceValueName(VendorID, ProductID), Value);
}

bool TMCRegistry::GetCheckUpdatesOnStart() const
{
    // True when the setting is missing or is not an integer.
    return ReadBool(FMCSettingsKey, QStringLiteral("CheckUpdatesOnStart"), true);
}

void TMCRegistry::SetCheckUpdatesOnStart(bool Value)
{
    WriteBool(FMCSettingsKey, QStringLiteral("CheckUpdatesOnStart"), Value);
}

QString TMCRegistry::GetSpeechBackend() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("SpeechBackend"), QStringLiteral("none"));
}

void TMCRegistry::SetSpeechBackend(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("SpeechBackend"), Value);
}

QString TMCRegistry::GetSpeechMimicCommand() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("SpeechMimicCommand"), QString());
}

void TMCRegistry::SetSpeechMimicCommand(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("SpeechMimicCommand"), Value);
}

QString TMCRegistry::GetSpeechMicOnCommand() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("SpeechMicOnCommand"), QString());
}

void TMCRegistry::SetSpeechMicOnCommand(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("SpeechMicOnCommand"), Value);
}

QString TMCRegistry::GetSpeechMicOffCommand() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("SpeechMicOffCommand"), QString());
}

void TMCRegistry::SetSpeechMicOffCommand(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("SpeechMicOffCommand"), Value);
}

QString TMCRegistry::GetSpeechMicSleepCommand() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("SpeechMicSleepCommand"), QString());
}

void TMCRegistry::SetSpeechMicSleepCommand(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("SpeechMicSleepCommand"), Value);
}

const char TMCRegistry::WebHomeDefault[] = "https://www.vantrelspeech.com/";

QString TMCRegistry::GetWebHome() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("WebHome"), QLatin1String(WebHomeDefault));
}

void TMCRegistry::SetWebHome(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("WebHome"), Value);
}

const char TMCRegistry::UpdateBaseURLDefault[] = "https://www.vantrelspeech.com/MyKestoMic";

QString TMCRegistry::GetUpdateBaseURL() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("UpdateBaseURL"), QLatin1String(UpdateBaseURLDefault));
}

void TMCRegistry::SetUpdateBaseURL(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("UpdateBaseURL"), Value);
}

QString TMCRegistry::GetUpdatePublicKey() const
{
    return ReadString(FMCSettingsKey, QStringLiteral("UpdatePublicKey"), QString());
}

void TMCRegistry::SetUpdatePublicKey(const QString &Value)
{
    WriteString(FMCSettingsKey, QStringLiteral("UpdatePublicKey"), Value);
}

QDateTime TMCRegistry::GetUpdateIssued(const QString &Purpose) const
{
    const QString Text = ReadString(FMCSettingsKey, QStringLiteral("UpdateIssued") + Purpose, QString());
    // Text that is not an ISO date and time gives an invalid QDateTime; a valid one is turned into
    // UTC so that later comparisons are made in one zone.
    const QDateTime Value = QDateTime::fromString(Text, Qt::ISODate);
    return Value.isValid() ? Value.toUTC() : QDateTime();
}

void TMCRegistry::SetUpdateIssued(const QString &Purpose, const QDateTime &Value)
{
    // An invalid time is stored as empty text rather than removed, and that text reads back as
    // invalid.
    WriteString(FMCSettingsKey, QStringLiteral("UpdateIssued") + Purpose,
                Value.isValid() ? Value.toUTC().toString(Qt::ISODateWithMs) : QString());
}

TUpdateLaterOption TMCRegistry::GetUpdateLaterOption() const
{
    // The stored ordinal goes through the switch, so a value such as 5 or -1 comes back as uloNone
    // rather than as an out-of-range enum.
    switch (ReadInteger(FMCSettingsKey, QStringLiteral("UpdateLaterOption"), uloNone)) {
    case uloNextWeek:
        return uloNextWeek;
    case uloSkipVersion:
        return uloSkipVersion;
    default:
        return uloNone;
    }
}

void TMCRegistry::SetUpdateLaterOption(TUpdateLaterOption Value)
{
    // Stored as the plain ordinal through the enum's int base.
    WriteInteger(FMCSettingsKey, QStringLiteral("UpdateLaterOption"), Value);
}

TDateTime TMCRegistry::GetUpdateLaterRefDate() const
{
    // Day count 0 when the value is missing.
    return ReadDate(FMCSettingsKey, QStringLiteral("UpdateLaterRefDate"), 0);
}

void TMCRegistry::SetUpdateLaterRefDate(TDateTime Value)
{
    WriteDate(FMCSettingsKey, QStringLiteral("UpdateLaterRefDate"), Value);
}

void TMCRegistry::SetUpdateLater(TUpdateLaterOption Option, TDateTime RefDate)
{
    SetUpdateLaterOption(Option);
    // With uloNone, the reference date already in the file is left unchanged.
    if (Option != uloNone)
        SetUpdateLaterRefDate(RefDate);
}

bool TMCRegistry::GetRegAutoComplete() const
{
    return ReadBool(FMCSettingsKey, QStringLiteral("AutoComplete"), true);
}

void TMCRegistry::SetRegAutoComplete(bool Value)
{
    WriteBool(FMCSettingsKey, QStringLiteral("AutoComplete"), Value);
}

bool TMCRegistry::GetLoadLastActiveProfile() const
{
    return ReadBool(FMCProfilesKey, QStringLiteral("LoadLastActiveProfileFromDisk"), true);
}

void TMCRegistry::SetLoadLastActiveProfile(bool Value)
{
    WriteBool(FMCProfilesKey, QStringLiteral("LoadLastActiveProfileFromDisk"), Value);
}

bool TMCRegistry::GetRegPassiveMode() const
{
    return ReadBool(FMCSettingsKey, QStringLiteral("PassiveMode"), true);
}

void TMCRegistry::SetRegPassiveMode(bool Value)
{
    WriteBool(FMCSettingsKey, QStringLiteral("PassiveMode"), Value);
}

int TMCRegistry::GetLastSerialNo() const
{
    // Kept directly under the base key, not under Settings; 1 when absent.
    return ReadInteger(FMCBaseKey, QStringLiteral("LastSerialNo"), 1);
}

void TMCRegistry::SetLastSerialNo(int Value)
{
    WriteInteger(FMCBaseKey, QStringLiteral("LastSerialNo"), Value);
}

std::uint16_t TMCRegistry::GetCurTestDevice() const
{
    const int value = ReadInteger(FMCurTestKey, QStringLiteral("CurTestDevice"), 0);
    // A stored -1 or 70000 lies outside uint16_t and reads as 0, the same as a missing value.
    if (value < 0 || value > std::numeric_limits<std::uint16_t>::max())
        return 0;
    return static_cast<std::uint16_t>(value);
}

void TMCRegistry::SetCurTestDevice(std::uint16_t Value)
{
    WriteInteger(FMCurTestKey, QStringLiteral("CurTestDevice"), Value);
}

TMCRegistry &MCRegistry()
{
    // A function-local static, built on the first call with the default path and the current
    // locale, and initialised only once even when first calls are concurrent.
    static TMCRegistry registry;
    return registry;
}

QString AppDataFolder(bool IncludeDelimiter)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Vantrel Speech/MyKestoMic");
    // Combines GenericDataLocation with a fixed subfolder; mkpath runs on every call.
    return createdFolder(path, IncludeDelimiter);
}

QString ProfilesFolder(bool IncludeDelimiter)
{
    // Goes through AppDataFolder(true), so the parent folder is created first and then the child.
    return createdFolder(AppDataFolder(true) + QStringLiteral("Profiles"), IncludeDelimiter);
}

QString FirmwareFolder(bool IncludeDelimiter)
{
    return createdFolder(AppDataFolder(true) + QStringLiteral("Firmware"), IncludeDelimiter);
}

QStringList ShippedFileFolders(const QString &ProgramFolder)
{
    // The build knows the install layout: the data folder relative to the private folder.
    const QDir program(ProgramFolder);
    // The data folder is resolved against ProgramFolder, and cleanPath folds away any ".."
    // segments; the macro must expand to a string literal for QStringLiteral.
    return {program.absolutePath(), QDir::cleanPath(program.absoluteFilePath(QStringLiteral(KESTO_INSTALLED_DATA_FOLDER)))};
}

QString CommandsFilePath()
{
    return AppDataFolder(true) + QStringLiteral("commands.dat");
}

QString UpdateLogFilePath()
{
    return AppDataFolder(true) + QStringLiteral("wupdate.log");
}

QString PrivateRuntimeFolder()
{
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // lstat: a link could point anywhere, whoever owns the link.
    if (dir.isEmpty() || dir[0] != '/' || ::lstat(dir.constData(), &st) != 0)
        return {};
    // Rejects a path that is not a folder, a folder owned by another effective user, or any group
    // or other permission bit, so mode 0750 fails while 0700 passes.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    // decodeName converts with the local 8-bit file name encoding, and cleanPath drops a trailing
    // or doubled slash.
    return QDir::cleanPath(QFile::decodeName(dir));
}

QString HexID(std::uint16_t Value)
{
    // Pads to width 4 with zeros before upper-casing, so 0x2e5a gives "2E5A" and 0x1 gives "0001".
    return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper();
}

QString WindowPlacementFilePath()
{
    return AppDataFolder(true) + QStringLiteral("fmcConfig.ini");
}

} // namespace kesto
