// A kit manager object over simulated devices on the in-process bus.
#pragma once

#include "KitTestSupport.h"
#include "SimHidPlatform.h"
#include "ukdManager.h"
#include "umcClock.h"
#include "umcWaitProgress.h"

#include <QThread>

#include <algorithm>
#include <memory>

namespace kesto::kdk::test {

// Real time with short sleeps, safe from any thread: the manager's waits take milliseconds.
class QuickClock : public TmcClock {
public:
    void Sleep(int Milliseconds) override { QThread::msleep(static_cast<unsigned long>(std::clamp(Milliseconds, 0, 1))); }
};

struct KitSimBed {
    std::shared_ptr<sim::SimHidPlatform> platform = std::make_shared<sim::SimHidPlatform>();
    QuickClock clock;

    std::shared_ptr<sim::SimDevice> plug(std::uint16_t productId, const QString &serial = {})
    {
        sim::SimDeviceConfig config;
        config.productId = productId;
        if (!serial.isEmpty())
            config.serial = serial;
        auto device = sim::SimDevice::create(config);
        platform->plug(device);
        return device;
    }

    // A manager object with one reference for the caller.
    ComPtr<IkdManager> createManager()
    {
        ComPtr<IkdManager> manager;
        manager.Attach(CreateManager(TmcHIDManagerOptions{platform, &clock, SilentWaitProgress(), TmcInputDelivery::ReaderThread}));
        QCoreApplication::processEvents();
        return manager;
    }

    static TkdManager &object(const ComPtr<IkdManager> &manager) { return *static_cast<TkdManager *>(manager.Get()); }

    static ComPtr<IkdProducts> products(const ComPtr<IkdManager> &manager)
    {
        ComPtr<IkdProducts> list;
        manager->get_Products(list.Put());
        return list;
    }
    static ComPtr<IkdProduct> product(const ComPtr<IkdManager> &manager, LONG index)
    {
        ComPtr<IkdProduct> p;
        products(manager)->get_Item(index, p.Put());
        return p;
    }
};

} // namespace kesto::kdk::test
