// Bootloader mode: entering and leaving it by restart, the flash download, and the version after it.
#include "SimDevice.h"

#include "SimHidPlatform.h"
#include "kfwImage.h"

#include <algorithm>

namespace kesto::sim {

TFirmwareBounds SimDevice::firmwareBounds() const { std::lock_guard l(m_mutex); return m_bounds; }
std::vector<std::uint8_t> SimDevice::flash() const { std::lock_guard l(m_mutex); return m_flash; }
bool SimDevice::downloadStarted() const { std::lock_guard l(m_mutex); return m_downloading; }
void SimDevice::setNextFirmwareVersion(std::optional<SimVersion> version) { std::lock_guard l(m_mutex); m_nextVersion = version; }

// Starts a restart into target. While one restart is still pending, a second request is dropped,
// so the first target wins. With no platform or while off the bus, the mode changes at once and no
// removal or arrival happens. Otherwise the transition keeps a copy of the current return plan, so
// a later setReturnPlan does not change it, and a fresh id that the platform hands back to
// completeLeave.
void SimDevice::requestLeaveLocked(SimMode target)
{
    if (m_transition)
        return; // already on its way out
    if (!m_platform || !m_onBus) {
        m_mode = target; // no bus to leave
        return;
    }
    m_transition = Transition{target, m_returnPlan, ++m_transitions};
    // The flag tells the platform whether removal and arrival go out together (an Immediately
    // plan) or the return waits for scans or a timer.
    m_platform->postLeave(weak_from_this(), m_transition->id, m_returnPlan.kind == SimReturnPlan::Immediately);
}

std::vector<hid::HidDeviceInfo> SimDevice::completeLeave(SimHidPlatform *platform, std::uint64_t transition, SimReturnPlan *plan)
{
    std::lock_guard l(m_mutex);
    // A leave posted for a transition that attach already ended, or that a newer one replaced,
    // finds a different id or none and changes nothing.
    if (m_platform != platform || !m_transition || m_transition->id != transition)
        return {};
    const Transition t = *m_transition;
    m_transition.reset();
    std::vector<hid::HidDeviceInfo> gone = goOffBusLocked();
    // Only a move from bootloader to application picks a new version and ends the download; any
    // other restart keeps version and flash flags.
    if (t.target == SimMode::Application && m_mode == SimMode::Bootloader) {
        // The new application: the version asked for, else the one the written image
        // carries, else one build more when flashed.
        if (m_nextVersion) {
            m_version = *m_nextVersion;
        } else if (m_flashWritten) {
            if (const auto carried = readImageVersion(m_flash))
                m_version = SimVersion{carried->Major, carried->Minor, carried->Build};
            else
                ++m_version.build;
        }
        m_nextVersion.reset();
        m_flashWritten = false;
        m_downloading = false;
    }
    m_mode = t.target;
    // While off the bus, m_activePlan decides when tryReturn brings the device back; *plan tells
    // the platform how to schedule that.
    m_activePlan = t.plan;
    *plan = t.plan;
    return gone;
}

// Param1 is the byte count and Param2 the absolute flash address; the bytes come from Data.
TParamRec SimDevice::flashWriteLocked(const TParamRec &request)
{
    TParamRec answer = request;
    if (!m_downloading) {
        answer.RetCode = rcFault; // no download begun: the flash is not erased
        return answer;
    }
    const std::uint64_t n = request.Param1;
    const std::uint64_t addr = request.Param2;
    // Computed in 64 bits so addr + n cannot wrap; FWEnd is inclusive. With FWStart 0x1000 and
    // FWEnd 0x1FFF, 64 bytes at 0x1FC0 end at 0x2000 and pass, while 64 at 0x1FC1 fail.
    if (n > static_cast<std::uint64_t>(payloadCapacityLocked()) || addr < m_bounds.FWStart
        || addr + n > static_cast<std::uint64_t>(m_bounds.FWEnd) + 1) {
        answer.RetCode = rcParamError;
        return answer;
    }
    std::copy_n(request.Data.begin(), n, m_flash.begin() + static_cast<std::ptrdiff_t>(addr - m_bounds.FWStart));
    m_flashWritten = true;
    answer.RetCode = rcDone;
    return answer;
}

TParamRec SimDevice::bootloaderCommandLocked(const TParamRec &request, TParamRec answer)
{
    switch (request.Command) {
    case cmdBeginDownload:
        // Erased to 0xFF like real flash; until a block is written, a restart keeps the old
        // version.
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        m_downloading = true;
        m_flashWritten = false;
        logLocked(QStringLiteral("download begun"));
        return answer;
    case cmdWriteFlashBlock:
        return flashWriteLocked(request);
    // Any other command in bootloader mode answers a parameter error.
    default:
        answer.RetCode = rcParamError;
        return answer;
    }
}

} // namespace kesto::sim
