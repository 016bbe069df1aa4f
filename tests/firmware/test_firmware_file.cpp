// Opening firmware packages: what is read from them, and which files are refused unloaded.
#include "umcFirmware.h"

#include "LogCapture.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <elf.h>

using namespace kesto;

namespace {

// The fake package paths come from the FAKE_PACKAGE_A and FAKE_PACKAGE_B macros. The tests expect
// package A to carry PID 0x7203 and package B to carry PID 0x7301.
QString packageA() { return QStringLiteral(FAKE_PACKAGE_A); }
QString packageB() { return QStringLiteral(FAKE_PACKAGE_B); }

// Builds the image a fake package is expected to hold: 600 bytes where byte i is the low eight
// bits of i * 7 + pid. Different PIDs therefore give different images. For pid 0x7203, byte 1 is
// 0x03 + 7 = 0x0A.
QByteArray fakeImage(int pid)
{
    QByteArray image(600, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + pid);
    return image;
}

// This is what Information reports when nothing is loaded: zero ids, an empty version and an
// invalid date. It is checked after a close and after every refused open.
void expectClosedInformation(const TmcFirmware &fw)
{
    EXPECT_EQ(fw.Information().VID(), 0);
    EXPECT_EQ(fw.Information().PID(), 0);
    EXPECT_TRUE(fw.Information().Version().isEmpty());
    EXPECT_FALSE(fw.Information().ReleaseDate().isValid());
}

} // namespace

TEST(FirmwareOpen, ReadsTheVersionRecordAndTheImage)
{
    TmcFirmware fw;
    // ASSERT rather than EXPECT, so the checks on the information and the image never run against
    // a package that did not load.
    ASSERT_TRUE(fw.OpenFirmwareFile(packageA()));
    EXPECT_TRUE(fw.FileOpen());
    EXPECT_EQ(fw.FileName(), packageA());
    EXPECT_EQ(fw.Information().VID(), 0x2E5A);
    EXPECT_EQ(fw.Information().PID(), 0x7203);
    EXPECT_EQ(fw.Information().Version(), QStringLiteral("1.2.345"));
    EXPECT_EQ(fw.Information().ReleaseDate(), QDate(2021, 2, 14));
    QBuffer stream;
    fw.GetFirmwareStream(stream);
    EXPECT_EQ(stream.data(), fakeImage(0x7203)); // 600 bytes: two full reads and one of 88
    // GetFirmwareStream leaves the buffer positioned just past the 600 bytes it wrote.
    EXPECT_EQ(stream.pos(), 600);
}

TEST(FirmwareOpen, HistoryIsReadOnceInPackageOrderUntilClosed)
{
    TmcFirmware fw;
    ASSERT_TRUE(fw.OpenFirmwareFile(packageA()));
    // The history belongs to fw and is handed out as a pointer. Comparing the pointer from a
    // second call shows the history is built once and kept until the package is closed.
    TmcFirmwareRevHistory *history = fw.GetRevisionHistory();
    ASSERT_EQ(history->Count(), 3);
    const struct {
        const char *version;
        QString msg;
    } expected[] = {{"1.0.100", QStringLiteral("First")}, {"1.1.200", QString()}, {"1.2.345", QStringLiteral("Caf\u00e9")}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(history->Items(i)->Version(), QLatin1String(expected[i].version)) << i;
        EXPECT_EQ(history->Items(i)->Msg(), expected[i].msg) << i;
    }
    EXPECT_EQ(fw.GetRevisionHistory(), history);
    // Index 3 is one past the last item. Items throws EListError there rather than returning null.
    EXPECT_THROW(history->Items(3), EListError);
}

TEST(FirmwareOpen, SecondOpenClosesTheFirst)
{
    TmcFirmware fw;
    ASSERT_TRUE(fw.OpenFirmwareFile(packageA()));
    ASSERT_EQ(fw.GetRevisionHistory()->Count(), 3);
    // Opening B while A is open closes A first, so every check that follows must see B's ids, date
    // and image.
    ASSERT_TRUE(fw.OpenFirmwareFile(packageB()));
    EXPECT_EQ(fw.Information().PID(), 0x7301);
    EXPECT_EQ(fw.Information().ReleaseDate(), QDate(2021, 2, 15));
    QBuffer stream;
    fw.GetFirmwareStream(stream);
    EXPECT_EQ(stream.data(), fakeImage(0x7301));
    // A fresh history, built from the second package.
    EXPECT_EQ(fw.GetRevisionHistory()->Count(), 3);
    fw.CloseFirmwareFile();
    EXPECT_FALSE(fw.FileOpen());
    expectClosedInformation(fw);
    // The same buffer still holds B's image here. Its data coming back empty shows
    // GetFirmwareStream replaces the buffer's contents instead of appending to them.
    fw.GetFirmwareStream(stream);
    EXPECT_TRUE(stream.data().isEmpty());
}

TEST(FirmwareOpen, FailedOpenLeavesNothingLoaded)
{
    // Another processor's library: the header of the fake package with its machine changed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile own(packageA());
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    QByteArray foreign = own.readAll();
    // The copy is read as a 64-bit ELF header. Swapping e_machine between AArch64 and x86-64 makes
    // a library for whichever of the two this build is not.
    auto *header = reinterpret_cast<Elf64_Ehdr *>(foreign.data());
    header->e_machine = header->e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    const QString foreignPath = dir.filePath(QStringLiteral("foreign.kfw"));
    const QString textPath = dir.filePath(QStringLiteral("notes.kfw"));
    // The short file keeps only 24 bytes, fewer than a whole 64-bit ELF header.
    const QString shortPath = dir.filePath(QStringLiteral("short.kfw"));
    const struct {
        QString path;
        QByteArray content;
    } written[] = {{foreignPath, foreign},
                   {textPath, QByteArrayLiteral("release notes, not a library\n")},
                   {shortPath, foreign.left(24)}};
    for (const auto &w : written) {
        QFile f(w.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(w.content);
    }
    // The refused cases are plain text, a foreign machine, a truncated header, a package without
    // the data export, a package with a bad date, and a file that does not exist.
    const QString refused[] = {textPath, foreignPath, shortPath, QStringLiteral(FAKE_PACKAGE_NO_DATA),
                               QStringLiteral(FAKE_PACKAGE_BAD_DATE), dir.filePath(QStringLiteral("missing.kfw"))};
    for (const QString &path : refused) {
        TmcFirmware fw;
        // Loading A first shows that a refused open also drops what was loaded before it.
        ASSERT_TRUE(fw.OpenFirmwareFile(packageA())) << qPrintable(path);
        EXPECT_FALSE(fw.OpenFirmwareFile(path)) << qPrintable(path);
        expectClosedInformation(fw);
        QBuffer stream;
        fw.GetFirmwareStream(stream);
        EXPECT_TRUE(stream.data().isEmpty()) << qPrintable(path);
        // A refused open leaves an empty history, not a null pointer.
        EXPECT_EQ(fw.GetRevisionHistory()->Count(), 0) << qPrintable(path);
        // The failed open still counts as open, so the next one closes it first.
        EXPECT_TRUE(fw.OpenFirmwareFile(packageB())) << qPrintable(path);
        EXPECT_EQ(fw.Information().PID(), 0x7301);
    }
    // The package without the data export was refused before it was loaded: its
    // initializer never ran.
    EXPECT_EQ(qgetenv("KESTO_FAKE_PACKAGE_LOADED"), QByteArray());
}

TEST(FirmwareOpen, RefusalIsLoggedWithItsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString textPath = dir.filePath(QStringLiteral("notes.kfw"));
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {textPath, QStringLiteral("refused: not a shared object of this machine exporting \"GetData\"")},
        {QStringLiteral(FAKE_PACKAGE_NO_DATA), QStringLiteral("refused: not a shared object of this machine exporting \"GetData\"")},
        {QStringLiteral(FAKE_PACKAGE_BAD_DATE), QStringLiteral("invalid release date 2021-2-30")},
    };
    for (const auto &c : cases) {
        // A fresh capture is made for each case, so Lines holds only what this single open logged
        // under the kesto.firmware category.
        TLogCapture log("kesto.firmware");
        TmcFirmware fw;
        EXPECT_FALSE(fw.OpenFirmwareFile(c.path));
        // Each refusal must log exactly one line, and that line names both the path and the
        // reason.
        ASSERT_EQ(log.Lines.size(), 1) << qPrintable(c.path);
        EXPECT_TRUE(log.Lines[0].contains(c.path)) << qPrintable(log.Lines[0]);
        EXPECT_TRUE(log.Lines[0].contains(c.reason)) << qPrintable(log.Lines[0]);
    }
}
