/*
 * Asks an optional local service, over a local socket in the runtime folder, to act on USB devices
 * matching a vendor ID and a product mask. The request is sent as one UTF-8 text and no answer is
 * read.
 */
#include "umcUsbRemover.h"

#include "umcUtils.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kesto {

// Builds "PID_" followed by HexID of the product ID and a trailing "*".
QString UsbRemoverMask(std::uint16_t PID) { return QStringLiteral("PID_") + HexID(PID) + QLatin1Char('*'); }

QString TUsbRemover::DefaultServerName()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(QLatin1String(ServiceName));
}

TUsbRemover::TUsbRemover(QString ServerName) : FServerName(std::move(ServerName)) {}

// Joins the vendor ID and the mask with "&".
QString TUsbRemover::RequestText(std::uint16_t AVID, const QString &AMask) { return HexID(AVID) + QLatin1Char('&') + AMask; }

// Returns false when the service cannot be reached within ConnectTimeoutMs, or when not all bytes
// could be written. It waits until the whole message has been flushed before disconnecting.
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
