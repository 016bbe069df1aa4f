// One /dev/hidraw node of a umockdev test bed that answers as hidraw does: the read end of
// a packet pipe at <root>/dev/hidrawN (one write = one input report) and an ioctl handler
// for the report descriptor, the device's identity and its feature reports.
//
// As hidraw, every handle open on the node gets every input report, in its own bounded
// queue: the entry names a spare pipe, which the next handle to connect claims while the
// entry moves on to a fresh one. A handle that connected gets the reports sent after that.
//
// umockdev runs the handler on its worker thread; the node's lock keeps a feature request
// and the node's going apart.
#pragma once

#include <linux/hidraw.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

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
    // What the /dev entry points at while it may be opened: the spare pipe.
    std::string pipePath() const;
    // Handles that get input reports now.
    std::size_t openHandles() const;

    // Adds its hidraw class device under the HID device, where scans find it; umockdev
    // sends the add uevent.
    void publish(const std::string &hidSysPath);
    // Points the /dev entry at target in one step.
    void pointAt(const std::string &target);

    // One input report as the device sends it, to every open handle; false when a handle's
    // queue did not take it whole (that handle loses it, as on hidraw).
    bool sendInput(std::span<const std::uint8_t> report);
    // The device left: ioctls and writes answer ENODEV, reads EIO. Once this returns, no
    // feature request is under way or follows.
    void markGone();
    // Wakes every reader waiting in poll(); its read() then answers EIO.
    void wakeReader();
    // The /dev entry and the pipes go. The handler stays until detach(): a program that
    // opened the node just before connects to it just after.
    void removeEntry();
    void detach();

private:
    friend struct HidrawNodeHandlers;

    // One reader's queue: a packet pipe whose read end is reached by its /proc path. The
    // node keeps the spare's read end until a handle claims it.
    struct Pipe {
        int readFd = -1, writeFd = -1;
        std::string path;
        void close();
    };
    static Pipe makePipe();
    void pointAtLocked(const std::string &target);
    void claimSpare(UMockdevIoctlClient *client);
    void releaseHandle(UMockdevIoctlClient *client);

    UMockdevTestbed *const m_testbed;
    const std::string m_root;
    const int m_number;
    const std::string m_devnode;
    const Identity m_identity;
    const FeatureHandler m_features;
    std::string m_sysPath;
    mutable std::mutex m_mutex;
    // Under m_mutex:
    bool m_present = true;
    Pipe m_spare;
    std::map<UMockdevIoctlClient *, Pipe> m_handles;
    std::string m_entryTarget;
    UMockdevIoctlBase *m_handler = nullptr;
    bool m_attached = false;
};

} // namespace kesto::sim
