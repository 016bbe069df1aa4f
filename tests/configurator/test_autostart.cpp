// The session's autostart entry: where it goes, what it holds (checked by the desktop-file
// validator when it is installed, and by reading the Exec line back as a launcher would), the
// menu's mark following the file, and a folder that cannot take it.
#include "dmcMain.h"

#include "SimKitObjects.h"
#include "umcAutostart.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"
#include "umcUtils.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kesto;
using namespace kesto::configurator;

namespace {

// Makes the parent folders first, so a test can put a file where a folder belongs. A failed ASSERT
// here only returns from this helper; the test continues.
void WriteFile(const QString &Path, const QByteArray &Content)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile File(Path);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly)) << Path.toStdString();
    File.write(Content);
}

// A file that cannot be opened reads as empty, so a missing entry and an empty one look the same.
QByteArray ReadFile(const QString &Path)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

// The value of Key in the [Desktop Entry] group; empty when it is not there.
QString EntryValue(const QString &Content, const QString &Key)
{
    // Each group header sets InMain again, so only keys under the exact "[Desktop Entry]" header
    // count. The key is matched with "=" appended, so "Hidden" does not match "HiddenX=true".
    // Spaces around "=" are not allowed here. Example: the line "Exec=a b" with Key "Exec" gives
    // "a b".
    bool InMain = false;
    for (const QString &Line : Content.split(QLatin1Char('\n'))) {
        if (Line.startsWith(QLatin1Char('[')))
            InMain = Line == QLatin1String("[Desktop Entry]");
        else if (InMain && Line.startsWith(Key + QLatin1Char('=')))
            return Line.mid(Key.size() + 1);
    }
    return {};
}

// An Exec value taken apart the way a launcher does: the key file's string escapes first,
// then the quoted arguments, then "%%". Empty on a malformed line.
QStringList LauncherArguments(const QString &Exec)
{
    // First pass: the key file's escapes "\s", "\n" and "\t" become space, newline and tab, and
    // any other escaped character is kept as it is, so "\\" becomes "\". A backslash at the very
    // end makes the line malformed.
    QString Unescaped;
    for (qsizetype i = 0; i < Exec.size(); ++i) {
        if (Exec[i] != QLatin1Char('\\')) {
            Unescaped += Exec[i];
            continue;
        }
        if (++i == Exec.size())
            return {};
        const QChar E = Exec[i];
        Unescaped += E == QLatin1Char('s') ? QChar(u' ') : E == QLatin1Char('n') ? QChar(u'\n') : E == QLatin1Char('t') ? QChar(u'\t') : E;
    }
    QStringList Arguments;
    qsizetype i = 0;
    // Second pass: arguments are split at spaces outside double quotes. Inside quotes, a backslash
    // may only come before '"', '`', '$' or another backslash. Example: a path "/opt/a\b" is
    // written in the file as "/opt/a\\\\b", which the first pass turns into "/opt/a\\b" and this
    // pass into /opt/a\b.
    while (i < Unescaped.size()) {
        if (Unescaped[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString Argument;
        if (Unescaped[i] == QLatin1Char('"')) {
            for (++i; i < Unescaped.size() && Unescaped[i] != QLatin1Char('"'); ++i) {
                if (Unescaped[i] == QLatin1Char('\\')) {
                    if (++i == Unescaped.size() || !QStringLiteral("\"`$\\").contains(Unescaped[i]))
                        return {};
                }
                Argument += Unescaped[i];
            }
            // The postfix increment also steps past the closing quote; reaching the end means
            // there was none.
            if (i++ == Unescaped.size())
                return {};   // no closing quote
        } else {
            for (; i < Unescaped.size() && Unescaped[i] != QLatin1Char(' '); ++i)
                Argument += Unescaped[i];
        }
        // Third pass: "%%" gives one "%", and any other "%" is a field code, which fails the whole
        // line. Example: "100%%" gives "100%", while "%f" gives an empty list.
        QString Literal;
        for (qsizetype k = 0; k < Argument.size(); ++k) {
            if (Argument[k] == QLatin1Char('%') && (++k == Argument.size() || Argument[k] != QLatin1Char('%')))
                return {};   // a field code where none was meant
            Literal += Argument[k];
        }
        Arguments << Literal;
    }
    return Arguments;
}

// desktop-file-validate's complaints about Path; empty when it passes, or is not installed
// (then Validated is false).
QString ValidatorComplaints(const QString &Path, bool &Validated)
{
    // The validator is looked up on PATH. Without it, Validated is false and no complaints are
    // returned, so the check passes. Any output counts as a complaint, even with exit code 0.
    const QString Validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    Validated = !Validator.isEmpty();
    if (!Validated)
        return {};
    QProcess Run;
    Run.start(Validator, {Path});
    if (!Run.waitForFinished(30000))
        return QStringLiteral("the validator did not end");
    const QString Output = QString::fromUtf8(Run.readAllStandardOutput() + Run.readAllStandardError()).trimmed();
    return Run.exitCode() == 0 && Output.isEmpty() ? QString() : Output + QStringLiteral(" (exit %1)").arg(Run.exitCode());
}

// Each test gets a new temporary folder. The autostart subfolder is not made in advance, so
// EnableAutostart has to create it.
class Autostart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Folder.isValid()); }
    QString Entry() const { return Folder.filePath(QStringLiteral("autostart/MyKestoMic.desktop")); }
    QTemporaryDir Folder;
};

} // namespace

TEST(AutostartPath, FollowsXdgConfigHome)
{
    // The scope guard puts back the saved value when the test ends, also on a failed assertion.
    const QByteArray Saved = qgetenv("XDG_CONFIG_HOME");
    const auto Restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", Saved); });
    QTemporaryDir Config;
    ASSERT_TRUE(Config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
    EXPECT_EQ(AutostartFilePath(), Config.path() + QStringLiteral("/autostart/MyKestoMic.desktop"));
}

TEST_F(Autostart, EntryStartsTheProgramWithoutSplashWhateverItsPathHolds)
{
    // Each path tests one layer of escaping: spaces, quotes, characters a shell would expand,
    // backslashes, "%" in the key file and non-ASCII text. The launcher's reading must give back
    // exactly the path and "--no-splash".
    const QString Programs[] = {
        QStringLiteral("/usr/lib/x86_64-linux-gnu/MyKestoMic/MyKestoMic"),
        QStringLiteral("/home/ann/My Programs/MyKestoMic"),        // a space
        QStringLiteral("/opt/\"quoted\"/MyKestoMic"),               // double quotes
        QStringLiteral("/opt/$HOME/`id`/MyKestoMic"),               // what a shell would expand
        QStringLiteral("/opt/back\\slash/MyKestoMic"),             // both escapings of '\'
        QStringLiteral("/opt/100%/%f/MyKestoMic"),                  // '%' and a field code's look
        QStringLiteral("/opt/it's;a|b&c<d>e~f*g?h#i(j)/MyKestoMic"), // the other reserved ones
        QStringLiteral("/opt/K\u00E9sto \u30DE\u30A4\u30AF/MyKestoMic"),      // not ASCII
    };
    for (const QString &Program : Programs) {
        SCOPED_TRACE(Program.toStdString());
        // Every pass writes over the same entry, so this also covers writing over an older file.
        ASSERT_NO_THROW(EnableAutostart(Program, Entry()));
        const QString Content = QString::fromUtf8(ReadFile(Entry()));
        EXPECT_EQ(EntryValue(Content, QStringLiteral("Type")), QStringLiteral("Application"));
        EXPECT_EQ(EntryValue(Content, QStringLiteral("Name")), QStringLiteral("MyKestoMic"));
        EXPECT_EQ(EntryValue(Content, QStringLiteral("Icon")), QStringLiteral("MyKestoMic"));
        EXPECT_EQ(EntryValue(Content, QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));
        EXPECT_EQ(LauncherArguments(EntryValue(Content, QStringLiteral("Exec"))), QStringList({Program, QStringLiteral("--no-splash")}))
            << EntryValue(Content, QStringLiteral("Exec")).toStdString();
        bool Validated = false;
        // Validated is not checked: an empty result is expected both when the validator passes the
        // file and when it is missing.
        EXPECT_EQ(ValidatorComplaints(Entry(), Validated), QString());
        EXPECT_TRUE(AutostartEnabled(Entry()));
    }
}

TEST_F(Autostart, WrittenThenRemovedAndRemovingNothingIsNoError)
{
    EXPECT_FALSE(AutostartEnabled(Entry()));
    ASSERT_NO_THROW(EnableAutostart(QStringLiteral("/usr/bin/MyKestoMic"), Entry()));
    EXPECT_TRUE(QFileInfo(Entry()).isFile());
    EXPECT_TRUE(AutostartEnabled(Entry()));
    // Written again over the old one, not beside it: nothing else is left in the folder.
    ASSERT_NO_THROW(EnableAutostart(QStringLiteral("/usr/local/bin/MyKestoMic"), Entry()));
    // Hidden files are listed too, so a leftover temporary or backup file beside the entry would
    // fail this check.
    EXPECT_EQ(QDir(QFileInfo(Entry()).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("MyKestoMic.desktop")});
    EXPECT_EQ(LauncherArguments(EntryValue(QString::fromUtf8(ReadFile(Entry())), QStringLiteral("Exec"))).value(0),
              QStringLiteral("/usr/local/bin/MyKestoMic"));

    ASSERT_NO_THROW(DisableAutostart(Entry()));
    EXPECT_FALSE(QFileInfo::exists(Entry()));
    EXPECT_FALSE(AutostartEnabled(Entry()));
    // Removing an entry that is already gone must not throw.
    EXPECT_NO_THROW(DisableAutostart(Entry()));
}

TEST_F(Autostart, AnEntrySwitchedOffBySessionSettingsIsNotEnabled)
{
    struct Case {
        const char *Why;
        QByteArray Content;
        bool Enabled;
    };
    // Only Hidden=true or X-GNOME-Autostart-enabled=false inside [Desktop Entry] switch the entry
    // off. Spaces around "=" still count, unlike in EntryValue. A comment line, a key in another
    // group and a longer key with the same start do not count.
    const Case Cases[] = {
        {"a plain entry", "[Desktop Entry]\nType=Application\nExec=MyKestoMic\n", true},
        {"enabled said", "[Desktop Entry]\nExec=MyKestoMic\nX-GNOME-Autostart-enabled=true\n", true},
        {"hidden", "[Desktop Entry]\nExec=MyKestoMic\nHidden=true\n", false},
        {"switched off", "[Desktop Entry]\nExec=MyKestoMic\nX-GNOME-Autostart-enabled=false\n", false},
        {"spaces round the sign", "[Desktop Entry]\nHidden = true\n", false},
        {"not hidden", "[Desktop Entry]\nHidden=false\n", true},
        {"the key of another group", "[Desktop Entry]\nExec=MyKestoMic\n[Desktop Action x]\nHidden=true\n", true},
        {"a comment", "[Desktop Entry]\n# Hidden=true\nExec=MyKestoMic\n", true},
        {"a key that only starts alike", "[Desktop Entry]\nHiddenX=true\n", true},
    };
    for (const Case &C : Cases) {
        // WriteFile replaces the whole file, so no case sees the content of the one before.
        WriteFile(Entry(), C.Content);
        EXPECT_EQ(AutostartEnabled(Entry()), C.Enabled) << C.Why;
    }
}

TEST_F(Autostart, AFolderThatCannotTakeTheEntryIsReportedWithItsPathAndReason)
{
    struct Case {
        const char *Why;
        std::function<void(const QString &Entry)> Spoil;
        const char *Reason;   // a part of the message
        bool NeedsNoRoot;     // root writes where the mode forbids it
    };
    // Three ways of failing: a file where the autostart folder should be, a folder where the entry
    // should be, and a folder without write permission. Each message must contain its Reason text.
    const Case Cases[] = {
        {"the autostart folder is a file", [](const QString &E) { WriteFile(QFileInfo(E).path(), "x"); }, "cannot be made", false},
        {"the entry is a folder", [](const QString &E) { QDir().mkpath(E + QStringLiteral("/inside")); }, "cannot be written", false},
        {"a read-only folder",
         [](const QString &E) {
             QDir().mkpath(QFileInfo(E).path());
             QFile::setPermissions(QFileInfo(E).path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         },
         "cannot be written", true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Why);
        // Root writes regardless of permission bits, so the read-only case is skipped when the
        // effective user is root.
        if (C.NeedsNoRoot && ::geteuid() == 0)
            continue;
        // A new folder for each case, so one case's damage does not carry into the next.
        QTemporaryDir Home;
        ASSERT_TRUE(Home.isValid());
        const QString Path = Home.filePath(QStringLiteral("autostart/MyKestoMic.desktop"));
        C.Spoil(Path);
        // Gives the owner write permission again when the case ends, so the temporary folder can
        // be removed.
        const auto Unspoil = qScopeGuard([&] { QFile::setPermissions(QFileInfo(Path).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
        try {
            // Reaching ADD_FAILURE means no exception was thrown.
            EnableAutostart(QStringLiteral("/usr/bin/MyKestoMic"), Path);
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            const QString Message = e.Message();
            EXPECT_TRUE(Message.startsWith(QStringLiteral("Could not add MyKestoMic to the programs started with the desktop session: ")))
                << Message.toStdString();
            EXPECT_TRUE(Message.contains(QFileInfo(Path).path())) << Message.toStdString();
            EXPECT_TRUE(Message.contains(QLatin1String(C.Reason))) << Message.toStdString();
        }
        // A failed write must leave no entry behind.
        EXPECT_FALSE(QFileInfo(Path).isFile());
        EXPECT_FALSE(AutostartEnabled(Path));
    }
}

TEST_F(Autostart, AnEntryThatCannotBeRemovedIsReported)
{
    // A folder in the entry's place: nothing removes it as a file.
    QDir().mkpath(Entry() + QStringLiteral("/inside"));
    // The folder in the entry's place cannot be removed as a file, so DisableAutostart must throw,
    // and its message must name the entry's path.
    try {
        DisableAutostart(Entry());
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Could not take MyKestoMic off the programs started with the desktop session: ")))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(Entry())) << e.Message().toStdString();
    }
}

TEST_F(Autostart, PathsThatNoEntryCanStartAreRefused)
{
    // Refused: paths that are not absolute, and paths with a newline or a tab. No entry may be
    // written for any of them.
    const QString Paths[] = {QStringLiteral("MyKestoMic"), QStringLiteral("bin/MyKestoMic"), QStringLiteral("/opt/new\nline/MyKestoMic"),
                             QStringLiteral("/opt/tab\there/MyKestoMic")};
    for (const QString &Path : Paths) {
        EXPECT_THROW(EnableAutostart(Path, Entry()), Exception) << Path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Entry())) << Path.toStdString();
    }
}

// The tray menu's item, on the process's own (private) settings folder.
class AutostartItem : public ::testing::Test {
protected:
    // Update checks at start are switched off before the main object is made. The item is found by
    // its object name, and the handler collects every message shown during the test.
    void SetUp() override
    {
        MCRegistry().SetCheckUpdatesOnStart(false);
        Tray = std::make_unique<TdmMain>(Kit);
        Item = Tray->findChild<QAction *>(QStringLiteral("acAutostart"));
        ASSERT_NE(Item, nullptr);
        SetExceptionHandler([this](const QString &Message) { Shown << Message; });
    }
    // Removes the autostart folder under the process's settings. If a test left a file in its
    // place, removeRecursively fails and the file is removed instead.
    void TearDown() override
    {
        SetExceptionHandler({});
        const QString Folder = QFileInfo(AutostartFilePath()).path();
        if (!QDir(Folder).removeRecursively())
            QFile::remove(Folder);
    }
    // What the menu shows when it opens.
    bool MarkWhenOpened() const
    {
        // The mark is only updated from the file when the menu is about to open, so the signal is
        // emitted by hand here.
        Q_EMIT Tray->TrayMenu()->aboutToShow();
        return Item->isChecked();
    }

    configurator::test::SimKitObjects Kit;
    std::unique_ptr<TdmMain> Tray;
    QAction *Item = nullptr;
    QStringList Shown;
};

TEST_F(AutostartItem, IsCheckableAndItsMarkFollowsTheFileEachTimeTheMenuOpens)
{
    EXPECT_EQ(Item->text(), QStringLiteral("Start with the desktop session"));
    EXPECT_TRUE(Item->isCheckable());
    // The mark follows the file: no file gives false, a plain entry gives true, a hidden entry
    // gives false, and false again once the file is removed.
    EXPECT_FALSE(MarkWhenOpened());
    WriteFile(AutostartFilePath(), "[Desktop Entry]\nType=Application\nName=MyKestoMic\nExec=MyKestoMic\n");
    EXPECT_TRUE(MarkWhenOpened());
    WriteFile(AutostartFilePath(), "[Desktop Entry]\nType=Application\nName=MyKestoMic\nExec=MyKestoMic\nHidden=true\n");
    EXPECT_FALSE(MarkWhenOpened());
    QFile::remove(AutostartFilePath());
    EXPECT_FALSE(MarkWhenOpened());
}

TEST_F(AutostartItem, ChoosingItWritesTheEntryForThisProgramAndChoosingItAgainRemovesIt)
{
    // Triggering toggles the check mark and writes an entry that starts this test program itself
    // with "--no-splash".
    Item->trigger();
    EXPECT_TRUE(Item->isChecked());
    ASSERT_TRUE(QFileInfo(AutostartFilePath()).isFile());
    EXPECT_EQ(LauncherArguments(EntryValue(QString::fromUtf8(ReadFile(AutostartFilePath())), QStringLiteral("Exec"))),
              QStringList({QCoreApplication::applicationFilePath(), QStringLiteral("--no-splash")}));
    EXPECT_TRUE(MarkWhenOpened());

    Item->trigger();
    EXPECT_FALSE(Item->isChecked());
    EXPECT_FALSE(QFileInfo::exists(AutostartFilePath()));
    EXPECT_FALSE(MarkWhenOpened());
    // A success must not show any message.
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AutostartItem, AFailureIsShownAndTheMarkStaysWithTheFile)
{
    // A file where the autostart folder belongs.
    WriteFile(QFileInfo(AutostartFilePath()).path(), "not a folder");
    // Writing fails because a file is where the folder should be: the mark goes back to unchecked,
    // and exactly one message is shown, naming the folder.
    Item->trigger();
    EXPECT_FALSE(Item->isChecked());
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Shown[0].startsWith(QStringLiteral("Could not add MyKestoMic to the programs started with the desktop session: ")))
        << Shown[0].toStdString();
    EXPECT_TRUE(Shown[0].contains(QFileInfo(AutostartFilePath()).path())) << Shown[0].toStdString();
}
