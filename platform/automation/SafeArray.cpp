// SAFEARRAY descriptors made here are one block: 16 bytes before the descriptor (the element
// VARTYPE sits in the last 4 of them, FADF_HAVEVARTYPE), the descriptor with one bound per
// dimension; the data is a separate zeroed block. COM keeps the bounds of a multi-dimensional
// array with the last dimension first, so dimension n (1-based) is rgsabound[cDims - n].
#include "ComApi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kesto::automation {

namespace {

constexpr std::size_t kPrefix = 16;

// Bytes per element for each supported type; 0 marks a type a vector cannot be made of.
// SafeArrayCopy also uses this to reject a descriptor whose cbElements disagrees with its type.
std::size_t elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void *);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// The feature bit that tells clearElements how the elements must be released.
USHORT typeFeature(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR;
    case VT_DISPATCH:
        return FADF_DISPATCH;
    case VT_UNKNOWN:
        return FADF_UNKNOWN;
    case VT_VARIANT:
        return FADF_VARIANT;
    default:
        return 0;
    }
}

// Bytes from the start of the descriptor through its last bound. A two-dimensional array gets the
// fixed part plus two SAFEARRAYBOUNDs.
std::size_t descriptorSize(USHORT dims) { return offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND); }

// The product of every dimension's count, taken in 64 bits. It is 0 when any dimension is empty
// and 1 for zero dimensions.
std::uint64_t elementCount(const SAFEARRAY *psa)
{
    std::uint64_t n = 1;
    for (USHORT d = 0; d < psa->cDims; ++d)
        n *= psa->rgsabound[d].cElements;
    return n;
}

SAFEARRAY *allocateDescriptor(USHORT dims, VARTYPE vt)
{
    // calloc zeroes the descriptor, so cLocks starts at 0 and pvData at null.
    char *block = static_cast<char *>(std::calloc(1, kPrefix + descriptorSize(dims)));
    if (!block)
        return nullptr;
    const std::uint32_t storedVt = vt;
    // The type is written as 32 bits into the last four prefix bytes, directly before the
    // descriptor, where storedVarType reads it back.
    std::memcpy(block + kPrefix - sizeof storedVt, &storedVt, sizeof storedVt);
    auto *psa = reinterpret_cast<SAFEARRAY *>(block + kPrefix);
    psa->cDims = dims;
    psa->fFeatures = FADF_HAVEVARTYPE | typeFeature(vt);
    psa->cbElements = static_cast<ULONG>(elementSize(vt));
    return psa;
}

// Only valid for descriptors from allocateDescriptor, whose block starts kPrefix bytes before the
// pointer handed out.
void freeDescriptor(SAFEARRAY *psa) { std::free(reinterpret_cast<char *>(psa) - kPrefix); }

VARTYPE storedVarType(const SAFEARRAY *psa)
{
    std::uint32_t vt = 0;
    std::memcpy(&vt, reinterpret_cast<const char *>(psa) - sizeof vt, sizeof vt);
    return static_cast<VARTYPE>(vt);
}

// Releases what the elements own.
void clearElements(SAFEARRAY *psa)
{
    // A descriptor without data owns nothing to release.
    if (!psa->pvData)
        return;
    const std::uint64_t n = elementCount(psa);
    // The branches go by the type's feature bit; elements of any other type hold no references.
    if (psa->fFeatures & FADF_BSTR) {
        auto *p = static_cast<BSTR *>(psa->pvData);
        for (std::uint64_t k = 0; k < n; ++k)
            SysFreeString(p[k]);
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto *p = static_cast<IUnknown **>(psa->pvData);
        for (std::uint64_t k = 0; k < n; ++k)
            if (p[k])
                p[k]->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
        auto *p = static_cast<VARIANT *>(psa->pvData);
        for (std::uint64_t k = 0; k < n; ++k)
            VariantClear(&p[k]);
    }
}

} // namespace

SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    const std::size_t size = elementSize(vt);
    if (size == 0)
        return nullptr;
    SAFEARRAY *psa = allocateDescriptor(1, vt);
    if (!psa)
        return nullptr;
    // At least one byte, so that the data pointer of an empty vector is not null.
    psa->pvData = std::calloc(cElements ? cElements : 1, size);
    if (!psa->pvData) {
        freeDescriptor(psa);
        return nullptr;
    }
    psa->rgsabound[0].cElements = cElements;
    psa->rgsabound[0].lLbound = lLbound;
    return psa;
}

HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **ppvData)
{
    if (!psa || !ppvData)
        return E_INVALIDARG;
    // Each access adds one lock that SafeArrayUnaccessData must remove, and SafeArrayDestroy
    // refuses the array while any lock remains.
    std::atomic_ref<ULONG>(psa->cLocks).fetch_add(1);
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    std::atomic_ref<ULONG> locks(psa->cLocks);
    ULONG current = locks.load();
    // A compare-exchange loop keeps concurrent unlocks from taking the count below zero. With one
    // lock left, only one of two racing calls succeeds; the other reloads 0 and gets E_UNEXPECTED.
    do {
        if (current == 0)
            return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(current, current - 1));
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT nDim, LONG *plLbound)
{
    if (!psa || !plLbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT nDim, LONG *plUbound)
{
    if (!psa || !plUbound)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    const SAFEARRAYBOUND &b = psa->rgsabound[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<std::int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY *psa) { return psa ? psa->cDims : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *pvt)
{
    if (!psa || !pvt)
        return E_INVALIDARG;
    // The stored type takes precedence. Arrays without it fall back to their feature bits, and an
    // array with neither has no known type.
    if (psa->fFeatures & FADF_HAVEVARTYPE)
        *pvt = storedVarType(psa);
    else if (psa->fFeatures & FADF_BSTR)
        *pvt = VT_BSTR;
    else if (psa->fFeatures & FADF_DISPATCH)
        *pvt = VT_DISPATCH;
    else if (psa->fFeatures & FADF_UNKNOWN)
        *pvt = VT_UNKNOWN;
    else if (psa->fFeatures & FADF_VARIANT)
        *pvt = VT_VARIANT;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY *psa)
{
    if (!psa)
        return S_OK;
    // A locked array is left untouched, with its data and descriptor still valid.
    if (std::atomic_ref<ULONG>(psa->cLocks).load() != 0)
        return DISP_E_ARRAYISLOCKED;
    clearElements(psa);
    std::free(psa->pvData);
    freeDescriptor(psa);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY *psa, SAFEARRAY **ppsaOut)
{
    if (!ppsaOut)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (!psa)
        return S_OK;
    VARTYPE vt = VT_EMPTY;
    // The copy is built with the same element type, so this size check rejects a descriptor whose
    // element size does not fit its type.
    if (FAILED(SafeArrayGetVartype(psa, &vt)) || elementSize(vt) != psa->cbElements)
        return E_INVALIDARG;
    SAFEARRAY *copy = allocateDescriptor(psa->cDims, vt);
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    const std::uint64_t n = elementCount(psa);
    // Zeroed so that BSTR slots start null and VARIANT slots start VT_EMPTY for VariantCopy. If
    // copying fails partway, the untouched slots hold nothing to release.
    copy->pvData = std::calloc(n ? n : 1, psa->cbElements);
    if (!copy->pvData) {
        freeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    if (vt == VT_BSTR) {
        auto *from = static_cast<BSTR *>(psa->pvData);
        auto *to = static_cast<BSTR *>(copy->pvData);
        for (std::uint64_t k = 0; k < n && SUCCEEDED(hr); ++k)
            if (from[k] && !(to[k] = SysAllocStringLen(from[k], SysStringLen(from[k]))))
                hr = E_OUTOFMEMORY;
    } else if (vt == VT_VARIANT) {
        auto *from = static_cast<VARIANT *>(psa->pvData);
        auto *to = static_cast<VARIANT *>(copy->pvData);
        for (std::uint64_t k = 0; k < n && SUCCEEDED(hr); ++k)
            hr = VariantCopy(&to[k], &from[k]);
    } else {
        std::memcpy(copy->pvData, psa->pvData, n * psa->cbElements);
        // Interface pointers are copied bitwise, then each non-null one gains a reference, so both
        // arrays own theirs.
        if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
            auto *to = static_cast<IUnknown **>(copy->pvData);
            for (std::uint64_t k = 0; k < n; ++k)
                if (to[k])
                    to[k]->AddRef();
        }
    }
    if (FAILED(hr)) {
        // The copy carries the type's feature bit, so destroying it releases the elements copied
        // before the failure.
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

} // namespace kesto::automation
