/*
 * Implements the platform on Linux. It finds hidraw nodes through udev, reads their identities
 * from the USB or HID parent devices, and turns udev monitor events into add and remove signals.
 * Opening a node reads and parses its report descriptor for the report lengths and input
 * numbering, and creates an eventfd that wakes the device's reader thread. Each opened device
 * shares a NodeState with the platform, which holds it only weakly. A remove event or a "gone"
 * errno marks that state, so isGone reflects an unplug however it was noticed.
 */
#include "HidrawPlatform.h"

#include "HidLog.h"
#include "HidReportDescriptor.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kesto::hid {

// Shared between the platform, which holds a weak reference, and one open device. gone is atomic
// because the monitor, request callers and the reader thread all store to it.
struct HidrawPlatform::NodeState {
    std::uint32_t instanceId = 0;
    QString path;
    std::atomic<bool> gone{false};
};

namespace {

QString errnoText(int code)
{
    // The GNU strerror_r returns the text, which may point into buffer or to a static string, so
    // its return value is used rather than buffer.
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

// The longest report hidraw hands to a reader (the kernel's HID_MAX_BUFFER_SIZE).
constexpr std::size_t HidrawMaxReportSize = 4096;

// The errors with which the kernel answers requests on a node whose device has left.
bool meansGone(int code)
{
    return code == ENODEV || code == ENXIO || code == ESHUTDOWN;
}

QString attribute(udev_device *device, const char *name)
{
    const char *value = udev_device_get_sysattr_value(device, name);
    // A missing attribute yields an empty string. Surrounding whitespace is dropped.
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

std::optional<std::uint16_t> hexId(const QString &text)
{
    // Rejects non-hex text and values wider than 16 bits: "2e5a" gives 0x2E5A, "12345" gives
    // nothing.
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return std::uint16_t(value);
}

std::uint32_t nodeInstanceId(udev_device *device)
{
    const dev_t number = udev_device_get_devnum(device);
    // The node's device number packed into the 32-bit form instanceIdOf builds, so the id stays
    // the same while the node exists.
    return HidrawPlatform::instanceIdOf(major(number), minor(number));
}

// Nodes without a device file are skipped. The USB parent is preferred for the ids and strings,
// and the HID parent fills whatever it left empty.
std::optional<HidDeviceInfo> infoOf(udev_device *device)
{
    const char *node = udev_device_get_devnode(device);
    if (!node)
        return std::nullopt;
    HidDeviceInfo info;
    info.path = QString::fromLocal8Bit(node);
    info.instanceId = nodeInstanceId(device);

    // The parents belong to the child: no unref.
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    bool haveIds = false;
    if (usb) {
        const auto vendor = hexId(attribute(usb, "idVendor"));
        const auto product = hexId(attribute(usb, "idProduct"));
        if (vendor && product) {
            info.vendorId = *vendor;
            info.productId = *product;
            haveIds = true;
        }
        info.product = attribute(usb, "product");
        info.manufacturer = attribute(usb, "manufacturer");
        info.serialNumber = attribute(usb, "serial");
    }
    // Devices off USB (Bluetooth, I2C) have only what the HID core knows.
    if (hid) {
        if (!haveIds) {
            // HID_ID is "bus:vendor:product", each part in hexadecimal.
            const QStringList parts = QString::fromLatin1(udev_device_get_property_value(hid, "HID_ID")).split(u':');
            // Ids are taken only from exactly three parts, e.g. "0003:00001234:00005678" gives
            // vendor 0x1234 and product 0x5678.
            if (parts.size() == 3) {
                bool vendorOk = false, productOk = false;
                const uint vendor = parts[1].toUInt(&vendorOk, 16);
                const uint product = parts[2].toUInt(&productOk, 16);
                // Parts wider than 16 bits leave both ids at 0 rather than being truncated.
                if (vendorOk && productOk && vendor <= 0xFFFF && product <= 0xFFFF) {
                    info.vendorId = std::uint16_t(vendor);
                    info.productId = std::uint16_t(product);
                }
            }
        }
        if (info.product.isEmpty())
            info.product = QString::fromUtf8(udev_device_get_property_value(hid, "HID_NAME"));
        if (info.serialNumber.isEmpty())
            info.serialNumber = QString::fromUtf8(udev_device_get_property_value(hid, "HID_UNIQ"));
    }
    return info;
}

// Owns the node's file descriptor and the reader's eventfd and closes both in its destructor. All
// its request failures pass through fail, which keeps the node's gone flag and lastError up to
// date.
class HidrawDevice final : public HidDevice {
public:
    HidrawDevice(HidDeviceInfo info, int fd, int wakeFd, const HidReportDescriptor &descriptor,
                 std::shared_ptr<HidrawPlatform::NodeState> node)
        : m_info(std::move(info)), m_fd(fd), m_wakeFd(wakeFd), m_lengths(descriptor.lengths),
          m_inputNumbered(descriptor.inputNumbered), m_node(std::move(node))
    {
    }

    ~HidrawDevice() override
    {
        // The reader is stopped and joined first, so it is no longer polling or reading the
        // descriptors closed below.
        stopReader();
        ::close(m_wakeFd);
        ::close(m_fd);
    }

    const HidDeviceInfo &info() const override { return m_info; }
    int inputReportLength() const override { return m_lengths.input; }
    int outputReportLength() const override { return m_lengths.output; }
    int featureReportLength() const override { return m_lengths.feature; }

    bool setFeature(std::span<const std::uint8_t> report) override
    {
        // Anything outside 1..16383 bytes cannot be encoded in the request, so it is refused with
        // EINVAL before the kernel sees it.
        if (!fitsRequest(report.size()))
            return fail(EINVAL, "set-feature request");
        qCDebug(lcKestoHid, "%s: set feature: %s", qUtf8Printable(m_name), reportHex(report).constData());
        // The request is read-write for the kernel; never hand it the caller's const bytes.
        std::vector<std::uint8_t> buffer(report.begin(), report.end());
        if (::ioctl(m_fd, HIDIOCSFEATURE(buffer.size()), buffer.data()) < 0)
            return fail(errno, "set-feature request");
        return true;
    }

    bool getFeature(std::span<std::uint8_t> report) override
    {
        if (!fitsRequest(report.size()))
            return fail(EINVAL, "get-feature request");
        // The kernel fills report in place, so report[0] must already hold the id. The bytes are
        // logged only after success.
        if (::ioctl(m_fd, HIDIOCGFEATURE(report.size()), report.data()) < 0)
            return fail(errno, "get-feature request");
        qCDebug(lcKestoHid, "%s: get feature: %s", qUtf8Printable(m_name), reportHex(report).constData());
        return true;
    }

    int lastErrorCode() const override { return m_lastError.errnum(); }
    // Text appears only when m_lastError tests true. Otherwise it is empty.
    QString lastErrorText() const override { return m_lastError ? errnoText(m_lastError.errnum()) : QString(); }
    Error lastError() const override { return m_lastError; }
    bool isGone() const override { return m_node->gone.load(); }

    // The old reader is stopped before the handler changes, which keeps m_handler from being
    // written while a reader calls it.
    void setInputHandler(InputHandler handler) override
    {
        stopReader();
        m_handler = std::move(handler);
        // No reader starts when the handler is empty, the descriptor declares no input report, or
        // the node has already left.
        if (m_handler && m_lengths.input > 0 && !isGone())
            m_reader = std::thread([this] { readLoop(); });
    }

private:
    // The length travels in the 14-bit size field of the request number.
    static bool fitsRequest(std::size_t size) { return size > 0 && size < (1u << _IOC_SIZEBITS); }

    // Returns false in every case, so each request can end with "return fail(...)".
    bool fail(int code, const char *request)
    {
        if (meansGone(code))
            m_node->gone.store(true);
        m_lastError = Error::fromErrno(code, QLatin1String(request));
        // Unplugged while the request waited: the kernel may still have said EPIPE or EIO.
        if (isGone())
            m_lastError = Error(ErrorKind::Gone, m_lastError.message(), code);
        qCDebug(lcKestoHid, "%s: %s failed: %s", qUtf8Printable(m_name), request, qUtf8Printable(errnoText(code)));
        return false;
    }

    // Writes to the eventfd to wake the reader's poll, retrying on EINTR, and joins the thread. It
    // then reads the counter back to zero, so a later reader is not woken at once. The nonblocking
    // eventfd makes that read end with EAGAIN instead of waiting.
    void stopReader()
    {
        if (!m_reader.joinable())
            return;
        const std::uint64_t one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_reader.join();
        std::uint64_t drained = 0;
        while (::read(m_wakeFd, &drained, sizeof drained) < 0 && errno == EINTR) {
        }
    }

    void readLoop()
    {
        // hidraw hands over each report as the device sent it: numbered reports start
        // with their id, unnumbered ones carry no id byte at all. A device may send more or
        // less than its descriptor says; the buffer takes the longest report hidraw hands
        // over, so the true length reaches the handler instead of a cut copy.
        std::vector<std::uint8_t> buffer(HidrawMaxReportSize);
        // Entry 0 is the device and entry 1 the wake-up. An infinite timeout is used because only
        // the eventfd ends the wait.
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        for (;;) {
            // A poll failure other than EINTR ends the reader, because waiting again would fail
            // the same way.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // A wake-up ends the reader even when input is pending, and so does an invalid device
            // descriptor.
            if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL))
                return;
            // Nothing on either descriptor: wait again.
            if (fds[0].revents == 0)
                continue;
            // After an unplug poll reports an error and read() says EIO.
            const ssize_t count = ::read(m_fd, buffer.data(), buffer.size());
            if (count < 0) {
                const int code = errno;
                // EAGAIN can follow poll on the nonblocking node when the report was already
                // taken. Both cases just wait again.
                if (code == EINTR || code == EAGAIN)
                    continue;
                if (code == EIO || meansGone(code))
                    m_node->gone.store(true);
                qCInfo(lcKestoHid, "%s: input reader ends: %s", qUtf8Printable(m_name), qUtf8Printable(errnoText(code)));
                return;
            }
            if (count == 0)
                return; // end of stream: nothing more can come, and polling again would spin
            qCDebug(lcKestoHid, "%s: input report: %s", qUtf8Printable(m_name),
                    reportHex(std::span<const std::uint8_t>(buffer.data(), std::size_t(count))).constData());
            // With numbered input, a read of 9 bytes with id 2 reaches the handler as (2, 8
            // bytes). count is at least 1 here, so count - 1 cannot wrap.
            if (m_inputNumbered)
                m_handler(buffer[0], std::span<const std::uint8_t>(buffer.data() + 1, std::size_t(count) - 1));
            else
                m_handler(0, std::span<const std::uint8_t>(buffer.data(), std::size_t(count)));
        }
    }

    const HidDeviceInfo m_info;
    const int m_fd;
    const int m_wakeFd;
    const HidReportLengths m_lengths;
    const bool m_inputNumbered;
    const std::shared_ptr<HidrawPlatform::NodeState> m_node;
    // Initialised after m_info because it is declared later, so describe() sees the final info.
    const QString m_name = m_info.describe();
    Error m_lastError; // the errno and its text come from here
    InputHandler m_handler; // written only while no reader runs
    // Started only by setInputHandler and ended only by stopReader.
    std::thread m_reader;
};

} // namespace

// For example, major 241 and minor 3 give 0xF103. Major 1 and minor 0x1234 give 0x34 | 0x100 |
// 0x1200000 = 0x1200134.
std::uint32_t HidrawPlatform::instanceIdOf(unsigned majorNumber, unsigned minorNumber)
{
    // The kernel's 32-bit dev_t: 12 bits of major, 20 of minor, minor's low byte lowest.
    return (minorNumber & 0xFFu) | ((majorNumber & 0xFFFu) << 8) | ((minorNumber & ~0xFFu) << 12);
}

// A failure at any step leaves a platform that sends no signals. Without m_udev, enumerate also
// finds nothing.
HidrawPlatform::HidrawPlatform(QObject *parent) : HidPlatform(parent), m_udev(udev_new())
{
    if (!m_udev)
        return;
    // "udev" rather than "kernel": the node exists and its properties are complete once
    // udev has processed the event.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        return;
    }
    // The notifier fires on the thread this object lives on, so readMonitor and its signals run
    // there.
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HidrawPlatform::readMonitor);
}

HidrawPlatform::~HidrawPlatform()
{
    // The notifier is deleted before the monitor is released, so it stops watching the monitor's
    // descriptor before that descriptor goes.
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

std::vector<HidDeviceInfo> HidrawPlatform::enumerate()
{
    std::vector<HidDeviceInfo> found;
    if (!m_udev)
        return found;
    udev_enumerate *scan = udev_enumerate_new(m_udev);
    if (!scan)
        return found;
    udev_enumerate_add_match_subsystem(scan, "hidraw");
    udev_enumerate_scan_devices(scan);
    udev_list_entry *entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan))
    {
        // infoOf copies what it needs into a value, so the device reference can be released right
        // after it.
        udev_device *device = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(entry));
        if (!device)
            continue;
        if (auto info = infoOf(device))
            found.push_back(std::move(*info));
        udev_device_unref(device);
    }
    udev_enumerate_unref(scan);
    return found;
}

std::unique_ptr<HidDevice> HidrawPlatform::open(const HidDeviceInfo &info, Error *error)
{
    // Each failure goes through refuse, which names the node in the error, logs it and fills
    // *error when given. Every path after the open closes fd first.
    const auto refuse = [&](Error why) -> std::unique_ptr<HidDevice> {
        why.addContext(info.describe());
        qCDebug(lcKestoHid, "%s", qUtf8Printable(why.message()));
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    // Non-blocking so that the reader can only ever wait in poll(), where a wake-up reaches it.
    const int fd = ::open(info.path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refuse(Error::fromErrno(errno, QStringLiteral("opening the node")));

    int size = 0;
    hidraw_report_descriptor raw{};
    bool readOk = ::ioctl(fd, HIDIOCGRDESCSIZE, &size) >= 0;
    // raw.value has room for HID_MAX_DESCRIPTOR_SIZE bytes, so a larger reported size is refused.
    // errno is set so the shared failure path below reports EINVAL.
    if (readOk && (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)) {
        errno = EINVAL;
        readOk = false;
    }
    if (readOk) {
        raw.size = std::uint32_t(size);
        readOk = ::ioctl(fd, HIDIOCGRDESC, &raw) >= 0;
    }
    if (!readOk) {
        const int code = errno;
        ::close(fd);
        return refuse(Error::fromErrno(code, QStringLiteral("reading the report descriptor")));
    }
    std::string why;
    const auto descriptor = HidReportDescriptor::parse(std::span<const std::uint8_t>(raw.value, raw.size), &why);
    if (!descriptor) {
        ::close(fd);
        return refuse(Error(ErrorKind::Protocol, QStringLiteral("the report descriptor is malformed: %1").arg(QString::fromStdString(why))));
    }
    // A feature report longer than kMaxFeatureReportLength is refused with Invalid before any
    // device object exists.
    if (descriptor->lengths.feature > kMaxFeatureReportLength) {
        ::close(fd);
        return refuse(Error(ErrorKind::Invalid, QStringLiteral("Feature report of %1 bytes is longer than the %2 bytes a command record can fill.")
                                                    .arg(descriptor->lengths.feature)
                                                    .arg(kMaxFeatureReportLength)));
    }
    // Nonblocking, so the drain in stopReader cannot hang when the counter is already zero.
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int code = errno;
        ::close(fd);
        return refuse(Error::fromErrno(code, QStringLiteral("making the reader's wake-up")));
    }

    qCDebug(lcKestoHid, "%s: opened; report lengths: input %d, output %d, feature %d", qUtf8Printable(info.describe()),
            descriptor->lengths.input, descriptor->lengths.output, descriptor->lengths.feature);
    auto node = std::make_shared<NodeState>();
    node->instanceId = info.instanceId;
    node->path = info.path;
    // Entries of devices already destroyed are dropped here, so m_opened grows only with the
    // devices still open.
    std::erase_if(m_opened, [](const std::weak_ptr<NodeState> &n) { return n.expired(); });
    m_opened.push_back(node);
    return std::make_unique<HidrawDevice>(info, fd, wakeFd, *descriptor, std::move(node));
}

void HidrawPlatform::readMonitor()
{
    // Drains every pending event in one activation. The receive call returns null once none is
    // left.
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        const char *action = udev_device_get_action(device);
        if (action && std::strcmp(action, "add") == 0) {
            // Nodes that infoOf cannot describe, those without a device file, are not announced.
            if (const auto info = infoOf(device)) {
                qCInfo(lcKestoHid, "%s: added (%s)", qUtf8Printable(info->describe()), qUtf8Printable(info->product));
                Q_EMIT deviceAdded(*info);
            }
        } else if (action && std::strcmp(action, "remove") == 0) {
            // Only the node is left to name the interface by.
            HidDeviceInfo info;
            info.instanceId = nodeInstanceId(device);
            if (const char *node = udev_device_get_devnode(device))
                info.path = QString::fromLocal8Bit(node);
            for (const auto &weak : m_opened) {
                const auto opened = weak.lock();
                // Open devices are matched by path when the event names one, otherwise by
                // instanceId. A match marks the shared state, so isGone turns true even before a
                // request fails.
                if (opened && (info.path.isEmpty() ? opened->instanceId == info.instanceId : opened->path == info.path))
                    opened->gone.store(true);
            }
            qCInfo(lcKestoHid, "%s: removed", qUtf8Printable(info.path));
            // Emitted for every removed hidraw node, whether or not it was opened here.
            Q_EMIT deviceRemoved(info);
        }
        udev_device_unref(device);
    }
}

std::shared_ptr<HidPlatform> createDefaultHidPlatform()
{
    // Gives the hidraw and udev backend, built with no parent.
    return std::make_shared<HidrawPlatform>();
}

} // namespace kesto::hid
