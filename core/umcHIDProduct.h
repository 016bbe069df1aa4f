// One connected device as the rest of the system sees it: identity, specifications,
// details, versions, and the commands on its action table, LEDs, microphone and speaker.
#pragma once

#include "umcDevDetails.h"
#include "umcDeviceRecords.h"
#include "umcProductLifetime.h"
#include "umcProductModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

namespace kesto {

namespace hid {
class HidDevice;
struct HidDeviceInfo;
} // namespace hid

class TmcClock;
class TmcDeviceAction;
class TmcHIDDevice;
class TmcHIDManager;
class TmcHIDProduct;

enum TProductEnumStatusTypes { pes_None, pes_Loading, pes_Unloading, pes_Ready };

// Told before a product is torn down, so that holders of the product can let go of it.
class TmcHIDProductNotifier {
public:
    virtual void ProductDestroying(TmcHIDProduct *AProduct) = 0;

protected:
    ~TmcHIDProductNotifier() = default;
};

// Sender, product, transport, the 8-byte report, its size.
using TmcHIDInputEvent = std::function<void(void *Sender, TmcHIDProduct *AProduct, TmcHIDDevice *ADevice,
                                            const TJoystickReports &InputReport, int Size)>;

// The fixed product GUID of the details synthesized for the two legacy identities.
extern const QUuid LegacyProductGUID;

class TmcHIDProduct {
public:
    // Created by the manager for the model its product id maps to.
    TmcHIDProduct(TmcHIDManager *AManager, const TmcProductModel &AModel, TmcClock &AClock);
    // Tells observers first, then frees the transports and leaves the manager.
    virtual ~TmcHIDProduct();
    TmcHIDProduct(const TmcHIDProduct &) = delete;
    TmcHIDProduct &operator=(const TmcHIDProduct &) = delete;

    // Called for every 8-byte input report, on the thread that delivers it.
    virtual void DoInputReport(TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size);
    void BaseSpecs(TmcHIDProductSpecs &Specs) const { FModel.BaseSpecs(Specs); }
    const TmcProductModel &Model() const { return FModel; }
    std::uint32_t Uid() const { return FUid; }
    QString ClassName() const { return QString::fromLatin1(FModel.ClassName); }

    // Identity
    const QString &Description() const { return FDescription; }
    QString SerialNumber() const;
    const QString &Manufacturer() const { return FManufacturer; }
    std::uint16_t ProductID() const;
    QString ProductIDStr() const;
    std::uint16_t VendorID() const { return FVendorID; }
    QString VendorIDStr() const;
    std::uint16_t USBProductID() const { return FProductID; }

    // Specifications
    void GetSpecs(TmcHIDProductSpecs &Specs) const;
    TmcHIDProductSpecs Specs() const;
    int ButtonCount() const { return Specs().ButtonCount; }
    int LedCount() const { return Specs().LedCount; }
    QString GetLedDescription(int Index) const;
    bool HasMicrophone() const { return Specs().HasMicrophone; }
    bool HasSpeaker() const { return Specs().HasSpeaker; }
    bool IsBootloader() const { return Specs().IsBootloader; }
    int MaxActionCount() const { return Specs().MaxActionCount; }
    TFirmwareBounds GetFirmwareBounds() const;
    TFirmwareBounds FirmwareBounds() const { return GetFirmwareBounds(); }
    QString FirmwareUpdateFolder() const;

    // Versions
    std::uint32_t QueryVersion();
    std::uint32_t FirmwareVersion();
    QString FirmwareVersionStr();
    int HardwareVersion();
    QString HardwareVersionStr();
    QString BootloaderVersionStr();
    int ConfigurablePartCount();
    static QString VersionText(std::uint32_t V);

    // Details and capabilities
    TDevDetailRec GetDevDetails();
    TDevDetailRec DevDetails() { return GetDevDetails(); }
    bool DevDetailsLoaded() const { return FDDRecLoaded; }
    bool DevDetailsValid() const { return FDDRecValid; }
    bool DevCapsLoaded() const { return FDevCapsLoaded; }
    bool DevCapsValid() const { return FDevCapsValid; }
    const TDevCapabilityRec &DevCaps() const { return FDevCaps; }
    void ForceUpdateCapabilities();
    bool ForceUpdateDeviceDetails();
    // Writes a plain details record to the device; throws EHIDException.
    void SaveDevDetails(const TDevDetailRec &DevDetailBuf);
    // False when the device did not answer; Info is then left as it was.
    bool GetMCUInfo(TMCUInfoRec &Info);

    // Action table; both throw EHIDException.
    std::optional<QByteArray> GetActionsDataFromDevice();
    void SetActionsDataToDevice(const QByteArray &AData);
    // Anything but a byte array is refused before anything is sent.
    void SetActionsDataToDevice(const QVariant &AData);
    int ActionTableSize() const { return MaxActionCount() * 12; }

    // Immediate actions; throw EHIDException.
    void ExecuteAction(const TmcDeviceAction &Action);
    void UpdateLed(int LedIndex, int LedColor, int BlinkRate);
    void SetMicState(int Action);
    void SetMicVolume(int ALevel);
    void IncMicVolume(int Increment);
    void SetSpeakerState(int Action);
    void SetSpeakerVolume(int ALevel);
    void IncSpeakerVolume(int Increment);

    TmcHIDManager *Manager() const { return FManager; }
    void SetOnInput(TmcHIDInputEvent Handler);
    // Neither transport is offered once the product is gone (see Lifetime).
    TmcHIDDevice *FeatureDevice() const;
    // The feature transport; the transport's error when the product has none, and its
    // error for a device that left the bus when the product is gone.
    TmcHIDDevice &RequireFeatureDevice() const;
    // How messages and logs name the device: its command interface's node, or its ids.
    QString Name() const;
    TmcHIDDevice *InputDevice() const;
    const std::vector<TmcHIDDevice *> &Devices() const { return FDevices; }

    // Observers come and go on reading threads as well as on the manager's thread; this one
    // lock guards every product's observer list and the notifications, so an observer that
    // holds it knows its product is not being torn down under it.
    void AddDestroyNotification(TmcHIDProductNotifier *ANotifier);
    void RemoveDestroyNotification(TmcHIDProductNotifier *ANotifier);
    static std::recursive_mutex &NotifierLock();

    // Users on other threads than the manager's hold a use of this for each call. It outlives
    // the product, so a holder may look at it after the product is freed.
    const std::shared_ptr<TmcProductLifetime> &Lifetime() const { return FLifetime; }
    // From the first removal of one of its interfaces on: its commands fail as the
    // transport's do for a device that left the bus.
    bool IsGone() const { return FLifetime->State() != TmcProductLifetime::TState::Live; }

    // Used by the manager.
    void SetIdentity(const hid::HidDeviceInfo &Info);
    TmcHIDDevice *AddHidDevice(std::unique_ptr<hid::HidDevice> HidDevice);
    TmcHIDDevice *FindDevice(std::uint32_t InstanceId) const;
    void RemoveDevice(TmcHIDDevice *ADevice);
    bool IsComplete() const;
    bool IsLegacyProduct() const;
    bool Added() const { return FAdded; }
    void SetAdded(bool Value) { FAdded = Value; }
    TProductEnumStatusTypes EnumStatus() const { return FProdEnumStatus; }
    QDateTime EnumChangeStartTime() const { return FProdEnumChangeStartTime; }
    void MarkUnloading();
    void DetachFromManager() { FManager = nullptr; }
    // From a transport's reader: routes the report to this thread or the manager's.
    void HandleTransportInput(TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size);

    void LoadCapabilities();
    void LoadDeviceDetails();
    void LoadRealProductID();

private:
    void sendCommand(std::uint8_t Command, TParamRec &Rec, bool Wait);
    void setVolume(const std::function<void(TmcDeviceAction &)> &Configure);

    const std::uint32_t FUid;
    const std::shared_ptr<TmcProductLifetime> FLifetime = std::make_shared<TmcProductLifetime>();
    const TmcProductModel &FModel;
    TmcClock &FClock;
    TProductEnumStatusTypes FProdEnumStatus = pes_Loading;
    QDateTime FProdEnumChangeStartTime;
    bool FAdded = false;
    TmcHIDManager *FManager;
    QString FDescription;
    std::vector<TmcHIDDevice *> FDevices;
    QString FSerialNumber;
    std::uint16_t FProductID = 0;
    std::uint16_t FRealProductID = 0;
    TmcHIDInputEvent FOnInput;
    mutable std::mutex FOnInputLock;
    QString FManufacturer;
    std::uint16_t FVendorID = 0;
    std::vector<TmcHIDProductNotifier *> FNotifiers;
    TDevCapabilityRec FDevCaps;
    bool FDevCapsLoaded = false;
    TDevDetailRec FDDRec;
    bool FDDRecLoaded = false;
    bool FDDRecValid = false;
    bool FDevCapsValid = false;
};

} // namespace kesto
