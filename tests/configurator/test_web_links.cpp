/*
 * Checks how the program derives its web addresses and finds its local help pages. WebHomeUrl,
 * ProductPageUrl and ForumUrl are read from the site setting of a TMCRegistry stored in a settings
 * file, while DocumentFolders and FindDocument look for documents in a program folder and an
 * install folder. Each test works inside its own QTemporaryDir: SetUp checks that the folder
 * exists, Registry opens the settings file inside it, and Ship writes documents into the folders
 * under it.
 */
#include "umcWebLinks.h"

#include "umcUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

class WebLinks : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body runs if the temporary folder could not be
    // created.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    // Returns a new TMCRegistry over the same file on each call, so deleting the file is enough to
    // start from no settings.
    TMCRegistry Registry() const { return TMCRegistry(Dir.filePath(QStringLiteral("registry.conf"))); }

    // Creates Folder/Document with some text.
    void Ship(const QString &Folder, const QString &Document) const
    {
        const QString Path = QDir(Folder).filePath(Document);
        // Creates the document's own folder first, because names such as "Doc/MyKestoMic.html"
        // carry a subfolder.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        // The content is never read by these tests; only the file's existence matters.
        File.write("<html></html>");
    }

    QTemporaryDir Dir;
};

} // namespace

TEST_F(WebLinks, PagesHangBelowTheSiteOfTheSetting)
{
    struct Case {
        // Keeps "never set" apart from being set to an empty string, which is tested separately
        // below.
        const char *Setting;   // nullptr: never set
        const char *Home;
    };
    // From these cases: a trailing slash is added, surrounding spaces are trimmed, and query and
    // fragment are dropped. Anything without an http or https scheme and a host falls back to the
    // default site.
    const Case Cases[] = {
        {nullptr, "https://www.vantrelspeech.com/"},
        {"https://mirror.example/kesto/", "https://mirror.example/kesto/"},
        {"https://mirror.example/kesto", "https://mirror.example/kesto/"},
        {"http://localhost:8080", "http://localhost:8080/"},
        {"  https://mirror.example/  ", "https://mirror.example/"},
        {"https://mirror.example/a/?lang=de#top", "https://mirror.example/a/"},
        // Not a web site: the default, never a local file or another scheme's handler.
        {"", "https://www.vantrelspeech.com/"},
        {"file:///etc/passwd", "https://www.vantrelspeech.com/"},
        {"javascript:alert(1)", "https://www.vantrelspeech.com/"},
        {"/usr/bin/xterm", "https://www.vantrelspeech.com/"},
        {"www.vantrelspeech.com", "https://www.vantrelspeech.com/"},
        {"https://", "https://www.vantrelspeech.com/"},
    };
    for (const Case &C : Cases) {
        // Removes the settings file so that a setting from the previous case cannot carry over
        // into an unset case.
        QFile::remove(Dir.filePath(QStringLiteral("registry.conf")));
        TMCRegistry Reg = Registry();
        if (C.Setting)
            Reg.SetWebHome(QLatin1String(C.Setting));
        const QString Home = QLatin1String(C.Home);
        EXPECT_EQ(WebHomeUrl(Reg).toString(), Home) << (C.Setting ? C.Setting : "(unset)");
        // The page names are appended straight to the home address, which therefore has to end in
        // exactly one slash, even when the setting had none.
        EXPECT_EQ(ProductPageUrl(Reg).toString(), Home + QStringLiteral("MyKestoMic.aspx"));
        EXPECT_EQ(ForumUrl(Reg).toString(), Home + QStringLiteral("Boards/Forum.aspx?ForumID=8"));
    }
}

TEST_F(WebLinks, DocumentsAreFoundBesideTheProgramFirstThenInTheInstalledFolder)
{
    const QString Prefix = Dir.filePath(QStringLiteral("prefix"));
    // Where cmake --install puts the program.
    const QString Bin = Prefix + QStringLiteral("/" KESTO_INSTALL_PRIVATE_DIR);
    const QString Share = Prefix + QStringLiteral("/share/MyKestoMic");
    ASSERT_TRUE(QDir().mkpath(Bin));
    // Given the program's folder, the list holds that folder first and then share/MyKestoMic under
    // the same prefix.
    const QStringList Folders = DocumentFolders(Bin);
    EXPECT_EQ(Folders, (QStringList{Bin, Share}));

    const QString Manual = QLatin1String(ManualDocument);
    const QString QuickStart = QLatin1String(QuickStartDocument);
    EXPECT_EQ(Manual, QStringLiteral("Doc/MyKestoMic.html"));
    EXPECT_EQ(QuickStart, QStringLiteral("Doc/QuickStart.html"));

    // Neither folder holds the manual yet, so the result is an empty string.
    EXPECT_EQ(FindDocument(Manual, Folders), QString());
    Ship(Share, Manual);
    // Only the install folder holds it, so that path is returned, joined from folder, slash and
    // relative name.
    EXPECT_EQ(FindDocument(Manual, Folders), Share + QLatin1Char('/') + Manual);
    Ship(Bin, Manual);
    // Once both folders hold it, the program's folder wins, following the order of Folders.
    EXPECT_EQ(FindDocument(Manual, Folders), Bin + QLatin1Char('/') + Manual);
    // A folder of the document's name is no document.
    ASSERT_TRUE(QDir().mkpath(Share + QLatin1Char('/') + QuickStart));
    // The program's folder has no quick start, and the install folder has only a directory of that
    // name, so nothing is found.
    EXPECT_EQ(FindDocument(QuickStart, Folders), QString());
}
