// One /dev/hidraw node of a umockdev test bed that answers as hidraw does: the read end of
// a packet pipe at <root>/dev/hidrawN (one write = one input report) and an ioctl handler
// for the report descriptor, the device's identity and its feature reports.
//
// umockdev runs the handler on its worker thread; the node's lock keeps a feature request
// and the node's going apart.
#pragma once

#include <linux/hidraw.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace kesto::sim {

class HidrawNode {
public:
    // The dynamic major number the nodes claim.
    static constexpr unsigned kMajor = 240;

    // What the identity ioctls answer.
    struct Identity {
        std::vector<std::uint8_t> descriptor;
        hidraw_devinfo devinfo{};
        std::string name, phys, uniq;
    };
    // A feature request with the whole report (report id first), filled in for a get:
    // 0, or the errno to answer. Called under the node's lock while it is present.
    using FeatureHandler = std::function<int(bool set, std::vector<std::uint8_t> &report)>;

    // Makes /dev/hidraw<number> and attaches its handler; throws std::runtime_error.
    HidrawNode(UMockdevTestbed *testbed, const std::string &rootDir, int number, Identity identity, FeatureHandler features);
    ~HidrawNode();
    HidrawNode(const HidrawNode &) = delete;
    HidrawNode &operator=(const HidrawNode &) = delete;

    int number() const { return m_number; }
    const std::string &devnode() const { return m_devnode; }
    // Empty until published.
    const std::string &sysPath() const { return m_sysPath; }
    // What the /dev entry points at while it may be opened.
    const std::string &pipePath() const { return m_pipePath; }

    // Adds its hidraw class device under the HID device, where scans find it; umockdev
    // sends the add uevent.
    void publish(const std::string &hidSysPath);
    // Points the /dev entry at target in one step.
    void pointAt(const std::string &target);

    // One input report as the device sends it; false when it was not taken whole.
    bool sendInput(std::span<const std::uint8_t> report);
    // The device left: ioctls and writes answer ENODEV, reads EIO. Once this returns, no
    // feature request is under way or follows.
    void markGone();
    // Wakes a reader waiting in poll(); its read() then answers EIO.
    void wakeReader();
    // The /dev entry and the pipe go. The handler stays until detach(): a program that
    // opened the node just before connects to it just after.
    void removeEntry();
    void detach();

private:
    friend struct HidrawNodeHandlers;

    UMockdevTestbed *const m_testbed;
    const std::string m_root;
    const int m_number;
    const std::string m_devnode;
    const Identity m_identity;
    const FeatureHandler m_features;
    std::string m_sysPath, m_pipePath;
    std::mutex m_mutex;
    bool m_present = true; // under m_mutex
    int m_readFd = -1, m_writeFd = -1;
    UMockdevIoctlBase *m_handler = nullptr;
    bool m_attached = false;
};

} // namespace kesto::sim
