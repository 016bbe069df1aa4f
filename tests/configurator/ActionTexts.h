// The AsString texts of an action list in list order: how the tests compare two lists, as the
// action editor matches a device against its profiles.
#pragma once

#include "umcKitClient.h"

#include <QStringList>

namespace kesto::configurator::test {

inline QStringList ActionTexts(IkdActions *list)
{
    QStringList texts;
    const LONG count = KitValue(list, &IkdActions::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ActionPtr action;
        KitCheck(list->get_Item(i, action.Put()), "Item");
        texts << KitText(action.Get(), &IkdAction::get_AsString, "AsString");
    }
    return texts;
}

} // namespace kesto::configurator::test
