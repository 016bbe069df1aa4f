// The short help texts the configuration windows show in their help panel. They come from
// "help.dat" so that they can be changed without rebuilding; built-in texts are the fallback.
#pragma once

#include <QString>

namespace kesto {

// Where "help.dat" is looked for unless told otherwise: the program's own folder, or the
// installed data folder when it holds the file and the program's folder does not.
QString DefaultHelpFolder();

// The help text of the form named FormName: its section of "help.dat" in Folder, each line
// followed by CR LF, or, without the file or the section, the built-in text (a red notice
// naming the form when there is none). Form names match without regard to case.
QString HelpText(const QString &FormName, const QString &Folder = DefaultHelpFolder());

// What the panel's label shows: the help text inside the shadow markup.
QString HelpLabelText(const QString &FormName, const QString &Folder = DefaultHelpFolder());

} // namespace kesto
