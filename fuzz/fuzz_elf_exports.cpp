// Any file offered as a package: the ELF reader that judges it before the package reader
// starts answers yes or no for each export without reading outside the file.
#include "ElfExports.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The input as a file, in memory: the reader takes a path.
int memoryFile()
{
    static const int fd = ::memfd_create("fuzz_elf_exports", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = memoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    for (const char *name : {"GetVersInfo", "GetVersString", "GetData", ""})
        (void)kesto::automation::ElfExportsFunction(path, name);
    return 0;
}
