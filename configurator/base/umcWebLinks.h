// The maker's web pages the program opens and the documents it ships. The web site comes
// from the settings store (value "WebHome" under the Settings key), so that a mirror or a
// test server can stand in; the page paths below it are fixed.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace kesto {
class TMCRegistry;
}

namespace kesto::configurator {

inline constexpr char ProductPagePath[] = "MyKestoMic.aspx";
inline constexpr char ForumPagePath[] = "Boards/Forum.aspx?ForumID=8";

// The manual and the quick-start page, relative to the folder they are looked for in.
inline constexpr char ManualDocument[] = "Doc/MyKestoMic.html";
inline constexpr char QuickStartDocument[] = "Doc/QuickStart.html";

// Where an installed program finds its documents and help.dat, relative to its own folder
// (the private program folder below <prefix>/lib, beside <prefix>/share/MyKestoMic); the
// build knows the install layout.
inline constexpr char InstalledDataFolder[] = KESTO_INSTALLED_DATA_FOLDER;

// The home page as set, with a trailing "/" so that page paths append to it. A setting that
// is no http or https address gives the default site: the program hands these addresses
// to the desktop's opener and must not be turned into a launcher of local files.
QUrl WebHomeUrl(const TMCRegistry &Registry);
QUrl ProductPageUrl(const TMCRegistry &Registry);
QUrl ForumUrl(const TMCRegistry &Registry);

// The same, from the program's settings store.
QUrl WebHomeUrl();
QUrl ProductPageUrl();
QUrl ForumUrl();

// The folders a shipped file is looked for in, first match wins: the program's folder
// (a build tree), then the installed data folder.
QStringList DocumentFolders(const QString &ProgramFolder);

// The absolute path of Document (ManualDocument, QuickStartDocument, "help.dat") in the
// first of Folders that holds it; empty when none does.
QString FindDocument(const QString &Document, const QStringList &Folders);

// The same for the running program's folders.
QString FindDocument(const QString &Document);

} // namespace kesto::configurator
