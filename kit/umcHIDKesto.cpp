/*
 * Extends the base manager: each input report is first handled by the base, then decoded by its
 * command type into one of four events. The handlers live in members guarded by one mutex, so
 * setters and the reading thread can run at once.
 */
#include "umcHIDKesto.h"

#include <bit>

namespace kesto {

TmcKestoHIDManager::TmcKestoHIDManager(TmcHIDManagerOptions Options, QObject *AOwner)
    : TmcHIDManager(std::move(Options), AOwner, DeferScan{})
{
    // The base is told to defer its scan; scanning here means devices are found only once this
    // object is fully built.
    RefreshDevices();
}

TmcKestoHIDManager::~TmcKestoHIDManager()
{
    // The readers call DoInput of this class: they must stop before its members go.
    ClearProducts();
}

void TmcKestoHIDManager::SetOnButtonEvent(TmcCmdButtonEvent Handler)
{
    std::lock_guard lock(FHandlersLock);
    FOnButtonEvent = std::move(Handler);
}

void TmcKestoHIDManager::SetOnJSButtonEvent(TmcCmdJSButtonEvent Handler)
{
    std::lock_guard lock(FHandlersLock);
    FOnJSButtonEvent = std::move(Handler);
}

void TmcKestoHIDManager::SetOnVoiceCommandEvent(TmcCmdVoiceEvent Handler)
{
    std::lock_guard lock(FHandlersLock);
    FOnVoiceCommandEvent = std::move(Handler);
}

void TmcKestoHIDManager::SetOnMicControlEvent(TmcCmdMicControlEvent Handler)
{
    std::lock_guard lock(FHandlersLock);
    FOnMicControlEvent = std::move(Handler);
}

void TmcKestoHIDManager::DoInput(TmcHIDProduct *AProduct, TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size)
{
    const TJoystickReports report = InputReport;
    TmcHIDManager::DoInput(AProduct, ADevice, report, Size);

    switch (report.CmdType) {
    case ct_JoystickButton:
        if (report.Event != 0) {
            const auto mask = static_cast<std::uint16_t>(report.BtnMask);
            // A nonzero event reports the lowest set bit of the low 16 bits as a 1-based index:
            // mask 0x0004 gives countr_zero 2, so index 3; an empty mask gives 0.
            const std::int32_t index = mask == 0 ? 0 : 1 + std::countr_zero(mask);
            TmcCmdButtonEvent handler;
            {
                // Each handler is copied under the lock and called after it is released, so a
                // setter on another thread cannot replace it mid-call, and a handler may call a
                // setter without deadlocking.
                std::lock_guard lock(FHandlersLock);
                handler = FOnButtonEvent;
            }
            if (handler)
                handler(this, AProduct, report.Event, index);
        } else {
            TmcCmdJSButtonEvent handler;
            {
                std::lock_guard lock(FHandlersLock);
                handler = FOnJSButtonEvent;
            }
            if (handler)
                handler(this, AProduct, static_cast<std::int32_t>(report.BtnMask));
        }
        break;
    case ct_VoiceCommand: {
        TmcCmdVoiceEvent handler;
        {
            std::lock_guard lock(FHandlersLock);
            handler = FOnVoiceCommandEvent;
        }
        if (handler)
            handler(this, AProduct, static_cast<std::int32_t>(report.CommandID()), 0);
        break;
    }
    case ct_MicControl: {
        TmcCmdMicControlEvent handler;
        {
            std::lock_guard lock(FHandlersLock);
            handler = FOnMicControlEvent;
        }
        if (handler)
            handler(this, AProduct, static_cast<TSpeechRecEngMicModes>(report.ControlType()), 0);
        break;
    }
    default:
        break; // other kinds are dropped
    }
}

} // namespace kesto
