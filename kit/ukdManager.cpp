#include "ukdManager.h"

#include "ukdProduct.h"
#include "ukdProducts.h"
#include "umcProgressWindow.h"

#include <QMetaObject>

#include <algorithm>

namespace kesto::kdk {

// ---- connection point ------------------------------------------------------------------

HRESULT TkdConnectionPoint::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint)
        return E_NOINTERFACE;
    *ppv = static_cast<IConnectionPoint *>(this);
    AddRef();
    return S_OK;
}

ULONG TkdConnectionPoint::AddRef() { return FManager.AddRef(); }
ULONG TkdConnectionPoint::Release() { return FManager.Release(); }

HRESULT TkdConnectionPoint::GetConnectionInterface(IID *pIID)
{
    if (!pIID)
        return E_POINTER;
    *pIID = DIID_IkdManagerEvents;
    return S_OK;
}

HRESULT TkdConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    *ppCPC = static_cast<IConnectionPointContainer *>(&FManager);
    FManager.AddRef();
    return S_OK;
}

HRESULT TkdConnectionPoint::Advise(IUnknown *pUnkSink, DWORD *pdwCookie)
{
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink)
        return E_POINTER;
    void *events = nullptr;
    const HRESULT hr = pUnkSink->QueryInterface(DIID_IkdManagerEvents, &events);
    if (FAILED(hr))
        return hr;
    if (!events)
        return E_NOINTERFACE;
    auto *sink = static_cast<IDispatch *>(events);
    std::lock_guard lock(FLock);
    if (FClosed) {
        sink->Release();
        return CONNECT_E_CANNOTCONNECT;
    }
    // The first empty entry, else a new one at the end; the cookie is the entry's index + 1.
    auto it = std::find(FSinkList.begin(), FSinkList.end(), nullptr);
    if (it == FSinkList.end())
        it = FSinkList.insert(FSinkList.end(), nullptr);
    *it = sink;
    FEvents = sink;
    *pdwCookie = static_cast<DWORD>(it - FSinkList.begin()) + 1;
    return S_OK;
}

HRESULT TkdConnectionPoint::Unadvise(DWORD dwCookie)
{
    IDispatch *sink = nullptr;
    {
        std::lock_guard lock(FLock);
        if (dwCookie == 0 || dwCookie > FSinkList.size() || !FSinkList[dwCookie - 1])
            return CONNECT_E_NOCONNECTION;
        sink = std::exchange(FSinkList[dwCookie - 1], nullptr);
        if (FEvents == sink)
            FEvents = nullptr;
    }
    sink->Release(); // never with the lock held: a sink may call back
    return S_OK;
}

HRESULT TkdConnectionPoint::EnumConnections(IEnumConnections **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    return E_NOTIMPL;
}

std::vector<IDispatch *> TkdConnectionPoint::Snapshot()
{
    std::vector<IDispatch *> sinks;
    std::lock_guard lock(FLock);
    sinks.reserve(FSinkList.size());
    for (IDispatch *sink : FSinkList) {
        if (sink) {
            sink->AddRef();
            sinks.push_back(sink);
        }
    }
    return sinks;
}

void TkdConnectionPoint::Close()
{
    std::vector<IDispatch *> sinks;
    {
        std::lock_guard lock(FLock);
        FClosed = true;
        sinks.swap(FSinkList);
        FEvents = nullptr;
    }
    for (IDispatch *sink : sinks)
        if (sink)
            sink->Release();
}

// ---- manager ---------------------------------------------------------------------------

TkdManager *CreateManager(TmcHIDManagerOptions Options) { return new TkdManager(std::move(Options)); }

TkdManager::TkdManager(TmcHIDManagerOptions Options) : FOwnerThread(QThread::currentThread())
{
    if (!Options.Progress)
        Options.Progress = makeDefaultWaitProgress();
    Options.InputDelivery = TmcInputDelivery::ReaderThread;
    // Devices present now are attached without an announcement: clients read Products.
    FManager = std::make_unique<TmcKestoHIDManager>(std::move(Options));
    FConnectionPoint = std::make_unique<TkdConnectionPoint>(*this);
    FManager->SetOnProductAdded([this](void *, TmcHIDProduct *p) { Fire(p, DISPID_OnProductAdded, {}); });
    FManager->SetOnProductRemoved([this](void *, TmcHIDProduct *p) { Fire(p, DISPID_OnProductRemoved, {}); });
    FManager->SetOnButtonEvent([this](void *, TmcHIDProduct *p, TCmdButtonEventType AEvent, std::int32_t BtnIndex) {
        Fire(p, DISPID_OnButtonEvent, {static_cast<LONG>(AEvent & 0xFF), BtnIndex});
    });
    FManager->SetOnJSButtonEvent([this](void *, TmcHIDProduct *p, std::int32_t BtnMask) { Fire(p, DISPID_OnJSButtonEvent, {BtnMask}); });
    FManager->SetOnVoiceCommandEvent([this](void *, TmcHIDProduct *p, std::int32_t CommandID, std::int32_t) {
        Fire(p, DISPID_OnVoiceCommand, {CommandID, 0});
    });
    FManager->SetOnMicControlEvent([this](void *, TmcHIDProduct *p, TSpeechRecEngMicModes MicAction, std::int32_t) {
        Fire(p, DISPID_OnMicControl, {static_cast<LONG>(MicAction & 0xFF), 0});
    });
}

TkdManager::~TkdManager()
{
    // The connection points first, then the device manager, which closes the devices.
    FConnectionPoint->Close();
    FManager.reset();
    FConnectionPoint.reset();
}

void *TkdManager::QueryOther(REFIID riid)
{
    if (riid == IID_IConnectionPointContainer)
        return static_cast<IConnectionPointContainer *>(this);
    if (riid == IID_IProvideClassInfo)
        return static_cast<IProvideClassInfo *>(this);
    return nullptr;
}

void TkdManager::FinalRelease()
{
    if (QThread::currentThread() == FOwnerThread) {
        delete this;
        return;
    }
    QMetaObject::invokeMethod(FManager.get(), [this] { delete this; }, Qt::QueuedConnection);
}

bool TkdManager::TryAddRef()
{
    ULONG count = FRefCount.load(std::memory_order_relaxed);
    while (count != 0) {
        if (FRefCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void TkdManager::Fire(TmcHIDProduct *AProduct, DISPID Event, std::initializer_list<LONG> Arguments)
{
    // Runs on reading threads as well: no exception may leave, no lock is held while a sink
    // runs, and a failing sink keeps neither the others nor the reading from going on.
    if (!TryAddRef())
        return;
    TkdRef<IkdManager> self(this);
    const std::vector<IDispatch *> sinks = FConnectionPoint->Snapshot();
    for (IDispatch *sink : sinks) {
        try {
            TkdRef<IkdProduct> product(new TkdProduct(this, AProduct));
            VARIANT args[3]{};
            const UINT count = static_cast<UINT>(1 + Arguments.size());
            // Arguments travel last first.
            UINT slot = count;
            args[--slot].vt = VT_DISPATCH;
            args[slot].pdispVal = product.get();
            for (LONG value : Arguments) {
                args[--slot].vt = VT_I4;
                args[slot].lVal = value;
            }
            DISPPARAMS params{args, nullptr, count, 0};
            sink->Invoke(Event, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        } catch (...) {
            // A sink's own failure is its own.
        }
        sink->Release();
    }
}

HRESULT TkdManager::get_Products(IkdProducts **Value)
{
    if (!Value)
        return E_POINTER;
    *Value = nullptr;
    return SafeCall(ManagerErrorSource, [&] {
        std::vector<TmcHIDProduct *> products;
        for (int i = 0; i < FManager->ProductCount(); ++i)
            products.push_back(FManager->GetProduct(i));
        *Value = new TkdProducts(this, products);
    });
}

HRESULT TkdManager::EnumConnectionPoints(IEnumConnectionPoints **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    return E_NOTIMPL;
}

HRESULT TkdManager::FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    if (riid != DIID_IkdManagerEvents)
        return CONNECT_E_NOCONNECTION;
    *ppCP = FConnectionPoint.get();
    AddRef();
    return S_OK;
}

HRESULT TkdManager::GetClassInfo(ITypeInfo **ppTI)
{
    if (!ppTI)
        return E_POINTER;
    *ppTI = nullptr;
    for (const CoClassInfo &c : KdkTypeLib().coclasses) {
        if (c.clsid == CLSID_kdManager) {
            *ppTI = CreateClassTypeInfo(KdkTypeLib(), c);
            return *ppTI ? S_OK : E_OUTOFMEMORY;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

} // namespace kesto::kdk
