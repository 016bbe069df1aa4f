// The request to the outside USB-removal service before a firmware download: one text
// message naming the device's vendor id and a product-id pattern. The service is optional;
// when it is absent nothing is sent and nothing is reported.
#pragma once

#include <QString>
#include <cstdint>

namespace kesto {

// "PID_" and the product id as four upper-case hex digits, then "*": PID_7217*.
QString UsbRemoverMask(std::uint16_t PID);

class TUsbRemover {
public:
    static constexpr char ServiceName[] = "VantrelUsbRemover";
    // The service's socket in the user's runtime folder, which only the user can enter, so
    // no other local account can pose as the service; empty without such a folder, and then
    // nothing is sent.
    static QString DefaultServerName();
    // How long a connection may take before the request is given up.
    static constexpr int ConnectTimeoutMs = 500;

    explicit TUsbRemover(QString ServerName = DefaultServerName());

    // Sends "VVVV&<mask>" (vendor id as four upper-case hex digits) as one message, UTF-8,
    // without a terminator, and reads no reply. Both ends of this local socket are ours, so
    // the byte form is ours to choose. Returns whether it was sent.
    bool Call(std::uint16_t AVID, const QString &AMask) const;

    // The request text Call sends.
    static QString RequestText(std::uint16_t AVID, const QString &AMask);

private:
    QString FServerName;
};

} // namespace kesto
