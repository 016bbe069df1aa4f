// Loaded ahead of libumockdev-preload.so.0 into the programs of a kesto-devsim test bed.
// That library stands a Unix socket in for each uevent netlink socket, named after the
// descriptor's number and bound anew over any socket of that name: two programs whose
// monitors got the same number took each other's uevents away for good. Here each such
// socket gets a name of its own, with the process id; the test bed sends every uevent to
// every "event<digits>..." socket in its folder, so each program hears each uevent.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using BindFunction = int (*)(int, const sockaddr *, socklen_t);

// A netlink bind on what the preload library made a Unix socket.
bool isStandIn(int fd, const sockaddr *address, socklen_t length)
{
    if (!address || length < sizeof(sa_family_t) || address->sa_family != AF_NETLINK)
        return false;
    int domain = 0;
    socklen_t size = sizeof domain;
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int bind(int fd, const sockaddr *address, socklen_t length)
{
    const char *dir = std::getenv("UMOCKDEV_DIR");
    if (dir && *dir && isStandIn(fd, address, length)) {
        sockaddr_un own{};
        own.sun_family = AF_UNIX;
        const int n = std::snprintf(own.sun_path, sizeof own.sun_path, "%s/event%d-%ld", dir, fd, long(::getpid()));
        if (n > 0 && std::size_t(n) < sizeof own.sun_path) {
            // Left by an earlier process of this id; that one has ended.
            ::unlink(own.sun_path);
            // The system call itself: the preload library's bind() would choose the name again.
            return int(::syscall(SYS_bind, fd, &own, socklen_t(sizeof own)));
        }
    }
    static const auto next = reinterpret_cast<BindFunction>(::dlsym(RTLD_NEXT, "bind"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, address, length);
}
