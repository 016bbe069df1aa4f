// Checking for a newer version: the control file, server errors, the address rules, and
// the check from a thread of its own.
#include "LocalHttpServer.h"
#include "UpdateSite.h"
#include "umcUtils.h"
#include "umcWebUpdateClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

using namespace kesto;
using namespace kesto::test;

namespace {

// One recorded statusChanged signal: its text, its status value, and its error code, which is 0
// when there is no error.
struct StatusEvent {
    QString Text;
    int Status;
    int Error;
};

class WebUpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        update.SetURL(server.url(QStringLiteral("/MyKestoMic/mkesm.inf")));
        update.SetCurVersionInfo(QStringLiteral("1.0.0.0"));
        update.SetPublicKey(siteKey().publicKeyBase64());
        update.IsSystemManaged = [] { return false; };
        QObject::connect(&update, &TmcWebUpdate::statusChanged,
                         [this](const QString &Text, int Status, int Error) { statuses.push_back({Text, Status, Error}); });
    }

    // Returns only the non-zero error codes, in the order they were emitted, so a test can see
    // which errors were reported and how many.
    std::vector<int> errorCodes() const
    {
        std::vector<int> codes;
        for (const StatusEvent &event : statuses)
            if (event.Error != 0)
                codes.push_back(event.Error);
        return codes;
    }

    LocalHttpServer server;
    TmcWebUpdate update;
    std::vector<StatusEvent> statuses;
};

// The offer holds a 13-byte program package and a data file. The fourth field gives the data file
// its own version, "7".
SiteControl offer(const QString &version)
{
    SiteControl control;
    control.Version = version;
    control.Files = {{QStringLiteral("MyKestoMic-1.2.0.deb"), QStringLiteral("program"), "package bytes"},
                     {QStringLiteral("help.dat"), QStringLiteral("data"), "help text", QStringLiteral("7")}};
    return control;
}

// The package URL resolves under files/ beside the control file. Size and SHA256 are the length
// and digest of "package bytes". The program entry takes the offered version and the installed one
// as LocalVersion, while the data entry keeps "7". Because IsSystemManaged is true, the package
// goes to the download subfolder and the data file to AppDataFolder(false). The statuses run from
// wusConnecting to wusConnected with no error.
TEST_F(WebUpdateCheck, ANewerVersionIsOfferedWithTheControlFileFields)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    update.IsSystemManaged = [] { return true; };

    EXPECT_EQ(update.StartConnection(), 0);
    EXPECT_TRUE(update.NewVersionAvailable());
    EXPECT_EQ(update.LastError(), 0);
    EXPECT_EQ(update.NewVersionInfo(), QStringLiteral("1.2.0"));
    EXPECT_EQ(update.NewVersionDate(), QDate(2027, 1, 10));
    EXPECT_EQ(update.UpdateDescription(), QStringLiteral("Better button handling"));
    EXPECT_EQ(update.CurVersionInfo(), QStringLiteral("1.0.0.0"));

    const auto &files = update.FileList();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].URL, server.url(QStringLiteral("/MyKestoMic/files/MyKestoMic-1.2.0.deb")));
    EXPECT_EQ(files[0].Target, wutProgram);
    EXPECT_EQ(files[0].Name, QStringLiteral("MyKestoMic-1.2.0.deb"));
    EXPECT_EQ(files[0].Size, 13);
    EXPECT_EQ(files[0].SHA256, QCryptographicHash::hash("package bytes", QCryptographicHash::Sha256));
    EXPECT_EQ(files[0].NewVersion, QStringLiteral("1.2.0"));
    EXPECT_EQ(files[0].LocalVersion, QStringLiteral("1.0.0.0"));
    EXPECT_EQ(files[0].TargetDir, QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                      .filePath(QLatin1String(ProgramDownloadSubfolder)));
    EXPECT_EQ(files[1].Target, wutData);
    EXPECT_EQ(files[1].NewVersion, QStringLiteral("7"));
    EXPECT_EQ(files[1].TargetDir, AppDataFolder(false));

    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front().Status, wusConnecting);
    EXPECT_EQ(statuses.back().Status, wusConnected);
    EXPECT_TRUE(errorCodes().empty());
}

// Version parts compare as numbers: 1.10.0 beats 1.9.9 because 10 > 9, and 2 beats 1.99.99. The
// shorter 1.0 is not newer than 1.0.0.0. Only a strictly newer offer counts.
TEST_F(WebUpdateCheck, NoNewerVersionIsNoUpdate)
{
    struct Case {
        const char *Offered;
        const char *Installed;
        bool Newer;
    };
    const Case cases[] = {
        {"1.0.0.0", "1.0.0.0", false}, {"1.0", "1.0.0.0", false},  {"0.9.9", "1.0.0.0", false},
        {"1.0.0.1", "1.0.0.0", true},  {"1.10.0", "1.9.9", true}, {"2", "1.99.99", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Offered) + " over " + c.Installed);
        publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QString::fromLatin1(c.Offered)));
        update.SetCurVersionInfo(QString::fromLatin1(c.Installed));
        EXPECT_EQ(update.StartConnection(), 0);
        EXPECT_EQ(update.NewVersionAvailable(), c.Newer);
    }
}

// Without a prior StartConnection, NewVersionAvailable connects by itself. Once connected, asking
// again adds no requests.
TEST_F(WebUpdateCheck, NewVersionAvailableConnectsFirstWhenNotConnected)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    EXPECT_TRUE(update.NewVersionAvailable());
    // The control file and its signature.
    EXPECT_EQ(server.requests(), (QStringList{QStringLiteral("/MyKestoMic/mkesm.inf"), QStringLiteral("/MyKestoMic/mkesm.inf.sig")}));
    // Connected now: asking again does not fetch again.
    EXPECT_TRUE(update.NewVersionAvailable());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(WebUpdateCheck, AfterStopConnectionTheNextQuestionFetchesAgain)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    ASSERT_TRUE(update.NewVersionAvailable());
    update.StopConnection();
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.0.0.0")));
    EXPECT_FALSE(update.NewVersionAvailable());
    EXPECT_EQ(update.NewVersionInfo(), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(server.requests().size(), 4); // each time the control file and its signature
}

// statuses is cleared each round so front() belongs to this status. The HTTP code becomes the
// return value, LastError and the first reported error. The last status is wusError and the file
// list is empty.
TEST_F(WebUpdateCheck, ServerErrorsAreTheirHttpStatus)
{
    for (int status : {404, 403, 500, 503}) {
        SCOPED_TRACE(status);
        statuses.clear();
        server.setStatus(QStringLiteral("/MyKestoMic/mkesm.inf"), status);
        EXPECT_EQ(update.StartConnection(), status);
        EXPECT_EQ(update.LastError(), status);
        EXPECT_FALSE(update.NewVersionAvailable());
        EXPECT_EQ(errorCodes().front(), status);
        EXPECT_EQ(statuses.back().Status, wusError);
        EXPECT_TRUE(update.FileList().empty());
    }
}

// The port is bound and then closed, so no one listens there. The refused connection is
// wueConnection, not an HTTP code.
TEST_F(WebUpdateCheck, NoServerIsAConnectionError)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    update.SetURL(QStringLiteral("http://127.0.0.1:%1/mkesm.inf").arg(port));
    EXPECT_EQ(update.StartConnection(), wueConnection);
    EXPECT_EQ(update.LastError(), wueConnection);
}

TEST_F(WebUpdateCheck, PlainHttpOnlyToLoopbackAddresses)
{
    const char *refused[] = {
        "http://www.vantrelspeech.com/MyKestoMic/mkesm.inf",
        "http://192.168.1.10/mkesm.inf",
        "http://127.0.0.1.example.com/mkesm.inf",
        "ftp://127.0.0.1/mkesm.inf",
        "file:///etc/passwd",
        "mkesm.inf",
        "",
    };
    for (const char *url : refused) {
        SCOPED_TRACE(url);
        statuses.clear();
        update.SetURL(QString::fromLatin1(url));
        EXPECT_EQ(update.StartConnection(), wueScheme);
        EXPECT_EQ(errorCodes(), std::vector<int>{wueScheme});
        EXPECT_FALSE(statuses.back().Text.isEmpty());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// A redirect within the loopback server is followed, and file URLs resolve against the new
// location. A redirect to plain http on another host ends in wueScheme, so every hop is held to
// the address rules.
TEST_F(WebUpdateCheck, RedirectsAreFollowedOnlyToAllowedAddresses)
{
    publish(server, QStringLiteral("/new/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    server.setRedirect(QStringLiteral("/MyKestoMic/mkesm.inf"), server.url(QStringLiteral("/new/mkesm.inf")));
    EXPECT_EQ(update.StartConnection(), 0);
    EXPECT_EQ(update.NewVersionInfo(), QStringLiteral("1.2.0"));
    ASSERT_FALSE(update.FileList().empty());
    EXPECT_EQ(update.FileList()[0].URL, server.url(QStringLiteral("/new/files/MyKestoMic-1.2.0.deb")))
        << "relative to where the control file came from";

    server.setRedirect(QStringLiteral("/MyKestoMic/mkesm.inf"), QStringLiteral("http://update.example.com/mkesm.inf"));
    EXPECT_EQ(update.StartConnection(), wueScheme);
}

// A properly signed page that is not a control file gives wueControlFile, and no version is taken
// from it.
TEST_F(WebUpdateCheck, AMalformedControlFileIsAnError)
{
    serveSigned(server, QStringLiteral("/MyKestoMic/mkesm.inf"), "<html>Welcome</html>");
    EXPECT_EQ(update.StartConnection(), wueControlFile);
    EXPECT_FALSE(update.NewVersionAvailable());
    EXPECT_TRUE(update.NewVersionInfo().isEmpty());
}

// MaxControlFileSize bytes of padding follow the header, served in 64 KiB pieces. Next, a valid
// control file is paired with a signature file one byte over MaxSignatureFileSize, checked against
// a key of 32 fixed bytes.
TEST_F(WebUpdateCheck, AnOversizedControlFileOrSignatureIsRefused)
{
    // One byte over each limit: the answer stops there.
    server.setFile(QStringLiteral("/MyKestoMic/mkesm.inf"), "[Update]\n" + QByteArray(MaxControlFileSize, ';'), 65536);
    EXPECT_EQ(update.StartConnection(), wueControlFile);

    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    server.setFile(QStringLiteral("/MyKestoMic/mkesm.inf.sig"), QByteArray(MaxSignatureFileSize + 1, 'A'));
    update.SetPublicKey(QString::fromLatin1(QByteArray(32, '\x01').toBase64()));
    EXPECT_EQ(update.StartConnection(), wueSignature);
}

// A component built and used entirely inside a QThread::create thread completes the check without
// that thread running exec(). wait() joins the thread before available is read.
TEST_F(WebUpdateCheck, TheCheckRunsFromAThreadOfItsOwn)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    bool available = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        TmcWebUpdate background;
        background.SetURL(server.url(QStringLiteral("/MyKestoMic/mkesm.inf")));
        background.SetCurVersionInfo(QStringLiteral("1.0.0.0"));
        background.SetPublicKey(siteKey().publicKeyBase64());
        background.IsSystemManaged = [] { return false; };
        available = background.NewVersionAvailable();
    }));
    thread->start();
    ASSERT_TRUE(thread->wait());
    EXPECT_TRUE(available);
}

// With no key, HasPublicKey is false, StartConnection and LastError give wueNoKey, and
// NewVersionAvailable and DoUpdate are false. No request is made, and the last status text says
// so.
TEST_F(WebUpdateCheck, WithoutAnyKeyNothingIsFetched)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    update.SetBuiltInPublicKey(QString());
    update.SetPublicKey(QString());
    EXPECT_FALSE(update.HasPublicKey());
    EXPECT_EQ(update.StartConnection(), wueNoKey);
    EXPECT_EQ(update.LastError(), wueNoKey);
    EXPECT_FALSE(update.NewVersionAvailable());
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_TRUE(update.FileList().empty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(statuses.back().Text.contains(QStringLiteral("no update key"))) << statuses.back().Text.toStdString();
}

// An empty SetPublicKey falls back to the built-in key; it does not turn the check off. So an
// unsigned file is refused and a signed one is accepted.
TEST_F(WebUpdateCheck, AnEmptySettingMeansTheBuildsKeyNeverNoCheck)
{
    update.SetBuiltInPublicKey(siteKey().publicKeyBase64());
    update.SetPublicKey(QString());
    EXPECT_TRUE(update.HasPublicKey());
    const QByteArray text = controlFileText(offer(QStringLiteral("1.2.0")));
    server.setFile(QStringLiteral("/MyKestoMic/mkesm.inf"), text);
    EXPECT_EQ(update.StartConnection(), wueSignature) << "unsigned";
    serveSigned(server, QStringLiteral("/MyKestoMic/mkesm.inf"), text);
    EXPECT_EQ(update.StartConnection(), 0);

    // A key in the settings replaces the build's: the build's signature is no longer enough.
    const Ed25519TestKey own;
    update.SetPublicKey(own.publicKeyBase64());
    EXPECT_EQ(update.StartConnection(), wueSignature);
    server.setFile(QStringLiteral("/MyKestoMic/mkesm.inf.sig"), own.signatureBase64(text));
    EXPECT_EQ(update.StartConnection(), 0);
}

// FirmwareOf(0x2E5A, 0x7217) expects a firmware control file for that same device. A file for
// product 7653, or the program's own control file, gives wueWrongProduct, and the status names the
// device the file was for. Lower-case 2e5a still matches, so the ids ignore hex letter case.
TEST_F(WebUpdateCheck, AControlFileForAnotherDeviceIsRefusedAtThisDevicesAddress)
{
    const QString path = QStringLiteral("/MyKestoMic/firmware/2E5A7217_update.inf");
    update.SetURL(server.url(path));
    update.SetPurpose(TWebUpdatePurpose::FirmwareOf(0x2E5A, 0x7217));
    publish(server, path, firmwareControl(QStringLiteral("2E5A"), QStringLiteral("7653")));
    EXPECT_EQ(update.StartConnection(), wueWrongProduct);
    EXPECT_TRUE(statuses.back().Text.contains(QStringLiteral("firmware 2E5A7653"))) << statuses.back().Text.toStdString();
    EXPECT_TRUE(update.FileList().empty());
    publish(server, path, offer(QStringLiteral("9.0")));
    EXPECT_EQ(update.StartConnection(), wueWrongProduct) << "the program's file";
    publish(server, path, firmwareControl(QStringLiteral("2e5a"), QStringLiteral("7217")));
    EXPECT_EQ(update.StartConnection(), 0);
}

// A file whose Expires is one second past gives wueExpired. After a newer file is accepted,
// Issued() returns its issue time, and an older file issued ten days back is wueReplayed.
TEST_F(WebUpdateCheck, AnExpiredOrReplayedControlFileIsRefused)
{
    SiteControl expired = offer(QStringLiteral("1.2.0"));
    expired.Issued = isoUtc(QDateTime::currentDateTimeUtc().addDays(-60));
    expired.Expires = isoUtc(QDateTime::currentDateTimeUtc().addSecs(-1));
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), expired);
    EXPECT_EQ(update.StartConnection(), wueExpired);
    EXPECT_TRUE(statuses.back().Text.contains(QStringLiteral("expired"))) << statuses.back().Text.toStdString();

    // An old signed file that has not expired yet, after a newer one was accepted.
    SiteControl newer = offer(QStringLiteral("1.3.0"));
    SiteControl older = offer(QStringLiteral("1.2.0"));
    older.Issued = isoUtc(QDateTime::currentDateTimeUtc().addDays(-10));
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), newer);
    ASSERT_EQ(update.StartConnection(), 0);
    const QDateTime accepted = update.Issued();
    EXPECT_EQ(isoUtc(accepted), newer.Issued);
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), older);
    EXPECT_EQ(update.StartConnection(), wueReplayed) << "within one component";

    // A fresh component given that time through SetNewestAccepted refuses the older file too. It
    // accepts the same newest file again, so only a strictly older issue time is refused.
    TmcWebUpdate later;
    later.SetURL(update.URL());
    later.SetPublicKey(siteKey().publicKeyBase64());
    later.SetNewestAccepted(accepted);
    EXPECT_EQ(later.StartConnection(), wueReplayed) << "with the stored date";
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), newer);
    EXPECT_EQ(later.StartConnection(), 0) << "the same one again";
}

// A 300 ms gap between one-byte pieces keeps each gap inside the transfer time-out, so only the
// limits set by SetDeadlines end the check. The result is wueDeadline, not a cancel.
TEST_F(WebUpdateCheck, ASiteThatTricklesIsStoppedAtTheDeadline)
{
    LocalHttpServer::Route trickle;
    trickle.Body = controlFileText(offer(QStringLiteral("1.2.0")));
    trickle.PieceSize = 1;
    trickle.PieceDelayMs = 300; // well inside the transfer time-out
    server.setRoute(QStringLiteral("/MyKestoMic/mkesm.inf"), trickle);
    update.SetDeadlines(1000, 1000);
    EXPECT_EQ(update.StartConnection(), wueDeadline);
    EXPECT_EQ(update.LastError(), wueDeadline);
    EXPECT_FALSE(update.Cancelled());
}

// The 10 ms timer can fire only while the blocking StartConnection processes events. It calls
// Cancel once the server has logged the request. Both a silent and a trickling site must end in
// wueCancelled with no file list.
TEST_F(WebUpdateCheck, CancelStopsTheControlFileFetch)
{
    for (const bool Stall : {true, false}) {
        SCOPED_TRACE(Stall ? "site silent" : "site trickling");
        LocalHttpServer::Route slow;
        slow.Stall = Stall;
        slow.Body = QByteArray(1000, ';');
        slow.PieceSize = 1;
        slow.PieceDelayMs = 100;
        server.setRoute(QStringLiteral("/MyKestoMic/mkesm.inf"), slow);
        server.clearRequests();
        // The user's Cancel, once the request has reached the site.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!server.requests().isEmpty())
                update.Cancel();
        });
        poll.start(10);
        EXPECT_EQ(update.StartConnection(), wueCancelled);
        EXPECT_TRUE(update.Cancelled());
        EXPECT_TRUE(update.FileList().empty());
    }
}

// The Size=9 line belongs to the 9-byte "help text". It is rewritten to 10^17 and then signed, so
// the signature is valid. StartConnection refuses with wueTooLarge, and DoUpdate fails without
// requesting the file.
TEST_F(WebUpdateCheck, HugeFilesAreRefusedBeforeAnythingIsFetched)
{
    SiteControl control = offer(QStringLiteral("1.2.0"));
    const QByteArray text =
        controlFileText(control).replace("Size=9\n", "Size=100000000000000000\n"); // help.dat, "help text"
    ASSERT_TRUE(text.contains("100000000000000000"));
    serveSigned(server, QStringLiteral("/MyKestoMic/mkesm.inf"), text);
    EXPECT_EQ(update.StartConnection(), wueTooLarge);
    EXPECT_FALSE(update.DoUpdate());
    EXPECT_EQ(server.requests().count(QStringLiteral("/MyKestoMic/files/help.dat")), 0);
}

// For a system-managed program, each program entry here must be refused with wueTarget and leave
// no file list. The names tried are a dotfile, a name with no extension, a tar.gz, one starting
// with '-', one holding ';', and a bare .deb. A data file is not held to this rule.
TEST_F(WebUpdateCheck, APackageManagedProgramTakesOnlyPackageNames)
{
    update.IsSystemManaged = [] { return true; };
    for (const char *name : {".bashrc", "MyKestoMic", "MyKestoMic.tar.gz", "-rf.deb", "a;b.deb", ".deb"}) {
        SCOPED_TRACE(name);
        SiteControl control;
        control.Files = {{QString::fromLatin1(name), QStringLiteral("program"), "package"}};
        publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), control);
        EXPECT_EQ(update.StartConnection(), wueTarget);
        EXPECT_TRUE(update.FileList().empty());
    }
    // The same names are data files' business elsewhere: only program files are held to it.
    SiteControl data;
    data.Files = {{QStringLiteral("help.dat"), QStringLiteral("data"), "help"}};
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), data);
    EXPECT_EQ(update.StartConnection(), 0);
}

} // namespace
