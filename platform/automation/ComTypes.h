// The automation run time's binary contract: types, layouts and numbers as COM defines them
// on x86-64, so that a client written from COM's documentation works unchanged. Widths are
// fixed: `long` is never used, it is 64-bit here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesto::automation {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LCID = std::uint32_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using BYTE = std::uint8_t;
using BOOL = std::int32_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR *;
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;
using DATE = double;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Four fields in COM's order: a 32-bit, two 16-bit and eight single bytes, 4 + 2 + 2 + 8 = 16,
// with no padding, as the static_assert checks.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID &;
using REFCLSID = const CLSID &;
using REFGUID = const GUID &;

// Two GUIDs are equal only when all three leading fields and each of the eight Data4 bytes match;
// QueryInterface, FindInterface and FindConnectionPoint compare IIDs with this.
inline bool operator==(const GUID &a, const GUID &b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }

// IID_NULL is the riid that DispatchImpl's GetIDsOfNames and Invoke require; any other gives
// DISP_E_UNKNOWNINTERFACE.
constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_NULL = GUID_NULL;
constexpr CLSID CLSID_NULL = GUID_NULL;

// HRESULT values.
constexpr HRESULT S_OK = 0;
// S_FALSE is a success code: SUCCEEDED is true for it. CanUnloadNow returns it while objects or
// locks remain, and the enumerators' Next and Skip return it for a short result.
constexpr HRESULT S_FALSE = 1;
// Failure codes have the top bit set; the casts turn the unsigned literals into negative 32-bit
// values, so FAILED, a sign test, sees them.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
// Unadvise returns this for a cookie that names no sink, and FindConnectionPoint returns it when
// no point has the IID.
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);

// Only the sign counts: zero and every positive value succeed, so S_FALSE passes SUCCEEDED and
// fails FAILED.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// VARTYPE codes.
enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_USERDEFINED = 29,
    // VT_ARRAY and VT_BYREF are flag bits or'ed onto a base type kept in the low 12 bits
    // (VT_TYPEMASK); a byte array is VT_ARRAY | VT_UI1 = 0x2000 + 17 = 0x2011.
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// IDispatch::Invoke flags and special DISPIDs.
constexpr WORD DISPATCH_METHOD = 1;
// These are bits and may be combined: script hosts pass METHOD | PROPERTYGET = 3. DispInvoke
// treats METHOD or PROPERTYGET as a get, and PROPERTYPUT or PROPERTYPUTREF as a put.
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
// A put's new value is the argument named DISPID_PROPERTYPUT; DispInvoke accepts it as the only
// named argument and reads it from rgvarg[0].
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

constexpr DWORD CLSCTX_INPROC_SERVER = 1;

struct IUnknown;
struct IDispatch;

// SAFEARRAY::fFeatures bits.
constexpr USHORT FADF_HAVEVARTYPE = 0x0080; // the element VARTYPE is kept in the 4 bytes before the descriptor
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// One bound per dimension: {cElements = 5, lLbound = 0} allows indexes 0 through 4.
struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
};
// pvData sits at 16 because the 12 bytes before it are padded to pointer alignment; 16 + 8 for the
// pointer + 8 for one bound gives 32.
static_assert(offsetof(SAFEARRAY, pvData) == 16 && sizeof(SAFEARRAY) == 32);

// An 8-byte header (vt and three reserved WORDs), then a 16-byte union whose widest member,
// brecVal, is two pointers: 24 bytes, values at offset 8. vt decides which member is live;
// VT_BYREF types use the pointer members.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        std::int64_t llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SAFEARRAY *parray;
        BYTE *pbVal;
        SHORT *piVal;
        LONG *plVal;
        VARIANT_BOOL *pboolVal;
        BSTR *pbstrVal;
        IUnknown **ppunkVal;
        IDispatch **ppdispVal;
        SAFEARRAY **pparray;
        VARIANT *pvarVal;
        void *byref;
        struct {
            void *pvRecord;
            void *pRecInfo;
        } brecVal;
    };
};
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, lVal) == 8);
using VARIANTARG = VARIANT;

// rgvarg holds the arguments last first; named arguments come first in it, as a put's value, named
// DISPID_PROPERTYPUT, is rgvarg[0]. Two pointers and two UINTs make 24 bytes.
struct DISPPARAMS {
    VARIANTARG *rgvarg; // the last argument first
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};
static_assert(sizeof(DISPPARAMS) == 24);

// Size 64: each 8-byte field is aligned, so the two WORDs, dwHelpContext and scode are each padded
// to 8. fillExcepInfo sets scode to the failing HRESULT and copies source, description, help file
// and context from the thread's error information.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void *pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO *);
    SCODE scode;
};
static_assert(sizeof(EXCEPINFO) == 64);

// A sink and the cookie Advise gave it; each item Next hands out carries a reference to pUnk that
// the caller must release.
struct CONNECTDATA {
    IUnknown *pUnk;
    DWORD dwCookie;
};

} // namespace kesto::automation
