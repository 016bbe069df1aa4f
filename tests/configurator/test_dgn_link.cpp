// The recognizer link over the recording fake.
#include "FakeSpeechBackend.h"
#include "umcDgnLink.h"

#include <gtest/gtest.h>

using namespace kesto::configurator;
using kesto::configurator::test::FakeSpeechBackend;

namespace {

// Tests that TDgnLink11Med registers an engine control and a microphone control with the speech
// backend when it is built and unregisters them when it is destroyed. It forwards commands and
// microphone modes only when registration succeeded and the control reports ready, and it turns
// recognizer errors into one shown message. LinkBed holds the fake backend, whose calls list
// records each call as text, and collects in shown every string the link passes to its display
// callback. Each test sets the fake's flags before create, because registration happens in the
// constructor.
struct LinkBed {
    FakeSpeechBackend backend;
    QStringList shown;
    std::unique_ptr<TDgnLink11Med> link;
    void create()
    {
        link = std::make_unique<TDgnLink11Med>(backend, [this](const QString &text) { shown << text; });
    }
};

TEST(DgnLink, CreateRegistersBothControlsAndDestroyUnregistersThem)
{
    LinkBed bed;
    bed.create();
    // Registration goes engine first, then microphone, and each Register entry records its
    // argument, here 0.
    EXPECT_EQ(bed.backend.calls, (QStringList{QStringLiteral("engine.Register(0)"), QStringLiteral("mic.Register(0)")}));
    bed.link.reset();
    // mid(2) skips the two registration entries; the microphone's Unregister is recorded with no
    // argument, unlike the engine's.
    EXPECT_EQ(bed.backend.calls.mid(2),
              (QStringList{QStringLiteral("engine.Unregister(0)"), QStringLiteral("mic.Unregister()")}));
}

TEST(DgnLink, AbsentRecognizerDropsEverythingSilently)
{
    LinkBed bed;
    bed.backend.engineAbsent = true;
    bed.backend.micAbsent = true;
    bed.create();
    // With both controls absent the link makes no backend call at all, not even Register, and both
    // accessors give null.
    EXPECT_EQ(bed.link->DgnEngCtl(), nullptr);
    EXPECT_EQ(bed.link->DgnMicBtn(), nullptr);
    EXPECT_FALSE(bed.link->SendDNSCommand(QStringLiteral("next field"), 1));
    EXPECT_FALSE(bed.link->SetDgnMode(1));
    EXPECT_TRUE(bed.backend.calls.isEmpty());
    EXPECT_TRUE(bed.shown.isEmpty());
}

TEST(DgnLink, FailedRegistrationLeavesTheControlUnusedAndUnregistered)
{
    LinkBed bed;
    // Naming a call in failing makes the fake throw from it.
    bed.backend.failing = QStringList{QStringLiteral("engine.Register"), QStringLiteral("mic.Register")};
    bed.create();
    EXPECT_EQ(bed.link->DgnEngCtl(), nullptr);
    EXPECT_EQ(bed.link->DgnMicBtn(), nullptr);
    EXPECT_FALSE(bed.link->SendDNSCommand(QStringLiteral("x"), 1));
    EXPECT_FALSE(bed.link->SetDgnMode(1));
    bed.link.reset();
    // A control whose Register threw is not unregistered at destruction, so calls keeps only the
    // two attempts, and the failures are not shown.
    EXPECT_EQ(bed.backend.calls, (QStringList{QStringLiteral("engine.Register(0)"), QStringLiteral("mic.Register(0)")}));
    EXPECT_TRUE(bed.shown.isEmpty());
}

TEST(DgnLink, NotReadyGivesFalseWithoutMimicOrState)
{
    LinkBed bed;
    bed.backend.ready = false;
    bed.create();
    EXPECT_FALSE(bed.link->SendDNSCommand(QStringLiteral("next field"), 1));
    EXPECT_FALSE(bed.link->SetDgnMode(1));
    // When Ready reports false, the link returns false before any mimic or microphone state
    // reaches the backend.
    EXPECT_TRUE(bed.backend.mimics().isEmpty());
    EXPECT_TRUE(bed.backend.micStates().isEmpty());
}

TEST(DgnLink, ReadyEngineReceivesTheWordsAndIdentifier)
{
    LinkBed bed;
    bed.create();
    EXPECT_TRUE(bed.link->SendDNSCommand(QStringLiteral("next field"), 7));
    // The fake records a mimic as the words and the identifier joined by a bar.
    EXPECT_EQ(bed.backend.mimics(), QStringList{QStringLiteral("next field|7")});
}

TEST(DgnLink, MicModesMapToRecognizerStates)
{
    struct Case {
        int mode;
        QStringList written;
    };
    // Mode 1 writes state 2, mode 2 writes 1 and mode 3 writes 3; modes 0, 4 and -1 write nothing,
    // yet SetDgnMode still returns true for them.
    const Case cases[] = {
        {0, {}}, {1, {QStringLiteral("2")}}, {2, {QStringLiteral("1")}}, {3, {QStringLiteral("3")}}, {4, {}}, {-1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        LinkBed bed;
        bed.create();
        EXPECT_TRUE(bed.link->SetDgnMode(c.mode));
        EXPECT_EQ(bed.backend.micStates(), c.written);
    }
}

TEST(DgnLink, RecognizerErrorShowsTheClassAndMessageAndGivesFalse)
{
    // The shown text puts the exception class name and the message on two lines separated by CR
    // LF.
    const QString expected = QStringLiteral("Exception class name = ESpeechRecognizerError\r\nException message = busy");
    for (const char *failing : {"engine.Ready", "engine.RecognitionMimic", "mic.Ready", "mic.SetMicState"}) {
        SCOPED_TRACE(failing);
        LinkBed bed;
        bed.backend.failing = QStringList{QLatin1String(failing)};
        bed.backend.failText = QStringLiteral("busy");
        bed.create();
        // Engine failures are reached through SendDNSCommand and microphone failures through
        // SetDgnMode; each failing call shows exactly one message.
        const bool result = QLatin1String(failing).startsWith(QLatin1String("engine"))
                                ? bed.link->SendDNSCommand(QStringLiteral("next field"), 1)
                                : bed.link->SetDgnMode(1);
        EXPECT_FALSE(result);
        EXPECT_EQ(bed.shown, QStringList{expected});
    }
}

TEST(DgnLink, ErrorsWhileUnregisteringAreSwallowed)
{
    LinkBed bed;
    bed.backend.failing = QStringList{QStringLiteral("engine.Unregister"), QStringLiteral("mic.Unregister")};
    bed.create();
    // Exceptions from either Unregister must not escape the destructor, the microphone is still
    // unregistered after the engine's Unregister has thrown, and nothing is shown.
    EXPECT_NO_THROW(bed.link.reset());
    EXPECT_TRUE(bed.backend.calls.contains(QStringLiteral("mic.Unregister()")));
    EXPECT_TRUE(bed.shown.isEmpty());
}

} // namespace
