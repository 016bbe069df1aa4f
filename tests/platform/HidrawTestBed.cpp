#include "HidrawTestBed.h"

#include <umockdev.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesto::hid::testing {

namespace {

using Node = HidrawTestBed::Node;

// Copies the client's buffer of `size` bytes in (and marks it to be copied back).
UMockdevIoctlData *clientBuffer(UMockdevIoctlClient *client, std::size_t size)
{
    GError *error = nullptr;
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (error)
        g_error_free(error);
    return data;
}

gboolean handleIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
{
    Node &node = *static_cast<Node *>(userData);
    const gulong request = umockdev_ioctl_client_get_request(client);
    std::lock_guard lock(node.mutex);
    if (!node.present) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    const auto reply = [client](UMockdevIoctlData *data, long result) {
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, result, 0);
    };

    if (request == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData *data = clientBuffer(client, sizeof(int));
        if (data) {
            int size = int(node.descriptor.size());
            umockdev_ioctl_data_update(data, 0, reinterpret_cast<guint8 *>(&size), sizeof size);
        }
        reply(data, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData *data = clientBuffer(client, sizeof(hidraw_report_descriptor));
        if (data) {
            std::uint32_t asked = 0;
            std::memcpy(&asked, data->data, sizeof asked);
            // As the kernel: the caller says how much it wants, at most what there is.
            std::vector<std::uint8_t> copy(node.descriptor.begin(),
                                           node.descriptor.begin() + std::min<std::size_t>(asked, node.descriptor.size()));
            umockdev_ioctl_data_update(data, offsetof(hidraw_report_descriptor, value), copy.data(), gint(copy.size()));
        }
        reply(data, 0);
        return TRUE;
    }
    if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == _IOC_NR(HIDIOCSFEATURE(0))) {
        const std::size_t size = _IOC_SIZE(request);
        UMockdevIoctlData *data = clientBuffer(client, size);
        if (data)
            node.sentFeatures.emplace_back(data->data, data->data + size);
        reply(data, long(size));
        return TRUE;
    }
    if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == _IOC_NR(HIDIOCGFEATURE(0))) {
        const std::size_t size = _IOC_SIZE(request);
        UMockdevIoctlData *data = clientBuffer(client, size);
        node.getSizes.push_back(size);
        if (data) {
            std::vector<std::uint8_t> answer(node.featureAnswer.begin(),
                                             node.featureAnswer.begin() + std::min(node.featureAnswer.size(), size - 1));
            umockdev_ioctl_data_update(data, 1, answer.data(), gint(answer.size()));
        }
        reply(data, long(size));
        return TRUE;
    }
    return FALSE;
}

// Reads go to the pipe while the device is present (a delayed answer here would hold
// umockdev's per-fd lock and block ioctls from other threads); afterwards, EIO as hidraw.
gboolean handleRead(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
{
    Node &node = *static_cast<Node *>(userData);
    std::lock_guard lock(node.mutex);
    if (node.present)
        return FALSE;
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
}

} // namespace

HidrawTestBed::HidrawTestBed() : m_testbed(umockdev_testbed_new())
{
    gchar *root = umockdev_testbed_get_root_dir(m_testbed);
    m_root = root;
    g_free(root);
    // Asked only now: before a test bed exists the answer is cached as false.
    m_active = umockdev_in_mock_environment();
}

HidrawTestBed::~HidrawTestBed()
{
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        umockdev_testbed_detach_ioctl(m_testbed, devNode(int(i)).c_str(), nullptr);
        g_object_unref(m_nodes[i]->handler);
    }
    g_object_unref(m_testbed);
    for (const auto &node : m_nodes) {
        ::close(node->readFd);
        ::close(node->writeFd);
    }
}

std::string HidrawTestBed::addUsbDevice(const UsbDeviceSpec &spec)
{
    m_usb.push_back(spec);
    gchar *path = umockdev_testbed_add_device(m_testbed, "usb", spec.name.c_str(), nullptr,
                                              "idVendor", spec.idVendor.c_str(), "idProduct", spec.idProduct.c_str(),
                                              "manufacturer", spec.manufacturer.c_str(), "product", spec.product.c_str(),
                                              "serial", spec.serial.c_str(), nullptr,
                                              "DEVTYPE", "usb_device", nullptr);
    std::string result = path;
    g_free(path);
    m_usbPaths.push_back(result);
    return result;
}

int HidrawTestBed::addUsbInterface(const std::string &usbSysPath, int interfaceNumber, std::vector<std::uint8_t> descriptor)
{
    const std::string usbName = usbSysPath.substr(usbSysPath.rfind('/') + 1);
    const std::string interfaceName = usbName + ":1." + std::to_string(interfaceNumber);
    char number[8];
    std::snprintf(number, sizeof number, "%02x", interfaceNumber);
    gchar *interfacePath = umockdev_testbed_add_device(m_testbed, "usb", interfaceName.c_str(), usbSysPath.c_str(),
                                                       "bInterfaceNumber", number, nullptr, "DEVTYPE", "usb_interface",
                                                       nullptr);
    // What the HID core derives from the USB device, as the kernel spells it.
    const UsbDeviceSpec &spec = usbSpec(usbSysPath);
    const auto upper = [](std::string text) {
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string vendor = upper(spec.idVendor), product = upper(spec.idProduct);
    const std::string hidName = "0003:" + vendor + ":" + product + "." + std::to_string(m_nextInterface++);
    const std::string hidId = "0003:0000" + vendor + ":0000" + product;
    const std::string name = spec.manufacturer + " " + spec.product;
    gchar *hidPath = umockdev_testbed_add_device(m_testbed, "hid", hidName.c_str(), interfacePath, nullptr, "HID_ID",
                                                 hidId.c_str(), "HID_NAME", name.c_str(), "HID_UNIQ", spec.serial.c_str(),
                                                 nullptr);
    const int node = addHidraw(hidPath, std::move(descriptor));
    g_free(hidPath);
    g_free(interfacePath);
    return node;
}

const UsbDeviceSpec &HidrawTestBed::usbSpec(const std::string &usbSysPath) const
{
    for (std::size_t i = 0; i < m_usbPaths.size(); ++i) {
        if (m_usbPaths[i] == usbSysPath)
            return m_usb[i];
    }
    throw std::runtime_error("unknown USB device " + usbSysPath);
}

int HidrawTestBed::addBareHid(const std::string &hidId, const std::string &hidName, const std::string &hidUniq,
                              std::vector<std::uint8_t> descriptor)
{
    const std::string name = "hid-" + std::to_string(m_nextInterface++);
    gchar *hidPath = umockdev_testbed_add_device(m_testbed, "hid", name.c_str(), nullptr, nullptr, "HID_ID", hidId.c_str(),
                                                 "HID_NAME", hidName.c_str(), "HID_UNIQ", hidUniq.c_str(), nullptr);
    const int node = addHidraw(hidPath, std::move(descriptor));
    g_free(hidPath);
    return node;
}

int HidrawTestBed::addHidraw(const std::string &hidSysPath, std::vector<std::uint8_t> descriptor)
{
    const int number = int(m_nodes.size());
    const std::string name = "hidraw" + std::to_string(number);
    const std::string devnode = devNode(number);
    const std::string majorMinor = std::to_string(kMajor) + ":" + std::to_string(number);
    gchar *path = umockdev_testbed_add_device(m_testbed, "hidraw", ("hidraw/" + name).c_str(), hidSysPath.c_str(), "dev",
                                              majorMinor.c_str(), nullptr, "DEVNAME", devnode.c_str(), "MAJOR",
                                              std::to_string(kMajor).c_str(), "MINOR", std::to_string(number).c_str(), nullptr);
    auto node = std::make_unique<Node>();
    node->sysPath = path;
    g_free(path);
    node->descriptor = std::move(descriptor);

    // umockdev makes no /dev node; a packet pipe keeps each report whole.
    int fds[2];
    if (::pipe2(fds, O_DIRECT | O_CLOEXEC) < 0)
        throw std::runtime_error("pipe2 failed");
    node->readFd = fds[0];
    node->writeFd = fds[1];
    const std::string target = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fds[0]);
    const std::string link = m_root + devnode;
    if (::symlink(target.c_str(), link.c_str()) < 0)
        throw std::runtime_error("symlink " + link + ": " + std::strerror(errno));

    node->handler = umockdev_ioctl_base_new();
    g_signal_connect(node->handler, "handle-ioctl", G_CALLBACK(handleIoctl), node.get());
    g_signal_connect(node->handler, "handle-read", G_CALLBACK(handleRead), node.get());
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), node->handler, &error)) {
        const std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("attach_ioctl: " + why);
    }
    m_nodes.push_back(std::move(node));
    return number;
}

void HidrawTestBed::uevent(int node, const char *action)
{
    umockdev_testbed_uevent(m_testbed, sysPath(node).c_str(), action);
}

void HidrawTestBed::sendInput(int node, const std::vector<std::uint8_t> &report)
{
    if (::write(m_nodes.at(std::size_t(node))->writeFd, report.data(), report.size()) != ssize_t(report.size()))
        throw std::runtime_error("input report write failed");
}

void HidrawTestBed::unplug(int node)
{
    Node &n = *m_nodes.at(std::size_t(node));
    {
        std::lock_guard lock(n.mutex);
        n.present = false;
    }
    // The uevent needs the device still in /sys.
    uevent(node, "remove");
    const std::uint8_t wake = 0;
    if (::write(n.writeFd, &wake, 1) != 1)
        throw std::runtime_error("wake write failed");
    umockdev_testbed_remove_device(m_testbed, n.sysPath.c_str());
}

std::vector<std::vector<std::uint8_t>> HidrawTestBed::sentFeatures(int node) const
{
    const Node &n = *m_nodes.at(std::size_t(node));
    std::lock_guard lock(n.mutex);
    return n.sentFeatures;
}

std::vector<std::size_t> HidrawTestBed::featureRequestSizes(int node) const
{
    const Node &n = *m_nodes.at(std::size_t(node));
    std::lock_guard lock(n.mutex);
    return n.getSizes;
}

void HidrawTestBed::setFeatureAnswer(int node, std::vector<std::uint8_t> bytes)
{
    Node &n = *m_nodes.at(std::size_t(node));
    std::lock_guard lock(n.mutex);
    n.featureAnswer = std::move(bytes);
}

} // namespace kesto::hid::testing
