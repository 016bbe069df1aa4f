// The command a test runs under kesto-devsim to see what its nodes deliver with none of
// our code in between: plain open, ioctl, poll and read.
//
//   kesto_hidraw_probe [--rw] <reports> <node>...
// Opens the nodes for reading (--rw: reading and writing). Prints "info <node> <vendor>:<product> <name>" for each node, then "ready", then
// "<node> <hex bytes>" for each input report; exits 0 after <reports> reports, 3 when
// none comes for 10 seconds, 2 on a node that cannot be opened.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const bool readWrite = argc > 1 && std::strcmp(argv[1], "--rw") == 0;
    const int first = readWrite ? 2 : 1; // <reports>
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--rw] <reports> <node>...\n", argv[0]);
        return 2;
    }
    const int wanted = std::atoi(argv[first]);
    std::vector<pollfd> fds;
    for (int i = first + 1; i < argc; ++i) {
        const int fd = ::open(argv[i], (readWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::printf("error open %s: %s\n", argv[i], std::strerror(errno));
            return 2;
        }
        hidraw_devinfo info{};
        char name[256] = {};
        if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0 || ::ioctl(fd, HIDIOCGRAWNAME(sizeof name), name) < 0) {
            std::printf("error ioctl %s: %s\n", argv[i], std::strerror(errno));
            return 2;
        }
        std::printf("info %s %04x:%04x %s\n", argv[i], unsigned(std::uint16_t(info.vendor)), unsigned(std::uint16_t(info.product)), name);
        fds.push_back({fd, POLLIN, 0});
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int received = 0;
    while (received < wanted) {
        const int n = ::poll(fds.data(), fds.size(), 10000);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::printf("timeout\n");
            return 3;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            unsigned char report[4096];
            const ssize_t count = ::read(fds[i].fd, report, sizeof report);
            if (count < 0) {
                std::printf("%s error %s\n", argv[first + 1 + i], std::strerror(errno));
                return 4;
            }
            std::string hex;
            for (ssize_t b = 0; b < count; ++b) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02x", report[b]);
                hex += pair;
            }
            std::printf("%s %s\n", argv[first + 1 + i], hex.c_str());
            std::fflush(stdout);
            ++received;
        }
    }
    return 0;
}
