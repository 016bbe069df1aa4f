// The automation object of one connected device product. It links to the device product
// without owning it; once that product is gone it answers neutrally and succeeds.
#pragma once

#include "kdkCommon.h"
#include "kdkLink.h"
#include "umcHIDProduct.h"

namespace kesto::kdk {

class TkdProduct final : public TkdDispatchObject<IkdProduct> {
public:
    // Holds a reference to AManager; may be created on any thread.
    TkdProduct(IkdManager *AManager, TmcHIDProduct *AProduct);

    // The device product while it exists, else null.
    TmcHIDProduct *Product() const { return FProduct.get(); }

    HRESULT get_Description(BSTR *Value) override;
    HRESULT get_SerialNumber(BSTR *Value) override;
    HRESULT get_Manager(IkdManager **Value) override;
    HRESULT get_IsValid(VARIANT_BOOL *Value) override;
    HRESULT get_ProductID(LONG *Value) override;
    HRESULT get_ProductIDStr(BSTR *Value) override;
    HRESULT get_Manufacturer(BSTR *Value) override;
    HRESULT get_VendorID(LONG *Value) override;
    HRESULT get_VendorIDStr(BSTR *Value) override;
    HRESULT get_FirmwareVersionStr(BSTR *Value) override;
    HRESULT get_ButtonCount(LONG *Value) override;
    HRESULT get_LedCount(LONG *Value) override;
    HRESULT get_LedDescription(LONG Index, BSTR *Value) override;
    HRESULT get_HasMicrophone(VARIANT_BOOL *Value) override;
    HRESULT get_HasSpeaker(VARIANT_BOOL *Value) override;
    HRESULT get_IsBootloader(VARIANT_BOOL *Value) override;
    HRESULT get_MaxActionCount(LONG *Value) override;
    HRESULT RestoreFactoryActions(IkdProduct **NewProduct) override;
    HRESULT get_UID(LONG *Value) override;
    HRESULT GetDeviceActionsData(VARIANT *Data) override;
    HRESULT SetDeviceActionsData(VARIANT Data) override;
    HRESULT get_ConfigurablePartCount(LONG *Value) override;
    HRESULT get_HardwareVersionStr(BSTR *Value) override;
    HRESULT get_BootloaderVersionStr(BSTR *Value) override;
    HRESULT UpdateLed(LONG LedIndex, KDLEDCOLOR LedColor, LONG BlinkRate) override;
    HRESULT MicrophoneMute() override;
    HRESULT MicrophoneUnmute() override;
    HRESULT MicrophoneToggleMute() override;
    HRESULT MicrophoneSetVolume(LONG LevelPercent) override;
    HRESULT SpeakerMute() override;
    HRESULT SpeakerUnmute() override;
    HRESULT SpeakerToggleMute() override;
    HRESULT SpeakerSetVolume(LONG LevelPercent) override;

private:
    template <class T, class F>
    HRESULT Get(T *Value, T Neutral, F &&Read);
    template <class F>
    HRESULT Do(F &&Work);
    // Runs Work on the device product unless it is gone, keeping it from being freed meanwhile.
    template <class F>
    void WithProduct(F &&Work);

    ComPtr<IkdManager> FManager;
    std::shared_ptr<TmcProductLifetime> FLifetime; // of FProduct as created; set once
    TkdLink<TmcHIDProduct> FProduct;
};

} // namespace kesto::kdk
