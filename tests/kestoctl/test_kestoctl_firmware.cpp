// kestoctl's firmware commands on a simulated 0x7217 microphone at 3.1.940 (index 0, serial
// MIC7217) beside a desk microphone (index 1, serial DESK): the package builds, the user's
// Firmware folder, the download with its failures, and the device as kesto-devsim sees it.
#include "KestoctlFixture.h"
#include "PackagePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>

using namespace kesto::e2e;

namespace {

// Drives kestoctl against kesto-devsim and checks its firmware commands: info, list and update.
// Each package build is read back from its release folder (version.ini and history.txt) into a
// Release, so expectations come from the files the build was made from rather than from kestoctl's
// own output. The KestoctlFirmware fixture starts devsim with two devices, picks the 0x7217 build
// in SetUp, and asks devsim for each device's mode and version after a command. Broken packages
// are copies of a real build with ELF header bytes overwritten. Faults sent through the devsim
// client make the download or the bootloader wait fail.
const QString kMic = QStringLiteral("MIC7217");
// Serials work wherever a device is named: tests pass kMic or kDesk where others pass the index
// "0".
const QString kDesk = QStringLiteral("DESK");

// One package build and the release files it was made from.
struct Release {
    // Path of the package file; its file name also leads to the release folder.
    QString module;
    // Read through number(), so the ini may give decimal or 0x-prefixed hex; a missing key leaves
    // 0.
    int vendorId = 0;
    int productId = 0;
    QString version;
    QString releaseDate; // yyyy-MM-dd
    // One (version, changes) pair per usable line of history.txt, in file order.
    QList<QPair<QString, QString>> history;
};

// Base 0 lets the prefix pick the base: "0x7217" and "29207" both give 29207, a leading 0 means
// octal, and text that does not parse gives 0.
int number(const QString &text) { return text.toInt(nullptr, 0); }

Release releaseOf(const PackagePath &path)
{
    // Fields stay empty or 0 when the ini or its keys are missing; callers assert on module and
    // version instead of checking here.
    Release r;
    r.module = QString::fromUtf8(path.Module);
    // The module's name carries its product id: KestoFWF_<PID>_<version>.kfw.
    const QString pid = QFileInfo(r.module).baseName().section(QLatin1Char('_'), 1, 1);
    // baseName cuts at the first dot, but the PID field comes before the version. For
    // KestoFWF_7217_3.2.1.kfw the base is KestoFWF_7217_3, section 1 is 7217, and the folder is
    // KESTO_RELEASES_DIR/7217.
    const QString folder = QStringLiteral(KESTO_RELEASES_DIR "/") + pid;
    // QSettings does not fail on a missing file; every value then reads empty.
    QSettings ini(folder + QStringLiteral("/version.ini"), QSettings::IniFormat);
    r.vendorId = number(ini.value(QStringLiteral("Package/VID")).toString());
    r.productId = number(ini.value(QStringLiteral("Package/PID")).toString());
    r.version = ini.value(QStringLiteral("Package/Version")).toString();
    r.releaseDate = ini.value(QStringLiteral("Package/ReleaseDate")).toString();
    QFile history(folder + QStringLiteral("/history.txt"));
    // A missing history file leaves history empty, and the info test asserts against that.
    if (history.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString &line : QString::fromUtf8(history.readAll()).split(QLatin1Char('\n'))) {
            // Only a '#' in the first column marks a comment; an indented '#' line is kept as a
            // release.
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // With no end field given, section runs from field 1 to the end, so tabs inside the
            // changes text are kept. A line with no tab gives empty changes.
            r.history.append({line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1)});
        }
    return r;
}

// Returns the first build in PackagePaths whose ini PID matches. Each call rereads every release
// folder. With no match it returns an empty Release, which callers detect by its empty module.
Release releaseFor(int productId)
{
    for (const PackagePath &path : PackagePaths) {
        const Release r = releaseOf(path);
        if (r.productId == productId)
            return r;
    }
    return {};
}

bool copyFile(const QString &from, const QString &to)
{
    // Parent folders are created first so nested targets like older/kept/copy.kfw work.
    // QFile::copy returns false if the target already exists.
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QFile::copy(from, to);
}

// A copy of a package whose ELF header is changed at offset by the bytes given.
bool patchedCopy(const QString &from, const QString &to, qsizetype offset, const QByteArray &bytes)
{
    // The whole package is read into memory and patched there; the source file is never changed.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = in.readAll();
    // Replacing exactly bytes.size() characters overwrites in place and keeps the file size, so
    // only the chosen header field differs.
    data.replace(offset, bytes.size(), bytes);
    QFile out(to);
    // A short write counts as failure as well as a failed open.
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}

// Takes the first two bytes of value in memory. On a little-endian host these are the low-order
// bytes, matching the byte order of the ELF header's e_type and e_machine fields. For example,
// ET_REL becomes 01 00.
QByteArray half(unsigned value) { return QByteArray(reinterpret_cast<const char *>(&value), 2); } // little-endian host

#if defined(__aarch64__)
// On an aarch64 host the foreign machine is x86-64, and on any other host it is aarch64, so it
// never names the machine the test runs on.
constexpr unsigned ForeignMachine = EM_X86_64;
#else
constexpr unsigned ForeignMachine = EM_AARCH64;
#endif

// Runs kestoctl against devsim with a 0x7217 microphone and a 0x7203 desk microphone, and holds
// the 0x7217 build the update tests write.
class KestoctlFirmware : public KestoctlOnDevsim {
protected:
    QStringList devsimDevices() const override
    {
        // Devices are listed in this order, which puts the microphone at index 0 and lets tests
        // address it as "0".
        return {QStringLiteral("--device"), QStringLiteral("0x7217,version=3.1.940,serial=") + kMic, QStringLiteral("--device"),
                QStringLiteral("0x7203,serial=") + kDesk};
    }

    void SetUp() override
    {
        KestoctlOnDevsim::SetUp();
        // If the base fixture skipped or failed, stop before reading releases or querying devsim.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A missing build or an empty version stops the test here instead of producing confusing
        // failures later.
        build1 = releaseFor(0x7217);
        ASSERT_FALSE(build1.module.isEmpty());
        ASSERT_FALSE(build1.version.isEmpty());
        // The update tests can only show a write happened if the build's version differs from the
        // 3.1.940 the device starts with.
        ASSERT_NE(build1.version, state(kMic)[QStringLiteral("version")].toString());
    }

    // The folder under the fixture's data folder where firmware list, and update without a file,
    // look for packages.
    QString firmwareFolder() const { return dataFolder() + QStringLiteral("/Firmware"); }

    // kesto-devsim's view: mode and version of the device.
    QString mode(const QString &device) { return state(device)[QStringLiteral("mode")].toString(); }
    // Same state query as mode(); tests compare it before and after a command to see whether
    // anything was written.
    QString version(const QString &device) { return state(device)[QStringLiteral("version")].toString(); }

    // The device back on the bus in this mode, as the kit lists it: its list entry.
    QJsonObject listed(const QString &serial, bool bootloader)
    {
        QJsonObject entry;
        waitUntil([&] {
            const QJsonArray list = QJsonDocument::fromJson(ctl({QStringLiteral("list"), QStringLiteral("--json")}).out.toUtf8()).array();
            for (const QJsonValue &v : list)
                if (v[QStringLiteral("serial")].toString() == serial && v[QStringLiteral("bootloader")].toBool() == bootloader) {
                    entry = v.toObject();
                    return true;
                }
            return false;
        });
        return entry;
    }

    // The 0x7217 build chosen in SetUp; its module, version and ids are the expected values
    // throughout.
    Release build1;
};

// Where each of these is said on standard error, in this order.
void expectInOrder(const QString &err, const QStringList &texts)
{
    // Each search starts just past the previous match, so the texts must appear in order without
    // overlapping. A missing text leaves the position where it was, so later texts are still
    // searched.
    qsizetype at = 0;
    for (const QString &text : texts) {
        const qsizetype found = err.indexOf(text, at);
        EXPECT_GE(found, 0) << "\"" << text.toStdString() << "\" (in order) missing from:\n" << err.toStdString();
        if (found >= 0)
            at = found + text.size();
    }
}

// Uses the plain Kestoctl fixture: info reads only the package file, so no device is needed.
TEST_F(Kestoctl, FirmwareInfoGivesTheRecordAndTheHistoryOfEachBuild)
{
    for (const PackagePath &path : PackagePaths) {
        const Release release = releaseOf(path);
        SCOPED_TRACE(release.module.toStdString());
        ASSERT_FALSE(release.history.isEmpty());

        const Outcome json = ctl({QStringLiteral("firmware"), QStringLiteral("info"), release.module, QStringLiteral("--json")});
        ASSERT_EQ(json.exitCode, 0) << show(json).toStdString();
        const QJsonObject info = QJsonDocument::fromJson(json.out.toUtf8()).object();
        EXPECT_EQ(info[QStringLiteral("file")].toString(), QFileInfo(release.module).absoluteFilePath());
        EXPECT_EQ(info[QStringLiteral("vendorId")].toInt(), release.vendorId);
        EXPECT_EQ(info[QStringLiteral("productId")].toInt(), release.productId);
        // productIdStr is hex without a prefix, so "7217" parsed in base 16 must equal 0x7217.
        EXPECT_EQ(info[QStringLiteral("productIdStr")].toString().toInt(nullptr, 16), release.productId);
        EXPECT_EQ(info[QStringLiteral("version")].toString(), release.version);
        EXPECT_EQ(info[QStringLiteral("releaseDate")].toString(), release.releaseDate);
        const QJsonArray history = info[QStringLiteral("history")].toArray();
        ASSERT_EQ(history.size(), release.history.size());
        for (qsizetype i = 0; i < history.size(); ++i) {
            EXPECT_EQ(history[i][QStringLiteral("version")].toString(), release.history[i].first);
            EXPECT_EQ(history[i][QStringLiteral("changes")].toString(), release.history[i].second);
        }
        // The package's own release is the last line of its history.
        EXPECT_EQ(release.history.last().first, release.version);

        const Outcome text = ctl({QStringLiteral("firmware"), QStringLiteral("info"), release.module});
        ASSERT_EQ(text.exitCode, 0) << show(text).toStdString();
        // Versions contain dots, so they are escaped before going into the pattern.
        EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("(?m)^Version: +%1$").arg(QRegularExpression::escape(release.version)))))
            << text.out.toStdString();
        EXPECT_TRUE(text.out.contains(QRegularExpression(QStringLiteral("(?m)^Product ID: +%1$").arg(info[QStringLiteral("productIdStr")].toString()))))
            << text.out.toStdString();
        // History lines are searched only after the History heading, each after the one before it.
        qsizetype at = text.out.indexOf(QLatin1String("History"));
        for (const auto &[releaseVersion, note] : release.history) {
            const qsizetype found = text.out.indexOf(QRegularExpression(QStringLiteral("(?m)^ +%1 +%2$").arg(QRegularExpression::escape(releaseVersion),
                                                                                                              QRegularExpression::escape(note))), at);
            // found must be strictly past at, so a release that is missing or appears out of order
            // fails.
            EXPECT_GT(found, at) << releaseVersion.toStdString() << "\n" << text.out.toStdString();
            // max keeps the position from dropping back to -1 when a line is not found.
            at = std::max(at, found);
        }
    }
}

// Whatever cannot be a package of this machine is refused with the reason before anything of
// it is loaded, and no device is touched.
TEST_F(KestoctlFirmware, FilesThatAreNoPackagesAreRefusedWithTheReason)
{
    // Test files live under the fixture's home folder, not in the Firmware folder.
    const QString folder = home.filePath(QStringLiteral("files"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString text = folder + QStringLiteral("/notes.kfw");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("not firmware\n") > 0);
    }
    const QString foreign = folder + QStringLiteral("/foreign.kfw");
    // A 64-bit package whose e_machine names the foreign machine.
    ASSERT_TRUE(patchedCopy(build1.module, foreign, offsetof(Elf64_Ehdr, e_machine), half(ForeignMachine)));
    const QString narrow = folder + QStringLiteral("/narrow.kfw");
    // Only EI_CLASS is switched to 32-bit; the rest keeps the 64-bit layout, and the class alone
    // must be enough to refuse it.
    ASSERT_TRUE(patchedCopy(build1.module, narrow, EI_CLASS, QByteArray(1, char(ELFCLASS32))));
    const QString object = folder + QStringLiteral("/object.kfw");
    // Still for this machine and 64-bit, but e_type marks a relocatable object instead of a shared
    // object.
    ASSERT_TRUE(patchedCopy(build1.module, object, offsetof(Elf64_Ehdr, e_type), half(ET_REL)));

    // reason is a prefix that must begin stderr, so "(" and "(32-bit" only fix how the
    // architecture note starts. A null cause skips the cause-line check.
    const struct {
        QString file;
        const char *reason;
        const char *cause; // the package handle's own refusal, on the "cause:" line
    } cases[] = {
        {folder + QStringLiteral("/missing.kfw"), "there is no such file", nullptr},
        {folder, "it is not a file", nullptr},
        {text, "it is not a firmware package (no ELF shared object)", nullptr},
        {foreign, "it is built for another architecture (", nullptr},
        {narrow, "it is built for another architecture (32-bit", nullptr},
        {object, "it is not a firmware package (an ELF file, but no shared object)", nullptr},
        // A shared object of this machine, but without the package's exports.
        {QStringLiteral(KESTO_KIT_PATH), "it does not open as a firmware package", "refused: not a shared object of this machine exporting"},
        // A package whose version record does not hold a real date.
        {QStringLiteral(FAKE_PACKAGE_BAD_DATE), "it does not open as a firmware package", "carries an invalid release date"},
    };
    // Taken before any command runs, so it can prove afterwards that nothing was written.
    const QString before = version(kMic);
    for (const auto &c : cases) {
        // info and update by index must refuse each file with the same text, before update touches
        // the device.
        for (const QStringList &command : {QStringList{QStringLiteral("firmware"), QStringLiteral("info"), c.file},
                                           QStringList{QStringLiteral("firmware"), QStringLiteral("update"), QStringLiteral("0"), c.file}}) {
            SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
            const Outcome o = ctl(command);
            EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
            // For example, "kestoctl: cannot use <folder>/missing.kfw: there is no such file" must
            // be the very first thing on stderr.
            EXPECT_TRUE(o.err.startsWith(QStringLiteral("kestoctl: cannot use %1: %2").arg(c.file, QString::fromUtf8(c.reason))))
                << o.err.toStdString();
            if (c.cause) {
                EXPECT_TRUE(o.err.contains(QLatin1String("kestoctl: cause: ")) && o.err.contains(QString::fromUtf8(c.cause))) << o.err.toStdString();
            }
            EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
        }
    }
    // The device is never switched to its bootloader, and its version is unchanged.
    EXPECT_EQ(mode(kMic), QStringLiteral("application"));
    EXPECT_EQ(version(kMic), before);
}

TEST_F(KestoctlFirmware, ListShowsThePackagesOfTheFirmwareFolderMadeForTheDevice)
{
    // A build of another product, to show that list filters by the device's product id.
    const Release other = releaseFor(0x7653);
    ASSERT_FALSE(other.module.isEmpty());
    // The folder's own files first, then its sub-folders, depth first; a package of
    // another product and a file that is no package are left out.
    const QString top = firmwareFolder() + QStringLiteral("/") + QFileInfo(build1.module).fileName();
    const QString nested = firmwareFolder() + QStringLiteral("/older/kept/copy.kfw");
    ASSERT_TRUE(copyFile(build1.module, top));
    ASSERT_TRUE(copyFile(build1.module, nested));
    ASSERT_TRUE(copyFile(other.module, firmwareFolder() + QStringLiteral("/other/") + QFileInfo(other.module).fileName()));
    // A real shared object of this machine without the package exports, copied with a .kfw name.
    ASSERT_TRUE(copyFile(QStringLiteral(KESTO_KIT_PATH), firmwareFolder() + QStringLiteral("/kit.kfw")));

    Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("list"), kMic, QStringLiteral("--json")});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    const QJsonArray packages = QJsonDocument::fromJson(o.out.toUtf8()).array();
    // Of the four files, only the two copies of the 0x7217 build match.
    ASSERT_EQ(packages.size(), 2) << o.out.toStdString();
    const QString files[] = {top, nested};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packages[i][QStringLiteral("file")].toString(), files[i]);
        EXPECT_EQ(packages[i][QStringLiteral("version")].toString(), build1.version);
        EXPECT_EQ(packages[i][QStringLiteral("releaseDate")].toString(), build1.releaseDate);
        EXPECT_EQ(packages[i][QStringLiteral("productId")].toInt(), build1.productId);
    }

    // By index the same; as text, one line per package under a header.
    o = ctl({QStringLiteral("firmware"), QStringLiteral("list"), QStringLiteral("0")});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line plus one line per package; blank lines are dropped by SkipEmptyParts.
    ASSERT_EQ(lines.size(), 3) << o.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("VERSION"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(build1.version) && lines[1].endsWith(top)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(build1.version) && lines[2].endsWith(nested)) << lines[2].toStdString();

    // The desk microphone has none.
    o = ctl({QStringLiteral("firmware"), QStringLiteral("list"), kDesk});
    EXPECT_EQ(o.exitCode, 0) << show(o).toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    // The message names the product as devsim reports it for the desk device.
    EXPECT_TRUE(o.err.contains(QStringLiteral("no firmware package for ") + QStringLiteral("%1").arg(state(kDesk)[QStringLiteral("product")].toString())))
        << o.err.toStdString();
    // JSON output for the desk is an empty array.
    EXPECT_EQ(QJsonDocument::fromJson(ctl({QStringLiteral("firmware"), QStringLiteral("list"), kDesk, QStringLiteral("--json")}).out.toUtf8()).array().size(), 0);
}

TEST_F(KestoctlFirmware, PackageCodeNeverRunsInKestoctl)
{
    // Each hostile package's loading code tries to create this file; run inside kestoctl it
    // would. The package reader's confinement stops it.
    const QString marker = home.filePath(QStringLiteral("marker"));
    // environment is passed to each kestoctl run, so the package code would read the marker path
    // from it.
    environment.insert(QStringLiteral("KESTO_HOSTILE_MARKER"), marker);

    // Listing for the 0x7217 microphone reads a package made for 0x7653 as well.
    ASSERT_TRUE(copyFile(build1.module, firmwareFolder() + QStringLiteral("/") + QFileInfo(build1.module).fileName()));
    // The other-product package is read only so the listing can learn its product id; it must
    // still be left out, and its code must not run.
    ASSERT_TRUE(copyFile(QStringLiteral(FAKE_HOSTILE_OTHER_PRODUCT), firmwareFolder() + QStringLiteral("/other.kfw")));
    Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("list"), kMic, QStringLiteral("--json")});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    const QJsonArray packages = QJsonDocument::fromJson(o.out.toUtf8()).array();
    ASSERT_EQ(packages.size(), 1) << o.out.toStdString();
    EXPECT_EQ(packages[0][QStringLiteral("productId")].toInt(), build1.productId);
    // The marker's absence shows the package code did not run during list.
    EXPECT_FALSE(QFile::exists(marker));

    // A constructor, DT_INIT and a needed library beside the package, through info.
    for (const char *package : {FAKE_HOSTILE_CONSTRUCTOR, FAKE_HOSTILE_INIT, FAKE_HOSTILE_NEEDED}) {
        SCOPED_TRACE(package);
        o = ctl({QStringLiteral("firmware"), QStringLiteral("info"), QString::fromUtf8(package), QStringLiteral("--json")});
        // Checked first, so a crash in the reader is reported even when the exit code looks
        // normal.
        expectNoSanitizerReport(o.err);
        // Either outcome passes: the reader reports the file as blocked, or the package is refused
        // outright. Both must leave no marker.
        if (o.exitCode == 0)
            EXPECT_TRUE(o.out.contains(QLatin1String("file: blocked"))) << show(o).toStdString();
        else
            EXPECT_TRUE(o.err.contains(QLatin1String("it does not open as a firmware package"))) << show(o).toStdString();
        EXPECT_FALSE(QFile::exists(marker));
    }
}

TEST_F(KestoctlFirmware, UpdateWritesThePackageAndTheDeviceComesBackRunningIt)
{
    const Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), QStringLiteral("0"), build1.module});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    // On success stdout holds only the new version, while progress goes to stderr.
    EXPECT_EQ(o.out, build1.version + QLatin1Char('\n'));
    // Not a terminal: a plain line per phase, the waits' messages once each, no bar.
    expectInOrder(o.err, {QStringLiteral("kestoctl: updating "), QStringLiteral("kestoctl: switching the device to its bootloader...\n"),
                          QStringLiteral("kestoctl: Waiting for bootloader\n"), QStringLiteral("kestoctl: preparing the image...\n"),
                          QStringLiteral("kestoctl: writing the firmware...\n"), QStringLiteral("kestoctl: validating the download...\n"),
                          QStringLiteral("kestoctl: restarting the device...\n"), QStringLiteral("kestoctl: Waiting for restart\n"),
                          QStringLiteral(" now runs firmware ") + build1.version});
    // Without a terminal, the wait's message is printed once, not repeated per poll.
    EXPECT_EQ(o.err.count(QLatin1String("Waiting for bootloader")), 1) << o.err.toStdString();
    // A carriage return would mean a bar was drawn in place, which is meant only for terminals.
    EXPECT_FALSE(o.err.contains(QLatin1Char('\r'))) << o.err.toStdString();

    EXPECT_EQ(mode(kMic), QStringLiteral("application"));
    EXPECT_EQ(version(kMic), build1.version);
    const QJsonObject entry = listed(kMic, false);
    ASSERT_FALSE(entry.isEmpty());
    // The index comes from the entry as the kit lists it now. toVariant turns the JSON number into
    // text like "0".
    const Outcome info = ctl({QStringLiteral("info"), entry[QStringLiteral("index")].toVariant().toString(), QStringLiteral("--json")});
    ASSERT_EQ(info.exitCode, 0) << show(info).toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(info.out.toUtf8()).object()[QStringLiteral("firmwareVersion")].toString(), build1.version);
}

// On a terminal the writing is one bar redrawn in place, from 0 to 99 percent.
TEST_F(KestoctlFirmware, OnATerminalTheWritingIsABarRedrawnInPlace)
{
    // The device is named by serial here; the bar is drawn only when stderr is a terminal.
    const Outcome o = ctlOnTerminal({QStringLiteral("firmware"), QStringLiteral("update"), kMic, build1.module});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    EXPECT_EQ(o.out, build1.version + QLatin1Char('\n'));
    // On a terminal, line ends come as \r\n; the bar's last drawing reads 99% just before
    // validation starts.
    expectInOrder(o.err, {QStringLiteral("kestoctl: writing the firmware...\r\n"), QStringLiteral("\rkestoctl: writing ["),
                          QStringLiteral(" 99%\r\nkestoctl: validating the download...\r\n")});
    // Captures each drawing's bar body and its percentage; the body is made of '#' and '-'.
    static const QRegularExpression bar(QStringLiteral("\rkestoctl: writing \\[([#-]+)\\] +(\\d+)%"));
    QList<int> percents;
    QSet<qsizetype> widths;
    for (auto it = bar.globalMatch(o.err); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        percents.append(m.captured(2).toInt());
        widths.insert(m.captured(1).size());
    }
    ASSERT_GE(percents.size(), 2) << o.err.toStdString();
    EXPECT_EQ(percents.first(), 0);
    EXPECT_EQ(percents.last(), 99);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << o.err.toStdString();
    // Every drawing has the same bar width, so each one fully overwrites the one before it.
    EXPECT_EQ(widths.size(), 1u);
    // Each drawing replaces the one before: no line ends between them.
    const qsizetype first = o.err.indexOf(QLatin1String("\rkestoctl: writing ["));
    const qsizetype last = o.err.lastIndexOf(QLatin1String("\rkestoctl: writing ["));
    // No newline between the first and last drawing means they all share one line.
    EXPECT_FALSE(o.err.mid(first, last - first).contains(QLatin1Char('\n'))) << o.err.toStdString();
    EXPECT_EQ(version(kMic), build1.version);
}

TEST_F(KestoctlFirmware, UpdateWithoutAFileTakesTheLastPackageTheListShows)
{
    // With an empty Firmware folder there is nothing to pick: the update fails and the device
    // stays in its application.
    Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), kMic});
    EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
    EXPECT_TRUE(o.err.contains(QStringLiteral("no firmware package for "))) << o.err.toStdString();
    EXPECT_EQ(mode(kMic), QStringLiteral("application"));

    ASSERT_TRUE(copyFile(build1.module, firmwareFolder() + QStringLiteral("/a.kfw")));
    // a.kfw sits at the top level and later/b.kfw in a sub-folder, so list order puts b.kfw last.
    ASSERT_TRUE(copyFile(build1.module, firmwareFolder() + QStringLiteral("/later/b.kfw")));
    const QJsonArray packages =
        QJsonDocument::fromJson(ctl({QStringLiteral("firmware"), QStringLiteral("list"), kMic, QStringLiteral("--json")}).out.toUtf8()).array();
    ASSERT_EQ(packages.size(), 2);
    const QString last = packages.last()[QStringLiteral("file")].toString();

    o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), kMic});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    // Progress names the chosen version and file, for example " to <version>
    // (<Firmware>/later/b.kfw)".
    EXPECT_TRUE(o.err.contains(QStringLiteral(" to %1 (%2)\n").arg(build1.version, last))) << o.err.toStdString();
    EXPECT_EQ(o.out, build1.version + QLatin1Char('\n'));
    EXPECT_EQ(version(kMic), build1.version);
}

TEST_F(KestoctlFirmware, APackageOfAnotherProductIsNotWritten)
{
    const Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), kDesk, build1.module});
    EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
    // Upper-case hex padded to four digits: 0x7217 gives "7217" and 0x2a gives "002A".
    const auto hex4 = [](int value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); };
    // The vendor and product ids come from the build's ini, and the path is made absolute.
    EXPECT_TRUE(o.err.contains(QStringLiteral("%1 is made for the device %2:%3, not for ")
                                   .arg(QFileInfo(build1.module).absoluteFilePath(), hex4(build1.vendorId), hex4(build1.productId))))
        << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(QLatin1String("; nothing written"))) << o.err.toStdString();
    EXPECT_EQ(mode(kDesk), QStringLiteral("application"));
    // The desk device was never switched to its bootloader and is still on the bus.
    EXPECT_TRUE(state(kDesk)[QStringLiteral("onBus")].toBool());
}

// A block refused by the bootloader ends the download with the transport's own text; the
// device stays in its bootloader, is listed as such, and a second update brings it back.
TEST_F(KestoctlFirmware, AFailedDownloadLeavesTheBootloaderWhichASecondUpdateWrites)
{
    // devsim must answer "ok" to accept the fault; the expected cause below names command 0x0d and
    // status 3 from this fault.
    ASSERT_EQ(client.send(QStringLiteral("fault %1 status 3 1 0x0D").arg(kMic)), QStringLiteral("ok"));
    Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), kMic, build1.module});
    EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    expectInOrder(o.err, {QStringLiteral("kestoctl: writing the firmware...\n"), QStringLiteral("kestoctl: the device stays in its bootloader"),
                          QStringLiteral("kestoctl: firmware update failed: "), QStringLiteral("(Fault Error)\n"),
                          QStringLiteral("kestoctl: cause: "), QStringLiteral("command 0x0d answered status 3 (Fault Error) (protocol)")});
    // The download ends at the refused block, so the validation phase never starts.
    EXPECT_FALSE(o.err.contains(QLatin1String("validating"))) << o.err.toStdString();
    EXPECT_EQ(mode(kMic), QStringLiteral("bootloader"));

    // The device is now listed with bootloader set, under an index that the next commands use.
    const QJsonObject boot = listed(kMic, true);
    ASSERT_FALSE(boot.isEmpty());
    const QString index = boot[QStringLiteral("index")].toVariant().toString();
    // firmware list must also work when the device is addressed in its bootloader.
    o = ctl({QStringLiteral("firmware"), QStringLiteral("list"), index, QStringLiteral("--json")});
    EXPECT_EQ(o.exitCode, 0) << show(o).toStdString();

    // Update by the bootloader entry's index writes the same build.
    o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), index, build1.module});
    ASSERT_EQ(o.exitCode, 0) << show(o).toStdString();
    EXPECT_EQ(o.out, build1.version + QLatin1Char('\n'));
    // Already in its bootloader: not switched again, found by the wait at once.
    EXPECT_FALSE(o.err.contains(QLatin1String("switching the device to its bootloader"))) << o.err.toStdString();
    EXPECT_EQ(mode(kMic), QStringLiteral("application"));
    EXPECT_EQ(version(kMic), build1.version);
    EXPECT_FALSE(listed(kMic, false).isEmpty());
}

TEST_F(KestoctlFirmware, NoBootloaderEndsWithTheWaitsFailure)
{
    // With this fault the device never comes back after being told to switch, so the bootloader
    // wait runs out.
    ASSERT_EQ(client.send(QStringLiteral("fault %1 return never").arg(kMic)), QStringLiteral("ok"));
    // A three-second timeout keeps the test short; the wait's failure text is what ends the
    // update.
    const Outcome o = ctl({QStringLiteral("firmware"), QStringLiteral("update"), kMic, build1.module, QStringLiteral("--timeout"), QStringLiteral("3")});
    EXPECT_EQ(o.exitCode, 1) << show(o).toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    expectInOrder(o.err, {QStringLiteral("kestoctl: Waiting for bootloader\n"), QStringLiteral("kestoctl: Could not restart device.\n"),
                          QStringLiteral("kestoctl: firmware update failed: the bootloader of ")});
    // Nothing is written if no bootloader ever appears.
    EXPECT_FALSE(o.err.contains(QLatin1String("writing the firmware"))) << o.err.toStdString();
    // toBool(true) treats a missing onBus as on the bus, so only an explicit false passes.
    EXPECT_FALSE(state(kMic)[QStringLiteral("onBus")].toBool(true));
}

} // namespace
