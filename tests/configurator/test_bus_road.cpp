// MyKestoMic on a private session bus among simulated devices, seen from a client of the bus:
// the device list, the identity, the action table as profile bytes (the same bytes the action
// editor saved as "Default"), a write and what it changes, the signals of presses in the order
// they were made, refused calls with our error names, an unplug and a replug. The program runs
// as the command of a kesto-devsim; the test starts its own dbus-daemon.
#include "DevsimHarness.h"
#include "PrivateFolders.h"
#include "umcActions.h"
#include "umcCommandDB.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QVariant>

namespace kesto::configurator::test {
namespace {

using kesto::test::waitUntil;

const QString Service = QStringLiteral("com.vantrelspeech.Kesto");
const QString ManagerPath = QStringLiteral("/com/vantrelspeech/Kesto");
const QString ManagerInterface = QStringLiteral("com.vantrelspeech.Kesto.Manager");
const QString DeviceInterface = QStringLiteral("com.vantrelspeech.Kesto.Device");
// Serial "BUS-1": the "-" is escaped in the path.
const QString DevicePath = QStringLiteral("/com/vantrelspeech/Kesto/Device/BUS_2d1");

// A dbus-daemon of the test's own, ended with the test.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_address = m_lines.next().trimmed();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("bus-road"));
        m_process.kill();
        m_process.waitForFinished();
    }
    QString address() const { return m_address; }
    QDBusConnection connection() const { return QDBusConnection::connectToBus(m_address, QStringLiteral("bus-road")); }

private:
    QProcess m_process;
    kesto::test::ChildLines m_lines{m_process};
    QString m_address;
};

// Every signal of the service's objects, in the order they came.
class SignalLog : public QObject {
    Q_OBJECT
public:
    QStringList seen;

public Q_SLOTS:
    void received(const QDBusMessage &message)
    {
        QStringList arguments;
        for (const QVariant &a : message.arguments())
            arguments << (a.canConvert<QDBusObjectPath>() ? a.value<QDBusObjectPath>().path() : a.toString());
        seen << QStringLiteral("%1 %2(%3)").arg(message.path(), message.member(), arguments.join(QStringLiteral(", ")));
    }
};

QByteArray readActions(QDBusInterface &device)
{
    const QDBusReply<QByteArray> reply = device.call(QStringLiteral("ReadActions"));
    EXPECT_TRUE(reply.isValid()) << reply.error().name().toStdString() << ": " << reply.error().message().toStdString();
    return reply.value();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// kesto-devsim with one desk microphone ("BUS-1") and the program as its command.
QStringList programArguments(const QString &control)
{
    return {QStringLiteral("--device"), QStringLiteral("0x7203,serial=BUS-1"), QStringLiteral("--control"), control,
            QStringLiteral("--"),       QStringLiteral(KESTO_PROGRAM_PATH),     QStringLiteral("--no-splash")};
}

// The private folders and the private bus, offscreen, as NAME=VALUE for kesto-devsim's command.
QStringList programEnvironment(const PrivateBus &bus, const kesto::test::PrivateFolders &folders)
{
    QProcessEnvironment environment;
    folders.addTo(environment);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QStringList extra;
    for (const QString &key : environment.keys())
        extra << key + QLatin1Char('=') + environment.value(key);
    return extra;
}

TEST(BusRoad, AClientOfTheSessionBusListsReadsWritesAndHearsTheDevices)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    kesto::test::PrivateFolders folders;
    ASSERT_TRUE(folders.isValid());
    // The voice command the device's double click asks for, with its words.
    const QString dataFolder = folders.data() + QStringLiteral("/Vantrel Speech/MyKestoMic");
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    {
        TCommandDB db(dataFolder + QStringLiteral("/commands.dat"));
        TDeviceCommands commands;
        TDeviceCommand *command = commands.Add();
        command->CommandID = 1;
        command->CommandName = QStringLiteral("Next Field");
        db.SetCommands(commands);
        db.SaveToDisk();
    }

    const QString control = folders.filePath(QStringLiteral("control"));
    // The settings window opens (no tray offscreen) and keeps the device's actions as "Default".
    e2e::DevsimRun program(programArguments(control), programEnvironment(bus, folders));
    e2e::ControlClient devsim;
    ASSERT_TRUE(devsim.connectTo(control));

    QDBusConnection connection = bus.connection();
    ASSERT_TRUE(connection.isConnected());
    ASSERT_TRUE(waitUntil([&] { return connection.interface()->isServiceRegistered(Service).value(); }, 60000))
        << program.standardError().toStdString();
    SignalLog log;
    for (const char *name : {"Button", "JoystickButtons", "VoiceCommand", "MicControl"})
        ASSERT_TRUE(connection.connect(Service, QString(), DeviceInterface, QLatin1String(name), &log, SLOT(received(QDBusMessage))));
    for (const char *name : {"DeviceAdded", "DeviceRemoved"})
        ASSERT_TRUE(connection.connect(Service, ManagerPath, ManagerInterface, QLatin1String(name), &log, SLOT(received(QDBusMessage))));

    // The list and the identity.
    QDBusInterface manager(Service, ManagerPath, ManagerInterface, connection);
    const QDBusReply<QList<QDBusObjectPath>> devices = manager.call(QStringLiteral("GetDevices"));
    ASSERT_TRUE(devices.isValid()) << devices.error().message().toStdString();
    ASSERT_EQ(devices.value().size(), 1);
    EXPECT_EQ(devices.value().front().path(), DevicePath);
    QDBusInterface device(Service, DevicePath, DeviceInterface, connection);
    EXPECT_EQ(device.property("SerialNumber").toString(), QStringLiteral("BUS-1"));
    EXPECT_EQ(device.property("ProductId").toUInt(), 0x7203u);
    EXPECT_EQ(device.property("ApplicationProductId").toUInt(), 0x7203u);
    EXPECT_EQ(device.property("VendorId").toUInt(), 0x2E5Au);
    EXPECT_FALSE(device.property("IsBootloader").toBool());
    EXPECT_EQ(device.property("FirmwareVersion").toString(), QStringLiteral("2.1.300"));

    // The table as the profile the action editor saved from the same device.
    const QString defaultProfile = dataFolder + QStringLiteral("/Profiles/2E5A7203Default.kpo");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(defaultProfile); }, 30000)) << program.standardError().toStdString();
    const QByteArray factory = readActions(device);
    ASSERT_FALSE(factory.isEmpty());
    EXPECT_EQ(factory, fileBytes(defaultProfile));

    // Presses, a double click (voice command 1), a joystick report and a hold (microphone
    // off), heard in the order they were made.
    for (const char *command : {"press 0 0", "release 0 0", "dblclick 0 0", "input 0 00 00 00 00 00 00 05 00", "hold 0 0"})
        ASSERT_TRUE(devsim.send(QLatin1String(command)).startsWith(QLatin1String("ok"))) << command;
    const QStringList heard = {DevicePath + QStringLiteral(" Button(1, 1)"), DevicePath + QStringLiteral(" Button(2, 1)"),
                               DevicePath + QStringLiteral(" VoiceCommand(1, Next Field)"),
                               DevicePath + QStringLiteral(" JoystickButtons(5)"), DevicePath + QStringLiteral(" MicControl(2)")};
    EXPECT_TRUE(waitUntil([&] { return log.seen.size() >= heard.size(); }));
    EXPECT_EQ(log.seen, heard);
    log.seen.clear();

    // Refused before anything reaches the device, with our names and the reason.
    struct Refusal {
        const char *what;
        QString method;
        QVariantList arguments;
        QString error;
    };
    QByteArray cut = factory;
    cut.chop(1);
    QByteArray trailing = factory;
    trailing[trailing.size() - 1] = 1; // data after the closing record
    QByteArray otherModel = kesto::ProfileFileBytes(factory.mid(ProfileFile::HeaderSize));
    otherModel[ProfileFile::HeaderSize + 1] = char(40); // the first record on a button the device lacks
    const QString invalid = QStringLiteral("com.vantrelspeech.Kesto.Error.InvalidArguments");
    const Refusal refusals[] = {
        {"an LED the device lacks", QStringLiteral("SetLed"), {9, 1, 0}, invalid},
        {"a colour past white", QStringLiteral("SetLed"), {0, 8, 0}, invalid},
        {"a negative blink rate", QStringLiteral("SetLed"), {0, 1, -1}, invalid},
        {"a volume over 100", QStringLiteral("SetMicrophoneVolume"), {101}, invalid},
        {"no profile at all", QStringLiteral("WriteActions"), {QByteArray("not a profile")}, invalid},
        {"a profile cut short", QStringLiteral("WriteActions"), {cut}, invalid},
        {"data after the closing record", QStringLiteral("WriteActions"), {trailing}, invalid},
        {"a profile of another model", QStringLiteral("WriteActions"), {otherModel}, invalid},
    };
    for (const Refusal &r : refusals) {
        const QDBusMessage answer = device.callWithArgumentList(QDBus::Block, r.method, r.arguments);
        EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage) << r.what;
        EXPECT_EQ(answer.errorName(), r.error) << r.what;
        EXPECT_FALSE(answer.errorMessage().isEmpty()) << r.what;
    }
    EXPECT_EQ(readActions(device), factory) << "a refused write changed the table";

    // A write: the table without its last record (the hold that turns the microphone off).
    // A saved table is its records and one closing block.
    const QByteArray records = factory.mid(ProfileFile::HeaderSize).chopped(ActionRecSize);
    const QByteArray shorter = kesto::ProfileFileBytes(records.chopped(ActionRecSize) + QByteArray(ActionRecSize, '\0'));
    const QDBusMessage written = device.call(QStringLiteral("WriteActions"), shorter);
    ASSERT_EQ(written.type(), QDBusMessage::ReplyMessage) << written.errorMessage().toStdString();
    EXPECT_EQ(readActions(device), shorter);
    ASSERT_TRUE(devsim.send(QStringLiteral("hold 0 0")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(devsim.send(QStringLiteral("press 0 1")).startsWith(QLatin1String("ok")));
    EXPECT_TRUE(waitUntil([&] { return !log.seen.isEmpty(); }));
    EXPECT_EQ(log.seen, QStringList{DevicePath + QStringLiteral(" Button(1, 2)")}) << "the hold still ran its old action";
    log.seen.clear();

    // Unplugged: the object goes; plugged again: the same path comes back.
    ASSERT_TRUE(devsim.send(QStringLiteral("unplug 0")).startsWith(QLatin1String("ok")));
    const QString removed = ManagerPath + QStringLiteral(" DeviceRemoved(%1)").arg(DevicePath);
    EXPECT_TRUE(waitUntil([&] { return log.seen.contains(removed); }));
    const QDBusReply<QList<QDBusObjectPath>> none = manager.call(QStringLiteral("GetDevices"));
    EXPECT_TRUE(none.isValid() && none.value().isEmpty());
    const QDBusMessage gone = device.call(QStringLiteral("SetLed"), 0, 1, 0);
    EXPECT_EQ(gone.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(gone.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    ASSERT_TRUE(devsim.send(QStringLiteral("plug 0")).startsWith(QLatin1String("ok")));
    const QString added = ManagerPath + QStringLiteral(" DeviceAdded(%1)").arg(DevicePath);
    EXPECT_TRUE(waitUntil([&] { return log.seen.contains(added); }));
    EXPECT_EQ(log.seen.indexOf(removed) < log.seen.indexOf(added), true);
    EXPECT_EQ(readActions(device), shorter) << "the device did not keep the table written";

    // quit ends the program with SIGTERM (status 128 + 15); a crash would give another.
    devsim.send(QStringLiteral("quit"));
    EXPECT_EQ(program.finish(30000), 143) << program.standardError().toStdString();
}

// The example of the documentation, run as written against the program's bus.
TEST(BusRoad, ThePythonExamplePrintsAPress)
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbus, dbus.mainloop.glib, gi")}) != 0)
        GTEST_SKIP() << "/usr/bin/python3 without python3-dbus and python3-gi";
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    kesto::test::PrivateFolders folders;
    ASSERT_TRUE(folders.isValid());
    const QString control = folders.filePath(QStringLiteral("control"));
    e2e::DevsimRun program(programArguments(control), programEnvironment(bus, folders));
    e2e::ControlClient devsim;
    ASSERT_TRUE(devsim.connectTo(control));
    QDBusConnection connection = bus.connection();
    ASSERT_TRUE(waitUntil([&] { return connection.interface()->isServiceRegistered(Service).value(); }, 60000))
        << program.standardError().toStdString();

    QProcess example;
    QProcessEnvironment exampleEnvironment = QProcessEnvironment::systemEnvironment();
    exampleEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    example.setProcessEnvironment(exampleEnvironment);
    kesto::test::ChildLines lines(example);
    example.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KESTO_BUS_EXAMPLE)});
    ASSERT_FALSE(lines.waitFor(QStringLiteral("Waiting for button events"), 30000).isEmpty());
    ASSERT_TRUE(devsim.send(QStringLiteral("press 0 0")).startsWith(QLatin1String("ok")));
    EXPECT_EQ(lines.next(), DevicePath + QStringLiteral(": button 1 event 1"));
    example.kill();
    example.waitForFinished();
    // quit ends the program with SIGTERM (status 128 + 15); a crash would give another.
    devsim.send(QStringLiteral("quit"));
    EXPECT_EQ(program.finish(30000), 143) << program.standardError().toStdString();
}

} // namespace
} // namespace kesto::configurator::test

#include "test_bus_road.moc"
