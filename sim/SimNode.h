// One appearance of one HID interface of a simulated device on the bus, and the input
// queues of the handles opened on it. Shared by the firmware model and the platform.
#pragma once

#include "HidPlatform.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace kesto::sim {

enum class SimInterface { Feature = 0, Input = 1 };

// The input reports of one opened handle and the reader thread that hands them to its
// handler. Reports queue from the moment the handle is opened, as on a hidraw file.
class SimInputChannel : public std::enable_shared_from_this<SimInputChannel> {
public:
    SimInputChannel() = default;
    ~SimInputChannel();
    SimInputChannel(const SimInputChannel &) = delete;
    SimInputChannel &operator=(const SimInputChannel &) = delete;

    void push(std::span<const std::uint8_t> payload);
    // Empty stops the reader. Returns after a running call of the previous handler ended,
    // unless called from inside that handler.
    void setHandler(hid::HidDevice::InputHandler handler);
    // Stops the reader for good; the channel may outlive this call on its own thread.
    void shutdown();

private:
    void run();
    bool onReaderThread() const;

    // A reader that nobody reads from any more must not grow without bound.
    static constexpr std::size_t MaxQueued = 1024;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::vector<std::uint8_t>> m_queue;
    hid::HidDevice::InputHandler m_handler;
    bool m_stopping = false;
    std::uint64_t m_callsStarted = 0;
    std::uint64_t m_callsFinished = 0;
    std::thread m_thread;
    std::thread::id m_readerId;
};

class SimNode {
public:
    SimNode(hid::HidDeviceInfo info, SimInterface iface) : m_info(std::move(info)), m_iface(iface) {}

    const hid::HidDeviceInfo &info() const { return m_info; }
    SimInterface iface() const { return m_iface; }

    bool isGone() const { return m_gone.load(std::memory_order_acquire); }
    void markGone() { m_gone.store(true, std::memory_order_release); }

    void subscribe(std::shared_ptr<SimInputChannel> channel);
    void unsubscribe(const SimInputChannel *channel);
    void deliver(std::span<const std::uint8_t> payload);

private:
    const hid::HidDeviceInfo m_info;
    const SimInterface m_iface;
    std::atomic<bool> m_gone{false};
    std::mutex m_mutex;
    std::vector<std::shared_ptr<SimInputChannel>> m_channels;
};

} // namespace kesto::sim
