/*
 * Wraps one TmcHIDProduct for automation. The constructor links to the product only if it is not
 * already being freed, and records its lifetime object. Later accesses go through WithProduct,
 * which holds a use of that lifetime so the product cannot be freed mid-call, and skips the work
 * once freeing has begun. Get and Do add SafeCall and, for reads, a neutral default, so a product
 * that has gone answers neutrally with success. RestoreFactoryActions runs outside a use because
 * the restart frees the product under it; it returns a new object for the restored device.
 */
#include "ukdProduct.h"

#include "umcConsts.h"
#include "umcHIDManager.h"

#include <algorithm>

namespace kesto::kdk {

TkdProduct::TkdProduct(IkdManager *AManager, TmcHIDProduct *AProduct)
    : FManager(AManager), FProduct(AProduct, [this](TmcHIDProduct &p) {
          // A product already being freed has told its observers, or is telling them now.
          if (p.Lifetime()->State() == TmcProductLifetime::TState::Freeing)
              return false;
          // WithProduct dereferences FLifetime whenever Product() is non-null, so the lifetime
          // must be recorded before the link accepts the product.
          FLifetime = p.Lifetime();
          return true;
      })
{
}

template <class F>
void TkdProduct::WithProduct(F &&Work)
{
    // With no product linked, the work is skipped.
    TmcHIDProduct *p = Product();
    if (!p)
        return;
    // Events call in on reading threads while the manager's thread may be removing the
    // product: it is not freed while this use lasts, and once freeing has begun it answers
    // as the invalid object it is about to become.
    const TmcProductLifetime::TUse use(*FLifetime);
    // Checked again under the use, because freeing may have started between the link check above
    // and taking the use.
    if (FLifetime->State() != TmcProductLifetime::TState::Freeing)
        Work(*p);
}

// A null Value gives E_POINTER. Neutral is written first and replaced only when the product is
// reachable.
template <class T, class F>
HRESULT TkdProduct::Get(T *Value, T Neutral, F &&Read)
{
    if (!Value)
        return E_POINTER;
    *Value = Neutral;
    return SafeCall(nullptr, [&] { WithProduct([&](TmcHIDProduct &p) { *Value = Read(p); }); });
}

// For actions without a result: the work is skipped, with success, when the product is gone or
// being freed.
template <class F>
HRESULT TkdProduct::Do(F &&Work)
{
    return SafeCall(nullptr, [&] { WithProduct(Work); });
}

HRESULT TkdProduct::get_Description(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.Description()); });
}

HRESULT TkdProduct::get_SerialNumber(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.SerialNumber()); });
}

HRESULT TkdProduct::get_Manager(IkdManager **Value)
{
    if (!Value)
        return E_POINTER;
    // Returns the manager given at construction, with an added reference; this works whether or
    // not the product still exists.
    return FManager.CopyTo(Value);
}

HRESULT TkdProduct::get_IsValid(VARIANT_BOOL *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = ToVariantBool(Product() != nullptr);
    return S_OK;
}

HRESULT TkdProduct::get_ProductID(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.ProductID()); });
}

HRESULT TkdProduct::get_ProductIDStr(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.ProductIDStr()); });
}

HRESULT TkdProduct::get_Manufacturer(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.Manufacturer()); });
}

HRESULT TkdProduct::get_VendorID(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.VendorID()); });
}

HRESULT TkdProduct::get_VendorIDStr(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.VendorIDStr()); });
}

HRESULT TkdProduct::get_FirmwareVersionStr(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.FirmwareVersionStr()); });
}

HRESULT TkdProduct::get_ButtonCount(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.ButtonCount()); });
}

HRESULT TkdProduct::get_LedCount(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.LedCount()); });
}

HRESULT TkdProduct::get_LedDescription(LONG Index, BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [Index](TmcHIDProduct &p) -> BSTR {
        // The bound is fixed at 0 to 9, not taken from LedCount. Outside it the result is a null
        // string with success.
        if (Index < 0 || Index > 9)
            return nullptr;
        return ToBstr(p.GetLedDescription(Index));
    });
}

HRESULT TkdProduct::get_HasMicrophone(VARIANT_BOOL *Value)
{
    // VARIANT_FALSE when the product is gone; the other boolean properties follow the same rule.
    return Get<VARIANT_BOOL>(Value, VARIANT_FALSE, [](TmcHIDProduct &p) { return ToVariantBool(p.HasMicrophone()); });
}

HRESULT TkdProduct::get_HasSpeaker(VARIANT_BOOL *Value)
{
    return Get<VARIANT_BOOL>(Value, VARIANT_FALSE, [](TmcHIDProduct &p) { return ToVariantBool(p.HasSpeaker()); });
}

HRESULT TkdProduct::get_IsBootloader(VARIANT_BOOL *Value)
{
    return Get<VARIANT_BOOL>(Value, VARIANT_FALSE, [](TmcHIDProduct &p) { return ToVariantBool(p.IsBootloader()); });
}

HRESULT TkdProduct::get_MaxActionCount(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.MaxActionCount()); });
}

HRESULT TkdProduct::RestoreFactoryActions(IkdProduct **NewProduct)
{
    if (!NewProduct)
        return E_POINTER;
    *NewProduct = nullptr;
    // Not under a use of the product: the device restarts, and the manager's waits free p on
    // this thread (which must be the manager's) while they run; this object turns invalid.
    return SafeCall(nullptr, [&] {
        TmcHIDProduct *p = Product();
        TmcHIDManager *manager = p ? p->Manager() : nullptr;
        // No product, or a product with no manager, ends with a null NewProduct and success.
        if (!manager)
            return;
        // A null result also leaves NewProduct null. Otherwise the new object shares this object's
        // manager.
        if (TmcHIDProduct *restored = manager->RestoreFactoryActions(p))
            *NewProduct = new TkdProduct(FManager.Get(), restored);
    });
}

HRESULT TkdProduct::get_UID(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.Uid()); });
}

HRESULT TkdProduct::GetDeviceActionsData(VARIANT *Data)
{
    if (!Data)
        return E_POINTER;
    VariantInit(Data);
    // Three outcomes are possible: VT_NULL when the product is gone or being freed, VT_EMPTY for a
    // bootloader, and a byte array otherwise.
    Data->vt = VT_NULL;
    return Do([&](TmcHIDProduct &p) {
        const std::optional<QByteArray> table = p.GetActionsDataFromDevice();
        if (table)
            BytesToVariant(*table, Data);
        else
            Data->vt = VT_EMPTY; // a bootloader holds no action table
    });
}

// Runs under a use of the product, so the write cannot overlap the product being freed.
HRESULT TkdProduct::SetDeviceActionsData(VARIANT Data)
{
    return Do([&](TmcHIDProduct &p) {
        QByteArray bytes;
        // Anything but a one-dimensional byte array is refused by the product with its message.
        p.SetActionsDataToDevice(VariantToBytes(Data, bytes) ? QVariant(bytes) : QVariant());
    });
}

HRESULT TkdProduct::get_ConfigurablePartCount(LONG *Value)
{
    return Get<LONG>(Value, 0, [](TmcHIDProduct &p) { return static_cast<LONG>(p.ConfigurablePartCount()); });
}

HRESULT TkdProduct::get_HardwareVersionStr(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.HardwareVersionStr()); });
}

HRESULT TkdProduct::get_BootloaderVersionStr(BSTR *Value)
{
    return Get<BSTR>(Value, nullptr, [](TmcHIDProduct &p) { return ToBstr(p.BootloaderVersionStr()); });
}

HRESULT TkdProduct::UpdateLed(LONG LedIndex, KDLEDCOLOR LedColor, LONG BlinkRate)
{
    // Only the low byte of BlinkRate is sent, so 266 becomes 10. Index and colour go to the
    // product unchecked here.
    return Do([&](TmcHIDProduct &p) { p.UpdateLed(LedIndex, LedColor, BlinkRate & 0xFF); });
}

HRESULT TkdProduct::MicrophoneMute()
{
    // Mute, unmute and toggle each send one state constant, for the microphone here and the
    // speaker below.
    return Do([](TmcHIDProduct &p) { p.SetMicState(KDVL_MUTE); });
}

HRESULT TkdProduct::MicrophoneUnmute()
{
    return Do([](TmcHIDProduct &p) { p.SetMicState(KDVL_UNMUTE); });
}

HRESULT TkdProduct::MicrophoneToggleMute()
{
    return Do([](TmcHIDProduct &p) { p.SetMicState(KDVL_TOGGLE); });
}

HRESULT TkdProduct::MicrophoneSetVolume(LONG LevelPercent)
{
    // Example: 150 is sent as 100, and -5 as 0.
    return Do([&](TmcHIDProduct &p) { p.SetMicVolume(std::clamp<LONG>(LevelPercent, 0, 100)); });
}

HRESULT TkdProduct::SpeakerMute()
{
    return Do([](TmcHIDProduct &p) { p.SetSpeakerState(KDVL_MUTE); });
}

HRESULT TkdProduct::SpeakerUnmute()
{
    return Do([](TmcHIDProduct &p) { p.SetSpeakerState(KDVL_UNMUTE); });
}

HRESULT TkdProduct::SpeakerToggleMute()
{
    return Do([](TmcHIDProduct &p) { p.SetSpeakerState(KDVL_TOGGLE); });
}

HRESULT TkdProduct::SpeakerSetVolume(LONG LevelPercent)
{
    // Clamped to 0 to 100, as for the microphone.
    return Do([&](TmcHIDProduct &p) { p.SetSpeakerVolume(std::clamp<LONG>(LevelPercent, 0, 100)); });
}

} // namespace kesto::kdk
