// The simulated devices offered in process as a HID platform, and the handle of one of
// their interfaces. Arrivals and removals are always posted to the platform's thread,
// never emitted inside a feature request: the layer above frees its handle when told.
#pragma once

#include "HidPlatform.h"
#include "SimDevice.h"
#include "SimNode.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kesto::sim {

class SimHidPlatform : public hid::HidPlatform {
    Q_OBJECT
public:
    explicit SimHidPlatform(QObject *parent = nullptr);
    ~SimHidPlatform() override;

    // Puts the device on the bus (new nodes) and posts deviceAdded for its interfaces.
    // Plugging a device that is already on this platform's bus does nothing; a device
    // belongs to one platform at a time (std::logic_error otherwise).
    void plug(std::shared_ptr<SimDevice> device);
    // Takes the device off the bus and away from the platform; posts deviceRemoved for
    // its interfaces. Open handles turn gone.
    void unplug(SimDevice &device);

    std::vector<std::shared_ptr<SimDevice>> devices() const;
    int enumerateCount() const { return m_enumerateCount.load(); }

    // Opening this node fails with EACCES from now on, as a node without the user's
    // permission does; it stays listed.
    void denyOpen(const hid::HidDeviceInfo &node);

    // How long a device that restarts on a command stays on the bus for the host to read
    // its answer; it leaves as soon as the answer is read. 0 (the default): it leaves in
    // the platform's next turn of the event loop, after a host on this thread has read it.
    // A host in another process (kesto-devsim) needs the time.
    void setLeaveGraceMs(int ms) { m_leaveGraceMs = ms; }

    std::vector<hid::HidDeviceInfo> enumerate() override;
    std::unique_ptr<hid::HidDevice> open(const hid::HidDeviceInfo &info, Error *error) override;

private:
    friend class SimDevice;

    // Thread-safe; called by a device under its lock.
    void postLeave(std::weak_ptr<SimDevice> device, std::uint64_t transition, bool returnAtOnce);
    // The host read the answer to the command that restarts the device.
    void postLeaveAnswered(std::weak_ptr<SimDevice> device, std::uint64_t transition, bool returnAtOnce);
    void postRemoval(std::vector<hid::HidDeviceInfo> infos);

    // True when the device left.
    bool leave(const std::weak_ptr<SimDevice> &device, std::uint64_t transition);
    void leaveAndReturn(const std::weak_ptr<SimDevice> &device, std::uint64_t transition, bool returnAtOnce);
    void returnNow(const std::weak_ptr<SimDevice> &device, bool immediate);
    void announceAdded(const std::shared_ptr<SimDevice> &device, std::vector<hid::HidDeviceInfo> infos);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimDevice>> m_devices;
    std::vector<hid::HidDeviceInfo> m_denied;
    std::atomic<int> m_enumerateCount{0};
    std::atomic<int> m_leaveGraceMs{0};
};

// One opened interface of a simulated device.
class SimHidDevice : public hid::HidDevice {
public:
    SimHidDevice(std::shared_ptr<SimDevice> device, std::shared_ptr<SimNode> node);
    ~SimHidDevice() override;

    const hid::HidDeviceInfo &info() const override { return m_node->info(); }
    int inputReportLength() const override;
    int outputReportLength() const override { return 0; }
    int featureReportLength() const override;

    // report[0] must be 0. A span longer than the feature report is cut to it, a shorter
    // one reaches the device as far as it goes (the rest of the record reads 0).
    bool setFeature(std::span<const std::uint8_t> report) override;
    bool getFeature(std::span<std::uint8_t> report) override;

    int lastErrorCode() const override { return m_lastError.load(); }
    QString lastErrorText() const override;
    bool isGone() const override { return m_node->isGone(); }

    void setInputHandler(InputHandler handler) override;

private:
    bool fail(int errorCode);

    std::shared_ptr<SimDevice> m_device;
    std::shared_ptr<SimNode> m_node;
    std::shared_ptr<SimInputChannel> m_channel; // input interfaces only
    int m_featureLength;
    std::atomic<int> m_lastError{0};
};

} // namespace kesto::sim
