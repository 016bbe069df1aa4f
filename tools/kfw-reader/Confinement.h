// What the package reader does to itself before it loads a package: no new privileges,
// resource limits, Landlock (read-only: the package file and the system's library folders)
// and a seccomp filter (no network, no new processes, no file changes, writes only to the
// answer and to standard error). A measure the kernel does not offer is told on standard
// error, one line each, and the others still apply.
#pragma once

#include <string>

namespace kesto::kfwreader {

// Limits of the reader process.
inline constexpr unsigned CpuSeconds = 10;
inline constexpr unsigned OpenFilesMax = 16;
inline constexpr unsigned long long AddressSpaceMax = 1ull << 30;

// The answer's descriptor: the only one besides standard error the reader may write to.
inline constexpr int AnswerFd = 3;

// Confines the calling process for reading `packagePath`.
void Confine(const std::string &packagePath);

} // namespace kesto::kfwreader
