// A firmware package named on the command line: why a file cannot be one, told before
// anything of it is loaded, and the package opened with the reason when it is refused.
#pragma once

#include <QString>

namespace kesto {
class TmcFirmware;
} // namespace kesto

namespace kestoctl {

// Empty when path is a readable ELF shared object built for this machine; otherwise why
// it cannot be a package here (missing, not a file, not ELF, another architecture, ...).
QString packageFileProblem(const QString &path);

// Opens path with firmware, or throws a Failure that says why it is no package.
void openPackage(kesto::TmcFirmware &firmware, const QString &path);

} // namespace kestoctl
