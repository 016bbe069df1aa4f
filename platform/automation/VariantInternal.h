// Shared inside the run time, not exported.
#pragma once

#include "ComTypes.h"

namespace kesto::automation {

// A known VARTYPE with a valid combination of VT_ARRAY / VT_BYREF.
bool IsValidVarType(VARTYPE vt);
// `view` = the value a VT_BYREF variant points to (shallow, owns nothing); other variants are
// copied bitwise. A reference to a VARIANT yields that VARIANT (which must not be a reference).
HRESULT LoadByRef(const VARIANT &src, VARIANT &view);

} // namespace kesto::automation
