#include "umcUsbRemover.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kesto {

namespace {

QString hex4(std::uint16_t Value) { return QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace

QString UsbRemoverMask(std::uint16_t PID) { return QStringLiteral("PID_") + hex4(PID) + QLatin1Char('*'); }

QString TUsbRemover::DefaultServerName()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(QLatin1String(ServiceName));
}

TUsbRemover::TUsbRemover(QString ServerName) : FServerName(std::move(ServerName)) {}

QString TUsbRemover::RequestText(std::uint16_t AVID, const QString &AMask) { return hex4(AVID) + QLatin1Char('&') + AMask; }

bool TUsbRemover::Call(std::uint16_t AVID, const QString &AMask) const
{
    QLocalSocket Socket;
    Socket.connectToServer(FServerName, QIODevice::WriteOnly);
    // The service is optional: when it is not there the update goes on without it.
    if (!Socket.waitForConnected(ConnectTimeoutMs))
        return false;
    const QByteArray Message = RequestText(AVID, AMask).toUtf8();
    bool Sent = Socket.write(Message) == Message.size();
    while (Sent && Socket.bytesToWrite() > 0)
        Sent = Socket.waitForBytesWritten(ConnectTimeoutMs);
    Socket.disconnectFromServer();
    return Sent;
}

} // namespace kesto
