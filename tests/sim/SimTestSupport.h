// Raw exchanges with a simulated device through the HID platform, as the transport does
// them, and waits with deadlines for what arrives on other threads or later events.
#pragma once

#include "SimDevice.h"
#include "SimHidPlatform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kesto::sim::test {

constexpr auto Deadline = std::chrono::seconds(5);

// Encodes the record into a feature report of the handle's length and sends it.
inline bool sendRecord(hid::HidDevice &dev, const TParamRec &rec)
{
    const int length = dev.featureReportLength();
    std::vector<std::uint8_t> report(static_cast<std::size_t>(length), 0);
    const TParamRecImage image = encodeParamRec(rec);
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), report.size() - 1), report.begin() + 1);
    return dev.setFeature(report);
}

inline TParamRec receiveRecord(hid::HidDevice &dev, bool *ok = nullptr)
{
    std::vector<std::uint8_t> report(static_cast<std::size_t>(dev.featureReportLength()), 0xEE);
    const bool done = dev.getFeature(report);
    if (ok)
        *ok = done;
    TParamRecImage image{};
    std::copy_n(report.begin() + 1, std::min<std::size_t>(image.size(), report.size() - 1), image.begin());
    return decodeParamRec(image);
}

// Send and wait: polls until the answer is no longer busy (at most maxPolls reads).
inline TParamRec exchange(hid::HidDevice &dev, const TParamRec &rec, int maxPolls = 100)
{
    EXPECT_TRUE(sendRecord(dev, rec)) << "set-feature failed, errno " << dev.lastErrorCode();
    TParamRec answer;
    for (int i = 0; i < maxPolls; ++i) {
        bool ok = false;
        answer = receiveRecord(dev, &ok);
        EXPECT_TRUE(ok) << "get-feature failed, errno " << dev.lastErrorCode();
        if (!ok || answer.RetCode != rcBusy)
            break;
    }
    return answer;
}

inline TParamRec command(hid::HidDevice &dev, std::uint8_t code, std::uint16_t param1 = 0, std::uint32_t param2 = 0)
{
    TParamRec rec = TParamRec::cleared(code);
    rec.Param1 = param1;
    rec.Param2 = param2;
    return exchange(dev, rec);
}

// The whole block read as the transport does it: pieces of the report's payload size.
inline std::vector<std::uint8_t> readBlock(hid::HidDevice &dev, std::uint8_t code, std::size_t size, int *exchanges = nullptr)
{
    const std::uint16_t piece = static_cast<std::uint16_t>(dev.featureReportLength() - 9);
    std::vector<std::uint8_t> out;
    std::uint32_t request = piece;
    int count = 0;
    for (;;) {
        const TParamRec answer = command(dev, code, static_cast<std::uint16_t>(request), static_cast<std::uint32_t>(out.size()));
        ++count;
        EXPECT_EQ(answer.RetCode, rcDone);
        if (answer.RetCode != rcDone)
            break;
        out.insert(out.end(), answer.Data.begin(), answer.Data.begin() + answer.Param1);
        request = std::min<std::uint32_t>(answer.Param2, piece);
        if (request == 0 || out.size() > size)
            break;
    }
    if (exchanges)
        *exchanges = count;
    return out;
}

inline std::uint8_t writeBlock(hid::HidDevice &dev, std::uint8_t code, std::span<const std::uint8_t> data)
{
    const std::size_t piece = static_cast<std::size_t>(dev.featureReportLength() - 9);
    std::size_t sent = 0;
    do {
        const std::size_t chunk = std::min(piece, data.size() - sent);
        TParamRec rec = TParamRec::cleared(code);
        rec.Param1 = static_cast<std::uint16_t>(chunk);
        rec.Param2 = static_cast<std::uint32_t>(sent);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(sent), chunk, rec.Data.begin());
        const TParamRec answer = exchange(dev, rec);
        if (answer.RetCode != rcDone)
            return answer.RetCode;
        sent += chunk;
    } while (sent < data.size());
    return rcDone;
}

// Runs all events posted so far.
inline void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Collects the input reports a handle's reader thread delivers. Declare it before the
// handles that feed it: it must outlive their readers.
class InputCollector {
public:
    struct Report {
        std::uint8_t id;
        std::vector<std::uint8_t> data;
        std::thread::id thread;
    };

    hid::HidDevice::InputHandler handler()
    {
        return [this](std::uint8_t id, std::span<const std::uint8_t> data) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back({id, {data.begin(), data.end()}, std::this_thread::get_id()});
            m_cv.notify_all();
        };
    }

    // The first n reports, or fewer when the deadline passed.
    std::vector<Report> waitFor(std::size_t n)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, Deadline, [&] { return m_reports.size() >= n; });
        return m_reports;
    }

    std::vector<Report> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
};

// Arrivals and removals in the order the platform emitted them.
struct BusEvents {
    struct Event {
        bool added;
        hid::HidDeviceInfo info;
    };
    std::vector<Event> events;

    explicit BusEvents(hid::HidPlatform &platform)
    {
        QObject::connect(&platform, &hid::HidPlatform::deviceAdded, &platform,
                         [this](const hid::HidDeviceInfo &i) { events.push_back({true, i}); });
        QObject::connect(&platform, &hid::HidPlatform::deviceRemoved, &platform,
                         [this](const hid::HidDeviceInfo &i) { events.push_back({false, i}); });
    }
};

// A device plugged into its own platform, with both interfaces opened.
struct Rig {
    std::shared_ptr<SimHidPlatform> platform = std::make_shared<SimHidPlatform>();
    std::shared_ptr<SimDevice> device;
    std::unique_ptr<hid::HidDevice> feature;
    std::unique_ptr<hid::HidDevice> input;

    explicit Rig(const SimDeviceConfig &config = {}) : device(SimDevice::create(config))
    {
        platform->plug(device);
        reopen();
    }

    void reopen()
    {
        feature.reset();
        input.reset();
        kesto::Error error;
        feature = platform->open(device->interfaceInfo(SimInterface::Feature), &error);
        if (device->hasInterface(SimInterface::Input))
            input = platform->open(device->interfaceInfo(SimInterface::Input), &error);
    }
};

inline SimDeviceConfig configFor(std::uint16_t pid)
{
    SimDeviceConfig c;
    c.productId = pid;
    return c;
}

} // namespace kesto::sim::test
