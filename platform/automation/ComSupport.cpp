/*
 * Converts between a QByteArray and a VARIANT holding a one-dimensional VT_UI1 SAFEARRAY. The
 * bytes are copied each way while the array data is held between SafeArrayAccessData and
 * SafeArrayUnaccessData.
 */
#include "ComSupport.h"
#include "VariantInternal.h"

#include <cstring>

namespace kesto::automation {

Variant Variant::FromBytes(const QByteArray &bytes)
{
    Variant v;
    // An empty QByteArray gives a zero-element vector, which is why the copy below is skipped.
    SAFEARRAY *psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!psa)
        return v;
    void *data = nullptr;
    SafeArrayAccessData(psa, &data);
    if (!bytes.isEmpty())
        std::memcpy(data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    SafeArrayUnaccessData(psa);
    v.m_v.vt = VT_ARRAY | VT_UI1;
    v.m_v.parray = psa;
    return v;
}

HRESULT Variant::ToBytes(const VARIANT &v, QByteArray *bytes)
{
    if (!bytes)
        return E_POINTER;
    VARIANT view;
    const HRESULT hr = LoadByRef(v, view);
    if (FAILED(hr))
        return hr;
    // Only one dimension with one-byte elements is accepted, so the element count equals the byte
    // count.
    if (view.vt != (VT_ARRAY | VT_UI1) || !view.parray || SafeArrayGetDim(view.parray) != 1
        || view.parray->cbElements != 1)
        return DISP_E_TYPEMISMATCH;
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(view.parray, &data)))
        return E_UNEXPECTED;
    // The size comes from the single dimension's element count; for example, 16 elements give 16
    // bytes.
    bytes->resize(static_cast<qsizetype>(view.parray->rgsabound[0].cElements));
    if (!bytes->isEmpty())
        std::memcpy(bytes->data(), data, static_cast<std::size_t>(bytes->size()));
    SafeArrayUnaccessData(view.parray);
    return S_OK;
}

} // namespace kesto::automation
