// The action table and the details record: their memory, block reads and writes, and the commands on them.
#include "SimDevice.h"

#include "umcActions.h"
#include "umcByteCodec.h"

#include <algorithm>

namespace kesto::sim {

namespace {

namespace Off = ActionRecOffset;

// Builds one command record for a button event: the header fields are set at their offsets and the
// encoded joystick report fills the record from Off::Payload on, while every other byte stays 0
// from value-initialisation.
TmcDeviceActionRec commandRecord(std::uint8_t button, std::uint8_t event, const TJoystickReports &report)
{
    TmcDeviceActionRec rec{};
    rec[Off::ObjectID] = ot_Button;
    rec[Off::ObjectIx] = button;
    rec[Off::EventID] = event;
    rec[Off::ActionType] = at_Command;
    const TJoystickReportImage image = encodeJoystickReport(report);
    std::copy(image.begin(), image.end(), rec.begin() + Off::Payload);
    return rec;
}

} // namespace

// Lists a press and a release record per button, then a double-click and a hold record on button 0
// when there is at least one button, and copies the list into a zeroed table of maxRecords slots.
// Example: 3 buttons and maxRecords 5 give 8 records, of which only the first 5 fit (press and
// release of buttons 0 and 1, press of button 2); 1 button and maxRecords 6 give 4 records and
// leave the last two slots zero.
std::vector<std::uint8_t> SimDevice::factoryTableFor(int buttons, int maxRecords)
{
    std::vector<TmcDeviceActionRec> records;
    for (int b = 0; b < buttons; ++b) {
        // Only buttons 0 to 15 get their own bit; from button 16 on the mask is 0.
        const auto mask = static_cast<std::int16_t>(b < 16 ? 1u << b : 0u);
        records.push_back(commandRecord(static_cast<std::uint8_t>(b), et_Press, TJoystickReports::button(et_Press, mask)));
        records.push_back(commandRecord(static_cast<std::uint8_t>(b), et_Release, TJoystickReports::button(et_Release, mask)));
    }
    if (buttons > 0) {
        records.push_back(commandRecord(0, et_DblClick, TJoystickReports::voiceCommand(1)));
        records.push_back(commandRecord(0, et_Hold, TJoystickReports::micControl(sreMicOff)));
    }
    // A negative maxRecords counts as 0, giving an empty table with no records copied.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(std::max(maxRecords, 0)) * ActionRecSize, 0);
    const std::size_t n = std::min(records.size(), table.size() / ActionRecSize);
    for (std::size_t i = 0; i < n; ++i)
        std::copy(records[i].begin(), records[i].end(), table.begin() + static_cast<std::ptrdiff_t>(i * ActionRecSize));
    return table;
}

// --- details ---

TDevDetailImage SimDevice::detailsImage() const { std::lock_guard l(m_mutex); return m_details; }
// The image is held scrambled, so a copy taken under the lock is unscrambled and then decoded.
TDevDetailRec SimDevice::details() const
{
    TDevDetailImage image = detailsImage();
    UnscrambleDetails(image);
    return decodeDevDetails(image);
}
// The inverse of details(): encode, scramble, then store through setDetailsImage.
void SimDevice::setDetails(const TDevDetailRec &plain)
{
    TDevDetailImage image = encodeDevDetails(plain);
    ScrambleDetails(image);
    setDetailsImage(image);
}
// The pending copy is reset as well, so a later details upload that starts at offset 0 begins from
// this image.
void SimDevice::setDetailsImage(const TDevDetailImage &image)
{
    std::lock_guard l(m_mutex);
    m_details = image;
    m_pendingDetails = image;
}

// --- action table ---

std::vector<std::uint8_t> SimDevice::actionTable() const { std::lock_guard l(m_mutex); return m_table; }
// The table keeps its size: raw is cut to it, and a shorter raw leaves the rest zero. The pending
// copy matches afterwards, so a store without a new upload keeps this content.
void SimDevice::setActionTable(std::span<const std::uint8_t> raw)
{
    std::lock_guard l(m_mutex);
    std::fill(m_table.begin(), m_table.end(), 0);
    std::copy_n(raw.begin(), std::min(raw.size(), m_table.size()), m_table.begin());
    m_pendingTable = m_table;
}
std::vector<std::uint8_t> SimDevice::factoryTable() const { std::lock_guard l(m_mutex); return m_factory; }
int SimDevice::actionTableSize() const { std::lock_guard l(m_mutex); return static_cast<int>(m_table.size()); }
// Counts records from the start until the first whose first byte is ot_none or until no whole
// record is left, so records after an empty slot are not counted.
int SimDevice::actionCount() const
{
    std::lock_guard l(m_mutex);
    int n = 0;
    for (std::size_t ofs = 0; ofs + ActionRecSize <= m_table.size() && m_table[ofs] != ot_none; ofs += ActionRecSize)
        ++n;
    return n;
}

// --- block transfers and the commands on the records ---

TParamRec SimDevice::blockReadLocked(const TParamRec &request, std::span<const std::uint8_t> source) const
{
    // Param1 asks for a length and Param2 gives the offset; the answer's Param1 is the bytes sent,
    // capped by the request, what is left and the payload capacity, and its Param2 is what remains
    // after them. Example: a 100-byte source, offset 90 and a request for 32 send 10 bytes and
    // report 0 left. An offset equal to the size is allowed and sends nothing.
    TParamRec answer = request;
    const std::size_t total = source.size();
    const std::size_t offset = request.Param2;
    if (offset > total) {
        answer.RetCode = rcParamError;
        return answer;
    }
    const std::size_t n = std::min({static_cast<std::size_t>(request.Param1), total - offset,
                                    static_cast<std::size_t>(payloadCapacityLocked())});
    answer.RetCode = rcDone;
    answer.Param1 = static_cast<std::uint16_t>(n);
    answer.Param2 = static_cast<std::uint32_t>(total - offset - n);
    // Clearing Data keeps bytes past n from carrying the request's own data back.
    answer.Data.fill(0);
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), n, answer.Data.begin());
    return answer;
}

// Copies Param1 bytes to offset Param2 of target; the length must fit the payload capacity and the
// block must lie wholly inside target, tested as n > total - offset after offset > total so no sum
// can overflow. *complete is set only when the block ends exactly at the end, e.g. a 64-byte
// target written as 56 bytes at 0 and then 8 at 56.
TParamRec SimDevice::blockWriteLocked(const TParamRec &request, std::span<std::uint8_t> target, bool *complete)
{
    TParamRec answer = request;
    const std::size_t total = target.size();
    const std::size_t offset = request.Param2;
    const std::size_t n = request.Param1;
    *complete = false;
    if (n > static_cast<std::size_t>(payloadCapacityLocked()) || offset > total || n > total - offset) {
        answer.RetCode = rcParamError;
        return answer;
    }
    std::copy_n(request.Data.begin(), n, target.begin() + static_cast<std::ptrdiff_t>(offset));
    *complete = offset + n == total;
    answer.RetCode = rcDone;
    return answer;
}

TParamRec SimDevice::memoryCommandLocked(const TParamRec &request, TParamRec answer)
{
    switch (request.Command) {
    case cmdReadDevDetails:
        return blockReadLocked(request, m_details);
    case cmdWriteDevDetails: {
        // Details go into a pending copy that starts as the current details at offset 0, and they
        // replace m_details only when a block reaches the end, so an upload cut short leaves the
        // stored details as they were.
        if (request.Param2 == 0)
            m_pendingDetails = m_details;
        bool complete = false;
        answer = blockWriteLocked(request, m_pendingDetails, &complete);
        if (complete) {
            m_details = m_pendingDetails; // kept as sent: the host scrambles
            logLocked(QStringLiteral("details written"));
        }
        return answer;
    }
    case cmdReadActions:
        return blockReadLocked(request, m_table);
    case cmdWriteActions: {
        // A new upload starts at offset 0 on an empty table.
        if (request.Param2 == 0)
            std::fill(m_pendingTable.begin(), m_pendingTable.end(), 0);
        bool complete = false;
        return blockWriteLocked(request, m_pendingTable, &complete);
    }
    // Actions are committed only here: reads keep returning m_table until the pending upload is
    // stored.
    case cmdStoreActions:
        m_table = m_pendingTable;
        logLocked(QStringLiteral("actions stored"));
        return answer;
    // Both copies are reset, so a store right after also keeps the factory table.
    case cmdRestoreFactoryActions:
        m_table = m_factory;
        m_pendingTable = m_table;
        logLocked(QStringLiteral("factory actions restored"));
        return answer;
    default:
        answer.RetCode = rcParamError;
        return answer;
    }
}

} // namespace kesto::sim
