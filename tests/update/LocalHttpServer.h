// A tiny HTTP/1.1 server on 127.0.0.1 for the update tests: serves bodies from a map of
// paths, with any status code, optional extra headers (a redirect's Location), and bodies
// sent in pieces so that a client sees progress. It runs on a thread of its own, so that a
// client blocking in a local event loop on any thread (the main thread or the background
// check's) is served. One request per connection ("Connection: close").
//
//   LocalHttpServer server;
//   server.setFile("/mkesm.inf", controlText);
//   server.setStatus("/missing.inf", 404);
//   client.SetURL(server.url("/mkesm.inf"));
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

namespace kesto::test {

class LocalHttpServer {
public:
    struct Route {
        int Status = 200;
        QByteArray Body;
        QList<std::pair<QByteArray, QByteArray>> Headers;
        // 0: the whole body at once; else pieces of this many bytes, one per event-loop turn
        // of the server's thread, so that the client reads them one by one.
        int PieceSize = 0;
        // Use "Transfer-Encoding: chunked" instead of Content-Length.
        bool Chunked = false;
        // Answer nothing and keep the connection open (time-outs, cancel).
        bool Stall = false;
        // Wait this long before each piece after the first (a site that trickles).
        int PieceDelayMs = 0;
    };

    LocalHttpServer()
    {
        m_thread.setObjectName(QStringLiteral("LocalHttpServer"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = std::make_unique<QTcpServer>();
                QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] { accept(); });
                m_server->listen(QHostAddress::LocalHost, 0);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~LocalHttpServer()
    {
        QThread *const owner = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_context,
            [this, owner] {
                m_server.reset();
                m_context.moveToThread(owner);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    // "http://127.0.0.1:<port><path>"; path begins with "/".
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    void setRoute(const QString &path, Route route)
    {
        QMutexLocker lock(&m_mutex);
        m_routes.insert(path, std::move(route));
    }

    void setFile(const QString &path, const QByteArray &body, int pieceSize = 0)
    {
        Route route;
        route.Body = body;
        route.PieceSize = pieceSize;
        setRoute(path, std::move(route));
    }

    void setStatus(const QString &path, int status)
    {
        Route route;
        route.Status = status;
        route.Body = "status " + QByteArray::number(status);
        setRoute(path, std::move(route));
    }

    void setRedirect(const QString &path, const QString &location, int status = 302)
    {
        Route route;
        route.Status = status;
        route.Headers.append({"Location", location.toUtf8()});
        setRoute(path, std::move(route));
    }

    void remove(const QString &path)
    {
        QMutexLocker lock(&m_mutex);
        m_routes.remove(path);
    }

    // The paths asked for, in order (query strings included).
    QStringList requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    void clearRequests()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }

private:
    // Runs on the server's thread from here on.
    void accept()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
                buffer->clear();
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                answer(socket, requestLine);
            });
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &requestLine)
    {
        const QList<QByteArray> parts = requestLine.split(' ');
        const QString path = parts.size() >= 2 ? QString::fromUtf8(parts.at(1)) : QString();
        Route route;
        bool found = false;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(path);
            const auto it = m_routes.constFind(path);
            if (it != m_routes.constEnd()) {
                route = *it;
                found = true;
            }
        }
        if (!found) {
            route.Status = 404;
            route.Body = "not found";
        }
        if (route.Stall)
            return;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.Status) + ' ' + reason(route.Status) + "\r\n";
        head += "Connection: close\r\nContent-Type: application/octet-stream\r\n";
        for (const auto &[name, value] : route.Headers)
            head += name + ": " + value + "\r\n";
        if (route.Chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(route.Body.size()) + "\r\n";
        head += "\r\n";
        socket->write(head);

        const int piece = route.PieceSize > 0 ? route.PieceSize : int(qMax<qsizetype>(route.Body.size(), 1));
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < route.Body.size(); at += piece) {
            const QByteArray data = route.Body.mid(at, piece);
            pieces.append(route.Chunked ? QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n" : data);
        }
        if (route.Chunked)
            pieces.append("0\r\n\r\n");
        sendPieces(socket, std::move(pieces), route.PieceDelayMs);
    }

    // One piece per turn of the event loop, after the previous one has left the socket.
    void sendPieces(QTcpSocket *socket, QList<QByteArray> pieces, int delayMs)
    {
        if (pieces.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(pieces.takeFirst());
        socket->flush();
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(delayMs, socket, [this, guard, pieces = std::move(pieces), delayMs]() mutable {
            if (guard)
                sendPieces(guard, std::move(pieces), delayMs);
        });
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QString, Route> m_routes;
    QStringList m_requests;
};

} // namespace kesto::test
