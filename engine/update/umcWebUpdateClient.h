// The update component: fetches a control file from the update site, tells whether a newer
// version is offered, downloads and verifies its files, and restarts the program.
//
// Control file (INI, UTF-8), fetched from <base URL>/mkesm.inf (the program) or
// <base URL>/firmware/<VID><PID>_update.inf (a device's firmware, four upper-case hex digits
// each):
//
//   [Update]
//   For=program              what the file is for: program, or firmware with VID and PID
//   VID=2E5A                 firmware only: the device's vendor and product id (four hex digits)
//   PID=7217
//   Issued=2027-01-10T09:00:00Z   when it was signed (ISO date-time with Z or an offset)
//   Expires=2027-04-10T09:00:00Z  after this it is refused
//   Version=1.2.0            newest version, dotted numbers
//   Date=2027-01-10          its release date (ISO)
//   Description=...          one line
//   Restart=true             whether the program must restart to apply the files
//   Files=2                  number of [FileN] sections
//   [File1]
//   URL=MyKestoMic-1.2.0.deb   absolute https URL, or relative to the control file
//   Target=program|data|firmware
//   Name=MyKestoMic-1.2.0.deb  file name only (no path separators, not . or ..)
//   Size=123456                at most MaxUpdateFileSize, all files at most MaxUpdateTotalSize
//   SHA256=<64 hex digits>
//   Version=1.2.0              this file's version (firmware: the package's)
//
// <control URL>.sig must hold the base64 of a 64-byte Ed25519 signature over the control
// file's exact bytes, by the build's update key or the one the settings name instead;
// without a key nothing is fetched. A signed file is refused when it is for another purpose
// than the one asked for, has expired, or was issued before the newest one already accepted
// for that purpose (the caller keeps that date).
//
// Every operation is synchronous and makes its own network access on the calling thread, so
// the start-up check may ask from its own thread; one thread at a time. Its signals are
// emitted on the calling thread (queued to listeners on other threads); the query handlers
// run on the calling thread.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace kesto {

// Error codes besides HTTP statuses (which are passed through as they are, 400..599).
enum TWebUpdateError : int {
    wueNone = 0,
    wueConnection = 1001,   // no connection, time-out, TLS failure
    wueScheme = 1002,       // plain http to a host that is not a loopback address, or a bad URL
    wueControlFile = 1003,  // the control file is missing keys or malformed
    wueSignature = 1004,    // a key is set and the signature is missing or wrong
    wueDigest = 1005,       // a downloaded file's size or SHA-256 does not match
    wueTarget = 1006,       // a file name or target that is not allowed
    wueWrite = 1007,        // the file could not be put in place
    wueNoKey = 1008,        // this build has no update key and the settings name none
    wueWrongProduct = 1009, // a signed control file for another purpose (program, device)
    wueExpired = 1010,      // a signed control file past its Expires
    wueReplayed = 1011,     // a signed control file issued before the newest one accepted
    wueTooLarge = 1012,     // a file or the whole update over the size caps
    wueNoSpace = 1013,      // not enough free disk space for the files
    wueDeadline = 1014,     // a fetch did not complete in its time
    wueCancelled = 1015,    // the check was cancelled (by the user, or the program closing)
};

// A short sentence for the user about an error code (HTTP statuses included).
QString WebUpdateErrorText(int Code);

// Larger answers for the control file or its signature are refused (wueControlFile,
// wueSignature) before they fill memory.
inline constexpr qint64 MaxControlFileSize = 1 << 20;
inline constexpr qint64 MaxSignatureFileSize = 4096;
// Hard caps on what a control file may announce (wueTooLarge).
inline constexpr qint64 MaxUpdateFileSize = qint64(256) << 20;
inline constexpr qint64 MaxUpdateTotalSize = qint64(512) << 20;

// The folder of our own below the download folder where program files wait for the package
// manager.
inline constexpr char ProgramDownloadSubfolder[] = "MyKestoMic-updates";

// What a control file is for: the program, or the firmware of one device.
struct TWebUpdatePurpose {
    bool Firmware = false;
    quint16 VendorID = 0;
    quint16 ProductID = 0;

    static TWebUpdatePurpose Program() { return {}; }
    static TWebUpdatePurpose FirmwareOf(quint16 VendorID, quint16 ProductID) { return {true, VendorID, ProductID}; }
    // "program" or "firmware 2E5A7217", for messages.
    QString Text() const;
    // "Program" or "Firmware2E5A7217", for settings names.
    QString Key() const;
    bool operator==(const TWebUpdatePurpose &) const = default;
};

// The update key compiled into this build (base64 of the raw Ed25519 key; empty when the
// build was configured without one).
QString BuiltInUpdatePublicKey();

enum TWebUpdateTarget { wutProgram, wutData, wutFirmware };

struct TWebUpdateFileItem {
    QString URL;          // absolute, resolved against the control file
    TWebUpdateTarget Target = wutData;
    QString Name;
    qint64 Size = 0;
    QByteArray SHA256;    // 32 bytes
    QString NewVersion;
    QString LocalVersion; // CurVersionInfo
    QString TargetDir;    // where it goes; filled from Target, the caller may override (firmware)
};

enum TWebUpdateStatus {
    wusConnecting = 0,
    wusConnected = 1,
    wusCancelled = 2, // an update cancelled: the dialog answers it with Cancel()
    wusDownloading = 3,
    wusVerified = 4,
    wusInstalled = 5,
    wusError = 6,
};

class TmcWebUpdate : public QObject {
    Q_OBJECT
public:
    explicit TmcWebUpdate(QObject *Parent = nullptr);
    ~TmcWebUpdate() override;

    // The control file's address.
    void SetURL(const QString &Value);
    QString URL() const;
    void SetLogging(bool Value);
    void SetLogFileName(const QString &Value);
    // Base64 or PEM of the Ed25519 public key that replaces the build's own; empty: the
    // build's key. Without either, StartConnection fetches nothing (wueNoKey).
    void SetPublicKey(const QString &Value);
    // The build's key (default BuiltInUpdatePublicKey(); tests make a build without one).
    void SetBuiltInPublicKey(const QString &Value);
    bool HasPublicKey() const;
    // What the control file must be for (default: the program).
    void SetPurpose(const TWebUpdatePurpose &Value);
    TWebUpdatePurpose Purpose() const;
    // Issued of the newest control file accepted so far for the purpose (invalid: none); an
    // older one is refused.
    void SetNewestAccepted(const QDateTime &Value);
    // Issued of the control file the last StartConnection accepted (invalid: none).
    QDateTime Issued() const;
    // Time limits: the control file and its signature together, and each file (this plus
    // one second per 32 KiB announced).
    void SetDeadlines(int ControlMs, int FileBaseMs);
    // The version installed now: the running program's (default: the build's), or for a
    // firmware check the device's firmware version (the updater sets it).
    void SetCurVersionInfo(const QString &Value);
    QString CurVersionInfo() const;

    // Fetches and checks the control file: 0, or an HTTP status or TWebUpdateError.
    int StartConnection();
    // Connects first when not yet connected; true when the control file offers a version
    // newer than CurVersionInfo (dotted numbers compared as numbers).
    bool NewVersionAvailable();
    // Downloads, verifies and puts in place every file; false on error or cancel.
    bool DoUpdate();
    // Starts the program again and quits the application.
    void DoRestart();
    // Stops the fetch that runs (the control file's too) within a tenth of a second; safe
    // from another thread than the one fetching.
    void Cancel();
    // As Cancel, and for good: the program is closing, so no later fetch starts either.
    void Abandon();
    void StopConnection();

    // From the control file.
    QString NewVersionInfo() const;
    QDate NewVersionDate() const;
    QString UpdateDescription() const;
    std::vector<TWebUpdateFileItem> &FileList();
    int ActiveFile() const;
    bool Cancelled() const;
    bool AppNeedsRestart() const;
    int LastError() const;

    // The program's files belong to the system's package manager: downloaded program files
    // (.deb packages only) wait in ProgramDownloadSubfolder below the download folder and
    // this is the command that installs them (else empty).
    QString InstallCommand() const;
    // Those program files (full paths); a file the package manager's command does not cover
    // (not a .deb) is left for the user to install.
    QStringList WaitingFiles() const;
    // Tests decide this instead of looking at the install.
    std::function<bool()> IsSystemManaged;
    // Free bytes on the disk of a folder (tests; default: the file system's answer).
    std::function<qint64(const QString &Folder)> FreeSpace;

    // Queries, asked on the calling thread: whether the download in progress is to stop,
    // and whether DoRestart may go ahead (unset: go on).
    std::function<bool()> OnProgressCancel;
    std::function<bool()> OnAppRestart;

Q_SIGNALS:
    // Every step and error, as logged; ErrorCode 0 when it is no error.
    void statusChanged(const QString &StatusStr, int StatusCode, int ErrorCode);
    // The file being downloaded (ActiveFile()) has Pos of its Size bytes.
    void fileProgress(const QString &FileName, qint64 Pos, qint64 Size);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kesto
