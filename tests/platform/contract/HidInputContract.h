// What every HID backend promises about input reports and their reader threads, written
// once and run over each backend that claims it (the simulated bus in sim_tests, hidraw
// under umockdev in hidraw_tests).
//
// A backend type offers: unavailable() (why it cannot run here, "" when it can), open()
// (one more handle on the same input interface), send(payload) (one unnumbered input
// report from the device), unplug(), and optionally openHandles() (handles open on the
// node, where the backend can tell).
#pragma once

#include "HidPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kesto::hid::contract {

// Waits without running the Qt event loop, so that nothing posted to this thread (a
// hot-plug monitor, a posted removal) can be the one that changes anything.
template <typename Predicate>
bool waitWithoutEvents(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The reports a handler received, with the thread each came on. Declare it before the
// handles that feed it: it must outlive their readers.
struct Received {
    std::mutex mutex;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> reports;
    std::vector<std::thread::id> threads;

    HidDevice::InputHandler handler()
    {
        return [this](std::uint8_t id, std::span<const std::uint8_t> data) {
            std::lock_guard lock(mutex);
            reports.emplace_back(id, std::vector<std::uint8_t>(data.begin(), data.end()));
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return reports.size();
    }
    std::vector<std::vector<std::uint8_t>> payloads()
    {
        std::lock_guard lock(mutex);
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto &r : reports)
            out.push_back(r.second);
        return out;
    }
};

// An 8-byte report numbered n.
inline std::vector<std::uint8_t> inputReport(int n) { return {std::uint8_t(n), std::uint8_t(n >> 8), 0, 0, 0, 0, 0, 0x5a}; }
inline std::vector<std::vector<std::uint8_t>> inputReports(int from, int to)
{
    std::vector<std::vector<std::uint8_t>> out;
    for (int n = from; n < to; ++n)
        out.push_back(inputReport(n));
    return out;
}

template <typename Backend>
class HidInputContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = backend.unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    Backend backend;
};

TYPED_TEST_SUITE_P(HidInputContract);

// Every handle open on an input interface gets every report, in order, each on a reader
// thread of its own.
TYPED_TEST_P(HidInputContract, EveryHandleGetsEveryReportOfABurstInOrderOnItsOwnThread)
{
    Received a, b;
    const auto first = this->backend.open(), second = this->backend.open();
    ASSERT_TRUE(first && second);
    if constexpr (requires { this->backend.openHandles(); }) {
        ASSERT_EQ(this->backend.openHandles(), 2u);
    }
    first->setInputHandler(a.handler());
    second->setInputHandler(b.handler());
    const int burst = 40; // within one handle's queue
    for (int n = 0; n < burst; ++n)
        this->backend.send(inputReport(n));
    ASSERT_TRUE(waitWithoutEvents([&] { return a.count() == std::size_t(burst) && b.count() == std::size_t(burst); }));
    first->setInputHandler({});
    second->setInputHandler({});
    EXPECT_EQ(a.payloads(), inputReports(0, burst));
    EXPECT_EQ(b.payloads(), inputReports(0, burst));
    EXPECT_NE(a.threads[0], b.threads[0]) << "one reader thread per handle";
    EXPECT_NE(a.threads[0], std::this_thread::get_id());
    EXPECT_NE(b.threads[0], std::this_thread::get_id());
}

// A report that arrives while no handler is set waits for the next handler.
TYPED_TEST_P(HidInputContract, AReportSentWhileNoHandlerIsSetReachesTheNextHandler)
{
    Received before, after;
    const auto device = this->backend.open();
    ASSERT_NE(device, nullptr);
    this->backend.send(inputReport(1));
    device->setInputHandler(before.handler());
    ASSERT_TRUE(waitWithoutEvents([&] { return before.count() == 1; }));
    device->setInputHandler({});

    this->backend.send(inputReport(2));
    device->setInputHandler(after.handler());
    ASSERT_TRUE(waitWithoutEvents([&] { return after.count() == 1; }));
    device->setInputHandler({});
    EXPECT_EQ(before.payloads(), inputReports(1, 2));
    EXPECT_EQ(after.payloads(), inputReports(2, 3));
}

// Stopping the reader, by an empty handler or by closing the handle, waits for a handler
// call in progress: afterwards the caller may free what the handler uses.
TYPED_TEST_P(HidInputContract, StoppingTheReaderWaitsForTheRunningHandler)
{
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing the handle" : "empty handler");
        auto device = this->backend.open();
        ASSERT_NE(device, nullptr);
        std::atomic<bool> entered{false}, release{false}, finished{false};
        device->setInputHandler([&](std::uint8_t, std::span<const std::uint8_t>) {
            entered = true;
            waitWithoutEvents([&] { return release.load(); });
            finished = true;
        });
        this->backend.send(inputReport(1));
        ASSERT_TRUE(waitWithoutEvents([&] { return entered.load(); }));

        // The handler is held until after the stop has begun; the delay only gives a stop
        // that does not wait the chance to return too early.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });
        if (byClosing)
            device.reset();
        else
            device->setInputHandler({});
        EXPECT_TRUE(finished);
        releaser.join();
    }
}

// Unplugging wakes every reader: each handle is gone, and no report came.
TYPED_TEST_P(HidInputContract, RemovalWakesEveryReader)
{
    Received a, b;
    const auto first = this->backend.open(), second = this->backend.open();
    ASSERT_TRUE(first && second);
    first->setInputHandler(a.handler());
    second->setInputHandler(b.handler());
    this->backend.unplug();
    EXPECT_TRUE(waitWithoutEvents([&] { return first->isGone() && second->isGone(); }));
    first->setInputHandler({});
    second->setInputHandler({});
    EXPECT_EQ(a.count() + b.count(), 0u);
}

REGISTER_TYPED_TEST_SUITE_P(HidInputContract, EveryHandleGetsEveryReportOfABurstInOrderOnItsOwnThread,
                            AReportSentWhileNoHandlerIsSetReachesTheNextHandler, StoppingTheReaderWaitsForTheRunningHandler,
                            RemovalWakesEveryReader);

} // namespace kesto::hid::contract
