// Product snapshots, product objects and their commands on simulated devices, and the
// function-table positions that early-bound clients rely on.
#include "KitSimBed.h"

#include "DispatchThunk.h"
#include "ukdActions.h"
#include "ukdProduct.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// Converts the BSTR and then frees it, so the caller hands over ownership and must not free s
// again.
QString text(BSTR s)
{
    QString t = BStr::ToQString(s);
    SysFreeString(s);
    return t;
}

template <class F>
QString str(F &&getter)
{
    // s starts null, so a getter that fails without writing still leaves text() a null BSTR to
    // free.
    BSTR s = nullptr;
    // EXPECT rather than ASSERT keeps the test running after a failed getter; the caller then
    // compares whatever text came back.
    EXPECT_EQ(getter(&s), S_OK);
    return text(s);
}

// One helper serves every LONG property through a member pointer. The -1 start value only survives
// if the getter never writes its out-parameter.
LONG num(IkdProduct *p, HRESULT (IkdProduct::*getter)(LONG *))
{
    LONG v = -1;
    EXPECT_EQ((p->*getter)(&v), S_OK);
    return v;
}

// The function-table slot a member pointer calls through (Itanium C++ ABI: a virtual member
// pointer holds 1 + the byte offset of its slot).
template <class M>
std::ptrdiff_t vtableSlot(M member)
{
    // Only the first pointer-sized word of the member pointer is read; under this ABI the second
    // word holds the this-adjustment.
    std::ptrdiff_t raw = 0;
    // A member pointer that is smaller than ptrdiff_t would make the memcpy read past it, so the
    // build stops here instead.
    static_assert(sizeof(member) >= sizeof(raw));
    std::memcpy(&raw, &member, sizeof(raw));
    // Works only for virtual members. For example, on a 64-bit build slot 25 is stored as 1 + 25 ×
    // 8 = 201, and (201 − 1) / 8 = 25.
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void *));
}

const MemberInfo *member(const char16_t *iface, const char16_t *name)
{
    // Linear search of the interface's declared members by exact name; returns null when no member
    // matches.
    for (const MemberInfo &m : KdkInterface(iface).members)
        if (std::u16string_view(m.name) == name)
            return &m;
    return nullptr;
}

} // namespace

// The device is plugged before the manager exists, so it must show up in the first snapshot
// without an OnProductAdded event.
TEST(KitProducts, ADeviceAttachedBeforeTheManagerIsListedWithoutAnnouncement)
{
    KitSimBed bed;
    bed.plug(0x7203, QStringLiteral("FIRST"));
    RecordingSink sink;
    sink.keepProducts = true;
    {
        // The manager and every product reference live in this block, so all of them are released
        // before the module count is checked after it.
        ComPtr<IkdManager> manager = bed.createManager();
        DWORD cookie = 0;
        ASSERT_EQ(advise(manager.Get(), &sink, &cookie), S_OK);
        // Pending events are flushed first, so a count of 0 shows that the device plugged earlier
        // produced no announcement.
        QCoreApplication::processEvents();
        EXPECT_EQ(sink.count(), 0u);
        ComPtr<IkdProducts> first = KitSimBed::products(manager);
        LONG count = -1;
        first->get_Count(&count);
        EXPECT_EQ(count, 1);

        // An arrival is announced on this thread and changes no earlier snapshot.
        auto second = bed.plug(0x7301, QStringLiteral("SECOND"));
        ASSERT_TRUE(waitUntil([&] { return sink.count() == 1; }));
        auto events = sink.received();
        EXPECT_EQ(events[0].dispid, DISPID_OnProductAdded);
        // Delivery on the test's own thread is part of the contract: the event carries one
        // VT_DISPATCH argument.
        EXPECT_EQ(events[0].thread, std::this_thread::get_id());
        EXPECT_EQ(events[0].types, std::vector<VARTYPE>{VT_DISPATCH});
        first->get_Count(&count);
        EXPECT_EQ(count, 1);
        // Only a snapshot taken after the arrival sees both devices; index 1 is the new one, and
        // its UID must match the event's.
        ComPtr<IkdProducts> both = KitSimBed::products(manager);
        both->get_Count(&count);
        EXPECT_EQ(count, 2);
        ComPtr<IkdProduct> kept;
        ASSERT_EQ(both->get_Item(1, kept.Put()), S_OK);
        const LONG uid = num(kept.Get(), &IkdProduct::get_UID);
        EXPECT_EQ(uid, events[0].productUid);
        EXPECT_NE(uid, 0);

        // The removal is announced while the product still answers; afterwards it is invalid.
        bed.platform->unplug(*second);
        ASSERT_TRUE(waitUntil([&] { return sink.count() == 2; }));
        events = sink.received();
        EXPECT_EQ(events[1].dispid, DISPID_OnProductRemoved);
        EXPECT_EQ(events[1].productUid, uid);
        EXPECT_EQ(events[1].description, QStringLiteral("Kesto foot switch SECOND"));
        VARIANT_BOOL valid = VARIANT_TRUE;
        // The call itself still returns S_OK; invalidity is reported through the flag, and the
        // properties below read as empty or 0.
        EXPECT_EQ(kept->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, VARIANT_FALSE);
        EXPECT_EQ(str([&](BSTR *s) { return kept->get_Description(s); }), QString());
        EXPECT_EQ(num(kept.Get(), &IkdProduct::get_ProductID), 0);
        EXPECT_EQ(num(kept.Get(), &IkdProduct::get_UID), 0);
        // A command on an invalid product still succeeds without reaching any device.
        EXPECT_EQ(kept->MicrophoneMute(), S_OK);
        ComPtr<IkdManager> owner;
        // The owning manager stays reachable from a product that is no longer valid.
        EXPECT_EQ(kept->get_Manager(owner.Put()), S_OK);
        EXPECT_EQ(owner.Get(), manager.Get());
        // The snapshot keeps its entry.
        both->get_Count(&count);
        EXPECT_EQ(count, 2);

        // An index outside the snapshot fails with the list-index message.
        ComPtr<IkdProduct> none;
        // Index 2 equals the count, so the valid range is 0 to 1; the error text carries the index
        // exactly as passed, including -1.
        EXPECT_EQ(both->get_Item(2, none.Put()), E_UNEXPECTED);
        EXPECT_EQ(takeErrorInfo().description, QStringLiteral("List index out of bounds (2)"));
        EXPECT_EQ(both->get_Item(-1, none.Put()), E_UNEXPECTED);
        EXPECT_EQ(takeErrorInfo().description, QStringLiteral("List index out of bounds (-1)"));
        EXPECT_EQ(unadvise(manager.Get(), cookie), S_OK);
    }
    // Releases the products the sink kept from its events, so no object is still alive when the
    // module count is read.
    sink.kept.clear();
    EXPECT_EQ(KdkModule().Count(), 0);
}

TEST(KitProducts, PropertiesAndCommandsReachTheDevice)
{
    KitSimBed bed;
    auto device = bed.plug(0x7203, QStringLiteral("SIM7203"));
    ComPtr<IkdManager> manager = bed.createManager();
    ComPtr<IkdProduct> p = KitSimBed::product(manager, 0);
    ASSERT_TRUE(static_cast<bool>(p));

    EXPECT_EQ(str([&](BSTR *s) { return p->get_SerialNumber(s); }), QStringLiteral("SIM7203"));
    EXPECT_EQ(str([&](BSTR *s) { return p->get_Manufacturer(s); }), QStringLiteral("Vantrel Speech"));
    // The ID strings are four uppercase hex digits, e.g. 0x7203 becomes "7203".
    EXPECT_EQ(str([&](BSTR *s) { return p->get_ProductIDStr(s); }), QStringLiteral("7203"));
    EXPECT_EQ(str([&](BSTR *s) { return p->get_VendorIDStr(s); }), QStringLiteral("2E5A"));
    EXPECT_EQ(str([&](BSTR *s) { return p->get_FirmwareVersionStr(s); }), QStringLiteral("2.1.300"));
    EXPECT_EQ(num(p.Get(), &IkdProduct::get_ProductID), 0x7203);
    EXPECT_EQ(num(p.Get(), &IkdProduct::get_VendorID), 0x2E5A);
    EXPECT_EQ(num(p.Get(), &IkdProduct::get_MaxActionCount), 532);
    // LED indices outside the device's range give empty text rather than an error, whether
    // negative or too high.
    for (LONG index : {10, -1, 1000})
        EXPECT_EQ(str([&](BSTR *s) { return p->get_LedDescription(index, s); }), QString()) << index;
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(p->get_IsBootloader(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    struct Volume {
        LONG asked;
        int expected;
    };
    // Volumes are clamped to 0–100: 150 becomes 100, -5 becomes 0, and 42 passes through
    // unchanged.
    for (const Volume v : {Volume{150, 100}, Volume{-5, 0}, Volume{42, 42}}) {
        EXPECT_EQ(p->MicrophoneSetVolume(v.asked), S_OK);
        EXPECT_EQ(device->mic().level, v.expected) << v.asked;
        EXPECT_EQ(p->SpeakerSetVolume(v.asked), S_OK);
        EXPECT_EQ(device->speaker().level, v.expected) << v.asked;
    }
    EXPECT_EQ(p->MicrophoneMute(), S_OK);
    EXPECT_TRUE(device->mic().muted);
    // Toggling from the muted state set just before leaves the microphone unmuted.
    EXPECT_EQ(p->MicrophoneToggleMute(), S_OK);
    EXPECT_FALSE(device->mic().muted);
    EXPECT_EQ(p->SpeakerMute(), S_OK);
    EXPECT_TRUE(device->speaker().muted);
    EXPECT_EQ(p->SpeakerUnmute(), S_OK);
    EXPECT_FALSE(device->speaker().muted);
    // 0x105 is 261; only 0x05 reaches the device.
    EXPECT_EQ(p->UpdateLed(0, KDLC_RED, 0x105), S_OK);
    EXPECT_EQ(device->led(0), (sim::SimLed{KDLC_RED, 5})); // the low byte of the blink rate

    VARIANT table;
    ASSERT_EQ(p->GetDeviceActionsData(&table), S_OK);
    QByteArray bytes;
    ASSERT_EQ(Variant::ToBytes(table, &bytes), S_OK);
    // 6384 = 532 × 12, the MaxActionCount read above times 12.
    EXPECT_EQ(bytes.size(), 6384);
    VariantClear(&table);

    // A table edited in an action list goes back to the device.
    ComPtr<IkdActions> actions;
    actions.Attach(new TkdActions());
    ComPtr<IkdAction> action;
    ASSERT_EQ(actions->Add(KDOB_BUTTON, action.Put()), S_OK);
    action->put_ActionType(KDAC_LED);
    VARIANT raw;
    ASSERT_EQ(actions->GetRawData(&raw), S_OK);
    // The raw data from an action list is the format SetDeviceActionsData accepts; one added
    // action gives the device an action count of 1.
    EXPECT_EQ(p->SetDeviceActionsData(raw), S_OK);
    VariantClear(&raw);
    EXPECT_EQ(device->actionCount(), 1);

    // Anything but a byte array is refused with the product's message.
    EXPECT_EQ(p->SetDeviceActionsData(*Variant::FromLong(3).Get()), E_UNEXPECTED);
    EXPECT_EQ(takeErrorInfo().description, QStringLiteral("Invalid variant type: the action table must be an array of bytes"));
    EXPECT_EQ(device->actionCount(), 1);
}

TEST(KitProducts, ActionDataIsEmptyForABootloaderAndNullForAnInvalidProduct)
{
    KitSimBed bed;
    // 0x7002 is plugged here as the bootloader case named by the test, whose action data is
    // VT_EMPTY.
    auto device = bed.plug(0x7002);
    ComPtr<IkdManager> manager = bed.createManager();
    ComPtr<IkdProduct> p = KitSimBed::product(manager, 0);
    ASSERT_TRUE(static_cast<bool>(p));
    VARIANT data;
    ASSERT_EQ(p->GetDeviceActionsData(&data), S_OK);
    EXPECT_EQ(data.vt, VT_EMPTY);

    bed.platform->unplug(*device);
    // The product counts as gone only once the device manager's list is empty; only then does the
    // read give VT_NULL.
    ASSERT_TRUE(waitUntil([&] { return KitSimBed::object(manager).DeviceManager().ProductCount() == 0; }));
    ASSERT_EQ(p->GetDeviceActionsData(&data), S_OK);
    EXPECT_EQ(data.vt, VT_NULL);
    EXPECT_EQ(p->SetDeviceActionsData(data), S_OK); // ignored
}

TEST(KitEarlyBound, RestoreFactoryActionsIsSlot18AndUidSlot19OfIkdProduct)
{
    // Own slots count after the seven of IUnknown and IDispatch.
    EXPECT_EQ(vtableSlot(&IkdProduct::RestoreFactoryActions), 7 + 17);
    // Slots count from 0 across the whole table, so own method n sits at 7 + (n − 1): UID, the
    // 19th own method, is at 25.
    EXPECT_EQ(vtableSlot(&IkdProduct::get_UID), 7 + 18);
    EXPECT_EQ(vtableSlot(&IkdAction::get_UID), 7 + 45);
    EXPECT_EQ(member(u"IkdProduct", u"RestoreFactoryActions")->slot, 7 + 17);
    EXPECT_EQ(member(u"IkdProduct", u"UID")->slot, 7 + 18);
    // The dispatch IDs run in the opposite order to the slots: UID is 218 before
    // RestoreFactoryActions at 219, while its slot comes one after.
    EXPECT_EQ(member(u"IkdProduct", u"UID")->dispid, 218);
    EXPECT_EQ(member(u"IkdProduct", u"RestoreFactoryActions")->dispid, 219);

    KitSimBed bed;
    auto device = bed.plug(0x7203);
    ComPtr<IkdManager> manager = bed.createManager();
    ComPtr<IkdProduct> p = KitSimBed::product(manager, 0);
    ASSERT_TRUE(static_cast<bool>(p));

    // Called through the raw function table, as a client built against the library does.
    using GetUid = HRESULT (*)(IkdProduct *, LONG *);
    using Restore = HRESULT (*)(IkdProduct *, IkdProduct **);
    // The first pointer-sized word of the object is its function-table pointer.
    void **table = *reinterpret_cast<void ***>(p.Get());
    LONG uid = 0;
    // The function is called with the object passed explicitly as the first argument, which is
    // where this ABI passes the implicit this.
    ASSERT_EQ(reinterpret_cast<GetUid>(table[7 + 18])(p.Get(), &uid), S_OK);
    EXPECT_EQ(uid, static_cast<LONG>(KitSimBed::object(manager).DeviceManager().GetProduct(0)->Uid()));

    IkdProduct *restored = nullptr;
    // The restore hands back a different product through the out-parameter, holding a reference
    // that is adopted below.
    ASSERT_EQ(reinterpret_cast<Restore>(table[7 + 17])(p.Get(), &restored), S_OK);
    ASSERT_NE(restored, nullptr);
    ComPtr<IkdProduct> fresh;
    fresh.Attach(restored);
    LONG freshUid = 0;
    EXPECT_EQ(fresh->get_UID(&freshUid), S_OK);
    EXPECT_NE(freshUid, 0);
    EXPECT_NE(freshUid, uid); // a new device product stands for the device now
    VARIANT_BOOL valid = VARIANT_TRUE;
    // After the restore the old product is no longer valid; only the returned one stands for the
    // device.
    p->get_IsValid(&valid);
    EXPECT_EQ(valid, VARIANT_FALSE);
    EXPECT_GE(device->commandCount(cmdRestoreFactoryActions), 1);
}

TEST(KitUid, ProductAndActionIdentitiesAreDistinctAndNeverZero)
{
    // Many objects, freed as they go, so that addresses are reused: identities are not.
    std::vector<LONG> uids;
    ComPtr<IkdActions> actions;
    actions.Attach(new TkdActions());
    // Each action is deleted right after its UID is read, so later actions may reuse the same
    // memory while still needing new UIDs.
    for (int i = 0; i < 200; ++i) {
        ComPtr<IkdAction> a;
        ASSERT_EQ(actions->Add(KDOB_BUTTON, a.Put()), S_OK);
        LONG uid = 0;
        a->get_UID(&uid);
        uids.push_back(uid);
        a->Delete();
    }
    // After sorting, any duplicate UIDs sit next to each other, so adjacent_find returning end
    // proves all 200 are distinct.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(std::adjacent_find(uids.begin(), uids.end()), uids.end());
    EXPECT_EQ(std::count(uids.begin(), uids.end(), 0), 0);
}
