// The kit's entry point: owns a decoding device manager, hands out product snapshots and
// delivers the device events to every connected sink.
//
// Threads: arrivals and removals reach the device manager through the Qt event loop of the
// thread that created this object, so that thread must run one; OnProductAdded and
// OnProductRemoved are raised there. Button, joystick-button, voice-command and
// microphone-control events are raised on the device's reading thread.
#pragma once

#include "ComSupport.h"
#include "kdkCommon.h"
#include "kdkDiagnostics.h"
#include "umcHIDKesto.h"

#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace kesto::kdk {

inline constexpr const char16_t *ManagerErrorSource = u"kdk.kdManager";

class TkdManager final : public TkdDispatchObject<IkdManager, automation::ConnectionPointContainer, IProvideClassInfo,
                                                 IkdManagerDiagnostics> {
public:
    using Base = TkdDispatchObject<IkdManager, automation::ConnectionPointContainer, IProvideClassInfo, IkdManagerDiagnostics>;

    // Options: the device manager's platform, clock and wait progress (the kit's defaults
    // when empty); input is always delivered on the reading thread.
    explicit TkdManager(TmcHIDManagerOptions Options = {});

    HRESULT get_Products(IkdProducts **Value) override;

    HRESULT GetClassInfo(ITypeInfo **ppTI) override;

    HRESULT GetUnopenedCount(LONG *Count) override;
    HRESULT GetUnopened(LONG Index, BSTR *Path, LONG *VendorID, LONG *ProductID, BSTR *ProductName, LONG *Kind, LONG *Errnum,
                        BSTR *Reason) override;

    TmcKestoHIDManager &DeviceManager() { return *FManager; }

private:
    ~TkdManager() override;

    void *FindInterface(REFIID riid) override;
    // The last reference may go on a reading thread (a product of an event): the device
    // manager is then freed on the creating thread, through its event loop.
    void FinalRelease() override;

    void Fire(TmcHIDProduct *AProduct, DISPID Event, std::initializer_list<LONG> Arguments);

    QThread *FOwnerThread;
    std::unique_ptr<TmcKestoHIDManager> FManager;
    // One connection point for IkdManagerEvents, any number of sinks; its sink list is
    // guarded, and delivery walks a snapshot of it.
    std::unique_ptr<automation::ConnectionPoint> FConnectionPoint;
};

// A new manager object with one reference for the caller.
TkdManager *CreateManager(TmcHIDManagerOptions Options = {});

} // namespace kesto::kdk
