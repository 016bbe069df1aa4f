// A local update site for the screenshots: serves on 127.0.0.1 sites below one address:
// "/offer" (a newer version whose file comes slowly, so the download can be seen), "/latest"
// (the running version), "/missing" (nothing: 404), "/expired" (a signed control file past
// its date) and "/silent" (never answers, so the dialog shows that it connects). Control files
// are signed with a key made at start; standard output gets the port, then the public key
// (base64 of the raw key) for the setting UpdatePublicKey.
//   update_site_server VERSION
#include "Ed25519TestKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCryptographicHash>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

QByteArray isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate).toLatin1();
}

QByteArray controlFile(const QByteArray &version, const QByteArray &file, const QDateTime &expires)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return "[Update]\nFor=program\nIssued=" + isoUtc(qMin(now.addSecs(-3600), expires.addDays(-30))) +
           "\nExpires=" + isoUtc(expires) + "\nVersion=" + version + "\nDate=2027-01-10\nDescription=MyKestoMic\nRestart=true\nFiles=" +
           (file.isEmpty() ? "0" : "1") + "\n" +
           (file.isEmpty() ? QByteArray()
                           : "[File1]\nURL=files/help-extra.dat\nTarget=data\nName=help-extra.dat\nSize=" +
                                 QByteArray::number(file.size()) + "\nSHA256=" +
                                 QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex() + "\nVersion=" + version + "\n");
}

// Sends Body in pieces, one every 40 ms, then closes.
void trickle(QTcpSocket *socket, QByteArray body)
{
    auto *timer = new QTimer(socket);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body]() mutable {
        socket->write(body.left(2048));
        body.remove(0, 2048);
        if (body.isEmpty()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(40);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray running = argc > 1 ? QByteArray(argv[1]) : QByteArray("1.0.0.0");
    const QByteArray file(200 * 1024, 'h');
    const kesto::test::Ed25519TestKey key;
    if (!key.isValid())
        return 1;
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(30);
    QHash<QByteArray, QByteArray> routes;
    const auto signedFile = [&](const QByteArray &path, const QByteArray &text) {
        routes.insert(path, text);
        routes.insert(path + ".sig", key.signatureBase64(text) + "\n");
    };
    signedFile("/offer/mkesm.inf", controlFile("9.9.0", file, later));
    routes.insert("/offer/files/help-extra.dat", file);
    signedFile("/latest/mkesm.inf", controlFile(running, {}, later));
    signedFile("/expired/mkesm.inf", controlFile("9.9.0", {}, QDateTime::currentDateTimeUtc().addDays(-2)));

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("%u\n%s\n", unsigned(server.serverPort()), qPrintable(key.publicKeyBase64()));
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &routes] {
                const QByteArray request = socket->readAll();
                const QByteArray path = request.split(' ').value(1);
                if (path.startsWith("/silent/"))
                    return; // the connection stays open and quiet
                const auto it = routes.constFind(path);
                const bool found = it != routes.constEnd();
                const QByteArray body = found ? *it : QByteArray("not found");
                socket->write((found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                              QByteArray("\r\nConnection: close\r\nContent-Length: ") + QByteArray::number(body.size()) + "\r\n\r\n");
                trickle(socket, body);
            });
        }
    });
    return app.exec();
}
