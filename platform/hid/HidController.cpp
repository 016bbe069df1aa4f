/*
 * Keeps a list of present HID interfaces and turns the platform's add and remove signals, and
 * explicit re-scans, into one arrival or removal callback per interface. Both paths end in
 * handleAdded and handleRemoved, which match entries in m_known by node identity, so an interface
 * seen by a signal and again by a scan is reported only once. Opening a device is left to the
 * platform.
 */
#include "HidPlatform.h"

#include <algorithm>

namespace kesto::hid {

HidController::HidController(std::shared_ptr<HidPlatform> platform, QObject *parent)
    : QObject(parent), m_platform(std::move(platform))
{
    connect(m_platform.get(), &HidPlatform::deviceAdded, this, &HidController::handleAdded);
    connect(m_platform.get(), &HidPlatform::deviceRemoved, this, &HidController::handleRemoved);
}

HidController::~HidController() = default;

void HidController::setHandlers(Handler onArrival, Handler onRemoval)
{
    m_onArrival = std::move(onArrival);
    m_onRemoval = std::move(onRemoval);
}

void HidController::refresh()
{
    const std::vector<HidDeviceInfo> now = m_platform->enumerate();
    const auto present = [&now](const HidDeviceInfo &k) {
        return std::any_of(now.begin(), now.end(), [&k](const HidDeviceInfo &n) { return n.sameNode(k); });
    };
    // Removals are gathered first and applied after the loop because handleRemoved erases from
    // m_known, the vector being walked. Removals are also reported before arrivals.
    std::vector<HidDeviceInfo> gone;
    for (const HidDeviceInfo &k : m_known) {
        if (!present(k))
            gone.push_back(k);
    }
    for (const HidDeviceInfo &g : gone)
        handleRemoved(g);
    for (const HidDeviceInfo &n : now)
        handleAdded(n);
}

void HidController::handleAdded(const HidDeviceInfo &info)
{
    const auto known = std::find_if(m_known.begin(), m_known.end(), [&info](const HidDeviceInfo &k) { return k.sameNode(info); });
    if (known != m_known.end())
        return;
    m_known.push_back(info);
    if (m_onArrival)
        m_onArrival(info);
}

void HidController::handleRemoved(const HidDeviceInfo &info)
{
    // The platform may know only the node of a removed interface; report what was known of it.
    const auto known = std::find_if(m_known.begin(), m_known.end(), [&info](const HidDeviceInfo &k) {
        // An empty path matches by instanceId alone. A non-zero instanceId needs both parts to
        // match. Otherwise only the path counts, so {instanceId 0, "/dev/hidraw3"} matches by
        // path.
        if (info.path.isEmpty())
            return k.instanceId == info.instanceId;
        // Node names come back with a new device; the instance tells them apart when known.
        return info.instanceId != 0 ? k.sameNode(info) : k.path == info.path;
    });
    if (known == m_known.end())
        return;
    // The entry is copied before the erase, so the handler gets the full stored info rather than
    // the bare node identity of the notification.
    const HidDeviceInfo removed = *known;
    m_known.erase(known);
    if (m_onRemoval)
        m_onRemoval(removed);
}

std::unique_ptr<HidDevice> HidController::checkOut(const HidDeviceInfo &info, Error *error)
{
    return m_platform->open(info, error);
}

} // namespace kesto::hid
