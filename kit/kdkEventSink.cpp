/*
 * Receives the manager's events through plain IDispatch. Invoke checks the member id, named
 * arguments, argument count and types, converts the arguments and forwards them to the sink's
 * handlers. No type information is offered, so senders must invoke by DISPID. TkdEventConnection
 * finds the manager's connection point for DIID_IkdManagerEvents, advises the sink and keeps the
 * point and cookie until Disconnect, recording the last result.
 */
#include "kdkEventSink.h"

namespace kesto::kdk {

namespace {

// DISPPARAMS holds arguments last first: with cArgs 3, position 0 (the first argument) is
// rgvarg[2].
const VARIANT &argument(const DISPPARAMS &params, UINT position) { return params.rgvarg[params.cArgs - 1 - position]; }

bool longArgument(const DISPPARAMS &params, UINT position, LONG *out)
{
    const VARIANT &v = argument(params, position);
    if (v.vt == VT_I4) {
        *out = v.lVal;
        return true;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Other types, such as VT_I2 or a numeric string, are converted, and a failed conversion
    // counts as a type mismatch.
    if (FAILED(VariantChangeType(&converted, &v, 0, VT_I4)))
        return false;
    *out = converted.lVal;
    VariantClear(&converted);
    return true;
}

// A product argument: an object that answers IkdProduct, or none.
bool productArgument(const DISPPARAMS &params, UINT position, ComPtr<IkdProduct> *out)
{
    const VARIANT &v = argument(params, position);
    IUnknown *unknown = nullptr;
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN)
        unknown = v.punkVal;
    else if (v.vt == (VT_DISPATCH | VT_BYREF) || v.vt == (VT_UNKNOWN | VT_BYREF))
        unknown = v.ppunkVal ? *v.ppunkVal : nullptr;
    else
        return false;
    // A null object is accepted and leaves out empty; a non-null one must answer IkdProduct.
    return !unknown || SUCCEEDED(unknown->QueryInterface(IID_IkdProduct, out->PutVoid()));
}

} // namespace

void *TkdManagerEventSink::FindInterface(REFIID riid)
{
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_IkdManagerEvents)
        return static_cast<IDispatch *>(this);
    return nullptr;
}

HRESULT TkdManagerEventSink::GetTypeInfoCount(UINT *pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT TkdManagerEventSink::GetTypeInfo(UINT, LCID, ITypeInfo **ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT TkdManagerEventSink::GetIDsOfNames(REFIID, LPOLESTR *, UINT cNames, LCID, DISPID *rgDispId)
{
    for (UINT i = 0; rgDispId && i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT TkdManagerEventSink::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS *pDispParams,
                                    VARIANT *pVarResult, EXCEPINFO *, UINT *puArgErr)
{
    if (pVarResult)
        VariantInit(pVarResult);
    // Only method calls are dispatched; property gets and puts are refused.
    if (!(wFlags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    if (!pDispParams || (pDispParams->cArgs > 0 && !pDispParams->rgvarg))
        return E_INVALIDARG;
    if (pDispParams->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;

    // expected counts the product plus the numbers after it: one number for OnJSButtonEvent, two
    // for the button, voice and mic events.
    UINT expected = 0;
    switch (dispIdMember) {
    case DISPID_OnProductAdded:
    case DISPID_OnProductRemoved: expected = 1; break;
    case DISPID_OnJSButtonEvent: expected = 2; break;
    case DISPID_OnButtonEvent:
    case DISPID_OnVoiceCommand:
    case DISPID_OnMicControl: expected = 3; break;
    default: return DISP_E_MEMBERNOTFOUND;
    }
    if (pDispParams->cArgs != expected)
        return DISP_E_BADPARAMCOUNT;

    ComPtr<IkdProduct> product;
    if (!productArgument(*pDispParams, 0, &product)) {
        // puArgErr counts from the last argument, as rgvarg does, so the product, which comes
        // first in the call, is index expected - 1.
        if (puArgErr)
            *puArgErr = expected - 1;
        return DISP_E_TYPEMISMATCH;
    }
    // values keeps the numbers in call order; the handler with a single number reads only
    // values[0].
    LONG values[2] = {0, 0};
    for (UINT i = 1; i < expected; ++i) {
        if (!longArgument(*pDispParams, i, &values[i - 1])) {
            if (puArgErr)
                *puArgErr = expected - 1 - i;
            return DISP_E_TYPEMISMATCH;
        }
    }

    switch (dispIdMember) {
    case DISPID_OnProductAdded: OnProductAdded(product.Get()); break;
    case DISPID_OnProductRemoved: OnProductRemoved(product.Get()); break;
    case DISPID_OnButtonEvent: OnButtonEvent(product.Get(), values[0], values[1]); break;
    case DISPID_OnVoiceCommand: OnVoiceCommand(product.Get(), values[0], values[1]); break;
    case DISPID_OnMicControl: OnMicControl(product.Get(), values[0], values[1]); break;
    case DISPID_OnJSButtonEvent: OnJSButtonEvent(product.Get(), values[0]); break;
    }
    return S_OK;
}

HRESULT TkdEventConnection::Connect(IUnknown *manager, IDispatch *sink)
{
    // Any earlier connection is dropped first, so one object never holds two advisories.
    Disconnect();
    if (!manager || !sink)
        return m_result = E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    m_result = manager->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
    if (SUCCEEDED(m_result))
        m_result = container->FindConnectionPoint(DIID_IkdManagerEvents, m_point.Put());
    if (SUCCEEDED(m_result))
        m_result = m_point->Advise(sink, &m_cookie);
    // On failure the point is released, so Disconnect will not Unadvise with a cookie that was
    // never issued.
    if (FAILED(m_result))
        m_point = nullptr;
    return m_result;
}

void TkdEventConnection::Disconnect()
{
    // m_cookie is left as it is; a null m_point is what marks the connection as gone.
    if (m_point)
        m_point->Unadvise(m_cookie);
    m_point = nullptr;
}

} // namespace kesto::kdk
