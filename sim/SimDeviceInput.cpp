// Buttons and input reports: running the action table on an event and what its actions do.
#include "SimDevice.h"

#include "SimLog.h"
#include "umcActions.h"
#include "umcByteCodec.h"
#include "umcCharTable.h"
#include "umcKeyTable.h"

#include <QJsonArray>

#include <algorithm>

namespace kesto::sim {

namespace {

namespace Off = ActionRecOffset;

// The ceiling of a stepped level, matching SimAudio's 0..255 range.
constexpr int MaxLevel = 255;

// Two upper-case hex digits per byte with no separator: {0x0A, 0xFF} gives "0AFF".
QString hexBytes(std::span<const std::uint8_t> bytes)
{
    QString s;
    for (std::uint8_t b : bytes)
        s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return s;
}

// The mute action or a set level applies first, then one step; a step is clamped to 0..255, so
// level 250 with inc 10 ends at 255 and level 5 with dec 10 at 0.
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
    // A record without a 0 reads up to its last byte.
    for (int i = Off::Payload; i < ActionRecSize && rec[i] != 0; ++i)
        if (const QChar c = KeyCodeToChar(rec[i]); !c.isNull())
            text += c;
    return text;
}

QString eventName(std::uint8_t event)
{
    switch (event) {
    case et_Press: return QStringLiteral("press");
    case et_Release: return QStringLiteral("release");
    case et_DblClick: return QStringLiteral("dblclick");
    case et_VolChange: return QStringLiteral("volchange");
    case et_Mute: return QStringLiteral("mute");
    case et_Unmute: return QStringLiteral("unmute");
    case et_Plug: return QStringLiteral("plug");
    case et_Unplug: return QStringLiteral("unplug");
    case et_Click: return QStringLiteral("click");
    case et_Init: return QStringLiteral("init");
    case et_Hold: return QStringLiteral("hold");
    case et_HoldEnd: return QStringLiteral("holdend");
    // Events without a name are reported by number.
    default: return QString::number(event);
    }
}

QString keyOperationName(std::uint8_t operation)
{
    switch (operation) {
    case koClick: return QStringLiteral("click");
    case koPress: return QStringLiteral("press");
    case koReleaseAll: return QStringLiteral("releaseAll");
    default: return QStringLiteral("unknown %1").arg(operation);
    }
}

// A usage the key table has no key for is named null rather than by the table's fallback.
QJsonValue keyName(std::uint8_t usage)
{
    const TKeyMap &entry = KeyTable()[std::size_t(KeyIndexByUsage(usage))];
    // The lookup answers some entry for every usage; only one whose Scan equals the usage is
    // really that key.
    if (entry.Scan != usage)
        return QJsonValue::Null;
    return KeyText(std::span<const std::uint8_t>(&usage, 1));
}

QJsonObject audioJson(const SimAudio &audio)
{
    return QJsonObject{{QStringLiteral("muted"), audio.muted}, {QStringLiteral("level"), audio.level}};
}

} // namespace

// --- run-time state ---

int SimDevice::ledCount() const { std::lock_guard l(m_mutex); return static_cast<int>(m_leds.size()); }
SimLed SimDevice::led(int index) const
{
    std::lock_guard l(m_mutex);
    // An index outside the LEDs answers a default SimLed rather than failing.
    return index >= 0 && index < static_cast<int>(m_leds.size()) ? m_leds[static_cast<std::size_t>(index)] : SimLed{};
}
SimAudio SimDevice::mic() const { std::lock_guard l(m_mutex); return m_mic; }
SimAudio SimDevice::speaker() const { std::lock_guard l(m_mutex); return m_speaker; }

// --- buttons and input ---

QJsonArray SimDevice::press(int button) { return trigger(ot_Button, static_cast<std::uint8_t>(button), et_Press); }
QJsonArray SimDevice::release(int button) { return trigger(ot_Button, static_cast<std::uint8_t>(button), et_Release); }
QJsonArray SimDevice::click(int button)
{
    // The three events run under one lock, so no event from another thread falls between them and
    // their actions land in one array in order.
    std::lock_guard l(m_mutex);
    const auto b = static_cast<std::uint8_t>(button);
    QJsonArray ran;
    runEventLocked(ot_Button, b, et_Press, &ran);
    runEventLocked(ot_Button, b, et_Release, &ran);
    runEventLocked(ot_Button, b, et_Click, &ran);
    return ran;
}

QJsonArray SimDevice::trigger(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event)
{
    std::lock_guard l(m_mutex);
    QJsonArray ran;
    runEventLocked(objectType, objectIndex, event, &ran);
    return ran;
}

void SimDevice::sendInputReport(const TJoystickReports &report)
{
    // Encoded to the 8-byte report and sent like raw input, so it is logged and delivered the same
    // way.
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
    // Logged even off the bus or without an input node; it is only delivered when the node exists.
    logLocked(QStringLiteral("input %1").arg(hexBytes(payload)));
    if (m_onBus && m_inputNode)
        m_inputNode->deliver(payload);
}


void SimDevice::runEventLocked(std::uint8_t objectType, std::uint8_t objectIndex, std::uint8_t event, QJsonArray *ran)
{
    // The bootloader runs no actions, so its events answer an empty array.
    if (m_mode != SimMode::Application)
        return;
    // Each result gets the event name added before it is appended to *ran.
    const auto done = [&](QJsonObject what) {
        what.insert(QStringLiteral("event"), eventName(event));
        ran->append(what);
    };
    // The table ends at its first empty record; the records of one text follow each other.
    QString text;
    bool inText = false;
    // Stops at the end of the table, at a trailing partial record, or at the first record whose
    // object is ot_none; later records are never run.
    for (std::size_t ofs = 0; ofs + ActionRecSize <= m_table.size() && m_table[ofs] != ot_none; ofs += ActionRecSize) {
        const std::span<const std::uint8_t, ActionRecSize> rec(m_table.data() + ofs, ActionRecSize);
        // A record for et_All matches every event of its object.
        const bool match = rec[Off::ObjectID] == objectType && rec[Off::ObjectIx] == objectIndex
            && (rec[Off::EventID] == event || rec[Off::EventID] == et_All);
        const bool isText = match && rec[Off::ActionType] == at_String;
        // A text ends at the first record that is not a matching string record, even one that
        // matches nothing: string records "ab" and "cd" then an LED record give the text "abcd",
        // then the LED action.
        if (inText && !isText) {
            done(performStringLocked(text));
            text.clear();
        }
        inText = isText;
        if (isText)
            text += textOf(rec);
        else if (match)
            done(performLocked(rec));
    }
    // A text that runs to the end of the table is still performed once.
    if (inText)
        done(performStringLocked(text));
}

QJsonObject SimDevice::performStringLocked(const QString &text)
{
    logLocked(QStringLiteral("string \"%1\"").arg(text));
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("string")}, {QStringLiteral("text"), text}};
}

QJsonObject SimDevice::performLocked(std::span<const std::uint8_t, ActionRecSize> rec)
{
    // A dynamic-extent view so subspan can take offsets and lengths known only at run time.
    const std::span<const std::uint8_t> b = rec;
    switch (rec[Off::ActionType]) {
    case at_Command: {
        // The joystick-sized bytes from the payload go out unchanged as an input report; nothing
        // checks them.
        const auto report = b.subspan(Off::Payload, JoystickReportSize);
        sendInputLocked(report);
        return QJsonObject{{QStringLiteral("action"), QStringLiteral("command")}, {QStringLiteral("report"), hexBytes(report)}};
    }
    case at_Led: {
        const std::uint8_t index = rec[Off::LedIndex];
        QJsonObject what{{QStringLiteral("action"), QStringLiteral("led")},
                         {QStringLiteral("led"), index},
                         {QStringLiteral("color"), rec[Off::LedColor]},
                         {QStringLiteral("blink"), rec[Off::LedBlinkRate]}};
        // An index past the LEDs leaves every LED as it was; the answer is marked ignored and the
        // log says so.
        if (index < m_leds.size()) {
            m_leds[index] = {rec[Off::LedColor], rec[Off::LedBlinkRate]};
            logLocked(QStringLiteral("led %1 color %2 blink %3").arg(index).arg(rec[Off::LedColor]).arg(rec[Off::LedBlinkRate]));
        } else {
            logLocked(QStringLiteral("led %1 ignored: no such LED").arg(index));
            what.insert(QStringLiteral("ignored"), true);
        }
        return what;
    }
    case at_Volume:
        // Mic and speaker each take their own action, step and level from the same record.
        applyAudio(m_mic, rec[Off::VolMicAction], rec[Off::VolMicInc], rec[Off::VolMicDec], rec[Off::VolMicLevel]);
        applyAudio(m_speaker, rec[Off::VolSpeakerAction], rec[Off::VolSpkInc], rec[Off::VolSpkDec], rec[Off::VolSpeakerLevel]);
        logLocked(QStringLiteral("volume mic %1 %2 speaker %3 %4")
                      .arg(m_mic.muted ? QStringLiteral("muted") : QStringLiteral("on"))
                      .arg(m_mic.level)
                      .arg(m_speaker.muted ? QStringLiteral("muted") : QStringLiteral("on"))
                      .arg(m_speaker.level));
        return QJsonObject{{QStringLiteral("action"), QStringLiteral("volume")},
                           {QStringLiteral("mic"), audioJson(m_mic)},
                           {QStringLiteral("speaker"), audioJson(m_speaker)}};
    case at_Keyboard: {
        // The record's key count is capped at the key slots, so a large length never reads past
        // the key area.
        const auto usages = b.subspan(Off::KBKeys, std::min<std::size_t>(rec[Off::KBLength], Off::KBKeyCount));
        logLocked(QStringLiteral("keyboard op %1 modifier %2 keys %3").arg(rec[Off::KBOperation]).arg(rec[Off::KBModifier]).arg(hexBytes(usages)));
        QJsonArray keys;
        QJsonArray codes;
        for (const std::uint8_t usage : usages) {
            // The key names and the raw usages stay index-aligned; an unknown usage is null in
            // keys and still listed in usages.
            keys.append(keyName(usage));
            codes.append(usage);
        }
        return QJsonObject{{QStringLiteral("action"), QStringLiteral("keyboard")},
                           {QStringLiteral("operation"), keyOperationName(rec[Off::KBOperation])},
                           {QStringLiteral("keys"), keys},
                           {QStringLiteral("usages"), codes},
                           {QStringLiteral("modifier"), rec[Off::KBModifier]}};
    }
    case at_Mouse:
        logLocked(QStringLiteral("mouse button %1 x %2 y %3 z %4")
                      .arg(rec[Off::MouseButton])
                      .arg(rec[Off::MouseX])
                      .arg(rec[Off::MouseY])
                      .arg(rec[Off::MouseZ]));
        return QJsonObject{{QStringLiteral("action"), QStringLiteral("mouse")},
                           {QStringLiteral("button"), rec[Off::MouseButton]},
                           {QStringLiteral("x"), rec[Off::MouseX]},
                           {QStringLiteral("y"), rec[Off::MouseY]},
                           {QStringLiteral("z"), rec[Off::MouseZ]}};
    case at_String:
        return performStringLocked(textOf(rec));
    default: {
        // An unknown action type reports its whole payload as hex, so a test can still check what
        // was stored.
        const auto payload = b.subspan(Off::Payload);
        logLocked(QStringLiteral("action type %1 %2").arg(rec[Off::ActionType]).arg(hexBytes(payload)));
        return QJsonObject{{QStringLiteral("action"), QStringLiteral("other")},
                           {QStringLiteral("type"), rec[Off::ActionType]},
                           {QStringLiteral("payload"), hexBytes(payload)}};
    }
    }
}

} // namespace kesto::sim
