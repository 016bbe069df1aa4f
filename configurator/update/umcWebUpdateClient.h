// The update component: fetches a control file from the update site, tells whether a newer
// version is offered, downloads and verifies its files, and restarts the program.
//
// Control file (INI, UTF-8), fetched from <base URL>/mkesm.inf (the program) or
// <base URL>/firmware/<VID><PID>_update.inf (a device's firmware, four upper-case hex digits
// each):
//
//   [Update]
//   Version=1.2.0            newest version, dotted numbers
//   Date=2027-01-10          its release date (ISO)
//   Description=...          one line
//   Restart=true             whether the program must restart to apply the files
//   Files=2                  number of [FileN] sections
//   [File1]
//   URL=MyKestoMic-1.2.0.deb   absolute https URL, or relative to the control file
//   Target=program|data|firmware
//   Name=MyKestoMic-1.2.0.deb  file name only (no path separators, not . or ..)
//   Size=123456
//   SHA256=<64 hex digits>
//   Version=1.2.0              this file's version (firmware: the package's)
//
// When a public key is set, <control URL>.sig must hold the base64 of a 64-byte Ed25519
// signature over the control file's exact bytes.
//
// Every operation is synchronous and makes its own network access on the calling thread, so
// the start-up check may ask from its own thread; one thread at a time. Handlers run on the
// calling thread.
#pragma once

#include <QDate>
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
};

// Larger answers for the control file or its signature are refused (wueControlFile,
// wueSignature) before they fill memory.
inline constexpr qint64 MaxControlFileSize = 1 << 20;
inline constexpr qint64 MaxSignatureFileSize = 4096;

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
    // Base64 or PEM of the Ed25519 public key; empty: no signature check.
    void SetPublicKey(const QString &Value);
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
    void Cancel();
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
    // stay in the download folder and this is the command that installs them (else empty).
    QString InstallCommand() const;
    // Those program files (full paths); a file the package manager's command does not cover
    // (not a .deb) is left for the user to install.
    QStringList WaitingFiles() const;
    // Tests decide this instead of looking at the install.
    std::function<bool()> IsSystemManaged;

    // Events (Delphi-style handlers, called on the object's thread).
    std::function<void(const QString &StatusStr, int StatusCode, int ErrorCode)> OnStatus;
    std::function<void(const QString &FileName, qint64 Pos, qint64 Size)> OnFileProgress;
    std::function<bool()> OnProgressCancel;
    std::function<bool()> OnAppRestart;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kesto
