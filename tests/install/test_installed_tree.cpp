// `cmake --install` into a temporary prefix: the tree's files, the validators of its desktop
// entry, metadata and udev rule, the man pages and completion against the programs' help,
// and the installed kestoctl and MyKestoMic run from there on simulated devices.
#include "InstallBed.h"

#include "ChildLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace kesto::install;

namespace {

// Split on single spaces into the arguments of kesto-devsim: two --device options, a 0x7217 with
// version 3.1.940 and serial MIC7217 and a 0x7203 with serial SIM00001; the serials return in the
// list, firmware and completion checks.
constexpr char DevsimDevices[] = "--device 0x7217,version=3.1.940,serial=MIC7217 --device 0x7203,serial=SIM00001";

// The tree is installed once for the whole suite into a temporary prefix that every test reads;
// each test gets its own home folder and an environment taken from the system's.
class InstalledTree : public ::testing::Test {
protected:
    // The install's result and log are kept instead of asserted, so when the install fails every
    // test fails in SetUp with the log shown.
    static void SetUpTestSuite()
    {
        prefixDir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(prefixDir->isValid());
        const Ran r = run(QStringLiteral(KESTO_CMAKE), {QStringLiteral("--install"), QStringLiteral(KESTO_BUILD_DIR), QStringLiteral("--prefix"), prefixDir->path()});
        installed = r.exitCode == 0;
        installLog = r.show();
    }
    // Deleting the QTemporaryDir removes the prefix with the installed tree.
    static void TearDownTestSuite() { prefixDir.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(installed) << installLog.toStdString();
        ASSERT_TRUE(home.isValid());
        // Never the user's own settings, registrations or firmware packages.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        // The installed bin folder comes first on PATH, so a shell command that names kestoctl
        // runs the installed one.
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral(KESTO_BINDIR)) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    }

    // A path inside the prefix; the private, data and other folders are the configured relative
    // ones.
    static QString path(const QString &relative) { return QDir(prefixDir->path()).filePath(relative); }
    static QString privatePath(const QString &name) { return path(QStringLiteral(KESTO_PRIVATE_DIR "/") + name); }
    static QString dataPath(const QString &name) { return path(QStringLiteral(KESTO_DATADIR "/") + name); }

    // Program with arguments as the command of a kesto-devsim with the devices above.
    Ran onDevsim(const QString &program, const QStringList &arguments)
    {
        const QStringList devices = QString::fromLatin1(DevsimDevices).split(QLatin1Char(' '));
        // The device options become separate arguments, then "--", the program and its arguments,
        // all run with the fixture's environment.
        const Ran r = run(QStringLiteral(KESTO_DEVSIM_PATH), devices + QStringList{QStringLiteral("--"), program} + arguments, environment);
        return r;
    }
    // kesto-devsim reports this on stderr when umockdev is absent; the tests then skip.
    bool umockdevMissing(const Ran &r) { return r.err.contains(QLatin1String("cannot load libumockdev-preload")); }

    static std::unique_ptr<QTemporaryDir> prefixDir;
    static bool installed;
    static QString installLog;
    // Per test, so no test sees another's settings or copied packages.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

std::unique_ptr<QTemporaryDir> InstalledTree::prefixDir;
bool InstalledTree::installed = false;
QString InstalledTree::installLog;

TEST_F(InstalledTree, HoldsTheProgramsTheKitTheDocumentsAndTheSystemFiles)
{
    // Program: an executable file; File: a regular file that is not empty; Link: a symbolic link
    // whose target is executable.
    enum Kind { Program, File, Link };
    struct Entry {
        QString path;
        Kind kind;
        QString linkTarget; // relative, so that the prefix can move
    };
    const QString bin = QStringLiteral(KESTO_BINDIR "/"), priv = QStringLiteral(KESTO_PRIVATE_DIR "/"), data = QStringLiteral(KESTO_DATADIR "/");
    // Computed from the configured folders, so the expected link text holds for any layout of bin
    // and the private folder.
    const QString toPrivate = QDir(path(bin)).relativeFilePath(path(priv));
    const Entry entries[] = {
        {bin + QStringLiteral("MyKestoMic"), Link, toPrivate + QStringLiteral("/MyKestoMic")},
        {bin + QStringLiteral("kestoctl"), Link, toPrivate + QStringLiteral("/kestoctl")},
        {priv + QStringLiteral("MyKestoMic"), Program, {}},
        {priv + QStringLiteral("kestoctl"), Program, {}},
        {priv + QStringLiteral("kesto-kfw-reader"), Program, {}},
        {priv + QStringLiteral("libkdk.so"), File, {}},
        {priv + QStringLiteral("kesto-kdk-widgets.so"), File, {}},
        {priv + QStringLiteral("Firmware/KestoFWF_7217_3.6.951.kfw"), File, {}},
        {priv + QStringLiteral("Firmware/KestoFWF_7653_3.6.951.kfw"), File, {}},
        {priv + QStringLiteral("Firmware/KestoFWF_7803_3.6.951.kfw"), File, {}},
        {QStringLiteral(KESTO_LIBDIR "/libkestoautomation.so"), File, {}},
        {data + QStringLiteral("MyKestoMic/help.dat"), File, {}},
        {data + QStringLiteral("MyKestoMic/Doc/MyKestoMic.html"), File, {}},
        {data + QStringLiteral("MyKestoMic/Doc/QuickStart.html"), File, {}},
        {data + QStringLiteral("applications/MyKestoMic.desktop"), File, {}},
        {data + QStringLiteral("icons/hicolor/scalable/apps/MyKestoMic.svg"), File, {}},
        {data + QStringLiteral("metainfo/com.vantrelspeech.MyKestoMic.metainfo.xml"), File, {}},
        {data + QStringLiteral("bash-completion/completions/kestoctl"), File, {}},
        {data + QStringLiteral("doc/" KESTO_PACKAGE_NAME "/copyright"), File, {}},
        {data + QStringLiteral("doc/" KESTO_PACKAGE_NAME "/changelog.gz"), File, {}},
        {QStringLiteral(KESTO_MANDIR "/man1/MyKestoMic.1.gz"), File, {}},
        {QStringLiteral(KESTO_MANDIR "/man1/kestoctl.1.gz"), File, {}},
        {QStringLiteral(KESTO_UDEV_RULES_DIR "/70-kesto.rules"), File, {}},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.path.toStdString());
        const QFileInfo info(path(e.path));
        switch (e.kind) {
        case Link:
            EXPECT_TRUE(info.isSymLink());
            // symLinkTarget gives an absolute path; the relative target resolved against the
            // link's folder must equal it.
            EXPECT_EQ(QFile::symLinkTarget(info.filePath()), QFileInfo(info.dir(), e.linkTarget).absoluteFilePath());
            EXPECT_EQ(QFileInfo(info.symLinkTarget()).isExecutable(), true);
            break;
        case Program:
            EXPECT_TRUE(info.isFile() && info.isExecutable());
            break;
        case File:
            EXPECT_TRUE(info.isFile() && info.size() > 0);
            break;
        }
    }
    // The kit and the reader are found beside the programs, the run time through their run path:
    // nothing of the build tree may be named in them.
    for (const QString &program : {priv + QStringLiteral("kestoctl"), priv + QStringLiteral("MyKestoMic")}) {
        QFile f(path(program));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The programs' bytes must not hold the build tree's lib folder anywhere, a run path
        // included.
        EXPECT_FALSE(f.readAll().contains(QByteArrayLiteral(KESTO_BUILD_DIR "/lib"))) << program.toStdString();
    }
}

TEST_F(InstalledTree, DesktopEntryValidates)
{
    const QString validator = tool(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    const Ran r = run(validator, {dataPath(QStringLiteral("applications/MyKestoMic.desktop"))});
    EXPECT_EQ(r.exitCode, 0) << r.show().toStdString();
    // The validator must print nothing at all, not even hints.
    EXPECT_TRUE(r.out.trimmed().isEmpty()) << "no error, warning or hint: " << r.out.toStdString();
    // Its icon is in the tree under the name it gives.
    const QString entry = readText(dataPath(QStringLiteral("applications/MyKestoMic.desktop")));
    // The value of the entry's Icon= line; an svg of that name must exist in the hicolor scalable
    // apps folder.
    const QString icon = QRegularExpression(QStringLiteral("^Icon=(.*)$"), QRegularExpression::MultilineOption).match(entry).captured(1);
    EXPECT_TRUE(QFileInfo::exists(dataPath(QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(icon)))) << icon.toStdString();
}

TEST_F(InstalledTree, MetadataValidatesAndLaunchesTheDesktopEntry)
{
    const QString metainfo = dataPath(QStringLiteral("metainfo/com.vantrelspeech.MyKestoMic.metainfo.xml"));
    const QString text = readText(metainfo);
    // The desktop id the metadata launches must be a desktop file in the tree; this and the
    // release check come before the validator check, so they run without appstreamcli too.
    const QString launched = QRegularExpression(QStringLiteral("<launchable type=\"desktop-id\">([^<]+)</launchable>")).match(text).captured(1);
    EXPECT_TRUE(QFileInfo::exists(dataPath(QStringLiteral("applications/") + launched))) << launched.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"" KESTO_PACKAGE_VERSION "\""))) << text.toStdString();
    const QString validator = tool(QStringLiteral("appstreamcli"));
    if (validator.isEmpty())
        GTEST_SKIP() << "appstreamcli is not installed (appstream)";
    // --no-net keeps the validator from checking anything online.
    const Ran r = run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
    EXPECT_EQ(r.exitCode, 0) << r.show().toStdString();
    // Any line starting with E: or W: fails, whatever the exit code.
    EXPECT_FALSE(r.out.contains(QRegularExpression(QStringLiteral("^[EW]:"), QRegularExpression::MultilineOption))) << r.out.toStdString();
}

TEST_F(InstalledTree, UdevRuleVerifies)
{
    const QString udevadm = tool(QStringLiteral("udevadm"));
    if (udevadm.isEmpty())
        GTEST_SKIP() << "udevadm is not installed";
    // "udevadm verify" came with systemd 253.
    if (run(udevadm, {QStringLiteral("verify"), QStringLiteral("--help")}).exitCode != 0)
        GTEST_SKIP() << "this udevadm has no verify command";
    const Ran r = run(udevadm, {QStringLiteral("verify"), path(QStringLiteral(KESTO_UDEV_RULES_DIR "/70-kesto.rules"))});
    EXPECT_EQ(r.exitCode, 0) << r.show().toStdString();
}

TEST_F(InstalledTree, ManPagesTellEveryOptionAndCommandOfTheHelp)
{
    struct Page {
        const char *program;
        bool commands;
    };
    for (const Page p : {Page{"MyKestoMic", false}, Page{"kestoctl", true}}) {
        SCOPED_TRACE(p.program);
        // The installed program run from bin with the test's environment, so the help compared is
        // the installed one's.
        const Ran help = run(path(QStringLiteral(KESTO_BINDIR "/") + QLatin1String(p.program)), {QStringLiteral("--help")}, environment);
        ASSERT_EQ(help.exitCode, 0) << help.show().toStdString();
        // The source page, compared below with the installed, compressed one.
        const QString roff = readText(QStringLiteral(KESTO_SOURCE_DIR "/doc/man/%1.1").arg(QLatin1String(p.program)));
        ASSERT_FALSE(roff.isEmpty());
        // At least six options, and fifteen commands for kestoctl, so that two empty sets from a
        // broken reader cannot compare equal.
        EXPECT_GE(helpOptions(help.out).size(), 6);
        EXPECT_EQ(manOptions(roff), helpOptions(help.out));
        if (p.commands) {
            EXPECT_GE(helpCommands(help.out).size(), 15);
            EXPECT_EQ(manCommands(roff), helpCommands(help.out));
        }

        // The installed page is that page, and man reads it without a complaint.
        const QString installed = path(QStringLiteral(KESTO_MANDIR "/man1/%1.1.gz").arg(QLatin1String(p.program)));
        const Ran unpacked = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), installed});
        // The unpacked installed page must equal the source text exactly.
        EXPECT_EQ(unpacked.out, roff);
        if (const QString man = tool(QStringLiteral("man")); !man.isEmpty()) {
            QProcessEnvironment env = environment;
            // A fixed width, so the layout does not depend on a terminal.
            env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
            // --warnings has man report roff problems on stderr, which must stay empty; -l reads
            // the given file instead of searching.
            const Ran shown = run(man, {QStringLiteral("--warnings"), QStringLiteral("-l"), installed}, env);
            EXPECT_EQ(shown.exitCode, 0) << shown.show().toStdString();
            EXPECT_TRUE(shown.err.isEmpty()) << shown.err.toStdString();
            EXPECT_TRUE(shown.out.contains(QLatin1String(p.program))) << shown.out.toStdString();
        }
    }
}

TEST_F(InstalledTree, CompletionKnowsTheCommandsOptionsAndConnectedDevices)
{
    const QString script = dataPath(QStringLiteral("bash-completion/completions/kestoctl"));
    const Ran help = run(path(QStringLiteral(KESTO_BINDIR "/kestoctl")), {QStringLiteral("--help")}, environment);
    ASSERT_EQ(help.exitCode, 0) << help.show().toStdString();
    // The completion script's local commands and options lists must equal the sets the help text
    // gives.
    EXPECT_EQ(scriptWords(readText(script), QStringLiteral("commands")), helpCommands(help.out));
    EXPECT_EQ(scriptWords(readText(script), QStringLiteral("options")), helpOptions(help.out));

    const QString library = QStringLiteral("/usr/share/bash-completion/bash_completion");
    // The system's bash-completion library is sourced before the script; without it the test stops
    // here.
    if (!QFileInfo::exists(library))
        GTEST_SKIP() << "bash-completion is not installed";
    // Each case: the words typed (the last one being completed) and what is offered.
    struct Case {
        QString line;
        QStringList offered;
    };
    // A trailing space completes a new, empty word; the serials come from the simulated devices.
    const Case cases[] = {
        {QStringLiteral("kestoctl profile"), {QStringLiteral("profile-apply"), QStringLiteral("profile-save"), QStringLiteral("profiles")}},
        {QStringLiteral("kestoctl list --js"), {QStringLiteral("--json")}},
        {QStringLiteral("kestoctl firmware "), {QStringLiteral("info"), QStringLiteral("list"), QStringLiteral("update")}},
        {QStringLiteral("kestoctl info "), {QStringLiteral("MIC7217"), QStringLiteral("SIM00001")}},
        {QStringLiteral("kestoctl -v firmware update M"), {QStringLiteral("MIC7217")}},
        {QStringLiteral("kestoctl led SIM00001 0 b"), {QStringLiteral("blue")}},
        {QStringLiteral("kestoctl mic 0 "), {QStringLiteral("mute"), QStringLiteral("toggle"), QStringLiteral("unmute"), QStringLiteral("volume")}},
    };
    // One shell in the test bed completes every line, one result line each.
    QString commands = QStringLiteral("source %1; source '%2'\n").arg(library, script);
    for (const Case &c : cases) {
        // Sets the variables bash sets for a completion: COMP_LINE the typed text, COMP_POINT its
        // end, COMP_WORDS the text split on blanks by read -ra; no case line holds a single quote,
        // which '%1' could not carry.
        commands += QStringLiteral("COMP_LINE='%1'; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"; ").arg(c.line);
        // read -ra drops a trailing blank, so a line ending in a space gets an empty last word to
        // complete.
        commands += c.line.endsWith(QLatin1Char(' ')) ? QStringLiteral("COMP_WORDS+=(''); ") : QString();
        // COMP_CWORD points at the last word; the function's COMPREPLY is sorted and joined with
        // spaces, each case printing one line, empty when nothing is offered.
        commands += QStringLiteral("COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _kestoctl; "
                                   "printf '%s\\n' \"$(printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' ')\"\n");
    }
    // Run inside kesto-devsim, so the serials offered come from the two simulated devices.
    const Ran r = onDevsim(QStringLiteral("bash"), {QStringLiteral("-c"), commands});
    if (umockdevMissing(r))
        GTEST_SKIP() << "umockdev is not installed";
    ASSERT_EQ(r.exitCode, 0) << r.show().toStdString();
    const QStringList results = r.out.split(QLatin1Char('\n'));
    // The output's final newline leaves one more, empty element, so at least one line per case is
    // required.
    ASSERT_GE(results.size(), std::size(cases)) << r.show().toStdString();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(results[qsizetype(i)].trimmed(), cases[i].offered.join(QLatin1Char(' '))) << cases[i].line.toStdString();
}

TEST_F(InstalledTree, KestoctlRunsOnSimulatedDevicesWithTheInstalledKitAndPackages)
{
    const QString kestoctl = path(QStringLiteral(KESTO_BINDIR "/kestoctl"));
    const Ran version = run(kestoctl, {QStringLiteral("--version")}, environment);
    // --version prints exactly the name, the package version and a newline.
    EXPECT_EQ(version.out, QStringLiteral("kestoctl " KESTO_PACKAGE_VERSION "\n")) << version.show().toStdString();

    const Ran list = onDevsim(kestoctl, {QStringLiteral("list")});
    if (umockdevMissing(list))
        GTEST_SKIP() << "umockdev is not installed";
    EXPECT_EQ(list.exitCode, 0) << list.show().toStdString();
    // The list line for the 0x7217 device: its serial, 2E5A:7217 and version 3.1.940, separated by
    // spaces.
    EXPECT_TRUE(list.out.contains(QRegularExpression(QStringLiteral("MIC7217 +2E5A:7217 +3\\.1\\.940")))) << list.out.toStdString();

    // The packages installed with it are offered; a user's package of the same file name
    // stands for the installed one.
    const QString shipped = privatePath(QStringLiteral("Firmware/KestoFWF_7217_3.6.951.kfw"));
    const Ran packages = onDevsim(kestoctl, {QStringLiteral("firmware"), QStringLiteral("list"), QStringLiteral("MIC7217")});
    EXPECT_EQ(packages.exitCode, 0) << packages.show().toStdString();
    // The shipped package's version and its full path, escaped for the pattern, end one line of
    // the listing.
    EXPECT_TRUE(packages.out.contains(QRegularExpression(QStringLiteral("3\\.6\\.951 .* %1\\n").arg(QRegularExpression::escape(shipped))))) << packages.out.toStdString();
    // The user's package folder under XDG_DATA_HOME, inside this test's home.
    const QString userFolder = home.filePath(QStringLiteral("data/Vantrel Speech/MyKestoMic/Firmware"));
    ASSERT_TRUE(QDir().mkpath(userFolder));
    ASSERT_TRUE(QFile::copy(shipped, userFolder + QStringLiteral("/KestoFWF_7217_3.6.951.kfw")));
    const Ran own = onDevsim(kestoctl, {QStringLiteral("firmware"), QStringLiteral("list"), QStringLiteral("MIC7217")});
    EXPECT_TRUE(own.out.contains(userFolder + QStringLiteral("/KestoFWF_7217_3.6.951.kfw"))) << own.show().toStdString();
    // A copy with the same file name replaces the shipped path in the listing.
    EXPECT_FALSE(own.out.contains(shipped)) << own.out.toStdString();
    // Removed again, so the update below uses the shipped package.
    ASSERT_TRUE(QFile::remove(userFolder + QStringLiteral("/KestoFWF_7217_3.6.951.kfw")));

    // The update reads the installed package with the installed reader and writes it.
    const Ran update = onDevsim(QStringLiteral("sh"), {QStringLiteral("-c"),
        QStringLiteral("kestoctl firmware update MIC7217 --timeout 20 && kestoctl info MIC7217 --json")});
    EXPECT_EQ(update.exitCode, 0) << update.show().toStdString();
    EXPECT_TRUE(update.out.startsWith(QStringLiteral("3.6.951\n"))) << update.show().toStdString();
}

TEST_F(InstalledTree, ProgramStartsFromTheInstallAndFindsItsKitAndDocuments)
{
    const QString program = path(QStringLiteral(KESTO_BINDIR "/MyKestoMic"));
    const Ran version = run(program, {QStringLiteral("--version")}, environment);
    EXPECT_EQ(version.out, QStringLiteral("MyKestoMic " KESTO_PACKAGE_VERSION "\n")) << version.show().toStdString();

    QProcessEnvironment env = environment;
    // No display, session bus or logging rules from outside, so the run cannot reach the user's
    // desktop and an outside QT_LOGGING_RULES cannot change what the program logs.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_LOGGING_RULES"})
        env.remove(QLatin1String(name));
    // offscreen lets Qt start without any display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Owner-only, as Qt expects of XDG_RUNTIME_DIR.
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess p;
    p.setProcessEnvironment(env);
    // The installed program with -v and --no-splash, under kesto-devsim on the same two devices.
    p.start(QStringLiteral(KESTO_DEVSIM_PATH), QString::fromLatin1(DevsimDevices).split(QLatin1Char(' '))
                                                   + QStringList{QStringLiteral("--"), program, QStringLiteral("-v"), QStringLiteral("--no-splash")});
    ASSERT_TRUE(p.waitForStarted(60000));
    // Collects the child's stderr as it arrives, for waitForText and text below.
    kesto::test::ChildLines log(p, QProcess::StandardError);
    // Offscreen has no notification area: a started program opens its settings window.
    const bool started = log.waitForText(QStringLiteral("opening the settings window"), 60000);
    // Stopped whether or not the text came, so the checks below see the whole log.
    p.terminate();
    p.waitForFinished(60000);
    // Checked after stopping and before the assert, so a host without umockdev skips instead of
    // failing.
    if (log.text().contains(QLatin1String("cannot load libumockdev-preload")))
        GTEST_SKIP() << "umockdev is not installed";
    ASSERT_TRUE(started) << log.text().toStdString();
    // The first start of an installed program registers the kit beside it for the user.
    EXPECT_TRUE(log.text().contains(QLatin1String("registered for the user"))) << log.text().toStdString();
    // registry.conf under this test's XDG_CONFIG_HOME must name the installed kit by its canonical
    // path.
    const QString settings = readText(home.filePath(QStringLiteral("config/Vantrel Speech/registry.conf")));
    EXPECT_TRUE(settings.contains(QFileInfo(privatePath(QStringLiteral("libkdk.so"))).canonicalFilePath())) << settings.toStdString();
    // No line of the log may say that something was not found.
    EXPECT_FALSE(log.text().contains(QLatin1String("was not found"))) << log.text().toStdString();
}

} // namespace
