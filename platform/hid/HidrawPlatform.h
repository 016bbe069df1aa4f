// The Linux HID platform: hidraw nodes found and watched through libudev, opened and
// driven through the kernel's hidraw ioctls.
#pragma once

#include "HidPlatform.h"

#include <memory>
#include <vector>

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace kesto::hid {

class HidrawPlatform : public HidPlatform {
    Q_OBJECT
public:
    // The longest feature report a command record can fill, id byte included.
    static constexpr int kMaxFeatureReportLength = 265;

    explicit HidrawPlatform(QObject *parent = nullptr);
    ~HidrawPlatform() override;

    // Every hidraw node, whatever its vendor: filtering is the caller's business.
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const HidDeviceInfo &info, Error *error) override;

    // Whether hot-plug notifications are coming (false when the udev monitor could not
    // be set up, e.g. without a netlink socket; enumerate() still works then).
    bool isWatching() const { return m_notifier != nullptr; }

    // The node's device number folded into 32 bits the way the kernel encodes it.
    static std::uint32_t instanceIdOf(unsigned majorNumber, unsigned minorNumber);

    struct NodeState;

private:
    void readMonitor();

    struct udev *m_udev = nullptr;
    struct udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // The nodes handed out by open(), so that a removal marks them gone at once.
    std::vector<std::weak_ptr<NodeState>> m_opened;
};

} // namespace kesto::hid
