// The feature-report protocol: set and get requests, their faults, and the dispatch of commands.
#include "SimDevice.h"

#include "SimHidPlatform.h"
#include "SimLog.h"
#include "umcByteCodec.h"

#include <algorithm>
#include <cerrno>

namespace kesto::sim {

// The bytes one request can carry: the feature report minus its id byte and the record header, at
// most the record's data size.
int SimDevice::payloadCapacityLocked() const { return std::min(ParamRecDataSize, m_featureLength - 1 - ParamRecHeaderSize); }

// A count of 0 means no fault, a positive count is used up one request at a time, and a negative
// count fails every request; the result is the error code to fail with, or 0.
int SimDevice::takeRequestFault(RequestFault &fault)
{
    if (fault.remaining == 0)
        return 0;
    if (fault.remaining > 0)
        --fault.remaining;
    return fault.errorCode;
}

void SimDevice::countRequestLocked()
{
    // Counts each request that passed the node checks, faulted or not, and m_requestCount only
    // advances while an unplug is armed. Example: m_unplugAfter 3 pulls the device at the end of
    // the third request; resetting it to 0 makes this happen once.
    if (m_unplugAfter == 0 || ++m_requestCount < m_unplugAfter)
        return;
    // Pulled out in the middle of whatever the host was doing.
    m_unplugAfter = 0;
    // Dropping the pending transition and setting the plan to never keep a restart under way from
    // bringing the device back.
    m_transition.reset();
    std::vector<hid::HidDeviceInfo> gone = goOffBusLocked();
    m_activePlan = SimReturnPlan::never();
    logLocked(QStringLiteral("unplugged after %1 requests").arg(m_requestCount));
    if (m_platform)
        m_platform->postRemoval(std::move(gone));
}

// Checks run in order: a gone node, the wrong interface, an injected set fault, then the report
// id; the first two do not count toward an unplug. Returns 0 once the command ran or got a faulted
// status, which then sits in the stored answer for featureGet.
int SimDevice::featureSet(const SimNode &node, std::span<const std::uint8_t> report)
{
    std::lock_guard l(m_mutex);
    if (node.isGone())
        return ENODEV;
    if (node.iface() != SimInterface::Feature)
        return EPIPE; // the input interface has no feature report: the device stalls
    ++m_setCount;
    if (const int err = takeRequestFault(m_setFault)) {
        countRequestLocked();
        return err;
    }
    if (report.empty() || report[0] != 0) {
        countRequestLocked();
        return EINVAL;
    }
    // What travels: the id byte and the first L-1 bytes of the record.
    TParamRecImage image{};
    // Example: with a feature length of 65 and a 10-byte report, 9 bytes are copied and the rest
    // of the image stays 0; bytes beyond the image are dropped.
    const std::size_t n = std::min(report.size(), static_cast<std::size_t>(m_featureLength)) - 1;
    std::copy_n(report.begin() + 1, std::min(n, image.size()), image.begin());
    const TParamRec request = decodeParamRec(image);
    // Each accepted request is kept in order, and the latest is what a busy poll echoes.
    m_commands.push_back(request);
    m_request = request;
    // A new command ends any busy phase left from the one before.
    m_busy.reset();

    std::optional<std::uint8_t> failWith;
    // Only the first fault that matches the command applies: a return code replaces running the
    // command, while a busy phase lets it run but makes the following polls answer busy first. A
    // positive count is used up and the fault erased at zero; a count of 0 or below stays. The
    // loop breaks right after erase, so the erased iterator is never advanced.
    for (auto it = m_commandFaults.begin(); it != m_commandFaults.end(); ++it) {
        if (it->onlyCommand && *it->onlyCommand != request.Command)
            continue;
        if (it->retCode)
            failWith = it->retCode;
        else {
            m_busy = it->busy;
            m_busyStart = now();
            m_busyPolls = it->busy.amount;
        }
        if (it->remaining > 0 && --it->remaining == 0)
            m_commandFaults.erase(it);
        break;
    }
    if (failWith) {
        m_answer = request;
        m_answer.RetCode = *failWith;
    } else {
        m_answer = executeLocked(request);
    }
    qCDebug(lcKestoSim, "device %s: command 0x%02x, Param1 %u, Param2 %u: status %u%s%s", qUtf8Printable(m_serial),
            unsigned(request.Command), unsigned(request.Param1), unsigned(request.Param2), unsigned(m_answer.RetCode),
            failWith ? " (fault)" : "", m_busy ? ", busy first (fault)" : "");
    countRequestLocked();
    return 0;
}

// Same checks and counting as featureSet; the answer is the one stored by the latest set.
int SimDevice::featureGet(const SimNode &node, std::span<std::uint8_t> report)
{
    std::lock_guard l(m_mutex);
    if (node.isGone())
        return ENODEV;
    if (node.iface() != SimInterface::Feature)
        return EPIPE;
    ++m_getCount;
    if (const int err = takeRequestFault(m_getFault)) {
        countRequestLocked();
        return err;
    }
    if (report.empty()) {
        countRequestLocked();
        return EINVAL;
    }
    bool busy = false;
    // Polls counts down one per get, Millis compares the time since the set, and Forever never
    // ends. Example: Polls with amount 2 answers busy twice, then the real answer. Once not busy
    // the phase is dropped, so later gets skip this.
    if (m_busy) {
        switch (m_busy->kind) {
        case SimBusy::Polls:
            busy = m_busyPolls > 0;
            if (busy)
                --m_busyPolls;
            break;
        case SimBusy::Millis: busy = now() - m_busyStart < m_busy->amount; break;
        case SimBusy::Forever: busy = true; break;
        }
        if (!busy)
            m_busy.reset();
    }
    // While busy the host gets its own request back with rcBusy instead of the answer.
    TParamRec answer = busy ? m_request : m_answer;
    if (busy)
        answer.RetCode = rcBusy;
    // The answer to a command that restarts the device has been read: it may go now.
    if (!busy && m_transition && m_platform)
        m_platform->postLeaveAnswered(weak_from_this(), m_transition->id, m_transition->plan.kind == SimReturnPlan::Immediately);
    // The report is zeroed first so bytes past the record read 0, and byte 0 is the report id.
    const TParamRecImage image = encodeParamRec(answer);
    std::fill(report.begin(), report.end(), 0);
    report[0] = 0;
    const std::size_t n = std::min(report.size(), static_cast<std::size_t>(m_featureLength)) - 1;
    std::copy_n(image.begin(), std::min(n, image.size()), report.begin() + 1);
    countRequestLocked();
    return 0;
}

// Every answer starts as the request echoed with rcDone. Commands valid in both modes come first,
// then action commands and entering the bootloader only in application mode, and the bootloader's
// own commands last.
TParamRec SimDevice::executeLocked(const TParamRec &request)
{
    TParamRec answer = request;
    answer.RetCode = rcDone;
    const auto paramError = [&answer] {
        answer.RetCode = rcParamError;
        return answer;
    };
    const bool app = m_mode == SimMode::Application;
    // A legacy id on either the application or the bootloader side marks the device as legacy,
    // which rejects capabilities and details.
    const bool legacy = m_appPid == SimLegacyProductID || m_bootPid == SimLegacyBootloaderID;
    switch (request.Command) {
    case cmdGetVersion: {
        // The running bootloader answers its own version.
        const SimVersion v = app ? m_version : m_bootVersion;
        answer.Data.fill(0);
        answer.Data[0] = v.major;
        answer.Data[1] = v.minor;
        // The build goes out high byte first: build 0x1234 gives 0x12, then 0x34.
        answer.Data[2] = static_cast<std::uint8_t>(v.build >> 8);
        answer.Data[3] = static_cast<std::uint8_t>(v.build);
        return answer;
    }
    case cmdGetCapabilities: {
        if (legacy)
            return paramError();
        const auto image = encodeDevCapabilityRec(capabilitiesLocked());
        answer.Data.fill(0);
        std::copy(image.begin(), image.end(), answer.Data.begin());
        return answer;
    }
    case cmdGetMCUInfo: {
        const auto image = encodeMCUInfoRec(m_mcu);
        answer.Data.fill(0);
        std::copy(image.begin(), image.end(), answer.Data.begin());
        return answer;
    }
    case cmdReadDevDetails:
    case cmdWriteDevDetails:
        if (legacy)
            return paramError();
        return memoryCommandLocked(request, answer);
    // Answers done at once and requests a change to application mode whatever mode runs now.
    case cmdRestart:
        logLocked(QStringLiteral("restart"));
        requestLeaveLocked(SimMode::Application);
        return answer;
    default:
        break;
    }

    if (app) {
        switch (request.Command) {
        case cmdReadActions:
        case cmdWriteActions:
        case cmdStoreActions:
        case cmdRestoreFactoryActions:
            return memoryCommandLocked(request, answer);
        case cmdExecuteAction:
            // The first ActionRecSize bytes of the data are taken as one action record and
            // performed.
            performLocked(std::span<const std::uint8_t, ActionRecSize>(request.Data.data(), ActionRecSize));
            return answer;
        case cmdEnterBootloader:
            logLocked(QStringLiteral("enter bootloader"));
            requestLeaveLocked(SimMode::Bootloader);
            return answer;
        default:
            return paramError();
        }
    }
    // The bootloader answers, beyond the commands above, only those of the download.
    return bootloaderCommandLocked(request, answer);
}

} // namespace kesto::sim
