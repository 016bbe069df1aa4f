// The road of a voice command end to end: a simulated desk microphone behind real hidraw
// nodes, the kit loaded through the run time as the program loads it, the bridge with its
// own manager (the only reader of the device's input node), and the recording recognizer.
// The test runs itself again as the command of a kesto-devsim.
#include "DevsimHarness.h"
#include "FakeSpeechBackend.h"
#include "dmcNatEdit.h"
#include "umcExceptionHandler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kesto::configurator::test {
namespace {

// True in the run under kesto-devsim with one desk microphone of this serial; the first run
// starts that one and returns false.
bool inDevsimRun(const char *serial)
{
    if (!e2e::isChildRun()) {
        e2e::runCurrentTestUnderDevsim({QStringLiteral("--device"), QStringLiteral("0x7203,serial=") + QLatin1String(serial)});
        return false;
    }
    return e2e::inMockEnvironment() && !qEnvironmentVariableIsEmpty("KESTO_DEVSIM_CONTROL");
}

// A commands file in dir with one command, identifier 1.
QString commandsFileWith(const QTemporaryDir &dir, const QString &name)
{
    const QString file = dir.filePath(QStringLiteral("commands.dat"));
    TCommandDB db(file);
    TDeviceCommands commands;
    TDeviceCommand *command = commands.Add();
    command->CommandID = 1;
    command->CommandName = name;
    db.SetCommands(commands);
    db.SaveToDisk();
    return file;
}

TEST(SpeechRoad, ADoubleClickOnTheMicrophoneReachesTheRecognizerAsItsCommandWords)
{
    if (!inDevsimRun("ROAD1")) {
        if (e2e::isChildRun())
            GTEST_SKIP() << "not running under kesto-devsim";
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = commandsFileWith(dir, QStringLiteral("Next Field"));
    QStringList handled;
    SetExceptionHandler([&](const QString &message) { handled << message; });

    TKitRunTimeObjects kit;
    FakeSpeechBackend backend;
    QStringList shown;
    TdmNatEdit bridge(kit, backend, nullptr, [&](const QString &text) { shown << text; }, file);

    e2e::ControlClient control;
    ASSERT_TRUE(control.connectTo(qEnvironmentVariable("KESTO_DEVSIM_CONTROL")));
    // The device's factory table: a double click on button 0 sends voice command 1, a hold
    // sends microphone off.
    ASSERT_EQ(e2e::actionsRan(control.send(QStringLiteral("dblclick ROAD1 0"))), QStringList{QStringLiteral("command")});
    ASSERT_TRUE(e2e::waitUntil([&] { return !backend.mimics().isEmpty(); }));
    EXPECT_EQ(backend.mimics(), QStringList{QStringLiteral("next field|1")});

    ASSERT_EQ(e2e::actionsRan(control.send(QStringLiteral("hold ROAD1 0"))), QStringList{QStringLiteral("command")});
    ASSERT_TRUE(e2e::waitUntil([&] { return !backend.micStates().isEmpty(); }));
    EXPECT_EQ(backend.micStates(), QStringList{QStringLiteral("1")});

    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(handled.isEmpty()) << handled.join(QLatin1Char('\n')).toStdString();
    SetExceptionHandler({});
}

// The program holds every device open twice: the settings window's manager and the bridge's.
// Each open handle of the input node gets every report, so both hear the same press.
TEST(SpeechRoad, TheSettingsWindowsManagerAndTheBridgeBothHearEveryPress)
{
    if (!inDevsimRun("ROAD2")) {
        if (e2e::isChildRun())
            GTEST_SKIP() << "not running under kesto-devsim";
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = commandsFileWith(dir, QStringLiteral("Scratch That"));
    TKitRunTimeObjects kit;
    ManagerPtr settingsManager = kit.CreateManager();
    TKitEvents settingsEvents(settingsManager);
    QList<int> heardBySettings;
    QObject::connect(&settingsEvents, &TKitEvents::voiceCommand,
                     [&](const ProductPtr &, int id, int) { heardBySettings << id; });
    FakeSpeechBackend backend;
    TdmNatEdit bridge(kit, backend, nullptr, [](const QString &) {}, file);

    e2e::ControlClient control;
    ASSERT_TRUE(control.connectTo(qEnvironmentVariable("KESTO_DEVSIM_CONTROL")));
    for (int press = 0; press < 3; ++press)
        ASSERT_EQ(e2e::actionsRan(control.send(QStringLiteral("dblclick ROAD2 0"))), QStringList{QStringLiteral("command")});
    ASSERT_TRUE(e2e::waitUntil([&] { return backend.mimics().size() == 3 && heardBySettings.size() == 3; }))
        << backend.mimics().size() << " " << heardBySettings.size();
    EXPECT_EQ(backend.mimics(), QStringList(3, QStringLiteral("scratch that|1")));
    EXPECT_EQ(heardBySettings, (QList<int>{1, 1, 1}));
}

} // namespace
} // namespace kesto::configurator::test
