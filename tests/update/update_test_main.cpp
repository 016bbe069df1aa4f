// The update tests run in an application object with settings, data and download folders
// of their own, so that no test touches the user's.
#include "PrivateFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

// Replies and the test server's sockets are handed between threads under Qt's own locks,
// and GLib's event loops wake each other through an eventfd: ThreadSanitizer sees neither
// inside the uninstrumented libraries.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so.6\nrace:libQt6Network.so.6\ncalled_from_lib:libglib-2.0.so.0\n";
}

// QProcess starts its children with a vfork-like clone, after which ThreadSanitizer takes
// the parent for a forked child and would end it at its next thread (a reply's).
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }

int main(int argc, char **argv)
{
    const kesto::test::PrivateFolders folders;
    if (!folders.isValid())
        return 2;
    folders.applyToProcess();
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("HTTPS_PROXY");

    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
