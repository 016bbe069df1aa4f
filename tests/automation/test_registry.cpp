// The registration store: keys below "Software\Classes" in the settings INI file.
#include "Registry.h"
#include "TestEnvironment.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace kesto::automation;
using automation_test::PrivateConfigTest;

namespace {

// Reads the INI file straight through QSettings instead of through the Reg* functions, so each
// test can check the layout on disk that those functions produce.
class RegistryStoreTest : public PrivateConfigTest {
protected:
    // A fresh QSettings is opened on every call, so it reads what the registry functions last
    // wrote to the file. Keys here use '/' between levels, as QSettings groups do.
    QVariant raw(const QString &key) const { return QSettings(storePath(), QSettings::IniFormat).value(key); }
    // Gives the direct child groups of one group, spelled exactly as the file holds them, which
    // lets a test see whether a write reused a group or added a second one.
    QStringList rawGroups(const QString &group) const
    {
        QSettings settings(storePath(), QSettings::IniFormat);
        settings.beginGroup(group);
        return settings.childGroups();
    }
};

TEST_F(RegistryStoreTest, StoreIsTheSettingsFile)
{
    // The registry functions and the fixture must agree on the file. Writing a single default
    // value is enough to create it.
    EXPECT_EQ(RegistryFilePath(), storePath());
    ASSERT_EQ(RegSetStringValue(QStringLiteral("Key"), {}, QStringLiteral("v")), S_OK);
    EXPECT_TRUE(QFileInfo::exists(storePath()));
}

TEST_F(RegistryStoreTest, DefaultValueIsKeptUnderAt)
{
    // An empty value name selects the key's default value. The key path uses backslashes, and each
    // backslash becomes one group level below "Software/Classes".
    ASSERT_EQ(RegSetStringValue(QStringLiteral("CLSID\\{1}\\InprocServer32"), {}, QStringLiteral("/lib/x.so")), S_OK);
    ASSERT_EQ(RegSetStringValue(QStringLiteral("CLSID\\{1}\\InprocServer32"), QStringLiteral("ThreadingModel"),
                                QStringLiteral("Apartment")),
              S_OK);
    // The default value is stored under the name "@", while a named value is stored under its own
    // name beside it.
    EXPECT_EQ(raw(QStringLiteral("Software/Classes/CLSID/{1}/InprocServer32/@")).toString(), QStringLiteral("/lib/x.so"));
    EXPECT_EQ(raw(QStringLiteral("Software/Classes/CLSID/{1}/InprocServer32/ThreadingModel")).toString(),
              QStringLiteral("Apartment"));
    EXPECT_EQ(RegGetStringValue(QStringLiteral("CLSID\\{1}\\InprocServer32"), {}), QStringLiteral("/lib/x.so"));
}

TEST_F(RegistryStoreTest, NamesMatchWithoutRegardToCase)
{
    // Key parts and value names are looked up without regard to case, for both reads and the
    // existence check.
    RegSetStringValue(QStringLiteral("CLSID\\{AB}\\InprocServer32"), QStringLiteral("ThreadingModel"), QStringLiteral("Apartment"));
    EXPECT_EQ(RegGetStringValue(QStringLiteral("clsid\\{ab}\\INPROCSERVER32"), QStringLiteral("threadingmodel")),
              QStringLiteral("Apartment"));
    EXPECT_TRUE(RegKeyExists(QStringLiteral("Clsid\\{aB}")));
}

TEST_F(RegistryStoreTest, WritesReuseTheSpellingInTheFile)
{
    RegSetStringValue(QStringLiteral("CLSID\\{AB}"), QStringLiteral("Name"), QStringLiteral("one"));
    // The second write differs only in case. It finds the existing "CLSID", "{AB}" and "Name"
    // entries and overwrites the value there, so each level still holds one group.
    RegSetStringValue(QStringLiteral("clsid\\{ab}"), QStringLiteral("NAME"), QStringLiteral("two"));
    EXPECT_EQ(rawGroups(QStringLiteral("Software/Classes")), QStringList{QStringLiteral("CLSID")});
    EXPECT_EQ(rawGroups(QStringLiteral("Software/Classes/CLSID")), QStringList{QStringLiteral("{AB}")});
    EXPECT_EQ(raw(QStringLiteral("Software/Classes/CLSID/{AB}/Name")).toString(), QStringLiteral("two"));
}

TEST_F(RegistryStoreTest, MissingKeysAndValuesHaveNoValue)
{
    RegSetStringValue(QStringLiteral("A\\B"), QStringLiteral("x"), QStringLiteral("1"));
    // A missing key, a missing named value, and a default that was never set all give a result
    // that tests false. Key A\B exists here but holds only the named value "x".
    EXPECT_FALSE(RegGetStringValue(QStringLiteral("A\\C"), QStringLiteral("x")));
    EXPECT_FALSE(RegGetStringValue(QStringLiteral("A\\B"), QStringLiteral("y")));
    EXPECT_FALSE(RegGetStringValue(QStringLiteral("A\\B"), {}));
    EXPECT_FALSE(RegKeyExists(QStringLiteral("A\\C")));
}

TEST_F(RegistryStoreTest, DeleteKeyTreeRemovesSubkeysAndKeepsSiblings)
{
    RegSetStringValue(QStringLiteral("CLSID\\{1}"), {}, QStringLiteral("one"));
    RegSetStringValue(QStringLiteral("CLSID\\{1}\\InprocServer32"), {}, QStringLiteral("/x.so"));
    RegSetStringValue(QStringLiteral("CLSID\\{2}"), {}, QStringLiteral("two"));
    // Deletion matches the key without regard to case and takes every subkey with it. Sibling {2}
    // stays, and a second delete returns S_FALSE because nothing is left to remove.
    EXPECT_EQ(RegDeleteKeyTree(QStringLiteral("clsid\\{1}")), S_OK);
    EXPECT_FALSE(RegKeyExists(QStringLiteral("CLSID\\{1}")));
    EXPECT_FALSE(RegGetStringValue(QStringLiteral("CLSID\\{1}\\InprocServer32"), {}));
    EXPECT_EQ(RegGetStringValue(QStringLiteral("CLSID\\{2}"), {}), QStringLiteral("two"));
    EXPECT_EQ(RegDeleteKeyTree(QStringLiteral("CLSID\\{1}")), S_FALSE);
}

TEST_F(RegistryStoreTest, ProgramSettingsInTheSameFileAreKept)
{
    // The directory must exist before QSettings writes there. The inner scope lets that QSettings
    // write its change to the file before the registry functions open it.
    QDir().mkpath(QFileInfo(storePath()).path());
    {
        QSettings settings(storePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Vantrel Speech/MyKestoMic/Settings/AutoComplete"), QStringLiteral("1"));
    }
    RegSetStringValue(QStringLiteral("CLSID\\{1}"), {}, QStringLiteral("one"));
    RegDeleteKeyTree(QStringLiteral("CLSID"));
    EXPECT_EQ(raw(QStringLiteral("Software/Vantrel Speech/MyKestoMic/Settings/AutoComplete")).toString(), QStringLiteral("1"));
    // After deleting CLSID, its parent "Classes" group is not left behind empty, so the program's
    // own group is the only child of "Software".
    EXPECT_EQ(rawGroups(QStringLiteral("Software")), QStringList{QStringLiteral("Vantrel Speech")});
}

TEST_F(RegistryStoreTest, SlashInANameIsRefused)
{
    // '/' is the group separator in QSettings, so a name holding one would split into extra
    // levels. Both the key and the value name are refused with E_FAIL.
    EXPECT_EQ(RegSetStringValue(QStringLiteral("A/B"), {}, QStringLiteral("x")), E_FAIL);
    EXPECT_EQ(RegSetStringValue(QStringLiteral("A"), QStringLiteral("x/y"), QStringLiteral("x")), E_FAIL);
    // A refused write touches nothing, so the file is never created.
    EXPECT_FALSE(QFileInfo::exists(storePath()));
}

} // namespace
