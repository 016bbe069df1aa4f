// Simulated devices plugged before a kit manager starts, and the products the kit gives for
// them: the product window's tests need products, not events.
#pragma once

#include "SimKitObjects.h"
#include "umcActionRows.h"
#include "umcUtils.h"

#include <QDir>
#include <QFile>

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

// The device's own actions of one object as rows, read into a list of the test's own. UIDs
// are left out: each list numbers its actions itself.
inline std::vector<TActionRow> DeviceActionRows(TKitObjects &kit, const ProductPtr &product, int objectType, int index)
{
    ActionsPtr list = kit.CreateActions();
    Variant data;
    KitCheck(product->GetDeviceActionsData(data.Put()), "GetDeviceActionsData");
    KitCheck(list->SetRawData(*data.Get()), "SetRawData");
    auto rows = ReadActionRows(list.Get(), objectType, index);
    for (TActionRow &row : rows)
        row.UID = 0;
    return rows;
}

// No profile files and no last used profile: a device met now is met for the first time.
inline void ForgetProfiles()
{
    QDir(ProfilesFolder(false)).removeRecursively();
    QFile::remove(MCRegistry().FileName());
}

// The rows a view of action rows shows now, without UIDs.
inline std::vector<TActionRow> ListedActionRows(const QAbstractItemModel &model)
{
    std::vector<TActionRow> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.push_back({model.index(row, 0).data().toString(), model.index(row, 1).data().toString(),
                        model.index(row, 2).data().toString(), 0});
    return rows;
}

} // namespace kesto::configurator::test
