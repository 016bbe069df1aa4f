// The run time's functions, with COM's names and meanings, C linkage, exported from the
// shared library.
#pragma once

#include "ComInterfaces.h"

#define KESTO_AUTOMATION_API extern "C" __attribute__((visibility("default")))

namespace kesto::automation {

KESTO_AUTOMATION_API BSTR SysAllocString(const OLECHAR *psz);
KESTO_AUTOMATION_API BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui);
KESTO_AUTOMATION_API void SysFreeString(BSTR bstrString);
KESTO_AUTOMATION_API UINT SysStringLen(BSTR pbstr);
KESTO_AUTOMATION_API UINT SysStringByteLen(BSTR bstr);

KESTO_AUTOMATION_API void VariantInit(VARIANTARG *pvarg);
KESTO_AUTOMATION_API HRESULT VariantClear(VARIANTARG *pvarg);
KESTO_AUTOMATION_API HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);
// Like VariantCopy, but a VT_BYREF source is copied as the value it points to.
KESTO_AUTOMATION_API HRESULT VariantCopyInd(VARIANT *pvarDest, const VARIANTARG *pvargSrc);
// Converts between VT_EMPTY, VT_I2, VT_I4, VT_UI1, VT_BOOL, VT_R8 and VT_BSTR (decimal text,
// "True"/"False" for VT_BOOL); VT_UNKNOWN and VT_DISPATCH convert into each other by
// QueryInterface. A value out of the target's range gives DISP_E_OVERFLOW, anything else that
// cannot be converted DISP_E_TYPEMISMATCH. A VT_BYREF source is read through its pointer.
// pvargDest may be pvarSrc. wFlags is ignored.
KESTO_AUTOMATION_API HRESULT VariantChangeType(VARIANTARG *pvargDest, const VARIANTARG *pvarSrc, USHORT wFlags, VARTYPE vt);

KESTO_AUTOMATION_API SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
KESTO_AUTOMATION_API HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData);
KESTO_AUTOMATION_API HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);
KESTO_AUTOMATION_API HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound);
KESTO_AUTOMATION_API HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound);
KESTO_AUTOMATION_API UINT SafeArrayGetDim(SAFEARRAY *psa);
KESTO_AUTOMATION_API HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *pvt);
KESTO_AUTOMATION_API HRESULT SafeArrayDestroy(SAFEARRAY *psa);
KESTO_AUTOMATION_API HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut);

// Per-thread error information.
KESTO_AUTOMATION_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo *perrinfo);
KESTO_AUTOMATION_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo **pperrinfo);
KESTO_AUTOMATION_API HRESULT CreateErrorInfo(ICreateErrorInfo **pperrinfo);

// Activation. CoInitialize/CoUninitialize only count per thread (S_OK the first time, S_FALSE
// when already initialized): every thread may use the run time without them.
KESTO_AUTOMATION_API HRESULT CoInitialize(void *pvReserved);
KESTO_AUTOMATION_API void CoUninitialize();
// Only CLSCTX_INPROC_SERVER is served. The class is looked up under "CLSID\{...}\InprocServer32"
// in the registration store (Registry.h); a class not registered there is looked for in the
// *.so files beside the program (those that export DllGetClassObject). Found nowhere:
// REGDB_E_CLASSNOTREG. A loaded server stays loaded until CoFreeUnusedLibraries finds its
// DllCanUnloadNow answering S_OK.
KESTO_AUTOMATION_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid, void **ppv);
KESTO_AUTOMATION_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void *pvReserved, REFIID riid, void **ppv);
KESTO_AUTOMATION_API void CoFreeUnusedLibraries();
// "<ProgID>\Clsid" in the registration store, else the DllGetClassTable of the servers beside
// the program; unknown: CO_E_CLASSSTRING.
KESTO_AUTOMATION_API HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID *lpclsid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits of either case; else CO_E_CLASSSTRING.
KESTO_AUTOMATION_API HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID *pclsid);
// Upper-case text with braces; returns the characters written including the terminator, 0
// when cchMax is less than 39.
KESTO_AUTOMATION_API int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Exports of an in-process server (C linkage; defined by servers, never by the run time).
// The declarations give a server's definitions default visibility.
struct KestoClassEntry {
    const char16_t *progId;
    CLSID clsid;
};
KESTO_AUTOMATION_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv);
KESTO_AUTOMATION_API HRESULT DllCanUnloadNow();
KESTO_AUTOMATION_API HRESULT DllRegisterServer();
KESTO_AUTOMATION_API HRESULT DllUnregisterServer();
// Optional: the server's ProgIDs, read by CLSIDFromProgID only for servers found beside the
// program (registered classes have their ProgID keys). The table is static data of the server.
KESTO_AUTOMATION_API HRESULT DllGetClassTable(const KestoClassEntry **entries, UINT *count);

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void **);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassTableFn = HRESULT (*)(const KestoClassEntry **, UINT *);

} // namespace kesto::automation
