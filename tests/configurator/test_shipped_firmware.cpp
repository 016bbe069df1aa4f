// The firmware packages the program ships, found in the installed layout and offered before
// the user's own, which stand for shipped ones of the same name.
#include "umcShippedFirmware.h"
#include "umcWebLinks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// Creates any missing parent folders and then an empty file. An open that fails is reported with
// the path.
void Touch(const QString &Path)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Path.toStdString();
}

// File names relative to Root, in the order given.
QStringList Relative(const QTemporaryDir &Root, const QStringList &Files)
{
    // Each path is made relative to Root, so that expectations can be written as "shipped/…" or
    // "user/…".
    QStringList Names;
    for (const QString &File : Files)
        Names << QDir(Root.path()).relativeFilePath(File);
    return Names;
}

} // namespace

TEST(ShippedFirmware, TheInstalledDataFolderHoldsThem)
{
    QTemporaryDir Prefix;
    ASSERT_TRUE(Prefix.isValid());
    const QString Program = Prefix.filePath(QStringLiteral("lib/MyKestoMic"));
    // The data folder is the program folder joined with InstalledDataFolder and then cleaned,
    // which resolves any ".." in it.
    const QString Data = QDir::cleanPath(QDir(Program).filePath(QLatin1String(InstalledDataFolder)));
    ASSERT_TRUE(QDir().mkpath(Program));
    // When neither folder exists, the list is empty.
    EXPECT_EQ(ShippedFirmwareFolders(Program), QStringList()) << "none shipped";
    ASSERT_TRUE(QDir().mkpath(Data + QStringLiteral("/Firmware")));
    EXPECT_EQ(ShippedFirmwareFolders(Program), QStringList{Data + QStringLiteral("/Firmware")});
    ASSERT_TRUE(QDir().mkpath(Program + QStringLiteral("/Firmware")));
    // The firmware folder beside the program comes before the data folder.
    EXPECT_EQ(ShippedFirmwareFolders(Program), QStringList({Program + QStringLiteral("/Firmware"), Data + QStringLiteral("/Firmware")}))
        << "beside the program first, as the documents";
}

TEST(ShippedFirmware, OfferedBeforeTheUsersOwnWhichReplaceThoseOfTheSameName)
{
    struct Case {
        const char *Why;
        QStringList Shipped, User;
        QStringList Expected;   // shipped ones first, each group in any order
        qsizetype ShippedCount;
    };
    // "The same name" means the same file name, whatever the sub-folder: the user's 7217/b.kfw
    // replaces the shipped b.kfw. Only .kfw files count as packages.
    const Case Cases[] = {
        {"none of the user's", {QStringLiteral("a.kfw"), QStringLiteral("sub/b.kfw")}, {}, {QStringLiteral("shipped/a.kfw"), QStringLiteral("shipped/sub/b.kfw")}, 2},
        {"only the user's", {}, {QStringLiteral("c.kfw")}, {QStringLiteral("user/c.kfw")}, 0},
        {"one of the same name",
         {QStringLiteral("a.kfw"), QStringLiteral("b.kfw")},
         {QStringLiteral("7217/b.kfw"), QStringLiteral("c.kfw")},
         {QStringLiteral("shipped/a.kfw"), QStringLiteral("user/7217/b.kfw"), QStringLiteral("user/c.kfw")},
         1},
        {"files that are no package", {QStringLiteral("a.txt"), QStringLiteral("a.kfw")}, {QStringLiteral("notes")}, {QStringLiteral("shipped/a.kfw")}, 1},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Why);
        QTemporaryDir Root;
        ASSERT_TRUE(Root.isValid());
        for (const QString &F : C.Shipped)
            Touch(Root.filePath(QStringLiteral("shipped/") + F));
        for (const QString &F : C.User)
            Touch(Root.filePath(QStringLiteral("user/") + F));
        // The user's folder is created even when the case has no user files.
        QDir().mkpath(Root.filePath(QStringLiteral("user")));
        const QStringList Files = Relative(Root, FirmwarePackageFiles(Root.filePath(QStringLiteral("user")) + QLatin1Char('/'),
                                                                       {Root.filePath(QStringLiteral("shipped"))}));
        ASSERT_EQ(Files.size(), C.Expected.size()) << Files.join(QLatin1Char(' ')).toStdString();
        // The result is split at ShippedCount and each part is sorted. Order inside a group does
        // not matter, but the shipped ones must come first.
        QStringList Shipped = Files.mid(0, C.ShippedCount), User = Files.mid(C.ShippedCount);
        QStringList ExpectedShipped = C.Expected.mid(0, C.ShippedCount), ExpectedUser = C.Expected.mid(C.ShippedCount);
        for (QStringList *L : {&Shipped, &User, &ExpectedShipped, &ExpectedUser})
            L->sort();
        EXPECT_EQ(Shipped, ExpectedShipped);
        EXPECT_EQ(User, ExpectedUser);
    }
}

TEST(ShippedFirmware, TheUsersFolderAmongTheShippedIsScannedOnce)
{
    QTemporaryDir Root;
    ASSERT_TRUE(Root.isValid());
    Touch(Root.filePath(QStringLiteral("a.kfw")));
    // When the user's folder is also among the shipped ones, its package is listed once.
    const QStringList Files = FirmwarePackageFiles(Root.path() + QLatin1Char('/'), {Root.path()});
    EXPECT_EQ(Files, QStringList{Root.filePath(QStringLiteral("a.kfw"))});
}

TEST(ShippedFirmware, BrowsingStartsWhereAPackageIs)
{
    struct Case {
        const char *Why;
        QStringList Files;     // below the temporary folder
        const char *Expected;  // "user", "first", "second"
    };
    // The user's folder wins when it has a package anywhere below it. Otherwise the first shipped
    // folder that has one is chosen, and with none anywhere it falls back to the user's folder. A
    // .txt file is no package.
    const Case Cases[] = {
        {"nothing anywhere", {}, "user"},
        {"the user's own", {QStringLiteral("user/a.kfw"), QStringLiteral("first/b.kfw")}, "user"},
        {"in a sub-folder of the user's", {QStringLiteral("user/7217/a.kfw"), QStringLiteral("first/b.kfw")}, "user"},
        {"only shipped ones", {QStringLiteral("first/a.kfw"), QStringLiteral("second/b.kfw")}, "first"},
        {"the first shipped folder is empty", {QStringLiteral("second/b.kfw"), QStringLiteral("user/notes.txt")}, "second"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Why);
        QTemporaryDir Root;
        ASSERT_TRUE(Root.isValid());
        for (const char *Folder : {"user", "first", "second"})
            QDir().mkpath(Root.filePath(QLatin1String(Folder)));
        for (const QString &F : C.Files)
            Touch(Root.filePath(F));
        const QString Found = FirmwareBrowseFolder(Root.filePath(QStringLiteral("user")),
                                                   {Root.filePath(QStringLiteral("first")), Root.filePath(QStringLiteral("second"))});
        EXPECT_EQ(Found, Root.filePath(QLatin1String(C.Expected)));
    }
}
