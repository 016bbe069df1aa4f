// The firmware packages the program ships with (the "Firmware" folder beside its documents
// when installed, or beside the program), offered with those in the user's Firmware folder.
#pragma once

#include <QString>
#include <QStringList>

namespace kesto::configurator {

// The "Firmware" folders among the folders the program's documents are looked for in.
QStringList ShippedFirmwareFolders(const QString &ProgramFolder);

// The package files to offer: the shipped ones first, then the user's (downloaded or copied
// later, so found last). A user's package stands for a shipped one of the same file name.
QStringList FirmwarePackageFiles(const QString &UserFolder, const QStringList &ShippedFolders);

// The same for the running program and the user's Firmware folder.
QStringList FirmwarePackageFiles();

} // namespace kesto::configurator
