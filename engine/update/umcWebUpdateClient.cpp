/*
 * Fetches, verifies and installs online updates for the program or one device's firmware.
 * TmcWebUpdate keeps all its state in Private: setters fill in the address, keys, purpose and
 * deadlines. StartConnection reads the control file and its signature, has AcceptWebUpdateControl
 * verify them, and gives each offered file its target folder; NewVersionAvailable and DoUpdate
 * connect first when not connected. DoUpdate checks every file and the free space, then downloads
 * and hashes each one into an uncommitted QSaveFile, and commits them only after all have passed.
 * Cancel, Abandon and StopConnection set atomic flags that the fetch callbacks poll, and DoRestart
 * quits so that a new copy starts once the application object is gone.
 */
#include "umcWebUpdateClient.h"

#include "umcUpdateLog.h"
#include "umcUtils.h"
#include "umcWebUpdateControl.h"
#include "umcWebUpdateFetch.h"
#include "umcWebUpdateInstall.h"
#include "umcWebUpdateSignature.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace kesto {

namespace {
}

// The configuration fields keep their values across checks, while StartConnection and DoUpdate
// reset the result fields one by one at their start.
struct TmcWebUpdate::Private {
    explicit Private(TmcWebUpdate *Owner) : Q(Owner) {}

    void Log(const QString &Line);
    void Status(const QString &Text, int StatusCode, int ErrorCode);
    // Records the error and reports it; returns ErrorCode.
    int Fail(int ErrorCode, const QString &Text);

    TmcWebUpdate *const Q;
    QString URL;
    bool Logging = false;
    QString LogFileName;
    QString PublicKey;
    // The key compiled into the build; in StartConnection a non-empty PublicKey from the settings
    // takes precedence over it.
    QString BuiltInKey = BuiltInUpdatePublicKey();
    TWebUpdatePurpose Purpose;
    // Issue time of the newest control file accepted so far. It is passed to
    // AcceptWebUpdateControl for the replay check and raised after each acceptance.
    QDateTime NewestAccepted;
    // One deadline covers the control file and the signature fetch together.
    int ControlDeadlineMs = 30000;
    // Each file gets this many milliseconds plus one per 32 bytes of its size; see FileDeadlineMs.
    int FileDeadlineBaseMs = 120000;
    QString CurVersion = QStringLiteral(KESTO_PROGRAM_VERSION);

    bool Connected = false;
    TWebUpdateControl Control;
    std::vector<TWebUpdateFileItem> Files;
    bool ProgramInPlace = true; // program files go beside the program
    // Index into Files of the file being downloaded, or -1 outside a download.
    int ActiveFile = -1;
    // Read by the fetch's cancel query and set by Cancel, Abandon and StopConnection. At the start
    // of each check and update it is reset to the value of Abandoned.
    std::atomic<bool> CancelFlag{false};
    // Set once the program is closing; never cleared.
    std::atomic<bool> Abandoned{false};
    // Whether the last check or update ended by a cancel, as Cancelled() reports.
    bool Cancelled = false;
    bool Restart = false;
    int LastError = 0;
    QString InstallCommand;
    QStringList Waiting;
};

// Codes of the wue set map to fixed sentences. Values from 400 to 599 are read as HTTP status
// answers, so 404 gives "...HTTP status 404.". Anything else gives an empty string.
QString WebUpdateErrorText(int Code)
{
    switch (Code) {
    case wueNone: return {};
    case wueConnection: return QStringLiteral("The update site could not be reached.");
    case wueScheme: return QStringLiteral("The update address is not allowed.");
    case wueControlFile: return QStringLiteral("The update information is not valid.");
    case wueSignature: return QStringLiteral("The update information is not signed with the update key.");
    case wueDigest: return QStringLiteral("A downloaded file does not match its checksum.");
    case wueTarget: return QStringLiteral("A file name or folder of the update is not allowed.");
    case wueWrite: return QStringLiteral("A file of the update could not be written.");
    case wueNoKey: return QStringLiteral("This build has no update key, so no update can be trusted.");
    case wueWrongProduct: return QStringLiteral("The update information is for another product.");
    case wueExpired: return QStringLiteral("The update information has expired.");
    case wueReplayed: return QStringLiteral("The update information is older than the one already seen.");
    case wueTooLarge: return QStringLiteral("The update is larger than allowed.");
    case wueNoSpace: return QStringLiteral("There is not enough free disk space for the update.");
    case wueDeadline: return QStringLiteral("The update site took too long to answer.");
    case wueCancelled: return QStringLiteral("The check was cancelled.");
    default: break;
    }
    if (Code >= 400 && Code < 600)
        return QStringLiteral("The update site answered with HTTP status %1.").arg(Code);
    return {};
}

// Example: firmware with vendor 0x1234 and product 0x00AB reads "firmware 123400AB"; the program
// reads "program".
QString TWebUpdatePurpose::Text() const
{
    return Firmware ? QStringLiteral("firmware %1%2").arg(HexID(VendorID), HexID(ProductID)) : QStringLiteral("program");
}

// The same ids without a space, such as "Firmware123400AB", or "Program".
QString TWebUpdatePurpose::Key() const
{
    return Firmware ? QStringLiteral("Firmware%1%2").arg(HexID(VendorID), HexID(ProductID)) : QStringLiteral("Program");
}

// The compiled-in key with surrounding whitespace removed. When it is empty, StartConnection
// refuses to fetch unless the settings give a key.
QString BuiltInUpdatePublicKey()
{
    return QStringLiteral(KESTO_UPDATE_PUBLIC_KEY).trimmed();
}

namespace {

// Program files that wait for the package manager: a Debian package's file name, nothing a
// shell or a dot-file could make more of.
bool IsPackageFileName(const QString &Name)
{
    // The name must start with a letter or digit, so ".deb" and "-x.deb" fail. Only letters,
    // digits and ._+~- may follow, so no slash, space or shell character gets through;
    // "kesto_2.1-1_amd64.deb" matches.
    static const QRegularExpression deb(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+~-]*\\.deb$"));
    return deb.match(Name).hasMatch();
}

// Example: with the default base of 120000 ms, a 3,200,000-byte file gets 120000 + 100000 = 220000
// ms.
qint64 FileDeadlineMs(int BaseMs, qint64 Size)
{
    return BaseMs + Size / 32;
}

// DoUpdate's answer once an error has been reported.
bool Failed(int) { return false; }

// User name and password are stripped so they never reach the log or the status text.
QString ForLog(const QUrl &URL)
{
    return URL.toDisplayString(QUrl::RemoveUserInfo);
}

} // namespace

TmcWebUpdate::TmcWebUpdate(QObject *Parent) : QObject(Parent), d(std::make_unique<Private>(this)) {}

TmcWebUpdate::~TmcWebUpdate() = default;

void TmcWebUpdate::SetURL(const QString &Value) { d->URL = Value; }
QString TmcWebUpdate::URL() const { return d->URL; }
void TmcWebUpdate::SetLogging(bool Value) { d->Logging = Value; }
void TmcWebUpdate::SetLogFileName(const QString &Value) { d->LogFileName = Value; }
void TmcWebUpdate::SetPublicKey(const QString &Value) { d->PublicKey = Value.trimmed(); }
void TmcWebUpdate::SetBuiltInPublicKey(const QString &Value) { d->BuiltInKey = Value.trimmed(); }
bool TmcWebUpdate::HasPublicKey() const { return !d->PublicKey.isEmpty() || !d->BuiltInKey.isEmpty(); }
void TmcWebUpdate::SetPurpose(const TWebUpdatePurpose &Value) { d->Purpose = Value; }
TWebUpdatePurpose TmcWebUpdate::Purpose() const { return d->Purpose; }
void TmcWebUpdate::SetNewestAccepted(const QDateTime &Value) { d->NewestAccepted = Value; }
QDateTime TmcWebUpdate::Issued() const { return d->Control.Issued; }
void TmcWebUpdate::SetDeadlines(int ControlMs, int FileBaseMs)
{
    d->ControlDeadlineMs = ControlMs;
    d->FileDeadlineBaseMs = FileBaseMs;
}
void TmcWebUpdate::SetCurVersionInfo(const QString &Value) { d->CurVersion = Value; }
QString TmcWebUpdate::CurVersionInfo() const { return d->CurVersion; }

QString TmcWebUpdate::NewVersionInfo() const { return d->Control.Version; }
QDate TmcWebUpdate::NewVersionDate() const { return d->Control.Date; }
QString TmcWebUpdate::UpdateDescription() const { return d->Control.Description; }
std::vector<TWebUpdateFileItem> &TmcWebUpdate::FileList() { return d->Files; }
int TmcWebUpdate::ActiveFile() const { return d->ActiveFile; }
bool TmcWebUpdate::Cancelled() const { return d->Cancelled; }
bool TmcWebUpdate::AppNeedsRestart() const { return d->Restart; }
int TmcWebUpdate::LastError() const { return d->LastError; }
QString TmcWebUpdate::InstallCommand() const { return d->InstallCommand; }
QStringList TmcWebUpdate::WaitingFiles() const { return d->Waiting; }

// Every line goes to the debug category. Only when Logging is set is it also appended, with a time
// stamp, to LogFileName or the default update log. The file is opened anew for each line, and a
// file that cannot be opened drops the line without notice.
void TmcWebUpdate::Private::Log(const QString &Line)
{
    qCDebug(lcUpdate).noquote() << Line;
    if (!Logging)
        return;
    QFile file(LogFileName.isEmpty() ? UpdateLogFilePath() : LogFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.write((QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + Line + QLatin1Char('\n'))
                   .toUtf8());
}

// The log line carries an "error N:" prefix, while the signal gets the bare text with the codes
// passed separately.
void TmcWebUpdate::Private::Status(const QString &Text, int StatusCode, int ErrorCode)
{
    Log(ErrorCode ? QStringLiteral("error %1: %2").arg(ErrorCode).arg(Text) : Text);
    Q_EMIT Q->statusChanged(Text, StatusCode, ErrorCode);
}

// Returns the code so callers can write return d->Fail(...); DoUpdate wraps the call in Failed to
// return false instead.
int TmcWebUpdate::Private::Fail(int ErrorCode, const QString &Text)
{
    LastError = ErrorCode;
    Status(Text, wusError, ErrorCode);
    return ErrorCode;
}

// Every result of an earlier check is cleared first, so any failure leaves Connected false and no
// files. It returns wueNone on success, otherwise the code that is also stored in LastError.
int TmcWebUpdate::StartConnection()
{
    d->Connected = false;
    d->Control = {};
    d->Files.clear();
    d->ActiveFile = -1;
    d->LastError = 0;
    d->Restart = false;
    d->InstallCommand.clear();
    d->Waiting.clear();

    // A Cancel from an earlier run does not carry over. Once Abandon has been called, though,
    // every later fetch is cancelled from its start.
    d->CancelFlag = d->Abandoned.load();
    d->Cancelled = false;

    const QUrl url(d->URL);
    d->Status(QStringLiteral("Connecting to %1").arg(ForLog(url)), wusConnecting, 0);
    const QString key = d->PublicKey.isEmpty() ? d->BuiltInKey : d->PublicKey;
    // Nothing unsigned is ever used, so without a key there is nothing to fetch.
    if (key.isEmpty())
        return d->Fail(wueNoKey, QStringLiteral("this build has no update key and the setting UpdatePublicKey is empty; "
                                                "nothing is fetched"));
    // Checked after the key, so a build with no key reports wueNoKey whatever the address is.
    if (!IsAllowedUpdateURL(url))
        return d->Fail(wueScheme, QStringLiteral("address not allowed (https only, http only to loopback): %1")
                                      .arg(ForLog(url)));

    // A control file or signature is small: read whole, and a site that sends without end
    // is refused. Both share one deadline, and a cancel stops either at once.
    const QDeadlineTimer deadline(d->ControlDeadlineMs);
    const auto fetchSmall = [this, &deadline](const QUrl &From, qint64 MaxSize, QByteArray &Into) {
        QBuffer sink(&Into);
        sink.open(QIODevice::WriteOnly);
        TWebFetchOptions options;
        options.MaxSize = MaxSize;
        options.Deadline = deadline;
        options.CancelQuery = [this] { return d->CancelFlag.load(); };
        options.AbandonQuery = [this] { return d->Abandoned.load(); };
        return WebFetch(From, sink, options);
    };
    // The answer to a fetch that did not end well: the code it stands for, else 0.
    const auto failed = [this](const TWebFetchResult &Fetched, int TooLarge, const QString &What) {
        // A cancel is reported as wueCancelled whatever code the fetch gave.
        if (Fetched.Cancelled) {
            d->Cancelled = true;
            return d->Fail(wueCancelled, QStringLiteral("%1: %2").arg(What, Fetched.Error));
        }
        // A wueDigest from the fetch is reported under the code passed in: wueControlFile for the
        // control file, wueSignature for the signature.
        if (Fetched.Code == wueDigest)
            return d->Fail(TooLarge, QStringLiteral("%1: %2").arg(What, Fetched.Error));
        if (Fetched.Code != wueNone)
            return d->Fail(Fetched.Code, QStringLiteral("%1: %2").arg(What, Fetched.Error));
        return 0;
    };
    QByteArray text;
    const TWebFetchResult fetched = fetchSmall(url, MaxControlFileSize, text);
    if (const int code = failed(fetched, wueControlFile, QStringLiteral("control file %1").arg(ForLog(url))))
        return code;

    // Beside the control file where it really came from, after redirects.
    QUrl sigURL(fetched.FinalURL);
    sigURL.setPath(sigURL.path() + QStringLiteral(".sig"));
    QByteArray signature;
    const TWebFetchResult sig = fetchSmall(sigURL, MaxSignatureFileSize, signature);
    // A server's "no such file" means an unsigned control file; a lost connection stays one.
    if (!sig.Cancelled && sig.Code >= 400 && sig.Code < 600)
        return d->Fail(wueSignature, QStringLiteral("no signature at %1 (%2)").arg(ForLog(sigURL), sig.Error));
    // Any other failure of the signature fetch keeps its own code.
    if (const int code = failed(sig, wueSignature, QStringLiteral("signature %1").arg(ForLog(sigURL))))
        return code;

    TWebUpdateExpectation expected;
    expected.PublicKey = key;
    expected.Purpose = d->Purpose;
    expected.Now = QDateTime::currentDateTimeUtc();
    expected.NewestAccepted = d->NewestAccepted;
    QString why;
    // Relative file addresses are relative to where the control file really came from.
    if (const int code = AcceptWebUpdateControl(text, signature, fetched.FinalURL, expected, d->Control, why);
        code != wueNone) {
        // The partly filled control is dropped, so Issued, NewVersionInfo and the files report
        // nothing from a refused file.
        d->Control = {};
        return d->Fail(code, QStringLiteral("control file %1 refused: %2").arg(ForLog(url), why));
    }
    // Within this component's life too, nothing older comes after.
    if (!d->NewestAccepted.isValid() || d->Control.Issued > d->NewestAccepted)
        d->NewestAccepted = d->Control.Issued;
    d->Log(QStringLiteral("signature verified; control file for %1 issued %2, expires %3")
               .arg(d->Control.For.Text(), d->Control.Issued.toString(Qt::ISODate),
                    d->Control.Expires.toString(Qt::ISODate)));

    d->Files = d->Control.Files;
    // The program's own folder is examined only when program files are offered.
    const bool hasProgram = std::any_of(d->Files.begin(), d->Files.end(),
                                        [](const TWebUpdateFileItem &Item) { return Item.Target == wutProgram; });
    QString programDir;
    if (hasProgram) {
        // The IsSystemManaged hook, when set, replaces examining the running program's file.
        const bool managed = IsSystemManaged ? IsSystemManaged()
                                             : IsProgramSystemManaged(QCoreApplication::applicationFilePath());
        d->ProgramInPlace = CanReplaceProgramFiles(QCoreApplication::applicationDirPath(), managed);
        // When the files can go in place they go beside the running program. Otherwise they go
        // into ProgramDownloadSubfolder under the user's download folder, to wait there for the
        // package manager.
        programDir = d->ProgramInPlace
                         ? QCoreApplication::applicationDirPath()
                         : QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                               .filePath(QLatin1String(ProgramDownloadSubfolder));
        d->Log(QStringLiteral("program files go to %1").arg(programDir));
        // What waits for the package manager is a package and nothing else.
        if (!d->ProgramInPlace) {
            for (const TWebUpdateFileItem &item : d->Files) {
                if (item.Target == wutProgram && !IsPackageFileName(item.Name)) {
                    const QString name = item.Name;
                    d->Control = {};
                    d->Files.clear();
                    return d->Fail(wueTarget, QStringLiteral("program file \"%1\" is not a .deb package name").arg(name));
                }
            }
        }
    }
    // Each file is stamped with the installed version and its target folder. Data and firmware
    // folders come from AppDataFolder and FirmwareFolder.
    for (TWebUpdateFileItem &item : d->Files) {
        item.LocalVersion = d->CurVersion;
        switch (item.Target) {
        case wutProgram: item.TargetDir = programDir; break;
        case wutData: item.TargetDir = AppDataFolder(false); break;
        case wutFirmware: item.TargetDir = FirmwareFolder(false); break;
        }
    }
    // Connected is set only here, after every check has passed.
    d->Connected = true;
    d->Status(QStringLiteral("Connected: version %1 of %2, %3 file(s)")
                  .arg(d->Control.Version, d->Control.Date.toString(Qt::ISODate))
                  .arg(d->Files.size()),
              wusConnected, 0);
    return wueNone;
}

// A failed connection answers false, not an error. The offered version is compared with the
// installed one through CompareVersions, so an equal or older offer is false as well.
bool TmcWebUpdate::NewVersionAvailable()
{
    if (!d->Connected && StartConnection() != wueNone)
        return false;
    const bool newer = CompareVersions(d->Control.Version, d->CurVersion) > 0;
    d->Log(QStringLiteral("offered %1, installed %2: %3")
               .arg(d->Control.Version, d->CurVersion, newer ? QStringLiteral("newer") : QStringLiteral("not newer")));
    return newer;
}

// Returns true only when every file was verified and committed. A cancel returns false with
// LastError left at 0 and Cancelled() true.
bool TmcWebUpdate::DoUpdate()
{
    if (!d->Connected && StartConnection() != wueNone)
        return false;
    // Repeats StartConnection's reset of the run results because the connection may come from an
    // earlier call. Control and Files are kept from that connection.
    d->CancelFlag = d->Abandoned.load();
    d->Cancelled = false;
    d->Restart = false;
    d->LastError = 0;
    d->InstallCommand.clear();
    d->Waiting.clear();

    // Every name, folder and size is checked, and the disks asked for room, before the first
    // byte is fetched.
    QHash<QString, qint64> needed; // by the root of the disk
    QHash<QString, qint64> freeOn;
    qint64 total = 0;
    QSet<QString> paths;
    for (const TWebUpdateFileItem &item : d->Files) {
        if (!IsPlainFileName(item.Name) || item.TargetDir.isEmpty())
            return Failed(d->Fail(wueTarget, QStringLiteral("file name or folder not allowed: \"%1\" in \"%2\"")
                                                 .arg(item.Name, item.TargetDir)));
        // A second file of the same name would replace the first one in place.
        const QString path = QDir::cleanPath(QDir(item.TargetDir).filePath(item.Name));
        if (paths.contains(path))
            return Failed(d->Fail(wueTarget, QStringLiteral("%1 is offered twice").arg(path)));
        paths.insert(path);
        if (item.Target == wutProgram && !d->ProgramInPlace && !IsPackageFileName(item.Name))
            return Failed(d->Fail(wueTarget, QStringLiteral("program file \"%1\" is not a .deb package name").arg(item.Name)));
        total += item.Size;
        // A negative size, a size over MaxUpdateFileSize, or a running total over
        // MaxUpdateTotalSize refuses the whole update before anything is fetched.
        if (item.Size < 0 || item.Size > MaxUpdateFileSize || total > MaxUpdateTotalSize)
            return Failed(d->Fail(wueTooLarge, QStringLiteral("%1: %2 bytes is over the size limits").arg(item.Name).arg(item.Size)));
        // The folder is made here, before QStorageInfo is asked about it.
        if (!QDir().mkpath(item.TargetDir))
            return Failed(d->Fail(wueWrite, QStringLiteral("cannot make the folder %1").arg(item.TargetDir)));
        const QString root = QStorageInfo(item.TargetDir).rootPath();
        needed[root] += item.Size;
        // Free space is asked once per disk. The FreeSpace hook, when set, replaces the figure
        // from QStorageInfo.
        if (!freeOn.contains(root))
            freeOn.insert(root, FreeSpace ? FreeSpace(item.TargetDir) : QStorageInfo(item.TargetDir).bytesAvailable());
    }
    // Some room beyond the files themselves, for the file system's own needs.
    constexpr qint64 Margin = 1 << 20;
    // Each disk must hold its files plus Margin, 1,048,576 bytes: files of 5,000,000 bytes need
    // 6,048,576 bytes free. A negative free figure is not checked.
    for (auto it = needed.constBegin(); it != needed.constEnd(); ++it) {
        const qint64 available = freeOn.value(it.key());
        if (available >= 0 && available < it.value() + Margin)
            return Failed(d->Fail(wueNoSpace, QStringLiteral("%1 bytes needed on %2, %3 free")
                                                  .arg(it.value() + Margin)
                                                  .arg(it.key())
                                                  .arg(available)));
    }

    // Every file is downloaded and verified before any is put in place; a QSaveFile that is
    // not committed leaves nothing behind.
    std::vector<std::pair<std::unique_ptr<QSaveFile>, TWebUpdateTarget>> pending;
    QStringList kept; // waiting packages that were there already with the same bytes
    for (std::size_t i = 0; i < d->Files.size(); ++i) {
        d->ActiveFile = int(i);
        const TWebUpdateFileItem item = d->Files[i];
        const QString path = QDir(item.TargetDir).filePath(item.Name);
        // A package that waits for the package manager never replaces a file: the same
        // package is kept, anything else is refused.
        const bool waits = item.Target == wutProgram && !d->ProgramInPlace;
        const QFileInfo there(path);
        if (waits && (there.exists() || there.isSymLink())) {
            QFile existing(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // An existing file is kept only when it is a regular file and not a link, it can be
            // read, and both its SHA-256 and its size match the offer. A kept package is not
            // downloaded again and counts as waiting.
            if (there.isFile() && !there.isSymLink() && existing.open(QIODevice::ReadOnly) &&
                hash.addData(&existing) && hash.result() == item.SHA256 && existing.size() == item.Size) {
                d->Log(QStringLiteral("%1 is there already").arg(path));
                kept << path;
                continue;
            }
            return Failed(d->Fail(wueTarget, QStringLiteral("%1 exists and is not this package; not replaced").arg(path)));
        }
        // QSaveFile writes to a temporary file, and the target path changes only at commit.
        auto file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly))
            return Failed(d->Fail(wueWrite, QStringLiteral("cannot write %1: %2")
                                                .arg(file->fileName(), file->errorString())));

        const QUrl url(item.URL);
        d->Status(QStringLiteral("Downloading %1 from %2").arg(item.Name, ForLog(url)), wusDownloading, 0);
        Q_EMIT fileProgress(item.Name, 0, item.Size);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 received = 0;
        TWebFetchOptions options;
        // The announced size is the limit, so a site that sends more is stopped during the fetch.
        options.MaxSize = item.Size;
        // The hash is fed as the pieces arrive, so the file is never read back for verification.
        options.OnPiece = [&hash](const QByteArray &Piece) { hash.addData(Piece); };
        options.OnProgress = [&](qint64 Received) {
            received = Received;
            Q_EMIT fileProgress(item.Name, Received, item.Size);
        };
        // The OnProgressCancel hook, when set, is polled as well, so a progress window can stop
        // the download.
        options.CancelQuery = [this] { return d->CancelFlag || (OnProgressCancel && OnProgressCancel()); };
        options.AbandonQuery = [this] { return d->Abandoned.load(); };
        options.Deadline = QDeadlineTimer(FileDeadlineMs(d->FileDeadlineBaseMs, item.Size));
        const TWebFetchResult fetched = WebFetch(url, *file, options);

        // A cancel ends with a cancelled status and no Fail. The uncommitted files, this one
        // included, are discarded along with pending.
        if (fetched.Cancelled || d->CancelFlag) {
            d->Cancelled = true;
            d->Status(QStringLiteral("Update cancelled; nothing installed"), wusCancelled, 0);
            return false;
        }
        if (fetched.Code != wueNone)
            return Failed(d->Fail(fetched.Code, QStringLiteral("%1: %2").arg(item.Name, fetched.Error)));
        // A shorter answer than announced is refused even when the fetch itself ended well.
        if (received != item.Size)
            return Failed(d->Fail(wueDigest, QStringLiteral("%1: %2 bytes, %3 announced; discarded")
                                                 .arg(item.Name)
                                                 .arg(received)
                                                 .arg(item.Size)));
        if (hash.result() != item.SHA256)
            return Failed(
                d->Fail(wueDigest, QStringLiteral("%1: SHA-256 does not match; discarded").arg(item.Name)));
        d->Status(QStringLiteral("Verified %1").arg(item.Name), wusVerified, 0);
        pending.emplace_back(std::move(file), item.Target);
    }

    // Packages kept from before count as waiting alongside those put in place now.
    QStringList waiting = kept;
    bool programInstalled = false;
    // Committed only now, after every file has been verified. Program files that do not go beside
    // the program are listed as waiting.
    for (auto &[file, target] : pending) {
        if (!file->commit())
            return Failed(d->Fail(wueWrite, QStringLiteral("cannot put %1 in place: %2")
                                                .arg(file->fileName(), file->errorString())));
        d->Log(QStringLiteral("put in place: %1").arg(file->fileName()));
        if (target == wutProgram) {
            if (d->ProgramInPlace)
                programInstalled = true;
            else
                waiting << file->fileName();
        }
    }
    d->ActiveFile = -1;
    d->Waiting = waiting;
    d->InstallCommand = PackageInstallCommand(waiting);
    if (!d->InstallCommand.isEmpty())
        d->Log(QStringLiteral("to install: %1").arg(d->InstallCommand));
    // A program that waits for the package manager gains nothing from a restart.
    d->Restart = d->Control.Restart && (programInstalled || waiting.isEmpty());
    d->Status(QStringLiteral("Installed version %1").arg(d->Control.Version), wusInstalled, 0);
    return true;
}

namespace {

// The copy to start when this one has ended (see DoRestart).
QString RestartProgram;
QStringList RestartArguments;

// Runs as a post routine with the path and arguments saved by DoRestart. The copy is started
// detached, so it outlives this process.
void StartAgain()
{
    QProcess::startDetached(RestartProgram, RestartArguments);
}

} // namespace

// The OnAppRestart hook, when set, can refuse the restart by returning false.
void TmcWebUpdate::DoRestart()
{
    if (OnAppRestart && !OnAppRestart())
        return;
    // Static, so repeated calls register the post routine once and start only one copy.
    static bool Scheduled = false;
    if (!Scheduled) {
        Scheduled = true;
        RestartProgram = QCoreApplication::applicationFilePath();
        RestartArguments = QCoreApplication::arguments().mid(1);
        // Started from the application object's destructor: the program lets go of its
        // single-instance lock before that, so the new copy is not turned away as a second one.
        qAddPostRoutine(StartAgain);
    }
    d->Log(QStringLiteral("restarting %1").arg(RestartProgram));
    // The new copy starts only after the event loop returns and the application object is
    // destroyed.
    QCoreApplication::quit();
}

// Only sets the flag; the running fetch notices it through its cancel query.
void TmcWebUpdate::Cancel()
{
    d->CancelFlag = true;
}

// Abandonment is never undone, so every later check and update is cancelled from its start.
void TmcWebUpdate::Abandon()
{
    d->Abandoned = true;
    d->CancelFlag = true;
}

// The next NewVersionAvailable or DoUpdate connects anew, and a fetch in progress is cancelled.
void TmcWebUpdate::StopConnection()
{
    d->CancelFlag = true;
    d->Connected = false;
    d->Log(QStringLiteral("connection closed"));
}

} // namespace kesto
