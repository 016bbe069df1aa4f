// Where program files go: beside the program only when the package manager does not own it
// and the user may write there; else the download folder and the one command that installs.
#include "LocalHttpServer.h"
#include "UpdateSite.h"
#include "umcWebUpdateClient.h"
#include "umcWebUpdateInstall.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kesto;
using namespace kesto::test;

namespace {

// Plain paths appear bare in the command. A path with a space, a quote or $( ) is wrapped in
// single quotes, and an inner quote is written as '\'': close, escaped quote, reopen. b.DEB shows
// the .deb test ignores letter case. A non-.deb file or an empty list yields an empty command.
TEST(UpdateInstall, TheCommandInstallsTheDownloadedPackagesByFullPath)
{
    struct Case {
        QStringList files;
        const char *command;
    };
    const Case cases[] = {
        {{QStringLiteral("/home/ann/Downloads/MyKestoMic-1.2.0.deb")},
         "sudo apt install /home/ann/Downloads/MyKestoMic-1.2.0.deb"},
        {{QStringLiteral("/home/ann/My Downloads/MyKestoMic_1.2.0_amd64.deb")},
         "sudo apt install '/home/ann/My Downloads/MyKestoMic_1.2.0_amd64.deb'"},
        {{QStringLiteral("/home/o'neil/Downloads/a.deb")}, "sudo apt install '/home/o'\\''neil/Downloads/a.deb'"},
        {{QStringLiteral("/tmp/a.deb"), QStringLiteral("/tmp/b.DEB")}, "sudo apt install /tmp/a.deb /tmp/b.DEB"},
        {{QStringLiteral("/tmp/$(reboot).deb")}, "sudo apt install '/tmp/$(reboot).deb'"},
        {{QStringLiteral("/tmp/MyKestoMic.tar.gz")}, ""},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PackageInstallCommand(c.files), QString::fromUtf8(c.command)) << c.files.join(u',').toStdString();
}

// A file can be replaced only in a writable folder that is not managed. A managed folder, a
// missing folder, and a folder the owner may only read and enter all return false.
TEST(UpdateInstall, ProgramFilesAreReplacedOnlyInAWritableFolderThePackageManagerDoesNotOwn)
{
    QTemporaryDir writable;
    QTemporaryDir readOnly;
    ASSERT_TRUE(writable.isValid() && readOnly.isValid());
    ASSERT_TRUE(QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::ExeOwner));
    struct Case {
        QString folder;
        bool managed;
        bool replace;
    };
    std::vector<Case> cases = {
        {writable.path(), false, true},
        {writable.path(), true, false},
        {writable.path() + QStringLiteral("/missing"), false, false},
    };
    if (geteuid() != 0) // root may write anywhere
        cases.push_back({readOnly.path(), false, false});
    for (const Case &c : cases)
        EXPECT_EQ(CanReplaceProgramFiles(c.folder, c.managed), c.replace) << c.folder.toStdString() << " " << c.managed;
    // Write permission is given back so QTemporaryDir can delete the folder when it goes out of
    // scope.
    QFile::setPermissions(readOnly.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// env under /usr/bin counts as a system-installed program. A new file in a temporary folder does
// not, and neither does a path that does not exist.
TEST(UpdateInstall, TheSystemOwnsProgramsUnderUsr)
{
    QTemporaryDir own;
    const QString program = own.filePath(QStringLiteral("MyKestoMic"));
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString usrProgram = QStandardPaths::findExecutable(QStringLiteral("env"), {QStringLiteral("/usr/bin")});
    ASSERT_FALSE(usrProgram.isEmpty());
    EXPECT_TRUE(IsProgramSystemManaged(usrProgram));
    EXPECT_FALSE(IsProgramSystemManaged(program));
    EXPECT_FALSE(IsProgramSystemManaged(own.filePath(QStringLiteral("not-there"))));
}

// The fixture offers a program package and a data file, with Restart set. The served signature
// matches siteKey(), so StartConnection passes the check. Tests point the data file at dataDir so
// the real data folder is never written.
class ProgramUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        control.Restart = true;
        control.Files = {{QStringLiteral("MyKestoMic-1.2.0.deb"), QStringLiteral("program"), "deb package"},
                         {QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
        publish(server, QStringLiteral("/mkesm.inf"), control);
        update.SetURL(server.url(QStringLiteral("/mkesm.inf")));
        update.SetCurVersionInfo(QStringLiteral("1.0.0.0"));
        update.SetPublicKey(siteKey().publicKeyBase64());
    }

    LocalHttpServer server;
    SiteControl control;
    TmcWebUpdate update;
    QTemporaryDir dataDir;
};

// When the program is system-managed, the package goes to ProgramDownloadSubfolder in the
// Downloads folder. InstallCommand and WaitingFiles name its full path. The data file is still
// installed, and nothing lands beside the test program. The last line removes the package from the
// real Downloads folder.
TEST_F(ProgramUpdate, ASystemManagedProgramGetsThePackageInTheDownloadFolderAndTheCommand)
{
    update.IsSystemManaged = [] { return true; };
    ASSERT_EQ(update.StartConnection(), 0);
    const QString downloads = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                  .filePath(QLatin1String(ProgramDownloadSubfolder));
    EXPECT_EQ(update.FileList()[0].TargetDir, downloads);
    update.FileList()[1].TargetDir = dataDir.path();

    ASSERT_TRUE(update.DoUpdate());
    const QString package = QDir(downloads).filePath(QStringLiteral("MyKestoMic-1.2.0.deb"));
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("deb package"));
    EXPECT_EQ(update.InstallCommand(), QStringLiteral("sudo apt install ") + package);
    EXPECT_EQ(update.WaitingFiles(), QStringList{package});
    EXPECT_FALSE(update.AppNeedsRestart()) << "the package manager installs it, not a restart";
    EXPECT_TRUE(QFile::exists(QDir(dataDir.path()).filePath(QStringLiteral("help.dat"))));
    EXPECT_FALSE(QFile::exists(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("MyKestoMic-1.2.0.deb"))));
    file.remove();
}

// Otherwise program files target the program's own folder, redirected here to a temporary one.
// They are written there directly, so there is no command and no waiting file, and a restart is
// needed.
TEST_F(ProgramUpdate, AProgramOfItsOwnIsReplacedBesideItselfAndRestarts)
{
    update.IsSystemManaged = [] { return false; };
    ASSERT_EQ(update.StartConnection(), 0);
    EXPECT_EQ(update.FileList()[0].TargetDir, QCoreApplication::applicationDirPath());
    // Not into the test program's own folder.
    QTemporaryDir programDir;
    update.FileList()[0].TargetDir = programDir.path();
    update.FileList()[1].TargetDir = dataDir.path();

    ASSERT_TRUE(update.DoUpdate());
    EXPECT_TRUE(QFile::exists(QDir(programDir.path()).filePath(QStringLiteral("MyKestoMic-1.2.0.deb"))));
    EXPECT_TRUE(update.InstallCommand().isEmpty());
    EXPECT_TRUE(update.WaitingFiles().isEmpty());
    EXPECT_TRUE(update.AppNeedsRestart());
}

// The counting callback is asked once for an offer with a program file. It is not asked again for
// a control file that holds only data files.
TEST_F(ProgramUpdate, TheDecisionIsAskedOnlyWhenProgramFilesAreOffered)
{
    int asked = 0;
    update.IsSystemManaged = [&] {
        ++asked;
        return true;
    };
    ASSERT_EQ(update.StartConnection(), 0);
    EXPECT_EQ(asked, 1);

    SiteControl dataOnly;
    dataOnly.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
    publish(server, QStringLiteral("/mkesm.inf"), dataOnly);
    ASSERT_EQ(update.StartConnection(), 0);
    EXPECT_EQ(asked, 1);
}

// A foreign file with the package's name makes DoUpdate fail with wueTarget before anything is
// written, the data file included. After it is removed, a first DoUpdate downloads the package. A
// second run finds that same package already there and does not request it again, and still
// reports it as waiting.
TEST_F(ProgramUpdate, AWaitingPackageNeverReplacesAFile)
{
    update.IsSystemManaged = [] { return true; };
    ASSERT_EQ(update.StartConnection(), 0);
    const QString folder = update.FileList()[0].TargetDir;
    EXPECT_EQ(QFileInfo(folder).fileName(), QLatin1String(ProgramDownloadSubfolder));
    EXPECT_EQ(QFileInfo(folder).path(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    update.FileList()[1].TargetDir = dataDir.path();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString package = QDir(folder).filePath(QStringLiteral("MyKestoMic-1.2.0.deb"));

    // Something else of that name stays as it is, and nothing is installed.
    {
        QFile other(package);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("the user's own file");
    }
    server.clearRequests();
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(update.LastError(), wueTarget);
    QFile kept(package);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's own file"));
    kept.close();
    EXPECT_FALSE(QFile::exists(QDir(dataDir.path()).filePath(QStringLiteral("help.dat"))));

    // The very package, downloaded before: kept, and the command names it.
    ASSERT_TRUE(QFile::remove(package));
    ASSERT_TRUE(update.DoUpdate());
    server.clearRequests();
    ASSERT_TRUE(update.DoUpdate());
    EXPECT_FALSE(server.requests().contains(QStringLiteral("/files/MyKestoMic-1.2.0.deb")));
    EXPECT_EQ(update.WaitingFiles(), QStringList{package});
    EXPECT_EQ(update.InstallCommand(), QStringLiteral("sudo apt install ") + package);
    QFile::remove(package);
}

} // namespace
