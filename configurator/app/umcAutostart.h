// "Start with the desktop session": an entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart) that starts the program without its About box. The file is
// the only state: the menu asks it each time, so a desktop's own session settings that
// change or remove it are seen.
#pragma once

#include <QString>

namespace kesto::configurator {

inline constexpr char AutostartEntryName[] = "MyKestoMic.desktop";

// $XDG_CONFIG_HOME/autostart/MyKestoMic.desktop (~/.config when the variable is unset).
QString AutostartFilePath();

// One argument of an Exec line, quoted as desktop entries want it: double quotes, with '"',
// '`', '$' and '\' escaped, then the key file's own escaping of '\' and '%' doubled (a field
// code otherwise). Throws kesto::Exception for a control character, which no Exec can hold.
QString DesktopExecArgument(const QString &Argument);

// The entry for the program at ProgramPath (absolute).
QString AutostartEntryText(const QString &ProgramPath);

// Whether the entry is there and not switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false, as session settings write it).
bool AutostartEnabled(const QString &EntryPath = AutostartFilePath());

// Writes the entry atomically, making the folder when needed; throws kesto::Exception with
// the folder or file and the reason when it cannot.
void EnableAutostart(const QString &ProgramPath, const QString &EntryPath = AutostartFilePath());

// Removes the entry; nothing to do when it is not there. Throws kesto::Exception when it
// stays.
void DisableAutostart(const QString &EntryPath = AutostartFilePath());

} // namespace kesto::configurator
