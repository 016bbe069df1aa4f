// The package `cpack -G DEB` made of the build: its files, its control fields (Depends computed by
// dpkg-shlibdeps), its maintainer scripts, and lintian's verdict where lintian is installed.
#include "InstallBed.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kesto::install;

namespace {

// deb is found once for the suite and shared by every test; it stays empty when the package file
// is missing, which SetUp then turns into a failure.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made by the test DebianPackage.Make (make-deb.sh), which runs first.
        const QString file = QDir(QStringLiteral(KESTO_DEB_DIR)).filePath(QStringLiteral(KESTO_PACKAGE_NAME "_" KESTO_PACKAGE_VERSION "_amd64.deb"));
        if (QFileInfo::exists(file))
            deb = file;
    }

    void SetUp() override
    {
        // A missing tool skips the test before the package check, so a machine without dpkg-dev
        // skips instead of failing.
        if (tool(QStringLiteral("dpkg-deb")).isEmpty() || tool(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed (dpkg-dev)";
        ASSERT_FALSE(deb.isEmpty()) << "no package in " KESTO_DEB_DIR ": see the output of DebianPackage.Make";
    }

    static QString field(const QString &name)
    {
        // dpkg-deb -f prints the field's value; a missing field or a failing run gives an empty
        // string.
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, name}).out.trimmed();
    }

    static QString deb;
};

QString DebianPackage::deb;

TEST_F(DebianPackage, HoldsTheInstalledTreeBelowUsr)
{
    const Ran listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    ASSERT_EQ(listing.exitCode, 0) << listing.show().toStdString();
    // "-rwxr-xr-x root/root 123 2024-01-01 00:00 ./usr/bin/x -> y": mode and path (and link).
    QHash<QString, QString> modes;
    QHash<QString, QString> links;
    // Groups: 1 the mode, 2 the path after "./", 3 the link target when the line has " -> "; every
    // line of the listing must match.
    static const QRegularExpression line(QStringLiteral("^(\\S+) +\\S+ +\\d+ \\S+ \\S+ \\./(\\S+?)(?: -> (\\S+))?$"));
    for (const QString &l : listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        // Folders are recorded too, with their trailing slash, so the check at the end covers them
        // as well.
        modes.insert(m.captured(2), m.captured(1));
        if (m.hasCaptured(3))
            links.insert(m.captured(2), m.captured(3));
    }
    struct Entry {
        QString path;
        QString mode;
    };
    const QString priv = QStringLiteral("usr/" KESTO_PRIVATE_DIR "/");
    const Entry entries[] = {
        {QStringLiteral("usr/bin/MyKestoMic"), QStringLiteral("lrwxrwxrwx")},
        {QStringLiteral("usr/bin/kestoctl"), QStringLiteral("lrwxrwxrwx")},
        {priv + QStringLiteral("MyKestoMic"), QStringLiteral("-rwxr-xr-x")},
        {priv + QStringLiteral("kestoctl"), QStringLiteral("-rwxr-xr-x")},
        {priv + QStringLiteral("kesto-kfw-reader"), QStringLiteral("-rwxr-xr-x")},
        {priv + QStringLiteral("libkdk.so"), QStringLiteral("-rw-r--r--")},
        {priv + QStringLiteral("kesto-kdk-widgets.so"), QStringLiteral("-rw-r--r--")},
        {priv + QStringLiteral("Firmware/KestoFWF_7217_3.6.951.kfw"), QStringLiteral("-rw-r--r--")},
        {priv + QStringLiteral("Firmware/KestoFWF_7653_3.6.951.kfw"), QStringLiteral("-rw-r--r--")},
        {priv + QStringLiteral("Firmware/KestoFWF_7803_3.6.951.kfw"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/" KESTO_LIBDIR "/libkestoautomation.so"), QStringLiteral("-rw-r--r--")},
        // udev reads /usr/lib/udev/rules.d, whatever the library folder is.
        {QStringLiteral("usr/lib/udev/rules.d/70-kesto.rules"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/MyKestoMic/help.dat"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/MyKestoMic/Doc/MyKestoMic.html"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/MyKestoMic/Doc/QuickStart.html"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/applications/MyKestoMic.desktop"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/icons/hicolor/scalable/apps/MyKestoMic.svg"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/metainfo/com.vantrelspeech.MyKestoMic.metainfo.xml"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/man/man1/MyKestoMic.1.gz"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/man/man1/kestoctl.1.gz"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/bash-completion/completions/kestoctl"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/doc/" KESTO_PACKAGE_NAME "/copyright"), QStringLiteral("-rw-r--r--")},
        {QStringLiteral("usr/share/doc/" KESTO_PACKAGE_NAME "/changelog.gz"), QStringLiteral("-rw-r--r--")},
    };
    // value() gives an empty mode for an absent path, so a missing file fails with its path shown.
    for (const Entry &e : entries)
        EXPECT_EQ(modes.value(e.path), e.mode) << e.path.toStdString();
    // Relative targets, one folder up from usr/bin into the private folder.
    EXPECT_EQ(links.value(QStringLiteral("usr/bin/kestoctl")), QStringLiteral("../" KESTO_PRIVATE_DIR "/kestoctl"));
    EXPECT_EQ(links.value(QStringLiteral("usr/bin/MyKestoMic")), QStringLiteral("../" KESTO_PRIVATE_DIR "/MyKestoMic"));
    // Nothing outside /usr (no /usr/local, no build paths).
    for (auto it = modes.cbegin(); it != modes.cend(); ++it)
        EXPECT_TRUE(it.key().startsWith(QLatin1String("usr/")) && !it.key().startsWith(QLatin1String("usr/local"))) << it.key().toStdString();
}

TEST_F(DebianPackage, ControlFieldsAndComputedDepends)
{
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral(KESTO_PACKAGE_NAME));
    EXPECT_EQ(field(QStringLiteral("Version")), QStringLiteral(KESTO_PACKAGE_VERSION));
    EXPECT_EQ(field(QStringLiteral("Architecture")), QStringLiteral("amd64"));
    EXPECT_EQ(field(QStringLiteral("Section")), QStringLiteral("utils"));
    EXPECT_EQ(field(QStringLiteral("Maintainer")), QStringLiteral("Kesto desktop companion team <kesto@vantrelspeech.com>"));
    // From the libraries the programs link, with versions; the package's own kit and run
    // time are not asked of anyone else.
    const QString depends = field(QStringLiteral("Depends"));
    // Each with "(>=", so a version bound must have been computed for it.
    for (const char *package : {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libqt6svg6 (>=", "libudev1 (>=", "libseccomp2 (>=", "libssl3 (>="})
        EXPECT_TRUE(depends.contains(QLatin1String(package))) << package << " in " << depends.toStdString();
    // Neither the automation library nor the kit may be asked of another package.
    EXPECT_FALSE(depends.contains(QLatin1String("kestoautomation")) || depends.contains(QLatin1String("kdk"))) << depends.toStdString();
}

TEST_F(DebianPackage, MaintainerScriptsReloadUdevAndToleratePlacesWithoutIt)
{
    const Ran info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), deb});
    ASSERT_EQ(info.exitCode, 0) << info.show().toStdString();
    QTemporaryDir control;
    ASSERT_TRUE(control.isValid());
    // The control files are unpacked into DEBIAN under the temporary folder, where the scripts are
    // run from.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb, control.filePath(QStringLiteral("DEBIAN"))}).exitCode, 0);
    struct Script {
        const char *name;
        const char *action;      // runs the udev part
        const char *otherAction; // does not
    };
    // action must run the udev commands and otherAction must not; each script runs twice with a
    // recording udevadm that fails and once with no udevadm on PATH.
    for (const Script s : {Script{"postinst", "configure", "abort-upgrade"}, Script{"postrm", "remove", "upgrade"}}) {
        SCOPED_TRACE(s.name);
        const QString file = control.filePath(QStringLiteral("DEBIAN/") + QLatin1String(s.name));
        EXPECT_TRUE(QFileInfo(file).isExecutable());
        const QString text = readText(file);
        // The script itself must ignore a failing reload.
        EXPECT_TRUE(text.contains(QLatin1String("udevadm control --reload-rules || true")));
        EXPECT_TRUE(text.contains(QLatin1String("udevadm trigger --action=change")));
        EXPECT_TRUE(text.contains(QLatin1String(":00002E5A:")));
        // With a udevadm that records its calls on PATH, and without one: status 0 both ways.
        QTemporaryDir fake;
        ASSERT_TRUE(fake.isValid());
        QFile udevadm(fake.filePath(QStringLiteral("udevadm")));
        ASSERT_TRUE(udevadm.open(QIODevice::WriteOnly));
        // The fake udevadm appends its arguments, one call a line, to calls and exits 1, so the
        // script has to tolerate a failing udevadm.
        udevadm.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexit 1\n").arg(fake.filePath(QStringLiteral("calls"))).toUtf8());
        udevadm.close();
        // Executable for its owner, so the script can run it from PATH.
        udevadm.setPermissions(udevadm.permissions() | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), fake.path() + QStringLiteral(":/usr/bin:/bin"));
        EXPECT_EQ(run(file, {QLatin1String(s.otherAction)}, env).exitCode, 0);
        // otherAction must leave calls uncreated: no udevadm call at all.
        EXPECT_FALSE(QFileInfo::exists(fake.filePath(QStringLiteral("calls"))));
        const Ran failing = run(file, {QLatin1String(s.action)}, env);
        EXPECT_EQ(failing.exitCode, 0) << "a failing udevadm does not fail the package: " << failing.show().toStdString();
        // The reload comes first among the recorded calls.
        EXPECT_TRUE(readText(fake.filePath(QStringLiteral("calls"))).startsWith(QLatin1String("control --reload-rules\n")));
        QFile::remove(udevadm.fileName());
        // PATH now holds only the folder whose udevadm was removed, so none can be found; the
        // script is started through /bin/sh named in full.
        env.insert(QStringLiteral("PATH"), fake.path());
        EXPECT_EQ(run(QStringLiteral("/bin/sh"), {file, QLatin1String(s.action)}, env).exitCode, 0) << "no udevadm at all";
    }
    // The triggers file must ask for ldconfig without waiting.
    EXPECT_TRUE(readText(control.filePath(QStringLiteral("DEBIAN/triggers"))).contains(QLatin1String("activate-noawait ldconfig")));
}

TEST_F(DebianPackage, LintianFindsNoError)
{
    const QString lintian = tool(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        GTEST_SKIP() << "lintian is not installed";
    // lintian gets 300000 ms instead of run's usual 120000.
    const Ran r = run(lintian, {deb}, QProcessEnvironment::systemEnvironment(), 300000);
    // Only lines that begin with "E: " count; warnings, and a nonzero exit for them, pass.
    EXPECT_FALSE(r.out.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption))) << r.show().toStdString();
    // -1 means lintian did not start, crashed or ran out of time.
    EXPECT_NE(r.exitCode, -1) << r.show().toStdString();
}

} // namespace
