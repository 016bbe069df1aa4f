// A kit manager object over simulated devices on the in-process bus.
#pragma once

#include "KitTestSupport.h"
#include "SimHidPlatform.h"
#include "kdkProgressModule.h"
#include "kdkWaitProgress.h"
#include "ukdManager.h"
#include "umcClock.h"
#include "umcWaitProgress.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <dlfcn.h>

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

    // A manager object with one reference for the caller; a null progress leaves the kit's own.
    ComPtr<IkdManager> createManager(std::shared_ptr<TmcWaitProgress> progress = SilentWaitProgress())
    {
        ComPtr<IkdManager> manager;
        manager.Attach(CreateManager(TmcHIDManagerOptions{platform, &clock, std::move(progress), TmcInputDelivery::ReaderThread}));
        QCoreApplication::processEvents();
        return manager;
    }

    // Restores the first device's factory actions: the device restarts, and the manager waits
    // for it to leave and come back.
    static bool restoreFactoryActions(const ComPtr<IkdManager> &manager)
    {
        ComPtr<IkdProduct> restored;
        const ComPtr<IkdProduct> p = product(manager, 0);
        return p && p->RestoreFactoryActions(restored.Put()) == S_OK && restored;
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

// The kit's widget module, where the kit looks for it.
inline QString progressModulePath() { return QDir(KitFolder()).filePath(QString::fromLatin1(ProgressModuleFile)); }

// Whether a shared object is in the process now; loads nothing.
inline bool isLoaded(const QString &file)
{
    void *handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

} // namespace kesto::kdk::test
