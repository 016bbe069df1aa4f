// Reads a shared object's dynamic symbol table without loading it: the servers beside the
// program are found by their exports, and no other library there has its initializers run.
#pragma once

#include <string>

namespace kesto::automation {

// True when `path` is a 64-bit little-endian ELF shared object of this machine whose dynamic symbol table defines a
// global or weak function `name` of default or protected visibility.
bool ElfExportsFunction(const std::string &path, const char *name);

} // namespace kesto::automation
