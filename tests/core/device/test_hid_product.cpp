/*
 * Exercises TmcHIDProduct against a simulated device: each test plugs a sim device into a
 * DeviceTestBed, may prime it with capabilities, details, versions or scripted command failures,
 * then starts the bed so the manager builds a product from what is plugged. The checks cover both
 * what the product reports and which commands reached the device, counted by the sim. Tests that
 * loop over cases reset the manager and unplug the device at the end of each round, so the next
 * round's bed.only() again finds a single product. The cases cover identity, capability and detail
 * fallbacks, version texts, the action table, immediate actions, destroy observers and a product
 * whose input interface has gone.
 */
#include "DeviceTestBed.h"
#include "umcActions.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::test;

namespace {

// Fixture holding one test bed; the device under test is kept so tests can prime it or inspect
// what it received.
class ProductTest : public ::testing::Test {
protected:
    DeviceTestBed bed;

    // Plugging has to come before start, because the product is built at start from the devices
    // already plugged; the plugged device stays in `device` and the single product is returned by
    // reference.
    TmcHIDProduct &startWith(std::uint16_t productId)
    {
        device = bed.plug(productId);
        bed.start();
        EXPECT_NE(bed.only(), nullptr);
        return *bed.only();
    }
    // Shared handle to the plugged sim device, used to count commands, script failures and read
    // back what the device stored.
    std::shared_ptr<sim::SimDevice> device;
};

// Builds a detail record from a fixed baseline of product, bootloader ID, magic, build number and
// key, so a test only sets the fields it checks; the default product ID matches the one most tests
// plug.
TDevDetailRec detailsWith(const std::function<void(TDevDetailRec &)> &edit, std::uint16_t productId = 0x7203)
{
    TDevDetailRec r;
    r.ProductID = productId;
    r.BootloaderID = 0x7002;
    r.MagicID = {'V', 'N', 'T', '2'};
    r.BLBuildNo = 700;
    r.DevEncryptKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The edit runs after the baseline is filled, so whatever it sets wins over the defaults.
    edit(r);
    return r;
}

} // namespace

// An application device with product 0x7203 is expected to resolve to class TmcAldor, with 532
// actions and a 6384-byte action table; the firmware folder ends in vendor and product as
// four-digit hex each.
TEST_F(ProductTest, ApplicationDeviceIdentityAndSpecs)
{
    TmcHIDProduct &p = startWith(0x7203);
    EXPECT_TRUE(p.IsComplete());
    EXPECT_EQ(p.ClassName(), QStringLiteral("TmcAldor"));
    EXPECT_EQ(p.ProductID(), 0x7203);
    EXPECT_EQ(p.ProductIDStr(), QStringLiteral("7203"));
    EXPECT_EQ(p.VendorIDStr(), QStringLiteral("2E5A"));
    EXPECT_EQ(p.Description(), device->product());
    EXPECT_EQ(p.SerialNumber(), device->serial());
    EXPECT_TRUE(p.DevCapsValid());
    EXPECT_TRUE(p.DevDetailsValid());
    EXPECT_EQ(p.MaxActionCount(), 532);
    EXPECT_EQ(p.ActionTableSize(), 6384);
    EXPECT_TRUE(p.FirmwareUpdateFolder().endsWith(QStringLiteral("/2E5A7203")));
}

// A bootloader plugged as 0x7002 whose details name application 0x7A01: ProductID reports the
// application ID taken from the details, while ProductIDStr keeps the USB ID "7002".
TEST_F(ProductTest, CompleteBootloaderTakesItsModelFromTheDetails)
{
    sim::SimDeviceConfig config;
    config.productId = 0x7002;
    config.applicationProductId = 0x7A01;
    device = bed.plug(config);
    bed.start();
    TmcHIDProduct *p = bed.only();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsBootloader());
    EXPECT_TRUE(p->IsComplete()); // a bootloader needs no input interface
    EXPECT_EQ(p->ProductID(), 0x7A01);
    EXPECT_EQ(p->ProductIDStr(), QStringLiteral("7002"));
    EXPECT_EQ(p->ClassName(), QStringLiteral("TmcDorvan"));
    EXPECT_EQ(p->GetFirmwareBounds(), model::TmcBrisk.FirmwareBounds);
    EXPECT_EQ(p->FirmwareVersionStr(), QStringLiteral("(not available)"));

    // The read-action count is taken first so the next check proves the bootloader answered
    // nullopt without sending any read command.
    const int reads = device->commandCount(cmdReadActions);
    EXPECT_FALSE(p->GetActionsDataFromDevice().has_value());
    EXPECT_EQ(device->commandCount(cmdReadActions), reads);
}

// Product 0x7101 is answered without any capability or detail command; the details are made up
// locally: five configurable parts, bootloader 0x7102, LegacyProductGUID and a blank magic, and
// the capabilities are never marked loaded.
TEST_F(ProductTest, LegacyIdentityIsNeverAskedForCapabilitiesOrDetails)
{
    TmcHIDProduct &p = startWith(0x7101);
    EXPECT_EQ(device->commandCount(cmdGetCapabilities), 0);
    EXPECT_EQ(device->commandCount(cmdReadDevDetails), 0);
    const TDevDetailRec d = p.GetDevDetails();
    EXPECT_TRUE(p.DevDetailsValid());
    EXPECT_EQ(d.NumConfigComp, 5);
    EXPECT_EQ(d.ProductID, 0x7101);
    EXPECT_EQ(d.BootloaderID, 0x7102);
    EXPECT_EQ(d.ProductGUID, LegacyProductGUID);
    EXPECT_EQ(d.MagicID, (MagicIDType{' ', ' ', ' ', ' '}));
    EXPECT_EQ(p.ConfigurablePartCount(), 5);
    EXPECT_FALSE(p.DevCapsLoaded());
}

// Only capability version 1 replaces the model's specs, here with 2 buttons, 1 LED and speaker
// only; versions 2 and 0 keep the model's 10 buttons, 3 LEDs, microphone and speaker.
TEST_F(ProductTest, CapabilitiesOverrideTheModelOnlyInVersionOne)
{
    struct Case {
        std::uint8_t version;
        int buttons, leds;
        bool mic, speaker;
    };
    // Each case is copied by value; the device always reports the same capabilities and only
    // CapVersion changes.
    for (const Case c : {Case{1, 2, 1, false, true}, Case{2, 10, 3, true, true}, Case{0, 10, 3, true, true}}) {
        SCOPED_TRACE(c.version);
        // A fresh local bed per case, so each product is built from that case's capabilities
        // alone.
        DeviceTestBed local;
        auto dev = local.plug(0x7203);
        TDevCapabilityRec caps;
        caps.CapVersion = c.version;
        caps.NumButtons = 2;
        caps.NumLeds = 1;
        // Only the speaker feature bit is set, so a product taking these capabilities reports no
        // microphone.
        caps.Features = 1u << cfSpeaker;
        dev->setCapabilities(caps);
        local.start();
        TmcHIDProduct *p = local.only();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ButtonCount(), c.buttons);
        EXPECT_EQ(p->LedCount(), c.leds);
        EXPECT_EQ(p->HasMicrophone(), c.mic);
        EXPECT_EQ(p->HasSpeaker(), c.speaker);
        EXPECT_EQ(p->MaxActionCount(), 532); // always the model's
    }
}

// One failed capability query still counts as loaded but not valid, and the product falls back to
// the model's 10 buttons.
TEST_F(ProductTest, FailedCapabilityQueryLeavesTheModelsSpecs)
{
    device = bed.plug(0x7203);
    device->failNextCommands(1, rcFault, cmdGetCapabilities);
    bed.start();
    TmcHIDProduct *p = bed.only();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->DevCapsLoaded());
    EXPECT_FALSE(p->DevCapsValid());
    EXPECT_EQ(p->ButtonCount(), 10);
}

// The failures a product swallows by design still reach the log, with what was being done,
// on which device, and why.
TEST_F(ProductTest, SwallowedFailuresAreLoggedAsWarnings)
{
    // Static because the lambda below captures nothing, which it must to convert to a
    // QtMessageHandler function pointer; clearing it keeps entries from an earlier run out.
    static QStringList logged;
    logged.clear();
    // Only warnings are recorded, each prefixed with its logging category.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type == QtWarningMsg)
            logged << QLatin1String(context.category) + QStringLiteral(": ") + text;
    });
    device = bed.plug(0x7203);
    device->failNextCommands(1, rcFault, cmdGetCapabilities);
    device->failNextCommands(1, rcParamError, cmdGetVersion);
    bed.start();
    ASSERT_NE(bed.only(), nullptr);
    EXPECT_EQ(bed.only()->QueryVersion(), 0u);
    // The earlier handler is put back before the checks so later output is not collected here.
    qInstallMessageHandler(previous);

    // The product's name is embedded twice in each expected message through %1.
    const QString name = bed.only()->Name();
    EXPECT_TRUE(name.startsWith(QStringLiteral("device 2E5A:7203"))) << qPrintable(name);
    // Expected in this order: the capability read during start, then the explicit version query;
    // each message carries the command, the status primed for it and the error text.
    EXPECT_EQ(logged, (QStringList{
                          QStringLiteral("kesto.product: reading the capabilities of %1 failed, going on: %1: command 0x1f answered status 3 "
                                         "(Fault Error) (\"Error while sending feature report. (Fault Error)\")")
                              .arg(name),
                          QStringLiteral("kesto.product: reading the version of %1 failed, going on: %1: command 0x03 answered status 2 "
                                         "(Param Error) (\"Error while sending feature report. (Param Error)\")")
                              .arg(name),
                      }));
}

TEST_F(ProductTest, FirmwareVersionText)
{
    struct Case {
        sim::SimVersion version;
        const char *text;
    };
    for (const Case &c : {Case{{0, 0, 0}, "(not available)"}, Case{{3, 0, 0}, "3.0"}, Case{{2, 1, 300}, "2.1.300"},
                          Case{{0, 4, 0}, "(not available)"}, Case{{0, 4, 1}, "0.4.1"}}) {
        device = bed.plug(0x7203);
        device->setVersion(c.version);
        bed.start();
        EXPECT_EQ(bed.only()->FirmwareVersionStr(), QString::fromLatin1(c.text));
        // Dropping the manager and unplugging leaves the bed empty for the next case's plug and
        // start.
        bed.manager.reset();
        bed.platform->unplug(*device);
    }
}

// With -1 as count every later version command fails, so the query yields 0 and the text falls
// back to "(not available)".
TEST_F(ProductTest, VersionOfAFailingDeviceIsNotAvailable)
{
    TmcHIDProduct &p = startWith(0x7203);
    device->failNextCommands(-1, rcFault, cmdGetVersion);
    EXPECT_EQ(p.QueryVersion(), 0u);
    EXPECT_EQ(p.FirmwareVersionStr(), QStringLiteral("(not available)"));
}

// Bootloader text is high byte dot low byte, with the build added when nonzero: 0x0102 and build 7
// give "1.2.7". Hardware text puts a dot after the first decimal digit: 105 gives "1.05", 65535
// gives "6.5535", and the single digit 7 has no dot.
TEST_F(ProductTest, BootloaderAndHardwareVersionTexts)
{
    struct Case {
        std::uint16_t blVersion, blBuild, hardware;
        const char *bootloader, *hw;
    };
    for (const Case &c : {Case{0x0102, 0, 12, "1.2", "1.2"}, Case{0x0102, 7, 105, "1.2.7", "1.05"},
                          Case{0x0300, 0, 7, "3.0", "7"}, Case{0x0201, 1, 65535, "2.1.1", "6.5535"}}) {
        device = bed.plug(0x7203);
        device->setDetails(detailsWith([&](TDevDetailRec &r) {
            r.BLVersion = c.blVersion;
            r.BLBuildNo = c.blBuild;
            r.HardwareVersion = c.hardware;
        }));
        bed.start();
        TmcHIDProduct *p = bed.only();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->BootloaderVersionStr(), QString::fromLatin1(c.bootloader));
        EXPECT_EQ(p->HardwareVersionStr(), QString::fromLatin1(c.hw));
        bed.manager.reset();
        bed.platform->unplug(*device);
    }
}

// A serial of only spaces falls back to the details' serial, with the space and trailing zeros
// dropped: 'A','B',' ','1','2' reads "AB12".
TEST_F(ProductTest, SerialNumberFallsBackToTheDetails)
{
    sim::SimDeviceConfig config;
    config.serial = QStringLiteral("   ");
    config.product = QStringLiteral("Kesto blank serial");
    device = bed.plug(config);
    device->setDetails(detailsWith([](TDevDetailRec &r) { r.DevSerialNumber = {'A', 'B', ' ', '1', '2', 0, 0, 0, 0, 0}; }));
    bed.start();
    ASSERT_NE(bed.only(), nullptr);
    EXPECT_EQ(bed.only()->SerialNumber(), QStringLiteral("AB12"));
}

// Details that never check out are read three times, with a 1000 sleep on the fake clock before
// each counted retry, and then reported loaded but not valid.
TEST_F(ProductTest, DetailsThatNeverReadGenuineAreInvalidAfterThreeReads)
{
    device = bed.plug(0x7203);
    TDevDetailImage junk{};
    junk.fill(0x55); // scrambled with a key of 0x55: the magic never comes out right
    device->setDetailsImage(junk);
    bed.start();
    TmcHIDProduct *p = bed.only();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->DevDetailsLoaded());
    EXPECT_FALSE(p->DevDetailsValid());
    EXPECT_EQ(device->commandCount(cmdReadDevDetails), 3);
    EXPECT_EQ(std::count(bed.clock.sleeps.begin(), bed.clock.sleeps.end(), 1000), 3);
}

// A failing read is not retried, unlike the bad-content case: one read, then defaults built from
// the product ID, here bootloader 0x7002 and a blank magic.
TEST_F(ProductTest, UnreadableDetailsGetDefaults)
{
    device = bed.plug(0x7203);
    device->failNextCommands(-1, rcFault, cmdReadDevDetails);
    bed.start();
    TmcHIDProduct *p = bed.only();
    ASSERT_NE(p, nullptr);
    const TDevDetailRec d = p->GetDevDetails();
    EXPECT_FALSE(p->DevDetailsValid());
    EXPECT_EQ(d.ProductID, 0x7203);
    EXPECT_EQ(d.BootloaderID, 0x7002);
    EXPECT_EQ(d.MagicID, (MagicIDType{' ', ' ', ' ', ' '}));
    EXPECT_EQ(device->commandCount(cmdReadDevDetails), 1);
}

// Saving goes through the device: the stored image differs from the plain encoding, the device
// decodes it back to the plain record, and the product's cached copy is updated too, so hardware
// version 21 reads "2.1".
TEST_F(ProductTest, SavedDetailsAreStoredScrambledAndReadBack)
{
    TmcHIDProduct &p = startWith(0x7203);
    const TDevDetailRec plain = detailsWith([](TDevDetailRec &r) {
        r.DevSerialNumber = {'N', 'E', 'W', '0', '0', '1', 0, 0, 0, 0};
        r.HardwareVersion = 21;
    });
    p.SaveDevDetails(plain);
    const TDevDetailImage stored = device->detailsImage();
    EXPECT_NE(stored, encodeDevDetails(plain)); // the device keeps it scrambled
    EXPECT_EQ(device->details(), plain);
    EXPECT_TRUE(p.DevDetailsValid());
    EXPECT_EQ(p.GetDevDetails(), plain);
    EXPECT_EQ(p.HardwareVersionStr(), QStringLiteral("2.1"));
}

// GetMCUInfo fills its argument and returns true on success; on a failed command it returns false
// and leaves the argument as it was, which the 0xBEEF sentinel shows.
TEST_F(ProductTest, McuInfoIsReadOrLeftAlone)
{
    TmcHIDProduct &p = startWith(0x7203);
    TMCUInfoRec info;
    ASSERT_TRUE(p.GetMCUInfo(info));
    EXPECT_EQ(info, device->mcuInfo());

    TMCUInfoRec untouched;
    untouched.MCUPartNo = 0xBEEF;
    device->failNextCommands(1, rcParamError, cmdGetMCUInfo);
    EXPECT_FALSE(p.GetMCUInfo(untouched));
    EXPECT_EQ(untouched.MCUPartNo, 0xBEEF);
}

// The table read is compared byte for byte with the sim's table; one write takes a single store
// command, and reading back yields the one string action that was written.
TEST_F(ProductTest, ActionTableRoundTrip)
{
    TmcHIDProduct &p = startWith(0x7203);
    const auto table = p.GetActionsDataFromDevice();
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->size(), 6384);
    const auto simTable = device->actionTable();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(simTable.data()), static_cast<qsizetype>(simTable.size())), *table);

    TmcDeviceActions list;
    auto *a = list.Add(ot_Button);
    a->SetObjectIndex(1);
    a->SetEventType(et_Press);
    a->SetActionType(at_String);
    a->SetDataStr(QStringLiteral("Report dictated."));
    p.SetActionsDataToDevice(list.GetRawData());
    EXPECT_EQ(device->commandCount(cmdStoreActions), 1);

    TmcDeviceActions back;
    back.SetRawData(*p.GetActionsDataFromDevice());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetItem(0)->DataStr(), QStringLiteral("Report dictated."));
}

// A variant that is not a byte array is rejected with Exception before any feature report is sent,
// as the unchanged set-feature count shows.
TEST_F(ProductTest, ActionTableMustBeAByteArray)
{
    TmcHIDProduct &p = startWith(0x7203);
    const int before = device->setFeatureCount();
    EXPECT_THROW(p.SetActionsDataToDevice(QVariant(42)), Exception);
    EXPECT_EQ(device->setFeatureCount(), before);
}

// Each immediate action changes the sim's LED, microphone or speaker state; the last command sent
// is then checked byte by byte.
TEST_F(ProductTest, ImmediateActionsDriveLedsMicAndSpeaker)
{
    TmcHIDProduct &p = startWith(0x7203);
    p.UpdateLed(1, lcRed, 3);
    EXPECT_EQ(device->led(1), (sim::SimLed{lcRed, 3}));
    p.SetMicState(vtMute);
    EXPECT_TRUE(device->mic().muted);
    p.SetMicState(vtUnmute);
    EXPECT_FALSE(device->mic().muted);
    p.SetSpeakerVolume(40);
    EXPECT_EQ(device->speaker().level, 40);

    const TParamRec sent = device->receivedCommands().back();
    EXPECT_EQ(sent.Command, cmdExecuteAction);
    // ot_none, index 0, event 0, volume; speaker set-level 40
    EXPECT_EQ(std::vector<std::uint8_t>(sent.Data.begin(), sent.Data.begin() + 12),
              (std::vector<std::uint8_t>{0, 0, 0, 6, 0, 4, 0, 0, 0, 0, 0, 40}));
}

// Adding the same observer twice still tells it once, a removed observer is not told, and when
// told the product still holds both of its transports.
TEST_F(ProductTest, ObserversAreToldOnceBeforeTheTransportsGo)
{
    // Records how often it was told and how many transports the product had at that moment.
    struct Observer : TmcHIDProductNotifier {
        int calls = 0;
        int transportsSeen = -1;
        void ProductDestroying(TmcHIDProduct *p) override
        {
            ++calls;
            transportsSeen = static_cast<int>(p->Devices().size());
        }
    } observer, removed;
    TmcHIDProduct &p = startWith(0x7203);
    p.AddDestroyNotification(&observer);
    p.AddDestroyNotification(&observer);
    p.AddDestroyNotification(&removed);
    p.RemoveDestroyNotification(&removed);
    // Resetting the manager destroys the product, which is when observers are told.
    bed.manager.reset();
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(observer.transportsSeen, 2);
    EXPECT_EQ(removed.calls, 0);
}

// Once the input interface is removed the product stays in the manager but is gone: every command
// throws a Gone EHIDException without sending anything, while data read at attach time still
// answers.
TEST_F(ProductTest, AProductWhoseInterfaceLeftAnswersCommandsAsAGoneDevice)
{
    // Each command is paired with a label so SCOPED_TRACE names the one that misbehaves.
    const std::pair<const char *, std::function<void(TmcHIDProduct &)>> commands[] = {
        {"LED", [](TmcHIDProduct &p) { p.UpdateLed(0, 4, 0); }},
        {"microphone", [](TmcHIDProduct &p) { p.SetMicState(vtMute); }},
        {"speaker volume", [](TmcHIDProduct &p) { p.SetSpeakerVolume(30); }},
        {"read actions", [](TmcHIDProduct &p) { p.GetActionsDataFromDevice(); }},
        {"write actions", [](TmcHIDProduct &p) { p.SetActionsDataToDevice(QByteArray(12, '\0')); }},
        {"factory restore", [](TmcHIDProduct &p) { p.Manager()->RestoreFactoryActions(&p); }},
    };
    TmcHIDProduct &p = startWith(0x7203);
    // The input interface leaves first; the device itself would still answer.
    Q_EMIT bed.platform->deviceRemoved(device->interfaceInfo(sim::SimInterface::Input));
    ASSERT_EQ(bed.only(), &p);
    EXPECT_TRUE(p.IsGone());
    // Snapshot of the commands received so far, to prove none of the calls below reached the
    // device.
    const std::size_t sent = device->receivedCommands().size();
    for (const auto &[what, command] : commands) {
        SCOPED_TRACE(what);
        try {
            command(p);
            // Reached only when the command returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const EHIDException &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("SET FEATURE ERROR: No such device (13)"));
            EXPECT_EQ(e.Detail().kind(), ErrorKind::Gone);
        }
    }
    EXPECT_EQ(device->receivedCommands().size(), sent);
    EXPECT_EQ(p.FeatureDevice(), nullptr);
    EXPECT_EQ(p.FirmwareVersionStr(), QStringLiteral("(not available)"));
    EXPECT_EQ(p.Description(), device->product()); // what was read at attach time still answers
}
