/*
 * Tests TMCRegistry, a settings store that keeps every value as text in an INI file, under
 * registry-like key paths. The fixture points each store at a file in a not-yet-existing folder
 * under a temporary directory. It saves and restores XDG_CONFIG_HOME around each test and reads
 * the file directly through QSettings to see exactly what was written. The tests cover defaults on
 * a fresh account and where and as what text each property is stored. They also cover the text
 * rules for booleans, integers and locale-dependent dates, case-insensitive lookup, seeing changes
 * made by other writers, atomic file replacement, and silent failure when writing is impossible.
 */
#include "umcUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QTimeZone>

#include <sys/stat.h>

#include <functional>
#include <optional>

using namespace kesto;

namespace {

// Two locales with different short date forms: month/day/year for kUS and day.month.year for kDE,
// as the patterns in TwoDigitYearIsPlacedAroundTheCurrentYear show.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);
const QLocale kDE(QLocale::German, QLocale::Germany);

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The old value is kept only if the variable was set, so TearDown can tell restoring from
        // unsetting; DefaultFileFollowsXdgConfigHome changes it.
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
            m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        // The "config" folder does not exist yet, so tests can see when the store creates folders,
        // and SetterThatCannotWriteIsSilent can block it with a plain file.
        m_path = m_dir.path() + QStringLiteral("/config/registry.conf");
    }

    void TearDown() override
    {
        if (m_savedConfigHome)
            qputenv("XDG_CONFIG_HOME", *m_savedConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // Each call builds a new store over the same file, so two stores in one test share state only
    // through that file.
    TMCRegistry registry(const QLocale &locale = kUS) const { return TMCRegistry(m_path, locale); }

    // What is in the file, read past the store.
    QString raw(const QString &key) const
    {
        // A key that is absent gives an empty string.
        return QSettings(m_path, QSettings::IniFormat).value(key).toString();
    }

    void writeFile(const QByteArray &text) const
    {
        // QSaveFile does not create parent folders, so they are made first. Its commit writes a
        // temporary file and renames it over the target, which is how another process replacing
        // the file is simulated.
        QDir().mkpath(QFileInfo(m_path).path());
        QSaveFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.commit());
    }

    QTemporaryDir m_dir;
    QString m_path;
    // nullopt means the variable was unset when the test began.
    std::optional<QByteArray> m_savedConfigHome;
};

// The trailing slash lets value names be appended directly.
const QString kSettings = QStringLiteral("Software/Vantrel Speech/MyKestoMic/Settings/");

} // namespace

TEST_F(RegistryTest, FreshAccountReadsDefaultsAndCreatesNothing)
{
    const TMCRegistry reg = registry();

    // Any device without a stored name reads as "Default".
    EXPECT_EQ(reg.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("Default"));
    EXPECT_EQ(reg.GetLastUsedProfile(0x0A12, 0x00FF), QStringLiteral("Default"));
    EXPECT_TRUE(reg.GetCheckUpdatesOnStart());
    EXPECT_EQ(reg.GetUpdateLaterOption(), uloNone);
    EXPECT_EQ(reg.GetUpdateLaterRefDate(), 0.0);
    EXPECT_TRUE(reg.GetRegAutoComplete());
    EXPECT_TRUE(reg.GetLoadLastActiveProfile());
    EXPECT_TRUE(reg.GetRegPassiveMode());
    EXPECT_EQ(reg.GetLastSerialNo(), 1);
    EXPECT_EQ(reg.GetCurTestDevice(), 0);
    EXPECT_EQ(reg.GetWebHome(), QStringLiteral("https://www.vantrelspeech.com/"));
    EXPECT_EQ(reg.GetUpdateBaseURL(), QStringLiteral("https://www.vantrelspeech.com/MyKestoMic"));
    EXPECT_TRUE(reg.GetUpdatePublicKey().isEmpty());

    // Reading defaults creates neither the file nor its folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_path).path()));
}

TEST_F(RegistryTest, DeviceValueNameIsVendorThenProductInUpperCaseHex)
{
    // Vendor then product, each as four upper-case hex digits with leading zeros, so 0xabcd and
    // 0x0001 give "ABCD0001".
    EXPECT_EQ(TMCRegistry::DeviceValueName(0x0A12, 0x00FF), QStringLiteral("0A1200FF"));
    EXPECT_EQ(TMCRegistry::DeviceValueName(0xabcd, 0x0001), QStringLiteral("ABCD0001"));
    EXPECT_EQ(TMCRegistry::DeviceValueName(0, 0), QStringLiteral("00000000"));
}

TEST_F(RegistryTest, FirstSetterCreatesOnlyItsOwnKeyPath)
{
    TMCRegistry reg = registry();
    // The first write creates both the folder and the file.
    reg.SetCheckUpdatesOnStart(false);

    ASSERT_TRUE(QFileInfo::exists(m_path));
    EXPECT_EQ(raw(kSettings + QStringLiteral("CheckUpdatesOnStart")), QStringLiteral("0"));
    QSettings file(m_path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Software/Vantrel Speech/MyKestoMic"));
    // Only the Settings group exists, so the setter created its own path and no sibling groups
    // such as Profiles.
    EXPECT_EQ(file.childGroups(), QStringList{QStringLiteral("Settings")});
    file.endGroup();

    // A second write adds its own key and keeps the first value.
    reg.SetLastUsedProfile(0x0A12, 0x00FF, QStringLiteral("Dictation"));
    EXPECT_EQ(raw(QStringLiteral("Software/Vantrel Speech/MyKestoMic/Profiles/LastUsed/0A1200FF")),
              QStringLiteral("Dictation"));
    EXPECT_EQ(raw(kSettings + QStringLiteral("CheckUpdatesOnStart")), QStringLiteral("0"));
}

TEST_F(RegistryTest, EveryPropertyIsStoredAsTextInItsPlace)
{
    struct Case {
        const char *what;
        std::function<void(TMCRegistry &)> set;
        QString key;
        QString text;
    };
    // Booleans are stored as "0" or "1" and the enumeration as its number (uloSkipVersion gives
    // "2"). Dates use the store's locale, which here is kUS, giving "3/7/2026". Each case is
    // checked right after its own setter.
    const Case cases[] = {
        {"LastUsedProfile", [](TMCRegistry &r) { r.SetLastUsedProfile(0x2E5A, 0x1234, QStringLiteral("Radiology")); },
         QStringLiteral("Software/Vantrel Speech/MyKestoMic/Profiles/LastUsed/2E5A1234"), QStringLiteral("Radiology")},
        {"CheckUpdatesOnStart", [](TMCRegistry &r) { r.SetCheckUpdatesOnStart(false); },
         kSettings + QStringLiteral("CheckUpdatesOnStart"), QStringLiteral("0")},
        {"UpdateLaterOption", [](TMCRegistry &r) { r.SetUpdateLaterOption(uloSkipVersion); },
         kSettings + QStringLiteral("UpdateLaterOption"), QStringLiteral("2")},
        {"UpdateLaterRefDate", [](TMCRegistry &r) { r.SetUpdateLaterRefDate(dateToDayCount(QDate(2026, 3, 7))); },
         kSettings + QStringLiteral("UpdateLaterRefDate"), QStringLiteral("3/7/2026")},
        {"RegAutoComplete", [](TMCRegistry &r) { r.SetRegAutoComplete(false); },
         kSettings + QStringLiteral("AutoComplete"), QStringLiteral("0")},
        {"LoadLastActiveProfile", [](TMCRegistry &r) { r.SetLoadLastActiveProfile(false); },
         QStringLiteral("Software/Vantrel Speech/MyKestoMic/Profiles/LoadLastActiveProfileFromDisk"), QStringLiteral("0")},
        {"RegPassiveMode", [](TMCRegistry &r) { r.SetRegPassiveMode(false); },
         kSettings + QStringLiteral("PassiveMode"), QStringLiteral("0")},
        {"LastSerialNo", [](TMCRegistry &r) { r.SetLastSerialNo(-1234); },
         QStringLiteral("Software/Vantrel Speech/MyKestoMic/LastSerialNo"), QStringLiteral("-1234")},
        {"CurTestDevice", [](TMCRegistry &r) { r.SetCurTestDevice(65535); },
         QStringLiteral("Software/Vantrel Speech/TestDevice/Setttings/CurTestDevice"), QStringLiteral("65535")},
        {"WebHome", [](TMCRegistry &r) { r.SetWebHome(QStringLiteral("https://mirror.example/kesto/")); },
         kSettings + QStringLiteral("WebHome"), QStringLiteral("https://mirror.example/kesto/")},
        {"UpdateBaseURL", [](TMCRegistry &r) { r.SetUpdateBaseURL(QStringLiteral("https://mirror.example/MyKestoMic")); },
         kSettings + QStringLiteral("UpdateBaseURL"), QStringLiteral("https://mirror.example/MyKestoMic")},
        {"UpdatePublicKey", [](TMCRegistry &r) { r.SetUpdatePublicKey(QStringLiteral("MCowBQYDK2VwAyEA")); },
         kSettings + QStringLiteral("UpdatePublicKey"), QStringLiteral("MCowBQYDK2VwAyEA")},
        {"UpdateIssued", [](TMCRegistry &r) {
             // A time at a +3600-second offset is stored converted to UTC in ISO form with
             // milliseconds, so 09:00+01:00 becomes "2027-01-10T08:00:00.000Z", under
             // "UpdateIssued" followed by the purpose.
             r.SetUpdateIssued(QStringLiteral("Firmware2E5A7217"), QDateTime(QDate(2027, 1, 10), QTime(9, 0), QTimeZone(3600)));
         },
         kSettings + QStringLiteral("UpdateIssuedFirmware2E5A7217"), QStringLiteral("2027-01-10T08:00:00.000Z")},
        {"CheckUpdatesOnStart back on", [](TMCRegistry &r) { r.SetCheckUpdatesOnStart(true); },
         kSettings + QStringLiteral("CheckUpdatesOnStart"), QStringLiteral("1")},
    };
    // All cases share one store, so the final case overwrites the "0" written earlier with "1".
    TMCRegistry reg = registry();
    for (const Case &c : cases) {
        c.set(reg);
        EXPECT_EQ(raw(c.key), c.text) << c.what;
    }
}

TEST_F(RegistryTest, SettersAndGettersRoundTrip)
{
    TMCRegistry reg = registry();
    reg.SetLastUsedProfile(0x2E5A, 0x0001, QStringLiteral("Ward 3"));
    reg.SetLastUsedProfile(0x2E5A, 0x0002, QStringLiteral("Office"));
    reg.SetCheckUpdatesOnStart(false);
    reg.SetUpdateLaterOption(uloNextWeek);
    reg.SetRegAutoComplete(false);
    reg.SetLoadLastActiveProfile(false);
    reg.SetRegPassiveMode(false);
    reg.SetLastSerialNo(4711);
    reg.SetCurTestDevice(40000);
    reg.SetWebHome(QStringLiteral("http://localhost:8080/"));
    // Text with newlines must come back unchanged from a single INI value.
    const QString pem = QStringLiteral("-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                                       "-----END PUBLIC KEY-----\n");
    reg.SetUpdatePublicKey(pem);
    reg.SetUpdateBaseURL(QStringLiteral("http://127.0.0.1:8080/MyKestoMic"));

    EXPECT_EQ(reg.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("Ward 3"));
    EXPECT_EQ(reg.GetLastUsedProfile(0x2E5A, 0x0002), QStringLiteral("Office"));
    // A device that was never set still reads as "Default", even though others on the same vendor
    // are stored.
    EXPECT_EQ(reg.GetLastUsedProfile(0x2E5A, 0x0003), QStringLiteral("Default"));
    EXPECT_FALSE(reg.GetCheckUpdatesOnStart());
    EXPECT_EQ(reg.GetUpdateLaterOption(), uloNextWeek);
    EXPECT_FALSE(reg.GetRegAutoComplete());
    EXPECT_FALSE(reg.GetLoadLastActiveProfile());
    EXPECT_FALSE(reg.GetRegPassiveMode());
    EXPECT_EQ(reg.GetLastSerialNo(), 4711);
    EXPECT_EQ(reg.GetCurTestDevice(), 40000);
    EXPECT_EQ(reg.GetWebHome(), QStringLiteral("http://localhost:8080/"));
    EXPECT_EQ(reg.GetUpdatePublicKey(), pem);
    EXPECT_EQ(reg.GetUpdateBaseURL(), QStringLiteral("http://127.0.0.1:8080/MyKestoMic"));
}

TEST_F(RegistryTest, TheNewestAcceptedUpdateIsKeptPerPurpose)
{
    TMCRegistry reg = registry();
    // The 250 milliseconds must survive, which the stored text's millisecond field allows.
    const QDateTime issued(QDate(2027, 1, 10), QTime(9, 0, 0, 250), Qt::UTC);
    EXPECT_FALSE(reg.GetUpdateIssued(QStringLiteral("Program")).isValid());
    reg.SetUpdateIssued(QStringLiteral("Program"), issued);
    EXPECT_EQ(reg.GetUpdateIssued(QStringLiteral("Program")), issued);
    // Each purpose has its own value name, so "Program" does not leak into another purpose.
    EXPECT_FALSE(reg.GetUpdateIssued(QStringLiteral("Firmware2E5A7217")).isValid());
    // Storing an invalid date-time clears the entry, and the getter gives an invalid value again.
    reg.SetUpdateIssued(QStringLiteral("Program"), QDateTime());
    EXPECT_FALSE(reg.GetUpdateIssued(QStringLiteral("Program")).isValid());
}

TEST_F(RegistryTest, ProfileNamesWithIniSyntaxSurviveUnchanged)
{
    TMCRegistry reg = registry();
    // The names include INI separators, brackets, surrounding spaces, quotes, non-ASCII letters,
    // text QSettings treats as a variant marker, and an empty string. The empty one reads back as
    // empty, not as "Default", so a stored empty name differs from a missing one.
    const QString names[] = {
        QStringLiteral("Ward 3, night"), QStringLiteral("a=b;c"), QStringLiteral("[Section]"),
        QStringLiteral("  padded  "),    QStringLiteral("\"quoted\""), QStringLiteral("Überprüfung"),
        QStringLiteral("@Variant(x)"),   QString(),
    };
    for (const QString &name : names) {
        reg.SetLastUsedProfile(0x2E5A, 0x0001, name);
        EXPECT_EQ(reg.GetLastUsedProfile(0x2E5A, 0x0001), name) << name.toStdString();
    }
}

TEST_F(RegistryTest, BooleanTextConversion)
{
    struct Case {
        const char *text;
        std::optional<bool> value; // nullopt: the default
    };
    // Text that parses as a whole integer, including a sign, a leading space or "00", gives
    // nonzero as true and zero as false. Any other text, including words and empty text, falls
    // back to the default.
    const Case cases[] = {
        {"1", true},        {"0", false},  {"2", true},       {"-1", true},      {"+3", true},
        {"00", false},      {" 1", true},  {"yes", {}},       {"true", {}},      {"false", {}},
        {"", {}},           {"1.0", {}},   {"0x1", {}},       {"1 2", {}},       {"on", {}},
    };
    TMCRegistry reg = registry();
    for (const Case &c : cases) {
        reg.WriteString(reg.FMCSettingsKey, QStringLiteral("Flag"), QString::fromLatin1(c.text));
        // Each case is tried with both defaults, so a parsed value can be told apart from a
        // fallback.
        for (bool def : {false, true}) {
            EXPECT_EQ(reg.ReadBool(reg.FMCSettingsKey, QStringLiteral("Flag"), def), c.value.value_or(def))
                << '"' << c.text << "\" default " << def;
        }
    }
    // The same holds for a property whose default is true.
    reg.WriteString(reg.FMCSettingsKey, QStringLiteral("CheckUpdatesOnStart"), QStringLiteral("0"));
    // "0" parses as false, while "no" is unreadable and falls back to this property's default of
    // true.
    EXPECT_FALSE(reg.GetCheckUpdatesOnStart());
    reg.WriteString(reg.FMCSettingsKey, QStringLiteral("CheckUpdatesOnStart"), QStringLiteral("no"));
    EXPECT_TRUE(reg.GetCheckUpdatesOnStart());
}

TEST_F(RegistryTest, IntegerTextConversion)
{
    struct Case {
        const char *text;
        std::optional<int> value; // nullopt: the default
    };
    // Only plain decimal text within 32-bit int range is accepted; 2147483648 overflows by one and
    // falls back, as do hex, exponent and fractional forms.
    const Case cases[] = {
        {"42", 42},         {"-7", -7},          {"0", 0},         {"2147483647", 2147483647},
        {"2147483648", {}}, {"abc", {}},         {"", {}},         {"12abc", {}},
        {"3.5", {}},        {"0x10", {}},        {"1e3", {}},
    };
    TMCRegistry reg = registry();
    for (const Case &c : cases) {
        reg.WriteString(reg.FMCBaseKey, QStringLiteral("LastSerialNo"), QString::fromLatin1(c.text));
        EXPECT_EQ(reg.ReadInteger(reg.FMCBaseKey, QStringLiteral("LastSerialNo"), -99), c.value.value_or(-99))
            << '"' << c.text << '"';
        // The same text read through the getter falls back to its own default of 1 instead of -99.
        EXPECT_EQ(reg.GetLastSerialNo(), c.value.value_or(1)) << '"' << c.text << '"';
    }
}

TEST_F(RegistryTest, UpdateLaterOptionOutsideTheEnumerationReadsAsNone)
{
    // Only 0, 1 and 2 map to options; any other number or text reads as uloNone.
    const std::pair<const char *, TUpdateLaterOption> cases[] = {
        {"0", uloNone}, {"1", uloNextWeek}, {"2", uloSkipVersion}, {"3", uloNone}, {"-1", uloNone}, {"x", uloNone},
    };
    TMCRegistry reg = registry();
    for (const auto &[text, option] : cases) {
        reg.WriteString(reg.FMCSettingsKey, QStringLiteral("UpdateLaterOption"), QString::fromLatin1(text));
        EXPECT_EQ(reg.GetUpdateLaterOption(), option) << '"' << text << '"';
    }
}

TEST_F(RegistryTest, CurTestDeviceOutsideSixteenBitsReadsAsDefault)
{
    // Only 0 through 65535 are kept; 65536 and -1 fall back to 0.
    const std::pair<const char *, int> cases[] = {
        {"0", 0}, {"65535", 65535}, {"65536", 0}, {"-1", 0}, {"123", 123},
    };
    TMCRegistry reg = registry();
    for (const auto &[text, value] : cases) {
        reg.WriteString(reg.FMCurTestKey, QStringLiteral("CurTestDevice"), QString::fromLatin1(text));
        EXPECT_EQ(reg.GetCurTestDevice(), value) << '"' << text << '"';
    }
}

TEST_F(RegistryTest, DateRoundTripKeepsTheCentury)
{
    // 1899-12-30 is day 0 of the day count, and the set spans more than a century, so two-digit
    // year parsing must not move any of them; 2000-02-29 checks the leap day.
    const QDate dates[] = {QDate(2026, 3, 7), QDate(1899, 12, 30), QDate(1926, 1, 2), QDate(2125, 12, 31),
                           QDate(2000, 2, 29)};
    for (const QLocale &locale : {kUS, kDE}) {
        TMCRegistry reg = registry(locale);
        for (const QDate &date : dates) {
            reg.SetUpdateLaterRefDate(dateToDayCount(date));
            EXPECT_EQ(dayCountToDate(reg.GetUpdateLaterRefDate()), date)
                << locale.name().toStdString() << ' ' << date.toString(Qt::ISODate).toStdString();
        }
    }
    // Date 0 itself survives as the epoch, not as an empty or unreadable text.
    TMCRegistry reg = registry();
    // Date 0 is written as the text of 1899-12-30, not skipped.
    reg.SetUpdateLaterRefDate(0);
    EXPECT_EQ(reg.GetUpdateLaterRefDate(), 0.0);
    EXPECT_EQ(raw(kSettings + QStringLiteral("UpdateLaterRefDate")), QStringLiteral("12/30/1899"));
}

TEST_F(RegistryTest, TwoDigitYearIsPlacedAroundTheCurrentYear)
{
    // The expectations place a two-digit year between 50 years before and 49 after the current
    // year. In 2026, for example, "76" means 1976 and "75" means 2075.
    const int year = QDate::currentDate().year();
    const int years[] = {year, year - 50, year + 49, year - 1, year + 1};
    for (const auto &[locale, pattern] : {std::pair{kUS, QStringLiteral("3/7/%1")}, std::pair{kDE, QStringLiteral("07.03.%1")}}) {
        TMCRegistry reg = registry(locale);
        for (int y : years) {
            reg.WriteString(reg.FMCSettingsKey, QStringLiteral("UpdateLaterRefDate"),
                            pattern.arg(y % 100, 2, 10, QLatin1Char('0')));
            EXPECT_EQ(dayCountToDate(reg.GetUpdateLaterRefDate()), QDate(y, 3, 7))
                << locale.name().toStdString() << ' ' << y;
        }
    }
}

TEST_F(RegistryTest, DateWrittenUnderAnotherLocaleReadsAsDateZero)
{
    // US text "3/7/2026" is not a valid German date, so it reads as 0.0 rather than the getter's
    // default.
    registry(kUS).SetUpdateLaterRefDate(dateToDayCount(QDate(2026, 3, 7)));
    EXPECT_EQ(registry(kDE).GetUpdateLaterRefDate(), 0.0);

    registry(kDE).SetUpdateLaterRefDate(dateToDayCount(QDate(2026, 3, 7)));
    EXPECT_EQ(registry(kUS).GetUpdateLaterRefDate(), 0.0);
}

TEST_F(RegistryTest, UnreadableDateIsDateZeroButMissingDateIsTheDefault)
{
    TMCRegistry reg = registry();
    const QString name = QStringLiteral("When");
    // A missing value gives the caller's default of 100.0, but any present text that cannot be
    // read, even empty text, gives 0.0.
    EXPECT_EQ(reg.ReadDate(reg.FMCSettingsKey, name, 100.0), 100.0);
    // ISO form and a date without a year are rejected, as well as impossible days and months.
    for (const char *text : {"tomorrow", "", "13/45/2026", "2026-03-07", "3/7"}) {
        reg.WriteString(reg.FMCSettingsKey, name, QString::fromLatin1(text));
        EXPECT_EQ(reg.ReadDate(reg.FMCSettingsKey, name, 100.0), 0.0) << '"' << text << '"';
    }
}

TEST_F(RegistryTest, SetUpdateLaterKeepsTheDateWhenTheOptionIsNone)
{
    TMCRegistry reg = registry();
    const TDateTime released = dateToDayCount(QDate(2025, 11, 20));
    // A real option stores both the option and the date.
    reg.SetUpdateLater(uloSkipVersion, released);
    EXPECT_EQ(reg.GetUpdateLaterOption(), uloSkipVersion);
    EXPECT_EQ(reg.GetUpdateLaterRefDate(), released);

    // With uloNone only the option changes, and the earlier date is kept.
    reg.SetUpdateLater(uloNone, dateToDayCount(QDate(2026, 1, 1)));
    EXPECT_EQ(reg.GetUpdateLaterOption(), uloNone);
    EXPECT_EQ(reg.GetUpdateLaterRefDate(), released);
}

TEST_F(RegistryTest, KeyPathsAndValueNamesIgnoreCase)
{
    // Inside the [software] group, backslashes act as key-path separators, written here in mixed
    // and lower case.
    writeFile("[software]\n"
              "vantrel speech\\mykestomic\\settings\\checkupdatesonstart=0\n"
              "vantrel speech\\mykestomic\\PROFILES\\LastUSED\\0a1200ff=Lower\n"
              "vantrel speech\\testdevice\\SETTTINGS\\curtestdevice=9\n");
    TMCRegistry reg = registry();
    EXPECT_FALSE(reg.GetCheckUpdatesOnStart());
    EXPECT_EQ(reg.GetLastUsedProfile(0x0A12, 0x00FF), QStringLiteral("Lower"));
    EXPECT_EQ(reg.GetCurTestDevice(), 9);

    // Writing reuses the spelling found instead of adding a second key.
    reg.SetCheckUpdatesOnStart(true);
    reg.SetUpdateLaterOption(uloNextWeek);
    QSettings file(m_path, QSettings::IniFormat);
    // Only the lower-case group exists, so no second spelling was added.
    EXPECT_EQ(file.childGroups(), QStringList{QStringLiteral("software")});
    EXPECT_EQ(file.value(QStringLiteral("software/vantrel speech/mykestomic/settings/checkupdatesonstart")).toString(),
              QStringLiteral("1"));
    // A new value name keeps its own spelling inside the key path that was found.
    EXPECT_EQ(file.value(QStringLiteral("software/vantrel speech/mykestomic/settings/UpdateLaterOption")).toString(),
              QStringLiteral("1"));
    // Three original keys plus UpdateLaterOption, with no duplicates.
    EXPECT_EQ(file.allKeys().size(), 4);
    EXPECT_TRUE(reg.GetCheckUpdatesOnStart());
}

TEST_F(RegistryTest, ValuesChangedElsewhereAreSeenAtOnce)
{
    TMCRegistry mine = registry();
    TMCRegistry other = registry();
    // Reading before the other store writes checks that the first result is not cached.
    EXPECT_EQ(mine.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("Default"));

    other.SetLastUsedProfile(0x2E5A, 0x0001, QStringLiteral("From other"));
    EXPECT_EQ(mine.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("From other"));

    // Another process replacing the whole file.
    writeFile("[Software]\nVantrel%20Speech\\MyKestoMic\\Profiles\\LastUsed\\2E5A0001=Replaced\n");
    // In QSettings INI keys, "%20" encodes a space, so this is the same key path written by a
    // foreign writer.
    EXPECT_EQ(mine.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("Replaced"));

    // A write keeps what the other writer stored.
    mine.SetCheckUpdatesOnStart(false);
    // The other store sees both the replaced name and mine's change, so a write merges with the
    // file's current content rather than a stale copy.
    EXPECT_EQ(other.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("Replaced"));
    EXPECT_FALSE(other.GetCheckUpdatesOnStart());
}

TEST_F(RegistryTest, WritesReplaceTheFileAndLeaveNothingBehind)
{
    TMCRegistry reg = registry();
    reg.SetLastSerialNo(1);
    struct stat before {};
    // The inode number identifies the file itself, which a rename replaces.
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &before), 0);

    reg.SetLastSerialNo(2);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &after), 0);
    // A new inode: the new content went to a temporary file that was renamed over the old.
    EXPECT_NE(before.st_ino, after.st_ino);
    // No temporary or lock file is left next to the file.
    EXPECT_EQ(QDir(QFileInfo(m_path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("registry.conf")});
    EXPECT_EQ(reg.GetLastSerialNo(), 2);
}

TEST_F(RegistryTest, SetterThatCannotWriteIsSilent)
{
    // A regular file where the folder would have to be.
    QFile blocker(m_dir.path() + QStringLiteral("/config"));
    // A regular file named "config" makes creating the folder impossible.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TMCRegistry reg = registry();
    EXPECT_NO_THROW(reg.SetCheckUpdatesOnStart(false));
    EXPECT_NO_THROW(reg.SetLastUsedProfile(0x2E5A, 0x0001, QStringLiteral("Lost")));
    // Nothing was written, so the getters still return their defaults.
    EXPECT_TRUE(reg.GetCheckUpdatesOnStart());
    EXPECT_EQ(reg.GetLastUsedProfile(0x2E5A, 0x0001), QStringLiteral("Default"));
}

TEST_F(RegistryTest, DefaultFileFollowsXdgConfigHome)
{
    const QString home = m_dir.path() + QStringLiteral("/xdg-config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    // The default constructor places the file under XDG_CONFIG_HOME in a fixed subfolder.
    TMCRegistry reg;
    const QString expected = home + QStringLiteral("/Vantrel Speech/registry.conf");
    EXPECT_EQ(reg.FileName(), expected);
    // Constructing the store does not create its file.
    EXPECT_FALSE(QFileInfo::exists(expected));

    reg.SetLastSerialNo(77);
    EXPECT_EQ(QSettings(expected, QSettings::IniFormat)
                  .value(QStringLiteral("Software/Vantrel Speech/MyKestoMic/LastSerialNo"))
                  .toString(),
              QStringLiteral("77"));
}
