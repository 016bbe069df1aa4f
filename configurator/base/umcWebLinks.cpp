/*
 * Builds the web addresses from the WebHome setting and finds the shipped documents. Any setting
 * that is not a valid http or https address with a host falls back to the default site. The
 * overloads without parameters read the program's settings store.
 */
#include "umcWebLinks.h"

#include "umcAppLog.h"
#include "umcUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kesto::configurator {

namespace {

QUrl pageBelow(const QUrl &Home, const char *Path)
{
    // Joined as text, so a query in Path, like the forum's, stays in the address; this relies on
    // the trailing "/" that WebHomeUrl guarantees.
    return QUrl(Home.toString() + QLatin1String(Path));
}

} // namespace

QUrl WebHomeUrl(const TMCRegistry &Registry)
{
    const QString Setting = Registry.GetWebHome().trimmed();
    // StrictMode makes a malformed setting invalid instead of having Qt repair it, so it falls
    // back to the default.
    QUrl Home(Setting, QUrl::StrictMode);
    const QString Scheme = Home.scheme().toLower();
    if (!Home.isValid() || Home.host().isEmpty() || (Scheme != QLatin1String("http") && Scheme != QLatin1String("https"))) {
        if (!Setting.isEmpty())
            qCWarning(lcApp) << "the web site setting" << Setting << "is no http(s) address; using"
                             << TMCRegistry::WebHomeDefault;
        Home = QUrl(QLatin1String(TMCRegistry::WebHomeDefault));
    }
    // The query and fragment are cleared so that a page path appends to the path part and not
    // after a "?" or "#" left in the setting.
    Home.setQuery(QString());
    Home.setFragment(QString());
    if (!Home.path().endsWith(QLatin1Char('/')))
        Home.setPath(Home.path() + QLatin1Char('/'));
    return Home;
}

QUrl ProductPageUrl(const TMCRegistry &Registry)
{
    return pageBelow(WebHomeUrl(Registry), ProductPagePath);
}

QUrl ForumUrl(const TMCRegistry &Registry)
{
    return pageBelow(WebHomeUrl(Registry), ForumPagePath);
}

QUrl WebHomeUrl()
{
    return WebHomeUrl(MCRegistry());
}

QUrl ProductPageUrl()
{
    return ProductPageUrl(MCRegistry());
}

QUrl ForumUrl()
{
    return ForumUrl(MCRegistry());
}

QStringList DocumentFolders(const QString &ProgramFolder)
{
    return ShippedFileFolders(ProgramFolder);
}

QString FindDocument(const QString &Document, const QStringList &Folders)
{
    for (const QString &Folder : Folders) {
        // Document may carry a subfolder, as in "Doc/…", resolved below each folder in turn.
        const QFileInfo File(QDir(Folder), Document);
        if (File.isFile())
            return File.absoluteFilePath();
    }
    return {};
}

QString FindDocument(const QString &Document)
{
    return FindDocument(Document, DocumentFolders(QCoreApplication::applicationDirPath()));
}

} // namespace kesto::configurator
