/*
 * Wraps one device action for automation clients. Every property goes through Get or Put, which
 * run the access inside SafeCall and act only while the link still yields the action. Getters
 * store a neutral value first, so a freed action answers with that value and success. KD_INT_FIELD
 * and KD_TEXT generate the plain numeric properties and the read-only text properties. The
 * hand-written properties mask to a byte or drop out-of-range input before calling the core
 * setter. get_IsValid and get_Actions bypass the helpers and answer whether or not the action
 * still exists.
 */
#include "ukdAction.h"

namespace kesto::kdk {

TkdAction::TkdAction(IkdActions *AActions, TmcDeviceAction *AAction)
    : FActions(AActions), FAction(AAction)
{
}

// A null Value gives E_POINTER. Neutral is stored before Read runs, so the caller holds a defined
// value even when Read never runs.
template <class T, class F>
HRESULT TkdAction::Get(T *Value, T Neutral, F &&Read)
{
    if (!Value)
        return E_POINTER;
    *Value = Neutral;
    return SafeCall(nullptr, [&] {
        // The link is read once per call. When it is null nothing is read and Neutral stays in
        // Value.
        if (TmcDeviceAction *a = FAction.get())
            *Value = Read(*a);
    });
}

// Writes to a freed action are dropped without an error, matching the neutral reads of Get.
template <class F>
HRESULT TkdAction::Put(F &&Write)
{
    return SafeCall(nullptr, [&] {
        if (TmcDeviceAction *a = FAction.get())
            Write(*a);
    });
}

using A = TmcDeviceAction;

// Simple fields: the core action stores each at its width.
#define KD_INT_FIELD(Name, T)                                                                                          \
    HRESULT TkdAction::get_##Name(T *Value)                                                                            \
    {                                                                                                                  \
        return Get<T>(Value, T{}, [](A &a) { return static_cast<T>(a.Name()); });                                      \
    }                                                                                                                  \
    HRESULT TkdAction::put_##Name(T Value)                                                                             \
    {                                                                                                                  \
        return Put([Value](A &a) { a.Set##Name(static_cast<int>(Value)); });                                           \
    }

// Each expansion gives a getter that casts the core value back to T and a setter that widens to
// int with no range check. For a BYTE field such as LedIndex, a core value of 300 would read back
// as 44.
KD_INT_FIELD(ObjectIndex, LONG)
KD_INT_FIELD(EventType, KDEVENTTYPE)
KD_INT_FIELD(ActionType, KDACTIONTYPE)
KD_INT_FIELD(LedIndex, BYTE)
KD_INT_FIELD(LedBlinkRate, BYTE)
KD_INT_FIELD(KBLength, BYTE)
KD_INT_FIELD(KBOperation, KDKBOPERATION)
KD_INT_FIELD(MouseButton, KDMOUSEBUTTON)
KD_INT_FIELD(MouseX, BYTE)
KD_INT_FIELD(MouseY, BYTE)
KD_INT_FIELD(MouseZ, BYTE)
KD_INT_FIELD(VolMicAction, KDVOLUMEACTION)
KD_INT_FIELD(VolSpeakerAction, KDVOLUMEACTION)
KD_INT_FIELD(VolMicIncrement, SHORT)
KD_INT_FIELD(VolSpeakerIncrement, SHORT)
KD_INT_FIELD(VolMicLevel, SHORT)
KD_INT_FIELD(VolSpeakerLevel, SHORT)
KD_INT_FIELD(CmdVoiceID, LONG)
KD_INT_FIELD(CmdMicAction, KDMICACTIONTYPE)
KD_INT_FIELD(CmdButtonMask, LONG)
#undef KD_INT_FIELD

#define KD_TEXT(Name)                                                                                                  \
    HRESULT TkdAction::get_##Name(BSTR *Value)                                                                         \
    {                                                                                                                  \
        return Get<BSTR>(Value, nullptr, [](A &a) { return ToBstr(a.Name()); });                                       \
    }

KD_TEXT(EventDesc)
KD_TEXT(ActionDesc)
KD_TEXT(ActionDetail)
KD_TEXT(ObjectDesc)
KD_TEXT(ObjectName)
KD_TEXT(AsString)
#undef KD_TEXT

HRESULT TkdAction::get_ObjectType(KDOBJECTTYPE *Value)
{
    // Read only; KDOB_NONE is what a freed action reports.
    return Get<KDOBJECTTYPE>(Value, KDOB_NONE, [](A &a) { return static_cast<KDOBJECTTYPE>(a.ObjectType()); });
}

HRESULT TkdAction::get_DataStr(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](A &a) { return ToBstr(a.DataStr()); });
}

// The BSTR is converted before the core setter sees it. Nothing is written when the action is
// gone.
HRESULT TkdAction::put_DataStr(BSTR Value)
{
    return Put([Value](A &a) { a.SetDataStr(FromBstr(Value)); });
}

HRESULT TkdAction::get_LedColor(KDLEDCOLOR *Value)
{
    return Get<KDLEDCOLOR>(Value, KDLC_OFF, [](A &a) { return static_cast<KDLEDCOLOR>(a.LedColor()); });
}

// Example: 0x105 masks to 5, which is stored only if 5 does not exceed KDLC_WHITE. A larger colour
// is ignored and the call still succeeds.
HRESULT TkdAction::put_LedColor(KDLEDCOLOR Value)
{
    // Only the low byte counts, and only the eight colours are stored.
    const int colour = static_cast<int>(Value) & 0xFF;
    return Put([colour](A &a) {
        if (colour <= KDLC_WHITE)
            a.SetLedColor(colour);
    });
}

HRESULT TkdAction::get_KBKeys(LONG Index, BYTE *Value)
{
    return Get<BYTE>(Value, 0, [Index](A &a) -> BYTE {
        // An index outside 0 to KBKeyCount - 1 reads as 0 with success, not as an error.
        if (Index < 0 || Index >= ActionRecOffset::KBKeyCount)
            return 0;
        return static_cast<BYTE>(a.KBKeys(Index));
    });
}

HRESULT TkdAction::put_KBKeys(LONG Index, BYTE Value)
{
    return Put([Index, Value](A &a) {
        // Out-of-range indexes are ignored the same way, with success.
        if (Index >= 0 && Index < ActionRecOffset::KBKeyCount)
            a.SetKBKeys(Index, Value);
    });
}

HRESULT TkdAction::get_CmdType(KDCOMMANDTYPE *Value)
{
    return Get<KDCOMMANDTYPE>(Value, KDCM_NONE, [](A &a) {
        // Only the low byte is kept and read as signed: a stored 0xFF comes back as -1, 0x80 as
        // -128 and 0x05 as 5.
        return static_cast<KDCOMMANDTYPE>(static_cast<std::int8_t>(a.CmdType() & 0xFF));
    });
}

HRESULT TkdAction::put_CmdType(KDCOMMANDTYPE Value)
{
    // Written whole with no masking, unlike the read, so only values from -128 to 127 round-trip
    // unchanged.
    return Put([Value](A &a) { a.SetCmdType(static_cast<int>(Value)); });
}

HRESULT TkdAction::get_CmdButtonEvent(KDEVENTTYPE *Value)
{
    // The read keeps only the low byte of the stored event.
    return Get<KDEVENTTYPE>(Value, KDEV_NONE, [](A &a) { return static_cast<KDEVENTTYPE>(a.CmdButtonEvent() & 0xFF); });
}

HRESULT TkdAction::put_CmdButtonEvent(KDEVENTTYPE Value)
{
    return Put([Value](A &a) {
        // The unsigned cast rejects negatives and values over 255 in one test: -1 becomes
        // 4294967295 and is ignored.
        if (static_cast<std::uint32_t>(Value) <= 255)
            a.SetCmdButtonEvent(static_cast<int>(Value));
    });
}

HRESULT TkdAction::get_CmdButtonIndex(SHORT *Value)
{
    return Get<SHORT>(Value, 0, [](A &a) { return static_cast<SHORT>(a.CmdButtonIndex()); });
}

HRESULT TkdAction::put_CmdButtonIndex(SHORT Value)
{
    return Put([Value](A &a) {
        // A negative button index is ignored; zero and up are written.
        if (Value >= 0)
            a.SetCmdButtonIndex(Value);
    });
}

HRESULT TkdAction::get_Index(LONG *Value)
{
    return Get<LONG>(Value, 0, [](A &a) { return static_cast<LONG>(a.Index()); });
}

HRESULT TkdAction::get_Actions(IkdActions **Value)
{
    if (!Value)
        return E_POINTER;
    // Returns the list held since construction with a new reference, so this works after the
    // action itself is gone.
    return FActions.CopyTo(Value);
}

HRESULT TkdAction::get_UID(LONG *Value)
{
    return Get<LONG>(Value, 0, [](A &a) { return static_cast<LONG>(a.Uid()); });
}

HRESULT TkdAction::Delete()
{
    // Every wrapper of the action, this one included, is told and lets go.
    return Put([](A &a) { a.Destroy(); });
}

HRESULT TkdAction::get_IsValid(VARIANT_BOOL *Value)
{
    // Answers without SafeCall, from the link alone: true while it still yields the action.
    if (!Value)
        return E_POINTER;
    *Value = ToVariantBool(FAction.get() != nullptr);
    return S_OK;
}

} // namespace kesto::kdk
