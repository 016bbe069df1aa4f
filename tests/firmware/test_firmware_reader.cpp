// Packages are read by the package reader, a confined process: code that runs on loading
// never runs in the program and cannot write files, open sockets or start processes;
// exports that crash, hang or never end fail the open, not the program; the reader's own
// failures and the measures it could not apply are logged.
#include "umcFirmware.h"

#include "LogCapture.h"
#include "ElfExports.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <elf.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <linux/landlock.h>

using namespace kesto;
using namespace std::chrono_literals;

namespace {

const QString AllBlocked = QStringLiteral("file: blocked; socket: blocked; fork: blocked");

// Landlock may be missing from the kernel or left out of its security modules (a
// container): the ABI call says whether it can be used.
bool landlockAvailable()
{
    return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// The hostile package's notes, as its history carries them.
QString notes(TmcFirmware &fw)
{
    QStringList list;
    TmcFirmwareRevHistory *history = fw.GetRevisionHistory();
    for (int i = 0; i < history->Count(); ++i)
        list << history->Items(i)->Msg();
    return list.join(QStringLiteral("; "));
}

// A marker file the hostile code is told to create, and the test process's own mark.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        marker = dir.filePath(QStringLiteral("marker"));
        qputenv("KESTO_HOSTILE_MARKER", QFile::encodeName(marker));
        qunsetenv("KESTO_HOSTILE_RAN");
    }
    void TearDown() override
    {
        qunsetenv("KESTO_HOSTILE_MARKER");
        TmcFirmware::SetReaderForTests(QStringLiteral(KESTO_KFW_READER));
    }
    void expectNothingEscaped(const char *what)
    {
        EXPECT_FALSE(QFile::exists(marker)) << what;
        // Had the code run in this process, it would have marked it.
        EXPECT_TRUE(qgetenv("KESTO_HOSTILE_RAN").isEmpty()) << what;
    }

    QTemporaryDir dir;
    QString marker;
};

} // namespace

TEST_F(Hostile, CodeRunOnLoadingStaysInTheConfinedReader)
{
    const struct {
        const char *what;
        QString path;
        // Landlock keeps the neighbour beside the package from loading at all.
        bool loadsWithLandlock;
    } cases[] = {{"constructor", QStringLiteral(FAKE_HOSTILE_CONSTRUCTOR), true},
                 {"DT_INIT", QStringLiteral(FAKE_HOSTILE_INIT), true},
                 {"DT_NEEDED through RUNPATH $ORIGIN", QStringLiteral(FAKE_HOSTILE_NEEDED), false}};
    for (const auto &c : cases) {
        TmcFirmware fw;
        const bool opened = fw.OpenFirmwareFile(c.path);
        if (c.loadsWithLandlock || !landlockAvailable()) {
            ASSERT_TRUE(opened) << c.what;
            // The package ran in the reader and reports what it could not do there.
            EXPECT_EQ(notes(fw), AllBlocked) << c.what;
            EXPECT_EQ(fw.Information().PID(), 0x7203) << c.what;
        } else {
            EXPECT_FALSE(opened) << c.what;
        }
        expectNothingEscaped(c.what);
    }
}

TEST_F(Hostile, ExportsNamedOnlyInTheSectionHeadersAreNotCalled)
{
    // The section headers name the three exports while the dynamic table, which the loader
    // uses, holds other names: the file passes the export check and is loaded, but its
    // code still runs only in the reader, which finds no exports.
    QFile source(QStringLiteral(FAKE_HOSTILE_CONSTRUCTOR));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray elf = source.readAll();
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.constData(), sizeof eh);
    Elf64_Shdr dynstr{};
    qsizetype dynstrHeader = -1;
    for (int i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, elf.constData() + eh.e_shoff + i * sizeof sh, sizeof sh);
        if (sh.sh_type == SHT_DYNSYM) {
            dynstrHeader = qsizetype(eh.e_shoff + sh.sh_link * sizeof sh);
            std::memcpy(&dynstr, elf.constData() + dynstrHeader, sizeof dynstr);
        }
    }
    ASSERT_GE(dynstrHeader, 0);
    // The section header points at an untouched copy at the end; the loaded strings are renamed.
    const qsizetype loadedAt = qsizetype(dynstr.sh_offset);
    const QByteArray strings = elf.mid(loadedAt, qsizetype(dynstr.sh_size));
    dynstr.sh_offset = Elf64_Off(elf.size());
    std::memcpy(elf.data() + dynstrHeader, &dynstr, sizeof dynstr);
    elf.append(strings);
    for (const char *name : {GetVersInfoExport, GetVersStringExport, GetDataExport}) {
        const QByteArray exact = QByteArray(name).prepend('\0').append('\0');
        const qsizetype at = strings.indexOf(exact);
        ASSERT_GE(at, 0) << name;
        elf[loadedAt + at + 1] = 'X';
    }
    const QString forged = dir.filePath(QStringLiteral("forged.kfw"));
    QFile out(forged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(elf);
    out.close();
    for (const char *name : {GetVersInfoExport, GetVersStringExport, GetDataExport})
        ASSERT_TRUE(automation::ElfExportsFunction(QFile::encodeName(forged).toStdString(), name)) << name;

    TLogCapture log("kesto.firmware");
    TmcFirmware fw;
    EXPECT_FALSE(fw.OpenFirmwareFile(forged));
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_TRUE(log.Lines[0].contains(forged)) << qPrintable(log.Lines[0]);
    EXPECT_TRUE(log.Lines[0].contains(QStringLiteral("does not export \"GetVersInfo\""))) << qPrintable(log.Lines[0]);
    expectNothingEscaped("forged dynamic table");
}

TEST_F(Hostile, ExportFaultsFailTheOpenAndTheProgramGoesOn)
{
    // The hung package gets a short limit, which stops it whatever it does; the others the
    // reader's usual one, since a sanitized reader needs its time for 16 MiB of image.
    const struct {
        const char *what;
        QString path;
        QRegularExpression reason;
        std::chrono::milliseconds limit;
    } cases[] = {
        // A sanitizer's handler turns the crash into an error status.
        {"crash", QStringLiteral(FAKE_HOSTILE_CRASH), QRegularExpression(QStringLiteral("the package reader (crashed|ended with status)")), {}},
        {"hang", QStringLiteral(FAKE_HOSTILE_HANG), QRegularExpression(QStringLiteral("the package reader took longer than 1500 ms and was stopped")), 1500ms},
        {"endless image", QStringLiteral(FAKE_HOSTILE_ENDLESS_IMAGE), QRegularExpression(QStringLiteral("has an image larger than 16777216 bytes")), {}},
    };
    for (const auto &c : cases) {
        TmcFirmware::SetReaderForTests(QStringLiteral(KESTO_KFW_READER), c.limit);
        TLogCapture log("kesto.firmware");
        TmcFirmware fw;
        EXPECT_FALSE(fw.OpenFirmwareFile(c.path)) << c.what;
        ASSERT_EQ(log.Lines.size(), 1) << c.what;
        EXPECT_TRUE(log.Lines[0].contains(c.path)) << qPrintable(log.Lines[0]);
        EXPECT_TRUE(c.reason.match(log.Lines[0]).hasMatch()) << qPrintable(log.Lines[0]);
        EXPECT_EQ(fw.Information().PID(), 0) << c.what;
        // The same handle opens a good package next.
        EXPECT_TRUE(fw.OpenFirmwareFile(QStringLiteral(FAKE_PACKAGE_A))) << c.what;
    }
}

TEST_F(Hostile, ReaderFailuresFailTheOpenWithTheirReason)
{
    const struct {
        const char *mode;
        const char *reason;
    } cases[] = {
        {"garbage", "the package reader's answer is malformed"},
        {"flood", "the package reader answered more than"},
        {"status", "the package reader ended with status 3"},
        {nullptr, "the package reader /nonexistent/kesto-kfw-reader cannot be started"},
    };
    for (const auto &c : cases) {
        if (c.mode) {
            qputenv("KESTO_STAND_IN", c.mode);
            TmcFirmware::SetReaderForTests(QStringLiteral(KFW_READER_STAND_IN));
        } else {
            TmcFirmware::SetReaderForTests(QStringLiteral("/nonexistent/kesto-kfw-reader"));
        }
        TLogCapture log("kesto.firmware");
        TmcFirmware fw;
        EXPECT_FALSE(fw.OpenFirmwareFile(QStringLiteral(FAKE_PACKAGE_A))) << c.reason;
        ASSERT_EQ(log.Lines.size(), 1) << c.reason;
        EXPECT_TRUE(log.Lines[0].contains(QStringLiteral(FAKE_PACKAGE_A))) << qPrintable(log.Lines[0]);
        EXPECT_TRUE(log.Lines[0].contains(QLatin1String(c.reason))) << qPrintable(log.Lines[0]);
    }
    qunsetenv("KESTO_STAND_IN");
}

TEST_F(Hostile, MeasuresTheKernelLacksAreLoggedAndTheRestHold)
{
    // The reader runs where the kernel seems to lack Landlock, or seccomp: it says so, opens
    // the package all the same, and the measure left still keeps the file from being written.
    qputenv("KESTO_STAND_IN_READER", KESTO_KFW_READER);
    const struct {
        const char *mode;
        const char *logged;
    } cases[] = {{"without-landlock", "not confined by Landlock"}, {"without-seccomp", "not confined by seccomp"}};
    for (const auto &c : cases) {
        qputenv("KESTO_STAND_IN", c.mode);
        TmcFirmware::SetReaderForTests(QStringLiteral(KFW_READER_STAND_IN));
        TLogCapture log("kesto.firmware.reader");
        TmcFirmware fw;
        ASSERT_TRUE(fw.OpenFirmwareFile(QStringLiteral(FAKE_HOSTILE_CONSTRUCTOR))) << c.mode;
        ASSERT_FALSE(log.Lines.isEmpty()) << c.mode;
        for (const QString &line : log.Lines) {
            EXPECT_TRUE(line.contains(QStringLiteral(FAKE_HOSTILE_CONSTRUCTOR))) << qPrintable(line);
            EXPECT_TRUE(line.contains(QLatin1String(c.logged))) << qPrintable(line);
        }
        EXPECT_TRUE(notes(fw).startsWith(QStringLiteral("file: blocked"))) << qPrintable(notes(fw));
        expectNothingEscaped(c.mode);
    }
    qunsetenv("KESTO_STAND_IN");
    qunsetenv("KESTO_STAND_IN_READER");
}

TEST(FirmwareReader, ConfinedReaderLogsNothingWhenEveryMeasureApplies)
{
    if (!landlockAvailable())
        GTEST_SKIP() << "this kernel offers no Landlock: the reader tells so";
    TLogCapture log("kesto.firmware.reader");
    TmcFirmware fw;
    ASSERT_TRUE(fw.OpenFirmwareFile(QStringLiteral(FAKE_PACKAGE_A)));
    EXPECT_TRUE(log.Lines.isEmpty()) << qPrintable(log.Lines.join(QLatin1Char('\n')));
}
