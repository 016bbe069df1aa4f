/*
 * Builds fake USB devices, their HID interfaces and header-less HID devices in a umockdev test
 * bed, and gives each HID device a sim::HidrawNode published at its sysfs path. Nodes are numbered
 * by position in m_nodes, so the Nth added is /dev/hidrawN, and nodes are never erased. USB specs
 * and their sysfs paths sit in two index-parallel vectors, so addUsbInterface can derive the HID
 * identity from the parent's strings. Each node's feature handler runs on umockdev's thread and
 * shares the node's recorded requests and answer with the test thread under the node's mutex.
 */
#include "HidrawTestBed.h"

#include <umockdev.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <linux/input.h>

namespace kesto::hid::testing {

// umockdev hands back an allocated string; it is copied into m_root and then freed.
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
    m_nodes.clear(); // their handlers go before the test bed
    g_object_unref(m_testbed);
}

// Vendor, product and the device strings become sysfs attributes, and DEVTYPE becomes a udev
// property. The spec and the returned path are appended together, which keeps m_usb and m_usbPaths
// index-parallel for usbSpec.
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
    // The interface is named after the last path component, so a device at ".../1-1" gets
    // interface 0 as "1-1:1.0".
    const std::string usbName = usbSysPath.substr(usbSysPath.rfind('/') + 1);
    const std::string interfaceName = usbName + ":1." + std::to_string(interfaceNumber);
    char number[8];
    // Two lowercase hex digits: interface 1 gives "01" and interface 10 gives "0a".
    std::snprintf(number, sizeof number, "%02x", interfaceNumber);
    gchar *interfacePath = umockdev_testbed_add_device(m_testbed, "usb", interfaceName.c_str(), usbSysPath.c_str(),
                                                       "bInterfaceNumber", number, nullptr, "DEVTYPE", "usb_interface",
                                                       nullptr);
    // What the HID core derives from the USB device, as the kernel spells it.
    const UsbDeviceSpec &spec = usbSpec(usbSysPath);
    // sysfs ids are lowercase, while the HID core writes them in uppercase: "2e5a" becomes "2E5A".
    const auto upper = [](std::string text) {
        for (char &c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string vendor = upper(spec.idVendor), product = upper(spec.idProduct);
    // The counter is shared with addBareHid, so HID device names stay unique across both kinds.
    // For example, "0003:2E5A:0101.1" is built from the same bus number as BUS_USB.
    const std::string hidName = "0003:" + vendor + ":" + product + "." + std::to_string(m_nextInterface++);
    // HID_ID pads each id to eight hex digits, for example "0003:00002E5A:00000101".
    const std::string hidId = "0003:0000" + vendor + ":0000" + product;
    sim::HidrawNode::Identity identity;
    identity.descriptor = std::move(descriptor);
    identity.devinfo.bustype = BUS_USB;
    // The ids are parsed from the spec's hex text, such as "2e5a" to 0x2E5A.
    identity.devinfo.vendor = std::int16_t(std::stoul(spec.idVendor, nullptr, 16));
    identity.devinfo.product = std::int16_t(std::stoul(spec.idProduct, nullptr, 16));
    identity.name = spec.manufacturer + " " + spec.product;
    identity.uniq = spec.serial;
    gchar *hidPath = umockdev_testbed_add_device(m_testbed, "hid", hidName.c_str(), interfacePath, nullptr, "HID_ID",
                                                 hidId.c_str(), "HID_NAME", identity.name.c_str(), "HID_UNIQ",
                                                 spec.serial.c_str(), nullptr);
    // hidPath becomes a std::string at this call, so freeing it afterwards is fine.
    const int node = addHidraw(hidPath, std::move(identity));
    g_free(hidPath);
    g_free(interfacePath);
    return node;
}

// Throws when the path was never returned by addUsbDevice, so an interface cannot be added under
// an unknown parent.
const UsbDeviceSpec &HidrawTestBed::usbSpec(const std::string &usbSysPath) const
{
    for (std::size_t i = 0; i < m_usbPaths.size(); ++i) {
        if (m_usbPaths[i] == usbSysPath)
            return m_usb[i];
    }
    throw std::runtime_error("unknown USB device " + usbSysPath);
}

// Has no parent device. The HID_ID string is the only source of the bus and ids, and the name
// "hid-N" comes from the shared counter.
int HidrawTestBed::addBareHid(const std::string &hidId, const std::string &hidName, const std::string &hidUniq,
                              std::vector<std::uint8_t> descriptor)
{
    const std::string name = "hid-" + std::to_string(m_nextInterface++);
    gchar *hidPath = umockdev_testbed_add_device(m_testbed, "hid", name.c_str(), nullptr, nullptr, "HID_ID", hidId.c_str(),
                                                 "HID_NAME", hidName.c_str(), "HID_UNIQ", hidUniq.c_str(), nullptr);
    sim::HidrawNode::Identity identity;
    identity.descriptor = std::move(descriptor);
    unsigned bus = 0, vendor = 0, product = 0;
    // devinfo is filled only when all three hex fields parse. "0005:0000046D:0000B342" gives bus
    // 5, vendor 0x46D and product 0xB342; anything else leaves the default-constructed values.
    if (std::sscanf(hidId.c_str(), "%x:%x:%x", &bus, &vendor, &product) == 3) {
        identity.devinfo.bustype = bus;
        identity.devinfo.vendor = std::int16_t(vendor);
        identity.devinfo.product = std::int16_t(product);
    }
    identity.name = hidName;
    identity.uniq = hidUniq;
    const int node = addHidraw(hidPath, std::move(identity));
    g_free(hidPath);
    return node;
}

int HidrawTestBed::addHidraw(const std::string &hidSysPath, sim::HidrawNode::Identity identity)
{
    // The number is the count of nodes so far, so the first node is 0, matching devNode's
    // /dev/hidraw0.
    const int number = int(m_nodes.size());
    auto node = std::make_unique<Node>();
    // The handler keeps a raw pointer, because the Node lives behind a unique_ptr whose address
    // does not move when m_nodes grows.
    Node *raw = node.get();
    node->hidraw = std::make_unique<sim::HidrawNode>(
        m_testbed, m_root, number, std::move(identity), [raw](bool set, std::vector<std::uint8_t> &report) {
            std::lock_guard lock(raw->mutex);
            // Set requests are recorded whole, id byte included, and always succeed.
            if (set) {
                raw->sentFeatures.push_back(report);
                return 0;
            }
            // Get requests record the buffer length including the id byte. A 265-byte request with
            // a 264-byte answer fills bytes 1 to 264; a shorter answer leaves the tail as the
            // caller sent it, and an empty buffer gets nothing.
            raw->getSizes.push_back(report.size());
            // The id byte stays as the caller sent it.
            const std::size_t count = report.empty() ? 0 : std::min(raw->featureAnswer.size(), report.size() - 1);
            std::copy_n(raw->featureAnswer.begin(), count, report.begin() + 1);
            return 0;
        });
    // The node is published only once its handler is in place, so a request cannot arrive before
    // it can be answered.
    node->hidraw->publish(hidSysPath);
    m_nodes.push_back(std::move(node));
    return number;
}

void HidrawTestBed::uevent(int node, const char *action)
{
    umockdev_testbed_uevent(m_testbed, sysPath(node).c_str(), action);
}

void HidrawTestBed::sendInput(int node, const std::vector<std::uint8_t> &report)
{
    // Same as offerInput, but a lost report is an error here.
    if (!m_nodes.at(std::size_t(node))->hidraw->sendInput(report))
        throw std::runtime_error("input report write failed");
}

bool HidrawTestBed::offerInput(int node, const std::vector<std::uint8_t> &report)
{
    return m_nodes.at(std::size_t(node))->hidraw->sendInput(report);
}

void HidrawTestBed::unplug(int node)
{
    sim::HidrawNode &hidraw = *m_nodes.at(std::size_t(node))->hidraw;
    // Marking the node gone first makes every request fail from here on. The reader is woken only
    // after the remove uevent, and the sysfs entry goes last.
    hidraw.markGone();
    // The uevent needs the device still in /sys.
    uevent(node, "remove");
    hidraw.wakeReader();
    umockdev_testbed_remove_device(m_testbed, hidraw.sysPath().c_str());
}

std::vector<std::vector<std::uint8_t>> HidrawTestBed::sentFeatures(int node) const
{
    // Returns a copy taken under the lock, because the handler thread may be appending at the same
    // time.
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
