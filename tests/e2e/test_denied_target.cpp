// What kesto-devsim points a denied node at: it refuses an open for writing, for root too,
// whichever way this system allows, and leaves nothing in the test bed's folder.
#include "DeniedTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using kesto::devsim::DeniedTarget;

TEST(DeniedTarget, RefusesWritersAndLeavesNothingBehind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string writable = root + "/writable";
    const int made = ::open(writable.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    ::close(made);
    const struct {
        const char *name;
        std::string attribute;
    } cases[] = {
        {"a read-only sysfs attribute", DeniedTarget::ReadOnlyAttribute},
        {"no such attribute", root + "/missing"},
        {"an attribute that opens", writable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        {
            DeniedTarget target(root, c.attribute);
            std::string why;
            if (!target.prepare(&why))
                GTEST_SKIP() << why;
            path = target.path();
            EXPECT_TRUE(target.prepare(&why)); // once made, it stays
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
            const int error = errno;
            EXPECT_LT(fd, 0);
            if (fd >= 0)
                ::close(fd);
            EXPECT_TRUE(error == EACCES || error == EPERM) << std::strerror(error);
        }
        EXPECT_FALSE(QFileInfo(QString::fromStdString(path)).exists() || QFileInfo(QString::fromStdString(path)).isSymLink());
    }
    // An immutable file left behind would stop this.
    EXPECT_TRUE(QDir(dir.path()).removeRecursively());
}
