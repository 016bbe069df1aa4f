#include "umcUsbRemover.h"

#include "umcFirmwareLog.h"
#include "umcUtils.h"

#include <QDir>
#include <QLocalSocket>

namespace kesto {

QString UsbRemoverMask(std::uint16_t PID) { return QStringLiteral("PID_") + HexID(PID) + QLatin1Char('*'); }

QString TUsbRemover::DefaultServerName()
{
    const QString folder = PrivateRuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1String(ServiceName));
}

TUsbRemover::TUsbRemover(QString ServerName) : FServerName(std::move(ServerName)) {}

QString TUsbRemover::RequestText(std::uint16_t AVID, const QString &AMask) { return HexID(AVID) + QLatin1Char('&') + AMask; }

bool TUsbRemover::Call(std::uint16_t AVID, const QString &AMask) const
{
    // A bare name would be looked up in the shared temporary folder, where anyone may listen.
    if (FServerName.isEmpty()) {
        qCWarning(lcKestoFirmware, "no private runtime folder (XDG_RUNTIME_DIR): the USB-removal service is not asked");
        return false;
    }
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
