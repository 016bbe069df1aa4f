// kestoctl's tests: gtest with a Qt event loop for the child processes.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#if defined(__SANITIZE_THREAD__)
#define KESTO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTO_TSAN 1
#endif
#endif
#ifdef KESTO_TSAN
// QProcess hands its child's output between threads under Qt's own futex-based locks,
// which TSan cannot see.
extern "C" const char *__tsan_default_suppressions() { return "race:libQt6Core.so.6\n"; }
#endif
