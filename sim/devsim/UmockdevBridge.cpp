#include "UmockdevBridge.h"

#include "SimReportDescriptor.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <linux/input.h>

namespace kesto::devsim {

struct UmockdevBridge::Node {
    std::unique_ptr<sim::HidrawNode> hidraw;
    // Serves the node's feature requests; taken once the node is marked gone, when no
    // request is under way.
    std::unique_ptr<hid::HidDevice> handle;
    const sim::SimDevice *owner = nullptr;
    std::uint32_t simInstance = 0;
    sim::SimInterface iface = sim::SimInterface::Feature;
    std::string hidPath, interfacePath;
};

namespace {

constexpr int DetachDelayMs = 2000;

std::string hex4(std::uint16_t value, bool upper)
{
    char text[8];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
    return text;
}

} // namespace

UmockdevBridge::UmockdevBridge(sim::SimHidPlatform &platform, QObject *parent)
    : QObject(parent), m_platform(platform), m_testbed(umockdev_testbed_new())
{
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
    connect(&platform, &hid::HidPlatform::deviceAdded, this, [this] { sync(); });
    connect(&platform, &hid::HidPlatform::deviceRemoved, this, [this] { sync(); });
    m_scanTimer.setInterval(100);
    connect(&m_scanTimer, &QTimer::timeout, this, [this] { m_platform.enumerate(); });
}

UmockdevBridge::~UmockdevBridge()
{
    m_scanTimer.stop();
    disconnect(&m_platform, nullptr, this, nullptr);
    while (!m_live.empty())
        retireNode(*m_live.begin()->second);
    m_nodes.clear(); // their handlers go before the test bed
    m_deniedTarget.reset();
    g_object_unref(m_testbed);
}

void UmockdevBridge::sync()
{
    struct Wanted {
        std::shared_ptr<sim::SimDevice> device;
        hid::HidDeviceInfo info;
        sim::SimInterface iface;
    };
    std::vector<Wanted> wanted;
    bool away = false;
    for (const auto &device : m_platform.devices()) {
        if (!device->isOnBus()) {
            away = true;
            continue;
        }
        for (const auto iface : {sim::SimInterface::Feature, sim::SimInterface::Input}) {
            const hid::HidDeviceInfo info = device->interfaceInfo(iface);
            if (info.instanceId != 0)
                wanted.push_back({device, info, iface});
        }
    }
    // Removals first: a device that came back gets a fresh USB device with its new identity.
    std::vector<Node *> gone;
    for (const auto &[id, node] : m_live) {
        if (std::none_of(wanted.begin(), wanted.end(), [id = id](const Wanted &w) { return w.info.instanceId == id; }))
            gone.push_back(node);
    }
    for (Node *node : gone)
        retireNode(*node);
    std::vector<Node *> made;
    for (const Wanted &w : wanted) {
        if (m_live.count(w.info.instanceId))
            continue;
        try {
            if (Node *node = addNode(w.device, w.info, w.iface))
                made.push_back(node);
        } catch (const std::exception &e) {
            // Out of descriptors or a test bed gone wrong: the others still get their nodes.
            std::fprintf(stderr, "kesto-devsim: no node for %s: %s\n", qPrintable(w.info.product), e.what());
        }
    }
    // A scan finds a hidraw node only once it can be opened (a program ends inside the
    // preload library when a node it opens has no ioctl socket), and the interfaces of a
    // device as near to together as can be. Adding the device sends its add uevent.
    for (Node *node : made)
        publish(*node);
    if (away && !m_scanTimer.isActive())
        m_scanTimer.start();
    else if (!away)
        m_scanTimer.stop();
}

QStringList UmockdevBridge::nodePaths(const sim::SimDevice &device) const
{
    std::vector<const Node *> nodes;
    for (const auto &[id, node] : m_live) {
        if (node->owner == &device)
            nodes.push_back(node);
    }
    std::sort(nodes.begin(), nodes.end(), [](const Node *a, const Node *b) { return a->iface < b->iface; });
    QStringList paths;
    for (const Node *node : nodes)
        paths << QString::fromStdString(node->hidraw->devnode());
    return paths;
}

UmockdevBridge::Usb &UmockdevBridge::usbFor(const sim::SimDevice &device, const hid::HidDeviceInfo &info)
{
    if (const auto it = m_usb.find(&device); it != m_usb.end())
        return it->second;
    // One port per device, as a device that re-enumerates comes back on its own port.
    auto port = m_ports.find(&device);
    if (port == m_ports.end())
        port = m_ports.emplace(&device, m_nextPort++).first;
    Usb usb;
    usb.name = "1-" + std::to_string(port->second);
    gchar *path = umockdev_testbed_add_device(
        m_testbed, "usb", usb.name.c_str(), nullptr, "idVendor", hex4(info.vendorId, false).c_str(), "idProduct",
        hex4(info.productId, false).c_str(), "manufacturer", info.manufacturer.toUtf8().constData(), "product",
        info.product.toUtf8().constData(), "serial", info.serialNumber.toUtf8().constData(), nullptr, "DEVTYPE", "usb_device",
        nullptr);
    usb.sysPath = path;
    g_free(path);
    return m_usb.emplace(&device, usb).first->second;
}

void UmockdevBridge::releaseUsb(const sim::SimDevice *device)
{
    const auto it = m_usb.find(device);
    if (it == m_usb.end() || --it->second.nodes > 0)
        return;
    umockdev_testbed_remove_device(m_testbed, it->second.sysPath.c_str());
    m_usb.erase(it);
}

UmockdevBridge::Node *UmockdevBridge::addNode(const std::shared_ptr<sim::SimDevice> &device, const hid::HidDeviceInfo &info,
                                              sim::SimInterface iface)
{
    kesto::Error error;
    std::unique_ptr<hid::HidDevice> handle = m_platform.open(info, &error);
    if (!handle)
        return nullptr; // it left again before it got a node; its removal follows
    Usb &usb = usbFor(*device, info);

    auto node = std::make_unique<Node>();
    const int interfaceNumber = int(iface);
    node->owner = device.get();
    node->simInstance = info.instanceId;
    node->iface = iface;
    sim::HidrawNode::Identity identity;
    identity.descriptor = sim::simReportDescriptor(
        iface, iface == sim::SimInterface::Feature ? handle->featureReportLength() : handle->inputReportLength());
    identity.devinfo.bustype = BUS_USB;
    identity.devinfo.vendor = std::int16_t(info.vendorId);
    identity.devinfo.product = std::int16_t(info.productId);
    // What the HID core derives from the USB device, as the kernel spells it.
    identity.name = (info.manufacturer + QLatin1Char(' ') + info.product).trimmed().toStdString();
    identity.phys = "usb-0000:00:14.0-" + usb.name.substr(2) + "/input" + std::to_string(interfaceNumber);
    identity.uniq = info.serialNumber.toStdString();

    char interfaceNumberText[8];
    std::snprintf(interfaceNumberText, sizeof interfaceNumberText, "%02x", interfaceNumber);
    const std::string interfaceName = usb.name + ":1." + std::to_string(interfaceNumber);
    gchar *interfacePath = umockdev_testbed_add_device(m_testbed, "usb", interfaceName.c_str(), usb.sysPath.c_str(),
                                                       "bInterfaceNumber", interfaceNumberText, "bInterfaceClass", "03",
                                                       nullptr, "DEVTYPE", "usb_interface", nullptr);
    const std::string vendor = hex4(info.vendorId, true), product = hex4(info.productId, true);
    char hidName[32];
    std::snprintf(hidName, sizeof hidName, "0003:%s:%s.%04X", vendor.c_str(), product.c_str(), unsigned(m_nextHid++ & 0xFFFF));
    const std::string hidId = "0003:0000" + vendor + ":0000" + product;
    gchar *hidPath = umockdev_testbed_add_device(m_testbed, "hid", hidName, interfacePath, nullptr, "HID_ID", hidId.c_str(),
                                                 "HID_NAME", identity.name.c_str(), "HID_PHYS", identity.phys.c_str(), "HID_UNIQ",
                                                 identity.uniq.c_str(), nullptr);
    node->hidPath = hidPath;
    node->interfacePath = interfacePath;
    g_free(hidPath);
    g_free(interfacePath);

    node->handle = std::move(handle);
    Node *raw = node.get();
    node->hidraw = std::make_unique<sim::HidrawNode>(
        m_testbed, m_root, m_nextNumber++, std::move(identity), [raw](bool set, std::vector<std::uint8_t> &report) {
            if (set ? raw->handle->setFeature(report) : raw->handle->getFeature(report))
                return 0;
            return raw->handle->lastErrorCode() ? raw->handle->lastErrorCode() : EIO;
        });
    if (m_denied.count({raw->owner, iface}))
        pointNode(*raw);
    if (iface == sim::SimInterface::Input) {
        raw->handle->setInputHandler([hidraw = raw->hidraw.get()](std::uint8_t, std::span<const std::uint8_t> data) {
            // A full pipe drops the report: nobody reads, as on hidraw.
            hidraw->sendInput(data);
        });
    }
    ++usb.nodes;
    m_live[info.instanceId] = raw;
    m_nodes.push_back(std::move(node));
    return raw;
}

void UmockdevBridge::pointNode(const Node &node)
{
    const bool denied = m_denied.count({node.owner, node.iface}) > 0;
    node.hidraw->pointAt(denied ? m_deniedTarget->path() : node.hidraw->pipePath());
}

bool UmockdevBridge::deny(const sim::SimDevice &device, std::optional<sim::SimInterface> iface, QString *why)
{
    if (!m_deniedTarget)
        m_deniedTarget = std::make_unique<DeniedTarget>(m_root);
    std::string reason;
    if (!m_deniedTarget->prepare(&reason)) {
        *why = QString::fromStdString(reason);
        return false;
    }
    for (const auto each : {sim::SimInterface::Feature, sim::SimInterface::Input}) {
        if (!iface || *iface == each)
            m_denied.insert({&device, each});
    }
    for (const auto &[id, node] : m_live) {
        if (node->owner == &device)
            pointNode(*node);
    }
    return true;
}

void UmockdevBridge::allow(const sim::SimDevice &device)
{
    if (m_denied.erase({&device, sim::SimInterface::Feature}) + m_denied.erase({&device, sim::SimInterface::Input}) == 0)
        return;
    for (const auto &[id, node] : m_live) {
        if (node->owner == &device)
            pointNode(*node);
    }
}

void UmockdevBridge::publish(Node &node)
{
    node.hidraw->publish(node.hidPath);
}

void UmockdevBridge::retireNode(Node &node)
{
    sim::HidrawNode &hidraw = *node.hidraw;
    hidraw.markGone();
    node.handle.reset(); // its input reader stops before the pipe closes
    // The uevent needs the device still in /sys.
    if (!hidraw.sysPath().empty())
        umockdev_testbed_uevent(m_testbed, hidraw.sysPath().c_str(), "remove");
    hidraw.wakeReader();
    // Child before parent: removing a parent leaves the class and bus links of its children.
    if (!hidraw.sysPath().empty())
        umockdev_testbed_remove_device(m_testbed, hidraw.sysPath().c_str());
    umockdev_testbed_remove_device(m_testbed, node.hidPath.c_str());
    umockdev_testbed_remove_device(m_testbed, node.interfacePath.c_str());
    hidraw.removeEntry();
    // A program that opened the node just before it went connects to its ioctl socket just
    // after, and the preload library ends a program that finds no socket there. So the
    // handler stays a while, answering ENODEV; handles already connected keep it anyway.
    QTimer::singleShot(DetachDelayMs, this, [&hidraw] { hidraw.detach(); });
    m_live.erase(node.simInstance);
    releaseUsb(node.owner);
}

} // namespace kesto::devsim
