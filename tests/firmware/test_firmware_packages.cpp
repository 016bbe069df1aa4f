// Which packages the update window lists for a device: the folder scan, the match by ids,
// the two list models, and finding the kit's device among the window's own manager's.
#include "umcFirmwarePackages.h"

#include "DeviceTestBed.h"
#include "PackagePaths.h"
#include "umcFirmware.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <dirent.h>

using namespace kesto;
using kesto::test::DeviceTestBed;

namespace {

// Returns the path of the index-th built package, taken from the Module field of the PackagePaths
// table.
QString build(int index) { return QString::fromUtf8(PackagePaths[index].Module); }

// A Firmware folder of the test's own making.
struct PackageFolder {
    // The temporary folder is removed when the struct is destroyed, so each test's files are gone
    // once the test ends.
    QTemporaryDir dir;

    QString path(const QString &relative) const { return dir.filePath(relative); }

    // A copy of Source at Relative, the folders on the way made.
    QString copy(const QString &Source, const QString &Relative) const
    {
        // Missing parent folders are made first because QFile::copy does not create them. The
        // absolute path returned is the form the scan results are compared against.
        const QString target = path(Relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile inside
        // functions that return void.
        EXPECT_TRUE(QFile::copy(Source, target)) << qPrintable(target);
        return QFileInfo(target).absoluteFilePath();
    }
    QString write(const QString &Relative, const QByteArray &Content) const
    {
        const QString target = path(Relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile f(target);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(target);
        f.write(Content);
        return QFileInfo(target).absoluteFilePath();
    }
};

// The names in a folder as the system lists them, without "." and "..".
QStringList readdirOrder(const QString &Folder)
{
    QStringList names;
    // Uses opendir/readdir directly, bypassing Qt's sorting, to get the order the file system
    // itself returns. A folder that cannot be opened gives an empty list.
    DIR *d = opendir(QFile::encodeName(Folder).constData());
    if (!d)
        return names;
    while (const dirent *e = readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    closedir(d);
    return names;
}

QStringList fileNames(const std::vector<TmcFirmwarePackage> &Packages)
{
    QStringList names;
    for (const TmcFirmwarePackage &p : Packages)
        names << p.FileName;
    return names;
}

QStringList column(const QAbstractItemModel &Model, int Column)
{
    QStringList values;
    // Reads the display-role text of one column for every row under the root index.
    for (int row = 0; row < Model.rowCount(); ++row)
        values << Model.data(Model.index(row, Column)).toString();
    return values;
}

QStringList headers(const QAbstractItemModel &Model)
{
    QStringList values;
    for (int c = 0; c < Model.columnCount(); ++c)
        values << Model.headerData(c, Qt::Horizontal).toString();
    return values;
}

} // namespace

TEST(FirmwarePackages, ScanFindsNestedPackagesFilesFirstAndSkipsHiddenFoldersAndOtherNames)
{
    PackageFolder f;
    ASSERT_TRUE(f.dir.isValid());
    // Expected finds are top.kfw, .dot.kfw (dot files are listed; only dot folders are skipped),
    // sub/in-sub.kfw and sub/deeper/deep.kfw.
    const QString top = f.copy(build(0), QStringLiteral("top.kfw"));
    const QString dotFile = f.copy(build(0), QStringLiteral(".dot.kfw"));
    const QString inSub = f.copy(build(0), QStringLiteral("sub/in-sub.kfw"));
    const QString deep = f.copy(build(0), QStringLiteral("sub/deeper/deep.kfw"));
    f.copy(build(0), QStringLiteral(".hidden/in-hidden.kfw"));
    f.copy(build(0), QStringLiteral("sub/.hidden/in-hidden.kfw"));
    // The suffix match is case-sensitive, so UPPER.KFW must not be listed. Neither may top.kfw.bak
    // or notes.txt.
    f.copy(build(0), QStringLiteral("UPPER.KFW"));
    f.copy(build(0), QStringLiteral("top.kfw.bak"));
    f.write(QStringLiteral("notes.txt"), "not a package");
    // A link back up the tree is searched no further than the folder it leads to.
    ASSERT_TRUE(QFile::link(f.dir.path(), f.path(QStringLiteral("sub/deeper/loop"))));

    const QStringList found = ScanFirmwareFolder(f.dir.path());

    // Each folder holds at most one package file besides the dot file, whose place among
    // the top's files is the system's.
    const QStringList topFiles = found.mid(0, 2);
    EXPECT_TRUE(topFiles.contains(top) && topFiles.contains(dotFile)) << qPrintable(found.join(QLatin1Char('\n')));
    // The files of the top folder come before those of its subfolders, and sub's own file comes
    // before the one in sub/deeper.
    EXPECT_EQ(found.mid(2), (QStringList{inSub, deep})) << qPrintable(found.join(QLatin1Char('\n')));
}

TEST(FirmwarePackages, PackagesOfOneFolderComeInTheSystemsListingOrder)
{
    PackageFolder f;
    ASSERT_TRUE(f.dir.isValid());
    // Enough names that a sorted listing would be unlikely to match the system's by chance.
    const QStringList names{QStringLiteral("m.kfw"), QStringLiteral("b.kfw"), QStringLiteral("x.kfw"), QStringLiteral("a.kfw"),
                            QStringLiteral("q.kfw"), QStringLiteral("k.kfw")};
    for (const QString &name : names)
        f.copy(build(0), name);
    QStringList expected;
    // The expected order is readdir's, made absolute the same way the scan's results are.
    for (const QString &name : readdirOrder(f.dir.path()))
        expected << QFileInfo(f.path(name)).absoluteFilePath();

    const QStringList found = ScanFirmwareFolder(f.dir.path());
    EXPECT_EQ(found, expected);
    TmcFirmware fw;
    // Every copy is build 0, which this test relies on carrying VID 0x2E5A and PID 0x7217. So all
    // six must be listed, and MatchingPackages must keep the scan's order.
    EXPECT_EQ(fileNames(MatchingPackages(fw, found, 0x2E5A, 0x7217)), expected);
}

TEST(FirmwarePackages, OnlyPackagesThatOpenAndCarryTheIdsAreListed)
{
    PackageFolder f;
    ASSERT_TRUE(f.dir.isValid());
    QStringList files;
    std::vector<std::uint16_t> pids;
    for (std::size_t i = 0; i < std::size(PackagePaths); ++i) {
        files << f.copy(build(int(i)), QStringLiteral("build%1.kfw").arg(i));
        TmcFirmware probe;
        // Each build's PID is read by opening it rather than assumed. Each build must still be the
        // only file listed for its PID.
        ASSERT_TRUE(probe.OpenFirmwareFile(files.back()));
        pids.push_back(probe.Information().PID());
    }
    // Neither the text file nor the package without the data export may ever be listed. A file
    // that fails to open is skipped rather than ending the search.
    files << f.write(QStringLiteral("junk.kfw"), "not a shared object");
    files << f.copy(QStringLiteral(FAKE_PACKAGE_NO_DATA), QStringLiteral("no-data.kfw"));

    TmcFirmware fw;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const std::vector<TmcFirmwarePackage> listed = MatchingPackages(fw, files, 0x2E5A, pids[i]);
        ASSERT_EQ(listed.size(), 1u) << i;
        EXPECT_EQ(listed[0].FileName, files[int(i)]);
        EXPECT_EQ(listed[0].PID, pids[i]);
        EXPECT_EQ(listed[0].VID, 0x2E5A);
        EXPECT_FALSE(listed[0].Version.isEmpty());
        EXPECT_TRUE(listed[0].ReleaseDate.isValid());
        EXPECT_FALSE(fw.FileOpen()) << "each package is closed after its look";
    }
    // A different VID lists nothing even with a valid PID. PID 0x7203 is expected to match none of
    // these builds.
    EXPECT_TRUE(MatchingPackages(fw, files, 0x2E5B, pids[0]).empty());
    EXPECT_TRUE(MatchingPackages(fw, files, 0x2E5A, 0x7203).empty());
}

TEST(FirmwarePackages, ADeviceIsMatchedUnderItsDetailsProductID)
{
    struct Case {
        std::uint16_t devicePID;
        std::optional<std::uint16_t> detailsPID; // none: the device's own
        std::uint16_t packagePID;                // the build listed
    };
    // The details record's ProductID is used when some build carries it. When it names no build,
    // as 0x8000 does here, the device's own PID 0x7217 is used instead.
    const Case cases[] = {
        {0x7653, std::nullopt, 0x7653},
        {0x7653, std::uint16_t(0x7217), 0x7217},
        {0x7203, std::uint16_t(0x7217), 0x7217},
        {0x7217, std::uint16_t(0x8000), 0x7217},
    };
    PackageFolder f;
    ASSERT_TRUE(f.dir.isValid());
    for (std::size_t i = 0; i < std::size(PackagePaths); ++i)
        f.copy(build(int(i)), QStringLiteral("sub%1/build.kfw").arg(i));
    const QStringList files = ScanFirmwareFolder(f.dir.path());
    ASSERT_EQ(files.size(), qsizetype(std::size(PackagePaths)));

    for (const Case &c : cases) {
        DeviceTestBed bed;
        auto device = bed.plug(c.devicePID);
        if (c.detailsPID) {
            // The details record is changed before bed.start(), so the manager sees the altered
            // ProductID from the outset.
            TDevDetailRec rec = device->details();
            rec.ProductID = *c.detailsPID;
            device->setDetails(rec);
        }
        bed.start();
        ASSERT_NE(bed.only(), nullptr);
        TmcFirmware fw;
        const std::vector<TmcFirmwarePackage> listed = MatchingPackages(fw, files, bed.only());
        ASSERT_EQ(listed.size(), 1u) << std::hex << c.devicePID << " " << c.detailsPID.value_or(0);
        EXPECT_EQ(listed[0].PID, c.packagePID);
    }
    TmcFirmware fw;
    // With a null product, nothing is listed.
    EXPECT_TRUE(MatchingPackages(fw, files, nullptr).empty());
}

TEST(FirmwarePackages, PackageListShowsVersionDateAndFileNameInTheOrderGiven)
{
    TmcFirmwareListModel model;
    EXPECT_EQ(headers(model), (QStringList{QStringLiteral("Version"), QStringLiteral("Date"), QStringLiteral("File Name")}));
    EXPECT_EQ(model.rowCount(), 0);

    // The packages are given out of version and date order, so matching rows show the model keeps
    // the vector's order without sorting.
    std::vector<TmcFirmwarePackage> packages{
        {QStringLiteral("3.6.951"), QDate(2020, 1, 14), QStringLiteral("/f/b.kfw"), 0x2E5A, 0x7217},
        {QStringLiteral("10.0.1"), QDate(2021, 3, 5), QStringLiteral("/f/a.kfw"), 0x2E5A, 0x7217},
    };
    model.SetPackages(packages);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(column(model, 0), (QStringList{packages[0].Version, packages[1].Version}));
    // The date column uses FormatReleaseDate, the same function whose format the next test fixes.
    EXPECT_EQ(column(model, 1), (QStringList{FormatReleaseDate(packages[0].ReleaseDate), FormatReleaseDate(packages[1].ReleaseDate)}));
    EXPECT_EQ(column(model, 2), (QStringList{packages[0].FileName, packages[1].FileName}));
    EXPECT_EQ(model.Package(1).FileName, packages[1].FileName);
    // Only the display role carries text; EditRole gives an invalid QVariant.
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::EditRole).isValid());
    // A row has no children, so the model is a flat list.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

TEST(FirmwarePackages, ReleaseDateHasTwoDigitDayShortMonthAndFourDigitYear)
{
    struct Case {
        QLocale::Language language;
        QDate date;
        QString expected;
    };
    const Case cases[] = {
        {QLocale::C, QDate(2020, 1, 14), QStringLiteral("14 Jan, 2020")},
        {QLocale::C, QDate(2021, 3, 5), QStringLiteral("05 Mar, 2021")},
        {QLocale::C, QDate(999, 12, 31), QStringLiteral("31 Dec, 0999")},
        {QLocale::C, QDate(), QString()},
    };
    // The default locale is process-wide, so it is saved here and restored at the end to keep it
    // from leaking into later tests.
    const QLocale saved;
    for (const Case &c : cases) {
        QLocale::setDefault(QLocale(c.language));
        // Year 999 shows the year padded to four digits, and an invalid date gives an empty
        // string.
        EXPECT_EQ(FormatReleaseDate(c.date), c.expected) << qPrintable(c.date.toString(Qt::ISODate));
    }
    // The month's name is the user's language's.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With a German default locale, December's short name becomes "Dez" while the two-digit day
    // stays in front.
    EXPECT_TRUE(FormatReleaseDate(QDate(2020, 12, 1)).startsWith(QStringLiteral("01 Dez"))) << qPrintable(FormatReleaseDate(QDate(2020, 12, 1)));
    QLocale::setDefault(saved);
}

TEST(FirmwarePackages, HistoryOfBuildOneListsItsNineReleasesOldestFirst)
{
    TmcFirmware fw;
    TmcRevisionHistoryModel model;
    EXPECT_EQ(headers(model), (QStringList{QStringLiteral("Version"), QStringLiteral("Changes")}));

    // Load opens the package through fw, reads its history, and leaves fw closed, as the next
    // check confirms.
    model.Load(fw, build(0));
    EXPECT_FALSE(fw.FileOpen());
    ASSERT_EQ(model.rowCount(), 9);

    TmcFirmware reference;
    // A separate firmware object opens the same package to supply the expected rows, so the model
    // is compared against the package's own history.
    ASSERT_TRUE(reference.OpenFirmwareFile(build(0)));
    const TmcFirmwareRevHistory *history = reference.GetRevisionHistory();
    QStringList versions, notes;
    for (int i = 0; i < history->Count(); ++i) {
        versions << history->Items(i)->Version();
        notes << history->Items(i)->Msg();
    }
    EXPECT_EQ(column(model, 0), versions);
    EXPECT_EQ(column(model, 1), notes);
    // Oldest first: the package's own release is the last row.
    EXPECT_EQ(column(model, 0).last(), reference.Information().Version());
    // Versions are compared here as strings: the first row must sort before the last.
    EXPECT_LT(column(model, 0).first(), column(model, 0).last());

    // After a good load, loading a missing path or an empty name must empty the model rather than
    // keep the old rows.
    for (const QString &none : {QStringLiteral("/nonexistent/x.kfw"), QString()}) {
        model.Load(fw, build(0));
        model.Load(fw, none);
        EXPECT_EQ(model.rowCount(), 0) << qPrintable(none);
    }
    model.Load(fw, build(0));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(FirmwarePackages, FindSameProductMatchesIdBootloaderFlagAndSerialWithoutCase)
{
    DeviceTestBed bed;
    // The same product string is used for both normal and bootloader mode, so Description names
    // the device found whichever mode it is in.
    auto plug = [&](std::uint16_t pid, const QString &serial, const QString &product) {
        sim::SimDeviceConfig config;
        config.productId = pid;
        config.applicationProductId = 0x7217;
        config.serial = serial;
        config.product = product;
        config.bootloaderProduct = product;
        // A blank USB serial falls back to the details record's: blank too.
        config.details.serialNumber = serial.trimmed().toLatin1();
        return bed.plug(config);
    };
    plug(0x7217, QStringLiteral("AbC123"), QStringLiteral("Kesto A"));
    // A blank USB serial, whose details serial trims to empty as well, lets the cases test
    // matching between empty serials.
    plug(0x7653, QStringLiteral(" "), QStringLiteral("Kesto B"));
    // This device is plugged in bootloader mode, yet its application PID is 0x7217, which is the
    // PID the bootloader cases search for.
    plug(sim::SimBootloaderProductID, QStringLiteral("Boot1"), QStringLiteral("Kesto C"));
    bed.start();
    ASSERT_EQ(bed.manager->ProductCount(), 3);

    struct Case {
        std::uint16_t pid;
        bool bootloader;
        QString serial;
        QString expected; // description of the product found, empty for none
    };
    const Case cases[] = {
        {0x7217, false, QStringLiteral("AbC123"), QStringLiteral("Kesto A")},
        {0x7217, false, QStringLiteral("abc123"), QStringLiteral("Kesto A")},
        {0x7217, false, QStringLiteral("ABC123"), QStringLiteral("Kesto A")},
        {0x7217, false, QStringLiteral("AbC12"), QString()},
        {0x7217, false, QString(), QString()},                       // empty never equals non-empty
        {0x7653, false, QString(), QStringLiteral("Kesto B")},       // empty equals empty
        {0x7653, false, QStringLiteral("X"), QString()},             // non-empty never equals empty
        {0x7217, true, QStringLiteral("BOOT1"), QStringLiteral("Kesto C")},
        {0x7217, true, QStringLiteral("AbC123"), QString()},         // the bootloader flag differs
        {0x7653, true, QString(), QString()},
    };
    for (const Case &c : cases) {
        // Looks for a product with the same PID and bootloader flag whose serial equals the given
        // one regardless of case. The result is nullptr when no product matches.
        TmcHIDProduct *found = FindSameProduct(*bed.manager, c.pid, c.bootloader, c.serial);
        EXPECT_EQ(found ? found->Description() : QString(), c.expected)
            << std::hex << c.pid << " " << c.bootloader << " \"" << qPrintable(c.serial) << "\"";
    }
}
