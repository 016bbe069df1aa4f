// Which firmware packages fit a device: the scan of a folder tree for package files, the
// match by vendor id and product id, and the two lists the update window shows (packages,
// and the selected package's revision history) as models without widgets.
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kesto {

class TmcFirmware;
class TmcHIDManager;
class TmcHIDProduct;

// Every "*.kfw" file under Folder: the folder's own files in the order the file system
// lists them, then each visible sub-folder the same way, depth first.
QStringList ScanFirmwareFolder(const QString &Folder);

struct TmcFirmwarePackage {
    QString Version;
    QDate ReleaseDate;
    QString FileName; // full path
    std::uint16_t VID = 0;
    std::uint16_t PID = 0;
};

// The packages among Files that open and are made for VID/PID, in Files' order. Each file
// is opened and closed with Firmware; files that do not open are left out silently.
std::vector<TmcFirmwarePackage> MatchingPackages(TmcFirmware &Firmware, const QStringList &Files, std::uint16_t VID, std::uint16_t PID);
// The same for Product, matched under TmcFirmwareDownload::WaitPID.
std::vector<TmcFirmwarePackage> MatchingPackages(TmcFirmware &Firmware, const QStringList &Files, TmcHIDProduct *Product);

// The first product of Manager with this product id, bootloader flag and serial number
// (letter case ignored; empty matches only empty); nullptr when none.
TmcHIDProduct *FindSameProduct(TmcHIDManager &Manager, std::uint16_t ProductID, bool IsBootloader, const QString &SerialNumber);

// "dd MMM, yyyy" with the locale's short month name.
QString FormatReleaseDate(const QDate &Date);

// Columns "Version", "Date", "File Name"; rows in the order they are set.
class TmcFirmwareListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetPackages(std::vector<TmcFirmwarePackage> Packages);
    const TmcFirmwarePackage &Package(int Row) const { return FPackages.at(static_cast<std::size_t>(Row)); }
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    std::vector<TmcFirmwarePackage> FPackages;
};

// Columns "Version", "Changes": a package's releases, oldest first.
class TmcRevisionHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Opens FileName with Firmware, takes its history, closes it; a package that does not
    // open leaves the list empty. An empty name clears the list.
    void Load(TmcFirmware &Firmware, const QString &FileName);
    void Clear();
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
    std::vector<std::pair<QString, QString>> FItems;
};

} // namespace kesto
