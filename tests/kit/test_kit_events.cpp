// Delivery of the manager's events to its sinks: order, arguments, threads, failing sinks,
// sinks coming and going while reports arrive.
#include "KitSimBed.h"

#include "ukdProduct.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// Raises one input report on a thread of its own, as a device's reader would.
void inputOnOtherThread(const ComPtr<IkdManager> &manager, const TJoystickReports &report)
{
    // Reaches the device manager behind the automation object and raises the report for its first
    // product; since DoInput delivers before it returns, joining the thread means every sink has
    // already been called.
    TmcKestoHIDManager &devices = KitSimBed::object(manager).DeviceManager();
    TmcHIDProduct *product = devices.GetProduct(0);
    std::thread reader([&] { devices.DoInput(product, nullptr, report, 8); });
    reader.join();
}

} // namespace

TEST(KitEvents, EveryInputEventReachesTheSinkWithItsPositionalArguments)
{
    struct Case {
        const char *what;
        TJoystickReports report;
        DISPID dispid;
        std::vector<LONG> values;
    };
    // The sink gets only the low byte of the button event, so 0x0101 arrives as 1 although the
    // decoded event carries 0x0101; mask 0x0004 gives button 3, event 0 with mask 0x8001 gives the
    // joystick mask -32767.
    const Case cases[] = {
        {"button", TJoystickReports::button(5, 0x0004), DISPID_OnButtonEvent, {5, 3}},
        {"button event reduced to its low byte", TJoystickReports::button(0x0101, 0x0001), DISPID_OnButtonEvent, {1, 1}},
        {"joystick buttons", TJoystickReports::button(0, static_cast<std::int16_t>(0x8001)), DISPID_OnJSButtonEvent, {-32767}},
        {"voice command", TJoystickReports::voiceCommand(-1), DISPID_OnVoiceCommand, {-1, 0}},
        {"microphone control", TJoystickReports::micControl(3), DISPID_OnMicControl, {KDMA_MICSLEEP, 0}},
    };
    KitSimBed bed;
    bed.plug(0x7203);
    // Declared outside the block so it outlives the manager, letting its reference count show that
    // the manager let go of it.
    RecordingSink sink;
    {
        ComPtr<IkdManager> manager = bed.createManager();
        DWORD cookie = 0;
        ASSERT_EQ(advise(manager.Get(), &sink, &cookie), S_OK);
        // The UID each sink reads from its product argument must match this device product's own.
        const LONG uid = static_cast<LONG>(KitSimBed::object(manager).DeviceManager().GetProduct(0)->Uid());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const std::size_t before = sink.count();
            inputOnOtherThread(manager, c.report);
            const auto events = sink.received();
            ASSERT_EQ(events.size(), before + 1);
            const ReceivedEvent &e = events.back();
            EXPECT_EQ(e.dispid, c.dispid);
            EXPECT_EQ(e.productUid, uid);
            EXPECT_EQ(e.values, c.values);
            // Each event passes the product first, as a dispatch pointer, and then its values as
            // 4-byte integers.
            std::vector<VARTYPE> types{VT_DISPATCH};
            types.insert(types.end(), c.values.size(), VT_I4);
            EXPECT_EQ(e.types, types);
            EXPECT_NE(e.thread, std::this_thread::get_id());
        }
        // A report of another kind reaches no sink.
        inputOnOtherThread(manager, TJoystickReports{3, 1, 0, 1});
        EXPECT_EQ(sink.count(), std::size(cases));
    }
    // No unadvise was made: releasing the manager dropped the sink's connection as well.
    EXPECT_EQ(sink.refs.load(), 0); // released with the manager
}

TEST(KitEvents, SinksAreServedInEntryOrderAndAFreedEntryIsReused)
{
    KitSimBed bed;
    bed.plug(0x7203);
    std::vector<int> order;
    RecordingSink s1(1), s2(2), s3(3), s4(4);
    for (RecordingSink *s : {&s1, &s2, &s3, &s4})
        s->order = &order;
    ComPtr<IkdManager> manager = bed.createManager();
    DWORD c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    ASSERT_EQ(advise(manager.Get(), &s1, &c1), S_OK);
    ASSERT_EQ(advise(manager.Get(), &s2, &c2), S_OK);
    ASSERT_EQ(advise(manager.Get(), &s3, &c3), S_OK);
    // Cookies are handed out from 1 in order of connection.
    EXPECT_EQ((std::vector<DWORD>{c1, c2, c3}), (std::vector<DWORD>{1, 2, 3}));
    inputOnOtherThread(manager, TJoystickReports::voiceCommand(1));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    ASSERT_EQ(unadvise(manager.Get(), c1), S_OK);
    ASSERT_EQ(advise(manager.Get(), &s4, &c4), S_OK);
    // The freed cookie 1 is reused, and its new sink is served first, ahead of the sinks holding 2
    // and 3.
    EXPECT_EQ(c4, 1u);
    order.clear();
    inputOnOtherThread(manager, TJoystickReports::voiceCommand(2));
    EXPECT_EQ(order, (std::vector<int>{4, 2, 3}));
    // The disconnected sink is left holding no references.
    EXPECT_EQ(s1.refs.load(), 0);
    for (DWORD c : {c2, c3, c4})
        EXPECT_EQ(unadvise(manager.Get(), c), S_OK);
}

TEST(KitEvents, EachSinkAndEachEventGetsAProductObjectOfItsOwnForTheSameDevice)
{
    KitSimBed bed;
    bed.plug(0x7203);
    RecordingSink a(1), b(2);
    // Both sinks keep every product they receive, which keeps those objects alive after the
    // manager's own reference is gone.
    a.keepProducts = b.keepProducts = true;
    {
        ComPtr<IkdManager> manager = bed.createManager();
        DWORD ca = 0, cb = 0;
        ASSERT_EQ(advise(manager.Get(), &a, &ca), S_OK);
        ASSERT_EQ(advise(manager.Get(), &b, &cb), S_OK);
        inputOnOtherThread(manager, TJoystickReports::button(1, 1));
        inputOnOtherThread(manager, TJoystickReports::button(2, 1));
        const auto ea = a.received();
        const auto eb = b.received();
        ASSERT_EQ(ea.size(), 2u);
        ASSERT_EQ(eb.size(), 2u);
        // Two sinks times two events give four product pointers; after sorting, unique leaves all
        // four in place only if none repeats.
        std::vector<IDispatch *> objects{ea[0].product, ea[1].product, eb[0].product, eb[1].product};
        std::sort(objects.begin(), objects.end());
        EXPECT_EQ(std::unique(objects.begin(), objects.end()), objects.end());
        // All four objects stand for the same device, so they read the same non-zero UID.
        for (const auto &e : {ea[0], ea[1], eb[0], eb[1]})
            EXPECT_EQ(e.productUid, ea[0].productUid);
        EXPECT_NE(ea[0].productUid, 0);
        EXPECT_EQ(unadvise(manager.Get(), ca), S_OK);
        EXPECT_EQ(unadvise(manager.Get(), cb), S_OK);
    }
    // The kept products hold the manager; it goes with the last of them.
    EXPECT_GT(KdkModule().Count(), 0);
    // Clearing the kept products releases the last references, bringing the module's object count
    // to zero.
    a.kept.clear();
    b.kept.clear();
    EXPECT_EQ(KdkModule().Count(), 0);
}

TEST(KitEvents, ASinkWhoseInvokeFailsKeepsNeitherTheOthersNorTheReadingFromGoingOn)
{
    KitSimBed bed;
    auto device = bed.plug(0x7203);
    RecordingSink failing(1), healthy(2);
    // This sink returns E_FAIL from each Invoke.
    failing.failing = true;
    ComPtr<IkdManager> manager = bed.createManager();
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(advise(manager.Get(), &failing, &c1), S_OK);
    ASSERT_EQ(advise(manager.Get(), &healthy, &c2), S_OK);
    // Through the device's own reader this time.
    for (int i = 1; i <= 3; ++i)
        device->sendInputReport(TJoystickReports::voiceCommand(static_cast<std::int16_t>(i)));
    // The healthy sink still receives all three reports, and the failing sink stays connected and
    // is called for each of them.
    ASSERT_TRUE(waitUntil([&] { return healthy.count() == 3; }));
    EXPECT_EQ(failing.calls.load(), 3);
    for (DWORD c : {c1, c2})
        EXPECT_EQ(unadvise(manager.Get(), c), S_OK);
}

TEST(KitEvents, TwoManagerObjectsBothDeliverEveryReportOfADeviceBothHaveOpen)
{
    KitSimBed bed;
    auto device = bed.plug(0x7203);
    RecordingSink first(1), second(2);
    ComPtr<IkdManager> m1 = bed.createManager();
    // Both managers open the same simulated device, and each must deliver every report to its own
    // sink.
    ComPtr<IkdManager> m2 = bed.createManager();
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(advise(m1.Get(), &first, &c1), S_OK);
    ASSERT_EQ(advise(m2.Get(), &second, &c2), S_OK);
    device->sendInputReport(TJoystickReports::button(KDEV_PRESS, 0x0002));
    device->sendInputReport(TJoystickReports::micControl(1));
    ASSERT_TRUE(waitUntil([&] { return first.count() == 2 && second.count() == 2; }));
    for (RecordingSink *s : {&first, &second}) {
        const auto events = s->received();
        EXPECT_EQ(events[0].dispid, DISPID_OnButtonEvent);
        // Mask 0x0002 gives button 2.
        EXPECT_EQ(events[0].values, (std::vector<LONG>{KDEV_PRESS, 2}));
        EXPECT_EQ(events[1].dispid, DISPID_OnMicControl);
        EXPECT_NE(events[0].thread, std::this_thread::get_id());
    }
    // Each manager has its own device product.
    EXPECT_NE(first.received()[0].productUid, second.received()[0].productUid);
    EXPECT_EQ(unadvise(m1.Get(), c1), S_OK);
    EXPECT_EQ(unadvise(m2.Get(), c2), S_OK);
}

TEST(KitEvents, SinksConnectAndDisconnectWhileReportsArrive)
{
    KitSimBed bed;
    bed.plug(0x7203);
    RecordingSink steady(0);
    // These sinks record only the arguments, without calling back into the product they receive.
    steady.readProduct = false;
    constexpr int Reports = 400;
    {
        ComPtr<IkdManager> manager = bed.createManager();
        DWORD steadyCookie = 0;
        ASSERT_EQ(advise(manager.Get(), &steady, &steadyCookie), S_OK);
        TmcKestoHIDManager &devices = KitSimBed::object(manager).DeviceManager();
        TmcHIDProduct *product = devices.GetProduct(0);
        // visiting holds the reports back until a visitor is connected; done ends the
        // connect-disconnect loop once every report has been raised.
        std::atomic<bool> visiting{false}, done{false};
        std::thread reader([&] {
            // Reports start once the first visitor is connected, so that at least one
            // connects and disconnects while they arrive.
            while (!visiting)
                std::this_thread::yield();
            // Reports go straight to DoInput on this one thread, so they are delivered in the
            // order raised, 0 to 399.
            for (int i = 0; i < Reports; ++i)
                devices.DoInput(product, nullptr, TJoystickReports::voiceCommand(static_cast<std::int16_t>(i)), 8);
            done = true;
        });
        std::vector<std::unique_ptr<RecordingSink>> visitors;
        // Runs at least once, connecting and disconnecting a fresh sink each round until the
        // reader has finished.
        do {
            auto sink = std::make_unique<RecordingSink>(1);
            sink->readProduct = false;
            DWORD cookie = 0;
            const HRESULT advised = advise(manager.Get(), sink.get(), &cookie);
            // Set even when advise failed, so the reader is not left waiting for a visitor.
            visiting = true;
            // The reader is joined before FAIL returns from the test, since destroying a joinable
            // std::thread terminates the process.
            if (advised != S_OK) {
                reader.join();
                FAIL() << "advise failed: " << advised;
            }
            std::this_thread::yield();
            ASSERT_EQ(unadvise(manager.Get(), cookie), S_OK);
            // Each visitor is kept alive until the end, as a delivery already under way may still
            // be calling it after unadvise.
            visitors.push_back(std::move(sink));
        } while (!done);
        reader.join();
        // A sink is released only once no delivery holds it any more.
        ASSERT_FALSE(visitors.empty());
        // With the reader joined, no delivery still holds any visitor.
        for (const auto &v : visitors)
            EXPECT_EQ(v->refs.load(), 0);
        EXPECT_EQ(unadvise(manager.Get(), steadyCookie), S_OK);
    }
    const auto events = steady.received();
    // The steady sink was connected throughout, so it saw each report once and in the order
    // raised.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(Reports));
    for (int i = 0; i < Reports; ++i)
        ASSERT_EQ(events[static_cast<std::size_t>(i)].values.front(), i);
}
