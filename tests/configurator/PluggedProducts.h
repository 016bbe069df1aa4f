// Simulated devices plugged before a kit manager starts, and the products the kit gives for
// them: the product window's tests need products, not events.
#pragma once

#include "SimKitObjects.h"

#include <initializer_list>
#include <vector>

namespace kesto::configurator::test {

// The manager stays with the caller: its products live while it does.
struct PluggedProducts {
    ManagerPtr manager;
    std::vector<ProductPtr> products;

    PluggedProducts(SimKitObjects &kit, std::initializer_list<std::uint16_t> productIds)
    {
        for (std::uint16_t id : productIds)
            kit.bed.plug(id);
        manager = kit.CreateManager();
        const auto list = kdk::test::KitSimBed::products(manager);
        LONG count = 0;
        KitCheck(list->get_Count(&count), "Count");
        for (LONG i = 0; i < count; ++i)
            products.push_back(kdk::test::KitSimBed::product(manager, i));
    }
};

} // namespace kesto::configurator::test
