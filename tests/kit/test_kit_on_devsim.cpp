// The kit through the real hidraw backend: each test runs itself again as the command of a
// kesto-devsim with two devices (0x7203, serial SIM00001; 0x7301, serial X) and passes,
// fails or skips as that run does. The kit is reached as a client reaches it: created by
// programmatic identifier, called by name.
#include "DevsimHarness.h"
#define KESTO_PRINTTO_QSTRING_DEFINED
#include "KitTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// The microphone gets no serial in SetUp, so this is the serial kesto-devsim assigns it; the foot
// switch gets "X" explicitly.
const QString kMic = QStringLiteral("SIM00001");
const QString kPedal = QStringLiteral("X");

// In the first, parent run, SetUp only re-runs the current test as the command of a kesto-devsim
// and takes its outcome; each test body and TearDown then return at once. In the child run, SetUp
// connects the control channel, creates the manager and advises the recording sink before the body
// runs.
class KitOnDevsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // m_parent marks this run so that each test body and TearDown do nothing after the devsim
        // run has decided the result.
        if (!kesto::e2e::isChildRun()) {
            m_parent = true;
            kesto::e2e::runCurrentTestUnderDevsim({QStringLiteral("--device"), QStringLiteral("0x7203"), QStringLiteral("--device"),
                                                   QStringLiteral("0x7301,serial=") + kPedal});
            return;
        }
        // A child run without the mock environment or without the control address skips instead of
        // failing.
        if (!kesto::e2e::inMockEnvironment() || qEnvironmentVariableIsEmpty("KESTO_DEVSIM_CONTROL"))
            GTEST_SKIP() << "not running under kesto-devsim";
        ASSERT_TRUE(control.connectTo(qEnvironmentVariable("KESTO_DEVSIM_CONTROL")));
        ComPtr<IDispatch> object;
        ASSERT_EQ(CoCreateInstance(CLSID_kdManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
        manager = LateBound(object.Get());
        // The sink is advised before the body runs, so any event raised during the test is
        // recorded. TearDown unadvises with the same cookie.
        ASSERT_EQ(advise(manager.get(), &sink, &cookie), S_OK);
    }

    void TearDown() override
    {
        // Nothing to unadvise in the parent run, or when manager creation failed and left manager
        // empty.
        if (m_parent || !manager)
            return;
        EXPECT_EQ(unadvise(manager.get(), cookie), S_OK);
        manager = LateBound();
        sink.kept.clear();
    }

    bool parentRun() const { return m_parent; }

    // A linear search by SerialNumber that re-reads Count on every pass. It returns an empty
    // LateBound when no product matches, which callers catch with ASSERT_TRUE.
    LateBound product(const QString &serial)
    {
        LateBound products = manager.object(QStringLiteral("Products"));
        for (LONG i = 0; i < products.getLong(QStringLiteral("Count")); ++i) {
            LateBound p = products.object(QStringLiteral("Item"), {L(i)});
            if (p.getString(QStringLiteral("SerialNumber")) == serial)
                return p;
        }
        return {};
    }

    QJsonObject state(const QString &device)
    {
        // Sends "state <serial>" over the control channel and parses the reply as JSON. A reply
        // that is not a JSON object gives an empty object, so its fields read as 0 or false.
        return QJsonDocument::fromJson(control.send(QStringLiteral("state ") + device).toUtf8()).object();
    }

    kesto::e2e::ControlClient control;
    LateBound manager;
    RecordingSink sink;
    DWORD cookie = 0;

private:
    bool m_parent = false;
};

} // namespace

TEST_F(KitOnDevsim, DevicesPresentAtCreationAreListedWithTheirProperties)
{
    if (parentRun())
        return;
    // Queued events are processed first, so any announcement for the devices already attached
    // would have reached the sink before the zero check.
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.count(), 0u); // attached before the manager: no announcement
    LateBound products = manager.object(QStringLiteral("Products"));
    ASSERT_EQ(products.getLong(QStringLiteral("Count")), 2);
    EXPECT_EQ(products.id(QStringLiteral("Item")), 202);

    struct Expected {
        QString serial, description;
        LONG productId;
        LONG buttons;
    };
    for (const Expected &e : {Expected{kMic, QStringLiteral("Kesto desk microphone SIM00001"), 0x7203, -1},
                              Expected{kPedal, QStringLiteral("Kesto foot switch X"), 0x7301, -1}}) {
        SCOPED_TRACE(e.serial.toStdString());
        LateBound p = product(e.serial);
        ASSERT_TRUE(p);
        // UID has DISPID 218 on a product, unlike 209 on an action.
        EXPECT_EQ(p.id(QStringLiteral("UID")), 218);
        EXPECT_EQ(p.getString(QStringLiteral("Description")), e.description);
        EXPECT_EQ(p.getString(QStringLiteral("Manufacturer")), QStringLiteral("Vantrel Speech"));
        EXPECT_EQ(p.getLong(QStringLiteral("ProductID")), e.productId);
        EXPECT_EQ(p.getLong(QStringLiteral("VendorID")), 0x2E5A);
        EXPECT_EQ(p.getString(QStringLiteral("FirmwareVersionStr")), QStringLiteral("2.1.300"));
        EXPECT_EQ(p.getString(QStringLiteral("BootloaderVersionStr")), QStringLiteral("1.2.700"));
        EXPECT_TRUE(p.getBool(QStringLiteral("IsValid")));
        EXPECT_FALSE(p.getBool(QStringLiteral("IsBootloader")));
        EXPECT_NE(p.getLong(QStringLiteral("UID")), 0);
        EXPECT_EQ(LateBound(p.call(QStringLiteral("Manager"))).get() != nullptr, true);
    }
    EXPECT_NE(product(kMic).getLong(QStringLiteral("UID")), product(kPedal).getLong(QStringLiteral("UID")));

    HRESULT hr = S_OK;
    ErrorText error;
    // Index 2 equals Count, one past the last product.
    products.call(QStringLiteral("Item"), {L(2)}, &hr, &error);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(error.description, QStringLiteral("List index out of bounds (2)"));
}

TEST_F(KitOnDevsim, TheActionTableIsReadEditedAndWrittenBack)
{
    if (parentRun())
        return;
    LateBound mic = product(kMic);
    ASSERT_TRUE(mic);
    Variant table = mic.call(QStringLiteral("GetDeviceActionsData"));
    QByteArray bytes;
    ASSERT_EQ(Variant::ToBytes(*table.Get(), &bytes), S_OK);
    EXPECT_EQ(bytes.size(), 6384);
    LONG lower = -1;
    SafeArrayGetLBound(table.Get()->parray, 1, &lower);
    EXPECT_EQ(lower, 0);

    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(CLSID_kdActions, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
    LateBound actions(object.Get());
    HRESULT hr = E_FAIL;
    actions.call(QStringLiteral("SetRawData"), {table}, &hr);
    ASSERT_EQ(hr, S_OK);
    const LONG factoryCount = actions.getLong(QStringLiteral("Count"));
    EXPECT_GT(factoryCount, 0);
    // kesto-devsim's own action count must match the number of device records in the parsed table.
    EXPECT_EQ(state(kMic)[QStringLiteral("actionCount")].toInt(), actions.getLong(QStringLiteral("DeviceActionCount")));

    LateBound added = actions.object(QStringLiteral("Add"), {L(KDOB_LED)});
    added.put(QStringLiteral("ActionType"), L(KDAC_LED));
    added.put(QStringLiteral("LedColor"), L(KDLC_CYAN));
    // The table with the extra LED action is written back, and the device's count must follow it.
    mic.call(QStringLiteral("SetDeviceActionsData"), {actions.call(QStringLiteral("GetRawData"))}, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(state(kMic)[QStringLiteral("actionCount")].toInt(), actions.getLong(QStringLiteral("DeviceActionCount")));

    ComPtr<IDispatch> again;
    ASSERT_EQ(CoCreateInstance(CLSID_kdActions, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, again.PutVoid()), S_OK);
    LateBound readBack(again.Get());
    // A fresh list read back from the device has one more action, and the added one comes last, at
    // index factoryCount.
    readBack.call(QStringLiteral("SetRawData"), {mic.call(QStringLiteral("GetDeviceActionsData"))}, &hr);
    ASSERT_EQ(readBack.getLong(QStringLiteral("Count")), factoryCount + 1);
    EXPECT_EQ(readBack.object(QStringLiteral("Item"), {L(factoryCount)}).getString(QStringLiteral("AsString")),
              added.getString(QStringLiteral("AsString")));
}

TEST_F(KitOnDevsim, LedAndMicrophoneCommandsReachTheDevice)
{
    if (parentRun())
        return;
    LateBound mic = product(kMic);
    ASSERT_TRUE(mic);
    HRESULT hr = E_FAIL;
    // Sets LED 0. The device reports blinkRate 3, the low byte of the 0x203 argument.
    mic.call(QStringLiteral("UpdateLed"), {L(0), L(KDLC_YELLOW), L(0x203)}, &hr);
    EXPECT_EQ(hr, S_OK);
    const QJsonObject led = state(kMic)[QStringLiteral("leds")].toArray().at(0).toObject();
    EXPECT_EQ(led[QStringLiteral("color")].toInt(), KDLC_YELLOW);
    EXPECT_EQ(led[QStringLiteral("blinkRate")].toInt(), 3);

    struct Step {
        const char *method;
        std::vector<LONG> args;
        bool muted;
        int level;
    };
    // The steps run in order on one device: 150 is clamped to 100 and -5 to 0, then 60 is set.
    // Mute keeps level 60 and only sets muted, and ToggleMute clears it again.
    for (const Step &s : {Step{"MicrophoneSetVolume", {150}, false, 100}, Step{"MicrophoneSetVolume", {-5}, false, 0},
                          Step{"MicrophoneSetVolume", {60}, false, 60}, Step{"MicrophoneMute", {}, true, 60},
                          Step{"MicrophoneToggleMute", {}, false, 60}}) {
        SCOPED_TRACE(s.method);
        std::vector<Variant> args;
        for (LONG a : s.args)
            args.push_back(L(a));
        mic.call(QString::fromLatin1(s.method), args, &hr);
        EXPECT_EQ(hr, S_OK);
        const QJsonObject audio = state(kMic)[QStringLiteral("mic")].toObject();
        EXPECT_EQ(audio[QStringLiteral("muted")].toBool(), s.muted);
        EXPECT_EQ(audio[QStringLiteral("level")].toInt(), s.level);
    }
}

TEST_F(KitOnDevsim, AnInputReportRaisesOnButtonEventOnTheReadingThread)
{
    if (parentRun())
        return;
    // The UID is read before the input report, for comparison with the event's product.
    const LONG uid = product(kPedal).getLong(QStringLiteral("UID"));
    ASSERT_EQ(control.send(QStringLiteral("input X 00 00 05 00 00 00 04 00")), QStringLiteral("ok"));
    // waitUntil polls until exactly one event has been recorded or the wait gives up.
    ASSERT_TRUE(kesto::kdk::test::waitUntil([&] { return sink.count() == 1; }));
    const ReceivedEvent e = sink.received()[0];
    EXPECT_EQ(e.dispid, DISPID_OnButtonEvent);
    EXPECT_EQ(e.values, (std::vector<LONG>{5, 3}));
    EXPECT_EQ(e.productUid, uid);
    // Button events arrive on a thread other than the test's, unlike the removal event, which
    // arrives on the test thread.
    EXPECT_NE(e.thread, std::this_thread::get_id());
}

TEST_F(KitOnDevsim, AnUnpluggedDeviceIsAnnouncedWhileItAnswersAndThenTurnsInvalid)
{
    if (parentRun())
        return;
    LateBound kept = product(kPedal);
    ASSERT_TRUE(kept);
    const LONG uid = kept.getLong(QStringLiteral("UID"));
    ASSERT_EQ(control.send(QStringLiteral("unplug X")), QStringLiteral("ok"));
    ASSERT_TRUE(kesto::kdk::test::waitUntil([&] { return sink.count() == 1; }));
    const ReceivedEvent e = sink.received()[0];
    EXPECT_EQ(e.dispid, DISPID_OnProductRemoved);
    EXPECT_EQ(e.productUid, uid);
    EXPECT_EQ(e.description, QStringLiteral("Kesto foot switch X"));
    // The removal is delivered on the test's own thread, and it carries the description captured
    // while the device still answered.
    EXPECT_EQ(e.thread, std::this_thread::get_id());

    // The wrapper held from before the unplug turns invalid: empty Description, ProductID and UID
    // 0, while method calls still return S_OK.
    EXPECT_FALSE(kept.getBool(QStringLiteral("IsValid")));
    EXPECT_EQ(kept.getString(QStringLiteral("Description")), QString());
    EXPECT_EQ(kept.getLong(QStringLiteral("ProductID")), 0);
    EXPECT_EQ(kept.getLong(QStringLiteral("UID")), 0);
    HRESULT hr = E_FAIL;
    kept.call(QStringLiteral("MicrophoneMute"), {}, &hr);
    EXPECT_EQ(hr, S_OK);

    LateBound products = manager.object(QStringLiteral("Products"));
    // Only the microphone is left, so index 1 is now past the end.
    ASSERT_EQ(products.getLong(QStringLiteral("Count")), 1);
    ErrorText error;
    products.call(QStringLiteral("Item"), {L(1)}, &hr, &error);
    EXPECT_EQ(hr, E_UNEXPECTED);
    EXPECT_EQ(error.description, QStringLiteral("List index out of bounds (1)"));
}
