/*
 * Loads a firmware package in two stages. First it checks that the file is a shared object
 * exporting the three package functions, then a separate reader program parses it within a time
 * limit. The version record, release history and image from the reader's answer are kept in
 * memory. Opening closes any open package first, and a failed open clears the data but leaves the
 * handle marked open. The revision history list is built lazily from the kept history records. For
 * a download, PrepareFirmware pads a stream holding the image and places its checksum, and
 * WriteFirmwareToDev sends it to a bootloader in feature reports while ProgressPercent turns each
 * block address into a percentage.
 */
#include "umcFirmware.h"

#include "ElfExports.h"
#include "umcConsts.h"
#include "umcDeviceRecords.h"
#include "umcExceptions.h"
#include "umcFirmwareLog.h"
#include "umcFirmwareReader.h"
#include "umcHIDDevice.h"
#include "umcHIDProduct.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace kesto {

namespace {

constexpr const char *ReaderName = "kesto-kfw-reader";

// Checked in this order by refusalReason; the first missing export is named in the refusal.
const char *const ExportNames[] = {GetDataExport, GetVersInfoExport, GetVersStringExport};

// Set by tests only.
QString s_testReader;
// Zero means no override, so readPackage falls back to ReaderTimeLimit.
std::chrono::milliseconds s_testTimeLimit{0};

QString versionText(int Maj, int Min, int Bld)
{
    return QStringLiteral("%1.%2.%3").arg(Maj).arg(Min).arg(Bld);
}

// Why a file may not be opened as a package, or an empty text when it may.
QString refusalReason(const QString &FileName)
{
    const std::string path = QFile::encodeName(FileName).toStdString();
    // An empty result means all three exports were found.
    for (const char *name : ExportNames)
        if (!automation::ElfExportsFunction(path, name))
            return QStringLiteral("not a shared object of this machine exporting \"%1\"").arg(QLatin1String(name));
    return {};
}

QString runningProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without a Qt application object, the folder is taken from the Linux link to the running
    // executable.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString TmcFirmware::ReaderProgram()
{
    // A test override wins over any installed reader.
    if (!s_testReader.isEmpty())
        return s_testReader;
    const QDir here(runningProgramFolder());
    // Installed, the program and kestoctl live in the private folder beside the reader;
    // a program in the command folder finds that folder by its relative path.
    for (const QString &candidate : {here.filePath(QLatin1String(ReaderName)),
                                     here.filePath(QStringLiteral(KESTO_BIN_TO_PRIVATE "/") + QLatin1String(ReaderName))}) {
        const QFileInfo info(candidate);
        // A path that exists but is not an executable file is passed over for the next candidate;
        // if no candidate qualifies, the result is an empty text.
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

void TmcFirmware::SetReaderForTests(const QString &Program, std::chrono::milliseconds TimeLimit)
{
    s_testReader = Program;
    s_testTimeLimit = TimeLimit;
}

TmcFirmwareRevHistoryItem *TmcFirmwareRevHistory::Add(const QString &AVersion, const QString &AMsg)
{
    FItems.push_back(std::make_unique<TmcFirmwareRevHistoryItem>(AVersion, AMsg));
    return FItems.back().get();
}

TmcFirmwareRevHistoryItem *TmcFirmwareRevHistory::Items(int Index) const
{
    // Negative indexes are refused along with those past the end.
    if (Index < 0 || Index >= Count())
        throw EListError::outOfBounds(Index);
    return FItems[static_cast<std::size_t>(Index)].get();
}

TmcFirmware::TmcFirmware() = default;

TmcFirmware::~TmcFirmware()
{
    if (FFileOpen)
        CloseFirmwareFile();
}

bool TmcFirmware::OpenFirmwareFile(const QString &FileName)
{
    if (FFileOpen)
        CloseFirmwareFile();
    FFileName = FileName;
    // Set before the read, so that a failed open is still closed by the next open.
    FFileOpen = true;
    if (readPackage(FileName))
        return true;
    // A failed read keeps no version, history or image, so the handle stays open but empty; the
    // download refuses a handle whose version is empty for this reason.
    FInformation.Reset();
    FHistory.clear();
    FImage.clear();
    return false;
}

bool TmcFirmware::readPackage(const QString &FileName)
{
    // The export check runs before the reader starts, so a file that fails it never reaches the
    // reader.
    const QString reason = refusalReason(FileName);
    if (!reason.isEmpty()) {
        qCWarning(lcKestoFirmware, "firmware file %s refused: %s", qUtf8Printable(FileName), qUtf8Printable(reason));
        return false;
    }
    const QString reader = ReaderProgram();
    if (reader.isEmpty()) {
        qCWarning(lcKestoFirmware, "firmware file %s not read: the package reader %s is not installed beside %s", qUtf8Printable(FileName),
                  ReaderName, qUtf8Printable(runningProgramFolder()));
        return false;
    }
    // A positive test limit replaces the ten-second default.
    const std::chrono::milliseconds limit = s_testTimeLimit.count() > 0 ? s_testTimeLimit : ReaderTimeLimit;
    TmcReaderResult result = RunPackageReader(reader, QFileInfo(FileName).absoluteFilePath(), limit);
    // Problem reports a failure to run or hear from the reader; Failure, checked below, is the
    // reader's own reason for refusing the package.
    if (!result.Problem.isEmpty()) {
        qCWarning(lcKestoFirmware, "firmware file %s not read: %s", qUtf8Printable(FileName), qUtf8Printable(result.Problem));
        return false;
    }
    TmcReaderAnswer &answer = result.Answer;
    if (!answer.Failure.empty()) {
        qCWarning(lcKestoFirmware, "firmware file %s %s", qUtf8Printable(FileName), answer.Failure.c_str());
        return false;
    }
    // The history and image are taken only after the version record has passed.
    if (!takeVersionInfo(answer.Info))
        return false;
    FHistory = std::move(answer.History);
    FImage = QByteArray(reinterpret_cast<const char *>(answer.Image.data()), qsizetype(answer.Image.size()));
    return true;
}

bool TmcFirmware::takeVersionInfo(const TFWInfoBytes &Bytes)
{
    const TFWInfo info = decodeFWInfo(Bytes);
    // A zero or out-of-range month or day makes the QDate invalid, and the package is then
    // refused.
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
    FInformation.Reset();
    // Dropping the lazily built list lets the next package build its own.
    FRevisionHistory.reset();
    FHistory.clear();
    FImage.clear();
    FFileOpen = false;
}

void TmcFirmware::GetFirmwareStream(QBuffer &FWStream) const
{
    if (FWStream.isOpen())
        FWStream.close();
    // Emptying the stream first makes it hold exactly the image; after the write its position is
    // at the end, so its size is the image size.
    FWStream.setData(QByteArray());
    FWStream.open(QIODevice::ReadWrite);
    FWStream.write(FImage);
}

TmcFirmwareRevHistory *TmcFirmware::GetRevisionHistory()
{
    // Built only once per open package; later calls return the same list.
    if (!FRevisionHistory) {
        FRevisionHistory = std::make_unique<TmcFirmwareRevHistory>();
        loadRevisionHistory();
    }
    return FRevisionHistory.get();
}

void TmcFirmware::loadRevisionHistory()
{
    FRevisionHistory->Clear();
    for (const TRevHistoryBytes &bytes : FHistory) {
        const TRevHistory entry = decodeRevHistory(bytes);
        // Latin-1 stands for the single-byte code page the notes are written in.
        const QString msg = QString::fromLatin1(entry.RevMsg.data(), static_cast<qsizetype>(entry.RevMsg.size()));
        FRevisionHistory->Add(versionText(entry.RevMaj, entry.RevMin, entry.RevBld), msg);
    }
}

std::uint8_t TmcFirmware::ChecksumSum(const TFirmwareBounds &FWBounds, const QByteArray &Image)
{
    // These are offsets of the volatile range from the start of the area, so they index Image
    // directly; bytes from lo to hi inclusive are left out of the sum.
    const qsizetype lo = qsizetype(FWBounds.FWVolatileStart) - qsizetype(FWBounds.FWStart);
    const qsizetype hi = qsizetype(FWBounds.FWVolatileEnd) - qsizetype(FWBounds.FWStart);
    std::uint8_t sum = 0;
    for (qsizetype i = 0; i + 1 < Image.size(); ++i)
        if (i < lo || i > hi)
            sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(Image[i]));
    return sum;
}

void TmcFirmware::PrepareFirmware(const TFirmwareBounds &FWBounds, QBuffer &FWStream)
{
    if (!FWStream.isOpen())
        FWStream.open(QIODevice::ReadWrite);
    QByteArray &data = FWStream.buffer();
    const qsizetype n = data.size();
    // Pad is the room left in the area, and appending pad + 1 bytes of 0xFF makes the data one
    // byte longer than FWEnd - FWStart. Example: FWStart 0, FWEnd 0x1000 and a 0x0F00-byte image
    // give pad 0x100, so 0x101 bytes are appended, the size becomes 0x1001 and the checksum goes
    // at 0x0F01.
    const qsizetype pad = qsizetype(FWBounds.FWEnd - FWBounds.FWStart) - n;
    if (pad >= 0)
        data.append(pad + 1, char(0xFF));
    // The checksum is 0x1C minus the wrapped sum, in byte arithmetic.
    const std::uint8_t checksum = static_cast<std::uint8_t>(0x1C - ChecksumSum(FWBounds, data));
    // An image that fills the whole area has no room for its checksum: it goes without.
    if (n + 1 < data.size())
        data[n + 1] = char(checksum);
    else
        qCWarning(lcKestoFirmware, "firmware image of %lld bytes leaves no room for its checksum", static_cast<long long>(n));
    // Leaves the position at the end; WriteFirmwareToDev seeks back to the start before reading.
    FWStream.seek(data.size());
}

int TmcFirmware::ProgressPercent(const TFirmwareBounds &FWBounds, std::uint32_t Addr)
{
    const std::uint64_t span = FWBounds.FWEnd - FWBounds.FWStart;
    if (span == 0)
        return 0;
    // Example of the rounding: span 200 and Addr 3 past FWStart give 300 / 200 = 1 remainder 100.
    // That is exactly half with an odd quotient, so the result is 2; at 1 past FWStart the
    // quotient 0 is even and stays 0.
    const std::uint64_t numerator = std::uint64_t(Addr - FWBounds.FWStart) * 100;
    std::uint64_t quotient = numerator / span;
    const std::uint64_t twice = 2 * (numerator % span);
    if (twice > span || (twice == span && quotient % 2 == 1))
        ++quotient;
    return static_cast<int>(quotient);
}

void TmcFirmware::WriteFirmwareToDev(TmcHIDProduct *BLProduct, const TFirmwareBounds &FWBounds, QBuffer &AStream)
{
    TmcHIDDevice &device = BLProduct->RequireFeatureDevice();
    // A block never exceeds the report's data payload, whatever page size the bounds give.
    const std::uint32_t page = std::min<std::uint32_t>(FWBounds.FWPage, ParamRecDataSize);
    AStream.seek(0);
    std::uint32_t addr = FWBounds.FWStart;
    // The loop stops one byte short of the skipped top of the flash, but a block that starts below
    // that bound is still sent at full length.
    while (addr < FWBounds.FWEnd - FWBounds.FWSkipEnd - 1) {
        TDataPayload block;
        // A short read leaves the rest of the block at 0xFF.
        block.fill(0xFF);
        // A page size of zero reads nothing, so it also throws below.
        const qint64 n = AStream.read(reinterpret_cast<char *>(block.data()), page);
        // An unprepared stream would never reach the bound.
        if (n <= 0)
            throw Exception(QStringLiteral("Firmware image ends before the end of the flash area."),
                                Error(ErrorKind::Invalid, QStringLiteral("firmware image ends at flash address 0x%1").arg(addr, 0, 16)));
        const bool blank = std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; });
        // Blocks that start below FWEnd / 2 are always sent; above it, a block of all 0xFF is not
        // sent but still counts toward progress and the address.
        if (addr < FWBounds.FWEnd / 2 || !blank) {
            TParamRec rec = TParamRec::cleared(cmdWriteFlashBlock);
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
