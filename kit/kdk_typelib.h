// The kit's type library as tables, served to IDispatch, type information and the listing.
#pragma once

#include "TypeLib.h"

#include <QString>

namespace kesto::kdk {

const automation::TypeLibInfo &KdkTypeLib();
// The kit's count of live objects and locks, for unloading; type information counts there too.
automation::ServerModule &KdkModule();
// The table of one of the kit's interfaces; null for an IID the kit does not define.
const automation::InterfaceInfo *KdkInterface(const automation::IID &iid);
const automation::InterfaceInfo &KdkInterface(const char16_t *name);

// The listing of the type library in interface definition language.
QString KdkIdl();

} // namespace kesto::kdk
