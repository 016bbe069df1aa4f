// MyKestoMic on the session bus: owns the name com.vantrelspeech.Kesto while the program runs,
// offers the device list at /com/vantrelspeech/Kesto (this object, through the adaptor made
// from com.vantrelspeech.Kesto.Manager.xml) and one object per device below it. It keeps a kit
// manager of its own and hears the kit's events in the order the kit raises them, on the GUI
// thread. Without a session bus, or with the name taken, the program runs without it.
#pragma once

#include "umcCommandDB.h"
#include "umcKitClient.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kesto::configurator {

class TBusDevice;

class TBusService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QDBusObjectPath> Devices READ GetDevices)
public:
    // Makes the kit manager (its failure is thrown) and lists the devices present. Nothing is
    // on a bus before Start.
    explicit TBusService(TKitObjects &Kit, QObject *Parent = nullptr, const QString &CommandsPath = CommandsFile());
    ~TBusService() override;

    // The session bus, when the session has one (logged when not): asked before a service is
    // made, so that a program without a bus opens no kit manager for it.
    static std::optional<QDBusConnection> SessionBus();

    // Registers the objects on Connection and asks for the name: false (logged) when the
    // connection is not up or the name is taken; the objects are withdrawn then.
    bool Start(QDBusConnection Connection);

public Q_SLOTS:
    QList<QDBusObjectPath> GetDevices() const;

Q_SIGNALS:
    void DeviceAdded(const QDBusObjectPath &device);
    void DeviceRemoved(const QDBusObjectPath &device);
    // A device's action table was written through the bus.
    void actionsWritten(const QString &serial);

private:
    struct TEntry {
        QString Path;
        TBusDevice *Device;
    };
    void Add(const ProductPtr &Product);
    void Remove(const ProductPtr &Product);
    std::vector<TEntry>::const_iterator FindEntry(const ProductPtr &Product) const;
    TBusDevice *Find(const ProductPtr &Product) const;
    QString FreePath(const QString &Serial) const;
    bool Register(const TEntry &Entry);
    void DevicesChanged();
    QString Words(int CommandId);

    TKitObjects &FKit;
    ManagerPtr FManager;
    std::unique_ptr<TKitEvents> FEvents;
    TCommandDB FCommandDB;
    std::vector<TEntry> FDevices; // in arrival order
    std::optional<QDBusConnection> FConnection;
};

} // namespace kesto::configurator
