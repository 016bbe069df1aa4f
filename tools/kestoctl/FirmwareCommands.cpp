/*
 * Implements the firmware list, info and update subcommands. For list and update, the device is
 * first identified through the kit, then found again by product id, bootloader flag and serial in
 * a device manager of this file's own, whose waits report on a ProgressConsole. Packages are those
 * in the shipped and firmware folders that match that product, while info reads only the package
 * file it is given. update checks a named file before touching the device and otherwise picks the
 * newest matching package. It then runs a TmcFirmwareDownload whose phase and percent signals
 * drive the console, and maps each result either to printed output or to a Failure with an exit
 * code.
 */
#include "FirmwareCommands.h"

#include "Kit.h"
#include "Output.h"
#include "PackageFile.h"
#include "ProgressConsole.h"
#include "Session.h"
#include "umcExceptions.h"
#include "umcFirmware.h"
#include "umcFirmwareDownload.h"
#include "umcFirmwarePackages.h"
#include "umcHIDManager.h"
#include "umcShippedFirmware.h"
#include "umcUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestoctl {

using kesto::TmcDownloadPhase;
using kesto::TmcDownloadResult;
using kesto::TmcFirmware;
using kesto::TmcFirmwarePackage;
using kesto::TmcHIDManager;
using kesto::TmcHIDProduct;

namespace {

// The device <dev> names, as the kit sees it.
struct DeviceIdentity {
    std::uint16_t productId = 0;
    bool bootloader = false;
    // The product id, bootloader flag and serial are the keys used to find the device again; the
    // label is used only in messages.
    QString serial;
    QString label;
};

// The kit is let go before kestoctl's own manager opens the device, so that only one
// program part talks to it during a download.
DeviceIdentity identify(const QString &which)
{
    // The Session lives only within this function, so only plain copied values leave it and
    // nothing from the kit stays open.
    Session session;
    const ComPtr<IkdProduct> p = session.device(which);
    return {std::uint16_t(getValue(p.Get(), &IkdProduct::get_ProductID, "ProductID")), flag(p.Get(), &IkdProduct::get_IsBootloader, "IsBootloader"),
            getText(p.Get(), &IkdProduct::get_SerialNumber, "SerialNumber"), label(p.Get())};
}

// A device manager of kestoctl's own, whose waits tell their message on the console.
class Devices {
public:
    // The console goes to the manager's wait progress when the manager is built.
    explicit Devices(ProgressConsole &console) : m_manager(options(console)) {}

    TmcHIDManager &manager() { return m_manager; }

    TmcHIDProduct *find(const DeviceIdentity &id)
    {
        // A null result means the device seen a moment earlier through the kit is gone, so the
        // exit code is ExitGone rather than a general failure.
        TmcHIDProduct *p = kesto::FindSameProduct(m_manager, id.productId, id.bootloader, id.serial);
        if (!p)
            fail(QStringLiteral("%1 left before it could be opened for the firmware").arg(id.label), ExitGone);
        return p;
    }

private:
    static kesto::TmcHIDManagerOptions options(ProgressConsole &console)
    {
        kesto::TmcHIDManagerOptions o;
        o.Progress = std::make_shared<ConsoleWaitProgress>(console);
        return o;
    }

    TmcHIDManager m_manager;
};

std::vector<TmcFirmwarePackage> folderPackages(TmcFirmware &firmware, TmcHIDProduct *product)
{
    // Those shipped with the program first, as the firmware window lists them.
    return kesto::MatchingPackages(firmware, kesto::FirmwarePackageFiles(), product);
}

QString noPackageText(const DeviceIdentity &id)
{
    // The message lists every shipped folder beside the executable and then the firmware folder,
    // joined by " or ".
    const QStringList folders = kesto::ShippedFirmwareFolders(QCoreApplication::applicationDirPath()) << kesto::FirmwareFolder(false);
    return QStringLiteral("no firmware package for %1 in %2").arg(id.label, folders.join(QStringLiteral(" or ")));
}

// In JSON mode an array is always printed, even an empty one; in text mode an empty result prints
// the no-package message instead of a table with only a header. Both cases exit with ExitOk.
int cmdList(const Invocation &inv)
{
    const DeviceIdentity id = identify(inv.operands[0]);
    ProgressConsole console(false);
    Devices devices(console);
    TmcHIDProduct *product = devices.find(id);
    TmcFirmware firmware;
    const std::vector<TmcFirmwarePackage> packages = folderPackages(firmware, product);
    QJsonArray array;
    // The header row comes first, and each package adds one row in the order the packages were
    // returned.
    QList<QStringList> rows{{QStringLiteral("VERSION"), QStringLiteral("DATE"), QStringLiteral("FILE")}};
    for (const TmcFirmwarePackage &p : packages) {
        array.append(QJsonObject{{QStringLiteral("version"), p.Version},
                                 {QStringLiteral("releaseDate"), p.ReleaseDate.toString(Qt::ISODate)},
                                 {QStringLiteral("file"), p.FileName},
                                 {QStringLiteral("vendorId"), p.VID},
                                 {QStringLiteral("productId"), p.PID}});
        rows.append({p.Version, kesto::FormatReleaseDate(p.ReleaseDate), p.FileName});
    }
    if (inv.json)
        outJson(QJsonDocument(array));
    else if (packages.empty())
        progress(noPackageText(id));
    else
        out(table(rows));
    return ExitOk;
}

int cmdInfo(const Invocation &inv)
{
    // The path is made absolute, so the output and any error show the full location of the file.
    const QString path = QFileInfo(inv.operands[0]).absoluteFilePath();
    TmcFirmware firmware;
    openPackage(firmware, path);
    const kesto::TmcFirmwareInformation &info = firmware.Information();
    kesto::TmcFirmwareRevHistory *history = firmware.RevisionHistory();
    QJsonArray releases;
    QList<QStringList> historyRows;
    // Each history row starts with a one-space cell, which indents it under the heading printed
    // above the table.
    for (int i = 0; i < history->Count(); ++i) {
        const kesto::TmcFirmwareRevHistoryItem *item = history->Items(i);
        releases.append(QJsonObject{{QStringLiteral("version"), item->Version()}, {QStringLiteral("changes"), item->Msg()}});
        historyRows.append({QStringLiteral(" "), item->Version(), item->Msg()});
    }
    // The JSON form carries the ids both as numbers and as hex strings, while the text form shows
    // only the hex.
    if (inv.json) {
        outJson(QJsonDocument(QJsonObject{{QStringLiteral("file"), path},
                                          {QStringLiteral("vendorId"), info.VID()},
                                          {QStringLiteral("productId"), info.PID()},
                                          {QStringLiteral("vendorIdStr"), kesto::HexID(info.VID())},
                                          {QStringLiteral("productIdStr"), kesto::HexID(info.PID())},
                                          {QStringLiteral("version"), info.Version()},
                                          {QStringLiteral("releaseDate"), info.ReleaseDate().toString(Qt::ISODate)},
                                          {QStringLiteral("history"), releases}}));
        return ExitOk;
    }
    out(table({{QStringLiteral("File:"), path},
               {QStringLiteral("Vendor ID:"), kesto::HexID(info.VID())},
               {QStringLiteral("Product ID:"), kesto::HexID(info.PID())},
               {QStringLiteral("Version:"), info.Version()},
               {QStringLiteral("Released:"), kesto::FormatReleaseDate(info.ReleaseDate())}}));
    out(QStringLiteral("History (oldest first):\n") + table(historyRows));
    return ExitOk;
}

// An empty string tells the phase handler in cmdUpdate to print nothing.
QString phaseText(TmcDownloadPhase phase)
{
    switch (phase) {
    case TmcDownloadPhase::EnteringBootloader:
        return QStringLiteral("switching the device to its bootloader");
    case TmcDownloadPhase::Preparing:
        return QStringLiteral("preparing the image");
    case TmcDownloadPhase::Writing:
        return QStringLiteral("writing the firmware");
    case TmcDownloadPhase::Validating:
        return QStringLiteral("validating the download");
    case TmcDownloadPhase::Restarting:
        return QStringLiteral("restarting the device");
    default: // the waits say their own message; Idle and Finished say nothing
        return QString();
    }
}

// Maps the device layer's kinds to the same exit codes the kit's kinds get: Gone gives 3, Busy
// gives 4, and every other kind gives 1.
int exitCodeOf(kesto::ErrorKind kind)
{
    switch (kind) {
    case kesto::ErrorKind::Gone:
        return ExitGone;
    case kesto::ErrorKind::Busy:
        return ExitBusy;
    default:
        return ExitFailure;
    }
}

// The job's transport error as a Failure: its own text, and the device layers' detail.
[[noreturn]] void failTransport(const kesto::TmcFirmwareDownload &job)
{
    // These are the defaults: exit code 1 and no cause when the job stored no exception or stored
    // one that is not a kesto::Exception.
    Failure failure{ExitFailure, QStringLiteral("firmware update failed: ") + job.ErrorText(), QString()};
    try {
        // The stored exception is rethrown only so it can be caught by type.
        if (job.Failure())
            std::rethrow_exception(job.Failure());
    } catch (const kesto::Exception &e) {
        const kesto::Error detail = e.Detail();
        failure.exitCode = exitCodeOf(detail.kind());
        // A cause is added only when the detail says something the message does not, so the same
        // text is not printed twice.
        if (detail.message() != e.Message())
            failure.cause = QStringLiteral("%1 (%2)").arg(detail.message(), kesto::Error::kindName(detail.kind()));
    } catch (...) {
    }
    throw failure;
}

int cmdUpdate(const Invocation &inv)
{
    // One TmcFirmware object serves the check of a named file, the package matching and the final
    // open.
    TmcFirmware firmware;
    // A named file is checked before the device is touched.
    const QString named = inv.operands.size() > 1 ? QFileInfo(inv.operands[1]).absoluteFilePath() : QString();
    if (!named.isEmpty()) {
        openPackage(firmware, named);
        firmware.CloseFirmwareFile();
    }
    const DeviceIdentity id = identify(inv.operands[0]);
    // The progress bar's drawing follows whether standard error is a terminal, whereas list always
    // passes false.
    ProgressConsole console(ProgressConsole::standardErrorIsTerminal());
    Devices devices(console);
    TmcHIDProduct *product = devices.find(id);

    QString file = named;
    if (file.isEmpty()) {
        const std::vector<TmcFirmwarePackage> packages = folderPackages(firmware, product);
        if (packages.empty())
            fail(noPackageText(id));
        file = packages.back().FileName; // the newest, as the update window selects it
    } else if (kesto::MatchingPackages(firmware, {file}, product).empty()) {
        openPackage(firmware, file);
        const kesto::TmcFirmwareInformation &info = firmware.Information();
        fail(QStringLiteral("%1 is made for the device %2:%3, not for %4; nothing written")
                 .arg(file, kesto::HexID(info.VID()), kesto::HexID(info.PID()), id.label));
    }
    // The chosen file is opened again in both branches, because the earlier matching and checks
    // may have left a different file open, or none.
    openPackage(firmware, file);
    console.line(QStringLiteral("updating %1 from firmware %2 to %3 (%4)")
                     .arg(id.label, product->FirmwareVersionStr(), firmware.Information().Version(), file));

    // The job holds the manager and the firmware by pointer; both are locals that outlive Run.
    kesto::TmcFirmwareDownload job(&devices.manager(), &firmware);
    QObject::connect(&job, &kesto::TmcFirmwareDownload::phaseChanged, [&console](TmcDownloadPhase phase) {
        const QString text = phaseText(phase);
        if (!text.isEmpty())
            console.line(text + QStringLiteral("..."));
    });
    // Percentages are shown only while writing; progress in every other phase is ignored.
    QObject::connect(&job, &kesto::TmcFirmwareDownload::progressChanged, [&console, &job](int percent) {
        if (job.Phase() == TmcDownloadPhase::Writing)
            console.bar(QStringLiteral("writing"), percent);
    });
    kesto::TmcDownloadOptions options;
    if (inv.timeout) // a wait cycle lasts about a second
        options.WaitCycles = int(std::ceil(std::min(*inv.timeout, double(kesto::DefaultWaitCycles))));
    const TmcDownloadResult result = job.Run(product, options);
    // The bar is ended whatever the result, so the success line or the failure message starts on a
    // fresh line.
    console.endBar();

    switch (result) {
    case TmcDownloadResult::Succeeded: {
        TmcHIDProduct *after = job.Product();
        // When the job has no product after success, the package's version is reported instead of
        // the device's.
        const QString version = after ? after->FirmwareVersionStr() : firmware.Information().Version();
        console.line(QStringLiteral("%1 now runs firmware %2").arg(id.label, version));
        // Only the version goes to standard output, so a script can capture it apart from the
        // console messages.
        out(version + QLatin1Char('\n'));
        return ExitOk;
    }
    case TmcDownloadResult::TransportError:
        console.line(QStringLiteral("the device stays in its bootloader: kestoctl list shows it, and firmware update can write it again"));
        // failTransport never returns, so this case does not fall through into the next one.
        failTransport(job);
    case TmcDownloadResult::NoBootloader:
        fail(QStringLiteral("firmware update failed: the bootloader of %1 did not appear").arg(id.label));
    case TmcDownloadResult::ValidationFailed:
        fail(QStringLiteral("firmware update failed: Error on firmware validation."));
    case TmcDownloadResult::NotRestarted:
        fail(QStringLiteral("firmware update failed: %1 did not come back after its restart").arg(id.label));
    case TmcDownloadResult::PackageRejected:
        fail(QStringLiteral("firmware update failed: %1").arg(job.ErrorText()));
    // NoPackage and None both leave the switch and reach the "nothing was sent" failure below.
    case TmcDownloadResult::NoPackage:
    case TmcDownloadResult::None:
        break;
    }
    fail(QStringLiteral("firmware update failed: nothing was sent to %1").arg(id.label));
}

} // namespace

// Dispatches on the full command string; any other command is a usage failure with exit code 2.
int runFirmwareCommand(const Invocation &inv)
{
    const QString &c = inv.command;
    if (c == QLatin1String("firmware list"))
        return cmdList(inv);
    if (c == QLatin1String("firmware info"))
        return cmdInfo(inv);
    if (c == QLatin1String("firmware update"))
        return cmdUpdate(inv);
    failUsage(QStringLiteral("unknown command \"%1\"").arg(c));
}

} // namespace kestoctl
