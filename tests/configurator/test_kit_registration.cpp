// The kit's registration for the user: made when missing or stale, kept otherwise; and the
// program copied into an installed layout registering it on its first start.
#include "ChildLines.h"
#include "PrivateFolders.h"
#include "Registry.h"
#include "ComSupport.h"
#include "kdk_TLB.h"
#include "umcKitRegistration.h"
#include "umcWebLinks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kesto::automation;
using namespace kesto::configurator;

namespace {

// Canonical path of the built kit. It is empty if the kit does not exist, which SetUp rejects.
// Registry values are compared with this resolved form.
const QString BuiltKit = QFileInfo(QStringLiteral(KESTO_KDK)).canonicalFilePath();
const QString BuiltProgram = QStringLiteral(KESTO_PROGRAM);

// The registry key whose default value names the shared object serving the manager class.
QString ManagerServerKey()
{
    return QStringLiteral("CLSID\\%1\\InprocServer32").arg(GuidToString(kesto::kdk::CLSID_kdManager));
}

void Unregister()
{
    // Removes both class keys and both ProgID keys, so every case starts with no registration at
    // all.
    RegDeleteKeyTree(QStringLiteral("CLSID\\") + GuidToString(kesto::kdk::CLSID_kdManager));
    RegDeleteKeyTree(QStringLiteral("CLSID\\") + GuidToString(kesto::kdk::CLSID_kdActions));
    RegDeleteKeyTree(QString::fromUtf16(kesto::kdk::ProgID_kdManager));
    RegDeleteKeyTree(QString::fromUtf16(kesto::kdk::ProgID_kdActions));
}

class KitRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        ASSERT_FALSE(BuiltKit.isEmpty());
        Unregister();
    }
    // Runs after each test too, so nothing written here outlives the test.
    void TearDown() override { Unregister(); }
    QTemporaryDir Folder;
};

} // namespace

TEST_F(KitRegistration, MadeWhenMissingOrStaleAndKeptWhenItNamesAKit)
{
    struct Case {
        const char *Why;
        // Before receives the path of the existing file and writes whatever registration the case
        // should find.
        std::function<void(const QString &Elsewhere)> Before;   // the registration found
        bool Kit;                                                 // a kit at the path given
        TKitRegistration Outcome;
        bool NamesTheGivenKit;                                    // the manager's server after
    };
    // A full registration of both classes that points at an existing file is Kept and left
    // untouched. One that points at a missing file (".gone"), or that registers only the manager,
    // is Registered again over the built kit. A kit path that does not exist gives NoKit and
    // changes nothing.
    const Case Cases[] = {
        {"first start", [](const QString &) {}, true, TKitRegistration::Registered, true},
        {"a kit registered elsewhere",
         [](const QString &Elsewhere) {
             RegSetStringValue(QString::fromUtf16(kesto::kdk::ProgID_kdManager) + QStringLiteral("\\Clsid"), {},
                               GuidToString(kesto::kdk::CLSID_kdManager));
             RegSetStringValue(ManagerServerKey(), {}, Elsewhere);
             RegSetStringValue(QString::fromUtf16(kesto::kdk::ProgID_kdActions) + QStringLiteral("\\Clsid"), {},
                               GuidToString(kesto::kdk::CLSID_kdActions));
             RegSetStringValue(QStringLiteral("CLSID\\%1\\InprocServer32").arg(GuidToString(kesto::kdk::CLSID_kdActions)), {}, Elsewhere);
         },
         true, TKitRegistration::Kept, false},
        {"a registration left by a removed kit",
         [](const QString &Elsewhere) {
             RegSetStringValue(QString::fromUtf16(kesto::kdk::ProgID_kdManager) + QStringLiteral("\\Clsid"), {},
                               GuidToString(kesto::kdk::CLSID_kdManager));
             RegSetStringValue(ManagerServerKey(), {}, Elsewhere + QStringLiteral(".gone"));
         },
         true, TKitRegistration::Registered, true},
        {"only one class registered",
         [](const QString &Elsewhere) {
             RegSetStringValue(QString::fromUtf16(kesto::kdk::ProgID_kdManager) + QStringLiteral("\\Clsid"), {},
                               GuidToString(kesto::kdk::CLSID_kdManager));
             RegSetStringValue(ManagerServerKey(), {}, Elsewhere);
         },
         true, TKitRegistration::Registered, true},
        {"no kit where it was looked for", [](const QString &) {}, false, TKitRegistration::NoKit, false},
    };
    // Any file stands for a kit installed elsewhere: only its presence is asked.
    const QString Elsewhere = Folder.filePath(QStringLiteral("libkdk.so"));
    {
        QFile File(Elsewhere);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    // Unregister runs for each case because all cases share one fixture and each one leaves a
    // registration behind.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Why);
        Unregister();
        C.Before(Elsewhere);
        // An absent value reads as an empty string, so "no registration" before and after compares
        // equal.
        const QString Before = RegGetStringValue(ManagerServerKey(), {}).value_or(QString());
        // For the NoKit case, the path names a file inside a folder that is never made.
        const QString Kit = C.Kit ? BuiltKit : Folder.filePath(QStringLiteral("none/libkdk.so"));
        EXPECT_EQ(RegisterKitWhenMissing(Kit), C.Outcome);
        const QString After = RegGetStringValue(ManagerServerKey(), {}).value_or(QString());
        // After a fresh registration the server value is exactly the canonical built path and
        // KitRegistered agrees; otherwise the value must be unchanged.
        if (C.NamesTheGivenKit) {
            EXPECT_EQ(After, BuiltKit);
            EXPECT_TRUE(KitRegistered());
        } else {
            EXPECT_EQ(After, Before);
        }
    }
}

TEST_F(KitRegistration, AFileThatIsNoKitFailsAndRegistersNothing)
{
    const QString NotAKit = Folder.filePath(QStringLiteral("libkdk.so"));
    {
        QFile File(NotAKit);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // The file exists and has content, so it passes any presence check; it must still be
        // refused.
        File.write("not a shared object");
    }
    EXPECT_EQ(RegisterKitWhenMissing(NotAKit), TKitRegistration::Failed);
    EXPECT_FALSE(KitRegistered());
    // Failed must leave no manager server key at all, not even an empty one.
    EXPECT_FALSE(RegGetStringValue(ManagerServerKey(), {}).has_value());
}

TEST(InstalledProgram, IsToldByItsDataFolderWhereTheInstallPutsIt)
{
    QTemporaryDir Prefix;
    ASSERT_TRUE(Prefix.isValid());
    const QString Program = Prefix.filePath(QStringLiteral("lib/MyKestoMic"));
    ASSERT_TRUE(QDir().mkpath(Program));
    // A folder counts as an installed program only once the InstalledDataFolder inside it exists.
    // The built program's folder in the build tree must not count.
    EXPECT_FALSE(IsInstalledProgram(Program));
    ASSERT_TRUE(QDir().mkpath(QDir(Program).filePath(QLatin1String(InstalledDataFolder))));
    EXPECT_TRUE(IsInstalledProgram(Program));
    EXPECT_FALSE(IsInstalledProgram(QFileInfo(BuiltProgram).path())) << "the build tree";
}

TEST(InstalledProgram, RegistersTheKitBesideItOnItsFirstStartAndKeepsItAfter)
{
    // The program and the kit side by side in the private program folder, the data folder
    // where the install puts it; settings of its own.
    kesto::test::PrivateFolders Home;
    ASSERT_TRUE(Home.isValid());
    const QString ProgramFolder = Home.filePath(QStringLiteral("prefix/lib/MyKestoMic"));
    ASSERT_TRUE(QDir().mkpath(ProgramFolder));
    ASSERT_TRUE(QDir().mkpath(QDir(ProgramFolder).filePath(QLatin1String(InstalledDataFolder))));
    const QString Program = QDir(ProgramFolder).filePath(QStringLiteral("MyKestoMic"));
    const QString Kit = QDir(ProgramFolder).filePath(QStringLiteral("libkdk.so"));
    // The built program and kit are copied side by side into the private folder; the second assert
    // depends on the kit being beside the program.
    ASSERT_TRUE(QFile::copy(BuiltProgram, Program));
    ASSERT_TRUE(QFile::copy(BuiltKit, Kit));
    // The settings file under the private config folder; after each start it is read to find the
    // kit's path.
    const QString Registry = Home.config() + QStringLiteral("/Vantrel Speech/registry.conf");

    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // Display, bus and logging variables are removed and offscreen is forced, so the child starts
    // without a desktop session and no inherited logging rule changes its log.
    for (const char *Name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_LOGGING_RULES"})
        Env.remove(QLatin1String(Name));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Home.addTo(Env);
    // Both starts share Env and the private folders, so the second start sees the registration the
    // first one made.
    for (const bool First : {true, false}) {
        SCOPED_TRACE(First ? "first start" : "second start");
        QProcess P;
        P.setProcessEnvironment(Env);
        P.start(Program, {QStringLiteral("-v"), QStringLiteral("--no-splash")});
        ASSERT_TRUE(P.waitForStarted(60000));
        kesto::test::ChildLines Log(P, QProcess::StandardError);
        // Offscreen has no notification area: a started program opens its settings window.
        const bool Started = Log.waitForText(QStringLiteral("opening the settings window"), 60000);
        // terminate is sent before the assert, so a failed wait does not leave the child running.
        P.terminate();
        EXPECT_TRUE(P.waitForFinished(60000));
        ASSERT_TRUE(Started) << Log.text().toStdString();
        // Only the first start logs the registration; the second finds it already current.
        EXPECT_EQ(Log.text().contains(QStringLiteral("registered for the user")), First) << Log.text().toStdString();
        QFile Settings(Registry);
        ASSERT_TRUE(Settings.open(QIODevice::ReadOnly));
        // Each start must leave the settings naming the copied kit's canonical path.
        EXPECT_TRUE(QString::fromUtf8(Settings.readAll()).contains(QFileInfo(Kit).canonicalFilePath()));
    }
}
