// ITypeInfo over the tables: names, documentation, dispatch and, for classes, their
// interfaces. The other members answer E_NOTIMPL; every slot is present in COM's order.
#include "ComSupport.h"
#include "TypeLib.h"

namespace kesto::automation {

namespace {

// Stores a new BSTR of text in *out. A null out means the caller skipped that string, and null
// text stores null. Only a failed allocation of non-null text gives E_OUTOFMEMORY.
HRESULT putString(BSTR *out, const char16_t *text)
{
    if (!out)
        return S_OK;
    *out = text ? SysAllocString(text) : nullptr;
    return text && !*out ? E_OUTOFMEMORY : S_OK;
}

// Passing lib.module to ComObject makes each type information object count on the tables' server.
// The unimplemented getters hand nothing out, so the matching Release methods have nothing to
// free.
class TypeInfoBase : public ComObject<ITypeInfo> {
public:
    explicit TypeInfoBase(const TypeLibInfo &lib) : ComObject(lib.module) {}

    HRESULT GetTypeAttr(TYPEATTR **) override { return E_NOTIMPL; }
    HRESULT GetTypeComp(ITypeComp **) override { return E_NOTIMPL; }
    HRESULT GetFuncDesc(UINT, FUNCDESC **) override { return E_NOTIMPL; }
    HRESULT GetVarDesc(UINT, VARDESC **) override { return E_NOTIMPL; }
    HRESULT GetRefTypeOfImplType(UINT, DWORD *) override { return E_NOTIMPL; }
    HRESULT GetImplTypeFlags(UINT, int *) override { return E_NOTIMPL; }
    HRESULT GetDllEntry(MEMBERID, int, BSTR *, BSTR *, WORD *) override { return E_NOTIMPL; }
    HRESULT GetRefTypeInfo(DWORD, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT AddressOfMember(MEMBERID, int, void **) override { return E_NOTIMPL; }
    HRESULT CreateInstance(IUnknown *, REFIID, void **) override { return E_NOTIMPL; }
    HRESULT GetMops(MEMBERID, BSTR *) override { return E_NOTIMPL; }
    HRESULT GetContainingTypeLib(ITypeLib **, UINT *) override { return E_NOTIMPL; }
    void ReleaseTypeAttr(TYPEATTR *) override {}
    void ReleaseFuncDesc(FUNCDESC *) override {}
    void ReleaseVarDesc(VARDESC *) override {}

protected:
    // IUnknown and ITypeInfo both resolve to the same pointer; any other IID gets null.
    void *FindInterface(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_ITypeInfo ? static_cast<ITypeInfo *>(this) : nullptr;
    }
};

class InterfaceTypeInfo final : public TypeInfoBase {
public:
    // Holds a reference into the tables, not a copy, so the InterfaceInfo must outlive this
    // object.
    InterfaceTypeInfo(const TypeLibInfo &lib, const InterfaceInfo &iface) : TypeInfoBase(lib), m_iface(iface) {}

    // The member's name, then its parameter names; a setter's value parameter has none.
    HRESULT GetNames(MEMBERID memid, BSTR *rgBstrNames, UINT cMaxNames, UINT *pcNames) override
    {
        // The count is zeroed before the lookup, so an unknown DISPID reports zero names.
        if (!rgBstrNames || !pcNames)
            return E_INVALIDARG;
        *pcNames = 0;
        const MemberInfo *member = find(memid);
        if (!member)
            return TYPE_E_ELEMENTNOTFOUND;
        std::size_t params = member->params.size();
        // The setter's last parameter is its value. A put with parameters (index, value) yields
        // two names, the member's and the index's.
        if (member->kind == MemberKind::PropertyPut && params > 0)
            --params;
        UINT n = 0;
        // cMaxNames caps the output: with 1 only the member name is written, with 0 nothing, and
        // both still return S_OK.
        if (n < cMaxNames)
            rgBstrNames[n++] = SysAllocString(member->name);
        for (std::size_t p = 0; p < params && n < cMaxNames; ++p)
            rgBstrNames[n++] = SysAllocString(member->params[p].name);
        *pcNames = n;
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR *rgszNames, UINT cNames, MEMBERID *pMemId) override
    {
        return DispGetIDsOfNames(m_iface, rgszNames, cNames, pMemId);
    }
    HRESULT Invoke(void *pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS *pDispParams, VARIANT *pVarResult,
                   EXCEPINFO *pExcepInfo, UINT *puArgErr) override
    {
        // pvInstance is passed on as the pointer of this very interface, whose thunks call through
        // its slots. Null is refused before any argument is read.
        if (!pvInstance)
            return E_INVALIDARG;
        return DispInvoke(m_iface, static_cast<IUnknown *>(pvInstance), memid, wFlags, pDispParams, pVarResult,
                          pExcepInfo, puArgErr);
    }
    HRESULT GetDocumentation(MEMBERID memid, BSTR *pBstrName, BSTR *pBstrDocString, DWORD *pdwHelpContext,
                             BSTR *pBstrHelpFile) override
    {
        const char16_t *name = m_iface.name;
        const char16_t *doc = m_iface.helpString;
        // MEMBERID_NIL documents the interface. A member gives its own name and no doc string, as
        // rows carry no help text.
        if (memid != MEMBERID_NIL) {
            const MemberInfo *member = find(memid);
            if (!member)
                return TYPE_E_ELEMENTNOTFOUND;
            name = member->name;
            doc = nullptr;
        }
        // The tables hold no help file or context, so both are cleared, and only the name's
        // allocation decides the result.
        if (pdwHelpContext)
            *pdwHelpContext = 0;
        putString(pBstrHelpFile, nullptr);
        putString(pBstrDocString, doc);
        return putString(pBstrName, name);
    }

private:
    // Returns the first row with the DISPID. When a property's getter and setter share one, table
    // order decides which row, and so which names GetNames reports.
    const MemberInfo *find(MEMBERID memid) const
    {
        for (const MemberInfo &m : m_iface.members)
            if (m.dispid == memid)
                return &m;
        return nullptr;
    }
    const InterfaceInfo &m_iface;
};

// Implemented interfaces: 0 the default interface, 1 the default source interface.
class ClassTypeInfo final : public TypeInfoBase {
public:
    ClassTypeInfo(const TypeLibInfo &lib, const CoClassInfo &coclass) : TypeInfoBase(lib), m_lib(lib), m_class(coclass) {}

    HRESULT GetNames(MEMBERID, BSTR *, UINT, UINT *pcNames) override
    {
        if (pcNames)
            *pcNames = 0;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetIDsOfNames(LPOLESTR *, UINT cNames, MEMBERID *pMemId) override
    {
        // Every requested slot gets DISPID_UNKNOWN, as a class has no members of its own; a null
        // pMemId is skipped.
        for (UINT i = 0; pMemId && i < cNames; ++i)
            pMemId[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(void *, MEMBERID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetDocumentation(MEMBERID memid, BSTR *pBstrName, BSTR *pBstrDocString, DWORD *pdwHelpContext,
                             BSTR *pBstrHelpFile) override
    {
        if (memid != MEMBERID_NIL)
            return TYPE_E_ELEMENTNOTFOUND;
        if (pdwHelpContext)
            *pdwHelpContext = 0;
        putString(pBstrHelpFile, nullptr);
        putString(pBstrDocString, m_class.helpString);
        return putString(pBstrName, m_class.name);
    }
    // Reference handles are index + 1, so index 0 maps to handle 1, index 1 to handle 2, and 0 is
    // never issued.
    HRESULT GetRefTypeOfImplType(UINT index, DWORD *pRefType) override
    {
        if (!pRefType)
            return E_INVALIDARG;
        if (!implemented(index))
            return TYPE_E_ELEMENTNOTFOUND;
        *pRefType = index + 1;
        return S_OK;
    }
    // Index 0 is flagged IMPLTYPEFLAG_FDEFAULT (1), index 1 FDEFAULT | FSOURCE (3).
    HRESULT GetImplTypeFlags(UINT index, int *pImplTypeFlags) override
    {
        if (!pImplTypeFlags)
            return E_INVALIDARG;
        if (!implemented(index))
            return TYPE_E_ELEMENTNOTFOUND;
        *pImplTypeFlags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(DWORD hRefType, ITypeInfo **ppTInfo) override
    {
        if (!ppTInfo)
            return E_INVALIDARG;
        *ppTInfo = nullptr;
        // Handle 0 is refused before the subtraction. Handle 3 and up, or 2 on a class raising no
        // events, fail the implemented check.
        if (hRefType == 0 || !implemented(hRefType - 1))
            return TYPE_E_ELEMENTNOTFOUND;
        // implemented has ensured the chosen pointer is set. Each call creates a new
        // InterfaceTypeInfo whose first reference goes to the caller.
        const InterfaceInfo *iface = hRefType == 1 ? m_class.defaultInterface : m_class.sourceInterface;
        *ppTInfo = CreateInterfaceTypeInfo(m_lib, *iface);
        return S_OK;
    }

private:
    // An index counts only when its table pointer is set, so a class without events has index 0
    // alone.
    bool implemented(UINT index) const
    {
        return (index == 0 && m_class.defaultInterface) || (index == 1 && m_class.sourceInterface);
    }
    const TypeLibInfo &m_lib;
    const CoClassInfo &m_class;
};

} // namespace

ITypeInfo *CreateInterfaceTypeInfo(const TypeLibInfo &lib, const InterfaceInfo &iface)
{
    return new InterfaceTypeInfo(lib, iface);
}

ITypeInfo *CreateClassTypeInfo(const TypeLibInfo &lib, const CoClassInfo &coclass)
{
    return new ClassTypeInfo(lib, coclass);
}

} // namespace kesto::automation
