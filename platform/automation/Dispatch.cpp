// IDispatch served from the type tables.
#include "ComSupport.h"
#include "TypeLib.h"

#include <QStringView>

#include <vector>

namespace kesto::automation {

namespace {

// Names match without regard to case; a null on either side never matches.
bool sameName(const char16_t *a, const char16_t *b)
{
    return a && b && QStringView(a).compare(QStringView(b), Qt::CaseInsensitive) == 0;
}

// Every field is zeroed and scode set to hr; the strings and help context are filled only when
// GetErrorInfo returns S_OK with an object, otherwise the BSTRs stay null.
void fillExcepInfo(EXCEPINFO *ei, HRESULT hr)
{
    *ei = EXCEPINFO{};
    ei->scode = hr;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        info->GetSource(&ei->bstrSource);
        info->GetDescription(&ei->bstrDescription);
        info->GetHelpFile(&ei->bstrHelpFile);
        info->GetHelpContext(&ei->dwHelpContext);
    }
}

// The converted copies of the arguments, one per declared parameter, each starting empty; the
// destructor clears them on every return path, so a failed conversion or call still frees the
// strings and references already made.
struct Arguments {
    explicit Arguments(std::size_t n) : values(n)
    {
        for (VARIANT &v : values)
            VariantInit(&v);
    }
    ~Arguments()
    {
        for (VARIANT &v : values)
            VariantClear(&v);
    }
    std::vector<VARIANT> values;
};

} // namespace

// rgszNames[0] names the member; the rest name its parameters and get their zero-based positions.
// With cNames == 0 nothing is written. Every output starts as DISPID_UNKNOWN and the first row
// with the name wins. Example: {"Write", "count"}, where count is Write's second parameter, gives
// {Write's DISPID, 1}. An unknown parameter name gives DISP_E_UNKNOWNNAME, with the names that
// were found still filled in.
HRESULT DispGetIDsOfNames(const InterfaceInfo &iface, LPOLESTR *rgszNames, UINT cNames, DISPID *rgDispId)
{
    if (cNames == 0)
        return S_OK;
    if (!rgszNames || !rgDispId)
        return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    const MemberInfo *member = nullptr;
    for (const MemberInfo &m : iface.members) {
        if (sameName(m.name, rgszNames[0])) {
            member = &m;
            break;
        }
    }
    if (!member)
        return DISP_E_UNKNOWNNAME;
    rgDispId[0] = member->dispid;
    // Parameter names give their positions, from any member of that DISPID (getter or setter).
    HRESULT hr = S_OK;
    for (UINT i = 1; i < cNames; ++i) {
        for (const MemberInfo &m : iface.members) {
            if (m.dispid != member->dispid)
                continue;
            for (std::size_t p = 0; p < m.params.size() && rgDispId[i] == DISPID_UNKNOWN; ++p)
                if (sameName(m.params[p].name, rgszNames[i]))
                    rgDispId[i] = static_cast<DISPID>(p);
        }
        if (rgDispId[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispInvoke(const InterfaceInfo &iface, IUnknown *self, DISPID dispIdMember, WORD wFlags, DISPPARAMS *pDispParams,
                   VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr)
{
    if (!pDispParams || (pDispParams->cArgs && !pDispParams->rgvarg)
        || (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs) || pDispParams->cNamedArgs > pDispParams->cArgs)
        return E_INVALIDARG;
    if (pVarResult)
        VariantInit(pVarResult);

    // With put and get bits both set, the call is treated as a put.
    const bool put = wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    const bool get = wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    if (!put && !get)
        return DISP_E_MEMBERNOTFOUND;
    // Script hosts pass METHOD|PROPERTYGET for both getters and methods: either flag takes either.
    const MemberInfo *member = nullptr;
    for (const MemberInfo &m : iface.members) {
        // A put row answers only puts and every other row only gets, so a getter and a setter
        // sharing a DISPID are found separately.
        if (m.dispid == dispIdMember && (m.kind == MemberKind::PropertyPut) == put) {
            member = &m;
            break;
        }
    }
    if (!member || !member->thunk)
        return DISP_E_MEMBERNOTFOUND;

    const UINT cArgs = pDispParams->cArgs;
    UINT positional = cArgs;
    if (put) {
        // The new value is the named argument DISPID_PROPERTYPUT, rgvarg[0].
        if (pDispParams->cNamedArgs == 0)
            return DISP_E_PARAMNOTOPTIONAL;
        // Example: Obj.Item(2) = x arrives as cArgs 2, one named argument DISPID_PROPERTYPUT,
        // rgvarg[0] = x, rgvarg[1] = 2.
        if (pDispParams->cNamedArgs != 1 || pDispParams->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_NONAMEDARGS;
        positional = cArgs - 1;
    } else if (pDispParams->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    const std::size_t paramCount = member->params.size();
    // A put row's last parameter is its value, so it needs at least one; that test comes first so
    // paramCount - 1 cannot wrap.
    if ((put && paramCount == 0) || positional != (put ? paramCount - 1 : paramCount))
        return DISP_E_BADPARAMCOUNT;

    // Declaration order: positional argument i is rgvarg[cArgs - 1 - i]; a put's value is rgvarg[0].
    Arguments args(paramCount);
    for (std::size_t i = 0; i < paramCount; ++i) {
        // Example: a get of 3 parameters reads rgvarg[2], [1], [0] for i = 0, 1, 2; a put of 2
        // reads rgvarg[1] for i = 0 and rgvarg[0] for the value.
        const UINT index = put && i == paramCount - 1 ? 0 : static_cast<UINT>(cArgs - 1 - i);
        const VARIANT &source = pDispParams->rgvarg[index];
        const VARTYPE vt = member->params[i].vt;
        // VT_VARIANT parameters take a copy with any VT_BYREF followed; others are converted to
        // the declared type. A failure reports the rgvarg index in puArgErr and returns the
        // conversion's code.
        const HRESULT hr = vt == VT_VARIANT ? VariantCopyInd(&args.values[i], &source)
                                            : VariantChangeType(&args.values[i], &source, 0, vt);
        if (FAILED(hr)) {
            if (puArgErr)
                *puArgErr = index;
            return hr;
        }
    }

    // Error information left from an earlier call must not be taken for this member's.
    SetErrorInfo(0, nullptr);
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = member->thunk(self, args.values.data(), &result);
    if (FAILED(hr)) {
        VariantClear(&result);
        // With pExcepInfo, a failure becomes DISP_E_EXCEPTION and the thunk's code goes into
        // scode; without it, the thunk's code is returned.
        if (pExcepInfo) {
            fillExcepInfo(pExcepInfo, hr);
            return DISP_E_EXCEPTION;
        }
        return hr;
    }
    // The thunk types its result from C++ (VARIANT_BOOL arrives as VT_I2); the row decides.
    const VARTYPE declared = member->result.vt;
    if (declared != VT_EMPTY && declared != VT_VARIANT && result.vt != declared) {
        VARIANT converted;
        VariantInit(&converted);
        // A VT_I2 result for a VT_BOOL row is converted here; if the conversion fails, the thunk's
        // value and type are kept as they are.
        if (SUCCEEDED(VariantChangeType(&converted, &result, 0, declared))) {
            VariantClear(&result);
            result = converted;
        }
    }
    // The caller owns the result; with no pVarResult it is cleared. The thunk's code is returned,
    // which may be a success other than S_OK.
    if (pVarResult)
        *pVarResult = result;
    else
        VariantClear(&result);
    return hr;
}

} // namespace kesto::automation
