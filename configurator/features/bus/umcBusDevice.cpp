/*
 * Serves one device's bus calls. The constructor reads the product's identity once into the fields
 * the properties return. Each call slot runs its work inside Answer, which turns any thrown
 * failure into a logged error reply. The work checks the device with Present (or PresentWith for
 * audio) before touching it, refuses bad arguments by throwing through Refuse, and passes kit
 * results through Check, which maps the kit's error kind to a bus error name. Calls that change
 * the device ask Present again afterwards, so a device that left during the call answers
 * DeviceGone instead of success.
 */
#include "umcBusDevice.h"

#include "umcBusLog.h"
#include "umcBusNames.h"
#include "umcProfiles.h"

#include "umcExceptions.h"

#include <algorithm>

namespace kesto::configurator {

namespace {

// What a call answers with when it fails.
struct TBusFailure {
    QString Name;
    QString Message;
};

// The kit's message and, from its error kind, our error name.
void Check(HRESULT hr, const char *What)
{
    // A succeeded HRESULT returns at once; for a failed one the kit's failure is taken, with What
    // naming the call, and thrown as a TBusFailure for the surrounding Answer to catch.
    if (SUCCEEDED(hr))
        return;
    const TKitFailure failure = TakeKitFailure(hr, What);
    throw TBusFailure{BusErrorNameOfKind(failure.Kind), failure.Message};
}

// Refuse always throws, so code after it in a work lambda runs only when the check passed.
[[noreturn]] void Refuse(const QString &Name, const QString &Message)
{
    throw TBusFailure{Name, Message};
}

} // namespace

TBusDevice::TBusDevice(TKitObjects &Kit, const ProductPtr &Product, QObject *Parent)
    : QObject(Parent), FKit(Kit), FProduct(Product)
{
    IkdProduct *p = FProduct.Get();
    FUID = KitValue(p, &IkdProduct::get_UID, "UID");
    // ProductIDStr is parsed as hexadecimal, so "1a2b" gives 0x1A2B = 6699, and text that does not
    // parse gives 0; ApplicationProductId comes from the numeric ProductID member instead.
    FProductId = ushort(KitText(p, &IkdProduct::get_ProductIDStr, "ProductIDStr").toUShort(nullptr, 16));
    FApplicationProductId = ushort(KitValue(p, &IkdProduct::get_ProductID, "ProductID"));
    FVendorId = ushort(KitValue(p, &IkdProduct::get_VendorID, "VendorID"));
    FSerialNumber = KitText(p, &IkdProduct::get_SerialNumber, "SerialNumber");
    FDescription = KitText(p, &IkdProduct::get_Description, "Description");
    FManufacturer = KitText(p, &IkdProduct::get_Manufacturer, "Manufacturer");
    FFirmwareVersion = KitText(p, &IkdProduct::get_FirmwareVersionStr, "FirmwareVersionStr");
    FIsBootloader = KitBool(p, &IkdProduct::get_IsBootloader, "IsBootloader");
    FButtonCount = int(KitValue(p, &IkdProduct::get_ButtonCount, "ButtonCount"));
    FLedCount = int(KitValue(p, &IkdProduct::get_LedCount, "LedCount"));
    FHasMicrophone = KitBool(p, &IkdProduct::get_HasMicrophone, "HasMicrophone");
    FHasSpeaker = KitBool(p, &IkdProduct::get_HasSpeaker, "HasSpeaker");
}

// The exceptions are caught in order: a TBusFailure keeps its own error name, while the program's
// Exception and any other std::exception become Failed. Every failure is logged with the serial
// number, but the error reply is sent only when the slot was invoked from D-Bus. A direct C++ call
// therefore just gets whatever the caller's result holds, such as the empty QByteArray from
// ReadActions.
void TBusDevice::Answer(const std::function<void()> &Work)
{
    QString name;
    QString message;
    try {
        Work();
        // Success returns here, so the logging below runs only for a caught failure.
        return;
    } catch (const TBusFailure &failure) {
        name = failure.Name;
        message = failure.Message;
    } catch (const Exception &e) {
        name = BusError::Failed;
        message = e.Message();
    } catch (const std::exception &e) {
        name = BusError::Failed;
        message = QString::fromUtf8(e.what());
    }
    qCInfo(lcBus).noquote() << FSerialNumber << "call failed:" << name << message;
    if (calledFromDBus())
        sendErrorReply(name, message);
}

IkdProduct *TBusDevice::Present() const
{
    // A product that has gone answers every member without doing anything.
    if (!ProductIsValid(FProduct.Get()))
        Refuse(BusError::DeviceGone, QStringLiteral("The device %1 is no longer connected.").arg(FSerialNumber));
    return FProduct.Get();
}

QByteArray TBusDevice::ReadActions()
{
    QByteArray profile;
    Answer([&] {
        IkdProduct *p = Present();
        if (FIsBootloader)
            Refuse(BusError::NotSupported, QStringLiteral("The device %1 is in bootloader mode: it has no action table.").arg(FSerialNumber));
        Variant data;
        Check(p->GetDeviceActionsData(data.Put()), "GetDeviceActionsData");
        if (data.Get()->vt == VT_NULL || data.Get()->vt == VT_EMPTY)
            Present(); // gone during the read; otherwise an empty table
        // Read into a list and saved as the action editor saves a profile.
        const ActionsPtr list = ActionsFromRawData(FKit, *data.Get());
        // The profile is assigned only after every step succeeded, so any failure leaves
        // ReadActions returning an empty array.
        profile = ProfileFileBytesOf(list.Get());
    });
    return profile;
}

void TBusDevice::WriteActions(const QByteArray &Profile)
{
    Answer([&] {
        IkdProduct *p = Present();
        if (FIsBootloader)
            Refuse(BusError::NotSupported, QStringLiteral("The device %1 is in bootloader mode: it has no action table.").arg(FSerialNumber));
        // Judged as the action editor judges a profile file before anything reaches the device.
        const TProfileFileData file = ParseProfileFile(Profile);
        if (file.State != TProfileFileData::Readable)
            Refuse(BusError::InvalidArguments, QStringLiteral("The bytes are not a profile file (header, size or records do not add up)."));
        // Reading stops at the closing record: what follows it would be lost without a word.
        const qsizetype records = ActionRecords(file.Data).size();
        // Bytes after the last record are accepted only as zero padding. For example, with records
        // ending at byte 100 of a 128-byte file, bytes 100 to 127 must all be zero, or the whole
        // profile is refused.
        if (std::any_of(file.Data.cbegin() + records, file.Data.cend(), [](char c) { return c != 0; }))
            Refuse(BusError::InvalidArguments, QStringLiteral("The profile holds data after its closing record."));
        const ActionsPtr list = ActionsFromRawData(FKit, *Variant::FromBytes(file.Data).Get());
        // The list is compared with this product's record and button counts before any raw data is
        // made for the device.
        if (!ActionsFitProduct(list.Get(), p))
            Refuse(BusError::InvalidArguments,
                   QStringLiteral("The profile is not one of this device: it needs more records or buttons than the device has."));
        Variant data;
        Check(list->GetRawData(data.Put()), "GetRawData");
        // The raw data is built first, and Present is asked just before the write, so a device
        // that left meanwhile answers DeviceGone rather than taking a write that does nothing.
        Present();
        Check(p->SetDeviceActionsData(*data.Get()), "SetDeviceActionsData");
        qCInfo(lcBus).noquote() << FSerialNumber << "action table written through the bus";
        // The signal carries the serial number so the listener can tell which device's table
        // changed.
        Q_EMIT actionsWritten(FSerialNumber);
    });
}

void TBusDevice::SetLed(int Index, int Color, int BlinkRate)
{
    Answer([&] {
        IkdProduct *p = Present();
        if (FLedCount == 0)
            Refuse(BusError::NotSupported, QStringLiteral("The device %1 has no LEDs.").arg(FSerialNumber));
        // The index is checked only after the device is known to have LEDs, so a device with none
        // answers NotSupported rather than InvalidArguments. With 4 LEDs, indexes 0 to 3 pass and
        // 4 is refused.
        if (Index < 0 || Index >= FLedCount)
            Refuse(BusError::InvalidArguments,
                   QStringLiteral("LED %1 does not exist: the device has %2 LEDs (0 to %3).").arg(Index).arg(FLedCount).arg(FLedCount - 1));
        // Only values from KDLC_OFF to KDLC_WHITE are cast to KDLEDCOLOR below.
        if (Color < KDLC_OFF || Color > KDLC_WHITE)
            Refuse(BusError::InvalidArguments, QStringLiteral("Colour %1 is not one of 0 (off) to 7 (white).").arg(Color));
        if (BlinkRate < 0 || BlinkRate > 255)
            Refuse(BusError::InvalidArguments, QStringLiteral("Blink rate %1 is not one of 0 to 255.").arg(BlinkRate));
        Check(p->UpdateLed(Index, KDLEDCOLOR(Color), BlinkRate), "UpdateLed");
        // A gone product accepts UpdateLed without acting, so asking again afterwards turns that
        // silent call into DeviceGone.
        Present();
    });
}

IkdProduct *TBusDevice::PresentWith(bool Speaker) const
{
    IkdProduct *p = Present();
    // Speaker picks the capability that is needed: true needs FHasSpeaker and false needs
    // FHasMicrophone, and the missing one is named in the message.
    if (Speaker ? !FHasSpeaker : !FHasMicrophone)
        Refuse(BusError::NotSupported, QStringLiteral("The device %1 has no %2.")
                                           .arg(FSerialNumber, Speaker ? QStringLiteral("speaker") : QStringLiteral("microphone")));
    return p;
}

void TBusDevice::Audio(bool Speaker, const char *What, HRESULT (IkdProduct::*Member)())
{
    Answer([&] {
        // The member is called through the pointer-to-member on the product PresentWith returned,
        // and What names it in a kit failure.
        Check((PresentWith(Speaker)->*Member)(), What);
        Present();
    });
}

void TBusDevice::Volume(bool Speaker, int Percent)
{
    Answer([&] {
        IkdProduct *p = PresentWith(Speaker);
        if (Percent < 0 || Percent > 100)
            Refuse(BusError::InvalidArguments, QStringLiteral("Volume %1 is not one of 0 to 100 percent.").arg(Percent));
        if (Speaker)
            Check(p->SpeakerSetVolume(Percent), "SpeakerSetVolume");
        else
            Check(p->MicrophoneSetVolume(Percent), "MicrophoneSetVolume");
        Present();
    });
}

void TBusDevice::SetMicrophoneMuted(bool Muted)
{
    // Muted chooses between Mute and Unmute, and both report kit failures under the name
    // "Microphone".
    Audio(false, "Microphone", Muted ? &IkdProduct::MicrophoneMute : &IkdProduct::MicrophoneUnmute);
}

void TBusDevice::ToggleMicrophoneMute() { Audio(false, "MicrophoneToggleMute", &IkdProduct::MicrophoneToggleMute); }

void TBusDevice::SetSpeakerMuted(bool Muted)
{
    Audio(true, "Speaker", Muted ? &IkdProduct::SpeakerMute : &IkdProduct::SpeakerUnmute);
}

void TBusDevice::ToggleSpeakerMute() { Audio(true, "SpeakerToggleMute", &IkdProduct::SpeakerToggleMute); }

void TBusDevice::SetMicrophoneVolume(int Percent) { Volume(false, Percent); }

void TBusDevice::SetSpeakerVolume(int Percent) { Volume(true, Percent); }

} // namespace kesto::configurator
