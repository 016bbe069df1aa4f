// A fake /sys, udev database and /dev/hidraw nodes for the hidraw backend, on umockdev.
// The process must run with libumockdev-preload; active() says whether it does.
//
// The nodes are those of kesto-devsim; here their feature requests are recorded and
// answered from what the test sets. umockdev runs the handlers on its own thread, hence
// the lock on what each node saw.
#pragma once

#include "HidrawNode.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace kesto::hid::testing {

struct UsbDeviceSpec {
    std::string name; // the sysfs name, e.g. "1-1"
    std::string idVendor, idProduct, manufacturer, product, serial;
};

class HidrawTestBed {
public:
    static constexpr unsigned kMajor = sim::HidrawNode::kMajor;

    HidrawTestBed();
    ~HidrawTestBed();
    HidrawTestBed(const HidrawTestBed &) = delete;
    HidrawTestBed &operator=(const HidrawTestBed &) = delete;

    // True when the preload library intercepts this process.
    bool active() const { return m_active; }

    // Returns the USB device's sysfs path.
    std::string addUsbDevice(const UsbDeviceSpec &spec);
    // One HID interface of a USB device with its hidraw node; returns the node number N
    // of /dev/hidrawN.
    int addUsbInterface(const std::string &usbSysPath, int interfaceNumber, std::vector<std::uint8_t> descriptor);
    // A HID device with no USB parent (as on Bluetooth): only HID_ID, HID_NAME, HID_UNIQ.
    int addBareHid(const std::string &hidId, const std::string &hidName, const std::string &hidUniq,
                   std::vector<std::uint8_t> descriptor);

    std::string devNode(int node) const { return "/dev/hidraw" + std::to_string(node); }
    const std::string &sysPath(int node) const { return m_nodes.at(std::size_t(node))->hidraw->sysPath(); }

    // Sends a uevent for the node to every udev monitor of the process.
    void uevent(int node, const char *action);
    // One input report exactly as the device sends it.
    void sendInput(int node, const std::vector<std::uint8_t> &report);
    // The same, false when a handle's queue was full and that handle lost it.
    bool offerInput(int node, const std::vector<std::uint8_t> &report);
    // Handles that get the node's input reports now.
    std::size_t openHandles(int node) const { return m_nodes.at(std::size_t(node))->hidraw->openHandles(); }
    // The device leaves: a remove uevent, ioctls answer ENODEV and reads EIO from now on,
    // and a reader waiting in poll() is woken.
    void unplug(int node);

    // What the handler saw and what it answers.
    std::vector<std::vector<std::uint8_t>> sentFeatures(int node) const;
    std::vector<std::size_t> featureRequestSizes(int node) const;
    // Get-feature answers: the id byte stays as the caller sent it, then these bytes.
    void setFeatureAnswer(int node, std::vector<std::uint8_t> bytes);

    struct Node {
        std::unique_ptr<sim::HidrawNode> hidraw;
        mutable std::mutex mutex; // what the handler saw and answers
        std::vector<std::vector<std::uint8_t>> sentFeatures;
        std::vector<std::size_t> getSizes;
        std::vector<std::uint8_t> featureAnswer;
    };

private:
    int addHidraw(const std::string &hidSysPath, sim::HidrawNode::Identity identity);
    const UsbDeviceSpec &usbSpec(const std::string &usbSysPath) const;

    UMockdevTestbed *m_testbed = nullptr;
    std::string m_root;
    bool m_active = false;
    int m_nextInterface = 1;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<UsbDeviceSpec> m_usb;
    std::vector<std::string> m_usbPaths;
};

} // namespace kesto::hid::testing
