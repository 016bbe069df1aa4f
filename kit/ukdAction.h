// The automation object of one action of an action list. It links to the action without
// owning it; once the action is freed it answers neutrally and succeeds.
#pragma once

#include "kdkCommon.h"
#include "kdkLink.h"
#include "umcActions.h"

namespace kesto::kdk {

// Implements every IkdAction property over one core action. Reads of a missing action give a
// type-specific neutral value rather than an error, and writes to it are dropped.
class TkdAction final : public TkdDispatchObject<IkdAction> {
public:
    // Holds a reference to AActions.
    TkdAction(IkdActions *AActions, TmcDeviceAction *AAction);

    // Returns null once the linked action has been freed, so callers in the kit must check before
    // use.
    TmcDeviceAction *Action() const { return FAction.get(); }

    HRESULT get_ObjectType(KDOBJECTTYPE *Value) override;
    HRESULT get_DataStr(BSTR *Value) override;
    HRESULT put_DataStr(BSTR Value) override;
    HRESULT get_ObjectIndex(LONG *Value) override;
    HRESULT put_ObjectIndex(LONG Value) override;
    HRESULT get_EventType(KDEVENTTYPE *Value) override;
    HRESULT put_EventType(KDEVENTTYPE Value) override;
    HRESULT get_ActionType(KDACTIONTYPE *Value) override;
    HRESULT put_ActionType(KDACTIONTYPE Value) override;
    HRESULT get_LedIndex(BYTE *Value) override;
    HRESULT put_LedIndex(BYTE Value) override;
    HRESULT get_LedColor(KDLEDCOLOR *Value) override;
    HRESULT put_LedColor(KDLEDCOLOR Value) override;
    HRESULT get_LedBlinkRate(BYTE *Value) override;
    HRESULT put_LedBlinkRate(BYTE Value) override;
    HRESULT get_KBLength(BYTE *Value) override;
    HRESULT put_KBLength(BYTE Value) override;
    // Index must lie in 0 to ActionRecOffset::KBKeyCount - 1. Other indexes read 0, and writes to
    // them are ignored, both with success.
    HRESULT get_KBKeys(LONG Index, BYTE *Value) override;
    HRESULT put_KBKeys(LONG Index, BYTE Value) override;
    HRESULT get_MouseButton(KDMOUSEBUTTON *Value) override;
    HRESULT put_MouseButton(KDMOUSEBUTTON Value) override;
    HRESULT get_MouseX(BYTE *Value) override;
    HRESULT put_MouseX(BYTE Value) override;
    HRESULT get_MouseY(BYTE *Value) override;
    HRESULT put_MouseY(BYTE Value) override;
    HRESULT get_MouseZ(BYTE *Value) override;
    HRESULT put_MouseZ(BYTE Value) override;
    // Reads return the stored low byte as a signed value, so only command types from -128 to 127
    // survive a round trip.
    HRESULT get_CmdType(KDCOMMANDTYPE *Value) override;
    HRESULT put_CmdType(KDCOMMANDTYPE Value) override;
    HRESULT get_VolMicAction(KDVOLUMEACTION *Value) override;
    HRESULT put_VolMicAction(KDVOLUMEACTION Value) override;
    HRESULT get_VolSpeakerAction(KDVOLUMEACTION *Value) override;
    HRESULT put_VolSpeakerAction(KDVOLUMEACTION Value) override;
    HRESULT get_VolMicIncrement(SHORT *Value) override;
    HRESULT put_VolMicIncrement(SHORT Value) override;
    HRESULT get_VolSpeakerIncrement(SHORT *Value) override;
    HRESULT put_VolSpeakerIncrement(SHORT Value) override;
    HRESULT get_EventDesc(BSTR *Value) override;
    HRESULT get_ActionDesc(BSTR *Value) override;
    HRESULT get_ActionDetail(BSTR *Value) override;
    HRESULT get_ObjectDesc(BSTR *Value) override;
    HRESULT get_ObjectName(BSTR *Value) override;
    HRESULT get_AsString(BSTR *Value) override;
    HRESULT get_Index(LONG *Value) override;
    // Available even after the action is freed, since the list is held in FActions.
    HRESULT get_Actions(IkdActions **Value) override;
    HRESULT get_UID(LONG *Value) override;
    HRESULT get_CmdButtonIndex(SHORT *Value) override;
    HRESULT put_CmdButtonIndex(SHORT Value) override;
    // Destroys the core action. The wrapper object itself stays callable afterwards.
    HRESULT Delete() override;
    HRESULT get_IsValid(VARIANT_BOOL *Value) override;
    // Writes below zero or above 255 are dropped; reads return only the low byte.
    HRESULT get_CmdButtonEvent(KDEVENTTYPE *Value) override;
    HRESULT put_CmdButtonEvent(KDEVENTTYPE Value) override;
    HRESULT get_VolMicLevel(SHORT *Value) override;
    HRESULT put_VolMicLevel(SHORT Value) override;
    HRESULT get_VolSpeakerLevel(SHORT *Value) override;
    HRESULT put_VolSpeakerLevel(SHORT Value) override;
    HRESULT get_CmdVoiceID(LONG *Value) override;
    HRESULT put_CmdVoiceID(LONG Value) override;
    HRESULT get_CmdMicAction(KDMICACTIONTYPE *Value) override;
    HRESULT put_CmdMicAction(KDMICACTIONTYPE Value) override;
    HRESULT get_CmdButtonMask(LONG *Value) override;
    HRESULT put_CmdButtonMask(LONG Value) override;
    HRESULT get_KBOperation(KDKBOPERATION *Value) override;
    HRESULT put_KBOperation(KDKBOPERATION Value) override;

private:
    // Fills Value with Neutral, then replaces it with Read's result only while the action exists.
    template <class T, class F>
    HRESULT Get(T *Value, T Neutral, F &&Read);
    // Runs Write only while the action exists. A missing action is success with no effect.
    template <class F>
    HRESULT Put(F &&Write);

    // The owning list, kept referenced so that it outlives every action wrapper it handed out.
    ComPtr<IkdActions> FActions;
    // Read through get() on each call rather than cached, so each call sees whether the action
    // still exists.
    TkdLink<TmcDeviceAction> FAction;
};

} // namespace kesto::kdk
