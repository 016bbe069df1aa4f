// The per-user settings store and the per-user data folders.
#pragma once

#include "umcDateTime.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kesto {

// What the user chose when a new program version was announced; stored by its ordinal.
enum TUpdateLaterOption : int {
    uloNone = 0,        // no deferral
    uloNextWeek = 1,    // remind later; the reference date is the day of that choice
    uloSkipVersion = 2, // skip a version; the reference date is that version's release date
};

// Settings addressed by a key path ("\A\B\C") and a value name, kept in a per-user INI
// file. Key path segments and value names match without regard to case, as registry keys
// do. Every value is a string. Nothing is cached: each getter reads the file, each setter
// writes it at once.
class TMCRegistry {
public:
    // Touches no file; the first setter creates the file and its folder.
    explicit TMCRegistry(QString iniPath = defaultIniPath(), QLocale locale = QLocale());

    // "$XDG_CONFIG_HOME/Vantrel Speech/registry.conf".
    static QString defaultIniPath();

    QString FileName() const { return FFileName; }

    const QString FMCBaseKey;
    const QString FMCSettingsKey;
    const QString FMCProfilesKey;
    const QString FMCLastUsedProfilesKey;
    const QString FMCurTestKey;

    // Raw access. A missing key or value gives Default. Writers create the key path and
    // report nothing when the file cannot be written.
    QString ReadString(const QString &Key, const QString &Name, const QString &Default) const;
    void WriteString(const QString &Key, const QString &Name, const QString &Value);
    // Any decimal integer other than 0 is true; text that is no integer gives Default.
    bool ReadBool(const QString &Key, const QString &Name, bool Default) const;
    void WriteBool(const QString &Key, const QString &Name, bool Value);
    int ReadInteger(const QString &Key, const QString &Name, int Default) const;
    void WriteInteger(const QString &Key, const QString &Name, int Value);
    // Dates are kept in the locale's short date format with a four-digit year; text that
    // is no date in that form (or in the locale's own short form) gives date 0.
    TDateTime ReadDate(const QString &Key, const QString &Name, TDateTime Default) const;
    void WriteDate(const QString &Key, const QString &Name, TDateTime Value);

    // The value name of a device's last used profile: vendor and product id as 4
    // upper-case hex digits each, vendor first.
    static QString DeviceValueName(std::uint16_t VendorID, std::uint16_t ProductID);

    QString GetLastUsedProfile(std::uint16_t VendorID, std::uint16_t ProductID) const;
    void SetLastUsedProfile(std::uint16_t VendorID, std::uint16_t ProductID, const QString &Value);

    bool GetCheckUpdatesOnStart() const;
    void SetCheckUpdatesOnStart(bool Value);

    // The speech recognizer the buttons drive: "none" (default) or "command", and the
    // command lines of the command backend (a program and its arguments, never a shell).
    QString GetSpeechBackend() const;
    void SetSpeechBackend(const QString &Value);
    QString GetSpeechMimicCommand() const;
    void SetSpeechMimicCommand(const QString &Value);
    QString GetSpeechMicOnCommand() const;
    void SetSpeechMicOnCommand(const QString &Value);
    QString GetSpeechMicOffCommand() const;
    void SetSpeechMicOffCommand(const QString &Value);
    QString GetSpeechMicSleepCommand() const;
    void SetSpeechMicSleepCommand(const QString &Value);

    // The maker's web site, the base of the program's web pages; WebHomeDefault when unset.
    static const char WebHomeDefault[];
    QString GetWebHome() const;
    void SetWebHome(const QString &Value);

    // The address the update control files are fetched below; UpdateBaseURLDefault when
    // unset. https, or plain http to a loopback address.
    static const char UpdateBaseURLDefault[];
    QString GetUpdateBaseURL() const;
    void SetUpdateBaseURL(const QString &Value);
    // The Ed25519 key that signs the update control files, in place of the one the program
    // was built with (a self-hosted site): PEM, or base64 of the raw 32-byte key; empty (the
    // default): the build's key.
    QString GetUpdatePublicKey() const;
    void SetUpdatePublicKey(const QString &Value);
    // The issue time of the newest update control file accepted for a purpose (Purpose is
    // "Program" or "Firmware<VID><PID>"; setting "UpdateIssued<Purpose>", ISO UTC); invalid
    // when none was. Writing an invalid time forgets it.
    QDateTime GetUpdateIssued(const QString &Purpose) const;
    void SetUpdateIssued(const QString &Purpose, const QDateTime &Value);

    // An ordinal that names no option reads as uloNone.
    TUpdateLaterOption GetUpdateLaterOption() const;
    void SetUpdateLaterOption(TUpdateLaterOption Value);
    TDateTime GetUpdateLaterRefDate() const;
    void SetUpdateLaterRefDate(TDateTime Value);
    // Stores a deferral: the option, and the reference date unless the option is uloNone.
    void SetUpdateLater(TUpdateLaterOption Option, TDateTime RefDate);

    bool GetRegAutoComplete() const;
    void SetRegAutoComplete(bool Value);
    bool GetLoadLastActiveProfile() const;
    void SetLoadLastActiveProfile(bool Value);
    bool GetRegPassiveMode() const;
    void SetRegPassiveMode(bool Value);
    int GetLastSerialNo() const;
    void SetLastSerialNo(int Value);
    // Text outside the 16-bit range reads as the default.
    std::uint16_t GetCurTestDevice() const;
    void SetCurTestDevice(std::uint16_t Value);

private:
    QString FFileName;
    QLocale FLocale;
};

// The process-wide store, created on first use and kept until the program ends.
TMCRegistry &MCRegistry();

// "$XDG_DATA_HOME/Vantrel Speech/MyKestoMic" and the folders below it. Each call creates
// the folder with its missing parents and returns the path even if that failed.
QString AppDataFolder(bool IncludeDelimiter);
QString ProfilesFolder(bool IncludeDelimiter);
QString FirmwareFolder(bool IncludeDelimiter);

// The folders a program's shipped files (documents, help.dat, firmware packages) are looked
// for in, first match wins: the program's own folder (a build tree, or the private program
// folder of an install), then the install's data folder beside it.
QStringList ShippedFileFolders(const QString &ProgramFolder);

// $XDG_RUNTIME_DIR when it is a folder that only this user can enter (absolute, owned by
// the user, no rights for group or others); otherwise empty. Sockets and locks that another
// account must not be able to pose as or take belong there and nowhere else.
QString PrivateRuntimeFolder();

// A USB vendor or product id as the system writes it: four upper-case hex digits (2E5A).
QString HexID(std::uint16_t Value);

// Files kept directly in the application-data folder.
QString CommandsFilePath();        // voice-command database
QString UpdateLogFilePath();       // update-check log
QString WindowPlacementFilePath(); // placement of the settings window

} // namespace kesto
