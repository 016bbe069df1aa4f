#include "UmockdevBridge.h"

#include "SimReportDescriptor.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesto::devsim {

struct UmockdevBridge::Node {
    std::mutex mutex;
    bool present = true;                  // under mutex
    std::unique_ptr<hid::HidDevice> handle; // under mutex

    // Fixed before the handler is attached.
    std::vector<std::uint8_t> descriptor;
    hidraw_devinfo devinfo{};
    std::string name, phys, uniq;
    const sim::SimDevice *owner = nullptr;
    std::uint32_t simInstance = 0;
    sim::SimInterface iface = sim::SimInterface::Feature;
    std::string devnode, sysPath, hidPath, interfacePath;
    std::string pipePath; // what the /dev entry points at while it may be opened
    int readFd = -1, writeFd = -1;
    UMockdevIoctlBase *handler = nullptr;
};

namespace {

using Node = UmockdevBridge::Node;

// A reader that is not reading must not lose the last reports before it does: hidraw
// keeps 64, and a packet pipe holds one report per page.
constexpr int PipeReports = 64;

constexpr int DetachDelayMs = 2000;

std::string hex4(std::uint16_t value, bool upper)
{
    char text[8];
    std::snprintf(text, sizeof text, upper ? "%04X" : "%04x", value);
    return text;
}

UMockdevIoctlData *clientBuffer(UMockdevIoctlClient *client, std::size_t size)
{
    GError *error = nullptr;
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (error)
        g_error_free(error);
    return data;
}

// Copies bytes to the start of the client's buffer of size bytes and completes with result.
void replyWith(UMockdevIoctlClient *client, std::size_t size, const void *bytes, std::size_t count, long result)
{
    UMockdevIoctlData *data = clientBuffer(client, size);
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::vector<guint8> copy(static_cast<const guint8 *>(bytes), static_cast<const guint8 *>(bytes) + std::min(count, size));
    umockdev_ioctl_data_update(data, 0, copy.data(), gint(copy.size()));
    g_object_unref(data);
    umockdev_ioctl_client_complete(client, result, 0);
}

// As hidraw: the text and its terminating zero, cut to the buffer; the length copied.
void replyText(UMockdevIoctlClient *client, std::size_t size, const std::string &text)
{
    const std::size_t n = std::min(text.size() + 1, size);
    replyWith(client, size, text.c_str(), n, long(n));
}

void replyFeature(UMockdevIoctlClient *client, Node &node, std::size_t size, bool set)
{
    UMockdevIoctlData *data = clientBuffer(client, size);
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::vector<std::uint8_t> buffer(data->data, data->data + size);
    const bool ok = set ? node.handle->setFeature(buffer) : node.handle->getFeature(buffer);
    if (ok && !set)
        umockdev_ioctl_data_update(data, 0, buffer.data(), gint(buffer.size()));
    g_object_unref(data);
    if (ok)
        umockdev_ioctl_client_complete(client, long(size), 0);
    else
        umockdev_ioctl_client_complete(client, -1, node.handle->lastErrorCode() ? node.handle->lastErrorCode() : EIO);
}

gboolean handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
{
    Node &node = *static_cast<Node *>(userData);
    const gulong request = umockdev_ioctl_client_get_request(client);
    const std::size_t size = _IOC_SIZE(request);
    const unsigned nr = _IOC_NR(request);
    std::lock_guard lock(node.mutex);
    if (!node.present) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (request == HIDIOCGRDESCSIZE) {
        const int length = int(node.descriptor.size());
        replyWith(client, sizeof length, &length, sizeof length, 0);
    } else if (request == HIDIOCGRDESC) {
        UMockdevIoctlData *data = clientBuffer(client, sizeof(hidraw_report_descriptor));
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        std::uint32_t asked = 0;
        std::memcpy(&asked, data->data, sizeof asked);
        // As the kernel: as much as the caller asks for, at most what there is.
        std::vector<guint8> copy(node.descriptor.begin(),
                                 node.descriptor.begin() + std::ptrdiff_t(std::min<std::size_t>(asked, node.descriptor.size())));
        umockdev_ioctl_data_update(data, offsetof(hidraw_report_descriptor, value), copy.data(), gint(copy.size()));
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, 0, 0);
    } else if (request == HIDIOCGRAWINFO) {
        replyWith(client, sizeof node.devinfo, &node.devinfo, sizeof node.devinfo, 0);
    } else if (_IOC_TYPE(request) != 'H') {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
    } else if (nr == _IOC_NR(HIDIOCGRAWNAME(0))) {
        replyText(client, size, node.name);
    } else if (nr == _IOC_NR(HIDIOCGRAWPHYS(0))) {
        replyText(client, size, node.phys);
    } else if (nr == _IOC_NR(HIDIOCGRAWUNIQ(0))) {
        replyText(client, size, node.uniq);
    } else if (nr == _IOC_NR(HIDIOCSFEATURE(0)) || nr == _IOC_NR(HIDIOCGFEATURE(0))) {
        replyFeature(client, node, size, nr == _IOC_NR(HIDIOCSFEATURE(0)));
    } else {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
    }
    return TRUE;
}

// Reads go to the pipe while the device is present (a delayed answer here would hold
// umockdev's per-fd lock and block ioctls from other threads); afterwards EIO, as hidraw.
gboolean handleRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
{
    Node &node = *static_cast<Node *>(userData);
    std::lock_guard lock(node.mutex);
    if (node.present)
        return FALSE;
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
}

// The devices have no output report: the firmware stalls one. Left unanswered, the bytes
// would land in the pipe and come back as input.
gboolean handleWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
{
    Node &node = *static_cast<Node *>(userData);
    std::lock_guard lock(node.mutex);
    umockdev_ioctl_client_complete(client, -1, node.present ? EPIPE : ENODEV);
    return TRUE;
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
    for (const std::string &devnode : m_attached)
        umockdev_testbed_detach_ioctl(m_testbed, devnode.c_str(), nullptr);
    // No handler may reach a node once it is freed.
    for (const auto &node : m_nodes) {
        g_signal_handlers_disconnect_by_data(node->handler, node.get());
        g_object_unref(node->handler);
    }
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
        paths << QString::fromStdString(node->devnode);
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
    QString error;
    std::unique_ptr<hid::HidDevice> handle = m_platform.open(info, &error);
    if (!handle)
        return nullptr; // it left again before it got a node; its removal follows
    Usb &usb = usbFor(*device, info);

    auto node = std::make_unique<Node>();
    const int number = m_nextNumber++;
    const int interfaceNumber = int(iface);
    node->owner = device.get();
    node->simInstance = info.instanceId;
    node->iface = iface;
    node->devnode = "/dev/hidraw" + std::to_string(number);
    node->descriptor = sim::simReportDescriptor(
        iface, iface == sim::SimInterface::Feature ? handle->featureReportLength() : handle->inputReportLength());
    node->devinfo.bustype = BUS_USB;
    node->devinfo.vendor = std::int16_t(info.vendorId);
    node->devinfo.product = std::int16_t(info.productId);
    // What the HID core derives from the USB device, as the kernel spells it.
    node->name = (info.manufacturer + QLatin1Char(' ') + info.product).trimmed().toStdString();
    node->phys = "usb-0000:00:14.0-" + usb.name.substr(2) + "/input" + std::to_string(interfaceNumber);
    node->uniq = info.serialNumber.toStdString();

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
                                                 "HID_NAME", node->name.c_str(), "HID_PHYS", node->phys.c_str(), "HID_UNIQ",
                                                 node->uniq.c_str(), nullptr);
    node->hidPath = hidPath;
    node->interfacePath = interfacePath;
    g_free(hidPath);
    g_free(interfacePath);

    // umockdev makes no /dev node; the read end of a packet pipe keeps each report whole.
    int fds[2];
    if (::pipe2(fds, O_DIRECT | O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    node->readFd = fds[0];
    node->writeFd = fds[1];
    // A full pipe drops the report instead of stalling the firmware model.
    ::fcntl(node->writeFd, F_SETFL, O_NONBLOCK);
    ::fcntl(node->writeFd, F_SETPIPE_SZ, PipeReports * int(::sysconf(_SC_PAGESIZE)));
    // The last node of the test bed takes its /dev folder with it.
    g_mkdir_with_parents((m_root + "/dev").c_str(), 0755);
    node->pipePath = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(node->readFd);
    pointNode(*node);

    if (iface == sim::SimInterface::Input) {
        handle->setInputHandler([fd = node->writeFd](std::uint8_t, std::span<const std::uint8_t> data) {
            if (::write(fd, data.data(), data.size()) < 0) {
                // Nobody reads and the pipe is full: the report is lost, as on hidraw.
            }
        });
    }
    node->handle = std::move(handle);
    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(handleIoctl), node.get());
    g_signal_connect(node->handler, "handle-read", G_CALLBACK(handleRead), node.get());
    g_signal_connect(node->handler, "handle-write", G_CALLBACK(handleWrite), node.get());
    GError *gerror = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, node->devnode.c_str(), node->handler, &gerror)) {
        const std::string why = gerror ? gerror->message : "unknown error";
        g_clear_error(&gerror);
        throw std::runtime_error("attach_ioctl " + node->devnode + ": " + why);
    }
    m_attached.insert(node->devnode);
    ++usb.nodes;
    m_live[info.instanceId] = node.get();
    m_nodes.push_back(std::move(node));
    return m_nodes.back().get();
}

void UmockdevBridge::pointNode(const Node &node)
{
    const bool denied = m_denied.count({node.owner, node.iface}) > 0;
    const std::string &target = denied ? m_deniedTarget->path() : node.pipePath;
    // Replaced in one step: a program opening the node meanwhile finds one or the other.
    const std::string link = m_root + node.devnode;
    const std::string staged = m_root + "/staged-" + node.devnode.substr(std::string("/dev/").size());
    ::unlink(staged.c_str());
    if (::symlink(target.c_str(), staged.c_str()) < 0 || ::rename(staged.c_str(), link.c_str()) < 0) {
        const int error = errno;
        ::unlink(staged.c_str());
        throw std::runtime_error("node " + link + ": " + std::strerror(error));
    }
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
    const std::string number = node.devnode.substr(std::string("/dev/hidraw").size());
    const std::string majorText = std::to_string(kMajor);
    const std::string majorMinor = majorText + ":" + number;
    gchar *path = umockdev_testbed_add_device(m_testbed, "hidraw", ("hidraw/hidraw" + number).c_str(), node.hidPath.c_str(),
                                              "dev", majorMinor.c_str(), nullptr, "DEVNAME", node.devnode.c_str(), "MAJOR",
                                              majorText.c_str(), "MINOR", number.c_str(), nullptr);
    if (path)
        node.sysPath = path;
    g_free(path);
}

void UmockdevBridge::retireNode(Node &node)
{
    std::unique_ptr<hid::HidDevice> handle;
    {
        std::lock_guard lock(node.mutex);
        node.present = false;
        handle = std::move(node.handle);
    }
    handle.reset(); // its input reader stops before the pipe closes
    // The uevent needs the device still in /sys.
    if (!node.sysPath.empty())
        umockdev_testbed_uevent(m_testbed, node.sysPath.c_str(), "remove");
    // Wakes a reader waiting in poll(); its read() then answers EIO.
    const std::uint8_t wake = 0;
    if (::write(node.writeFd, &wake, 1) < 0) {
        // A full pipe wakes the reader as well.
    }
    // Child before parent: removing a parent leaves the class and bus links of its children.
    if (!node.sysPath.empty())
        umockdev_testbed_remove_device(m_testbed, node.sysPath.c_str());
    umockdev_testbed_remove_device(m_testbed, node.hidPath.c_str());
    umockdev_testbed_remove_device(m_testbed, node.interfacePath.c_str());
    ::unlink((m_root + node.devnode).c_str());
    // A program that opened the node just before it went connects to its ioctl socket just
    // after, and the preload library ends a program that finds no socket there. So the
    // handler stays a while, answering ENODEV; handles already connected keep it anyway.
    QTimer::singleShot(DetachDelayMs, this, [this, devnode = node.devnode] {
        umockdev_testbed_detach_ioctl(m_testbed, devnode.c_str(), nullptr);
        m_attached.erase(devnode);
    });
    ::close(node.readFd);
    ::close(node.writeFd);
    node.readFd = node.writeFd = -1;
    m_live.erase(node.simInstance);
    releaseUsb(node.owner);
}

} // namespace kesto::devsim
