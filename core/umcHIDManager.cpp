/*
 * Keeps the list of connected products and drives it from the HID controller's arrival and removal
 * handlers. An arriving interface of a catalogued device is checked out, grouped by its product
 * string into a TmcHIDProduct, and announced through OnProductAdded once that product is complete.
 * A leaving interface frees its transport, and the last one to leave frees the product. Interfaces
 * that cannot be opened are kept in a list under their own mutex. Input reports are handled on the
 * reader thread or queued to this object's thread before reaching OnInput. The waits poll by
 * pumping events, rescanning and looking products up by product id, which is how a restart learns
 * that the device left and came back.
 */
#include "umcHIDManager.h"

#include "HidPlatform.h"
#include "umcClock.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcHIDDevice.h"
#include "umcLog.h"
#include "umcProductModels.h"
#include "umcWaitProgress.h"

#include <QMetaObject>
#include <algorithm>

namespace kesto {

// Lengths are compared first, then each UTF-16 code unit after folding only a to z to upper case
// by subtracting 32. So "Abc" equals "aBC", while other letters such as é and É must match
// exactly.
bool SameProductName(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a >= u'a' && a <= u'z')
            a = static_cast<char16_t>(a - 32);
        if (b >= u'a' && b <= u'z')
            b = static_cast<char16_t>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// Delegates to the deferred constructor and then scans, so the controller's handlers are installed
// before the first refresh. Arrivals found in this scan do run DoDeviceArrival, but no
// OnProductAdded handler can have been set yet.
TmcHIDManager::TmcHIDManager(TmcHIDManagerOptions Options, QObject *AOwner)
    : TmcHIDManager(std::move(Options), AOwner, DeferScan{})
{
    RefreshDevices();
}

// Empty options fall back to the system clock and a silent progress. The controller's handlers
// capture this, which is why the destructor clears them.
TmcHIDManager::TmcHIDManager(TmcHIDManagerOptions Options, QObject *AOwner, DeferScan)
    : QObject(AOwner),
      FClock(Options.Clock ? Options.Clock : &SystemClock()),
      FProgress(Options.Progress ? Options.Progress : SilentWaitProgress()),
      FInputDelivery(Options.InputDelivery)
{
    auto platform = Options.Platform ? Options.Platform : hid::createDefaultHidPlatform();
    FHIDEnum = std::make_unique<hid::HidController>(std::move(platform));
    FHIDEnum->setHandlers([this](const hid::HidDeviceInfo &i) { DoDeviceArrival(i); },
                          [this](const hid::HidDeviceInfo &i) { DoDeviceRemoval(i); });
}

TmcHIDManager::~TmcHIDManager()
{
    // ClearProducts frees every product, and with it each transport and its reader, before the
    // controller's handlers are cleared.
    ClearProducts();
    // No notification may reach a manager that is going.
    FHIDEnum->setHandlers({}, {});
}

void TmcHIDManager::ClearProducts()
{
    // The loop never erases anything itself: each product's destructor takes itself out of
    // FProducts through RemoveProduct, and that is what makes the list shrink.
    while (!FProducts.empty())
        delete FProducts.front();
}

void TmcHIDManager::RefreshDevices()
{
    try {
        FHIDEnum->refresh();
    } catch (const std::exception &e) {
        // A failed scan changes nothing; the next one tries again.
        LogSwallowed(lcKestoManager(), QStringLiteral("scanning the HID interfaces"), e);
    }
}

TmcHIDProduct *TmcHIDManager::GetProduct(int AIndex) const
{
    // Valid indices run from 0 to ProductCount()-1. Anything else, including a negative index,
    // throws EListError instead of reading past the vector.
    if (AIndex < 0 || AIndex >= ProductCount())
        throw EListError::outOfBounds(AIndex);
    return FProducts[static_cast<std::size_t>(AIndex)];
}

bool TmcHIDManager::IsKnownProductID(std::uint16_t ProductID) { return kesto::IsKnownProductID(ProductID); }

const TmcProductModel *TmcHIDManager::ProductClassFor(std::uint16_t ProductID) { return kesto::ProductClassFor(ProductID); }

TmcHIDProduct *TmcHIDManager::FindProductByName(const QString &Name) const
{
    const auto it = std::find_if(FProducts.begin(), FProducts.end(),
                                 [&Name](TmcHIDProduct *p) { return SameProductName(p->Description(), Name); });
    return it == FProducts.end() ? nullptr : *it;
}

TmcHIDProduct *TmcHIDManager::FindProductByPID(std::uint16_t APID) const
{
    // A product matches either on the product id in its valid details record or on its own
    // ProductID(). The first product in list order that matches wins.
    for (TmcHIDProduct *p : FProducts) {
        // A bootloader is found under the product id of the model it belongs to.
        if (p->DevDetailsValid() && p->GetDevDetails().ProductID == APID)
            return p;
        if (p->ProductID() == APID)
            return p;
    }
    return nullptr;
}

void TmcHIDManager::DoDeviceArrival(const hid::HidDeviceInfo &Info)
{
    // Interfaces of other vendors, or with product ids outside the catalogue, are ignored
    // entirely, so they never reach FUnopened either.
    if (Info.vendorId != KestoVendorID || !IsKnownProductID(Info.productId))
        return;
    AttachDevice(Info);
    // The product is looked up again by name because AttachDevice may have created nothing. Added
    // makes the announcement happen once, for the interface that completes the product, and keeps
    // later interfaces from announcing it again.
    TmcHIDProduct *product = FindProductByName(Info.product);
    if (product && product->IsComplete() && !product->Added()) {
        qCInfo(lcKestoManager, "%s: product \"%s\" (serial %s) added", qUtf8Printable(product->Name()),
               qUtf8Printable(product->Description()), qUtf8Printable(product->SerialNumber()));
        product->SetAdded(true);
        if (FOnProductAdded)
            FOnProductAdded(this, product);
    }
}

void TmcHIDManager::AttachDevice(const hid::HidDeviceInfo &Info)
{
    // checkOut hands over the opened interface, or returns nothing and says why in error.
    Error error;
    std::unique_ptr<hid::HidDevice> device = FHIDEnum->checkOut(Info, &error);
    if (!device) {
        // Gone already: its removal follows. Anything else the user has to hear of: a node
        // that stays closed would otherwise look like no device at all.
        if (error.is(ErrorKind::Gone) || error.is(ErrorKind::NotFound)) {
            qCInfo(lcKestoManager, "%s", qUtf8Printable(error.message()));
            return;
        }
        qCWarning(lcKestoManager, "cannot use %s", qUtf8Printable(error.message()));
        // The node is stored under the lock but the handler runs outside it. That lets the handler
        // call UnopenedNodes without locking the non-recursive mutex twice.
        const TmcUnopenedNode node{Info, error};
        {
            std::lock_guard lock(FUnopenedLock);
            FUnopened.push_back(node);
        }
        if (FOnNodeUnopened)
            FOnNodeUnopened(this, node);
        return;
    }
    // Interfaces whose product strings match, case aside, join the same product. The product
    // attaches the transport, starts its input and loads its records.
    TmcHIDProduct *product = FindOrCreateProduct(Info);
    product->AddHidDevice(std::move(device));
}

TmcHIDProduct *TmcHIDManager::FindOrCreateProduct(const hid::HidDeviceInfo &Info)
{
    // Matching is by product string alone, so a new product is created only for a string not yet
    // listed. Its identity then comes from this first interface.
    if (TmcHIDProduct *existing = FindProductByName(Info.product))
        return existing;
    // The model is taken from the catalogue by the interface's product id. AttachDevice is reached
    // only after DoDeviceArrival's IsKnownProductID check.
    auto *product = new TmcHIDProduct(this, *ProductClassFor(Info.productId), *FClock);
    product->SetIdentity(Info);
    FProducts.push_back(product);
    return product;
}

void TmcHIDManager::DoDeviceRemoval(const hid::HidDeviceInfo &Info)
{
    {
        std::lock_guard lock(FUnopenedLock);
        // Any unopened entry for this node is dropped first, whether or not a product exists for
        // it.
        std::erase_if(FUnopened, [&Info](const TmcUnopenedNode &n) { return n.Info.sameNode(Info); });
    }
    TmcHIDProduct *product = FindProductByName(Info.product);
    if (!product)
        return;
    // The product is marked unloading before any transport is freed, and this happens even when
    // other interfaces of it remain.
    product->MarkUnloading();
    // The transport's destructor takes it out of the product's device list, so the emptiness test
    // below sees the result.
    if (TmcHIDDevice *device = product->FindDevice(Info.instanceId))
        delete device;
    if (!product->Devices().empty())
        return;
    qCInfo(lcKestoManager, "product \"%s\" (serial %s) removed", qUtf8Printable(product->Description()),
           qUtf8Printable(product->SerialNumber()));
    // The product leaves the list before OnProductRemoved runs and before it is freed, so the
    // handler can no longer reach it through GetProduct or FindProductByName.
    RemoveProduct(product);
    product->DetachFromManager();
    if (FOnProductRemoved)
        FOnProductRemoved(this, product);
    delete product;
}

void TmcHIDManager::RemoveProduct(TmcHIDProduct *AProduct) { std::erase(FProducts, AProduct); }

std::vector<TmcUnopenedNode> TmcHIDManager::UnopenedNodes() const
{
    std::lock_guard lock(FUnopenedLock);
    // Returns a copy taken under the lock, so a caller on any thread can walk it while arrivals
    // and removals change the list.
    return FUnopened;
}

void TmcHIDManager::SetOnInput(TmcHIDInputEvent Handler)
{
    // The handler is swapped under FOnInputLock because DoInput reads it from reader threads.
    std::lock_guard lock(FOnInputLock);
    FOnInput = std::move(Handler);
}

void TmcHIDManager::RouteInput(TmcHIDProduct *AProduct, TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size)
{
    // With ReaderThread delivery, the product handles the report at once on the thread that read
    // it.
    if (FInputDelivery == TmcInputDelivery::ReaderThread) {
        AProduct->DoInputReport(ADevice, InputReport, Size);
        return;
    }
    // Transports are freed on this manager's thread, so the token cannot expire between the
    // check and the call.
    QMetaObject::invokeMethod(
        this,
        [AProduct, ADevice, InputReport, Size, alive = ADevice->AliveToken()] {
            // The report is copied into the queued call together with the transport's alive token.
            // If the transport was freed before the call runs, the report is dropped unhandled.
            if (!alive.expired())
                AProduct->DoInputReport(ADevice, InputReport, Size);
        },
        Qt::QueuedConnection);
}

void TmcHIDManager::DoInput(TmcHIDProduct *AProduct, TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size)
{
    // The handler is copied under the lock and called outside it. A slow handler therefore never
    // blocks SetOnInput on another thread, and a handler may itself call SetOnInput.
    TmcHIDInputEvent handler;
    {
        std::lock_guard lock(FOnInputLock);
        handler = FOnInput;
    }
    if (handler)
        handler(this, AProduct, ADevice, InputReport, Size);
}

// ---- waits ---------------------------------------------------------------------------

bool TmcHIDManager::WaitFor(std::uint16_t APID, const QString &AMsg, bool ABootloader, int Timeout, bool ARemoval,
                            TmcHIDProduct *&AProduct)
{
    // AProduct is cleared first, so a failed wait always leaves nullptr in it.
    AProduct = nullptr;
    FProgress->Show(QStringLiteral("Waiting"), AMsg);
    // Timeout counts cycles, not milliseconds, and 0 means DefaultWaitCycles. The loop runs
    // limit+1 cycles of 20 pumps with 50 ms sleeps each, so the default wait lasts about 1001 × 1
    // s, plus the scans.
    const int limit = Timeout == 0 ? DefaultWaitCycles : Timeout;
    for (int cycles = 0; cycles <= limit; ++cycles) {
        for (int i = 0; i < WaitPumpsPerCycle; ++i) {
            FClock->ProcessMessages();
            FClock->Sleep(WaitPumpSleepMs);
        }
        // Each cycle rescans the interfaces, so arrivals and removals reach the product list even
        // when no event loop runs them.
        RefreshDevices();
        FProgress->Step();
        const auto reached = [&](TmcHIDProduct *product) {
            // A removal is reached when no product answers to APID at all, and ABootloader plays
            // no part in it. An arrival needs a product whose bootloader state equals ABootloader.
            return ARemoval ? !product : product && product->IsBootloader() == ABootloader;
        };
        if (reached(FindProductByPID(APID))) {
            FProgress->Close();
            // One more turn, so that the closed window leaves the screen before the caller's
            // work (block writes run no event loop). The device may have gone again meanwhile.
            FClock->ProcessMessages();
            TmcHIDProduct *product = FindProductByPID(APID);
            if (reached(product)) {
                AProduct = product;
                return true;
            }
            // If the device left during that turn, the window is shown again and the loop carries
            // on with the cycles that remain.
            FProgress->Show(QStringLiteral("Waiting"), AMsg);
        }
    }
    FProgress->Close();
    qCWarning(lcKestoManager, "device %04X did not %s within %d wait cycles", unsigned(APID),
              ARemoval ? "leave" : (ABootloader ? "come back as its bootloader" : "come back"), limit + 1);
    FProgress->ShowError(QStringLiteral("Could not restart device."));
    return false;
}

TmcHIDProduct *TmcHIDManager::WaitProductArrival(std::uint16_t APID, const QString &AMsg, int Timeout)
{
    TmcHIDProduct *product = nullptr;
    // The boolean is dropped: the product pointer, nullptr on timeout, carries the outcome.
    WaitFor(APID, AMsg, false, Timeout, false, product);
    return product;
}

TmcHIDProduct *TmcHIDManager::WaitBootloaderArrival(std::uint16_t APID, const QString &AMsg, int Timeout)
{
    TmcHIDProduct *product = nullptr;
    WaitFor(APID, AMsg, true, Timeout, false, product);
    return product;
}

bool TmcHIDManager::WaitProductRemoval(std::uint16_t APID, const QString &AMsg, int Timeout)
{
    TmcHIDProduct *product = nullptr;
    return WaitFor(APID, AMsg, false, Timeout, true, product);
}

bool TmcHIDManager::WaitBootloaderRemoval(std::uint16_t APID, const QString &AMsg, int Timeout)
{
    TmcHIDProduct *product = nullptr;
    return WaitFor(APID, AMsg, true, Timeout, true, product);
}

void TmcHIDManager::sendRestart(TmcHIDProduct *AProduct)
{
    qCInfo(lcKestoManager, "%s: restarting", qUtf8Printable(AProduct->Name()));
    // The command is sent without waiting for an answer, and restartAndWait then waits for the
    // device to leave and return.
    TParamRec rec = TParamRec::cleared(cmdRestart);
    WithErrorContext(QStringLiteral("restarting"), [&] { AProduct->RequireFeatureDevice().DeviceSendFeature(rec, false); });
}

void TmcHIDManager::restartAndWait(TmcHIDProduct *AProduct, std::uint16_t APID, const QString &AMsg)
{
    sendRestart(AProduct);
    // The guard's destructor resets the cursor on every way out of this function.
    FProgress->SetBusyCursor(true);
    struct CursorGuard {
        TmcWaitProgress &p;
        ~CursorGuard() { p.SetBusyCursor(false); }
    } guard{*FProgress};
    // Both waits use the default cycle count and their results are ignored. A device that never
    // leaves or never returns only produces the logged warning and the error message.
    WaitProductRemoval(APID, AMsg, 0);
    WaitProductArrival(APID, AMsg, 0);
}

bool TmcHIDManager::Restart(TmcHIDProduct *AProduct, const QString &Msg)
{
    try {
        // ProductID() is read before the call, while AProduct still exists.
        restartAndWait(AProduct, AProduct->ProductID(), Msg);
        return true;
    } catch (const std::exception &e) {
        LogSwallowed(lcKestoManager(), QStringLiteral("restarting %1").arg(AProduct->Name()), e);
        return false;
    }
}

TmcHIDProduct *TmcHIDManager::RestoreFactoryActions(TmcHIDProduct *AProduct)
{
    // The product id is saved first because the product passed in is gone after the restart. The
    // returned device is then found anew by that id.
    const std::uint16_t pid = AProduct->ProductID();
    qCInfo(lcKestoManager, "%s: restoring the factory actions", qUtf8Printable(AProduct->Name()));
    TParamRec rec = TParamRec::cleared(cmdRestoreFactoryActions);
    // Unlike the restart, this command waits for the device's answer. A refusal therefore throws
    // before any restart is sent.
    WithErrorContext(QStringLiteral("restoring the factory actions"), [&] { AProduct->RequireFeatureDevice().DeviceSendFeature(rec, true); });
    restartAndWait(AProduct, pid, QStringLiteral("Restoring Factory Defaults."));
    TmcHIDProduct *after = FindProductByPID(pid);
    if (after)
        qCInfo(lcKestoManager, "%s: back after the factory restore", qUtf8Printable(after->Name()));
    return after;
}

} // namespace kesto
