// Checking for a newer version: the control file, server errors, the address rules, and
// the check from a thread of its own.
#include "LocalHttpServer.h"
#include "UpdateSite.h"
#include "umcUtils.h"
#include "umcWebUpdateClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

using namespace kesto;
using namespace kesto::test;

namespace {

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
        update.IsSystemManaged = [] { return false; };
        update.OnStatus = [this](const QString &Text, int Status, int Error) { statuses.push_back({Text, Status, Error}); };
    }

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

SiteControl offer(const QString &version)
{
    SiteControl control;
    control.Version = version;
    control.Files = {{QStringLiteral("MyKestoMic-1.2.0.deb"), QStringLiteral("program"), "package bytes"},
                     {QStringLiteral("help.dat"), QStringLiteral("data"), "help text", QStringLiteral("7")}};
    return control;
}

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
    EXPECT_EQ(files[0].TargetDir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    EXPECT_EQ(files[1].Target, wutData);
    EXPECT_EQ(files[1].NewVersion, QStringLiteral("7"));
    EXPECT_EQ(files[1].TargetDir, AppDataFolder(false));

    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front().Status, wusConnecting);
    EXPECT_EQ(statuses.back().Status, wusConnected);
    EXPECT_TRUE(errorCodes().empty());
}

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

TEST_F(WebUpdateCheck, NewVersionAvailableConnectsFirstWhenNotConnected)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    EXPECT_TRUE(update.NewVersionAvailable());
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/MyKestoMic/mkesm.inf")});
    // Connected now: asking again does not fetch again.
    EXPECT_TRUE(update.NewVersionAvailable());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(WebUpdateCheck, AfterStopConnectionTheNextQuestionFetchesAgain)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    ASSERT_TRUE(update.NewVersionAvailable());
    update.StopConnection();
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.0.0.0")));
    EXPECT_FALSE(update.NewVersionAvailable());
    EXPECT_EQ(update.NewVersionInfo(), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(server.requests().size(), 2);
}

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

TEST_F(WebUpdateCheck, AMalformedControlFileIsAnError)
{
    server.setFile(QStringLiteral("/MyKestoMic/mkesm.inf"), "<html>Welcome</html>");
    EXPECT_EQ(update.StartConnection(), wueControlFile);
    EXPECT_FALSE(update.NewVersionAvailable());
    EXPECT_TRUE(update.NewVersionInfo().isEmpty());
}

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

TEST_F(WebUpdateCheck, TheCheckRunsFromAThreadOfItsOwn)
{
    publish(server, QStringLiteral("/MyKestoMic/mkesm.inf"), offer(QStringLiteral("1.2.0")));
    bool available = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        TmcWebUpdate background;
        background.SetURL(server.url(QStringLiteral("/MyKestoMic/mkesm.inf")));
        background.SetCurVersionInfo(QStringLiteral("1.0.0.0"));
        background.IsSystemManaged = [] { return false; };
        available = background.NewVersionAvailable();
    }));
    thread->start();
    ASSERT_TRUE(thread->wait());
    EXPECT_TRUE(available);
}

} // namespace
