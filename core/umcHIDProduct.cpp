/*
 * Represents one physical device made of one or more HID transports that share a product string.
 * It uses the first transport with feature reports for commands and the first with input reports
 * for input, and counts the device as complete when both exist, or just the command transport for
 * a bootloader. Each added transport triggers loads of cached records: the real product id of a
 * bootloader, the details record and the capabilities, with synthesized values when a read fails.
 * Commands, action table block transfers and immediate LED and volume actions all go through
 * RequireFeatureDevice. Input is routed through the manager when there is one and then handed to
 * this product's handler and the manager's. A lifetime state and a destroy notifier list let other
 * threads and observers learn that the product is going.
 */
#include "umcHIDProduct.h"

#include "HidPlatform.h"
#include "umcActions.h"
#include "umcClock.h"
#include "umcConsts.h"
#include "umcExceptions.h"
#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcLog.h"
#include "umcUtils.h"

#include <algorithm>

namespace kesto {

namespace {
constexpr std::uint16_t LegacyProductID = 0x7101;
constexpr std::uint16_t LegacyBootloaderID = 0x7102;
constexpr std::uint16_t KXBootloaderID = 0x7002;
// A details record whose magic does not match is read up to DetailReadAttempts times with a sleep
// after each failure. With 3 and 1000 that is up to 3 seconds before giving up.
constexpr int DetailReadAttempts = 3;
constexpr int DetailRetryDelayMs = 1000;
constexpr MagicIDType BlankMagic{' ', ' ', ' ', ' '};
constexpr MagicIDType GenuineMagic{'V', 'N', 'T', '2'};

// The fields a failed or synthesized details record starts from.
void resetDetailIdentity(TDevDetailRec &r, std::uint16_t productId, std::uint16_t bootloaderId)
{
    // Every identity, date and version field is zeroed and the magic set to BlankMagic, so a reset
    // record never passes the GenuineMagic test. ProductGUID is left as it was.
    r.DevSerialNumber.fill(0);
    r.ProductID = productId;
    r.BootloaderID = bootloaderId;
    r.HardwareID = 0;
    r.HardwareVersion = 0;
    r.NumConfigComp = 0;
    r.NumUSBEnums = 0;
    r.MagicID = BlankMagic;
    r.DateManufactured = r.DateMicFreqTest = r.DateMicDragonTest = r.DateShipped = r.DateFirstUsed = 0;
    r.MicGainSetting = r.BLVersion = r.BLBuildNo = r.MCUPartNumber = 0;
}
} // namespace

// The GUID given to the synthesized details record of a legacy product.
const QUuid LegacyProductGUID(QStringLiteral("{8d2f3c61-7101-4b5e-9a0c-3e5d7101b0a1}"));

TmcHIDProduct::TmcHIDProduct(TmcHIDManager *AManager, const TmcProductModel &AModel, TmcClock &AClock)
    : FUid(NewObjectUid()), FModel(AModel), FClock(AClock), FProdEnumChangeStartTime(QDateTime::currentDateTime()), FManager(AManager)
{
}

TmcHIDProduct::~TmcHIDProduct()
{
    // Waits for the calls that other threads are making on it.
    FLifetime->Advance(TmcProductLifetime::TState::Freeing);
    {
        // The list is copied so a notifier may call RemoveDestroyNotification from
        // ProductDestroying. The lock is recursive, so that nested call on the same thread does
        // not deadlock.
        std::lock_guard lock(NotifierLock());
        const auto notifiers = FNotifiers;
        for (TmcHIDProductNotifier *n : notifiers)
            n->ProductDestroying(this);
        FNotifiers.clear();
    }
    // Each transport stops its reader and takes itself out of the list.
    while (!FDevices.empty())
        delete FDevices.front();
    // Leaving the manager's list is what lets the manager's ClearProducts loop end.
    if (FManager)
        FManager->RemoveProduct(this);
}

// Called only when the product is created, so the identity is that of its first interface; later
// interfaces join without changing it.
void TmcHIDProduct::SetIdentity(const hid::HidDeviceInfo &Info)
{
    FDescription = Info.product;
    FSerialNumber = Info.serialNumber;
    FManufacturer = Info.manufacturer;
    FProductID = Info.productId;
    FVendorID = Info.vendorId;
}

void TmcHIDProduct::MarkUnloading()
{
    // Idempotent: when a further interface leaves, the lifetime and the change time stay as they
    // were.
    if (FProdEnumStatus == pes_Unloading)
        return;
    // Before any transport goes: calls under way finish first, later ones find it gone.
    FLifetime->Advance(TmcProductLifetime::TState::Unloading);
    FProdEnumStatus = pes_Unloading;
    FProdEnumChangeStartTime = QDateTime::currentDateTime();
}

// ---- transports --------------------------------------------------------------------

TmcHIDDevice *TmcHIDProduct::AddHidDevice(std::unique_ptr<hid::HidDevice> HidDevice)
{
    // The transport is listed before its input starts. The three loads then run after every new
    // transport, and each returns early until the product is complete, so the records are read
    // once the completing interface arrives.
    auto *device = new TmcHIDDevice(this, FClock);
    device->Attach(std::move(HidDevice));
    FDevices.push_back(device);
    device->AttachInput();
    LoadRealProductID();
    LoadDeviceDetails();
    LoadCapabilities();
    return device;
}

TmcHIDDevice *TmcHIDProduct::FindDevice(std::uint32_t InstanceId) const
{
    // Returns the transport with the platform instance id given, or nullptr when no transport of
    // this product has it.
    const auto it = std::find_if(FDevices.begin(), FDevices.end(), [InstanceId](TmcHIDDevice *d) { return d->InstanceId() == InstanceId; });
    return it == FDevices.end() ? nullptr : *it;
}

void TmcHIDProduct::RemoveDevice(TmcHIDDevice *ADevice) { std::erase(FDevices, ADevice); }

TmcHIDDevice *TmcHIDProduct::FeatureDevice() const
{
    if (IsGone())
        return nullptr;
    // The first transport with a non-zero feature report size carries commands. A gone product
    // reports none, so no command starts while it is unloading.
    const auto it = std::find_if(FDevices.begin(), FDevices.end(), [](TmcHIDDevice *d) { return d->FeatureReportSize() != 0; });
    return it == FDevices.end() ? nullptr : *it;
}

TmcHIDDevice &TmcHIDProduct::RequireFeatureDevice() const
{
    // A gone product raises the same ENODEV error a vanished transport would, with the product's
    // name as context.
    if (IsGone())
        WithErrorContext(Name(), [] { TmcHIDDevice::RaiseGone("SET"); });
    TmcHIDDevice *device = FeatureDevice();
    if (!device)
        throw EHIDException(QStringLiteral("SET FEATURE ERROR: Invalid feature report size."),
                            Error(ErrorKind::NotFound, QStringLiteral("%1: no interface of the device carries commands").arg(Name())));
    return *device;
}

TmcHIDDevice *TmcHIDProduct::InputDevice() const
{
    if (IsGone())
        return nullptr;
    const auto it = std::find_if(FDevices.begin(), FDevices.end(), [](TmcHIDDevice *d) { return d->InputReportSize() != 0; });
    return it == FDevices.end() ? nullptr : *it;
}

// A bootloader needs only the command transport; a normal device also needs one that delivers
// input reports.
bool TmcHIDProduct::IsComplete() const
{
    if (!FeatureDevice())
        return false;
    return InputDevice() != nullptr || IsBootloader();
}

QString TmcHIDProduct::Name() const
{
    // Prefers the command transport's name with its node. Without one, it falls back to the vendor
    // and product ids and the description.
    if (const TmcHIDDevice *device = FeatureDevice())
        return device->Name();
    return QStringLiteral("device %1:%2 (%3)").arg(VendorIDStr(), ProductIDStr(), FDescription);
}

bool TmcHIDProduct::IsLegacyProduct() const { return FProductID == LegacyProductID || FProductID == LegacyBootloaderID; }

// ---- specifications ----------------------------------------------------------------

void TmcHIDProduct::GetSpecs(TmcHIDProductSpecs &Specs) const
{
    BaseSpecs(Specs);
    // Capabilities override the base specs only when they were read and their CapVersion is 1.
    // Otherwise BaseSpecs alone decides.
    if (FDevCapsLoaded && FDevCaps.CapVersion == 1) {
        Specs.ButtonCount = FDevCaps.NumButtons;
        Specs.LedCount = FDevCaps.NumLeds;
        Specs.HasMicrophone = FDevCaps.hasFeature(cfMicrophone);
        Specs.HasSpeaker = FDevCaps.hasFeature(cfSpeaker);
        Specs.IsBootloader = FDevCaps.IsBootloader == 1;
    }
}

TmcHIDProductSpecs TmcHIDProduct::Specs() const
{
    TmcHIDProductSpecs s;
    GetSpecs(s);
    return s;
}

QString TmcHIDProduct::GetLedDescription(int Index) const
{
    // An out-of-range index gives an empty string instead of throwing.
    if (Index < 0 || Index >= static_cast<int>(MaxLedDescriptions))
        return {};
    return Specs().LedDescription[static_cast<std::size_t>(Index)];
}

std::uint16_t TmcHIDProduct::ProductID() const
{
    // A bootloader reports the product id of its model once that id was read from its details.
    // Until then, and for a normal device, it reports the interface's own id.
    return IsBootloader() && FRealProductID != 0 ? FRealProductID : FProductID;
}

// Unlike ProductID(), this uses the interface's own id, so the firmware folder of a bootloader
// carries the bootloader's id.
QString TmcHIDProduct::ProductIDStr() const { return HexID(FProductID); }
QString TmcHIDProduct::VendorIDStr() const { return HexID(FVendorID); }

TFirmwareBounds TmcHIDProduct::GetFirmwareBounds() const
{
    // The specs' bounds are kept only when the catalogue has no model for ProductID().
    TFirmwareBounds bounds = Specs().FirmwareBounds;
    // A bootloader writes the flash of the model it belongs to.
    if (const TmcProductModel *model = ProductClassFor(ProductID()))
        bounds = model->FirmwareBounds;
    return bounds;
}

QString TmcHIDProduct::FirmwareUpdateFolder() const { return FirmwareFolder(true) + VendorIDStr() + ProductIDStr(); }

QString TmcHIDProduct::SerialNumber() const
{
    // The interface's serial string wins unless it is empty or all spaces. Otherwise the details
    // record's bytes are used with zeros and spaces dropped, so 'A','1',0,' ' gives "A1".
    if (std::any_of(FSerialNumber.begin(), FSerialNumber.end(), [](QChar c) { return c != QLatin1Char(' '); }))
        return FSerialNumber;
    QString serial;
    for (std::uint8_t b : FDDRec.DevSerialNumber) {
        if (b != 0 && b != ' ')
            serial.append(QChar::fromLatin1(static_cast<char>(b)));
    }
    return serial;
}

// ---- commands ------------------------------------------------------------------------

void TmcHIDProduct::sendCommand(std::uint8_t Command, TParamRec &Rec, bool Wait)
{
    // The record is cleared and given Command before sending, so whatever the caller passed in is
    // discarded. When Wait is set, it holds the answer afterwards.
    Rec = TParamRec::cleared(Command);
    RequireFeatureDevice().DeviceSendFeature(Rec, Wait);
}

void TmcHIDProduct::LoadCapabilities()
{
    // Legacy products never read capabilities. The others read them once, and only after the
    // product is complete.
    if (IsLegacyProduct() || !IsComplete() || FDevCapsLoaded)
        return;
    // The valid flag is set before the read and cleared on failure. The loaded flag is set either
    // way, so a failing device is not asked again until ForceUpdateCapabilities.
    FDevCapsValid = true;
    try {
        TParamRec rec;
        sendCommand(cmdGetCapabilities, rec, true);
        // Only the leading DevCapabilityRecSize bytes of the answer are decoded.
        FDevCaps = decodeDevCapabilityRec(std::span(rec.Data).first<DevCapabilityRecSize>());
    } catch (const std::exception &e) {
        LogSwallowed(lcKestoProduct(), QStringLiteral("reading the capabilities of %1").arg(Name()), e);
        // A CapVersion of 0 keeps GetSpecs from using any stale capability field.
        FDevCaps.CapVersion = 0;
        FDevCapsValid = false;
    }
    FDevCapsLoaded = true;
}

void TmcHIDProduct::ForceUpdateCapabilities()
{
    FDevCapsLoaded = false;
    LoadCapabilities();
}

void TmcHIDProduct::LoadDeviceDetails()
{
    if (!IsComplete() || FDDRecLoaded)
        return;
    // A legacy product is not asked. Its record is synthesized with the legacy ids,
    // LegacyProductGUID and five configurable parts, and counts as valid.
    if (IsLegacyProduct()) {
        resetDetailIdentity(FDDRec, LegacyProductID, LegacyBootloaderID);
        FDDRec.ProductGUID = LegacyProductGUID;
        FDDRec.NumConfigComp = 5;
        FDDRecValid = true;
    } else {
        FDDRecValid = false;
        try {
            // A record is accepted only when its decoded magic is GenuineMagic. After the last
            // failed attempt, FDDRec keeps that last decode and FDDRecValid stays false.
            for (int attempt = 0; attempt < DetailReadAttempts; ++attempt) {
                TDevDetailImage image{};
                // IsComplete at the top found a command transport, which FeatureDevice() returns
                // here.
                FeatureDevice()->ReadDevDetails(image);
                UnscrambleDetails(image);
                FDDRec = decodeDevDetails(image);
                if (FDDRec.MagicID == GenuineMagic) {
                    FDDRecValid = true;
                    break;
                }
                FClock.Sleep(DetailRetryDelayMs);
            }
        } catch (const std::exception &e) {
            LogSwallowed(lcKestoProduct(), QStringLiteral("reading the details record of %1").arg(Name()), e);
            // On an exception, the identity is rebuilt from ProductID() and KXBootloaderID.
            // ProductGUID keeps whatever an earlier decode left.
            resetDetailIdentity(FDDRec, ProductID(), KXBootloaderID);
            FDDRecValid = false;
        }
    }
    // The loaded flag is set whatever the outcome, so GetDevDetails serves the cache without
    // retrying. ForceUpdateDeviceDetails clears the flag to read again.
    FDDRecLoaded = true;
}

void TmcHIDProduct::LoadRealProductID()
{
    // The id is read once, from a complete bootloader's details. If that read threw,
    // FRealProductID was still 0, so the reset record holds the bootloader's own id, and that id
    // becomes FRealProductID.
    if (IsBootloader() && IsComplete() && FRealProductID == 0)
        FRealProductID = GetDevDetails().ProductID;
}

TDevDetailRec TmcHIDProduct::GetDevDetails()
{
    if (!FDDRecLoaded)
        LoadDeviceDetails();
    return FDDRec;
}

bool TmcHIDProduct::ForceUpdateDeviceDetails()
{
    FDDRecLoaded = false;
    LoadDeviceDetails();
    return FDDRecValid;
}

void TmcHIDProduct::SaveDevDetails(const TDevDetailRec &DevDetailBuf)
{
    // The record is encoded and scrambled, the reverse of the read path, and read back afterwards
    // so the cache matches what the device stored.
    TDevDetailImage image = encodeDevDetails(DevDetailBuf);
    ScrambleDetails(image);
    qCInfo(lcKestoProduct, "%s: writing the details record", qUtf8Printable(Name()));
    WithErrorContext(QStringLiteral("writing the details record"), [&] { RequireFeatureDevice().WriteDevDetails(image); });
    ForceUpdateDeviceDetails();
}

bool TmcHIDProduct::GetMCUInfo(TMCUInfoRec &Info)
{
    try {
        TParamRec rec;
        sendCommand(cmdGetMCUInfo, rec, true);
        // On failure, Info is left untouched and false is returned.
        Info = decodeMCUInfoRec(std::span(rec.Data).first<MCUInfoRecSize>());
        return true;
    } catch (const std::exception &e) {
        LogSwallowed(lcKestoProduct(), QStringLiteral("reading the MCU information of %1").arg(Name()), e);
        return false;
    }
}

// ---- versions ------------------------------------------------------------------------

std::uint32_t TmcHIDProduct::QueryVersion()
{
    try {
        TParamRec rec;
        sendCommand(cmdGetVersion, rec, true);
        // Data[0] becomes the low byte, Data[1] the next, and the build number the upper 16 bits.
        // So 03 02 00 2A gives 0x002A0203, which VersionText shows as 3.2.42.
        const std::uint32_t build = rec.Data[2] * 0x100u + rec.Data[3]; // high byte first
        return rec.Data[0] + rec.Data[1] * 0x100u + build * 0x10000u;
    } catch (const std::exception &e) {
        LogSwallowed(lcKestoProduct(), QStringLiteral("reading the version of %1").arg(Name()), e);
        // 0 doubles as the failure value.
        return 0;
    }
}

// A bootloader is never asked and reports 0.
std::uint32_t TmcHIDProduct::FirmwareVersion() { return IsBootloader() ? 0 : QueryVersion(); }

QString TmcHIDProduct::VersionText(std::uint32_t V)
{
    // With no build number, meaning a value below 0x10000, only two parts are shown.
    if (V >= 0x10000)
        return QStringLiteral("%1.%2.%3").arg(V & 0xFF).arg((V >> 8) & 0xFF).arg(V >> 16);
    return QStringLiteral("%1.%2").arg(V & 0xFF).arg((V >> 8) & 0xFF);
}

QString TmcHIDProduct::FirmwareVersionStr()
{
    const std::uint32_t v = FirmwareVersion();
    // A zero low byte without a build number reads as not available. This covers 0, the value of a
    // failed query and of a bootloader.
    if (v < 0x10000 && (v & 0xFF) == 0)
        return QStringLiteral("(not available)");
    return VersionText(v);
}

QString TmcHIDProduct::BootloaderVersionStr()
{
    const TDevDetailRec details = GetDevDetails();
    std::uint32_t v;
    // A bootloader whose record has no version is asked directly. Otherwise the two bytes of
    // BLVersion are swapped into place: 0x0102 with BLBuildNo 5 gives 0x00050201, shown as 1.2.5.
    if (details.BLVersion == 0 && IsBootloader())
        v = QueryVersion();
    else
        v = (details.BLVersion >> 8) + (details.BLVersion & 0xFFu) * 0x100u + details.BLBuildNo * 0x10000u;
    return VersionText(v);
}

int TmcHIDProduct::HardwareVersion() { return GetDevDetails().HardwareVersion; }

QString TmcHIDProduct::HardwareVersionStr()
{
    // A dot follows the first digit and at most four more digits are kept: 123 gives "1.23" and
    // 1234567 gives "1.2345". A single digit comes back as is.
    const QString s = QString::number(HardwareVersion());
    if (s.size() < 2)
        return s;
    return s.left(1) + QLatin1Char('.') + s.mid(1, 4);
}

int TmcHIDProduct::ConfigurablePartCount() { return GetDevDetails().NumConfigComp; }

// ---- action table ------------------------------------------------------------------

std::optional<QByteArray> TmcHIDProduct::GetActionsDataFromDevice()
{
    // A bootloader has no action table, which is reported as an empty optional instead of an
    // exception.
    if (IsBootloader())
        return std::nullopt;
    // The buffer is sized to ActionTableSize, and that size is also announced to ReadBlock. The
    // result is then cut to the bytes actually placed.
    const int size = ActionTableSize();
    QByteArray data(size, '\0');
    const int n = WithErrorContext(QStringLiteral("reading the action table"), [&] {
        return RequireFeatureDevice().ReadBlock(std::span(reinterpret_cast<std::uint8_t *>(data.data()), static_cast<std::size_t>(size)),
                                                cmdReadActions, static_cast<std::uint32_t>(size));
    });
    data.truncate(n);
    qCInfo(lcKestoProduct, "%s: read the action table, %d bytes", qUtf8Printable(Name()), n);
    return data;
}

void TmcHIDProduct::SetActionsDataToDevice(const QByteArray &AData)
{
    qCInfo(lcKestoProduct, "%s: writing the action table, %lld bytes", qUtf8Printable(Name()), static_cast<long long>(AData.size()));
    WithErrorContext(QStringLiteral("writing the action table"), [&] {
        // The store command follows only a complete block write, inside the same error context, so
        // a write that throws never reaches the store.
        RequireFeatureDevice().WriteBlock(
            std::span(reinterpret_cast<const std::uint8_t *>(AData.constData()), static_cast<std::size_t>(AData.size())), cmdWriteActions);
        TParamRec rec;
        sendCommand(cmdStoreActions, rec, true);
    });
}

void TmcHIDProduct::SetActionsDataToDevice(const QVariant &AData)
{
    // Only a variant holding a byte array is accepted; anything else throws before the device is
    // touched.
    if (AData.typeId() != QMetaType::QByteArray)
        throw Exception(QStringLiteral("Invalid variant type: the action table must be an array of bytes"),
                        Error(ErrorKind::Invalid, QStringLiteral("the action table must be an array of bytes")));
    SetActionsDataToDevice(AData.toByteArray());
}

// ---- immediate actions --------------------------------------------------------------

void TmcHIDProduct::ExecuteAction(const TmcDeviceAction &Action)
{
    TParamRec rec = TParamRec::cleared(cmdExecuteAction);
    // The action's record bytes go to the start of the command data; the rest stays as
    // TParamRec::cleared left it.
    std::copy(Action.Rec().begin(), Action.Rec().end(), rec.Data.begin());
    // Sent without waiting for an answer.
    WithErrorContext(QStringLiteral("executing an action"), [&] { RequireFeatureDevice().DeviceSendFeature(rec, false); });
}

void TmcHIDProduct::UpdateLed(int LedIndex, int LedColor, int BlinkRate)
{
    // Each immediate action is built in its own temporary list and executed at once.
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_none);
    a->SetActionType(at_Led);
    a->SetLedIndex(LedIndex);
    a->SetLedColor(LedColor);
    a->SetLedBlinkRate(BlinkRate);
    ExecuteAction(*a);
}

void TmcHIDProduct::setVolume(const std::function<void(TmcDeviceAction &)> &Configure)
{
    // Builds one volume action and lets each caller set only its own fields before it is executed.
    TmcDeviceActions list;
    TmcDeviceAction *a = list.Add(ot_none);
    a->SetActionType(at_Volume);
    Configure(*a);
    ExecuteAction(*a);
}

void TmcHIDProduct::SetMicState(int Action) { setVolume([&](TmcDeviceAction &a) { a.SetVolMicAction(Action); }); }

void TmcHIDProduct::SetMicVolume(int ALevel)
{
    setVolume([&](TmcDeviceAction &a) {
        a.SetVolMicAction(vtSetLevel);
        a.SetVolMicLevel(ALevel);
    });
}

void TmcHIDProduct::IncMicVolume(int Increment) { setVolume([&](TmcDeviceAction &a) { a.SetVolMicIncrement(Increment); }); }

void TmcHIDProduct::SetSpeakerState(int Action) { setVolume([&](TmcDeviceAction &a) { a.SetVolSpeakerAction(Action); }); }

void TmcHIDProduct::SetSpeakerVolume(int ALevel)
{
    setVolume([&](TmcDeviceAction &a) {
        a.SetVolSpeakerAction(vtSetLevel);
        a.SetVolSpeakerLevel(ALevel);
    });
}

void TmcHIDProduct::IncSpeakerVolume(int Increment)
{
    setVolume([&](TmcDeviceAction &a) { a.SetVolSpeakerIncrement(Increment); });
}

// ---- input and observers -------------------------------------------------------------

void TmcHIDProduct::SetOnInput(TmcHIDInputEvent Handler)
{
    std::lock_guard lock(FOnInputLock);
    FOnInput = std::move(Handler);
}

void TmcHIDProduct::HandleTransportInput(TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size)
{
    // With a manager, the manager picks the thread and then calls DoInputReport. Without one, the
    // report is handled at once on the reader thread.
    if (FManager)
        FManager->RouteInput(this, ADevice, InputReport, Size);
    else
        DoInputReport(ADevice, InputReport, Size);
}

void TmcHIDProduct::DoInputReport(TmcHIDDevice *ADevice, const TJoystickReports &InputReport, int Size)
{
    // The handler is copied under the lock and called outside it. The product's own handler runs
    // first, with the product as both sender and product, then the manager's DoInput.
    TmcHIDInputEvent handler;
    {
        std::lock_guard lock(FOnInputLock);
        handler = FOnInput;
    }
    if (handler)
        handler(this, this, ADevice, InputReport, Size);
    if (FManager)
        FManager->DoInput(this, ADevice, InputReport, Size);
}

std::recursive_mutex &TmcHIDProduct::NotifierLock()
{
    // One recursive lock serves the notifier lists of all products, so nested add or remove calls
    // on the same thread cannot deadlock.
    static std::recursive_mutex lock;
    return lock;
}

void TmcHIDProduct::AddDestroyNotification(TmcHIDProductNotifier *ANotifier)
{
    std::lock_guard lock(NotifierLock());
    // A notifier is registered at most once, however often it is added.
    if (std::find(FNotifiers.begin(), FNotifiers.end(), ANotifier) == FNotifiers.end())
        FNotifiers.push_back(ANotifier);
}

void TmcHIDProduct::RemoveDestroyNotification(TmcHIDProductNotifier *ANotifier)
{
    std::lock_guard lock(NotifierLock());
    // Removing a notifier that was never added changes nothing.
    std::erase(FNotifiers, ANotifier);
}

} // namespace kesto
