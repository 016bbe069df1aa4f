/*
 * Connects to an update site, checks and installs the files listed in its control file.
 * StartConnection fetches the control file, optionally verifies its signature, parses it and gives
 * each file a target folder. NewVersionAvailable and DoUpdate connect on their own when no
 * connection is held. DoUpdate downloads and verifies every file into uncommitted QSaveFiles
 * before committing any of them. All state lives in Private, and every status line goes both to
 * the log and to the OnStatus callback.
 */
#include "umcWebUpdateClient.h"

#include "umcUtils.h"
#include "umcWebUpdateControl.h"
#include "umcWebUpdateFetch.h"
#include "umcWebUpdateInstall.h"
#include "umcWebUpdateSignature.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace kesto {

namespace {
Q_LOGGING_CATEGORY(lcUpdate, "kesto.update", QtWarningMsg)
}

// Holds everything one connection and one update learn. StartConnection and DoUpdate reset their
// parts before use.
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
    // Defaults to the version the program was built as; SetCurVersionInfo replaces it.
    QString CurVersion = QStringLiteral(KESTO_PROGRAM_VERSION);

    // Set only at the very end of a successful StartConnection, and cleared by StopConnection.
    bool Connected = false;
    TWebUpdateControl Control;
    std::vector<TWebUpdateFileItem> Files;
    bool ProgramInPlace = true; // program files go beside the program
    int ActiveFile = -1;
    // Atomic so that Cancel can be called from another thread while DoUpdate's fetch callbacks
    // read it.
    std::atomic<bool> CancelFlag{false};
    bool Cancelled = false;
    bool Restart = false;
    int LastError = 0;
    QString InstallCommand;
    // Program files that were downloaded but not placed beside the program; they are left to the
    // package manager.
    QStringList Waiting;
};

namespace {

// DoUpdate's answer once an error has been reported.
bool Failed(int) { return false; }

// Removes user name and password from an address before it reaches the log or a status line.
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
// An empty key, including one that is empty after trimming, makes StartConnection skip the
// signature check.
void TmcWebUpdate::SetPublicKey(const QString &Value) { d->PublicKey = Value.trimmed(); }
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

// Every line goes to debug logging. It is appended to the log file only when logging is on. A file
// that cannot be opened drops the line silently.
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

// Only the log gets the "error N:" prefix; OnStatus receives the plain text along with the codes.
void TmcWebUpdate::Private::Status(const QString &Text, int StatusCode, int ErrorCode)
{
    Log(ErrorCode ? QStringLiteral("error %1: %2").arg(ErrorCode).arg(Text) : Text);
    if (Q->OnStatus)
        Q->OnStatus(Text, StatusCode, ErrorCode);
}

int TmcWebUpdate::Private::Fail(int ErrorCode, const QString &Text)
{
    LastError = ErrorCode;
    Status(Text, wusError, ErrorCode);
    return ErrorCode;
}

// Clears everything from an earlier connection first, so a failure leaves no old control data or
// file list behind.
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

    const QUrl url(d->URL);
    d->Status(QStringLiteral("Connecting to %1").arg(ForLog(url)), wusConnecting, 0);
    // Checked before anything is fetched, so a refused address causes no network traffic.
    if (!IsAllowedUpdateURL(url))
        return d->Fail(wueScheme, QStringLiteral("address not allowed (https only, http only to loopback): %1")
                                      .arg(ForLog(url)));

    // A control file or signature is small: read whole, and a site that sends without end
    // is refused.
    const auto fetchSmall = [](const QUrl &From, qint64 MaxSize, QByteArray &Into) {
        // The buffer writes straight into the caller's byte array, and MaxSize cuts off a site
        // that keeps sending.
        QBuffer sink(&Into);
        sink.open(QIODevice::WriteOnly);
        TWebFetchOptions options;
        options.MaxSize = MaxSize;
        return WebFetch(From, sink, options);
    };
    QByteArray text;
    const TWebFetchResult fetched = fetchSmall(url, MaxControlFileSize, text);
    // A wueDigest from the fetch is reported as wueControlFile, and a cancelled fetch as a
    // connection error, whatever code the fetch gave.
    if (fetched.Code == wueDigest)
        return d->Fail(wueControlFile, QStringLiteral("control file %1: %2").arg(ForLog(url), fetched.Error));
    if (fetched.Cancelled)
        return d->Fail(wueConnection, QStringLiteral("control file %1: %2").arg(ForLog(url), fetched.Error));
    if (fetched.Code != wueNone)
        return d->Fail(fetched.Code, QStringLiteral("control file %1: %2").arg(ForLog(url), fetched.Error));

    if (!d->PublicKey.isEmpty()) {
        QUrl sigURL(url);
        sigURL.setPath(url.path() + QStringLiteral(".sig"));
        QByteArray signature;
        const TWebFetchResult sig = fetchSmall(sigURL, MaxSignatureFileSize, signature);
        if (sig.Code == wueDigest)
            return d->Fail(wueSignature, QStringLiteral("signature %1: %2").arg(ForLog(sigURL), sig.Error));
        if (sig.Cancelled)
            return d->Fail(wueConnection, QStringLiteral("signature %1: %2").arg(ForLog(sigURL), sig.Error));
        // A server's "no such file" means an unsigned control file; a lost connection stays one.
        if (sig.Code >= 400 && sig.Code < 600)
            return d->Fail(wueSignature, QStringLiteral("no signature at %1 (%2)").arg(ForLog(sigURL), sig.Error));
        if (sig.Code != wueNone)
            return d->Fail(sig.Code, QStringLiteral("signature %1: %2").arg(ForLog(sigURL), sig.Error));
        QString why;
        // The signature is checked over exactly the bytes fetched, before any of them are parsed.
        if (!VerifyWebUpdateSignature(text, signature, d->PublicKey, why))
            return d->Fail(wueSignature, QStringLiteral("control file refused: %1").arg(why));
        d->Log(QStringLiteral("signature verified"));
    }

    QString why;
    // Relative file addresses are relative to where the control file really came from.
    if (const int code = ParseWebUpdateControl(text, fetched.FinalURL, d->Control, why); code != wueNone) {
        // Clears whatever a failed parse may have filled in.
        d->Control = {};
        return d->Fail(code, QStringLiteral("control file %1: %2").arg(ForLog(url), why));
    }

    // The list is copied so that local folders and versions can be added without changing the
    // parsed control data.
    d->Files = d->Control.Files;
    const bool hasProgram = std::any_of(d->Files.begin(), d->Files.end(),
                                        [](const TWebUpdateFileItem &Item) { return Item.Target == wutProgram; });
    QString programDir;
    if (hasProgram) {
        // IsSystemManaged, when set, replaces the check of the running executable. This lets the
        // package-manager case be chosen without installing anything.
        const bool managed = IsSystemManaged ? IsSystemManaged()
                                             : IsProgramSystemManaged(QCoreApplication::applicationFilePath());
        d->ProgramInPlace = CanReplaceProgramFiles(QCoreApplication::applicationDirPath(), managed);
        // When the program folder cannot be written to, program files go to the user's download
        // folder and wait there.
        programDir = d->ProgramInPlace ? QCoreApplication::applicationDirPath()
                                       : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        d->Log(QStringLiteral("program files go to %1").arg(programDir));
    }
    // Every file gets the installed version, and a folder by its kind: program, data or firmware.
    for (TWebUpdateFileItem &item : d->Files) {
        item.LocalVersion = d->CurVersion;
        switch (item.Target) {
        case wutProgram: item.TargetDir = programDir; break;
        case wutData: item.TargetDir = AppDataFolder(false); break;
        case wutFirmware: item.TargetDir = FirmwareFolder(false); break;
        }
    }
    d->Connected = true;
    d->Status(QStringLiteral("Connected: version %1 of %2, %3 file(s)")
                  .arg(d->Control.Version, d->Control.Date.toString(Qt::ISODate))
                  .arg(d->Files.size()),
              wusConnected, 0);
    return wueNone;
}

// Connects if needed; a failed connection reads as "no new version". Equal versions count as not
// newer.
bool TmcWebUpdate::NewVersionAvailable()
{
    if (!d->Connected && StartConnection() != wueNone)
        return false;
    const bool newer = CompareVersions(d->Control.Version, d->CurVersion) > 0;
    d->Log(QStringLiteral("offered %1, installed %2: %3")
               .arg(d->Control.Version, d->CurVersion, newer ? QStringLiteral("newer") : QStringLiteral("not newer")));
    return newer;
}

// Returns true only when every file was downloaded, verified and put in place. On false, Cancelled
// and LastError tell a cancel apart from an error.
bool TmcWebUpdate::DoUpdate()
{
    if (!d->Connected && StartConnection() != wueNone)
        return false;
    d->CancelFlag = false;
    d->Cancelled = false;
    d->Restart = false;
    d->LastError = 0;
    d->InstallCommand.clear();
    d->Waiting.clear();

    // Every file is downloaded and verified before any is put in place; a QSaveFile that is
    // not committed leaves nothing behind.
    std::vector<std::pair<std::unique_ptr<QSaveFile>, TWebUpdateTarget>> pending;
    for (std::size_t i = 0; i < d->Files.size(); ++i) {
        d->ActiveFile = int(i);
        // A copy, so the file list can change without affecting the download in progress.
        const TWebUpdateFileItem item = d->Files[i];
        // A file whose name fails IsPlainFileName, or whose folder came out empty, stops the whole
        // update before anything is written.
        if (!IsPlainFileName(item.Name) || item.TargetDir.isEmpty())
            return Failed(d->Fail(wueTarget, QStringLiteral("file name or folder not allowed: \"%1\" in \"%2\"")
                                                 .arg(item.Name, item.TargetDir)));
        QDir().mkpath(item.TargetDir);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so an early
        // return leaves the old file untouched.
        auto file = std::make_unique<QSaveFile>(QDir(item.TargetDir).filePath(item.Name));
        if (!file->open(QIODevice::WriteOnly))
            return Failed(d->Fail(wueWrite, QStringLiteral("cannot write %1: %2")
                                                .arg(file->fileName(), file->errorString())));

        const QUrl url(item.URL);
        d->Status(QStringLiteral("Downloading %1 from %2").arg(item.Name, ForLog(url)), wusDownloading, 0);
        if (OnFileProgress)
            OnFileProgress(item.Name, 0, item.Size);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 received = 0;
        TWebFetchOptions options;
        // The announced size is the most the fetch will accept for this file.
        options.MaxSize = item.Size;
        // The hash is fed piece by piece as data arrives, so the file never has to be read back.
        options.OnPiece = [&hash](const QByteArray &Piece) { hash.addData(Piece); };
        options.OnProgress = [&](qint64 Received) {
            received = Received;
            if (OnFileProgress)
                OnFileProgress(item.Name, Received, item.Size);
        };
        // Cancel() and the caller's OnProgressCancel callback can each stop the fetch.
        options.CancelQuery = [this] { return d->CancelFlag || (OnProgressCancel && OnProgressCancel()); };
        const TWebFetchResult fetched = WebFetch(url, *file, options);

        if (fetched.Cancelled || d->CancelFlag) {
            d->Cancelled = true;
            d->Status(QStringLiteral("Update cancelled; nothing installed"), wusCancelled, 0);
            return false;
        }
        if (fetched.Code != wueNone)
            return Failed(d->Fail(fetched.Code, QStringLiteral("%1: %2").arg(item.Name, fetched.Error)));
        // A file shorter than announced is refused even when the fetch itself reported no error.
        // For example, 900 bytes received out of 1000 announced gives wueDigest.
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

    QStringList waiting;
    bool programInstalled = false;
    // Commits follow the order of the control file, and a failed commit stops the update with
    // wueWrite.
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
    // Built from the waiting program files only; it is logged only when it is not empty.
    d->InstallCommand = PackageInstallCommand(waiting);
    if (!d->InstallCommand.isEmpty())
        d->Log(QStringLiteral("to install: %1").arg(d->InstallCommand));
    // A program that waits for the package manager gains nothing from a restart.
    d->Restart = d->Control.Restart && (programInstalled || waiting.isEmpty());
    // Reached only after all commits succeeded; ActiveFile is already back at -1.
    d->Status(QStringLiteral("Installed version %1").arg(d->Control.Version), wusInstalled, 0);
    return true;
}

namespace {

// The copy to start when this one has ended (see DoRestart).
QString RestartProgram;
// Kept in globals because qAddPostRoutine takes a plain function without arguments.
QStringList RestartArguments;

void StartAgain()
{
    QProcess::startDetached(RestartProgram, RestartArguments);
}

} // namespace

// OnAppRestart may refuse, and then nothing happens. The post routine is registered only once
// however often this is called. The new copy gets the same arguments, without the program name.
void TmcWebUpdate::DoRestart()
{
    if (OnAppRestart && !OnAppRestart())
        return;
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
    // Only ends the event loop; the new copy is started later, when the application object is
    // destroyed.
    QCoreApplication::quit();
}

// Only sets the flag; DoUpdate sees it through its cancel query and again after each fetch, and
// clears it when it starts.
void TmcWebUpdate::Cancel()
{
    d->CancelFlag = true;
}

// Drops the connection, so the next NewVersionAvailable or DoUpdate fetches the control file
// again.
void TmcWebUpdate::StopConnection()
{
    d->CancelFlag = true;
    d->Connected = false;
    d->Log(QStringLiteral("connection closed"));
}

} // namespace kesto
