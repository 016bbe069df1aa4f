// The list of connected products: watches HID interfaces come and go, keeps those of the
// catalogue, groups the interfaces of one device into one product, announces products
// that became usable and those that left, forwards input reports, and waits for devices
// that restart.
#pragma once

#include "HidPlatform.h"
#include "umcDeviceRecords.h"
#include "umcHIDProduct.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kesto {

namespace hid {
class HidController;
} // namespace hid

class TmcClock;
class TmcWaitProgress;

using TmcHIDProductEvent = std::function<void(void *Sender, TmcHIDProduct *AProduct)>;

// An interface of a catalogued device that is present but could not be opened (most often
// its node's permissions), and why. It stays listed until it leaves.
struct TmcUnopenedNode {
    hid::HidDeviceInfo Info;
    Error Reason;
};
using TmcUnopenedNodeEvent = std::function<void(void *Sender, const TmcUnopenedNode &ANode)>;

// Where input reports are handed on: on the device's reader thread (the kit), or queued to
// the thread of the manager (the program's own managers).
enum class TmcInputDelivery { ReaderThread, ManagerThread };

constexpr int DefaultWaitCycles = 1000;
constexpr int WaitPumpsPerCycle = 20;
constexpr int WaitPumpSleepMs = 50;

struct TmcHIDManagerOptions {
    std::shared_ptr<hid::HidPlatform> Platform; // none: the default platform
    TmcClock *Clock = nullptr;                  // none: the system clock
    std::shared_ptr<TmcWaitProgress> Progress;  // none: silent
    TmcInputDelivery InputDelivery = TmcInputDelivery::ReaderThread;
};

class TmcHIDManager : public QObject {
public:
    // Attaches the devices present now; no OnProductAdded is raised for them.
    explicit TmcHIDManager(TmcHIDManagerOptions Options = {}, QObject *AOwner = nullptr);
    // A derived manager that overrides DoInput must call ClearProducts in its own destructor,
    // so that no reader calls into it while it is half torn down.
    ~TmcHIDManager() override;

    void RefreshDevices();
    int ProductCount() const { return static_cast<int>(FProducts.size()); }
    TmcHIDProduct *GetProduct(int AIndex) const;
    TmcHIDProduct *Products(int AIndex) const { return GetProduct(AIndex); }

    TmcHIDProduct *WaitProductArrival(std::uint16_t APID, const QString &AMsg, int Timeout = 0);
    TmcHIDProduct *WaitBootloaderArrival(std::uint16_t APID, const QString &AMsg, int Timeout = 0);
    bool WaitProductRemoval(std::uint16_t APID, const QString &AMsg, int Timeout = 0);
    bool WaitBootloaderRemoval(std::uint16_t APID, const QString &AMsg, int Timeout = 0);
    bool Restart(TmcHIDProduct *AProduct, const QString &Msg);
    // Throws EHIDException when the device refuses; returns the product of the restarted
    // device (the one passed in is gone by then) or nullptr.
    TmcHIDProduct *RestoreFactoryActions(TmcHIDProduct *AProduct);

    void SetOnProductAdded(TmcHIDProductEvent Handler) { FOnProductAdded = std::move(Handler); }
    void SetOnProductRemoved(TmcHIDProductEvent Handler) { FOnProductRemoved = std::move(Handler); }
    void SetOnInput(TmcHIDInputEvent Handler);
    // Raised on the manager's thread when an interface of a catalogued device cannot be opened.
    void SetOnNodeUnopened(TmcUnopenedNodeEvent Handler) { FOnNodeUnopened = std::move(Handler); }
    // The interfaces present that could not be opened; any thread.
    std::vector<TmcUnopenedNode> UnopenedNodes() const;

    static bool IsKnownProductID(std::uint16_t ProductID);
    static const TmcProductModel *ProductClassFor(std::uint16_t ProductID);
    TmcHIDProduct *FindProductByName(const QString &Name) const;
    TmcHIDProduct *FindProductByPID(std::uint16_t APID) const;

    // Every product calls this for every input report, on the thread that delivers it.
    virtual void DoInput(TmcHIDProduct *AProduct, TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size);
    // Used by the products.
    void RouteInput(TmcHIDProduct *AProduct, TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size);
    void RemoveProduct(TmcHIDProduct *AProduct);
    TmcClock &Clock() const { return *FClock; }

protected:
    // For subclasses that override DoInput: the devices present are attached (and their
    // readers started) only when the subclass calls RefreshDevices at the end of its own
    // constructor, so no reader calls into an object still being built.
    struct DeferScan {};
    TmcHIDManager(TmcHIDManagerOptions Options, QObject *AOwner, DeferScan);
    void ClearProducts();

private:
    void DoDeviceArrival(const hid::HidDeviceInfo &Info);
    void DoDeviceRemoval(const hid::HidDeviceInfo &Info);
    void AttachDevice(const hid::HidDeviceInfo &Info);
    TmcHIDProduct *FindOrCreateProduct(const hid::HidDeviceInfo &Info);
    bool WaitFor(std::uint16_t APID, const QString &AMsg, bool ABootloader, int Timeout, bool ARemoval, TmcHIDProduct *&AProduct);
    void sendRestart(TmcHIDProduct *AProduct);
    // The device leaves the bus and is waited for until it is back (or the waits give up).
    void restartAndWait(TmcHIDProduct *AProduct, std::uint16_t APID, const QString &AMsg);

    std::vector<TmcHIDProduct *> FProducts;
    std::unique_ptr<hid::HidController> FHIDEnum;
    TmcClock *FClock;
    std::shared_ptr<TmcWaitProgress> FProgress;
    TmcInputDelivery FInputDelivery;
    TmcHIDProductEvent FOnProductAdded;
    TmcHIDProductEvent FOnProductRemoved;
    TmcHIDInputEvent FOnInput;
    mutable std::mutex FOnInputLock;
    TmcUnopenedNodeEvent FOnNodeUnopened;
    std::vector<TmcUnopenedNode> FUnopened;
    mutable std::mutex FUnopenedLock;
};

// Product strings match with the ASCII letters compared without case.
bool SameProductName(const QString &A, const QString &B);

} // namespace kesto
