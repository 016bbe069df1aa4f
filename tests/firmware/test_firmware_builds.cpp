// The system's three package builds through the program's package handle.
#include "PackagePaths.h"
#include "umcFirmware.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace kesto;

namespace {

// Reads the build's image file whole. If the file cannot be opened it returns an empty array, and
// the comparison with the package's stream then fails.
QByteArray imageOf(const PackagePath &build)
{
    QFile f(QString::fromUtf8(build.Image));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What one build must show: its product id, the byte count of its image, and the versions of its
// history in order.
struct Expected {
    std::uint16_t pid;
    qsizetype imageSize;
    QStringList versions;
};

// The entries are matched with PackagePaths by index. The static_assert below keeps the two arrays
// the same length.
const Expected Builds[] = {
    {0x7217, 44145, QStringList{QStringLiteral("2.0.730"), QStringLiteral("2.1.742"), QStringLiteral("2.1.745"),
                                QStringLiteral("2.1.748"), QStringLiteral("2.2.805"), QStringLiteral("2.2.827"),
                                QStringLiteral("2.2.863"), QStringLiteral("2.3.915"), QStringLiteral("3.6.951")}},
    {0x7653, 47351, QStringList{QStringLiteral("2.2.827"), QStringLiteral("2.2.845"), QStringLiteral("2.2.863"),
                                QStringLiteral("2.3.915"), QStringLiteral("2.3.927"), QStringLiteral("3.1.940"),
                                QStringLiteral("3.6.951")}},
    {0x7803, 43969, QStringList{QStringLiteral("2.2.796"), QStringLiteral("2.2.809"), QStringLiteral("2.2.863"),
                                QStringLiteral("2.3.915"), QStringLiteral("3.1.940"), QStringLiteral("3.6.951")}},
};
static_assert(std::size(Builds) == std::size(PackagePaths));

} // namespace

TEST(FirmwareBuilds, EachBuildOpensWithItsRecordHistoryAndImage)
{
    for (std::size_t i = 0; i < std::size(Builds); ++i) {
        const Expected &e = Builds[i];
        TmcFirmware fw;
        ASSERT_TRUE(fw.OpenFirmwareFile(QString::fromUtf8(PackagePaths[i].Module))) << i;
        EXPECT_EQ(fw.Information().VID(), 0x2E5A);
        EXPECT_EQ(fw.Information().PID(), e.pid);
        // Every build carries the same version and release date and differs only in product,
        // history and image.
        EXPECT_EQ(fw.Information().Version(), QStringLiteral("3.6.951"));
        EXPECT_EQ(fw.Information().ReleaseDate(), QDate(2020, 1, 14));
        TmcFirmwareRevHistory *history = fw.GetRevisionHistory();
        QStringList versions;
        for (int k = 0; k < history->Count(); ++k) {
            versions << history->Items(k)->Version();
            EXPECT_FALSE(history->Items(k)->Msg().isEmpty()) << i << " " << k;
        }
        EXPECT_EQ(versions, e.versions) << i;
        // A second call hands back the same history object, so the history is not built again on
        // each call.
        EXPECT_EQ(fw.GetRevisionHistory(), history);
        QBuffer stream;
        fw.GetFirmwareStream(stream);
        EXPECT_EQ(stream.data().size(), e.imageSize) << i;
        // The stream has to match the build's image file byte for byte, not only in size.
        EXPECT_EQ(stream.data(), imageOf(PackagePaths[i])) << i;
    }
}

// Opening a second package on the same handle replaces the first package's information and
// history. The history count goes from 9 entries to 7, and the first entry becomes the second
// build's.
TEST(FirmwareBuilds, SecondOpenShowsTheSecondPackage)
{
    TmcFirmware fw;
    ASSERT_TRUE(fw.OpenFirmwareFile(QString::fromUtf8(PackagePaths[0].Module)));
    ASSERT_EQ(fw.GetRevisionHistory()->Count(), 9);
    ASSERT_TRUE(fw.OpenFirmwareFile(QString::fromUtf8(PackagePaths[1].Module)));
    EXPECT_EQ(fw.Information().PID(), 0x7653);
    EXPECT_EQ(fw.GetRevisionHistory()->Count(), 7);
    EXPECT_EQ(fw.GetRevisionHistory()->Items(0)->Version(), QStringLiteral("2.2.827"));
}

TEST(FirmwareBuilds, PreparedImagesSumToOneDByTheChecksumRule)
{
    const TFirmwareBounds &bounds = model::TmcAldor.FirmwareBounds;
    for (std::size_t i = 0; i < std::size(Builds); ++i) {
        TmcFirmware fw;
        ASSERT_TRUE(fw.OpenFirmwareFile(QString::fromUtf8(PackagePaths[i].Module))) << i;
        QBuffer stream;
        fw.GetFirmwareStream(stream);
        // Preparing the image for these bounds brings every build, whatever its raw size, to
        // 114688 bytes.
        TmcFirmware::PrepareFirmware(bounds, stream);
        ASSERT_EQ(stream.data().size(), 114688) << i;
        unsigned sum = 0;
        // Because of `k + 1 < size`, the last byte is left out of the sum, and so is every byte
        // from 0x2000 to 0x3FFF. Only the low 8 bits of what remains are compared.
        for (qsizetype k = 0; k + 1 < stream.data().size(); ++k)
            if (k < 0x2000 || k > 0x3FFF)
                sum += std::uint8_t(stream.data()[k]);
        EXPECT_EQ(sum & 0xFF, 0x1Du) << i;
    }
}
