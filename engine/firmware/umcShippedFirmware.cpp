/*
 * Collects package files from the shipped Firmware folders and the user's folder, keeping one file
 * per file name. A user's file hides a shipped one of the same name, and among shipped folders the
 * earlier folder wins. The browse folder is the first place where a scan finds at least one
 * package.
 */
#include "umcShippedFirmware.h"

#include "umcFirmwarePackages.h"
#include "umcUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace kesto {

QStringList ShippedFirmwareFolders(const QString &ProgramFolder)
{
    QStringList Folders;
    for (const QString &Folder : ShippedFileFolders(ProgramFolder)) {
        const QString Firmware = QDir(Folder).filePath(QStringLiteral("Firmware"));
        // Only existing folders are kept, each path string once, even when two search folders give
        // the same one.
        if (QFileInfo(Firmware).isDir() && !Folders.contains(Firmware))
            Folders << Firmware;
    }
    return Folders;
}

QStringList FirmwarePackageFiles(const QString &UserFolder, const QStringList &ShippedFolders)
{
    // The user's names are gathered first, so any shipped file whose name the user also has is
    // skipped.
    const QStringList UserFiles = ScanFirmwareFolder(UserFolder);
    QSet<QString> Names;
    for (const QString &File : UserFiles)
        Names.insert(QFileInfo(File).fileName());
    QStringList Files;
    for (const QString &Folder : ShippedFolders) {
        // The user's own folder may be one of them (a program run from its data folder).
        if (QFileInfo(Folder).canonicalFilePath() == QFileInfo(UserFolder).canonicalFilePath())
            continue;
        // Names grows as shipped files are added, so of two shipped files with one name, the
        // earlier folder's is kept.
        for (const QString &File : ScanFirmwareFolder(Folder)) {
            const QString Name = QFileInfo(File).fileName();
            if (!Names.contains(Name)) {
                Names.insert(Name);
                Files << File;
            }
        }
    }
    // Shipped files come first in folder order, then every user file; the user's own files are not
    // checked against each other.
    return Files + UserFiles;
}

QStringList FirmwarePackageFiles()
{
    // Shipped folders are looked for relative to the running program's own folder.
    return FirmwarePackageFiles(FirmwareFolder(true), ShippedFirmwareFolders(QCoreApplication::applicationDirPath()));
}

QString FirmwareBrowseFolder(const QString &UserFolder, const QStringList &ShippedFolders)
{
    // Each candidate is scanned in full just to learn whether it holds any package.
    if (!ScanFirmwareFolder(UserFolder).isEmpty())
        return UserFolder;
    for (const QString &Folder : ShippedFolders)
        if (!ScanFirmwareFolder(Folder).isEmpty())
            return Folder;
    return UserFolder;
}

} // namespace kesto
