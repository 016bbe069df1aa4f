// A kit product whose answers the test sets: ids no simulated device has, an invalid product,
// a member that fails with the kit's error. Members a test does not set fail with E_NOTIMPL.
#pragma once

#include "kdkCommon.h"

#include <QString>

namespace kesto::configurator::test {

using namespace kesto::kdk;

// Only the IkdProduct selector expands its argument. When the member list is included, stubs are
// generated for this interface alone, and every other interface's entries expand to nothing.
#define KD_ONLY_IkdProduct(...) __VA_ARGS__
#define KD_ONLY_IkdManager(...)
#define KD_ONLY_IkdManagerEvents(...)
#define KD_ONLY_IkdProducts(...)
#define KD_ONLY_IkdActions(...)
#define KD_ONLY_IkdAction(...)

// Every member of IkdProduct answers E_NOTIMPL.
class FakeProductBase : public TkdDispatchObject<IkdProduct> {
public:
// Interface brackets and events generate no code here. Each member macro declares an override that
// returns E_NOTIMPL, and the indexed forms take the LONG index first.
#define KD_INTERFACE(Name, Help)
#define KD_END(Name)
#define KD_DISPINTERFACE(Name, Help)
#define KD_END_DISPINTERFACE(Name)
#define KD_GET(I, Id, Name, T) KD_ONLY_##I(HRESULT get_##Name(T *) override { return E_NOTIMPL; })
#define KD_GETPUT(I, Id, Name, T)                                                                                      \
    KD_ONLY_##I(HRESULT get_##Name(T *) override { return E_NOTIMPL; } HRESULT put_##Name(T) override {               \
        return E_NOTIMPL;                                                                                              \
    })
#define KD_GET_IDX(I, Id, Name, T) KD_ONLY_##I(HRESULT get_##Name(LONG, T *) override { return E_NOTIMPL; })
#define KD_GETPUT_IDX(I, Id, Name, T)                                                                                  \
    KD_ONLY_##I(HRESULT get_##Name(LONG, T *) override { return E_NOTIMPL; } HRESULT put_##Name(LONG, T) override {   \
        return E_NOTIMPL;                                                                                              \
    })
#define KD_ITEM(I, Id, T) KD_ONLY_##I(HRESULT get_Item(LONG, T *) override { return E_NOTIMPL; })
#define KD_METHOD(I, Id, Name) KD_ONLY_##I(HRESULT Name() override { return E_NOTIMPL; })
#define KD_METHOD_R(I, Id, Name, RName, RT) KD_ONLY_##I(HRESULT Name(RT *) override { return E_NOTIMPL; })
#define KD_METHOD_1(I, Id, Name, P1, T1) KD_ONLY_##I(HRESULT Name(T1) override { return E_NOTIMPL; })
#define KD_METHOD_2(I, Id, Name, P1, T1, P2, T2) KD_ONLY_##I(HRESULT Name(T1, T2) override { return E_NOTIMPL; })
#define KD_METHOD_3(I, Id, Name, P1, T1, P2, T2, P3, T3)                                                               \
    KD_ONLY_##I(HRESULT Name(T1, T2, T3) override { return E_NOTIMPL; })
#define KD_METHOD_1R(I, Id, Name, P1, T1, RName, RT) KD_ONLY_##I(HRESULT Name(T1, RT *) override { return E_NOTIMPL; })
#define KD_EVENT_1(I, Id, Name, P1, T1)
#define KD_EVENT_2(I, Id, Name, P1, T1, P2, T2)
#define KD_EVENT_3(I, Id, Name, P1, T1, P2, T2, P3, T3)
#include "kdk_members.def"
};

#undef KD_ONLY_IkdProduct
#undef KD_ONLY_IkdManager
#undef KD_ONLY_IkdManagerEvents
#undef KD_ONLY_IkdProducts
#undef KD_ONLY_IkdActions
#undef KD_ONLY_IkdAction

// The identity and capabilities a details view reads. FailMember names the one getter that
// fails, with FailMessage as the kit's error text.
class FakeProduct final : public FakeProductBase {
public:
    // ProductIDStr formats this value as four upper-case hex digits: 0x7000 gives "7000", and
    // 0x2E5 would give "02E5".
    LONG ProductID = 0x7000;
    bool Valid = true;
    bool Bootloader = false;
    // Empty by default, so no member fails. Set it to a member name such as "ProductID" to make
    // only that member fail.
    QString FailMember;
    QString FailMessage = QStringLiteral("Device does not respond");
    LONG MaxActions = 532;
    // The device's action table as the kit hands it out; SetDeviceActionsData replaces it.
    QByteArray ActionsData;

    HRESULT get_IsValid(VARIANT_BOOL *v) override { return Bool("IsValid", Valid, v); }
    HRESULT get_ProductID(LONG *v) override { return Long("ProductID", ProductID, v); }
    HRESULT get_IsBootloader(VARIANT_BOOL *v) override { return Bool("IsBootloader", Bootloader, v); }
    HRESULT get_UID(LONG *v) override { return Long("UID", 77, v); }
    HRESULT get_Description(BSTR *v) override { return Text("Description", QStringLiteral("Fake Product"), v); }
    HRESULT get_Manufacturer(BSTR *v) override { return Text("Manufacturer", QStringLiteral("Fake Maker"), v); }
    HRESULT get_SerialNumber(BSTR *v) override { return Text("SerialNumber", QStringLiteral("FAKE01"), v); }
    HRESULT get_VendorID(LONG *v) override { return Long("VendorID", 0x2E5A, v); }
    HRESULT get_MaxActionCount(LONG *v) override { return Long("MaxActionCount", MaxActions, v); }
    HRESULT get_VendorIDStr(BSTR *v) override { return Text("VendorIDStr", QStringLiteral("2E5A"), v); }
    HRESULT get_ProductIDStr(BSTR *v) override
    {
        return Text("ProductIDStr", QStringLiteral("%1").arg(ProductID, 4, 16, QLatin1Char('0')).toUpper(), v);
    }
    HRESULT get_FirmwareVersionStr(BSTR *v) override { return Text("FirmwareVersionStr", QStringLiteral("1.2.3"), v); }
    HRESULT get_HardwareVersionStr(BSTR *v) override { return Text("HardwareVersionStr", QStringLiteral("1.0"), v); }
    HRESULT get_BootloaderVersionStr(BSTR *v) override { return Text("BootloaderVersionStr", QStringLiteral("1.1.9"), v); }
    HRESULT get_ConfigurablePartCount(LONG *v) override { return Long("ConfigurablePartCount", 5, v); }
    HRESULT get_ButtonCount(LONG *v) override { return Long("ButtonCount", 3, v); }
    HRESULT get_LedCount(LONG *v) override { return Long("LedCount", 2, v); }
    HRESULT get_HasMicrophone(VARIANT_BOOL *v) override { return Bool("HasMicrophone", true, v); }
    HRESULT get_HasSpeaker(VARIANT_BOOL *v) override { return Bool("HasSpeaker", false, v); }
    // ActionsData; none by default: an empty list.
    HRESULT GetDeviceActionsData(VARIANT *v) override
    {
        // The bytes are converted into a VARIANT by BytesToVariant, so an empty ActionsData hands
        // out an empty table.
        return Answer<QByteArray, VARIANT>("GetDeviceActionsData", ActionsData, v, [](const QByteArray &b) {
            VARIANT data;
            VariantInit(&data);
            BytesToVariant(b, &data);
            return data;
        });
    }

    HRESULT SetDeviceActionsData(VARIANT v) override
    {
        // The failure check comes before any change, so a failing call leaves ActionsData as it
        // was.
        if (FailMember == QLatin1String("SetDeviceActionsData"))
            return SetMemberError(E_FAIL, FailMessage, Error(ErrorKind::IO, FailMessage), u"kdk.kdProduct");
        // A VARIANT that VariantToBytes cannot read is answered with E_INVALIDARG.
        return VariantToBytes(v, ActionsData) ? S_OK : E_INVALIDARG;
    }

    // The factory table the device goes back to; the device stays the same product.
    QByteArray FactoryData;
    HRESULT RestoreFactoryActions(IkdProduct **restored) override
    {
        if (FailMember == QLatin1String("RestoreFactoryActions"))
            return SetMemberError(E_FAIL, FailMessage, Error(ErrorKind::IO, FailMessage), u"kdk.kdProduct");
        // The device table becomes the factory table. The same object is handed back with an added
        // reference, because the caller takes ownership of the returned pointer.
        ActionsData = FactoryData;
        AddRef();
        *restored = this;
        return S_OK;
    }

private:
    // Every getter goes through this helper. A member named by FailMember records the kit's error
    // with FailMessage as an IO error and returns E_FAIL without writing *out. Any other member
    // stores the converted value.
    template <class T, class V>
    HRESULT Answer(const char *member, const T &value, V *out, V (*convert)(const T &))
    {
        if (FailMember == QLatin1String(member))
            return SetMemberError(E_FAIL, FailMessage, Error(ErrorKind::IO, FailMessage), u"kdk.kdProduct");
        *out = convert(value);
        return S_OK;
    }
    // Each call allocates a new BSTR for the caller.
    HRESULT Text(const char *m, const QString &value, BSTR *out)
    {
        return Answer<QString, BSTR>(m, value, out, [](const QString &t) { return BStr::Alloc(t); });
    }
    HRESULT Long(const char *m, LONG value, LONG *out)
    {
        return Answer<LONG, LONG>(m, value, out, [](const LONG &l) { return l; });
    }
    HRESULT Bool(const char *m, bool value, VARIANT_BOOL *out)
    {
        return Answer<bool, VARIANT_BOOL>(m, value, out, [](const bool &b) { return b ? VARIANT_TRUE : VARIANT_FALSE; });
    }
};

// A new fake with the one reference the caller holds.
inline ComPtr<FakeProduct> MakeFakeProduct()
{
    // Attach adopts the reference from new without adding one, so the returned pointer holds the
    // only reference.
    ComPtr<FakeProduct> product;
    product.Attach(new FakeProduct);
    return product;
}

} // namespace kesto::configurator::test
