// What the kit tests share: late-bound calls by name as a script host makes them, the thread's
// error information, and an event sink that records what it receives.
#pragma once

#include "ComApi.h"
#include "EventLoopWait.h"
#include "ComSupport.h"
#include "kdk_TLB.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

// Readable QStrings in failure messages (the end-to-end harness defines the same).
#ifndef KESTO_PRINTTO_QSTRING_DEFINED
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
#endif

namespace kesto::kdk::test {

using namespace kesto::automation;

using kesto::test::waitUntil;

// The description and source of the thread's error information, taken.
struct ErrorText {
    QString description, source;
};
inline ErrorText takeErrorInfo()
{
    ComPtr<IErrorInfo> info;
    ErrorText text;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        BStr d, s;
        info->GetDescription(d.Put());
        info->GetSource(s.Put());
        text = {d.ToQString(), s.ToQString()};
    }
    return text;
}

// One object reached only through IDispatch: names, DISPIDs and VARIANTs.
class LateBound {
public:
    LateBound() = default;
    explicit LateBound(IDispatch *p) : m_p(p) {}
    explicit LateBound(const Variant &v) : m_p(v.Type() == VT_DISPATCH ? v.Get()->pdispVal : nullptr) {}

    IDispatch *get() const { return m_p.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_p); }

    DISPID id(const QString &name) const
    {
        BStr text(name);
        LPOLESTR names[] = {text.Get()};
        DISPID dispid = 0;
        const HRESULT hr = m_p->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &dispid);
        return SUCCEEDED(hr) ? dispid : DISPID_UNKNOWN;
    }

    // A get or method call as script hosts make it; the result, and the HRESULT in *hr.
    Variant call(const QString &name, std::vector<Variant> args = {}, HRESULT *hr = nullptr, ErrorText *error = nullptr) const
    {
        return invoke(id(name), DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), false, hr, error);
    }
    HRESULT put(const QString &name, Variant value, std::vector<Variant> index = {}) const
    {
        index.push_back(std::move(value));
        HRESULT hr = S_OK;
        invoke(id(name), DISPATCH_PROPERTYPUT, std::move(index), true, &hr, nullptr);
        return hr;
    }
    LONG getLong(const QString &name, std::vector<Variant> args = {}) const
    {
        Variant v = call(name, std::move(args));
        Variant out;
        if (FAILED(VariantChangeType(out.Get(), v.Get(), 0, VT_I4)))
            return -999999;
        return out.Get()->lVal;
    }
    QString getString(const QString &name, std::vector<Variant> args = {}) const
    {
        Variant v = call(name, std::move(args));
        return v.Type() == VT_BSTR ? BStr::ToQString(v.Get()->bstrVal) : QStringLiteral("<not a string>");
    }
    bool getBool(const QString &name) const
    {
        Variant v = call(name);
        return v.Type() == VT_BOOL && v.Get()->boolVal == VARIANT_TRUE;
    }
    LateBound object(const QString &name, std::vector<Variant> args = {}) const { return LateBound(call(name, std::move(args))); }

    // Invoke with an EXCEPINFO: failures come back as DISP_E_EXCEPTION with the text in it,
    // or as the member's HRESULT with the text in the thread's error information.
    Variant invoke(DISPID dispid, WORD flags, std::vector<Variant> args, bool propertyPut, HRESULT *hr, ErrorText *error) const
    {
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            reversed.push_back(*it->Get());
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), propertyPut ? &named : nullptr, static_cast<UINT>(reversed.size()),
                          propertyPut ? 1u : 0u};
        Variant result;
        EXCEPINFO excep{};
        UINT argErr = 0;
        const HRESULT r = m_p->Invoke(dispid, IID_NULL, 0x0409, flags, &params, propertyPut ? nullptr : result.Get(), &excep, &argErr);
        ErrorText text;
        if (r == DISP_E_EXCEPTION) {
            text = {BStr::ToQString(excep.bstrDescription), BStr::ToQString(excep.bstrSource)};
            takeErrorInfo();
        } else if (FAILED(r)) {
            text = takeErrorInfo();
        }
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
        if (hr)
            *hr = r == DISP_E_EXCEPTION && excep.scode != 0 ? excep.scode : r;
        if (error)
            *error = text;
        return result;
    }

private:
    ComPtr<IDispatch> m_p;
};

inline Variant L(LONG v) { return Variant::FromLong(v); }
inline Variant S(const QString &v) { return Variant::FromString(v); }

// One event as a sink saw it.
struct ReceivedEvent {
    DISPID dispid = 0;
    LONG productUid = 0;
    QString description; // of the product, read during the call
    std::vector<LONG> values;
    std::vector<VARTYPE> types;
    IDispatch *product = nullptr; // only to compare identities; not a reference
    std::thread::id thread;
};

// An IkdManagerEvents sink: a pure dispatch interface, called only through Invoke.
class RecordingSink final : public IDispatch {
public:
    explicit RecordingSink(int Name = 0) : name(Name) {}
    // It lives on the test's stack, not by its references: a reading thread may still be
    // finishing a call after the test saw the event it waited for.
    ~RecordingSink()
    {
        while (inside.load() != 0)
            std::this_thread::yield();
    }

    HRESULT QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || (answersEvents && riid == DIID_IkdManagerEvents)) {
            *ppv = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT *n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *, EXCEPINFO *, UINT *) override
    {
        ++inside;
        struct Leaving {
            std::atomic<int> &n;
            ~Leaving() { --n; }
        } leaving{inside};
        ReceivedEvent e;
        e.dispid = dispid;
        e.thread = std::this_thread::get_id();
        if (flags != DISPATCH_METHOD || params->cNamedArgs != 0)
            e.dispid = -dispid; // marks a call of the wrong form
        for (UINT i = params->cArgs; i-- > 0;) { // last argument first
            const VARIANT &a = params->rgvarg[i];
            e.types.push_back(a.vt);
            if (a.vt == VT_DISPATCH) {
                e.product = a.pdispVal;
                if (readProduct && a.pdispVal) {
                    LateBound p(a.pdispVal);
                    e.productUid = p.getLong(QStringLiteral("UID"));
                    e.description = p.getString(QStringLiteral("Description"));
                }
                if (keepProducts && a.pdispVal) {
                    std::lock_guard lock(mutex);
                    kept.emplace_back(a.pdispVal);
                }
            } else {
                e.values.push_back(a.lVal);
            }
        }
        {
            std::lock_guard lock(mutex);
            events.push_back(e);
            if (order)
                order->push_back(name);
        }
        ++calls;
        // A client's handler, run where the event is raised, outside the sink's lock.
        if (onEvent)
            onEvent(dispid);
        return failing ? E_FAIL : S_OK;
    }

    std::vector<ReceivedEvent> received()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }

    int name;
    bool answersEvents = true;
    bool failing = false;
    bool readProduct = true;
    bool keepProducts = false;
    std::function<void(DISPID)> onEvent;
    std::atomic<int> refs{0};
    std::atomic<int> calls{0};
    std::atomic<int> inside{0}; // calls in progress
    std::vector<int> *order = nullptr; // guarded by the shared mutex below
    std::mutex &mutex = sharedMutex();
    std::vector<ReceivedEvent> events;
    std::vector<ComPtr<IDispatch>> kept;

    static std::mutex &sharedMutex()
    {
        static std::mutex m;
        return m;
    }
};

// Connects a sink to the manager's event connection point.
inline HRESULT advise(IUnknown *manager, IUnknown *sink, DWORD *cookie)
{
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = manager->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
    if (FAILED(hr))
        return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(DIID_IkdManagerEvents, point.Put());
    if (FAILED(hr))
        return hr;
    return point->Advise(sink, cookie);
}

inline HRESULT unadvise(IUnknown *manager, DWORD cookie)
{
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = manager->QueryInterface(IID_IConnectionPointContainer, container.PutVoid());
    if (FAILED(hr))
        return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(DIID_IkdManagerEvents, point.Put());
    if (FAILED(hr))
        return hr;
    return point->Unadvise(cookie);
}

} // namespace kesto::kdk::test
