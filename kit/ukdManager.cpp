/*
 * Builds the automation entry point around a TmcKestoHIDManager. The constructor forces input onto
 * reading threads, registers one connection point for IkdManagerEvents and hooks each device
 * callback to Fire. Fire wraps the product in a fresh TkdProduct and invokes each advised sink.
 * The other methods answer queries: Products copies the current product list, GetUnopenedCount and
 * GetUnopened report nodes the manager could not open, and GetClassInfo builds type information
 * from the kit's table. Teardown stops the callbacks before the connection point goes, and
 * deletion moves to the creating thread when the last release happens elsewhere.
 */
#include "ukdManager.h"

#include "kdkWaitProgress.h"
#include "ukdProduct.h"
#include "ukdProducts.h"

#include <QMetaObject>

#include <algorithm>

namespace kesto::kdk {

// ---- manager ---------------------------------------------------------------------------

TkdManager *CreateManager(TmcHIDManagerOptions Options) { return new TkdManager(std::move(Options)); }

TkdManager::TkdManager(TmcHIDManagerOptions Options) : FOwnerThread(QThread::currentThread())
{
    // With no progress supplied, the kit's own wait progress, built from the kit folder, is used.
    if (!Options.Progress)
        Options.Progress = MakeKitWaitProgress(KitFolder());
    Options.InputDelivery = TmcInputDelivery::ReaderThread;
    // Devices present now are attached without an announcement: clients read Products.
    FManager = std::make_unique<TmcKestoHIDManager>(std::move(Options));
    FConnectionPoint = std::make_unique<automation::ConnectionPoint>(static_cast<IConnectionPointContainer *>(this),
                                                                     DIID_IkdManagerEvents);
    AddConnectionPoint(FConnectionPoint.get());
    // Each handler captures a raw this. Fire refuses to run once TryAddRef fails, and the
    // destructor frees the device manager before the connection point.
    FManager->SetOnProductAdded([this](void *, TmcHIDProduct *p) { Fire(p, DISPID_OnProductAdded, {}); });
    FManager->SetOnProductRemoved([this](void *, TmcHIDProduct *p) { Fire(p, DISPID_OnProductRemoved, {}); });
    FManager->SetOnButtonEvent([this](void *, TmcHIDProduct *p, TCmdButtonEventType AEvent, std::int32_t BtnIndex) {
        // The event type is reduced to its low byte; the button index passes unchanged.
        Fire(p, DISPID_OnButtonEvent, {static_cast<LONG>(AEvent & 0xFF), BtnIndex});
    });
    FManager->SetOnJSButtonEvent([this](void *, TmcHIDProduct *p, std::int32_t BtnMask) { Fire(p, DISPID_OnJSButtonEvent, {BtnMask}); });
    // The callback's second value is not passed on: sinks always receive 0 in its place.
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
    FConnectionPoint->UnadviseAll();
    // Fire dereferences FConnectionPoint, so the connection point is freed only after the device
    // manager, whose callbacks call Fire, is gone.
    FManager.reset();
    FConnectionPoint.reset();
}

void *TkdManager::FindInterface(REFIID riid)
{
    // The base's interfaces are checked first. The three extra interfaces follow, and any other
    // IID gives null.
    if (void *found = Base::FindInterface(riid))
        return found;
    if (riid == IID_IConnectionPointContainer)
        return static_cast<IConnectionPointContainer *>(this);
    if (riid == IID_IProvideClassInfo)
        return static_cast<IProvideClassInfo *>(this);
    if (riid == IID_IkdManagerDiagnostics)
        return static_cast<IkdManagerDiagnostics *>(this);
    return nullptr;
}

void TkdManager::FinalRelease()
{
    // On the same thread the object is deleted at once.
    if (QThread::currentThread() == FOwnerThread) {
        delete this;
        return;
    }
    // FManager is the context object, so the deletion is queued to the event loop of the thread
    // FManager belongs to, and the device manager stays alive until then.
    QMetaObject::invokeMethod(FManager.get(), [this] { delete this; }, Qt::QueuedConnection);
}

void TkdManager::Fire(TmcHIDProduct *AProduct, DISPID Event, std::initializer_list<LONG> Arguments)
{
    // Runs on reading threads as well: no exception may leave, no lock is held while a sink
    // runs, and a failing sink keeps neither the others nor the reading from going on. A
    // delivery takes its own reference, unless the object is already on its way out.
    if (!TryAddRef())
        return;
    // Attach adopts the reference TryAddRef took. That reference is dropped when Fire returns, so
    // the object stays alive while sinks run even if a sink releases the client's last reference.
    ComPtr<IkdManager> self;
    self.Attach(this);
    // Delivery walks a copy, so sinks that advise or unadvise during delivery do not disturb this
    // loop.
    const std::vector<ComPtr<IDispatch>> sinks = FConnectionPoint->Snapshot();
    for (const ComPtr<IDispatch> &sink : sinks) {
        try {
            ComPtr<IkdProduct> product;
            // Each sink gets its own product object. Attach takes it without adding a reference,
            // and it is released at the end of the iteration.
            product.Attach(new TkdProduct(this, AProduct));
            VARIANT args[3]{};
            // args holds three entries, so Arguments may carry at most two; every call site here
            // passes none to two. Example for OnButtonEvent with {event, index}: count is 3,
            // args[2] gets the product, args[1] the event and args[0] the index. The sink
            // therefore sees (product, event, index).
            const UINT count = static_cast<UINT>(1 + Arguments.size());
            // Arguments travel last first.
            UINT slot = count;
            args[--slot].vt = VT_DISPATCH;
            args[slot].pdispVal = product.Get();
            for (LONG value : Arguments) {
                args[--slot].vt = VT_I4;
                args[slot].lVal = value;
            }
            DISPPARAMS params{args, nullptr, count, 0};
            // The result is ignored. The args need no clearing, since the product's reference is
            // owned by product.
            sink->Invoke(Event, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        } catch (...) {
            // A sink's own failure is its own.
            qCWarning(lcKestoKit, "delivering event %d to a sink failed; the other sinks still get it", int(Event));
        }
    }
}

HRESULT TkdManager::get_Products(IkdProducts **Value)
{
    if (!Value)
        return E_POINTER;
    *Value = nullptr;
    return SafeCall(ManagerErrorSource, [&] {
        // A snapshot taken at call time: products added or removed later are not reflected in the
        // returned collection.
        std::vector<TmcHIDProduct *> products;
        for (int i = 0; i < FManager->ProductCount(); ++i)
            products.push_back(FManager->GetProduct(i));
        *Value = new TkdProducts(this, products);
    });
}

HRESULT TkdManager::GetUnopenedCount(LONG *Count)
{
    if (!Count)
        return E_POINTER;
    *Count = 0;
    return SafeCall(ManagerErrorSource, [&] { *Count = static_cast<LONG>(FManager->UnopenedNodes().size()); });
}

HRESULT TkdManager::GetUnopened(LONG Index, BSTR *Path, LONG *VendorID, LONG *ProductID, BSTR *ProductName, LONG *Kind, LONG *Errnum,
                                BSTR *Reason)
{
    // Only the string outputs are cleared up front, so a failing call leaves them null. A null
    // pointer marks an output the caller does not want.
    for (BSTR *out : {Path, ProductName, Reason})
        if (out)
            *out = nullptr;
    return SafeCall(ManagerErrorSource, [&] {
        // One copy serves both the bounds check and the read.
        const std::vector<TmcUnopenedNode> nodes = FManager->UnopenedNodes();
        // An out-of-range index throws inside SafeCall. In contrast, get_Item of the action list
        // returns a null item with S_OK.
        if (Index < 0 || Index >= static_cast<LONG>(nodes.size()))
            throw EListError::outOfBounds(Index);
        const TmcUnopenedNode &node = nodes[static_cast<std::size_t>(Index)];
        if (VendorID)
            *VendorID = node.Info.vendorId;
        if (ProductID)
            *ProductID = node.Info.productId;
        if (Kind)
            *Kind = static_cast<LONG>(node.Reason.kind());
        if (Errnum)
            *Errnum = node.Reason.errnum();
        if (Path)
            *Path = ToBstr(node.Info.path);
        if (ProductName)
            *ProductName = ToBstr(node.Info.product);
        if (Reason)
            *Reason = ToBstr(node.Reason.message());
    });
}

HRESULT TkdManager::GetClassInfo(ITypeInfo **ppTI)
{
    if (!ppTI)
        return E_POINTER;
    *ppTI = nullptr;
    // A linear search of the kit's coclass table for this class. If the class is absent the result
    // is TYPE_E_ELEMENTNOTFOUND; if building the type information fails, E_OUTOFMEMORY.
    for (const CoClassInfo &c : KdkTypeLib().coclasses) {
        if (c.clsid == CLSID_kdManager) {
            *ppTI = CreateClassTypeInfo(KdkTypeLib(), c);
            return *ppTI ? S_OK : E_OUTOFMEMORY;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

} // namespace kesto::kdk
