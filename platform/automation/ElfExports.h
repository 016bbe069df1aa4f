// Reads a shared object's dynamic symbol table without loading it: the servers beside the
// program are found by their exports, and no other library there has its initializers run.
#pragma once

#include <elf.h>

#include <string>

namespace kesto::automation {

// The ELF machine of this build: a library built for another processor cannot be loaded
// here, whatever it exports.
#if defined(__x86_64__)
inline constexpr Elf64_Half NativeMachine = EM_X86_64;
#elif defined(__aarch64__)
inline constexpr Elf64_Half NativeMachine = EM_AARCH64;
#elif defined(__riscv)
inline constexpr Elf64_Half NativeMachine = EM_RISCV;
#elif defined(__powerpc64__)
inline constexpr Elf64_Half NativeMachine = EM_PPC64;
#else
#error "unknown machine: add its ELF e_machine value"
#endif

// True when `path` is a 64-bit little-endian ELF shared object of this machine whose dynamic symbol table defines a
// global or weak function `name` of default or protected visibility.
bool ElfExportsFunction(const std::string &path, const char *name);

} // namespace kesto::automation
