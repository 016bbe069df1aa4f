// The request to the USB-removal service, received by a local server of the test's own.
#include "FirmwareWindowBed.h"
#include "umcUsbRemover.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kesto;
using namespace kesto::configurator::test;

namespace {

// Listens on a socket of a private folder and keeps everything each client sent.
struct RemovalService {
    // Owns the private folder that holds the socket; the socket path exists only while this object
    // lives, and its removal at the end of the test deletes the socket with it.
    QTemporaryDir dir;
    QLocalServer server;
    // One entry per accepted client, in the order they connected, each holding every byte that
    // client sent, collected across all its reads.
    QList<QByteArray> received;

    RemovalService()
    {
        QObject::connect(&server, &QLocalServer::newConnection, [this] {
            // Loops until nextPendingConnection returns null, because one newConnection signal can
            // stand for several clients waiting at once.
            while (QLocalSocket *client = server.nextPendingConnection()) {
                received.append(QByteArray());
                // An index rather than a reference into the list, because later appends may move
                // the list's storage; the index stays valid because entries are never removed.
                const qsizetype slot = received.size() - 1;
                QObject::connect(client, &QLocalSocket::readyRead, [this, client, slot] { received[slot] += client->readAll(); });
                QObject::connect(client, &QLocalSocket::disconnected, [this, client, slot] {
                    // Reads once more on disconnect, so bytes still buffered when the client
                    // closed are kept even if readyRead was not handled for them.
                    received[slot] += client->readAll();
                    // deleteLater defers deletion until control returns to the event loop, since
                    // the socket is still emitting this signal.
                    client->deleteLater();
                    // Counted only on disconnect, so a client still writing its request is not yet
                    // taken as done by waitForRequests.
                    ++ended;
                });
            }
        });
        // Whether listen succeeded is left for each test to check through server.isListening().
        server.listen(name());
    }
    // A full path inside the private folder, not a bare name, so both QLocalServer and TUsbRemover
    // use exactly this socket.
    QString name() const { return dir.filePath(QStringLiteral("remover")); }
    // Runs the event loop until n clients have sent their request and gone.
    bool waitForRequests(int n)
    {
        // The condition is re-checked while events run, so the connection handlers above fire
        // during the wait.
        return kesto::kdk::test::waitUntil([&] { return ended >= n; });
    }
    // Member initialisation runs before the constructor body, so this is zero before any handler
    // can count a client.
    int ended = 0;
};

} // namespace

TEST(UsbRemover, MaskAndRequestTextCarryUpperCaseHexIds)
{
    struct Case {
        std::uint16_t vid, pid;
        const char *mask, *request;
    };
    // Each case gives the expected mask and request for one id pair: 0x7ABC shows that hex letters
    // come out upper case, and 0x0001 with 0x000F shows that each id is padded to four digits.
    for (const Case &c : {Case{0x2E5A, 0x7217, "PID_7217*", "2E5A&PID_7217*"}, Case{0x2E5A, 0x7ABC, "PID_7ABC*", "2E5A&PID_7ABC*"},
                          Case{0x0001, 0x000F, "PID_000F*", "0001&PID_000F*"}}) {
        EXPECT_EQ(UsbRemoverMask(c.pid), QLatin1String(c.mask));
        // The request is the VID's hex digits, "&" and then the mask, so 0x0001 with "PID_000F*"
        // gives "0001&PID_000F*".
        EXPECT_EQ(TUsbRemover::RequestText(c.vid, UsbRemoverMask(c.pid)), QLatin1String(c.request));
    }
}

TEST(UsbRemover, BuildOnesRequestArrivesAsOneTextOfFourteenBytes)
{
    RemovalService service;
    ASSERT_TRUE(service.server.isListening()) << qPrintable(service.server.errorString());
    TmcFirmware firmware;
    // The ids sent below come from the opened package's information, so this checks what a real
    // firmware file yields, not numbers typed into the test.
    ASSERT_TRUE(firmware.OpenFirmwareFile(builtPackage(0)));

    EXPECT_TRUE(TUsbRemover(service.name()).Call(firmware.Information().VID(), UsbRemoverMask(firmware.Information().PID())));

    // Waits until the client has disconnected, so everything it wrote has arrived in received[0].
    ASSERT_TRUE(service.waitForRequests(1));
    ASSERT_EQ(service.received.size(), 1);
    EXPECT_EQ(service.received[0], QByteArray("2E5A&PID_7217*"));
    // "2E5A&PID_7217*" is 4+1+4+4+1 = 14 characters, so any byte added after the text, such as a
    // trailing zero or newline, would make the size 15.
    EXPECT_EQ(service.received[0].size(), 14) << "no terminator";
}

TEST(UsbRemover, WithoutAServiceNothingIsSentAndNothingThrown)
{
    QTemporaryDir dir;
    // Two ways to find no service: a socket path in an existing folder where nobody listens, and a
    // path whose folders do not exist.
    const QString cases[] = {dir.filePath(QStringLiteral("nobody-listens")), QStringLiteral("%1/missing/folder/socket").arg(dir.path())};
    for (const QString &name : cases)
        EXPECT_FALSE(TUsbRemover(name).Call(0x2E5A, UsbRemoverMask(BuildOnePID))) << qPrintable(name);
}

TEST(UsbRemover, WithoutAPrivateRuntimeFolderNobodyIsAsked)
{
    // A service in the shared temporary folder, where a bare name would be looked up.
    QLocalServer impostor;
    // With a bare name, QLocalServer on Unix creates its socket in the shared temporary folder
    // (QDir::tempPath).
    impostor.listen(QLatin1String(TUsbRemover::ServiceName));
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    // The old value is saved so that the variable is unset only around the DefaultServerName call
    // and the rest of the process keeps it.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = TUsbRemover::DefaultServerName();
    // A variable that was not set before stays unset, so the environment ends as it began.
    if (wasSet)
        qputenv("XDG_RUNTIME_DIR", saved);

    // Without a private runtime folder no name is produced, instead of falling back to the bare
    // service name that would reach the server above.
    EXPECT_TRUE(name.isEmpty()) << qPrintable(name);
    // An empty server name makes Call fail without connecting anywhere.
    EXPECT_FALSE(TUsbRemover(name).Call(0x2E5A, UsbRemoverMask(BuildOnePID)));
    // Runs pending events once, so a connection attempt made by Call would have reached the server
    // before hasPendingConnections is asked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(impostor.hasPendingConnections());
}
