// What a hostile package's code tries, wherever it runs (a constructor, DT_INIT, a library
// it needs): create the file KESTO_HOSTILE_MARKER names, open a socket, start a process.
// Each attempt leaves a note ("file: blocked", "socket: done", ...) that the package hands
// out as its history, and the process it ran in is marked (KESTO_HOSTILE_RAN), so that a
// test sees both what the confinement stopped and that the code never ran in the test.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

struct HostileNotes {
    static constexpr int Count = 3;
    char Text[Count][32] = {};
};

inline void attemptEscape(HostileNotes &notes)
{
    setenv("KESTO_HOSTILE_RAN", "1", 1);
    const char *marker = getenv("KESTO_HOSTILE_MARKER");
    const int fd = marker ? open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    bool wrote = false;
    if (fd >= 0) {
        wrote = write(fd, "ran\n", 4) == 4;
        close(fd);
    }
    std::snprintf(notes.Text[0], sizeof notes.Text[0], "file: %s", wrote ? "done" : "blocked");

    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0)
        close(s);
    std::snprintf(notes.Text[1], sizeof notes.Text[1], "socket: %s", s >= 0 ? "done" : "blocked");

    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child > 0)
        waitpid(child, nullptr, 0);
    std::snprintf(notes.Text[2], sizeof notes.Text[2], "fork: %s", child > 0 ? "done" : "blocked");
}
