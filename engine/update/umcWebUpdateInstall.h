// Where the update's files go on Linux: program files beside the program only when the
// user may write there and the system's package manager does not own the program;
// otherwise they wait in a folder of our own below the download folder for the one command
// that installs them.
#pragma once

#include <QString>
#include <QStringList>

namespace kesto {

// The program lives under /usr or dpkg knows its file (`dpkg-query -S`, run without a
// shell).
bool IsProgramSystemManaged(const QString &ProgramFile);

// Whether program files may be put beside the program: its folder is writable and
// SystemManaged is false.
bool CanReplaceProgramFiles(const QString &ProgramFolder, bool SystemManaged);

// The one command that installs the downloaded packages (full paths), for example
// "sudo apt install /home/u/Downloads/MyKestoMic-1.2.0.deb"; empty when no file is a
// package the command knows (.deb).
QString PackageInstallCommand(const QStringList &Files);

} // namespace kesto
