#include <gtest/gtest.h>

#include "umcFirmware.h"

#include <QCoreApplication>

// Reports queued to the manager's thread cross threads under Qt's own locks, which
// ThreadSanitizer cannot see in the uninstrumented Qt library.
extern "C" const char *__tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The test programs are not beside the reader.
    kesto::TmcFirmware::SetReaderForTests(QStringLiteral(KESTO_KFW_READER));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
