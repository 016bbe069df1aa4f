// What the kit tells beyond its published type library, for clients that ask: the detail of
// a failed member (on the error information object it leaves) and the device nodes its
// manager found but could not open. Both are plain IUnknown interfaces, reached with
// QueryInterface; the published interfaces and their tables stay as they are.
#pragma once

#include "ComInterfaces.h"

namespace kesto::kdk {

using namespace kesto::automation;

// What kind of failure it was (the same numbers as the device layers' error kinds).
enum KDERRORKIND : LONG {
    KDERR_NONE = 0,
    KDERR_GONE = 1,     // the device left the bus
    KDERR_DENIED = 2,   // the node may not be opened (permissions)
    KDERR_BUSY = 3,     // the device or node is busy
    KDERR_PROTOCOL = 4, // the device answered, but not as it should
    KDERR_IO = 5,       // the request failed on the way
    KDERR_INVALID = 6,  // a bad argument or record
    KDERR_NOTFOUND = 7, // no such device, node, file or item
};

// On the error information of a failed kit member: {D100CAA7-3E95-4DE3-A798-62E58623C0BE}
inline constexpr IID IID_IkdErrorDetail{0xD100CAA7, 0x3E95, 0x4DE3, {0xA7, 0x98, 0x62, 0xE5, 0x86, 0x23, 0xC0, 0xBE}};
struct IkdErrorDetail : IUnknown {
    virtual HRESULT GetKind(LONG *Kind) = 0;
    // The operating system's error number, 0 when there was none.
    virtual HRESULT GetErrno(LONG *Errnum) = 0;
    // The message with its context: "reading the action table: device 2E5A:7203 on ...".
    virtual HRESULT GetDetail(BSTR *Text) = 0;
};

// On the manager object: {82215F8A-2424-442B-ABFD-25A89B0EF05E}
inline constexpr IID IID_IkdManagerDiagnostics{0x82215F8A, 0x2424, 0x442B, {0xAB, 0xFD, 0x25, 0xA8, 0x9B, 0x0E, 0xF0, 0x5E}};
struct IkdManagerDiagnostics : IUnknown {
    // The interfaces of catalogued devices that are present but could not be opened.
    virtual HRESULT GetUnopenedCount(LONG *Count) = 0;
    // Out pointers may be null for what the caller does not want.
    virtual HRESULT GetUnopened(LONG Index, BSTR *Path, LONG *VendorID, LONG *ProductID, BSTR *ProductName, LONG *Kind,
                                LONG *Errnum, BSTR *Reason) = 0;
};

} // namespace kesto::kdk
