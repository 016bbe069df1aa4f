// The HID platform: finds HID interfaces, reports them arriving and leaving, and opens one
// as a HidDevice. The Linux backend speaks hidraw and udev; the simulator implements the
// same interface in process, so every layer above runs unchanged against either.
#pragma once

#include "KestoError.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kesto::hid {

struct HidDeviceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    QString product;      // USB product string: the key that groups interfaces into a product
    QString manufacturer;
    QString serialNumber;
    std::uint32_t instanceId = 0; // the same for one device node while it is present
    QString path;                 // the node to open

    bool sameNode(const HidDeviceInfo &other) const { return instanceId == other.instanceId && path == other.path; }
    // "device 2E5A:7203 on /dev/hidraw3": how messages and logs name the node.
    QString describe() const;
};

// One opened HID interface (one top-level collection). Report lengths include the id byte.
class HidDevice {
public:
    // Called on the reader thread with the bytes after the report id.
    using InputHandler = std::function<void(std::uint8_t reportId, std::span<const std::uint8_t> data)>;

    // Stops and joins the reader before anything else goes.
    virtual ~HidDevice() = default;

    virtual const HidDeviceInfo &info() const = 0;
    virtual int inputReportLength() const = 0;
    virtual int outputReportLength() const = 0;
    virtual int featureReportLength() const = 0;

    // report[0] is the report id; the whole span is sent, or filled from the device.
    virtual bool setFeature(std::span<const std::uint8_t> report) = 0;
    virtual bool getFeature(std::span<std::uint8_t> report) = 0;

    // The error of the last failed request: errno and its text.
    virtual int lastErrorCode() const = 0;
    virtual QString lastErrorText() const = 0;
    // The same failure as an error value naming the request; backends that know more say so.
    virtual Error lastError() const;
    // True once the node has left the bus: no retry can succeed any more.
    virtual bool isGone() const = 0;

    // Installs the input handler and starts the reader; an empty handler stops the reader.
    // Returns only after any running call of the previous handler has finished, so the
    // caller may free what that handler used.
    virtual void setInputHandler(InputHandler handler) = 0;
};

// Lives on the thread that uses it; its signals are emitted there.
class HidPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HidPlatform() override = default;

    // The HID interfaces present now.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens an interface; nullptr with the reason in *error when it cannot (kind Denied when
    // the node's permissions forbid it).
    virtual std::unique_ptr<HidDevice> open(const HidDeviceInfo &info, Error *error) = 0;

Q_SIGNALS:
    // The operating system saw an interface come or go. A removed interface may carry only
    // its node identity (instanceId, path).
    void deviceAdded(const kesto::hid::HidDeviceInfo &info);
    void deviceRemoved(const kesto::hid::HidDeviceInfo &info);
};

// The platform the program uses when nothing else is injected: hidraw and udev.
std::shared_ptr<HidPlatform> createDefaultHidPlatform();

// Keeps the set of known interfaces and reports each arrival and removal once, in order,
// whether it was seen by the platform's notifications or by a re-scan.
class HidController : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const HidDeviceInfo &)>;

    explicit HidController(std::shared_ptr<HidPlatform> platform, QObject *parent = nullptr);
    ~HidController() override;

    void setHandlers(Handler onArrival, Handler onRemoval);

    // Re-scans now: interfaces gone since the last scan are reported removed, new ones arrived.
    void refresh();
    // Hands the interface over to the caller.
    std::unique_ptr<HidDevice> checkOut(const HidDeviceInfo &info, Error *error);

    const std::vector<HidDeviceInfo> &known() const { return m_known; }
    HidPlatform &platform() { return *m_platform; }

private:
    void handleAdded(const HidDeviceInfo &info);
    void handleRemoved(const HidDeviceInfo &info);

    std::shared_ptr<HidPlatform> m_platform;
    std::vector<HidDeviceInfo> m_known;
    Handler m_onArrival;
    Handler m_onRemoval;
};

} // namespace kesto::hid
