/*
 * Gives a test bed an entry that open() for writing refuses with EACCES or EPERM. prepare tries a
 * symlink to the attribute first, then an empty mode-0 file it tries to make immutable, and checks
 * each candidate by opening it. remove undoes whatever prepare left.
 */
#include "DeniedTarget.h"

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesto::devsim {

namespace {

bool refusesOpen(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Only a refusal counts: an entry that is missing, or that sits on a read-only file system,
    // fails with another errno and is not taken as a denial.
    return errno == EACCES || errno == EPERM;
}

bool setImmutable(const std::string &path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

bool DeniedTarget::prepare(std::string *why)
{
    if (m_ready)
        return true;
    if (::symlink(m_attribute.c_str(), m_path.c_str()) == 0 && refusesOpen(m_path))
        return m_ready = true;
    ::unlink(m_path.c_str());
    // A read-only /sys, as in many containers, answers EROFS instead. Mode 0 stops any
    // other user; the immutable flag stops root, where the file system and rights allow it.
    const int fd = ::open(m_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        m_immutable = setImmutable(m_path, true);
        if (refusesOpen(m_path))
            return m_ready = true;
    }
    remove();
    *why = "nothing on this system refuses to open a node for this user (a read-only /sys and no immutable files)";
    return false;
}

void DeniedTarget::remove()
{
    // An immutable file cannot be unlinked, so the flag is cleared first. prepare also calls this
    // to undo an attempt that did not refuse.
    if (m_immutable)
        setImmutable(m_path, false);
    m_immutable = false;
    m_ready = false;
    ::unlink(m_path.c_str());
}

} // namespace kesto::devsim
