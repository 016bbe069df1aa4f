// A second program in the test bed that listens for hidraw uevents as any udev client does.
//
//   kesto_uevent_probe <events>
// Prints "ready <fd>" (the monitor's descriptor) once it listens, then "<action> <devnode>"
// for each hidraw uevent; exits 0 after <events> events, 3 when none comes for 10 seconds,
// 2 when it cannot listen.
#include <cstdio>
#include <cstdlib>

#include <libudev.h>
#include <poll.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <events>\n", argv[0]);
        return 2;
    }
    const int wanted = std::atoi(argv[1]);
    udev *context = udev_new();
    udev_monitor *monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0
        || udev_monitor_enable_receiving(monitor) < 0) {
        std::printf("error: cannot listen for uevents\n");
        return 2;
    }
    std::printf("ready %d\n", udev_monitor_get_fd(monitor));
    std::fflush(stdout);
    for (int received = 0; received < wanted;) {
        pollfd fd{udev_monitor_get_fd(monitor), POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0) {
            std::printf("timeout\n");
            return 3;
        }
        udev_device *device = udev_monitor_receive_device(monitor);
        if (!device)
            continue;
        const char *node = udev_device_get_devnode(device);
        std::printf("%s %s\n", udev_device_get_action(device), node ? node : "-");
        std::fflush(stdout);
        udev_device_unref(device);
        ++received;
    }
    udev_monitor_unref(monitor);
    udev_unref(context);
    return 0;
}
