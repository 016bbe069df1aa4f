// One connected device on the session bus: its identity, read once when it arrived, the
// calls that reach it through the kit, and the signals of its buttons. The adaptor made
// from com.vantrelspeech.Kesto.Device.xml exposes what is declared there; failures answer
// with our error names (umcBusNames.h) and the kit's message.
#pragma once

#include "umcKitClient.h"

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>

namespace kesto::configurator {

class TBusDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(ushort ProductId READ ProductId)
    Q_PROPERTY(ushort ApplicationProductId READ ApplicationProductId)
    Q_PROPERTY(ushort VendorId READ VendorId)
    Q_PROPERTY(QString SerialNumber READ SerialNumber)
    Q_PROPERTY(QString Description READ Description)
    Q_PROPERTY(QString Manufacturer READ Manufacturer)
    Q_PROPERTY(QString FirmwareVersion READ FirmwareVersion)
    Q_PROPERTY(bool IsBootloader READ IsBootloader)
    Q_PROPERTY(int ButtonCount READ ButtonCount)
    Q_PROPERTY(int LedCount READ LedCount)
    Q_PROPERTY(bool HasMicrophone READ HasMicrophone)
    Q_PROPERTY(bool HasSpeaker READ HasSpeaker)

public:
    // Reads the identity now; kit errors are thrown (a device gone before it was listed).
    TBusDevice(TKitObjects &Kit, const ProductPtr &Product, QObject *Parent = nullptr);

    const ProductPtr &Product() const { return FProduct; }
    LONG UID() const { return FUID; }

    ushort ProductId() const { return FProductId; }
    ushort ApplicationProductId() const { return FApplicationProductId; }
    ushort VendorId() const { return FVendorId; }
    QString SerialNumber() const { return FSerialNumber; }
    QString Description() const { return FDescription; }
    QString Manufacturer() const { return FManufacturer; }
    QString FirmwareVersion() const { return FFirmwareVersion; }
    bool IsBootloader() const { return FIsBootloader; }
    int ButtonCount() const { return FButtonCount; }
    int LedCount() const { return FLedCount; }
    bool HasMicrophone() const { return FHasMicrophone; }
    bool HasSpeaker() const { return FHasSpeaker; }

public Q_SLOTS:
    QByteArray ReadActions();
    void WriteActions(const QByteArray &Profile);
    void SetLed(int Index, int Color, int BlinkRate);
    void SetMicrophoneMuted(bool Muted);
    void ToggleMicrophoneMute();
    void SetMicrophoneVolume(int Percent);
    void SetSpeakerMuted(bool Muted);
    void ToggleSpeakerMute();
    void SetSpeakerVolume(int Percent);

Q_SIGNALS:
    void Button(int event, int button);
    void JoystickButtons(uint mask);
    void VoiceCommand(int id, const QString &words);
    void MicControl(int mode);
    // A table written through the bus (for the settings window).
    void actionsWritten(const QString &serial);

private:
    // Runs Work; a failure becomes the call's error reply.
    void Answer(const std::function<void()> &Work);
    // The product while it is there; DeviceGone otherwise.
    IkdProduct *Present() const;
    // The product while it is there and has the speaker (or microphone); NotSupported otherwise.
    IkdProduct *PresentWith(bool Speaker) const;
    void Audio(bool Speaker, const char *What, HRESULT (IkdProduct::*Member)());
    void Volume(bool Speaker, int Percent);

    TKitObjects &FKit;
    ProductPtr FProduct;
    LONG FUID = 0;
    ushort FProductId = 0;
    ushort FApplicationProductId = 0;
    ushort FVendorId = 0;
    QString FSerialNumber;
    QString FDescription;
    QString FManufacturer;
    QString FFirmwareVersion;
    bool FIsBootloader = false;
    int FButtonCount = 0;
    int FLedCount = 0;
    bool FHasMicrophone = false;
    bool FHasSpeaker = false;
};

} // namespace kesto::configurator
