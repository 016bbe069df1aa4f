/*
 * Runs the session-bus service. The constructor makes a kit manager, hooks its events and lists
 * the products already present as TBusDevice objects; Start then registers the manager object and
 * each device at its path and asks for the service name. Later arrivals and removals go through
 * Add and Remove, which keep FDevices in step with the bus and emit DeviceAdded, DeviceRemoved and
 * a PropertiesChanged for Devices. Device events from the kit are routed to the matching
 * TBusDevice's signals. Without a connection the list is still kept, but nothing is registered or
 * signalled.
 */
#include "umcBusService.h"

#include "umcBusDevice.h"
#include "umcBusLog.h"
#include "umcBusNames.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"

#include "dbusDeviceAdaptor.h"
#include "dbusManagerAdaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Messages below warning level are off by default, so the qCInfo lines of this service appear only
// when kesto.bus is enabled.
Q_LOGGING_CATEGORY(lcBus, "kesto.bus", QtWarningMsg)

namespace kesto::configurator {

TBusService::TBusService(TKitObjects &Kit, QObject *Parent, const QString &CommandsPath)
    : QObject(Parent), FKit(Kit), FCommandDB(CommandsPath)
{
    // Registered so that the Devices property and GetDevices, both of type QList<QDBusObjectPath>,
    // can be carried by the meta-type system.
    qRegisterMetaType<QList<QDBusObjectPath>>();
    // The adaptor is made with this object as its parent and exposes its slots and signals under
    // the manager interface.
    new TBusManagerAdaptor(this);
    FManager = FKit.CreateManager();
    FEvents = std::make_unique<TKitEvents>(FManager);
    connect(FEvents.get(), &TKitEvents::productAdded, this, HandlingExceptions(&TBusService::Add, this));
    connect(FEvents.get(), &TKitEvents::productRemoved, this, HandlingExceptions(&TBusService::Remove, this));
    connect(FEvents.get(), &TKitEvents::buttonEvent, this, [this](const ProductPtr &p, int event, int button) {
        if (TBusDevice *d = Find(p))
            Q_EMIT d->Button(event, button);
    });
    // The third argument of the event is ignored; the command id is looked up in the command
    // database for its words.
    connect(FEvents.get(), &TKitEvents::voiceCommand, this, [this](const ProductPtr &p, int id, int) {
        if (TBusDevice *d = Find(p))
            Q_EMIT d->VoiceCommand(id, Words(id));
    });
    connect(FEvents.get(), &TKitEvents::micControl, this, [this](const ProductPtr &p, int mode, int) {
        if (TBusDevice *d = Find(p))
            Q_EMIT d->MicControl(mode);
    });
    // The joystick event carries the product's facts, not the product: found by serial and id.
    connect(FEvents.get(), &TKitEvents::jsButtonEvent, this, [this](const TIkdProductInfo &info, int mask) {
        for (const TEntry &e : FDevices)
            if (e.Device->SerialNumber() == info.SerialNumber && e.Device->ApplicationProductId() == info.ProductId
                && e.Device->IsBootloader() == info.IsBootloader) {
                // The mask is cut to its low 16 bits before widening, so a mask of -1 reaches the
                // bus as 65535.
                Q_EMIT e.Device->JoystickButtons(uint(quint16(mask)));
                // Only the first device matching serial number, id and bootloader state gets the
                // signal.
                break;
            }
    });

    ComPtr<IkdProducts> products;
    KitCheck(FManager->get_Products(products.Put()), "Products");
    const LONG count = KitValue(products.Get(), &IkdProducts::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ProductPtr product;
        KitCheck(products->get_Item(i, product.Put()), "Item");
        // Add skips products that are invalid or already listed, so a product met twice yields one
        // entry.
        Add(product);
    }
}

TBusService::~TBusService()
{
    // The name is released first, then each device object and the manager object.
    if (FConnection) {
        FConnection->unregisterService(BusServiceName);
        for (const TEntry &e : FDevices)
            FConnection->unregisterObject(e.Path);
        FConnection->unregisterObject(BusManagerPath);
    }
    // FEvents is destroyed before the devices, so no event handler runs while they are being
    // deleted.
    FEvents.reset();
    // The devices were made without a Qt parent and are owned through FDevices, so they are
    // deleted here.
    for (const TEntry &e : FDevices)
        delete e.Device;
}

std::optional<QDBusConnection> TBusService::SessionBus()
{
    // Without an address libdbus would try to start a bus of its own for an X display; only a
    // bus the session already has is used.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A bus is taken to exist when the address variable is set, or else when the socket
    // "<XDG_RUNTIME_DIR>/bus" exists.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists())) {
        qCInfo(lcBus) << "no session bus (DBUS_SESSION_BUS_ADDRESS is not set): the devices are not offered on it";
        return std::nullopt;
    }
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected()) {
        qCInfo(lcBus).noquote() << "no session bus:" << connection.lastError().message() << "- the devices are not offered on it";
        return std::nullopt;
    }
    return connection;
}

bool TBusService::Start(QDBusConnection Connection)
{
    if (!Connection.isConnected()) {
        qCInfo(lcBus).noquote() << "no session bus:" << Connection.lastError().message() << "- the devices are not offered on it";
        return false;
    }
    FConnection = Connection;
    bool ok = Connection.registerObject(BusManagerPath, this);
    for (const TEntry &e : FDevices)
        ok = Register(e) && ok;
    // The name is asked for only when every object registered, so a half-registered service never
    // owns it.
    if (ok && Connection.registerService(BusServiceName)) {
        qCInfo(lcBus).noquote() << "offering" << FDevices.size() << "devices as" << BusServiceName << "on the session bus";
        return true;
    }
    // Most likely another copy of the program on the same bus (another login of this user).
    qCWarning(lcBus).noquote() << "cannot own" << BusServiceName << "on the session bus:"
                               << (Connection.lastError().isValid() ? Connection.lastError().message() : QStringLiteral("the name is taken"))
                               << "- the devices are not offered on it";
    for (const TEntry &e : FDevices)
        Connection.unregisterObject(e.Path);
    Connection.unregisterObject(BusManagerPath);
    // FConnection is cleared so that later Add and Remove calls stop touching the bus.
    FConnection.reset();
    return false;
}

QList<QDBusObjectPath> TBusService::GetDevices() const
{
    QList<QDBusObjectPath> paths;
    for (const TEntry &e : FDevices)
        paths << QDBusObjectPath(e.Path);
    return paths;
}

std::vector<TBusService::TEntry>::const_iterator TBusService::FindEntry(const ProductPtr &Product) const
{
    // A null product never matches an entry.
    if (!Product)
        return FDevices.end();
    const LONG uid = ProductUID(Product.Get());
    return std::find_if(FDevices.begin(), FDevices.end(), [&](const TEntry &e) {
        // A device matches when it holds the same product object, or, for a nonzero UID, when the
        // UIDs agree. A UID of 0 matches nothing by itself, so two products that both report 0
        // stay apart unless they are the same object.
        return e.Device->Product().Get() == Product.Get() || (uid != 0 && e.Device->UID() == uid);
    });
}

TBusDevice *TBusService::Find(const ProductPtr &Product) const
{
    const auto it = FindEntry(Product);
    return it == FDevices.end() ? nullptr : it->Device;
}

QString TBusService::FreePath(const QString &Serial) const
{
    const QString id = BusDeviceId(Serial);
    const auto taken = [this](const QString &path) {
        return std::any_of(FDevices.begin(), FDevices.end(), [&](const TEntry &e) { return e.Path == path; });
    };
    QString path = BusDevicePathPrefix + id;
    // Numbering starts at 2, so two devices with serial "X" get ".../Device/X" and
    // ".../Device/X__2", and a third gets "X__3". A path freed by Remove is given to the next
    // arrival that asks for it.
    for (int n = 2; taken(path); ++n)
        path = BusDevicePathPrefix + BusDeviceIdTaken(id, n);
    return path;
}

bool TBusService::Register(const TEntry &Entry)
{
    if (FConnection->registerObject(Entry.Path, Entry.Device))
        return true;
    qCWarning(lcBus).noquote() << "cannot offer" << Entry.Path << "on the session bus";
    return false;
}

void TBusService::Add(const ProductPtr &Product)
{
    if (!ProductIsValid(Product.Get()) || Find(Product))
        return;
    // The device reads its identity here. A kit error thrown now leaves FDevices unchanged,
    // because the entry is pushed only afterwards.
    auto device = std::make_unique<TBusDevice>(FKit, Product);
    new TBusDeviceAdaptor(device.get());
    connect(device.get(), &TBusDevice::actionsWritten, this, &TBusService::actionsWritten);
    // The braced initialiser evaluates FreePath before release, so the path is chosen while the
    // device is still owned by the unique_ptr. Ownership then moves to FDevices.
    const TEntry entry{FreePath(device->SerialNumber()), device.release()};
    FDevices.push_back(entry);
    qCInfo(lcBus).noquote() << "device" << entry.Device->Description() << entry.Device->SerialNumber() << "at" << entry.Path;
    // Before Start only the list is kept; Start registers these entries later.
    if (!FConnection)
        return;
    Register(entry);
    Q_EMIT DeviceAdded(QDBusObjectPath(entry.Path));
    DevicesChanged();
}

void TBusService::Remove(const ProductPtr &Product)
{
    const auto it = FindEntry(Product);
    if (it == FDevices.end())
        return;
    TBusDevice *device = it->Device;
    // The path is copied before erase, because erasing invalidates the iterator.
    const QString path = it->Path;
    FDevices.erase(it);
    qCInfo(lcBus).noquote() << "device at" << path << "removed";
    // A call on it may still be running below us (a wait that runs the event loop).
    device->deleteLater();
    if (!FConnection)
        return;
    FConnection->unregisterObject(path);
    Q_EMIT DeviceRemoved(QDBusObjectPath(path));
    DevicesChanged();
}

void TBusService::DevicesChanged()
{
    QDBusMessage signal = QDBusMessage::createSignal(BusManagerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // These are the standard PropertiesChanged arguments: the interface, the new Devices value,
    // and an empty list of invalidated properties.
    signal << BusManagerInterface << QVariantMap{{QStringLiteral("Devices"), QVariant::fromValue(GetDevices())}} << QStringList();
    FConnection->send(signal);
}

QString TBusService::Words(int CommandId)
{
    // A damaged database still gives the commands read before the damage.
    try {
        FCommandDB.ReloadIfNeeded();
    } catch (const Exception &e) {
        qCWarning(lcBus).noquote() << "voice commands:" << e.Message();
    }
    // Ids of 0 or below are not looked up and give an empty string, as does an id the database
    // does not hold.
    const TDeviceCommand *command = CommandId > 0 ? FCommandDB.Commands().FindByID(CommandId) : nullptr;
    return command ? command->CommandName : QString();
}

} // namespace kesto::configurator
