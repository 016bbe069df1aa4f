// Helpers for servers and clients of the run time: owning wrappers of interface pointers,
// BSTRs and VARIANTs; reference counting and per-server object counts; class factories;
// IDispatch served from the type tables; connection points.
#pragma once

#include "ComApi.h"
#include "TypeLib.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kesto::automation {

// An owned reference to an interface. Constructing from a raw pointer adds a reference;
// Attach takes over one the caller already owns.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T *p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr &other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U *, T *>
    ComPtr(const ComPtr<U> &other) : ComPtr(static_cast<T *>(other.Get()))
    {
    }
    ~ComPtr() { Reset(); }

    ComPtr &operator=(const ComPtr &other)
    {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr &operator=(ComPtr &&other) noexcept
    {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr &operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    T *Get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Releases the current reference and returns the slot for an out parameter.
    T **Put()
    {
        Reset();
        return &m_p;
    }
    void **PutVoid() { return reinterpret_cast<void **>(Put()); }

    void Attach(T *p)
    {
        Reset();
        m_p = p;
    }
    T *Detach() { return std::exchange(m_p, nullptr); }
    void Reset()
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(ComPtr &other) noexcept { std::swap(m_p, other.m_p); }

    // A new reference for an out parameter.
    HRESULT CopyTo(T **out) const
    {
        if (!out)
            return E_POINTER;
        *out = m_p;
        if (m_p)
            m_p->AddRef();
        return S_OK;
    }
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U> *out) const
    {
        if (!out)
            return E_POINTER;
        if (!m_p) {
            out->Reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(iid, out->PutVoid());
    }

    friend bool operator==(const ComPtr &a, const ComPtr &b) { return a.m_p == b.m_p; }

private:
    T *m_p = nullptr;
};

// An owned BSTR.
class BStr {
public:
    BStr() = default;
    explicit BStr(const OLECHAR *text) : m_s(SysAllocString(text)) {}
    explicit BStr(const QString &text) : m_s(Alloc(text)) {}
    BStr(const BStr &other) : m_s(other.m_s ? SysAllocStringLen(other.m_s, other.Length()) : nullptr) {}
    BStr(BStr &&other) noexcept : m_s(std::exchange(other.m_s, nullptr)) {}
    ~BStr() { SysFreeString(m_s); }
    BStr &operator=(BStr other) noexcept
    {
        std::swap(m_s, other.m_s);
        return *this;
    }

    BSTR Get() const { return m_s; }
    UINT Length() const { return SysStringLen(m_s); }
    QString ToQString() const { return ToQString(m_s); }
    BSTR *Put()
    {
        SysFreeString(std::exchange(m_s, nullptr));
        return &m_s;
    }
    void Attach(BSTR s)
    {
        SysFreeString(m_s);
        m_s = s;
    }
    BSTR Detach() { return std::exchange(m_s, nullptr); }

    // A new BSTR with the text (an empty QString gives an empty, non-null BSTR).
    static BSTR Alloc(const QString &text)
    {
        return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.constData()), static_cast<UINT>(text.size()));
    }
    // The whole BSTR, embedded zero characters included; null gives the empty string.
    static QString ToQString(BSTR s) { return s ? QString::fromUtf16(s, SysStringLen(s)) : QString(); }

private:
    BSTR m_s = nullptr;
};

// An owned VARIANT; the same size as VARIANT.
class KESTO_AUTOMATION_EXPORT Variant {
public:
    Variant() { VariantInit(&m_v); }
    explicit Variant(const VARIANT &v)
    {
        VariantInit(&m_v);
        VariantCopy(&m_v, &v);
    }
    Variant(const Variant &other) : Variant(other.m_v) {}
    Variant(Variant &&other) noexcept : m_v(other.m_v) { VariantInit(&other.m_v); }
    ~Variant() { VariantClear(&m_v); }
    Variant &operator=(Variant other) noexcept
    {
        std::swap(m_v, other.m_v);
        return *this;
    }

    static Variant FromLong(LONG value)
    {
        Variant v;
        v.m_v.vt = VT_I4;
        v.m_v.lVal = value;
        return v;
    }
    static Variant FromShort(SHORT value)
    {
        Variant v;
        v.m_v.vt = VT_I2;
        v.m_v.iVal = value;
        return v;
    }
    static Variant FromByte(BYTE value)
    {
        Variant v;
        v.m_v.vt = VT_UI1;
        v.m_v.bVal = value;
        return v;
    }
    static Variant FromBool(bool value)
    {
        Variant v;
        v.m_v.vt = VT_BOOL;
        v.m_v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    static Variant FromString(const QString &text)
    {
        Variant v;
        v.m_v.vt = VT_BSTR;
        v.m_v.bstrVal = BStr::Alloc(text);
        return v;
    }
    // Adds a reference.
    static Variant FromDispatch(IDispatch *p)
    {
        Variant v;
        v.m_v.vt = VT_DISPATCH;
        v.m_v.pdispVal = p;
        if (p)
            p->AddRef();
        return v;
    }
    static Variant Null()
    {
        Variant v;
        v.m_v.vt = VT_NULL;
        return v;
    }
    // VT_ARRAY | VT_UI1, one dimension, lower bound 0.
    static Variant FromBytes(const QByteArray &bytes);
    // The bytes of a one-dimensional VT_UI1 array (also through VT_BYREF); DISP_E_TYPEMISMATCH
    // for anything else.
    static HRESULT ToBytes(const VARIANT &v, QByteArray *bytes);

    VARTYPE Type() const { return m_v.vt; }
    VARIANT *Get() { return &m_v; }
    const VARIANT *Get() const { return &m_v; }
    // Clears and returns the VARIANT for an out parameter.
    VARIANT *Put()
    {
        VariantClear(&m_v);
        return &m_v;
    }
    // Hands the value over (the caller owns it) and leaves this empty.
    VARIANT Detach()
    {
        VARIANT v = m_v;
        VariantInit(&m_v);
        return v;
    }

private:
    VARIANT m_v;
};
static_assert(sizeof(Variant) == sizeof(VARIANT));

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
inline QString GuidToString(REFGUID guid)
{
    OLECHAR text[40];
    const int n = StringFromGUID2(guid, text, 40);
    return QString::fromUtf16(text, n - 1);
}

// The count of a server's live objects and server locks, for its DllCanUnloadNow. Each server
// keeps its own (the run time is shared by several servers).
class ServerModule {
public:
    void Lock() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { m_count.fetch_sub(1, std::memory_order_acq_rel); }
    bool CanUnload() const { return m_count.load(std::memory_order_acquire) == 0; }
    HRESULT CanUnloadNow() const { return CanUnload() ? S_OK : S_FALSE; }
    long Count() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<long> m_count{0};
};

// Reference counting and QueryInterface for an object implementing `Interfaces`. The object
// starts with one reference, owned by its creator; it counts in `module` while alive.
// FindInterface returns `this` cast to the interface named by the IID, or null.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    HRESULT QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = FindInterface(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            FinalRelease();
        return left;
    }

protected:
    explicit ComObject(ServerModule *module = nullptr) : m_module(module)
    {
        if (m_module)
            m_module->Lock();
    }
    // Virtual functions added here go after the first interface's slots: its layout is kept.
    virtual ~ComObject()
    {
        if (m_module)
            m_module->Unlock();
    }
    virtual void *FindInterface(REFIID riid) = 0;
    // Frees the object when its last reference goes; one that must be freed elsewhere (on the
    // thread that owns it) overrides this.
    virtual void FinalRelease() { delete this; }

    // A new reference, unless the last one is already gone: for code that reaches the object
    // without holding a reference (an event raised while the object is being released).
    bool TryAddRef()
    {
        ULONG count = m_refs.load(std::memory_order_relaxed);
        while (count != 0) {
            if (m_refs.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

private:
    std::atomic<ULONG> m_refs{1};
    ServerModule *m_module;
};

// What keeps a server loaded besides its objects and LockServer: by default a factory, while
// it exists; with LocksOnly only the locks, as a client that keeps a factory must lock it.
enum class FactoryCounting { WhileAlive, LocksOnly };

// A class factory over a creation function; counts in the module while locked and, unless
// told otherwise, while it exists. Aggregation is refused.
class ClassFactory final : public ComObject<IClassFactory> {
public:
    using Creator = HRESULT (*)(REFIID riid, void **ppv);

    ClassFactory(ServerModule *module, Creator creator, FactoryCounting counting = FactoryCounting::WhileAlive)
        : ComObject(counting == FactoryCounting::WhileAlive ? module : nullptr), m_module(module), m_creator(creator)
    {
    }

    HRESULT CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return m_creator(riid, ppvObject);
    }
    HRESULT LockServer(BOOL fLock) override
    {
        if (m_module) {
            if (fLock)
                m_module->Lock();
            else
                m_module->Unlock();
        }
        return S_OK;
    }

    // For DllGetClassObject: a new factory, asked for `riid`.
    static HRESULT Serve(ServerModule *module, Creator creator, REFIID riid, void **ppv,
                         FactoryCounting counting = FactoryCounting::WhileAlive)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        auto *factory = new ClassFactory(module, creator, counting);
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }

protected:
    void *FindInterface(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory *>(this) : nullptr;
    }

private:
    ~ClassFactory() override = default;
    ServerModule *m_module;
    Creator m_creator;
};

// Creates a T (a ComObject) and asks it for `riid`.
template <class T, class... Args>
HRESULT CreateObject(REFIID riid, void **ppv, Args &&...args)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    T *object = new T(std::forward<Args>(args)...);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

// IDispatch of the dual interface I, served from its table. The object names the table by
// overriding DispatchInterface and DispatchTypeLib (virtual functions added here follow I's
// slots, so I's layout is kept).
template <class I>
class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT *pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo **ppTInfo) override
    {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        *ppTInfo = CreateInterfaceTypeInfo(DispatchTypeLib(), DispatchInterface());
        return *ppTInfo ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID, DISPID *rgDispId) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return DispGetIDsOfNames(DispatchInterface(), rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS *pDispParams, VARIANT *pVarResult,
                   EXCEPINFO *pExcepInfo, UINT *puArgErr) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        return DispInvoke(DispatchInterface(), static_cast<I *>(this), dispIdMember, wFlags, pDispParams, pVarResult,
                          pExcepInfo, puArgErr);
    }

protected:
    virtual const InterfaceInfo &DispatchInterface() const = 0;
    virtual const TypeLibInfo &DispatchTypeLib() const = 0;
};

// A late-bound method call: `args` in declaration order (they are passed reversed, as
// DISPPARAMS wants), no named arguments, result ignored.
inline HRESULT InvokeMethod(IDispatch *target, DISPID dispid, std::span<const VARIANT> args)
{
    if (!target)
        return E_POINTER;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return target->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// A connection point for one event interface, embedded in the object that serves
// IConnectionPointContainer: it shares that object's reference count.
//
// Sinks: Advise asks the sink for the event IID (a dispatch interface) and fails with that
// error when it has none; the sink goes into the first empty entry or is appended, and the
// cookie is the entry's index + 1. Unadvise releases the sink and leaves its entry empty; a
// cookie that names no sink gives CONNECT_E_NOCONNECTION. The list is guarded by a mutex;
// Snapshot lets a thread call every sink without holding it.
class KESTO_AUTOMATION_EXPORT ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer *container, REFIID eventIid);
    ~ConnectionPoint(); // releases the sinks still connected
    ConnectionPoint(const ConnectionPoint &) = delete;
    ConnectionPoint &operator=(const ConnectionPoint &) = delete;

    HRESULT QueryInterface(REFIID riid, void **ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID *pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer **ppCPC) override;
    HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections **ppEnum) override;

    const IID &EventIid() const { return m_iid; }
    // The connected sinks in entry order, each with a reference of its own.
    std::vector<ComPtr<IDispatch>> Snapshot() const;
    void UnadviseAll();

private:
    IConnectionPointContainer *m_container;
    IID m_iid;
    mutable std::mutex m_mutex;
    std::vector<IDispatch *> m_sinks; // null: an empty entry
};

// IConnectionPointContainer over the connection points of the derived object, which
// registers its (member) connection points in its constructor. Reference counting and
// QueryInterface come from the object (ComObject).
class KESTO_AUTOMATION_EXPORT ConnectionPointContainer : public IConnectionPointContainer {
public:
    HRESULT EnumConnectionPoints(IEnumConnectionPoints **ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override;

protected:
    ConnectionPointContainer() = default;
    ~ConnectionPointContainer() = default;
    void AddConnectionPoint(ConnectionPoint *point) { m_points.push_back(point); }

private:
    std::vector<ConnectionPoint *> m_points;
};

} // namespace kesto::automation
