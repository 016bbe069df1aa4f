// Buttons and input reports: running the action table on an event and what its actions do.
#include "SimDevice.h"

#include "SimLog.h"
#include "umcActions.h"
#include "umcByteCodec.h"
#include "umcCharTable.h"

#include <algorithm>

namespace kesto::sim {

namespace {

namespace Off = ActionRecOffset;

constexpr int MaxLevel = 255;

QString hexBytes(std::span<const std::uint8_t> bytes)
{
    QString s;
    for (std::uint8_t b : bytes)
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

void applyAudio(SimAudio &audio, std::uint8_t action, std::uint8_t inc, std::uint8_t dec, std::uint8_t level)
{
    switch (action) {
    case vtMute: audio.muted = true; break;
    case vtUnmute: audio.muted = false; break;
    case vtToggle: audio.muted = !audio.muted; break;
    case vtSetLevel: audio.level = level; break;
    default: break;
    }
    // A step up wins over a step down, as the host reads the pair.
    if (inc != 0)
        audio.level = std::min(MaxLevel, audio.level + inc);
    else if (dec != 0)
        audio.level = std::max(0, audio.level - dec);
}

// The characters of one string record: codes up to the first 0, unknown codes left out.
QString textOf(std::span<const std::uint8_t, ActionRecSize> rec)
{
    QString text;
    for (int i = Off::Payload; i < ActionRecSize && rec[i] != 0; ++i)
        if (const QChar c = KeyCodeToChar(rec[i]); !c.isNull())
            text += c;
    return text;
}

} // namespace

// --- run-time state ---

int SimDevice::ledCount() const { std::lock_guard l(m_mutex); return static_cast<int>(m_leds.size()); }
SimLed SimDevice::led(int index) const
{
    std::lock_guard l(m_mutex);
    return index >= 0 && index < static_cast<int>(m_leds.size()) ? m_leds[static_cast<std::size_t>(index)] : SimLed{};
}
SimAudio SimDevice::mic() const { std::lock_guard l(m_mutex); return m_mic; }
SimAudio SimDevice::speaker() const { std::lock_guard l(m_mutex); return m_speaker; }

// --- buttons and input ---

void SimDevice::press(int button) { trigger(ot_Button, static_cast<std::uint8_t>(button), et_Press); }
void SimDevice::release(int button) { trigger(ot_Button, static_cast<std::uint8_t>(button), et_Release); }
void SimDevice::click(int button)
{
    std::lock_guard l(m_mutex);
    const auto b = static_cast<std::uint8_t>(button);
    runEventLocked(ot_Button, b, et_Press);
    runEventLocked(ot_Button, b, et_Release);
    runEventLocked(ot_Button, b, et_Click);
}

void SimDevice::trigger(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event)
{
    std::lock_guard l(m_mutex);
    runEventLocked(objectType, objectIndex, event);
}

void SimDevice::sendInputReport(const TJoystickReports &report)
{
    const TJoystickReportImage image = encodeJoystickReport(report);
    sendRawInput(image);
}

void SimDevice::sendRawInput(std::span<const std::uint8_t> payload)
{
    std::lock_guard l(m_mutex);
    sendInputLocked(payload);
}

void SimDevice::sendInputLocked(std::span<const std::uint8_t> payload)
{
    logLocked(QStringLiteral("input %1").arg(hexBytes(payload)));
    if (m_onBus && m_inputNode)
        m_inputNode->deliver(payload);
}


void SimDevice::runEventLocked(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event)
{
    if (m_mode != SimMode::Application)
        return;
    // The table ends at its first empty record; the records of one text follow each other.
    QString text;
    bool inText = false;
    for (std::size_t ofs = 0; ofs + ActionRecSize <= m_table.size() && m_table[ofs] != ot_none; ofs += ActionRecSize) {
        const std::span<const std::uint8_t, ActionRecSize> rec(m_table.data() + ofs, ActionRecSize);
        const bool match = rec[Off::ObjectID] == objectType && rec[Off::ObjectIx] == objectIndex
            && (rec[Off::EventID] == event || rec[Off::EventID] == et_All);
        const bool isText = match && rec[Off::ActionType] == at_String;
        if (inText && !isText) {
            performStringLocked(text);
            text.clear();
        }
        inText = isText;
        if (isText)
            text += textOf(rec);
        else if (match)
            performLocked(rec);
    }
    if (inText)
        performStringLocked(text);
}

void SimDevice::performStringLocked(const QString &text) { logLocked(QStringLiteral("string \"%1\"").arg(text)); }

void SimDevice::performLocked(std::span<const std::uint8_t, ActionRecSize> rec)
{
    const std::span<const std::uint8_t> b = rec;
    switch (rec[Off::ActionType]) {
    case at_Command:
        sendInputLocked(b.subspan(Off::Payload, JoystickReportSize));
        break;
    case at_Led: {
        const std::uint8_t index = rec[Off::LedIndex];
        if (index < m_leds.size()) {
            m_leds[index] = {rec[Off::LedColor], rec[Off::LedBlinkRate]};
            logLocked(QStringLiteral("led %1 color %2 blink %3").arg(index).arg(rec[Off::LedColor]).arg(rec[Off::LedBlinkRate]));
        } else {
            logLocked(QStringLiteral("led %1 ignored: no such LED").arg(index));
        }
        break;
    }
    case at_Volume:
        applyAudio(m_mic, rec[Off::VolMicAction], rec[Off::VolMicInc], rec[Off::VolMicDec], rec[Off::VolMicLevel]);
        applyAudio(m_speaker, rec[Off::VolSpeakerAction], rec[Off::VolSpkInc], rec[Off::VolSpkDec], rec[Off::VolSpeakerLevel]);
        logLocked(QStringLiteral("volume mic %1 %2 speaker %3 %4")
                      .arg(m_mic.muted ? QStringLiteral("muted") : QStringLiteral("on"))
                      .arg(m_mic.level)
                      .arg(m_speaker.muted ? QStringLiteral("muted") : QStringLiteral("on"))
                      .arg(m_speaker.level));
        break;
    case at_Keyboard:
        logLocked(QStringLiteral("keyboard op %1 modifier %2 keys %3")
                      .arg(rec[Off::KBOperation])
                      .arg(rec[Off::KBModifier])
                      .arg(hexBytes(b.subspan(Off::KBKeys, std::min<std::size_t>(rec[Off::KBLength], Off::KBKeyCount)))));
        break;
    case at_Mouse:
        logLocked(QStringLiteral("mouse button %1 x %2 y %3 z %4")
                      .arg(rec[Off::MouseButton])
                      .arg(rec[Off::MouseX])
                      .arg(rec[Off::MouseY])
                      .arg(rec[Off::MouseZ]));
        break;
    case at_String:
        performStringLocked(textOf(rec));
        break;
    default:
        logLocked(QStringLiteral("action type %1 %2").arg(rec[Off::ActionType]).arg(hexBytes(b.subspan(Off::Payload))));
        break;
    }
}

} // namespace kesto::sim
