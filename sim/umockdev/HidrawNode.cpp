#include "HidrawNode.h"

#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesto::sim {

namespace {

// A reader that is not reading must not lose the last reports before it does: hidraw
// keeps 64 per handle and drops the newest when full; a packet pipe holds one report per
// page and a full one refuses the write.
constexpr int PipeReports = 64;

// A write to a pipe whose reader closed it: EPIPE, without the SIGPIPE that would end the
// process. The signal goes to the writing thread, so blocking it there and taking it back
// leaves the rest of the process alone.
ssize_t writeToReader(int fd, std::span<const std::uint8_t> bytes)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    const int error = errno;
    if (written < 0 && error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec now{};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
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

void replyDescriptor(UMockdevIoctlClient *client, const std::vector<std::uint8_t> &descriptor)
{
    UMockdevIoctlData *data = clientBuffer(client, sizeof(hidraw_report_descriptor));
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::uint32_t asked = 0;
    std::memcpy(&asked, data->data, sizeof asked);
    // As the kernel: as much as the caller asks for, at most what there is.
    std::vector<guint8> copy(descriptor.begin(), descriptor.begin() + std::ptrdiff_t(std::min<std::size_t>(asked, descriptor.size())));
    umockdev_ioctl_data_update(data, offsetof(hidraw_report_descriptor, value), copy.data(), gint(copy.size()));
    g_object_unref(data);
    umockdev_ioctl_client_complete(client, 0, 0);
}

void replyFeature(UMockdevIoctlClient *client, const HidrawNode::FeatureHandler &features, std::size_t size, bool set)
{
    UMockdevIoctlData *data = clientBuffer(client, size);
    if (!data) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
    }
    std::vector<std::uint8_t> report(data->data, data->data + size);
    const int error = features(set, report);
    if (!error && !set)
        umockdev_ioctl_data_update(data, 0, report.data(), gint(std::min(report.size(), size)));
    g_object_unref(data);
    umockdev_ioctl_client_complete(client, error ? -1 : long(size), error);
}

} // namespace

// The signal handlers, with access to the node.
struct HidrawNodeHandlers {
    static gboolean ioctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
    {
        HidrawNode &node = *static_cast<HidrawNode *>(userData);
        const HidrawNode::Identity &id = node.m_identity;
        const gulong request = umockdev_ioctl_client_get_request(client);
        const std::size_t size = _IOC_SIZE(request);
        const unsigned nr = _IOC_NR(request);
        std::lock_guard lock(node.m_mutex);
        if (!node.m_present) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
        } else if (request == HIDIOCGRDESCSIZE) {
            const int length = int(id.descriptor.size());
            replyWith(client, sizeof length, &length, sizeof length, 0);
        } else if (request == HIDIOCGRDESC) {
            replyDescriptor(client, id.descriptor);
        } else if (request == HIDIOCGRAWINFO) {
            replyWith(client, sizeof id.devinfo, &id.devinfo, sizeof id.devinfo, 0);
        } else if (_IOC_TYPE(request) != 'H') {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
        } else if (nr == _IOC_NR(HIDIOCGRAWNAME(0))) {
            replyText(client, size, id.name);
        } else if (nr == _IOC_NR(HIDIOCGRAWPHYS(0))) {
            replyText(client, size, id.phys);
        } else if (nr == _IOC_NR(HIDIOCGRAWUNIQ(0))) {
            replyText(client, size, id.uniq);
        } else if (nr == _IOC_NR(HIDIOCSFEATURE(0)) || nr == _IOC_NR(HIDIOCGFEATURE(0))) {
            replyFeature(client, node.m_features, size, nr == _IOC_NR(HIDIOCSFEATURE(0)));
        } else {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
        }
        return TRUE;
    }

    // Reads go to the pipe while the device is present (a delayed answer here would hold
    // umockdev's per-fd lock and block ioctls from other threads); afterwards EIO, as hidraw.
    static gboolean read(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
    {
        HidrawNode &node = *static_cast<HidrawNode *>(userData);
        std::lock_guard lock(node.m_mutex);
        if (node.m_present)
            return FALSE;
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }

    // The devices have no output report: the firmware stalls one. Left unanswered, the
    // bytes would land in the pipe and come back as input.
    static gboolean write(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
    {
        HidrawNode &node = *static_cast<HidrawNode *>(userData);
        std::lock_guard lock(node.m_mutex);
        umockdev_ioctl_client_complete(client, -1, node.m_present ? EPIPE : ENODEV);
        return TRUE;
    }

    // umockdev connects each handle after the program opened the entry, and before it
    // answers the handle's first request.
    static void connected(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
    {
        static_cast<HidrawNode *>(userData)->claimSpare(client);
    }

    static void vanished(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer userData)
    {
        static_cast<HidrawNode *>(userData)->releaseHandle(client);
    }
};

HidrawNode::HidrawNode(UMockdevTestbed *testbed, const std::string &rootDir, int number, Identity identity, FeatureHandler features)
    : m_testbed(testbed), m_root(rootDir), m_number(number), m_devnode("/dev/hidraw" + std::to_string(number)),
      m_identity(std::move(identity)), m_features(std::move(features))
{
    m_spare = makePipe();
    // The last node of the test bed takes its /dev folder with it.
    g_mkdir_with_parents((m_root + "/dev").c_str(), 0755);
    m_handler = umockdev_ioctl_base_new();
    try {
        pointAt(m_spare.path);
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(HidrawNodeHandlers::ioctl), this);
        g_signal_connect(m_handler, "handle-read", G_CALLBACK(HidrawNodeHandlers::read), this);
        g_signal_connect(m_handler, "handle-write", G_CALLBACK(HidrawNodeHandlers::write), this);
        g_signal_connect(m_handler, "client-connected", G_CALLBACK(HidrawNodeHandlers::connected), this);
        g_signal_connect(m_handler, "client-vanished", G_CALLBACK(HidrawNodeHandlers::vanished), this);
        GError *error = nullptr;
        if (!umockdev_testbed_attach_ioctl(m_testbed, m_devnode.c_str(), m_handler, &error)) {
            const std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            throw std::runtime_error("attach_ioctl " + m_devnode + ": " + why);
        }
    } catch (...) {
        removeEntry();
        g_signal_handlers_disconnect_by_data(m_handler, this);
        g_object_unref(m_handler);
        throw;
    }
    m_attached = true;
}

HidrawNode::~HidrawNode()
{
    detach();
    // No handler may reach the node once it is freed.
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_object_unref(m_handler);
    m_spare.close();
    for (auto &[client, pipe] : m_handles)
        pipe.close();
}

HidrawNode::Pipe HidrawNode::makePipe()
{
    // umockdev makes no /dev node; the read end of a packet pipe keeps each report whole.
    int fds[2];
    if (::pipe2(fds, O_DIRECT | O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    Pipe pipe;
    pipe.readFd = fds[0];
    pipe.writeFd = fds[1];
    // A full pipe drops the report instead of stalling the device. F_SETFL replaces the
    // flags: O_DIRECT, which makes each write one packet, has to stay.
    ::fcntl(pipe.writeFd, F_SETFL, ::fcntl(pipe.writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(pipe.writeFd, F_SETPIPE_SZ, PipeReports * int(::sysconf(_SC_PAGESIZE)));
    pipe.path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(pipe.readFd);
    return pipe;
}

void HidrawNode::Pipe::close()
{
    if (readFd >= 0)
        ::close(readFd);
    if (writeFd >= 0)
        ::close(writeFd);
    readFd = writeFd = -1;
    path.clear();
}

std::string HidrawNode::pipePath() const
{
    std::lock_guard lock(m_mutex);
    return m_spare.path;
}

std::size_t HidrawNode::openHandles() const
{
    std::lock_guard lock(m_mutex);
    return m_handles.size();
}

void HidrawNode::claimSpare(UMockdevIoctlClient *client)
{
    std::lock_guard lock(m_mutex);
    if (m_spare.readFd < 0)
        return; // the entry has gone
    Pipe fresh;
    try {
        fresh = makePipe();
    } catch (const std::exception &) {
        return; // out of descriptors: this handle shares the spare with the next one
    }
    // The handle opened what the entry named; a denied entry stays denied.
    const bool entryNamedSpare = m_entryTarget == m_spare.path;
    Pipe claimed = std::exchange(m_spare, fresh);
    if (entryNamedSpare) {
        try {
            pointAtLocked(m_spare.path);
        } catch (const std::exception &) {
            // The entry went meanwhile.
        }
    }
    // From now on the handle alone reads the pipe: once it closes, a write finds no reader
    // and the handle is forgotten (umockdev does not always say when a handle vanished).
    // Closed only after the entry names the fresh spare: the entry is a link to this
    // descriptor, and a program opening the node meanwhile must still find it.
    ::close(claimed.readFd);
    claimed.readFd = -1;
    Pipe &slot = m_handles[client]; // a freed client's address may come back
    slot.close();
    slot = claimed;
}

void HidrawNode::releaseHandle(UMockdevIoctlClient *client)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(client);
    if (it == m_handles.end())
        return;
    it->second.close();
    m_handles.erase(it);
}

void HidrawNode::publish(const std::string &hidSysPath)
{
    const std::string number = std::to_string(m_number);
    const std::string majorText = std::to_string(kMajor);
    const std::string majorMinor = majorText + ":" + number;
    gchar *path = umockdev_testbed_add_device(m_testbed, "hidraw", ("hidraw/hidraw" + number).c_str(), hidSysPath.c_str(), "dev",
                                              majorMinor.c_str(), nullptr, "DEVNAME", m_devnode.c_str(), "MAJOR", majorText.c_str(),
                                              "MINOR", number.c_str(), nullptr);
    if (path)
        m_sysPath = path;
    g_free(path);
}

void HidrawNode::pointAt(const std::string &target)
{
    std::lock_guard lock(m_mutex);
    pointAtLocked(target);
}

void HidrawNode::pointAtLocked(const std::string &target)
{
    // Replaced in one step: a program opening the node meanwhile finds one or the other.
    const std::string link = m_root + m_devnode;
    const std::string staged = m_root + "/staged-hidraw" + std::to_string(m_number);
    ::unlink(staged.c_str());
    if (::symlink(target.c_str(), staged.c_str()) < 0 || ::rename(staged.c_str(), link.c_str()) < 0) {
        const int error = errno;
        ::unlink(staged.c_str());
        throw std::runtime_error("node " + link + ": " + std::strerror(error));
    }
    m_entryTarget = target;
}

bool HidrawNode::sendInput(std::span<const std::uint8_t> report)
{
    std::lock_guard lock(m_mutex);
    bool whole = true;
    for (auto it = m_handles.begin(); it != m_handles.end();) {
        const ssize_t written = writeToReader(it->second.writeFd, report);
        if (written < 0 && errno == EPIPE) {
            it->second.close(); // the handle was closed
            it = m_handles.erase(it);
            continue;
        }
        whole = written == ssize_t(report.size()) && whole;
        ++it;
    }
    return whole;
}

void HidrawNode::markGone()
{
    std::lock_guard lock(m_mutex);
    m_present = false;
}

void HidrawNode::wakeReader()
{
    std::lock_guard lock(m_mutex);
    const std::uint8_t wake = 0;
    const auto wakeOne = [&wake](const Pipe &pipe) {
        if (pipe.writeFd >= 0 && writeToReader(pipe.writeFd, std::span(&wake, 1)) < 0) {
            // A full pipe wakes the reader as well.
        }
    };
    // The spare too: a handle may have opened it and not yet connected.
    wakeOne(m_spare);
    for (const auto &[client, pipe] : m_handles)
        wakeOne(pipe);
}

void HidrawNode::removeEntry()
{
    std::lock_guard lock(m_mutex);
    ::unlink((m_root + m_devnode).c_str());
    m_spare.close();
    for (auto &[client, pipe] : m_handles)
        pipe.close();
    m_handles.clear();
}

void HidrawNode::detach()
{
    if (!m_attached)
        return;
    umockdev_testbed_detach_ioctl(m_testbed, m_devnode.c_str(), nullptr);
    m_attached = false;
}

} // namespace kesto::sim
