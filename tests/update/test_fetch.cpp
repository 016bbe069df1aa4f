// One GET of the update component: the address rules, the time-out, the size cap, and the
// pieces it hands on.
#include "LocalHttpServer.h"
#include "umcWebUpdateClient.h"
#include "umcWebUpdateFetch.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace kesto;
using namespace kesto::test;

namespace {

TEST(UpdateFetch, AllowedAddresses)
{
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.vantrelspeech.com/MyKestoMic/mkesm.inf", true},
        {"https://10.1.2.3/mkesm.inf", true},
        {"http://127.0.0.1:8080/mkesm.inf", true},
        {"http://127.8.9.10/mkesm.inf", true},
        {"http://[::1]:8080/mkesm.inf", true},
        {"http://localhost/mkesm.inf", true},
        {"HTTP://LOCALHOST/mkesm.inf", true},
        {"http://www.vantrelspeech.com/MyKestoMic/mkesm.inf", false},
        {"http://128.0.0.1/mkesm.inf", false},
        {"http://[::2]/mkesm.inf", false},
        {"http://localhost.example.com/mkesm.inf", false},
        {"ftp://127.0.0.1/mkesm.inf", false},
        {"file:///tmp/mkesm.inf", false},
        {"https:///mkesm.inf", false},
        {"/mkesm.inf", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsAllowedUpdateURL(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

// Stall makes the server take the request and never answer. The 200 ms TransferTimeoutMs must end
// the fetch by itself, as wueConnection with an error text, and not report it as a cancel.
TEST(UpdateFetch, AServerThatStaysSilentTimesOut)
{
    LocalHttpServer server;
    LocalHttpServer::Route silent;
    silent.Stall = true;
    server.setRoute(QStringLiteral("/mkesm.inf"), silent);
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    TWebFetchOptions options;
    options.TransferTimeoutMs = 200;
    const TWebFetchResult result = WebFetch(QUrl(server.url(QStringLiteral("/mkesm.inf"))), sink, options);
    EXPECT_EQ(result.Code, wueConnection);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_FALSE(result.Error.isEmpty());
}

// The 3000-byte body is the alphabet repeated. It is served 256 bytes at a time. With MaxSize
// exactly 3000 the cap is not crossed, so the sink and the joined OnPiece pieces both equal the
// body, and the last OnProgress value is 3000.
TEST(UpdateFetch, PiecesAreHandedOnInOrderAndCappedAtTheAnnouncedSize)
{
    LocalHttpServer server;
    QByteArray body;
    for (int i = 0; i < 3000; ++i)
        body += char('a' + i % 26);
    server.setFile(QStringLiteral("/file"), body, 256);

    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    QByteArray pieces;
    qint64 last = 0;
    TWebFetchOptions options;
    options.OnPiece = [&](const QByteArray &Piece) { pieces += Piece; };
    options.OnProgress = [&](qint64 Received) { last = Received; };
    options.MaxSize = body.size();
    TWebFetchResult result = WebFetch(QUrl(server.url(QStringLiteral("/file"))), sink, options);
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(data, body);
    EXPECT_EQ(pieces, body);
    EXPECT_EQ(last, body.size());

    // The buffer is cleared and rewound so the second fetch writes from offset zero. With MaxSize
    // at 2999 the fetch ends with wueDigest, and the sink holds fewer than 3000 bytes.
    data.clear();
    sink.seek(0);
    options.MaxSize = body.size() - 1;
    result = WebFetch(QUrl(server.url(QStringLiteral("/file"))), sink, options);
    EXPECT_EQ(result.Code, wueDigest);
    EXPECT_LT(data.size(), body.size());
}

// A 404 is returned as the code itself, and none of its HTML body reaches the sink. The braces
// pass default options.
TEST(UpdateFetch, TheBodyOfAFailedRequestIsNotWritten)
{
    LocalHttpServer server;
    LocalHttpServer::Route missing;
    missing.Status = 404;
    missing.Body = "<html>not here</html>";
    server.setRoute(QStringLiteral("/file"), missing);
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    const TWebFetchResult result = WebFetch(QUrl(server.url(QStringLiteral("/file"))), sink, {});
    EXPECT_EQ(result.Code, 404);
    EXPECT_TRUE(data.isEmpty());
}

// The body is four read buffers plus 123 bytes, each byte i*7 cut to a char. It is sent in one go,
// yet every OnPiece call must carry at most WebFetchReadBufferSize bytes, and at least one piece
// must arrive.
TEST(UpdateFetch, ABodyIsHandedOnInPiecesNoLargerThanTheReadBuffer)
{
    LocalHttpServer server;
    QByteArray body(4 * WebFetchReadBufferSize + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    server.setFile(QStringLiteral("/file"), body); // all at once
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    qint64 largest = 0;
    TWebFetchOptions options;
    options.OnPiece = [&](const QByteArray &Piece) { largest = qMax<qint64>(largest, Piece.size()); };
    const TWebFetchResult result = WebFetch(QUrl(server.url(QStringLiteral("/file"))), sink, options);
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(data, body);
    EXPECT_GT(largest, 0);
    EXPECT_LE(largest, WebFetchReadBufferSize);
}

// One byte every 50 ms over 100 bytes would take about 5 s. Only the 500 ms Deadline can end it,
// giving wueDeadline rather than a cancel, with part of the body written.
TEST(UpdateFetch, TheDeadlineEndsATransferThatKeepsTrickling)
{
    LocalHttpServer server;
    LocalHttpServer::Route trickle;
    trickle.Body = QByteArray(100, 'x');
    trickle.PieceSize = 1;
    trickle.PieceDelayMs = 50; // far inside the transfer time-out
    server.setRoute(QStringLiteral("/file"), trickle);
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    TWebFetchOptions options;
    options.Deadline = QDeadlineTimer(500);
    const TWebFetchResult result = WebFetch(QUrl(server.url(QStringLiteral("/file"))), sink, options);
    EXPECT_EQ(result.Code, wueDeadline);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_LT(data.size(), trickle.Body.size());
}

} // namespace
