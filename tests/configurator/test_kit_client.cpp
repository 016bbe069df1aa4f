// The program's side of the kit: events on the GUI thread, in order, with products that
// still answer; failed calls as the program's exception; a bridge that can go first.
#include "SimKitObjects.h"
#include "fmcApplication.h"
#include "umcDeviceRecords.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <vector>

namespace kesto::configurator::test {
namespace {

using kdk::test::waitUntil;

// One observed signal. what names it; a and b carry its two numbers (for an arrival, the UID and
// whether the product is valid); thread records where the slot ran, so tests can check delivery on
// the GUI thread.
struct Seen {
    QString what;
    int a = 0, b = 0;
    QThread *thread = nullptr;
};

TEST(KitClient, ArrivalAndRemovalComeAtOnceWithAProductThatStillAnswers)
{
    SimKitObjects kit;
    // This product is plugged before the bridge is connected, so the one added event awaited below
    // is the second product's.
    auto first = kit.plug(0x7203, QStringLiteral("A-1"));
    ManagerPtr manager = kit.CreateManager();
    TKitEvents events(manager);
    ASSERT_TRUE(events.IsConnected());
    std::vector<Seen> seen;
    QObject::connect(&events, &TKitEvents::productAdded, [&](const ProductPtr &p) {
        // ProductIsValid is read inside the slot, that is, while the event is being delivered.
        seen.push_back({QStringLiteral("added"), int(ProductUID(p.Get())), ProductIsValid(p.Get()), QThread::currentThread()});
    });
    QObject::connect(&events, &TKitEvents::productRemoved, [&](const ProductPtr &p) {
        // The UID is read during removal; b stays 0.
        seen.push_back({QStringLiteral("removed"), int(ProductUID(p.Get())), 0, QThread::currentThread()});
    });

    auto second = kit.plug(0x7301, QStringLiteral("B-2"));
    // The assert stops the test if the event never comes, so the indexes used below exist.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    kit.unplug(*second);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));

    EXPECT_EQ(seen[0].what, QStringLiteral("added"));
    EXPECT_NE(seen[0].a, 0);
    EXPECT_EQ(seen[0].b, 1) << "valid when it arrives";
    EXPECT_EQ(seen[1].what, QStringLiteral("removed"));
    EXPECT_EQ(seen[1].a, seen[0].a) << "the removed product still tells its UID during the event";
    // Each slot must have run on the test's own thread.
    for (const Seen &s : seen)
        EXPECT_EQ(s.thread, QThread::currentThread());
}

TEST(KitClient, InputEventsReachTheGuiThreadInTheOrderTheDeviceSentThem)
{
    SimKitObjects kit;
    auto device = kit.plug(0x7203, QStringLiteral("SER-77"));
    ManagerPtr manager = kit.CreateManager();
    TKitEvents events(manager);
    std::vector<Seen> seen;
    auto record = [&](const char *what) {
        // record returns a slot that captures seen by reference and the tag by value; the first
        // argument is ignored.
        return [&seen, what](const auto &, int a, int b) {
            seen.push_back({QLatin1String(what), a, b, QThread::currentThread()});
        };
    };
    QObject::connect(&events, &TKitEvents::buttonEvent, record("button"));
    QObject::connect(&events, &TKitEvents::voiceCommand, record("voice"));
    QObject::connect(&events, &TKitEvents::micControl, record("mic"));
    // Joystick button events carry product info instead of a product. The serial number goes into
    // what, the product id into a and the mask into b.
    QObject::connect(&events, &TKitEvents::jsButtonEvent, [&](const TIkdProductInfo &info, int mask) {
        seen.push_back({QStringLiteral("js ") + info.SerialNumber, int(info.ProductId), mask, QThread::currentThread()});
        EXPECT_FALSE(info.IsBootloader);
    });

    // Per the expected list, the first button report appears as button event 5 with 3, and the
    // second only as a joystick button event with mask 0x0006, each in the place it was sent.
    device->sendInputReport(TJoystickReports::button(5, 0x0004));
    device->sendInputReport(TJoystickReports::voiceCommand(42));
    device->sendInputReport(TJoystickReports::button(0, 0x0006));
    device->sendInputReport(TJoystickReports::micControl(3));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));

    const std::vector<std::pair<QString, std::pair<int, int>>> expected{
        {QStringLiteral("button"), {5, 3}},
        {QStringLiteral("voice"), {42, 0}},
        {QStringLiteral("js SER-77"), {0x7203, 0x0006}},
        {QStringLiteral("mic"), {3, 0}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].what, expected[i].first);
        EXPECT_EQ(seen[i].a, expected[i].second.first);
        EXPECT_EQ(seen[i].b, expected[i].second.second);
        EXPECT_EQ(seen[i].thread, QThread::currentThread());
    }
}

TEST(KitClient, ReportsAfterTheBridgeIsGoneReachNobody)
{
    SimKitObjects kit;
    auto device = kit.plug(0x7203, QString());
    ManagerPtr manager = kit.CreateManager();
    std::vector<int> calls;
    // Connected first, so the kit serves it before the witness below.
    auto gone = std::make_unique<TKitEvents>(manager);
    QObject::connect(gone.get(), &TKitEvents::buttonEvent, [&](const ProductPtr &, int event, int) { calls.push_back(event); });
    // A bridge that stays tells when the kit has delivered each report.
    TKitEvents witness(manager);
    int delivered = 0;
    QObject::connect(&witness, &TKitEvents::buttonEvent, [&] { ++delivered; });
    auto send = [&](int event) {
        // send waits until the witness count rises by exactly one, so each report is known to be
        // delivered before the next step.
        const int before = delivered;
        device->sendInputReport(TJoystickReports::button(std::uint16_t(event), 1));
        return waitUntil([&] { return delivered == before + 1; });
    };
    ASSERT_TRUE(send(1));
    // Destroying this bridge after report 1 means its slot must not receive report 2.
    gone.reset();
    ASSERT_TRUE(send(2));
    // A bridge made later hears only what is sent after it exists, here report 3.
    TKitEvents later(manager);
    QObject::connect(&later, &TKitEvents::buttonEvent, [&](const ProductPtr &, int event, int) { calls.push_back(event); });
    ASSERT_TRUE(send(3));
    // The result of this wait is ignored: it only gives late deliveries a bounded time to arrive
    // before the exact list is compared.
    waitUntil([&] { return calls.size() >= 2; }, 1000);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(KitClient, AFailedCallIsTheProgramsExceptionWithTheKitsMessage)
{
    SimKitObjects kit;
    ManagerPtr manager = kit.CreateManager();
    ComPtr<IkdProducts> products;
    // KitCheck throws the program's Exception when a call fails; this call is expected to pass.
    KitCheck(manager->get_Products(products.Put()), "Products");
    ComPtr<IkdProduct> product;
    try {
        // No product is plugged, so item 3 is out of range, and the exception must carry the kit's
        // own message.
        KitCheck(products->get_Item(3, product.Put()), "Item");
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (3)"));
    }
}

// The manager's events over the simulator; the exception handler records what it is handed.
struct HandledEvents {
    HandledEvents()
    {
        // The handler collects messages into shown; the destructor removes it, so later tests do
        // not call into a destroyed object.
        SetExceptionHandler([this](const QString &message) { shown << message; });
    }
    ~HandledEvents() { SetExceptionHandler({}); }

    // Member order matters: kit is built before the manager and events that depend on it, and is
    // destroyed after them.
    SimKitObjects kit;
    ManagerPtr manager = kit.CreateManager();
    TKitEvents events{manager};
    QStringList shown;
};

TEST(KitClient, AnExceptionInAnEventHandlerGoesToTheHandlerNotIntoTheKit)
{
    HandledEvents bed;
    // The throw happens inside the slot run for the kit's arrival event; the test needs its
    // message to reach the installed handler.
    QObject::connect(&bed.events, &TKitEvents::productAdded, [](const ProductPtr &) { throw Exception(QStringLiteral("added went wrong")); });
    auto device = bed.kit.plug(0x7203, QString());
    ASSERT_TRUE(waitUntil([&] { return !bed.shown.isEmpty(); }));
    EXPECT_EQ(bed.shown, QStringList{QStringLiteral("added went wrong")});
}

TEST(KitClient, AKitErrorInAGuardedSlotIsHandledAtTheSlotAndTheOtherReceiversStillRun)
{
    HandledEvents bed;
    // A slot that asks the kit for an item the list does not have.
    QObject::connect(&bed.events, &TKitEvents::productAdded, &bed.events, HandlingExceptions([&bed](const ProductPtr &) {
        ComPtr<IkdProducts> products;
        KitCheck(bed.manager->get_Products(products.Put()), "Products");
        ProductPtr product;
        KitCheck(products->get_Item(3, product.Put()), "Item");
    }));
    int arrivals = 0;
    QObject::connect(&bed.events, &TKitEvents::productAdded, &bed.events, [&](const ProductPtr &) { ++arrivals; });
    // The test runs under a TKestoApplication. Its count of escaped exceptions is read before and
    // after, to show the error never left the slot.
    auto &application = *static_cast<TKestoApplication *>(QCoreApplication::instance());
    const int escaped = application.EscapedExceptions();
    auto device = bed.kit.plug(0x7203, QString());
    ASSERT_TRUE(waitUntil([&] { return arrivals == 1; }));
    EXPECT_EQ(bed.shown, QStringList{QStringLiteral("List index out of bounds (3)")});
    EXPECT_EQ(application.EscapedExceptions(), escaped) << "nothing left the slot";
}

} // namespace
} // namespace kesto::configurator::test
