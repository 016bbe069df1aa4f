// The bus: the device's nodes, plugging into a platform, leaving it and coming back.
#include "SimDevice.h"

#include "SimHidPlatform.h"

#include <atomic>
#include <stdexcept>

namespace kesto::sim {

namespace {

// Shared by every device in the process and atomic because devices come on the bus from different
// threads; each arrival takes new ids, so a node that returns differs from the one that left.
std::atomic<std::uint32_t> g_nextInstanceId{0x5100};

} // namespace

bool SimDevice::isOnBus() const { std::lock_guard l(m_mutex); return m_onBus; }
bool SimDevice::hasInterface(SimInterface iface) const { std::lock_guard l(m_mutex); return hasInterfaceLocked(iface); }

hid::HidDeviceInfo SimDevice::interfaceInfo(SimInterface iface) const
{
    std::lock_guard l(m_mutex);
    const auto &node = iface == SimInterface::Feature ? m_featureNode : m_inputNode;
    // Off the bus, or without that node, it answers a description of the current mode with
    // instanceId 0.
    return m_onBus && node ? node->info() : nodeInfoLocked(iface, 0);
}

bool SimDevice::hasInterfaceLocked(SimInterface iface) const
{
    // The feature interface is always present; input only in application mode, or in bootloader
    // mode when the configuration asks for it.
    return iface == SimInterface::Feature || m_mode == SimMode::Application || m_bootHasInput;
}

hid::HidDeviceInfo SimDevice::nodeInfoLocked(SimInterface iface, std::uint32_t instanceId) const
{
    const bool boot = m_mode == SimMode::Bootloader;
    hid::HidDeviceInfo info;
    info.vendorId = m_vendorId;
    info.productId = boot ? m_bootPid : m_appPid;
    info.product = boot ? m_bootProduct : m_product;
    info.manufacturer = m_manufacturer;
    info.serialNumber = m_serial;
    info.instanceId = instanceId;
    // The path holds the serial and interface number only, so it is the same on every arrival;
    // instanceId is what tells arrivals apart.
    info.path = QStringLiteral("sim:%1:%2").arg(m_serial).arg(static_cast<int>(iface));
    return info;
}

// Builds new nodes for the current mode, each with a fresh instance id, and returns their infos
// for the platform to announce as arrivals.
std::vector<hid::HidDeviceInfo> SimDevice::comeOnBusLocked()
{
    std::vector<hid::HidDeviceInfo> infos;
    m_onBus = true;
    m_featureNode = std::make_shared<SimNode>(nodeInfoLocked(SimInterface::Feature, g_nextInstanceId.fetch_add(1)),
                                              SimInterface::Feature);
    infos.push_back(m_featureNode->info());
    // The old input node is dropped even when the new mode has no input interface.
    m_inputNode.reset();
    if (hasInterfaceLocked(SimInterface::Input)) {
        m_inputNode = std::make_shared<SimNode>(nodeInfoLocked(SimInterface::Input, g_nextInstanceId.fetch_add(1)),
                                                SimInterface::Input);
        infos.push_back(m_inputNode->info());
    }
    // A fresh start: no command in progress.
    m_request = {};
    // A command left half done, or busy, before the restart answers nothing afterwards.
    m_answer = {};
    m_busy.reset();
    return infos;
}

// Empty when already off the bus, so a second leave announces no removals twice.
std::vector<hid::HidDeviceInfo> SimDevice::goOffBusLocked()
{
    std::vector<hid::HidDeviceInfo> infos;
    if (!m_onBus)
        return infos;
    for (auto *node : {&m_featureNode, &m_inputNode}) {
        if (*node) {
            (*node)->markGone();
            infos.push_back((*node)->info());
            node->reset();
        }
    }
    m_onBus = false;
    // The off time and scan count start the clock of the return plan that returnDueLocked checks.
    m_offSince = now();
    m_scansAbsent = 0;
    return infos;
}

std::shared_ptr<SimNode> SimDevice::findNode(const hid::HidDeviceInfo &info) const
{
    std::lock_guard l(m_mutex);
    if (!m_onBus)
        return nullptr;
    for (const auto *node : {&m_featureNode, &m_inputNode})
        if (*node && (*node)->info().sameNode(info))
            return *node;
    return nullptr;
}

std::vector<hid::HidDeviceInfo> SimDevice::attach(SimHidPlatform *platform)
{
    std::lock_guard l(m_mutex);
    // A device sits on one platform at a time; plugging into a second without detaching first
    // throws.
    if (m_platform && m_platform != platform)
        throw std::logic_error("SimDevice: already plugged into another platform");
    m_platform = platform;
    // A device that is plugged in waits for no return, so the plan is cleared; when it is already
    // on the bus, nothing new is announced.
    m_activePlan = SimReturnPlan::never();
    if (m_onBus)
        return {};
    if (m_transition) {
        // Unplugged while a restart was on its way: it comes up in the new mode.
        m_mode = m_transition->target;
        m_transition.reset();
    }
    return comeOnBusLocked();
}

std::vector<hid::HidDeviceInfo> SimDevice::detach(SimHidPlatform *platform)
{
    std::lock_guard l(m_mutex);
    // A call from a platform the device is not on is ignored.
    if (m_platform != platform)
        return {};
    m_platform = nullptr;
    m_activePlan = SimReturnPlan::never();
    return goOffBusLocked();
}

bool SimDevice::returnDueLocked() const
{
    switch (m_activePlan.kind) {
    case SimReturnPlan::Immediately: return true;
    case SimReturnPlan::AfterScans: return m_scansAbsent >= m_activePlan.amount;
    // Unsigned 32-bit subtraction, so the elapsed time stays right across a clock wrap.
    case SimReturnPlan::AfterMs: return now() - m_offSince >= m_activePlan.amount;
    case SimReturnPlan::Never: return false;
    }
    return false;
}

std::vector<hid::HidDeviceInfo> SimDevice::tryReturn(SimHidPlatform *platform, bool scan, bool immediate)
{
    std::lock_guard l(m_mutex);
    if (m_platform != platform || m_onBus || m_transition)
        return {};
    // An Immediately plan returns only through the platform's immediate call, every other plan
    // only through scans or timers, so neither path brings it back early.
    if (immediate != (m_activePlan.kind == SimReturnPlan::Immediately))
        return {};
    if (!returnDueLocked()) {
        // With afterScans(1) the first scan finds 0 < 1, counts it and stays absent; the second
        // finds 1 >= 1 and returns.
        if (scan && m_activePlan.kind == SimReturnPlan::AfterScans)
            ++m_scansAbsent;
        return {};
    }
    m_activePlan = SimReturnPlan::never();
    return comeOnBusLocked();
}

std::vector<hid::HidDeviceInfo> SimDevice::scan(SimHidPlatform *platform, std::vector<hid::HidDeviceInfo> *arrived)
{
    *arrived = tryReturn(platform, true, false);
    std::lock_guard l(m_mutex);
    std::vector<hid::HidDeviceInfo> present;
    if (m_platform != platform || !m_onBus)
        return present;
    for (const auto *node : {&m_featureNode, &m_inputNode})
        if (*node)
            present.push_back((*node)->info());
    return present;
}

} // namespace kesto::sim
