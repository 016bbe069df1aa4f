// The program's handle on one firmware package file: loads it, keeps its version
// information, hands out its image, and prepares and writes that image to a bootloader.
#pragma once

#include "kfwInterface.h"
#include "umcProductModels.h"

#include <QBuffer>
#include <QDate>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kesto {

class TmcHIDProduct;
class TmcFirmware;

// The version information of the open package; zero and empty when none is open.
class TmcFirmwareInformation {
public:
    const QString &Version() const { return FVersion; }
    std::uint16_t PID() const { return FPID; }
    std::uint16_t VID() const { return FVID; }
    // Null when no package is open.
    QDate ReleaseDate() const { return FReleaseDate; }

private:
    friend class TmcFirmware;
    void Reset() { *this = TmcFirmwareInformation(); }

    QString FVersion;
    std::uint16_t FPID = 0;
    QDate FReleaseDate;
    std::uint16_t FVID = 0;
};

class TmcFirmwareRevHistoryItem {
public:
    TmcFirmwareRevHistoryItem(QString AVersion, QString AMsg) : FVersion(std::move(AVersion)), FMsg(std::move(AMsg)) {}
    const QString &Version() const { return FVersion; }
    const QString &Msg() const { return FMsg; }

private:
    QString FVersion;
    QString FMsg;
};

// The package's releases, oldest first, in the package's order.
class TmcFirmwareRevHistory {
public:
    TmcFirmwareRevHistoryItem *Add(const QString &AVersion, const QString &AMsg);
    // Throws EListError for an index outside the list.
    TmcFirmwareRevHistoryItem *Items(int Index) const;
    TmcFirmwareRevHistoryItem *GetItem(int Index) const { return Items(Index); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TmcFirmwareRevHistoryItem>> FItems;
};

using TWriteFirmwareStatusProc = std::function<void(TmcFirmware *Sender, int Percent)>;

class TmcFirmware {
public:
    TmcFirmware();
    ~TmcFirmware();
    TmcFirmware(const TmcFirmware &) = delete;
    TmcFirmware &operator=(const TmcFirmware &) = delete;

    // Reads the package at FileName (closing any open one first) through the package reader,
    // a confined process of its own: the package's code never runs in this one. A file that
    // is not a shared object of this machine exporting the package's three functions is
    // refused before the reader starts. The reader's answer (version record, history and
    // image) is kept in memory; a reader that crashes, takes longer than the time limit or
    // answers anything malformed fails the open with a log line.
    bool OpenFirmwareFile(const QString &FileName);
    void CloseFirmwareFile();
    // Replaces Stream's content with the package's image; empty when no package is open.
    void GetFirmwareStream(QBuffer &FWStream) const;
    // Built on first request from what the reader gave, the same object until the package
    // is closed.
    TmcFirmwareRevHistory *GetRevisionHistory();
    TmcFirmwareRevHistory *RevisionHistory() { return GetRevisionHistory(); }

    // Pads the image to the application area and places its checksum.
    static void PrepareFirmware(const TFirmwareBounds &FWBounds, QBuffer &FWStream);
    // Writes a prepared image block by block; a transport error ends it (EHIDException).
    void WriteFirmwareToDev(TmcHIDProduct *BLProduct, const TFirmwareBounds &FWBounds, QBuffer &AStream);
    // Nothing is read back from the device: every completed download is accepted.
    bool CompareFirmware(TmcHIDProduct *BLProduct, const TFirmwareBounds &FWBounds, QBuffer &AStream);

    bool FileOpen() const { return FFileOpen; }
    const QString &FileName() const { return FFileName; }
    const TmcFirmwareInformation &Information() const { return FInformation; }
    const TWriteFirmwareStatusProc &OnWriteFirmwareStatus() const { return FOnWriteFirmwareStatus; }
    void SetOnWriteFirmwareStatus(TWriteFirmwareStatusProc Proc) { FOnWriteFirmwareStatus = std::move(Proc); }

    // The sum of the checksum rule over Image (every byte but the last, the volatile
    // range left out), and the checksum byte it calls for.
    static std::uint8_t ChecksumSum(const TFirmwareBounds &FWBounds, const QByteArray &Image);
    // (Addr - FWStart) * 100 / (FWEnd - FWStart), rounded half to even.
    static int ProgressPercent(const TFirmwareBounds &FWBounds, std::uint32_t Addr);

    // How long the package reader may take for one package before it is stopped.
    static constexpr std::chrono::milliseconds ReaderTimeLimit{10000};
    // The reader that opens packages: kesto-kfw-reader beside the running program, else in
    // the install layout's private folder; empty when there is none.
    static QString ReaderProgram();
    // For tests only: the build tree's reader and a shorter limit. An empty program and a
    // zero limit restore the defaults.
    static void SetReaderForTests(const QString &Program, std::chrono::milliseconds TimeLimit = {});

private:
    bool readPackage(const QString &FileName);
    bool takeVersionInfo(const TFWInfoBytes &Bytes);
    void loadRevisionHistory();

    QString FFileName;
    bool FFileOpen = false;
    TmcFirmwareInformation FInformation;
    std::vector<TRevHistoryBytes> FHistory;
    QByteArray FImage;
    std::unique_ptr<TmcFirmwareRevHistory> FRevisionHistory;
    TWriteFirmwareStatusProc FOnWriteFirmwareStatus;
};

} // namespace kesto
