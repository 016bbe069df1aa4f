/*
 * Finds package files by walking a folder tree, then keeps those whose vendor and product ids
 * match by opening each one in turn with the shared firmware handle. It also finds a device again
 * among the manager's products by product id, bootloader flag and serial number. The two table
 * models hold plain copies of package rows and history pairs, and rebuild them in full inside a
 * model reset. MatchingPackages, and Load for a non-empty name, both end with the firmware handle
 * closed, whatever it held before.
 */
#include "umcFirmwarePackages.h"

#include "umcFirmware.h"
#include "umcFirmwareDownload.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

namespace kesto {

namespace {

// Files and Visited are shared across the whole recursion, and this folder's files are added
// before any sub-folder's.
void scanFolder(const QString &Folder, QStringList &Files, QSet<QString> &Visited)
{
    // A symbolic link may lead back up the tree: each folder is searched once.
    const QString canonical = QFileInfo(Folder).canonicalFilePath();
    // An empty canonical path means the folder does not exist, for example a dangling link, so
    // nothing is added.
    if (canonical.isEmpty() || Visited.contains(canonical))
        return;
    Visited.insert(canonical);

    const QDir dir(Folder);
    // Only regular files ending in ".kfw" in exactly that case are taken, hidden ones included, in
    // whatever order the file system gives.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.kfw")}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Unsorted);
    for (const QFileInfo &file : files)
        Files << file.absoluteFilePath();
    // Hidden sub-folders are not listed because QDir::Hidden is absent. Links to folders are
    // listed, which is why the Visited check above matters.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &folder : folders)
        scanFolder(folder.absoluteFilePath(), Files, Visited);
}

} // namespace

// Each call starts with an empty visited set. A missing Folder yields an empty list.
QStringList ScanFirmwareFolder(const QString &Folder)
{
    QStringList files;
    QSet<QString> visited;
    scanFolder(Folder, files, visited);
    return files;
}

// Example: Files [a.kfw for vendor 1 and product 2, b.kfw that fails to open] with VID 1 and PID 2
// gives just a.kfw. Only one package is ever open at a time.
std::vector<TmcFirmwarePackage> MatchingPackages(TmcFirmware &Firmware, const QStringList &Files, std::uint16_t VID, std::uint16_t PID)
{
    std::vector<TmcFirmwarePackage> packages;
    for (const QString &file : Files) {
        if (Firmware.OpenFirmwareFile(file)) {
            const TmcFirmwareInformation &info = Firmware.Information();
            // Both ids must be equal, so a package for the same product id under another vendor is
            // left out.
            if (info.VID() == VID && info.PID() == PID)
                packages.push_back({info.Version(), info.ReleaseDate(), file, info.VID(), info.PID()});
        }
        // A failed open leaves the handle marked open as well.
        Firmware.CloseFirmwareFile();
    }
    return packages;
}

std::vector<TmcFirmwarePackage> MatchingPackages(TmcFirmware &Firmware, const QStringList &Files, TmcHIDProduct *Product)
{
    // A null Product returns an empty list without opening any file.
    if (!Product)
        return {};
    return MatchingPackages(Firmware, Files, Product->VendorID(), TmcFirmwareDownload::WaitPID(Product));
}

// Scans in the manager's index order, so when two products match, the one with the lower index is
// returned.
TmcHIDProduct *FindSameProduct(TmcHIDManager &Manager, std::uint16_t ProductID, bool IsBootloader, const QString &SerialNumber)
{
    for (int i = 0; i < Manager.ProductCount(); ++i) {
        TmcHIDProduct *product = Manager.GetProduct(i);
        // Case-insensitive equality also keeps an empty serial apart from any other.
        if (product->ProductID() == ProductID && product->IsBootloader() == IsBootloader
            && product->SerialNumber().compare(SerialNumber, Qt::CaseInsensitive) == 0)
            return product;
    }
    return nullptr;
}

QString FormatReleaseDate(const QDate &Date)
{
    // Uses the default QLocale at call time, so the month name follows the application's current
    // default locale.
    return QLocale().toString(Date, QStringLiteral("dd MMM, yyyy"));
}

// ---- package list ----------------------------------------------------------------------

namespace {
// The enumerators double as section numbers. The last entry of each enum counts the columns, 3 and
// 2.
enum PackageColumn { colVersion, colDate, colFileName, PackageColumns };
enum HistoryColumn { colHistVersion, colChanges, HistoryColumns };
} // namespace

// The list is taken by value and moved in. The reset makes attached views drop all rows and read
// them again.
void TmcFirmwareListModel::SetPackages(std::vector<TmcFirmwarePackage> Packages)
{
    beginResetModel();
    FPackages = std::move(Packages);
    endResetModel();
}

int TmcFirmwareListModel::rowCount(const QModelIndex &Parent) const
{
    // Rows exist only under the invalid root index, and a valid parent has no children, as a flat
    // table needs.
    return Parent.isValid() ? 0 : static_cast<int>(FPackages.size());
}

int TmcFirmwareListModel::columnCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : PackageColumns; }

QVariant TmcFirmwareListModel::data(const QModelIndex &Index, int Role) const
{
    // checkIndex turns away indexes from another model or out of range, so the row lookup below
    // stays inside FPackages. Any role but display gives an empty value.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || Role != Qt::DisplayRole)
        return {};
    const TmcFirmwarePackage &p = FPackages[static_cast<std::size_t>(Index.row())];
    switch (Index.column()) {
    case colVersion: return p.Version;
    // The date is formatted on each request, so a locale change shows up the next time a view
    // asks.
    case colDate: return FormatReleaseDate(p.ReleaseDate);
    case colFileName: return p.FileName;
    default: return {};
    }
}

QVariant TmcFirmwareListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Vertical headers and other roles fall back to the base class, which gives row numbers
    // starting at 1.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (Section) {
    case colVersion: return QStringLiteral("Version");
    case colDate: return QStringLiteral("Date");
    case colFileName: return QStringLiteral("File Name");
    default: return {};
    }
}

// ---- revision history ------------------------------------------------------------------

void TmcRevisionHistoryModel::Load(TmcFirmware &Firmware, const QString &FileName)
{
    // The reset brackets the whole reload, so attached views read again only after the new items
    // are in place.
    beginResetModel();
    FItems.clear();
    if (!FileName.isEmpty()) {
        // A package that fails to open leaves FItems empty after the clear above.
        if (Firmware.OpenFirmwareFile(FileName)) {
            // Version and message are copied into the model's own strings, so the rows remain
            // after the handle is closed below.
            const TmcFirmwareRevHistory *history = Firmware.GetRevisionHistory();
            for (int i = 0; i < history->Count(); ++i)
                FItems.emplace_back(history->Items(i)->Version(), history->Items(i)->Msg());
        }
        // This runs after a failed open as well as a successful one.
        Firmware.CloseFirmwareFile();
    }
    endResetModel();
}

void TmcRevisionHistoryModel::Clear()
{
    beginResetModel();
    FItems.clear();
    endResetModel();
}

int TmcRevisionHistoryModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FItems.size());
}

int TmcRevisionHistoryModel::columnCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : HistoryColumns; }

QVariant TmcRevisionHistoryModel::data(const QModelIndex &Index, int Role) const
{
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || Role != Qt::DisplayRole)
        return {};
    const auto &item = FItems[static_cast<std::size_t>(Index.row())];
    // Any column other than 0 gives the change text. checkIndex above already limits columns to
    // the two.
    return Index.column() == colHistVersion ? item.first : item.second;
}

QVariant TmcRevisionHistoryModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    switch (Section) {
    case colHistVersion: return QStringLiteral("Version");
    case colChanges: return QStringLiteral("Changes");
    default: return {};
    }
}

} // namespace kesto
