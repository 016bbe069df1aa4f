// The library as an in-process server: the class factories of kdManager and kdActions.
#pragma once

#include "kdkCommon.h"

namespace kesto::kdk {

// Creates a new object of the class and asks it for riid.
HRESULT CreateManagerObject(REFIID riid, void **ppv);
HRESULT CreateActionsObject(REFIID riid, void **ppv);

} // namespace kesto::kdk
