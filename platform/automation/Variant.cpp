// VARIANT ownership and the coercions that dispatch needs.
#include "ComApi.h"
#include "VariantInternal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kesto::automation {

namespace {

// Base types this code recognizes. Besides IsValidVarType, convert uses it to tell a known but
// unconvertible target (DISP_E_TYPEMISMATCH) from an unknown one (DISP_E_BADVARTYPE).
bool isKnownBaseType(VARTYPE base)
{
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// A number read from a scalar variant: integers stay exact, VT_R8 and fractional text do not.
struct Number {
    // isInteger starts true, so readNumber sets only i for integer sources.
    bool isInteger = true;
    std::int64_t i = 0;
    double d = 0;
};

// Only space and tab are trimmed; any other whitespace makes the parse fail.
bool asciiSpace(OLECHAR c) { return c == u' ' || c == u'\t'; }

// Only the text's ASCII capitals are folded, so word must be lower case: "TRUE" matches "true".
bool equalsAsciiNoCase(std::u16string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        OLECHAR c = text[k];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<OLECHAR>(c - u'A' + u'a');
        if (c != static_cast<OLECHAR>(word[k]))
            return false;
    }
    return true;
}

// Decimal text: optional sign, digits, optional fraction and exponent, blanks around.
HRESULT parseNumber(BSTR text, bool wantDouble, Number &out)
{
    // A null BSTR reads as empty text, which has no digits and gives DISP_E_TYPEMISMATCH.
    std::u16string_view view(text ? text : u"", SysStringLen(text));
    while (!view.empty() && asciiSpace(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && asciiSpace(view.back()))
        view.remove_suffix(1);
    std::string ascii;
    bool integer = true;
    bool digits = false;
    // A sign is accepted only first or right after an exponent mark. E is stored as e so that
    // check on ascii.back() sees one spelling: "1E+3" passes, "1+3" and "--5" do not.
    for (std::size_t k = 0; k < view.size(); ++k) {
        const OLECHAR c = view[k];
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if ((c == u'+' || c == u'-') && (k == 0 || ascii.back() == 'e')) {
        } else if (c == u'.' || c == u'e' || c == u'E') {
            integer = false;
        } else {
            return DISP_E_TYPEMISMATCH;
        }
        ascii += static_cast<char>(c == u'E' ? u'e' : c);
    }
    // "+" or "." alone fails here; malformed digits such as "1e" reach from_chars and fail there.
    if (!digits)
        return DISP_E_TYPEMISMATCH;
    const char *first = ascii.data();
    const char *last = ascii.data() + ascii.size();
    // std::from_chars accepts a leading minus but not a plus.
    if (*first == '+')
        ++first;
    // Integer syntax parses exactly unless the target is VT_R8. " 42 " gives 42, and twenty nines
    // give DISP_E_OVERFLOW, not a mismatch.
    if (integer && !wantDouble) {
        const auto [end, ec] = std::from_chars(first, last, out.i);
        if (ec == std::errc::result_out_of_range)
            return DISP_E_OVERFLOW;
        if (ec != std::errc() || end != last)
            return DISP_E_TYPEMISMATCH;
        out.isInteger = true;
        return S_OK;
    }
    // Fractions, exponents and VT_R8 targets parse as a double: "1.5e3" gives 1500.0, "1e400"
    // DISP_E_OVERFLOW. Unconsumed characters are a mismatch.
    const auto [end, ec] = std::from_chars(first, last, out.d);
    if (ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (ec != std::errc() || end != last)
        return DISP_E_TYPEMISMATCH;
    out.isInteger = false;
    return S_OK;
}

// VT_EMPTY reads as 0 and a true VT_BOOL as -1, the VARIANT_TRUE value, so True converted to VT_I4
// gives -1. Other sources, VT_I8 and VT_R4 among them, are a mismatch.
HRESULT readNumber(const VARIANT &v, VARTYPE target, Number &out)
{
    switch (v.vt) {
    case VT_EMPTY:
        out.i = 0;
        return S_OK;
    case VT_I2:
        out.i = v.iVal;
        return S_OK;
    case VT_I4:
        out.i = v.lVal;
        return S_OK;
    case VT_UI1:
        out.i = v.bVal;
        return S_OK;
    case VT_BOOL:
        out.i = v.boolVal ? -1 : 0;
        return S_OK;
    case VT_R8:
        out.isInteger = false;
        out.d = v.dblVal;
        return S_OK;
    case VT_BSTR: {
        std::u16string_view text(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
        while (!text.empty() && asciiSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && asciiSpace(text.back()))
            text.remove_suffix(1);
        // The words true and false, in any case, count only for a VT_BOOL target.
        if (target == VT_BOOL && (equalsAsciiNoCase(text, "true") || equalsAsciiNoCase(text, "false"))) {
            out.i = equalsAsciiNoCase(text, "true") ? -1 : 0;
            return S_OK;
        }
        return parseNumber(v.bstrVal, target == VT_R8, out);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Integers in [lo, hi]; a fraction rounds half to even first.
HRESULT toInteger(const Number &n, std::int64_t lo, std::int64_t hi, std::int64_t &out)
{
    if (n.isInteger) {
        if (n.i < lo || n.i > hi)
            return DISP_E_OVERFLOW;
        out = n.i;
        return S_OK;
    }
    // std::nearbyint uses the current rounding mode, to nearest by default. For VT_I2, 32767.4
    // gives 32767, but 32767.5 gives 32768 and overflows.
    const double r = std::nearbyint(n.d);
    if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi)))
        return DISP_E_OVERFLOW; // also NaN
    out = static_cast<std::int64_t>(r);
    return S_OK;
}

// Each byte becomes one OLECHAR; toText passes only ASCII from to_chars or its fixed words.
BSTR allocAscii(std::string_view text)
{
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (s)
        for (std::size_t k = 0; k < text.size(); ++k)
            s[k] = static_cast<OLECHAR>(static_cast<unsigned char>(text[k]));
    return s;
}

// VT_EMPTY becomes an empty string, VT_BOOL True or False, and integers their decimal digits.
// VT_R8 takes the shortest round-trip form from std::to_chars, e.g. 0.1 as "0.1" and 1e21 as
// "1e+21". Every other source is a mismatch.
HRESULT toText(const VARIANT &v, VARIANT &out)
{
    char buffer[64];
    std::string_view text;
    switch (v.vt) {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        text = v.boolVal ? "True" : "False";
        break;
    case VT_I2:
    case VT_I4:
    case VT_UI1: {
        Number n;
        readNumber(v, VT_BSTR, n);
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n.i);
        text = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
        break;
    }
    case VT_R8: {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v.dblVal);
        text = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    BSTR s = allocAscii(text);
    if (!s)
        return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = s;
    return S_OK;
}

HRESULT convert(const VARIANT &v, VARTYPE vt, VARIANT &out)
{
    // Order matters: an equal type, arrays included, is copied whole, and a VT_EMPTY target drops
    // the value and succeeds. VT_NULL converts to no other type.
    if (v.vt == vt)
        return VariantCopy(&out, &v);
    if (vt == VT_EMPTY)
        return S_OK;
    if (v.vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    // Interfaces convert only between VT_DISPATCH and VT_UNKNOWN through QueryInterface, so out
    // owns the reference it returns. A failed query leaves out empty.
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        if (!v.punkVal)
            return S_OK; // a null interface stays null
        void *p = nullptr;
        if (FAILED(v.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p))) {
            out.vt = VT_EMPTY;
            return DISP_E_TYPEMISMATCH;
        }
        out.punkVal = static_cast<IUnknown *>(p);
        return S_OK;
    }
    if (vt == VT_BSTR)
        return toText(v, out);
    if ((vt & VT_ARRAY) || (v.vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    Number n;
    HRESULT hr = readNumber(v, vt, n);
    if (FAILED(hr))
        return hr;
    std::int64_t i = 0;
    switch (vt) {
    case VT_I2:
        hr = toInteger(n, std::numeric_limits<SHORT>::min(), std::numeric_limits<SHORT>::max(), i);
        out.iVal = static_cast<SHORT>(i);
        break;
    case VT_I4:
        hr = toInteger(n, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), i);
        out.lVal = static_cast<LONG>(i);
        break;
    case VT_UI1:
        hr = toInteger(n, 0, 255, i);
        out.bVal = static_cast<BYTE>(i);
        break;
    case VT_BOOL:
        // Any nonzero value is true: 0.5 and "-3" give VARIANT_TRUE, while VT_EMPTY and "0" give
        // VARIANT_FALSE.
        out.boolVal = (n.isInteger ? n.i != 0 : n.d != 0) ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_R8:
        out.dblVal = n.isInteger ? static_cast<double>(n.i) : n.d;
        break;
    default:
        // A known target with no case here, such as VT_I8 or VT_DATE, is a mismatch; an unknown
        // one is a bad type.
        return isKnownBaseType(vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    }
    // The value field was written before the range check, so a failure resets out rather than
    // leave a truncated value.
    if (FAILED(hr)) {
        out = VARIANT{};
        return hr;
    }
    out.vt = vt;
    return S_OK;
}

} // namespace

// Besides the base, only VT_ARRAY and VT_BYREF may be set. VT_VARIANT is valid only under one of
// them, and VT_EMPTY or VT_NULL under neither: VT_BSTR | VT_BYREF passes, while bare VT_VARIANT
// and VT_NULL | VT_ARRAY fail.
bool IsValidVarType(VARTYPE vt)
{
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF))
        return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (!isKnownBaseType(base))
        return false;
    if (base == VT_VARIANT)
        return (vt & (VT_BYREF | VT_ARRAY)) != 0;
    if ((vt & (VT_BYREF | VT_ARRAY)) && (base == VT_EMPTY || base == VT_NULL))
        return false;
    return true;
}

// The view does not own what it holds: a plain variant is copied shallowly and a reference is read
// one level through. BSTRs, interfaces and arrays are taken as raw pointers, so callers copy the
// view deeply and never clear it.
HRESULT LoadByRef(const VARIANT &src, VARIANT &view)
{
    view = VARIANT{};
    if (!(src.vt & VT_BYREF)) {
        view = src;
        return S_OK;
    }
    if (!IsValidVarType(src.vt))
        return DISP_E_BADVARTYPE;
    if (!src.byref)
        return E_INVALIDARG;
    const VARTYPE vt = src.vt & ~VT_BYREF;
    if (vt & VT_ARRAY) {
        view.parray = *src.pparray;
    } else {
        switch (vt) {
        case VT_VARIANT:
            // A VT_VARIANT reference to another reference is refused; otherwise the inner variant
            // comes back with its own type.
            if (src.pvarVal->vt & VT_BYREF)
                return E_INVALIDARG;
            view = *src.pvarVal;
            return S_OK;
        case VT_I2:
        case VT_BOOL:
        case VT_UI2:
            std::memcpy(&view.iVal, src.byref, 2);
            break;
        case VT_I1:
        case VT_UI1:
            view.bVal = *src.pbVal;
            break;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_DATE:
            std::memcpy(&view.llVal, src.byref, 8);
            break;
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            std::memcpy(&view.byref, src.byref, sizeof(void *));
            break;
        // After IsValidVarType only VT_I4, VT_R4, VT_ERROR, VT_UI4, VT_INT and VT_UINT reach here.
        default: // the 4-byte types
            std::memcpy(&view.lVal, src.byref, 4);
            break;
        }
    }
    view.vt = vt;
    return S_OK;
}

// Zeroes the whole variant, value included, not only vt.
void VariantInit(VARIANTARG *pvarg)
{
    if (!pvarg)
        return;
    *pvarg = VARIANT{};
    pvarg->vt = VT_EMPTY;
}

// Contents are freed only for non-reference variants, since VT_BYREF points at the caller's
// storage. An invalid type or a failed SafeArrayDestroy returns before the variant is reset.
HRESULT VariantClear(VARIANTARG *pvarg)
{
    if (!pvarg)
        return E_INVALIDARG;
    const VARTYPE vt = pvarg->vt;
    if (vt != VT_EMPTY && !IsValidVarType(vt))
        return DISP_E_BADVARTYPE;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && pvarg->punkVal) {
            pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc)
{
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    // Copying onto itself returns early, because clearing the destination would free the source's
    // contents.
    if (pvargDest == pvargSrc)
        return S_OK;
    const VARTYPE vt = pvargSrc->vt;
    if (vt != VT_EMPTY && !IsValidVarType(vt))
        return DISP_E_BADVARTYPE;
    // The copy is built complete first: deep for arrays and BSTRs, AddRef'd for interfaces,
    // pointer-only for references. A failure therefore leaves the destination as it was; if
    // clearing it fails, the copy is released.
    VARIANT copy = *pvargSrc;
    if (!(vt & VT_BYREF)) {
        if (vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        } else if (vt == VT_BSTR && pvargSrc->bstrVal) {
            copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((vt == VT_DISPATCH || vt == VT_UNKNOWN) && pvargSrc->punkVal) {
            pvargSrc->punkVal->AddRef();
        }
    }
    const HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT *pvarDest, const VARIANTARG *pvargSrc)
{
    if (!pvarDest || !pvargSrc)
        return E_INVALIDARG;
    VARIANT view;
    const HRESULT hr = LoadByRef(*pvargSrc, view);
    if (FAILED(hr))
        return hr;
    // A plain variant onto itself is already dereferenced; a reference onto itself is replaced by
    // an owned copy of its target.
    if (pvarDest == pvargSrc && !(pvargSrc->vt & VT_BYREF))
        return S_OK;
    // Copy first: the destination may be the source.
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT copied = VariantCopy(&copy, &view);
    if (FAILED(copied))
        return copied;
    VariantClear(pvarDest);
    *pvarDest = copy;
    return S_OK;
}

// The flags argument is ignored. The target must be valid, not a reference and not bare
// VT_VARIANT, while VT_EMPTY yields an empty result. The result is complete before the destination
// is cleared, so a failure leaves it unchanged and it may be the source.
HRESULT VariantChangeType(VARIANTARG *pvargDest, const VARIANTARG *pvarSrc, USHORT, VARTYPE vt)
{
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    if (vt != VT_EMPTY && (!IsValidVarType(vt) || (vt & VT_BYREF) || vt == VT_VARIANT))
        return DISP_E_BADVARTYPE;
    VARIANT view;
    HRESULT hr = LoadByRef(*pvarSrc, view);
    if (FAILED(hr))
        return hr;
    if (view.vt != VT_EMPTY && !IsValidVarType(view.vt))
        return DISP_E_BADVARTYPE;
    VARIANT out;
    VariantInit(&out);
    hr = convert(view, vt, out);
    if (FAILED(hr))
        return hr;
    VariantClear(pvargDest);
    *pvargDest = out;
    return S_OK;
}

} // namespace kesto::automation
