// The controller's bookkeeping over a platform whose device list and notifications the
// test sets by hand.
#include "HidPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesto::hid;

namespace {

// The device list is whatever the test puts in present. open always fails with NotFound, and the
// announce methods emit the platform's signals as a real backend's notifications would.
class FakePlatform : public HidPlatform {
public:
    std::vector<HidDeviceInfo> present;

    std::vector<HidDeviceInfo> enumerate() override { return present; }
    std::unique_ptr<HidDevice> open(const HidDeviceInfo &, kesto::Error *error) override
    {
        if (error)
            *error = kesto::Error(kesto::ErrorKind::NotFound, QStringLiteral("fake"));
        return nullptr;
    }
    void announceAdded(const HidDeviceInfo &info) { Q_EMIT deviceAdded(info); }
    void announceRemoved(const HidDeviceInfo &info) { Q_EMIT deviceRemoved(info); }
};

// The serial comes from the instance id in decimal, so 0xF000 gives "S-61440".
HidDeviceInfo node(std::uint32_t instanceId, const char *path, const char *product)
{
    HidDeviceInfo info;
    info.vendorId = 0x2E5A;
    info.productId = 0x0100;
    info.product = QString::fromLatin1(product);
    info.manufacturer = QStringLiteral("Kesto");
    info.serialNumber = QStringLiteral("S-") + QString::number(instanceId);
    info.instanceId = instanceId;
    info.path = QString::fromLatin1(path);
    return info;
}

// Keeps only the node identity, as a removal notice does. Manufacturer and product stay empty, so
// a "-" event that shows "Mic A" proves the controller reported the info it had stored.
HidDeviceInfo nodeOnly(const HidDeviceInfo &full, bool withPath)
{
    HidDeviceInfo info;
    info.instanceId = full.instanceId;
    if (withPath)
        info.path = full.path;
    return info;
}

class HidControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Every arrival or removal is logged as "+path product" or "-path product", so the tests
        // can compare both order and count.
        controller.setHandlers([this](const HidDeviceInfo &i) { events.push_back("+" + i.path.toStdString() + " " + i.product.toStdString()); },
                               [this](const HidDeviceInfo &i) { events.push_back("-" + i.path.toStdString() + " " + i.product.toStdString()); });
    }

    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    HidController controller{platform};
    std::vector<std::string> events;

    // a and b share their product string and differ only in instance id and path, so the
    // controller cannot tell nodes apart by strings.
    const HidDeviceInfo a = node(0xF000, "/dev/hidraw0", "Mic A");
    const HidDeviceInfo b = node(0xF001, "/dev/hidraw1", "Mic A");
    const HidDeviceInfo c = node(0xF002, "/dev/hidraw2", "Mic C");
};

// The second refresh and the announcement of the already-known b must add nothing.
TEST_F(HidControllerTest, RefreshReportsEachArrivalOnceInOrder)
{
    platform->present = {a, b};
    controller.refresh();
    controller.refresh();
    platform->announceAdded(b);

    EXPECT_EQ(events, (std::vector<std::string>{"+/dev/hidraw0 Mic A", "+/dev/hidraw1 Mic A"}));
    EXPECT_EQ(controller.known().size(), 2u);
}

// A removal notification names only the node; the handler still gets what was known.
TEST_F(HidControllerTest, RemovalByNodeIdentityReportsTheKnownInfoOnce)
{
    // Each pass must start from an empty controller. That is why the end of each pass announces
    // b's removal too.
    for (const bool withPath : {true, false}) {
        SCOPED_TRACE(withPath ? "path and instance id" : "instance id only");
        events.clear();
        platform->present = {a, b};
        controller.refresh();
        platform->present = {b};
        platform->announceRemoved(nodeOnly(a, withPath));
        // The duplicate notice and the following refresh, which now agree with present, must
        // report nothing more.
        platform->announceRemoved(nodeOnly(a, withPath));
        controller.refresh();

        EXPECT_EQ(events, (std::vector<std::string>{"+/dev/hidraw0 Mic A", "+/dev/hidraw1 Mic A", "-/dev/hidraw0 Mic A"}));
        ASSERT_EQ(controller.known().size(), 1u);
        EXPECT_TRUE(controller.known()[0].sameNode(b));
        // Empties the controller so that the next pass reports both arrivals again.
        platform->announceRemoved(nodeOnly(b, true));
    }
}

// Notifications were lost while A left and C came: a re-scan reports the removal first,
// then the arrival, each once.
TEST_F(HidControllerTest, RescanCatchesUpAfterMissedNotifications)
{
    platform->present = {a, b};
    controller.refresh();
    events.clear();

    // This refresh already finds both changes. The announcements that follow are duplicates and
    // must add no events.
    platform->present = {b, c};
    controller.refresh();
    platform->announceAdded(c);
    platform->announceRemoved(nodeOnly(a, true));
    controller.refresh();

    EXPECT_EQ(events, (std::vector<std::string>{"-/dev/hidraw0 Mic A", "+/dev/hidraw2 Mic C"}));
}

// A node that left and came back (a device restarting) is a removal and a new arrival,
// whether the platform told both or a re-scan finds it.
TEST_F(HidControllerTest, NodeThatLeftAndCameBackArrivesAgain)
{
    platform->present = {a};
    controller.refresh();
    platform->present = {};
    platform->announceRemoved(nodeOnly(a, true));
    // Same instance id and path as a, but a different product. After the removal it must count as
    // a new arrival that carries the new product.
    HidDeviceInfo back = a;
    back.product = QStringLiteral("Mic A bootloader");
    platform->present = {back};
    platform->announceAdded(back);
    controller.refresh();

    EXPECT_EQ(events, (std::vector<std::string>{"+/dev/hidraw0 Mic A", "-/dev/hidraw0 Mic A", "+/dev/hidraw0 Mic A bootloader"}));
}

} // namespace
