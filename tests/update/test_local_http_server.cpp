// The test server itself: what a plain Qt client gets from it.
#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using kesto::test::LocalHttpServer;

namespace {

// What one GET returned: the status, the body, how many readyRead calls delivered data, and the
// URL after any redirect.
struct Got {
    int Status = 0;
    QByteArray Body;
    int Reads = 0;
    QUrl FinalURL;
};

// Blocks on a local event loop until the reply finishes. NoLessSafeRedirectPolicy lets Qt follow
// redirects that do not drop from https to http, so FinalURL is the target. The readAll after the
// loop collects bytes that came without a later readyRead.
Got get(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager.get(request);
    Got got;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        got.Body += reply->readAll();
        ++got.Reads;
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    got.Body += reply->readAll();
    got.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    got.FinalURL = reply->url();
    return got;
}

// Bytes cycle a to z, so a dropped, doubled or reordered piece changes the comparison.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + i % 26);
    return data;
}

// One 64 KiB body is served three ways: whole, in 4096-byte pieces, and as chunked transfer
// encoding in 1000-byte chunks. Each must arrive intact with status 200, and requests() must log
// the paths in the order they were asked.
TEST(LocalHttpServer, ServesFilesWholeInPiecesAndChunked)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray body = pattern(64 * 1024);
    server.setFile(QStringLiteral("/whole"), body);
    server.setFile(QStringLiteral("/pieces"), body, 4096);
    LocalHttpServer::Route chunked;
    chunked.Body = body;
    chunked.PieceSize = 1000;
    chunked.Chunked = true;
    server.setRoute(QStringLiteral("/chunked"), chunked);

    for (const char *path : {"/whole", "/pieces", "/chunked"}) {
        SCOPED_TRACE(path);
        const Got got = get(server.url(QString::fromLatin1(path)));
        EXPECT_EQ(got.Status, 200);
        EXPECT_EQ(got.Body, body);
    }
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("/whole"), QStringLiteral("/pieces"), QStringLiteral("/chunked")}));
}

// setStatus answers with a bare status, and a path never set also gets 404.
TEST(LocalHttpServer, AnswersStatusesAndUnknownPaths)
{
    LocalHttpServer server;
    server.setStatus(QStringLiteral("/broken"), 500);
    server.setStatus(QStringLiteral("/gone"), 404);
    EXPECT_EQ(get(server.url(QStringLiteral("/broken"))).Status, 500);
    EXPECT_EQ(get(server.url(QStringLiteral("/gone"))).Status, 404);
    EXPECT_EQ(get(server.url(QStringLiteral("/never-set"))).Status, 404);
}

TEST(LocalHttpServer, RedirectsWithLocation)
{
    LocalHttpServer server;
    server.setFile(QStringLiteral("/new"), "moved here");
    server.setRedirect(QStringLiteral("/old"), server.url(QStringLiteral("/new")));
    const Got got = get(server.url(QStringLiteral("/old")));
    EXPECT_EQ(got.Status, 200);
    EXPECT_EQ(got.Body, QByteArray("moved here"));
    EXPECT_EQ(got.FinalURL, QUrl(server.url(QStringLiteral("/new"))));
}

} // namespace
