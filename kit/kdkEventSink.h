// A client's sink for the manager's events: decodes the dispatch call (arguments last
// first, as every DISPPARAMS) and hands typed values to one virtual per event. Button,
// joystick, voice and microphone events come on the kit's reading threads.
#pragma once

#include "ComSupport.h"
#include "kdk_TLB.h"

namespace kesto::kdk {

class TkdManagerEventSink : public ComObject<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT *pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid, DISPID *rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams, VARIANT *pVarResult,
                   EXCEPINFO *pExcepInfo, UINT *puArgErr) override;

protected:
    ~TkdManagerEventSink() override = default;
    void *FindInterface(REFIID riid) override;

    // Product is null when the caller passed none; it is valid for the call only.
    virtual void OnProductAdded(IkdProduct *Product) = 0;
    virtual void OnProductRemoved(IkdProduct *Product) = 0;
    virtual void OnButtonEvent(IkdProduct *Product, LONG Event, LONG Button) = 0;
    virtual void OnVoiceCommand(IkdProduct *Product, LONG CommandID, LONG Data) = 0;
    virtual void OnMicControl(IkdProduct *Product, LONG MicAction, LONG Data) = 0;
    virtual void OnJSButtonEvent(IkdProduct *Product, LONG BtnMask) = 0;
};

// Connects a sink to a manager's events for the life of the object.
class TkdEventConnection {
public:
    TkdEventConnection() = default;
    // Connects, after dropping an earlier connection; the HRESULT also stays in Result().
    HRESULT Connect(IUnknown *manager, IDispatch *sink);
    ~TkdEventConnection() { Disconnect(); }
    TkdEventConnection(const TkdEventConnection &) = delete;
    TkdEventConnection &operator=(const TkdEventConnection &) = delete;

    HRESULT Result() const { return m_result; }
    void Disconnect();

private:
    ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    HRESULT m_result = E_UNEXPECTED;
};

} // namespace kesto::kdk
