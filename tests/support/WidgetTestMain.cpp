// The main of a widget test program without the program's application object: a plain
// QApplication, offscreen.
#include <gtest/gtest.h>

#include <QApplication>

// The reports ThreadSanitizer makes here come from the thread pools inside the
// (uninstrumented) Qt libraries that draw the windows.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\n";
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
