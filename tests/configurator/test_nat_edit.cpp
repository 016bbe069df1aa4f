// The bridge: a device's voice-command and microphone reports, through the kit on the
// in-process simulator, reach the recording recognizer.
#include "FakeSpeechBackend.h"
#include "SimKitObjects.h"
#include "dmcNatEdit.h"
#include "umcDeviceRecords.h"
#include "umcExceptionHandler.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace kesto::configurator::test {
namespace {

using kdk::test::waitUntil;

// Builds a command list from id and name pairs, in the order given.
TDeviceCommands CommandList(std::initializer_list<std::pair<qint32, QString>> items)
{
    TDeviceCommands commands;
    for (const auto &[id, name] : items) {
        TDeviceCommand *command = commands.Add();
        command->CommandID = id;
        command->CommandName = name;
    }
    return commands;
}

// Everything one bridge test needs: a kit with one plugged device, the speech backend, a temporary
// commands file, and lists of the texts the bridge shows and the messages the exception handler
// receives.
struct BridgeBed {
    SimKitObjects kit;
    FakeSpeechBackend backend;
    QTemporaryDir dir;
    // dir is declared before file, so the folder exists by the time its path is built.
    QString file = dir.filePath(QStringLiteral("commands.dat"));
    QStringList shown;
    QStringList handled;
    std::shared_ptr<sim::SimDevice> device;
    std::unique_ptr<TdmNatEdit> bridge;

    BridgeBed()
    {
        device = kit.plug(0x7203, QStringLiteral("NE-1"));
        SetExceptionHandler([this](const QString &message) { handled << message; });
    }
    ~BridgeBed()
    {
        // The bridge is destroyed before the handler is removed, so anything it reports while
        // shutting down still lands in handled.
        bridge.reset();
        SetExceptionHandler({});
    }
    void save(const TDeviceCommands &commands)
    {
        // Writes the list through a fresh TCommandDB; the bridge reads the file on its own.
        TCommandDB db(file);
        db.SetCommands(commands);
        db.SaveToDisk();
    }
    void create()
    {
        // The bridge is built over this bed's kit and backend, with a callback that collects shown
        // texts and the path of the commands file.
        bridge = std::make_unique<TdmNatEdit>(kit, backend, nullptr, [this](const QString &text) { shown << text; }, file);
    }
    // Sends the reports, then a last voice command whose mimic marks that all were handled.
    void sendThenMark(const std::vector<TJoystickReports> &reports, qint32 markId)
    {
        for (const auto &report : reports)
            device->sendInputReport(report);
        device->sendInputReport(TJoystickReports::voiceCommand(markId));
        // The mark comes last: once it is handled, so is everything sent before it.
        const QString mark = QStringLiteral("|%1").arg(markId);
        // The wait checks only the last mimic, so markId must be a command in the saved list, or
        // no mimic would ever end with the mark.
        ASSERT_TRUE(waitUntil([&] { return !backend.mimics().isEmpty() && backend.mimics().last().endsWith(mark); }));
    }
};

TEST(NatEdit, VoiceCommandReachesTheRecognizerLowerCasedWithItsIdentifier)
{
    struct Case {
        QString name;
        QString words;
    };
    // Only ASCII capitals are lowered: "ÄÖ Größe É é" becomes "ÄÖ größe É é", with just the G
    // changed.
    const Case cases[] = {
        {QStringLiteral("Next Field"), QStringLiteral("next field")},
        {QStringLiteral("ÄÖ Größe É é"), QStringLiteral("ÄÖ größe É é")},
        {QStringLiteral("SELECT Line 2"), QStringLiteral("select line 2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A fresh bed per case, so each starts with an empty backend and its own file.
        BridgeBed bed;
        // Command 3 comes first, so the bridge must pick the command by identifier, not take the
        // first entry.
        bed.save(CommandList({{3, QStringLiteral("Other")}, {7, c.name}}));
        bed.create();
        bed.device->sendInputReport(TJoystickReports::voiceCommand(7));
        ASSERT_TRUE(waitUntil([&] { return !bed.backend.mimics().isEmpty(); }));
        // A mimic record is the lowered words, a bar, then the identifier.
        EXPECT_EQ(bed.backend.mimics(), QStringList{c.words + QStringLiteral("|7")});
        EXPECT_TRUE(bed.shown.isEmpty());
    }
}

TEST(NatEdit, IdentifierZeroAndUnknownIdentifiersDoNothing)
{
    BridgeBed bed;
    bed.save(CommandList({{0, QStringLiteral("Zero")}, {5, QStringLiteral("Five")}}));
    bed.create();
    // Id 0 is in the file yet ignored, and 99 is absent from it; only the mark's mimic may appear.
    bed.sendThenMark({TJoystickReports::voiceCommand(0), TJoystickReports::voiceCommand(99)}, 5);
    EXPECT_EQ(bed.backend.mimics(), QStringList{QStringLiteral("five|5")});
    EXPECT_TRUE(bed.shown.isEmpty());
    EXPECT_TRUE(bed.handled.isEmpty());
}

TEST(NatEdit, ReportsAreHandledInArrivalOrder)
{
    BridgeBed bed;
    bed.save(CommandList({{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}, {3, QStringLiteral("Three")}}));
    bed.create();
    bed.sendThenMark({TJoystickReports::voiceCommand(2), TJoystickReports::micControl(1), TJoystickReports::voiceCommand(1)}, 3);
    const QStringList expected = {
        QStringLiteral("engine.RecognitionMimic(two,2)"),
        QStringLiteral("mic.SetMicState(2)"),
        QStringLiteral("engine.RecognitionMimic(one,1)"),
        QStringLiteral("engine.RecognitionMimic(three,3)"),
    };
    QStringList acted;
    // Readiness and registration calls are filtered out, leaving the acting calls in their order;
    // mic mode 1 appears as SetMicState(2), matching the table below.
    for (const QString &call : bed.backend.calls)
        if (!call.contains(QLatin1String("Ready")) && !call.contains(QLatin1String("Register")))
            acted << call;
    EXPECT_EQ(acted, expected);
}

TEST(NatEdit, RenamedCommandIsSentUnderItsNewNameWithoutRestart)
{
    BridgeBed bed;
    bed.save(CommandList({{4, QStringLiteral("Old Name")}}));
    bed.create();
    bed.device->sendInputReport(TJoystickReports::voiceCommand(4));
    ASSERT_TRUE(waitUntil([&] { return bed.backend.mimics().size() == 1; }));

    // A second TCommandDB edits the same file while the bridge runs; SetModified records the
    // change made through the found command before saving.
    TCommandDB editor(bed.file);
    editor.LoadFromDisk();
    editor.Commands().FindByID(4)->CommandName = QStringLiteral("New Name");
    editor.SetModified();
    editor.SaveToDisk();

    bed.device->sendInputReport(TJoystickReports::voiceCommand(4));
    ASSERT_TRUE(waitUntil([&] { return bed.backend.mimics().size() == 2; }));
    // The second mimic carries the new name, so the bridge reads the file again between commands.
    EXPECT_EQ(bed.backend.mimics(), (QStringList{QStringLiteral("old name|4"), QStringLiteral("new name|4")}));
}

TEST(NatEdit, BadCommandsFileGoesToTheHandlerAndTheNextReportStillWorks)
{
    BridgeBed bed;
    bed.create();
    // The file is spoiled after the bridge exists, so the failure comes when the report arrives,
    // not at construction.
    QFile bad(bed.file);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is no commands file\n{{{\n");
    bad.close();
    bed.device->sendInputReport(TJoystickReports::voiceCommand(1));
    ASSERT_TRUE(waitUntil([&] { return !bed.handled.isEmpty(); }));
    EXPECT_TRUE(bed.backend.mimics().isEmpty());

    bed.save(CommandList({{1, QStringLiteral("Next Field")}}));
    bed.device->sendInputReport(TJoystickReports::voiceCommand(1));
    ASSERT_TRUE(waitUntil([&] { return !bed.backend.mimics().isEmpty(); }));
    EXPECT_EQ(bed.backend.mimics(), QStringList{QStringLiteral("next field|1")});
    // Exactly one handled message: the report sent after a valid save adds none.
    EXPECT_EQ(bed.handled.size(), 1);
}

TEST(NatEdit, MicModesReachTheMicrophoneByTheTable)
{
    struct Case {
        int mode;
        QStringList written;
    };
    // Modes 1, 2 and 3 write 2, 1 and 3; modes 0 and 4 write nothing.
    const Case cases[] = {
        {0, {}}, {1, {QStringLiteral("2")}}, {2, {QStringLiteral("1")}}, {3, {QStringLiteral("3")}}, {4, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        BridgeBed bed;
        bed.save(CommandList({{9, QStringLiteral("Mark")}}));
        bed.create();
        bed.sendThenMark({TJoystickReports::micControl(std::uint8_t(c.mode))}, 9);
        EXPECT_EQ(bed.backend.micStates(), c.written);
        // Only modes 1-3 reach the microphone at all.
        EXPECT_EQ(bed.backend.calls.contains(QStringLiteral("mic.Ready()")), c.mode >= 1 && c.mode <= 3);
    }
}

TEST(NatEdit, WithoutARecognizerNothingIsShownOrCalled)
{
    BridgeBed bed;
    bed.backend.engineAbsent = true;
    bed.backend.micAbsent = true;
    bed.save(CommandList({{1, QStringLiteral("Next Field")}}));
    bed.create();
    // With the engine absent, the link holds no engine control.
    EXPECT_EQ(bed.bridge->Link().DgnEngCtl(), nullptr);
    bed.device->sendInputReport(TJoystickReports::voiceCommand(1));
    bed.device->sendInputReport(TJoystickReports::micControl(1));
    // The database is read at the first voice command; that is how its handling shows.
    ASSERT_TRUE(waitUntil([&] { return bed.bridge->CommandDB().Commands().Count() == 1; }));
    // No backend call at all, not even registration.
    EXPECT_TRUE(bed.backend.calls.isEmpty());
    EXPECT_TRUE(bed.shown.isEmpty());
    EXPECT_TRUE(bed.handled.isEmpty());
}

TEST(NatEdit, KitManagerFailureLeavesTheConstructorAfterTheLinkIsReleased)
{
    BridgeBed bed;
    // Makes the kit's manager creation fail with this message, which must leave the constructor as
    // the program's Exception.
    bed.kit.failCreateManager = QStringLiteral("Class not registered");
    try {
        bed.create();
        FAIL() << "no exception";
    } catch (const kesto::Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Class not registered"));
    }
    // Both registrations happened before the failure and both were undone, engine first, before
    // the exception left the constructor.
    EXPECT_EQ(bed.backend.calls, (QStringList{QStringLiteral("engine.Register(0)"), QStringLiteral("mic.Register(0)"),
                                              QStringLiteral("engine.Unregister(0)"), QStringLiteral("mic.Unregister()")}));
}

TEST(NatEdit, LowerCasingTouchesOnlyAToZ)
{
    // The empty string stays empty, and characters just outside A to Z, such as "@", "[" and "`",
    // are unchanged.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ABC xyz"), QStringLiteral("abc xyz")},
        {QStringLiteral("ÀÉÎÕÜ ß"), QStringLiteral("ÀÉÎÕÜ ß")},
        {QStringLiteral("@[`{ 09"), QStringLiteral("@[`{ 09")},
        {QString(), QString()},
    };
    for (const auto &[name, words] : cases)
        EXPECT_EQ(LowerCaseCommandName(name), words) << name.toStdString();
}

} // namespace
} // namespace kesto::configurator::test
