/*
 * Exposes an owned TmcDeviceActions list to automation clients, running each call that can fail
 * inside SafeCall under ActionsErrorSource. get_Item and Add wrap core actions in new TkdAction
 * objects that reference this list, so the list outlives the wrappers it hands out.
 */
#include "ukdActions.h"

#include "ukdAction.h"

namespace kesto::kdk {

// Read straight from the core list, without SafeCall.
HRESULT TkdActions::get_Count(LONG *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = FActions.Count();
    return S_OK;
}

HRESULT TkdActions::get_Item(LONG Index, IkdAction **Value)
{
    if (!Value)
        return E_POINTER;
    *Value = nullptr;
    return SafeCall(ActionsErrorSource, [&] {
        // An out-of-range index returns S_OK with a null item, so callers must test the result.
        if (Index < 0 || Index >= FActions.Count())
            return; // null, and no error
        *Value = new TkdAction(this, FActions.GetItem(Index));
    });
}

HRESULT TkdActions::LoadFromFile(BSTR FileName)
{
    return SafeCall(ActionsErrorSource, [&] { FActions.LoadFromFile(FromBstr(FileName)); });
}

HRESULT TkdActions::SaveToFile(BSTR FileName)
{
    return SafeCall(ActionsErrorSource, [&] { FActions.SaveToFile(FromBstr(FileName)); });
}

HRESULT TkdActions::Exchange(LONG Index1, LONG Index2)
{
    return SafeCall(ActionsErrorSource, [&] { FActions.Exchange(Index1, Index2); });
}

HRESULT TkdActions::Clear()
{
    return SafeCall(ActionsErrorSource, [&] { FActions.Clear(); });
}

HRESULT TkdActions::get_DeviceActionCount(LONG *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = 0;
    // Zero is stored first, so a failing count leaves 0.
    return SafeCall(ActionsErrorSource, [&] { *Value = FActions.DeviceActionCount(); });
}

HRESULT TkdActions::Add(KDOBJECTTYPE ObjectType, IkdAction **Action)
{
    if (!Action)
        return E_POINTER;
    *Action = nullptr;
    return SafeCall(ActionsErrorSource, [&] {
        // The object type is cut to its low byte before the core list sees it.
        TmcDeviceAction *added = FActions.Add(static_cast<std::uint8_t>(ObjectType));
        *Action = new TkdAction(this, added);
    });
}

HRESULT TkdActions::GetRawData(VARIANT *Buffer)
{
    if (!Buffer)
        return E_POINTER;
    // Cleared first, so a failing read leaves an empty variant.
    VariantInit(Buffer);
    return SafeCall(ActionsErrorSource, [&] { BytesToVariant(FActions.GetRawData(), Buffer); });
}

HRESULT TkdActions::SetRawData(VARIANT Buffer)
{
    return SafeCall(ActionsErrorSource, [&] { FActions.SetRawData(RawDataVariant(Buffer)); });
}

} // namespace kesto::kdk
