/*
 * Offers simulated devices as a HID platform in process: a mutex-guarded list of plugged devices
 * is scanned to enumerate nodes, and an opened node becomes a SimHidDevice handle that forwards
 * feature requests straight to its SimDevice. Devices call back into the platform under their own
 * lock, so arrivals, removals, leaves and returns are queued to the platform's thread, where
 * deviceAdded and deviceRemoved are emitted. A restart leaves in steps: postLeave schedules it for
 * the next turn or after the grace time, postLeaveAnswered brings it forward once the answer is
 * read, and leave completes it and schedules the return its plan names. Queued calls hold devices
 * weakly, so a device freed in between is skipped.
 */
#include "SimHidPlatform.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kesto::sim {

namespace {

QString errorText(int code)
{
    char buffer[256];
    // The GNU form: thread-safe, and it may return a static text instead of the buffer.
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

} // namespace

SimHidPlatform::SimHidPlatform(QObject *parent) : hid::HidPlatform(parent) {}

// The list is taken under the lock and each device is detached after the lock is released, so no
// detach runs while the platform mutex is held.
SimHidPlatform::~SimHidPlatform()
{
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard l(m_mutex);
        devices.swap(m_devices);
    }
    // After this no device posts to us; what was posted dies with this object.
    for (const auto &device : devices)
        device->detach(this);
}

void SimHidPlatform::plug(std::shared_ptr<SimDevice> device)
{
    // Attach runs before listing, so a device that throws here is never listed; the find keeps a
    // second plug of the same device from listing it twice.
    std::vector<hid::HidDeviceInfo> added = device->attach(this);
    {
        std::lock_guard l(m_mutex);
        if (std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end())
            m_devices.push_back(device);
    }
    // Arrivals are queued rather than emitted, so plug never re-enters its caller.
    announceAdded(device, std::move(added));
}

void SimHidPlatform::unplug(SimDevice &device)
{
    std::vector<hid::HidDeviceInfo> gone = device.detach(this);
    {
        std::lock_guard l(m_mutex);
        // Matches by address, so only this device object is removed.
        std::erase_if(m_devices, [&device](const auto &d) { return d.get() == &device; });
    }
    postRemoval(std::move(gone));
}

// Returns a copy, so enumerate and open walk the devices and call into them without holding the
// platform mutex.
std::vector<std::shared_ptr<SimDevice>> SimHidPlatform::devices() const
{
    std::lock_guard l(m_mutex);
    return m_devices;
}

std::vector<hid::HidDeviceInfo> SimHidPlatform::enumerate()
{
    ++m_enumerateCount;
    std::vector<hid::HidDeviceInfo> result;
    for (const auto &device : devices()) {
        std::vector<hid::HidDeviceInfo> arrived;
        // scan gives the nodes present now and fills arrived with new ones; the present ones are
        // returned, and only the new ones are announced.
        std::vector<hid::HidDeviceInfo> present = device->scan(this, &arrived);
        result.insert(result.end(), present.begin(), present.end());
        // The system would tell of it too; the controller drops what it already knows.
        announceAdded(device, std::move(arrived));
    }
    return result;
}

// Denials are never removed, so a node matched by sameNode stays denied for the platform's life.
void SimHidPlatform::denyOpen(const hid::HidDeviceInfo &node)
{
    std::lock_guard lock(m_mutex);
    m_denied.push_back(node);
}

std::unique_ptr<hid::HidDevice> SimHidPlatform::open(const hid::HidDeviceInfo &info, Error *error)
{
    {
        std::lock_guard lock(m_mutex);
        // A denied node fails with EACCES before any device is asked; otherwise the first device
        // owning the node gives the handle, and no owner gives ENODEV.
        if (std::any_of(m_denied.begin(), m_denied.end(), [&](const hid::HidDeviceInfo &d) { return d.sameNode(info); })) {
            if (error)
                *error = Error::fromErrno(EACCES, QStringLiteral("opening the node")).context(info.describe());
            return nullptr;
        }
    }
    for (const auto &device : devices()) {
        if (std::shared_ptr<SimNode> node = device->findNode(info))
            return std::make_unique<SimHidDevice>(device, std::move(node));
    }
    if (error)
        *error = Error::fromErrno(ENODEV, info.describe());
    return nullptr;
}

void SimHidPlatform::postLeave(std::weak_ptr<SimDevice> device, std::uint64_t transition, bool returnAtOnce)
{
    // With no grace the leave is queued for the next turn and an immediate return is queued right
    // after it; queued calls to one object run in order, so the return follows the leave.
    const int grace = m_leaveGraceMs;
    if (grace <= 0) {
        QMetaObject::invokeMethod(this, [this, device, transition] { leave(device, transition); }, Qt::QueuedConnection);
        if (returnAtOnce)
            QMetaObject::invokeMethod(this, [this, device] { returnNow(device, true); }, Qt::QueuedConnection);
        return;
    }
    // Unless the answer is read first, the device goes when the grace has passed.
    QMetaObject::invokeMethod(
        this,
        [this, device, transition, returnAtOnce, grace] {
            // Started inside a queued call, the timer belongs to the platform's thread whatever
            // thread posted the leave.
            QTimer::singleShot(grace, this, [this, device, transition, returnAtOnce] { leaveAndReturn(device, transition, returnAtOnce); });
        },
        Qt::QueuedConnection);
}

void SimHidPlatform::postLeaveAnswered(std::weak_ptr<SimDevice> device, std::uint64_t transition, bool returnAtOnce)
{
    // With a grace, both this call and the grace timer end in leaveAndReturn with the same
    // transition id; a return is queued only when leave reports the device left.
    if (m_leaveGraceMs <= 0)
        return; // leaving in the next turn anyway
    QMetaObject::invokeMethod(
        this, [this, device, transition, returnAtOnce] { leaveAndReturn(device, transition, returnAtOnce); }, Qt::QueuedConnection);
}

void SimHidPlatform::leaveAndReturn(const std::weak_ptr<SimDevice> &device, std::uint64_t transition, bool returnAtOnce)
{
    if (leave(device, transition) && returnAtOnce)
        QMetaObject::invokeMethod(this, [this, device] { returnNow(device, true); }, Qt::QueuedConnection);
}

void SimHidPlatform::postRemoval(std::vector<hid::HidDeviceInfo> infos)
{
    if (infos.empty())
        return;
    // The infos are moved into the queued call, which emits one removal per node on the platform's
    // thread.
    QMetaObject::invokeMethod(
        this,
        [this, infos = std::move(infos)] {
            for (const hid::HidDeviceInfo &info : infos)
                Q_EMIT deviceRemoved(info);
        },
        Qt::QueuedConnection);
}

void SimHidPlatform::announceAdded(const std::shared_ptr<SimDevice> &device, std::vector<hid::HidDeviceInfo> infos)
{
    if (infos.empty())
        return;
    // Holding the device weakly keeps a queued announcement from keeping an unplugged device
    // alive.
    QMetaObject::invokeMethod(
        this,
        [this, weak = std::weak_ptr<SimDevice>(device), infos = std::move(infos)] {
            // A node that left again before this ran is not announced: its removal follows.
            const std::shared_ptr<SimDevice> d = weak.lock();
            for (const hid::HidDeviceInfo &info : infos)
                if (d && d->findNode(info))
                    Q_EMIT deviceAdded(info);
        },
        Qt::QueuedConnection);
}

bool SimHidPlatform::leave(const std::weak_ptr<SimDevice> &weak, std::uint64_t transition)
{
    const std::shared_ptr<SimDevice> device = weak.lock();
    if (!device)
        return false;
    SimReturnPlan plan;
    // completeLeave takes the transition id and fills the plan; an empty result counts as no
    // leave, so nothing is emitted or scheduled.
    const std::vector<hid::HidDeviceInfo> gone = device->completeLeave(this, transition, &plan);
    if (gone.empty())
        return false;
    // Already on the platform's thread, inside a posted call: emitted at once.
    for (const hid::HidDeviceInfo &info : gone)
        Q_EMIT deviceRemoved(info);
    // An AfterMs plan brings the device back after that many milliseconds, as a non-immediate
    // return.
    if (plan.kind == SimReturnPlan::AfterMs)
        QTimer::singleShot(static_cast<int>(plan.amount), this, [this, weak] { returnNow(weak, false); });
    return true;
}

void SimHidPlatform::returnNow(const std::weak_ptr<SimDevice> &weak, bool immediate)
{
    const std::shared_ptr<SimDevice> device = weak.lock();
    if (!device)
        return;
    // Emits an arrival for each node tryReturn gives back; a destroyed device is skipped above.
    for (const hid::HidDeviceInfo &info : device->tryReturn(this, false, immediate))
        Q_EMIT deviceAdded(info);
}

// --- the handle ---

SimHidDevice::SimHidDevice(std::shared_ptr<SimDevice> device, std::shared_ptr<SimNode> node)
    : m_device(std::move(device)), m_node(std::move(node)), m_featureLength(m_device->featureReportLength())
{
    // Only an input interface gets a channel, subscribed to the node so input reports reach the
    // handler set later.
    if (m_node->iface() == SimInterface::Input) {
        m_channel = std::make_shared<SimInputChannel>();
        m_node->subscribe(m_channel);
    }
}

SimHidDevice::~SimHidDevice()
{
    if (m_channel) {
        // Unsubscribing first stops the node from delivering to the channel before it shuts down.
        m_node->unsubscribe(m_channel.get());
        m_channel->shutdown();
    }
}

int SimHidDevice::inputReportLength() const { return m_node->iface() == SimInterface::Input ? SimInputReportLength : 0; }

// The length was taken from the device at open; an input interface reports 0.
int SimHidDevice::featureReportLength() const { return m_node->iface() == SimInterface::Feature ? m_featureLength : 0; }

bool SimHidDevice::fail(int errorCode)
{
    // Stores the code and returns false, so err == 0 || fail(err) gives the call's result in one
    // expression.
    m_lastError.store(errorCode);
    return false;
}

bool SimHidDevice::setFeature(std::span<const std::uint8_t> report)
{
    const int err = m_device->featureSet(*m_node, report);
    return err == 0 || fail(err);
}

bool SimHidDevice::getFeature(std::span<std::uint8_t> report)
{
    const int err = m_device->featureGet(*m_node, report);
    return err == 0 || fail(err);
}

// Describes the latest failure only; a later success does not clear it.
QString SimHidDevice::lastErrorText() const { return errorText(m_lastError.load()); }

void SimHidDevice::setInputHandler(InputHandler handler)
{
    // A feature interface has no channel, so the handler is dropped.
    if (m_channel)
        m_channel->setHandler(std::move(handler));
}

} // namespace kesto::sim
