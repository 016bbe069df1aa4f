// The firmware packages the program ships with (the "Firmware" folder beside the program,
// or below the install's data folder), offered with those in the user's Firmware folder.
// The firmware windows and kestoctl list the same packages.
#pragma once

#include <QString>
#include <QStringList>

namespace kesto {

// The "Firmware" folders among the folders a program's shipped files are looked for in.
QStringList ShippedFirmwareFolders(const QString &ProgramFolder);

// The package files to offer: the shipped ones first, then the user's (downloaded or copied
// later, so found last). A user's package stands for a shipped one of the same file name.
QStringList FirmwarePackageFiles(const QString &UserFolder, const QStringList &ShippedFolders);

// The same for the running program and the user's Firmware folder.
QStringList FirmwarePackageFiles();

// Where a file dialog for a package starts: the user's Firmware folder when a package is
// below it, otherwise the first shipped folder with one, otherwise the user's folder.
QString FirmwareBrowseFolder(const QString &UserFolder, const QStringList &ShippedFolders);

} // namespace kesto
