/*
 * Looks up a form's help text first in a bracketed section of help.dat, then in a built-in table,
 * and wraps it for the help label. A section runs from the line that is exactly its header, in any
 * case, up to the next line starting with '[' or the end of the file.
 */
#include "umcHelpText.h"

#include "umcWebLinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <array>
#include <optional>
#include <utility>

namespace kesto {

namespace {

const QString HelpFileName = QStringLiteral("help.dat");

struct TBuiltInHelp {
    const char *FormName;
    const char *Text;
};

const std::array<TBuiltInHelp, 8> BuiltInHelp{{
    {"fmActionEditor", "Actions editor..."},
    {"fmActionKeyboard",
     "Keyboard action is designed to capture and produce a single key stroke along with its modifiers..."},
    {"fmActionLed", "Led Action Help..."},
    {"fmActionMouse", "Mouse Action Help..."},
    {"fmActionString", "String action can process up to 256 characters of strings..."},
    {"fmActionMacro",
     "Voice Command action send pre-recorded voice command to Dragon NaturallySpeaking as if it was "
     "dictated into a live microphone..."},
    {"fmActionJoystick",
     "Joystick action is used to send message to a third party host application (such as EMR)..."},
    {"fmActionVolume", "Volume Action Help..."},
}};

QString BuiltInHelpText(const QString &FormName)
{
    for (const TBuiltInHelp &Row : BuiltInHelp) {
        // A linear scan of the table; the first case-insensitive match wins.
        if (FormName.compare(QLatin1String(Row.FormName), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(Row.Text);
    }
    return QStringLiteral("<FONT color=\"#FF0000\">Could not retrieve help text for \"%1\".</FONT>")
        .arg(FormName);
}

// The section's text, or nothing when the file cannot be read or has no such section.
std::optional<QString> HelpFileSection(const QString &FormName, const QString &Folder)
{
    QFile File(QDir(Folder).filePath(HelpFileName));
    if (!File.open(QIODevice::ReadOnly))
        return std::nullopt;

    // The header is the whole line; a blank before the bracket makes it another line.
    const QString Header = QLatin1Char('[') + FormName + QLatin1Char(']');
    QTextStream In(&File);
    bool InSection = false;
    QString Text;
    while (!In.atEnd()) {
        const QString Line = In.readLine();
        if (InSection) {
            if (Line.startsWith(QLatin1Char('[')))
                break;
            // For a header line followed by "Line one" and then "[next]", the section is "Line
            // one\r\n".
            Text += Line + QStringLiteral("\r\n");
        } else if (Line.compare(Header, Qt::CaseInsensitive) == 0) {
            InSection = true;
        }
    }
    // A header with no lines under it yields an empty string, not the built-in text; only a
    // missing file or header falls back.
    if (!InSection)
        return std::nullopt;
    return Text;
}

} // namespace

QString DefaultHelpFolder()
{
    // Beside the program in a build tree; below share/ in an installed one.
    const QString Found = configurator::FindDocument(HelpFileName);
    // An empty result from FindDocument is taken as not found, so the program's own folder is
    // used.
    return Found.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(Found).path();
}

QString HelpText(const QString &FormName, const QString &Folder)
{
    if (std::optional<QString> Section = HelpFileSection(FormName, Folder))
        return std::move(*Section);
    return BuiltInHelpText(FormName);
}

QString HelpLabelText(const QString &FormName, const QString &Folder)
{
    return QStringLiteral("<SHAD>") + HelpText(FormName, Folder) + QStringLiteral("<BR></SHAD>");
}

} // namespace kesto
