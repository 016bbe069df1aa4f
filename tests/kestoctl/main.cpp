// kestoctl's tests: gtest with a Qt event loop for the child processes.
#include "UmockdevSanitizers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// QProcess hands its child's output between threads under Qt's own futex-based locks,
// which TSan cannot see.
KESTO_TSAN_HOOK("race:libQt6Core.so.6\n")
