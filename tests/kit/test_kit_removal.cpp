// A client's event handler sending commands to a product while the manager's thread removes
// that product: every command succeeds or fails as a request to a device that has left the
// bus, none touches freed memory (run under ThreadSanitizer and AddressSanitizer), and the
// removal does not wait forever for the reading thread that runs the handler.
#include "KitSimBed.h"

#include "ukdProduct.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <utility>
#include <vector>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// What the commands of a client's handler answered.
struct Outcomes {
    int succeeded = 0;
    int gone = 0;
    QStringList unexpected;
};

// What the transport raises for a request to a device that left the bus (ENODEV).
bool isGoneText(const QString &text)
{
    return text == QStringLiteral("SET FEATURE ERROR: No such device (13)") || text == QStringLiteral("GET FEATURE ERROR: No such device (13)");
}

// One round of the commands and reads a handler might make: LED, microphone, speaker, the
// action table, and properties, some of which ask the device.
void sendCommands(IkdProduct *p, Outcomes &out)
{
    const std::pair<const char *, std::function<HRESULT()>> commands[] = {
        {"UpdateLed", [&] { return p->UpdateLed(0, KDLC_RED, 3); }},
        {"MicrophoneMute", [&] { return p->MicrophoneMute(); }},
        {"MicrophoneSetVolume", [&] { return p->MicrophoneSetVolume(60); }},
        {"SpeakerToggleMute", [&] { return p->SpeakerToggleMute(); }},
        {"GetDeviceActionsData",
         [&] {
             VARIANT data;
             const HRESULT hr = p->GetDeviceActionsData(&data);
             VariantClear(&data);
             return hr;
         }},
        {"FirmwareVersionStr",
         [&] {
             BSTR s = nullptr;
             const HRESULT hr = p->get_FirmwareVersionStr(&s);
             SysFreeString(s);
             return hr;
         }},
        {"Description",
         [&] {
             BSTR s = nullptr;
             const HRESULT hr = p->get_Description(&s);
             SysFreeString(s);
             return hr;
         }},
    };
    for (const auto &[name, command] : commands) {
        const HRESULT hr = command();
        if (SUCCEEDED(hr)) {
            ++out.succeeded;
            continue;
        }
        const QString text = takeErrorInfo().description;
        if (isGoneText(text))
            ++out.gone;
        else
            out.unexpected << QStringLiteral("%1: %2").arg(QLatin1String(name), text);
    }
}

bool isValid(IkdProduct *p)
{
    VARIANT_BOOL valid = VARIANT_TRUE;
    p->get_IsValid(&valid);
    return valid == VARIANT_TRUE;
}

} // namespace

TEST(KitRemoval, CommandsFromAReadingThreadOnAProductBeingRemovedSucceedOrFailAsGone)
{
    struct Case {
        const char *what;
        bool handlerOnRemovedDevice; // else on the other device's reading thread
    };
    const Case cases[] = {
        {"handler on another device's reading thread", false},
        {"handler on the removed device's own reading thread", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KitSimBed bed;
        auto pedal = bed.plug(0x7301, QStringLiteral("PEDAL"));
        auto mic = bed.plug(0x7203, QStringLiteral("MIC"));
        ComPtr<IkdManager> manager = bed.createManager();
        TmcKestoHIDManager &devices = KitSimBed::object(manager).DeviceManager();
        ASSERT_EQ(devices.ProductCount(), 2);
        const int micIndex = devices.GetProduct(0)->SerialNumber() == QStringLiteral("MIC") ? 0 : 1;
        TmcHIDProduct *micCore = devices.GetProduct(micIndex);
        ComPtr<IkdProduct> target = KitSimBed::product(manager, micIndex);
        ASSERT_TRUE(static_cast<bool>(target));

        std::latch sending(1);
        std::latch finished(1);
        Outcomes out;
        RecordingSink sink;
        sink.readProduct = false;
        std::atomic<bool> started{false};
        const auto handler = [&] {
            // Until the removal has reached the product, then one round more. On the removed
            // device's own reading thread the handler must end before the product can be
            // freed (its reader is stopped first), so there it watches for the start of
            // the removal; the product lives while this thread runs.
            for (bool first = true, last = false;; first = false) {
                sendCommands(target.Get(), out);
                if (first)
                    sending.count_down();
                if (last)
                    break;
                last = c.handlerOnRemovedDevice ? micCore->IsGone() : !isValid(target.Get());
            }
            finished.count_down();
        };
        // The handler runs once, on the reading thread of the first button event.
        sink.onEvent = [&](DISPID dispid) {
            if (dispid == DISPID_OnButtonEvent && !started.exchange(true))
                handler();
        };
        DWORD cookie = 0;
        ASSERT_EQ(advise(manager.Get(), &sink, &cookie), S_OK);

        (c.handlerOnRemovedDevice ? mic : pedal)->sendInputReport(TJoystickReports::button(KDEV_PRESS, 0x0001));
        sending.wait();
        bed.platform->unplug(*mic);
        ASSERT_TRUE(waitUntil([&] { return devices.ProductCount() == 1 && finished.try_wait(); }));

        EXPECT_TRUE(out.unexpected.isEmpty()) << out.unexpected.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(out.succeeded, 0);
        if (c.handlerOnRemovedDevice) {
            EXPECT_GT(out.gone, 0); // its last round ran on a product already gone
        }
        EXPECT_FALSE(isValid(target.Get()));
        EXPECT_EQ(unadvise(manager.Get(), cookie), S_OK);
        // A delivery that ran the handler holds the sink until it returns on its reading
        // thread; the sink lives on this stack, so it must be let go before the next round.
        EXPECT_TRUE(waitUntil([&] { return sink.refs.load() == 0; }));
    }
}
