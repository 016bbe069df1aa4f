// The standard interfaces, members in COM's slot order, under COM's own IIDs. No interface
// has a virtual destructor: it would add slots to the function table.
#pragma once

#include "ComTypes.h"

namespace kesto::automation {

// These forward declarations let the slots below take pointers before any definition. TYPEATTR,
// FUNCDESC, VARDESC, ITypeLib and ITypeComp stay incomplete in this header, so only pointers to
// them can be used here.
struct ITypeInfo;
struct ITypeLib;
struct ITypeComp;
struct TYPEATTR;
struct FUNCDESC;
struct VARDESC;
struct IConnectionPoint;
struct IEnumConnections;
struct IEnumConnectionPoints;

// QueryInterface matches interfaces by IID alone, so these values must agree byte for byte with
// those that servers and clients built elsewhere use; a changed byte makes the interface
// unreachable instead of failing to compile.
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeLib{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumVARIANT{0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IProvideClassInfo{0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPointContainer{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints{0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnections{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ISupportErrorInfo{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// Callers in other modules reach these methods by slot position in the function table, so the
// order here is the binary contract: reordering, inserting or adding any virtual member shifts
// every later slot.
struct IUnknown {
    // By COM's rules a success stores an AddRef'd pointer in *ppvObject, and a failure stores null
    // and returns E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    // Returns the new count; the object frees itself at zero, so a pointer must not be used after
    // its last Release.
    virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT *pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid, DISPID *rgDispId) = 0;
    // By COM's convention DISPPARAMS holds the arguments in reverse order, and on a bad argument
    // puArgErr receives its index within that array.
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams,
                           VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) = 0;
};

// Every slot is declared so the table has COM's layout; the run time implements the ones
// dispatch and class information need.
struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR **ppTypeAttr) = 0;
    virtual HRESULT GetTypeComp(ITypeComp **ppTComp) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC **ppFuncDesc) = 0;
    virtual HRESULT GetVarDesc(UINT index, VARDESC **ppVarDesc) = 0;
    virtual HRESULT GetNames(MEMBERID memid, BSTR *rgBstrNames, UINT cMaxNames, UINT *pcNames) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, DWORD *pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, int *pImplTypeFlags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR *rgszNames, UINT cNames, MEMBERID *pMemId) = 0;
    virtual HRESULT Invoke(void *pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS *pDispParams, VARIANT *pVarResult,
                           EXCEPINFO *pExcepInfo, UINT *puArgErr) = 0;
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR *pBstrName, BSTR *pBstrDocString, DWORD *pdwHelpContext,
                                     BSTR *pBstrHelpFile) = 0;
    virtual HRESULT GetDllEntry(MEMBERID memid, int invKind, BSTR *pBstrDllName, BSTR *pBstrName, WORD *pwOrdinal) = 0;
    virtual HRESULT GetRefTypeInfo(DWORD hRefType, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT AddressOfMember(MEMBERID memid, int invKind, void **ppv) = 0;
    virtual HRESULT CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObj) = 0;
    virtual HRESULT GetMops(MEMBERID memid, BSTR *pBstrMops) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib **ppTLib, UINT *pIndex) = 0;
    // Each of these three slots frees a structure returned by the matching Get slot above and
    // returns nothing, so the caller must pair them.
    virtual void ReleaseTypeAttr(TYPEATTR *pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC *pFuncDesc) = 0;
    virtual void ReleaseVarDesc(VARDESC *pVarDesc) = 0;
};

struct IClassFactory : IUnknown {
    // CoCreateInstance reaches this through CoGetClassObject and always passes a null outer
    // object, having refused aggregation itself.
    virtual HRESULT CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObject) = 0;
    // TRUE and FALSE calls must pair; by COM's contract the locks count in what the server's
    // DllCanUnloadNow answers, which CoFreeUnusedLibraries checks before closing the module.
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints **ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) = 0;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID *pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer **ppCPC) = 0;
    // The cookie written to pdwCookie is the only handle on the connection and must be passed back
    // to Unadvise.
    virtual HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections **ppEnum) = 0;
};

struct IEnumConnections : IUnknown {
    // Returns up to cConnections entries, writes the count to pcFetched, and gives S_FALSE when
    // fewer remain; each CONNECTDATA holds a reference the caller releases.
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA *rgcd, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections **ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint **ppCP, ULONG *pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints **ppEnum) = 0;
};

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID *pGUID) = 0;
    // The BSTRs these getters return belong to the caller, who frees them with SysFreeString.
    virtual HRESULT GetSource(BSTR *pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR *pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR *pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD *pdwHelpContext) = 0;
};

// Obtained from CreateErrorInfo; once filled, it is queried for IErrorInfo, and that is handed to
// SetErrorInfo for the current thread.
struct ICreateErrorInfo : IUnknown {
    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
    // S_OK tells a caller that failures on riid leave per-thread error information worth reading
    // with GetErrorInfo.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

struct IProvideClassInfo : IUnknown {
    virtual HRESULT GetClassInfo(ITypeInfo **ppTI) = 0;
};

} // namespace kesto::automation
