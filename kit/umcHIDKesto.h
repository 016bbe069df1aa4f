// The kit's device manager: decodes the devices' 8-byte input reports into button,
// joystick-button, voice-command and microphone-control events.
#pragma once

#include "umcConsts.h"
#include "umcHIDManager.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace kesto {

using TCmdButtonEventType = std::uint16_t;

using TmcCmdButtonEvent = std::function<void(void *Sender, TmcHIDProduct *AProduct, TCmdButtonEventType AEvent, std::int32_t BtnIndex)>;
using TmcCmdJSButtonEvent = std::function<void(void *Sender, TmcHIDProduct *AProduct, std::int32_t BtnMask)>;
using TmcCmdVoiceEvent = std::function<void(void *Sender, TmcHIDProduct *AProduct, std::int32_t CommandID, std::int32_t Data)>;
using TmcCmdMicControlEvent =
    std::function<void(void *Sender, TmcHIDProduct *AProduct, TSpeechRecEngMicModes MicAction, std::int32_t Data)>;

// Input reports reach DoInput on the device's reading thread; the four events are raised
// there. Handlers may be set at any time, also while reports arrive.
class TmcKestoHIDManager : public TmcHIDManager {
public:
    explicit TmcKestoHIDManager(TmcHIDManagerOptions Options = {}, QObject *AOwner = nullptr);
    ~TmcKestoHIDManager() override;

    void DoInput(TmcHIDProduct *AProduct, TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size) override;

    void SetOnButtonEvent(TmcCmdButtonEvent Handler);
    void SetOnJSButtonEvent(TmcCmdJSButtonEvent Handler);
    void SetOnVoiceCommandEvent(TmcCmdVoiceEvent Handler);
    void SetOnMicControlEvent(TmcCmdMicControlEvent Handler);

private:
    std::mutex FHandlersLock;
    TmcCmdButtonEvent FOnButtonEvent;
    TmcCmdJSButtonEvent FOnJSButtonEvent;
    TmcCmdVoiceEvent FOnVoiceCommandEvent;
    TmcCmdMicControlEvent FOnMicControlEvent;
};

} // namespace kesto
