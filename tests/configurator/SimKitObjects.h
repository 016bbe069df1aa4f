// Kit objects for the program's window tests: kit managers over the in-process simulator,
// whose devices the test plugs, unplugs and presses.
#pragma once

#include "KitSimBed.h"
#include "ukdActions.h"
#include "umcExceptions.h"
#include "umcKitClient.h"

namespace kesto::configurator::test {

class SimKitObjects : public TKitObjects {
public:
    kdk::test::KitSimBed bed;
    // When set, CreateManager throws this message as the run time does for a missing kit.
    QString failCreateManager;
    int managersCreated = 0;

    ManagerPtr CreateManager() override
    {
        if (!failCreateManager.isEmpty())
            throw kesto::Exception(failCreateManager);
        ++managersCreated;
        return bed.createManager();
    }
    ActionsPtr CreateActions() override
    {
        ActionsPtr actions;
        actions.Attach(new kdk::TkdActions());
        return actions;
    }

    std::shared_ptr<sim::SimDevice> plug(std::uint16_t productId, const QString &serial)
    {
        auto device = bed.plug(productId, serial);
        QCoreApplication::processEvents();
        return device;
    }
    void unplug(sim::SimDevice &device)
    {
        bed.platform->unplug(device);
        QCoreApplication::processEvents();
    }
};

} // namespace kesto::configurator::test
