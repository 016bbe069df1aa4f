// A local update site for the screenshots: serves on 127.0.0.1 (port printed on standard
// output) three sites below one address: "/offer" (a newer version whose file comes slowly,
// so the download can be seen), "/latest" (the running version) and "/missing" (nothing: 404).
//   update_site_server VERSION
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

QByteArray controlFile(const QByteArray &version, const QByteArray &file)
{
    return "[Update]\nVersion=" + version + "\nDate=2027-01-10\nDescription=MyKestoMic\nRestart=true\nFiles=" +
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
    QHash<QByteArray, QByteArray> routes;
    routes.insert("/offer/mkesm.inf", controlFile("9.9.0", file));
    routes.insert("/offer/files/help-extra.dat", file);
    routes.insert("/latest/mkesm.inf", controlFile(running, {}));

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("%u\n", unsigned(server.serverPort()));
    std::fflush(stdout);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &routes] {
                const QByteArray request = socket->readAll();
                const QByteArray path = request.split(' ').value(1);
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
