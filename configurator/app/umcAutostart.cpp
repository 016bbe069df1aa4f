/*
 * Manages the user's XDG autostart entry for the program. AutostartEntryText builds the entry,
 * quoting the program path through DesktopExecArgument. EnableAutostart checks the path, creates
 * the autostart folder and writes the entry atomically; DisableAutostart removes it.
 * AutostartEnabled reads an existing entry back. Failures are thrown as Exception with one of the
 * two messages below, and the reason is filled into %1.
 */
#include "umcAutostart.h"

#include "umcAppLog.h"
#include "umcExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace kesto::configurator {

namespace {

const QString EnableFailed = QStringLiteral("Could not add MyKestoMic to the programs started with the desktop session: %1");
const QString DisableFailed = QStringLiteral("Could not take MyKestoMic off the programs started with the desktop session: %1");

// A boolean value of the [Desktop Entry] group; Default when the key is not there.
bool EntryBoolean(const QByteArray &Content, const QByteArray &Key, bool Default)
{
    // Every matching line is read and the last true or false wins; any other value leaves the
    // previous one. Keys under other groups are ignored. For example, "Hidden = true" in [Desktop
    // Entry] matches Key "Hidden" after trimming.
    bool InMainGroup = false;
    bool Value = Default;
    for (const QByteArray &RawLine : Content.split('\n')) {
        const QByteArray Line = RawLine.trimmed();
        if (Line.isEmpty() || Line.startsWith('#'))
            continue;
        if (Line.startsWith('[')) {
            // Any other group header ends the main group, so later keys are skipped until it
            // starts again.
            InMainGroup = Line == "[Desktop Entry]";
            continue;
        }
        const qsizetype Equals = Line.indexOf('=');
        if (!InMainGroup || Equals < 0 || Line.left(Equals).trimmed() != Key)
            continue;
        const QByteArray Text = Line.mid(Equals + 1).trimmed();
        if (Text == "true")
            Value = true;
        else if (Text == "false")
            Value = false;
    }
    return Value;
}

} // namespace

QString AutostartFilePath()
{
    const QString Config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(Config).filePath(QStringLiteral("autostart/") + QLatin1String(AutostartEntryName));
}

// Two escaping levels. First, inside double quotes, a backslash is put before each quote,
// backtick, dollar and backslash. Then every backslash is doubled for the key-file string, and '%'
// becomes "%%" so it is not read as a field code. Tracing a\b: the first pass gives "a\\b", the
// second gives "a\\\\b"; 50% becomes "50%%".
QString DesktopExecArgument(const QString &Argument)
{
    QString Quoted = QStringLiteral("\"");
    for (const QChar C : Argument) {
        // Control characters (below 0x20, and 0x7F) cannot be written into a desktop entry's
        // value, so the whole call throws.
        if (C.unicode() < 0x20 || C.unicode() == 0x7F)
            throw Exception(QStringLiteral("the path \"%1\" holds a control character, which a desktop entry cannot start")
                                .arg(Argument));
        if (C == QLatin1Char('"') || C == QLatin1Char('`') || C == QLatin1Char('$') || C == QLatin1Char('\\'))
            Quoted += QLatin1Char('\\');
        Quoted += C;
    }
    Quoted += QLatin1Char('"');
    // The value is a key file string as well: its backslashes are escaped once more.
    Quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    Quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return Quoted;
}

QString AutostartEntryText(const QString &ProgramPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=MyKestoMic\n"
                          "Comment=Kesto Microphone Support Program\n"
                          "Exec=%1 --no-splash\n"
                          "Icon=MyKestoMic\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(DesktopExecArgument(ProgramPath));
}

// A missing or unreadable file counts as disabled. A readable one is enabled unless Hidden=true,
// or X-GNOME-Autostart-enabled=false, is set in its main group.
bool AutostartEnabled(const QString &EntryPath)
{
    QFile File(EntryPath);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Content = File.readAll();
    return !EntryBoolean(Content, "Hidden", false) && EntryBoolean(Content, "X-GNOME-Autostart-enabled", true);
}

void EnableAutostart(const QString &ProgramPath, const QString &EntryPath)
{
    // A relative path is refused before anything is written.
    if (!QFileInfo(ProgramPath).isAbsolute())
        throw Exception(EnableFailed.arg(QStringLiteral("the program's path \"%1\" is not absolute").arg(ProgramPath)));
    QString Text;
    try {
        Text = AutostartEntryText(ProgramPath);
    } catch (const Exception &e) {
        // The quoting error is rethrown under the enabling message, so callers see one form of
        // failure.
        throw Exception(EnableFailed.arg(e.Message()));
    }
    const QString Folder = QFileInfo(EntryPath).absolutePath();
    std::error_code Error;
    // With the error_code overload nothing is thrown, and a folder that already exists is not an
    // error.
    std::filesystem::create_directories(QFile::encodeName(Folder).toStdString(), Error);
    if (Error)
        throw Exception(EnableFailed.arg(QStringLiteral("the folder \"%1\" cannot be made (%2)")
                                             .arg(Folder, QString::fromLocal8Bit(Error.message()))));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry untouched.
    QSaveFile File(EntryPath);
    if (!File.open(QIODevice::WriteOnly) || File.write(Text.toUtf8()) < 0 || !File.commit())
        throw Exception(EnableFailed.arg(QStringLiteral("\"%1\" cannot be written (%2)").arg(EntryPath, File.errorString())));
    qCInfo(lcApp).noquote() << "the program starts with the desktop session:" << EntryPath << "written";
}

void DisableAutostart(const QString &EntryPath)
{
    QFile File(EntryPath);
    // A missing entry already means disabled, so there is nothing to do.
    if (!File.exists())
        return;
    if (!File.remove())
        throw Exception(DisableFailed.arg(QStringLiteral("\"%1\" cannot be removed (%2)").arg(EntryPath, File.errorString())));
    qCInfo(lcApp).noquote() << "the program no longer starts with the desktop session:" << EntryPath << "removed";
}

} // namespace kesto::configurator
