// The start of the test programs whose tests run themselves again as the command of a
// kesto-devsim (e2e_tests, kit_client_tests). With KESTO_E2E_CHILD set, such a run tells
// its outcome by its exit code, 77 for a skip.
#include "DevsimHarness.h"
#include "UmockdevSanitizers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return kesto::e2e::childRunExitCode(RUN_ALL_TESTS());
}

// The preload library talks to kesto-devsim through GLib, and Qt hands posted events
// between threads under its own futex-based locks; TSan sees neither kind of lock. Calls
// made from inside those libraries are not tracked, nor races with a Qt frame on a stack
// (a report queued to the manager's thread); the rest of ours still is.
KESTO_SANITIZER_HOOKS("called_from_lib:libumockdev-preload.so.0\n"
                      "called_from_lib:libumockdev.so.0\n"
                      "called_from_lib:libglib-2.0.so.0\n"
                      "race:libQt6Core.so.6\n")
