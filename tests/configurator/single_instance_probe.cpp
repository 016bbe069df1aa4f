// Another copy of the program as far as the lock is concerned, for the single-instance tests.
// "probe FOLDER try" exits 0 when it would be the first copy, 1 when refused.
// "probe FOLDER hold" takes the lock, writes "held" or "refused" and keeps it until stdin ends.
#include "umcSingleInstance.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    kesto::TSingleInstance Guard(QString::fromLocal8Bit(argv[1]));
    if (std::strcmp(argv[2], "try") == 0)
        return Guard.IsFirst() ? 0 : 1;
    if (std::strcmp(argv[2], "hold") != 0)
        return 2;
    std::puts(Guard.IsFirst() ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
