// The creatable action list: owns a device action list and hands out action objects.
#pragma once

#include "kdkCommon.h"
#include "umcActions.h"

namespace kesto::kdk {

// The error source that SafeCall is given by each list method that can fail.
inline constexpr const char16_t *ActionsErrorSource = u"kdk.kdActions";

// The creatable list object. Each action wrapper it hands out holds a reference to it, so it lives
// as long as any of them.
class TkdActions final : public TkdDispatchObject<IkdActions> {
public:
    TkdActions() = default;

    TmcDeviceActions &Actions() { return FActions; }

    HRESULT get_Count(LONG *Value) override;
    HRESULT get_Item(LONG Index, IkdAction **Value) override;
    HRESULT LoadFromFile(BSTR FileName) override;
    HRESULT SaveToFile(BSTR FileName) override;
    HRESULT Exchange(LONG Index1, LONG Index2) override;
    HRESULT Clear() override;
    HRESULT get_DeviceActionCount(LONG *Value) override;
    HRESULT Add(KDOBJECTTYPE ObjectType, IkdAction **Action) override;
    HRESULT GetRawData(VARIANT *Buffer) override;
    HRESULT SetRawData(VARIANT Buffer) override;

private:
    // Held by value, so the core actions live exactly as long as this object.
    TmcDeviceActions FActions;
};

} // namespace kesto::kdk
