#include "SimNode.h"

#include <algorithm>

namespace kesto::sim {

SimInputChannel::~SimInputChannel()
{
    // Only reached once the reader has ended or was never started (it holds a reference).
    if (m_thread.joinable())
        m_thread.detach();
}

bool SimInputChannel::onReaderThread() const { return std::this_thread::get_id() == m_readerId; }

void SimInputChannel::push(std::span<const std::uint8_t> payload)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= MaxQueued)
            m_queue.pop_front();
        m_queue.emplace_back(payload.begin(), payload.end());
    }
    m_cv.notify_all();
}

void SimInputChannel::setHandler(hid::HidDevice::InputHandler handler)
{
    std::unique_lock lock(m_mutex);
    const bool self = m_thread.joinable() && onReaderThread();
    if (!handler) {
        m_handler = {};
        if (!m_thread.joinable())
            return;
        m_stopping = true;
        m_cv.notify_all();
        if (self)
            return; // the loop ends when the running handler returns
        std::thread reader = std::move(m_thread);
        lock.unlock();
        reader.join();
        lock.lock();
        m_readerId = {};
        return;
    }
    m_handler = std::move(handler);
    if (self) {
        m_stopping = false; // replaced from inside the handler: the same loop goes on
        return;
    }
    if (m_thread.joinable() && m_stopping) {
        // Stopped from inside its handler earlier: let that loop end before a new one.
        std::thread reader = std::move(m_thread);
        lock.unlock();
        reader.join();
        lock.lock();
    }
    if (!m_thread.joinable()) {
        m_stopping = false;
        m_thread = std::thread([self = shared_from_this()] { self->run(); });
        m_readerId = m_thread.get_id();
        m_cv.notify_all();
        return;
    }
    const std::uint64_t running = m_callsStarted;
    m_cv.wait(lock, [&] { return m_callsFinished >= running; });
}

void SimInputChannel::shutdown()
{
    std::unique_lock lock(m_mutex);
    m_handler = {};
    m_stopping = true;
    m_cv.notify_all();
    if (!m_thread.joinable())
        return;
    std::thread reader = std::move(m_thread);
    if (onReaderThread()) {
        reader.detach(); // its lambda keeps the channel alive until the loop ends
        return;
    }
    lock.unlock();
    reader.join();
}

void SimInputChannel::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_stopping || (!m_queue.empty() && m_handler); });
        if (m_stopping)
            return;
        const std::vector<std::uint8_t> payload = std::move(m_queue.front());
        m_queue.pop_front();
        const hid::HidDevice::InputHandler handler = m_handler;
        ++m_callsStarted;
        lock.unlock();
        // The simulated reports carry no report id: id 0, the payload after it.
        handler(0, payload);
        lock.lock();
        ++m_callsFinished;
        m_cv.notify_all();
    }
}

void SimNode::subscribe(std::shared_ptr<SimInputChannel> channel)
{
    std::lock_guard lock(m_mutex);
    m_channels.push_back(std::move(channel));
}

void SimNode::unsubscribe(const SimInputChannel *channel)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_channels, [channel](const auto &c) { return c.get() == channel; });
}

void SimNode::deliver(std::span<const std::uint8_t> payload)
{
    std::lock_guard lock(m_mutex);
    for (const auto &channel : m_channels)
        channel->push(payload);
}

} // namespace kesto::sim
