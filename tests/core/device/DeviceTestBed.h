// Simulated devices on an in-process bus, a manager on top, a fake clock and a progress
// that records what the waits showed.
#pragma once

#include "EventLoopWait.h"
#include "FakeClock.h"
#include "SimHidPlatform.h"
#include "umcHIDInterface.h"
#include "umcWaitProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <memory>

namespace kesto::test {

class RecordingProgress : public TmcWaitProgress {
public:
    QStringList calls;
    int steps = 0;
    void Show(const QString &Caption, const QString &Text) override { calls << QStringLiteral("show %1: %2").arg(Caption, Text); }
    void Step() override { ++steps; }
    void Close() override { calls << QStringLiteral("close"); }
    void ShowError(const QString &Message) override { calls << QStringLiteral("error: %1").arg(Message); }
    void SetBusyCursor(bool Busy) override { calls << (Busy ? QStringLiteral("busy") : QStringLiteral("normal")); }
};

struct DeviceTestBed {
    std::shared_ptr<sim::SimHidPlatform> platform = std::make_shared<sim::SimHidPlatform>();
    FakeClock clock;
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::unique_ptr<TmcHIDManager> manager;
    std::vector<TmcHIDProduct *> added;
    std::vector<QString> removed; // descriptions, read while the product still existed

    std::shared_ptr<sim::SimDevice> plug(std::uint16_t productId)
    {
        auto device = sim::SimDevice::create(productId);
        platform->plug(device);
        return device;
    }
    std::shared_ptr<sim::SimDevice> plug(const sim::SimDeviceConfig &config)
    {
        auto device = sim::SimDevice::create(config);
        platform->plug(device);
        return device;
    }

    TmcHIDManager &start(TmcInputDelivery delivery = TmcInputDelivery::ReaderThread)
    {
        manager = std::make_unique<TmcHIDManager>(TmcHIDManagerOptions{platform, &clock, progress, delivery});
        manager->SetOnProductAdded([this](void *, TmcHIDProduct *p) { added.push_back(p); });
        manager->SetOnProductRemoved([this](void *, TmcHIDProduct *p) { removed.push_back(p->Description()); });
        settle(); // the arrivals posted by plug() were seen by the first scan already
        return *manager;
    }

    // Lets posted arrivals and removals reach the manager.
    void settle() { QCoreApplication::processEvents(); }

    TmcHIDProduct *only()
    {
        return manager && manager->ProductCount() == 1 ? manager->GetProduct(0) : nullptr;
    }
};

} // namespace kesto::test
