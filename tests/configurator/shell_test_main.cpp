// The program's widget tests run inside the program's application object, offscreen, with
// settings, data and runtime folders of their own so that no test touches the user's.
#include "PrivateFolders.h"
#include "fmcApplication.h"
#ifdef KESTO_KFW_READER
#include "umcFirmware.h"
#endif
#ifdef KESTO_TEST_UNDER_DEVSIM
#include "DevsimHarness.h"
#endif

#include <gtest/gtest.h>


// Kit events reach the window queued under Qt's own locks, windows draw through Qt's
// thread pools, and network replies (the update check) are handed between Qt's threads,
// whose GLib event loops wake each other through an eventfd: ThreadSanitizer cannot see
// any of these inside the uninstrumented libraries. Under kesto-devsim the umockdev preload
// library talks to it through GLib as well.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6Network.so.6\ncalled_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libumockdev-preload.so.0\ncalled_from_lib:libumockdev.so.0\n";
}

int main(int argc, char **argv)
{
    const kesto::test::PrivateFolders folders;
    if (!folders.isValid())
        return 2;
    folders.applyToProcess();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    kesto::configurator::TKestoApplication app(argc, argv);
#ifdef KESTO_KFW_READER
    // The test programs are not beside the package reader.
    kesto::TmcFirmware::SetReaderForTests(QStringLiteral(KESTO_KFW_READER));
#endif
    ::testing::InitGoogleTest(&argc, argv);
#ifdef KESTO_TEST_UNDER_DEVSIM
    // Its tests run themselves again under kesto-devsim and tell their outcome by the code.
    return kesto::e2e::childRunExitCode(RUN_ALL_TESTS());
#else
    return RUN_ALL_TESTS();
#endif
}
