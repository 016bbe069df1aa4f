/*
 * Loads a firmware package, a shared object exporting three functions, and turns what it hands out
 * into an image, a revision history and flash writes for a device. OpenFirmwareFile checks the
 * file's exports, loads it with dlopen and reads its version record. Only after that do
 * GetFirmwareStream and GetRevisionHistory have a package to ask. CloseFirmwareFile or the
 * destructor unloads it. PrepareFirmware pads the image and places its checksum.
 * WriteFirmwareToDev then sends the image block by block as feature reports and reports progress
 * as it goes.
 */
#include "umcFirmware.h"

#include "ElfExports.h"
#include "umcConsts.h"
#include "umcDeviceRecords.h"
#include "umcExceptions.h"
#include "umcHIDDevice.h"
#include "umcHIDProduct.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <dlfcn.h>

// With QtWarningMsg as the default threshold, the debug and info messages of this category stay
// silent unless logging rules enable them.
Q_LOGGING_CATEGORY(lcKestoFirmware, "kesto.firmware", QtWarningMsg)

namespace kesto {

namespace {

// The caller identifier passed in every call into a package; packages do not examine it.
constexpr std::uint32_t MyID = 0x4B4D;

// The number of bytes asked of the package per GetData call, and the size of the buffer each call
// fills.
constexpr int DataChunk = 256;

// The exports every package must have; refusalReason checks all three before the file is ever
// opened with dlopen.
const char *const ExportNames[] = {GetDataExport, GetVersInfoExport, GetVersStringExport};

// Joins the three numbers with dots, so 1, 4 and 12 give "1.4.12".
QString versionText(int Maj, int Min, int Bld)
{
    return QStringLiteral("%1.%2.%3").arg(Maj).arg(Min).arg(Bld);
}

// Why a file may not be loaded as a package, or an empty text when it may.
QString refusalReason(const QString &FileName)
{
    // The ELF check reads the file by its local 8-bit file name, the same encoding dlopen gets
    // later.
    const std::string path = QFile::encodeName(FileName).toStdString();
    for (const char *name : ExportNames)
        if (!automation::ElfExportsFunction(path, name))
            return QStringLiteral("not a shared object of this machine exporting \"%1\"").arg(QLatin1String(name));
    // Every export was found, so the empty text means the file may be loaded.
    return {};
}

} // namespace

// The list owns the new item; the returned pointer stays valid until the list is cleared or
// destroyed.
TmcFirmwareRevHistoryItem *TmcFirmwareRevHistory::Add(const QString &AVersion, const QString &AMsg)
{
    FItems.push_back(std::make_unique<TmcFirmwareRevHistoryItem>(AVersion, AMsg));
    return FItems.back().get();
}

// Throws EListError for an index outside 0..Count()-1 rather than returning null.
TmcFirmwareRevHistoryItem *TmcFirmwareRevHistory::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError::outOfBounds(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
}

TmcFirmware::TmcFirmware() = default;

// Unloads a package that is still open, so its handle is not left behind.
TmcFirmware::~TmcFirmware()
{
    if (FFileOpen)
        CloseFirmwareFile();
}

// Loads only files that passed refusalReason. RTLD_NOW resolves every symbol at load time, so a
// package with missing dependencies fails here and not during a later call. RTLD_LOCAL keeps its
// symbols out of later lookups. The three function pointers may still come back null;
// OpenFirmwareFile checks them.
bool TmcFirmware::loadLibrary(const QString &FileName)
{
    const QString reason = refusalReason(FileName);
    if (!reason.isEmpty()) {
        qCWarning(lcKestoFirmware, "firmware file %s refused: %s", qUtf8Printable(FileName), qUtf8Printable(reason));
        return false;
    }
    FDLLHandle = ::dlopen(QFile::encodeName(FileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FDLLHandle) {
        const char *error = ::dlerror();
        qCWarning(lcKestoFirmware, "firmware file %s cannot be loaded: %s", qUtf8Printable(FileName), error ? error : "unknown error");
        return false;
    }
    FGetData = reinterpret_cast<TGetData>(::dlsym(FDLLHandle, GetDataExport));
    FGetVersInfo = reinterpret_cast<TGetVersInfo>(::dlsym(FDLLHandle, GetVersInfoExport));
    FGetVersString = reinterpret_cast<TGetVersString>(::dlsym(FDLLHandle, GetVersStringExport));
    return true;
}

// Succeeds only when the file loads, all three functions are present and the version record is
// valid. Any other result leaves no handle, no function pointers and a reset information record.
bool TmcFirmware::OpenFirmwareFile(const QString &FileName)
{
    if (FFileOpen)
        CloseFirmwareFile();
    FFileName = FileName;
    // Set before the load, so that a failed open is still closed by the next open.
    FFileOpen = true;
    // The checks run in order and stop at the first failure, so readVersionInfo is called only
    // when FGetVersInfo is known to be non-null.
    if (loadLibrary(FileName) && FGetVersInfo && FGetData && FGetVersString && readVersionInfo())
        return true;
    if (FDLLHandle)
        ::dlclose(FDLLHandle);
    FDLLHandle = nullptr;
    FGetData = nullptr;
    FGetVersInfo = nullptr;
    FGetVersString = nullptr;
    FInformation.Reset();
    return false;
}

// Asks the package for its version record. A result of zero or less, or a release date that is not
// a real day (for example month 13 or 30 February), makes the file unusable.
bool TmcFirmware::readVersionInfo()
{
    TFWInfoBytes bytes{};
    if (FGetVersInfo(MyID, &bytes) <= 0) {
        qCWarning(lcKestoFirmware, "firmware file %s gave no version record", qUtf8Printable(FFileName));
        return false;
    }
    const TFWInfo info = decodeFWInfo(bytes);
    const QDate date(info.RelYear, info.RelMonth, info.RelDay);
    if (!date.isValid()) {
        qCWarning(lcKestoFirmware, "firmware file %s carries an invalid release date %d-%d-%d", qUtf8Printable(FFileName),
                  info.RelYear, info.RelMonth, info.RelDay);
        return false;
    }
    FInformation.FVID = info.VID;
    FInformation.FPID = info.PID;
    FInformation.FVersion = versionText(info.VersMaj, info.VersMin, info.VersBld);
    FInformation.FReleaseDate = date;
    return true;
}

void TmcFirmware::CloseFirmwareFile()
{
    if (FDLLHandle)
        ::dlclose(FDLLHandle);
    FInformation.Reset();
    // Resetting the cached history makes GetRevisionHistory read it again from the next package
    // that is opened.
    FRevisionHistory.reset();
    FFileOpen = false;
    FGetData = nullptr;
    FGetVersInfo = nullptr;
    FGetVersString = nullptr;
    FDLLHandle = nullptr;
}

// The stream always ends up open and empty before reading, so without a package the caller gets an
// empty image rather than stale data.
void TmcFirmware::GetFirmwareStream(QBuffer &FWStream) const
{
    if (FWStream.isOpen())
        FWStream.close();
    FWStream.setData(QByteArray());
    FWStream.open(QIODevice::ReadWrite);
    if (!FDLLHandle || !FGetData)
        return;
    std::int32_t offset = 0;
    // Asks at rising offsets until the package returns zero or less. A 600-byte image comes in
    // chunks of 256, 256 and 88 bytes, and the fourth call ends the loop.
    for (;;) {
        std::array<std::uint8_t, DataChunk> buffer{};
        const std::int32_t n = FGetData(MyID, offset, DataChunk, buffer.data());
        if (n <= 0)
            break;
        // A package never hands more than asked; a broken one is cut to the buffer.
        const std::int32_t taken = std::min(n, DataChunk);
        FWStream.write(reinterpret_cast<const char *>(buffer.data()), taken);
        offset += taken;
    }
}

// Reads the history on first use and caches it until CloseFirmwareFile.
TmcFirmwareRevHistory *TmcFirmware::GetRevisionHistory()
{
    if (!FRevisionHistory) {
        FRevisionHistory = std::make_unique<TmcFirmwareRevHistory>();
        loadRevisionHistory();
    }
    return FRevisionHistory.get();
}

// Entries are read from index 0 upward and reading stops at the first call that does not return 1.
// A gap therefore hides every later entry.
void TmcFirmware::loadRevisionHistory()
{
    FRevisionHistory->Clear();
    if (!FGetVersString)
        return;
    // StrIx is 16 bits wide: a package cannot list more entries than that.
    for (std::uint32_t i = 0; i <= 0xFFFF; ++i) {
        TRevHistoryBytes bytes{};
        if (FGetVersString(MyID, static_cast<std::uint16_t>(i), &bytes) != 1)
            break;
        const TRevHistory entry = decodeRevHistory(bytes);
        // Latin-1 stands for the single-byte code page the notes are written in.
        const QString msg = QString::fromLatin1(entry.RevMsg.data(), static_cast<qsizetype>(entry.RevMsg.size()));
        FRevisionHistory->Add(versionText(entry.RevMaj, entry.RevMin, entry.RevBld), msg);
    }
}

// Sums the bytes modulo 256, leaving out the volatile range lo..hi (both ends included, offsets
// from FWStart) and the last byte of the image. With FWStart 0x1000 and a volatile area
// 0x1100..0x11FF, offsets 0x100..0x1FF are skipped.
std::uint8_t TmcFirmware::ChecksumSum(const TFirmwareBounds &FWBounds, const QByteArray &Image)
{
    const qsizetype lo = qsizetype(FWBounds.FWVolatileStart) - qsizetype(FWBounds.FWStart);
    const qsizetype hi = qsizetype(FWBounds.FWVolatileEnd) - qsizetype(FWBounds.FWStart);
    std::uint8_t sum = 0;
    for (qsizetype i = 0; i + 1 < Image.size(); ++i)
        if (i < lo || i > hi)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(Image[i]));
    return sum;
}

// Pads the image with 0xFF until it is one byte longer than FWEnd - FWStart, then writes a
// checksum at offset n + 1. For a 1000-byte area and a 600-byte image, 401 bytes are appended
// (1001 in all) and the checksum goes at index 601.
void TmcFirmware::PrepareFirmware(const TFirmwareBounds &FWBounds, QBuffer &FWStream)
{
    if (!FWStream.isOpen())
        FWStream.open(QIODevice::ReadWrite);
    QByteArray &data = FWStream.buffer();
    const qsizetype n = data.size();
    const qsizetype pad = qsizetype(FWBounds.FWEnd - FWBounds.FWStart) - n;
    if (pad >= 0)
        data.append(pad + 1, char(0xFF));
    // The sum is taken while the checksum slot still holds 0xFF, and the checksum is 0x1C minus
    // that sum, modulo 256.
    const std::uint8_t checksum = static_cast<std::uint8_t>(0x1C - ChecksumSum(FWBounds, data));
    // An image that fills the whole area has no room for its checksum: it goes without.
    if (n + 1 < data.size())
        data[n + 1] = char(checksum);
    else
        qCWarning(lcKestoFirmware, "firmware image of %lld bytes leaves no room for its checksum", static_cast<long long>(n));
    // Leaves the position at the end, so WriteFirmwareToDev must seek back to the start, which it
    // does.
    FWStream.seek(data.size());
}

// Percentage of the area done, rounded half to even. For a span of 200, an offset of 1 gives
// 100/200 = 0.5, which rounds to 0; an offset of 3 gives 1.5, which rounds to 2. An empty area
// reports 0 rather than dividing by zero.
int TmcFirmware::ProgressPercent(const TFirmwareBounds &FWBounds, std::uint32_t Addr)
{
    const std::uint64_t span = FWBounds.FWEnd - FWBounds.FWStart;
    if (span == 0)
        return 0;
    const std::uint64_t numerator = std::uint64_t(Addr - FWBounds.FWStart) * 100;
    std::uint64_t quotient = numerator / span;
    const std::uint64_t twice = 2 * (numerator % span);
    if (twice > span || (twice == span && quotient % 2 == 1))
        ++quotient;
    return static_cast<int>(quotient);
}

// Writes the prepared image from FWStart in blocks of at most one payload. Blocks are written
// until the address reaches FWEnd - FWSkipEnd - 1, so the skipped tail is never sent. Each block's
// send failure is rethrown with the block's address as context.
void TmcFirmware::WriteFirmwareToDev(TmcHIDProduct *BLProduct, const TFirmwareBounds &FWBounds, QBuffer &AStream)
{
    TmcHIDDevice &device = BLProduct->RequireFeatureDevice();
    // A page larger than the payload of one record is cut to the payload size.
    const std::uint32_t page = std::min<std::uint32_t>(FWBounds.FWPage, ParamRecDataSize);
    AStream.seek(0);
    std::uint32_t addr = FWBounds.FWStart;
    while (addr < FWBounds.FWEnd - FWBounds.FWSkipEnd - 1) {
        TDataPayload block;
        // A short final read leaves the rest of the block at 0xFF, the value erased flash holds.
        block.fill(0xFF);
        const qint64 n = AStream.read(reinterpret_cast<char *>(block.data()), page);
        // An unprepared stream would never reach the bound.
        if (n <= 0)
            throw Exception(QStringLiteral("Firmware image ends before the end of the flash area."),
                                Error(ErrorKind::Invalid, QStringLiteral("firmware image ends at flash address 0x%1").arg(addr, 0, 16)));
        const bool blank = std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
        // Blocks in the lower half of the area are always written. In the upper half, an all-0xFF
        // block is skipped, but progress is still reported and the address still advances.
        if (addr < FWBounds.FWEnd / 2 || !blank) {
            TParamRec rec = TParamRec::cleared(cmdWriteFlashBlock);
            // Param1 carries the number of image bytes actually read, which can be fewer than the
            // page size at the end.
            rec.Param1 = static_cast<std::uint16_t>(n);
            rec.Param2 = addr;
            rec.Data = block;
            WithErrorContext(QStringLiteral("writing the flash block at 0x%1").arg(addr, 0, 16),
                             [&] { device.DeviceSendFeature(rec, true); });
        }
        if (FOnWriteFirmwareStatus)
            FOnWriteFirmwareStatus(this, ProgressPercent(FWBounds, addr));
        addr += static_cast<std::uint32_t>(n);
    }
}

bool TmcFirmware::CompareFirmware(TmcHIDProduct *, const TFirmwareBounds &, QBuffer &)
{
    return true;
}

} // namespace kesto
