// The decoding device manager: every input report becomes at most one of its four events.
#include "KitSimBed.h"

#include "umcHIDKesto.h"

#include <gtest/gtest.h>

#include <array>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// One decoded event as a handler reported it: the event name and up to two integer arguments, with
// unused ones left at zero; the defaulted equality lets a whole value be compared in one
// expectation.
struct Decoded {
    std::string event; // "button", "js", "voice", "mic" or "" for none
    std::int32_t a = 0, b = 0;
    bool operator==(const Decoded &) const = default;
};

// Prints a Decoded in gtest failure messages, for example {button 5 3}.
std::ostream &operator<<(std::ostream &os, const Decoded &d) { return os << "{" << d.event << " " << d.a << " " << d.b << "}"; }

// Collects what the manager's handlers report; the mutex guards all three vectors because in the
// reading-thread test the handlers run on the device's reader while the test reads them.
struct Recorder {
    std::mutex mutex;
    std::vector<Decoded> events;
    std::vector<std::uint16_t> rawEvents; // the device manager's own input event
    std::vector<std::thread::id> threads;

    // Installs one handler for each of the four decoded events and one for the raw input event,
    // all writing into this recorder.
    void attach(TmcKestoHIDManager &m)
    {
        // Stores each event together with the thread that raised it, so a test can tell whether
        // decoding ran off the test's thread.
        auto add = [this](Decoded d) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(d));
            threads.push_back(std::this_thread::get_id());
        };
        // For a button event, a is the event type and b the index the manager derived from the
        // mask: the cases below expect the lowest set bit counted from one, so mask 0x0006 gives
        // 2, and 0 when no bit is set.
        m.SetOnButtonEvent([add](void *, TmcHIDProduct *, TCmdButtonEventType e, std::int32_t i) { add({"button", e, i}); });
        // A kind-0 report with event 0 becomes a joystick event instead of a button event, and its
        // mask arrives signed, so 0x8001 gives -32767.
        m.SetOnJSButtonEvent([add](void *, TmcHIDProduct *, std::int32_t mask) { add({"js", mask, 0}); });
        // The voice id is the signed 16-bit value of bytes 2 and 3, so 0xFFFF gives -1; data stays
        // 0 in every case below even when the later bytes are set.
        m.SetOnVoiceCommandEvent([add](void *, TmcHIDProduct *, std::int32_t id, std::int32_t data) { add({"voice", id, data}); });
        // The microphone mode comes from byte 2 alone; byte 3 does not change it.
        m.SetOnMicControlEvent([add](void *, TmcHIDProduct *, TSpeechRecEngMicModes a, std::int32_t data) { add({"mic", a, data}); });
        m.SetOnInput([this](void *, TmcHIDProduct *, TmcHIDDevice *, const TJoystickReports &r, int) {
            std::lock_guard lock(mutex);
            rawEvents.push_back(r.Event);
        });
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

TJoystickReports report(std::array<std::uint8_t, 8> bytes) { return decodeJoystickReport(std::span<const std::uint8_t, 8>(bytes)); }

} // namespace

TEST(KestoDecoding, EachReportKindGivesItsEvent)
{
    struct Case {
        const char *what;
        std::array<std::uint8_t, 8> bytes;
        Decoded expected;
    };
    // Bytes 0-1 hold the report kind, 2-3 the event or id, and 6-7 the button mask, each low byte
    // first; kind 3 and kind 0x0100 produce no decoded event.
    const Case cases[] = {
        {"kind 0, event 5, mask 0x0004", {0, 0, 5, 0, 0, 0, 4, 0}, {"button", 5, 3}},
        {"kind 0, event 1, mask 0", {0, 0, 1, 0, 0, 0, 0, 0}, {"button", 1, 0}},
        {"kind 0, event 2, mask 0x8000", {0, 0, 2, 0, 0, 0, 0x00, 0x80}, {"button", 2, 16}},
        {"kind 0, event 3, mask 0x0006: lowest bit", {0, 0, 3, 0, 0, 0, 6, 0}, {"button", 3, 2}},
        {"kind 0, event 0x0101", {0, 0, 1, 1, 0, 0, 1, 0}, {"button", 0x0101, 1}},
        {"kind 0, event 0, mask 0x8001", {0, 0, 0, 0, 0, 0, 0x01, 0x80}, {"js", -32767, 0}},
        {"kind 0, event 0, mask 0x0003", {0, 0, 0, 0, 0, 0, 3, 0}, {"js", 3, 0}},
        {"kind 1, id 0xFFFF", {1, 0, 0xFF, 0xFF, 0, 0, 0, 0}, {"voice", -1, 0}},
        {"kind 1, id 42, data bytes ignored", {1, 0, 42, 0, 9, 9, 9, 9}, {"voice", 42, 0}},
        {"kind 2, sleep", {2, 0, 3, 0, 0, 0, 0, 0}, {"mic", KDMA_MICSLEEP, 0}},
        {"kind 2, only the byte at 2", {2, 0, 1, 7, 0, 0, 0, 0}, {"mic", KDMA_MICON, 0}},
        {"kind 3", {3, 0, 1, 0, 0, 0, 1, 0}, {"", 0, 0}},
        {"kind 0x0100", {0, 1, 1, 0, 0, 0, 1, 0}, {"", 0, 0}},
    };
    // No device is plugged: DoInput with a null product and device runs the handlers before it
    // returns, so the checks below need no waiting.
    KitSimBed bed;
    TmcKestoHIDManager manager(TmcHIDManagerOptions{bed.platform, &bed.clock, nullptr, TmcInputDelivery::ReaderThread});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder per case starts with empty vectors; attaching it installs new handlers
        // on the same manager.
        Recorder recorder;
        recorder.attach(manager);
        manager.DoInput(nullptr, nullptr, report(c.bytes), 8);
        // The inherited input event comes first and carries the report unchanged.
        ASSERT_EQ(recorder.rawEvents.size(), 1u);
        // The raw event is bytes 2 and 3 as one 16-bit value for every kind, including kinds that
        // give no decoded event.
        EXPECT_EQ(recorder.rawEvents[0], static_cast<std::uint16_t>(c.bytes[2] | c.bytes[3] << 8));
        if (c.expected.event.empty()) {
            EXPECT_TRUE(recorder.events.empty());
        } else {
            ASSERT_EQ(recorder.events.size(), 1u);
            EXPECT_EQ(recorder.events[0], c.expected);
        }
        manager.SetOnInput({});
    }
}

TEST(KestoDecoding, AnEventWithoutHandlerIsDropped)
{
    KitSimBed bed;
    TmcKestoHIDManager manager(TmcHIDManagerOptions{bed.platform, &bed.clock, nullptr, TmcInputDelivery::ReaderThread});
    int voice = 0;
    manager.SetOnVoiceCommandEvent([&](void *, TmcHIDProduct *, std::int32_t, std::int32_t) { ++voice; });
    // The button and microphone reports find no handler and are dropped without error, so only the
    // voice report is counted.
    manager.DoInput(nullptr, nullptr, TJoystickReports::button(1, 1), 8);
    manager.DoInput(nullptr, nullptr, TJoystickReports::micControl(2), 8);
    manager.DoInput(nullptr, nullptr, TJoystickReports::voiceCommand(7), 8);
    EXPECT_EQ(voice, 1);
}

TEST(KestoDecoding, ReportsOfASimulatedDeviceAreDecodedOnItsReadingThread)
{
    KitSimBed bed;
    auto device = bed.plug(0x7203);
    TmcKestoHIDManager manager(TmcHIDManagerOptions{bed.platform, &bed.clock, nullptr, TmcInputDelivery::ReaderThread});
    Recorder recorder;
    recorder.attach(manager);
    // The device was plugged before the manager was built, so the manager opens it as its one
    // product.
    ASSERT_EQ(manager.ProductCount(), 1);
    device->sendInputReport(TJoystickReports::button(KDEV_PRESS, 0x0010));
    device->sendInputReport(TJoystickReports::voiceCommand(-5));
    // These reports travel through the device's reader thread, so the test waits until both have
    // been decoded.
    ASSERT_TRUE(waitUntil([&] { return recorder.count() == 2; }));
    // Held while reading because the reader thread may still be inside a handler.
    std::lock_guard lock(recorder.mutex);
    // Mask 0x0010 has bit 4 as its lowest set bit, so the button index is 5.
    EXPECT_EQ(recorder.events[0], (Decoded{"button", KDEV_PRESS, 5}));
    EXPECT_EQ(recorder.events[1], (Decoded{"voice", -5, 0}));
    EXPECT_NE(recorder.threads[0], std::this_thread::get_id());
}
