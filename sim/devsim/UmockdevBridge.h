// Puts the interfaces of the simulated devices behind real /dev/hidraw nodes of a umockdev
// test bed: per device a USB device, per interface a HID device and its hidraw node. The
// node's ioctls go to the firmware model through an opened handle of the in-process
// platform; the model's input reports are written into the node. The nodes follow the
// devices as they come and go on the simulated bus, with add and remove uevents.
//
#pragma once

#include "DeniedTarget.h"
#include "HidrawNode.h"
#include "SimHidPlatform.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace kesto::devsim {

class UmockdevBridge : public QObject {
    Q_OBJECT
public:
    // Lives on the platform's thread; creates the test bed.
    explicit UmockdevBridge(sim::SimHidPlatform &platform, QObject *parent = nullptr);
    ~UmockdevBridge() override;
    UmockdevBridge(const UmockdevBridge &) = delete;
    UmockdevBridge &operator=(const UmockdevBridge &) = delete;

    // The test bed's folder: what UMOCKDEV_DIR must name.
    QString rootDir() const { return QString::fromStdString(m_root); }

    // Brings the nodes in line with the interfaces on the bus now: removes the nodes of
    // interfaces that left, then makes nodes for those that came.
    void sync();

    // The /dev paths of the device's nodes now, feature interface first.
    QStringList nodePaths(const sim::SimDevice &device) const;

    // Opening the device's nodes of that interface (none given: all) for writing fails
    // from now on, for root too, and on the nodes it gets when it comes back; the nodes
    // stay listed, and handles already open keep working. False with the reason when
    // this system has nothing that refuses an open.
    bool deny(const sim::SimDevice &device, std::optional<sim::SimInterface> iface, QString *why);
    // Lifts every denial of the device.
    void allow(const sim::SimDevice &device);

    struct Node;

private:
    struct Usb {
        std::string sysPath;
        std::string name;
        int nodes = 0;
    };

    // The new node with its /dev entry and ioctl handler, not yet in the hidraw class;
    // nullptr when the interface has left again.
    Node *addNode(const std::shared_ptr<sim::SimDevice> &device, const hid::HidDeviceInfo &info, sim::SimInterface iface);
    // Makes the node's hidraw device, where scans find it, with its add uevent.
    void publish(Node &node);
    void retireNode(Node &node);
    // Points the node's /dev entry at its pipe, or at the denied target.
    void pointNode(const Node &node);
    Usb &usbFor(const sim::SimDevice &device, const hid::HidDeviceInfo &info);
    void releaseUsb(const sim::SimDevice *device);

    sim::SimHidPlatform &m_platform;
    UMockdevTestbed *m_testbed = nullptr;
    std::string m_root;
    QTimer m_scanTimer; // lets devices that wait for bus scans come back
    int m_nextNumber = 0;
    int m_nextHid = 1;
    int m_nextPort = 1;
    // Every node ever made: a handle of umockdev may still call into a retired one.
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::map<std::uint32_t, Node *> m_live; // by the simulated node's instance id
    std::map<const sim::SimDevice *, Usb> m_usb;
    std::map<const sim::SimDevice *, int> m_ports;
    std::set<std::pair<const sim::SimDevice *, sim::SimInterface>> m_denied;
    std::unique_ptr<DeniedTarget> m_deniedTarget; // made on the first denial
};

} // namespace kesto::devsim
