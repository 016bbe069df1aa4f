// The package builds through their three exports.
#include "PackageModule.h"
#include "kfwImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kesto;

namespace {

// Passed as the caller ID to every export; AnyCallerIdGivesTheSameResults shows the value does not
// change the results.
constexpr std::uint32_t MyID = 0x4B44;

struct Build {
    std::uint16_t PID;
    std::size_t ImageSize;
    std::vector<std::string> History; // versions, oldest first
};

// The shipped builds, in the order of PackagePaths.
const Build Builds[] = {
    {0x7217, 44145, {"2.0.730", "2.1.742", "2.1.745", "2.1.748", "2.2.805", "2.2.827", "2.2.863", "2.3.915", "3.6.951"}},
    {0x7653, 47351, {"2.2.827", "2.2.845", "2.2.863", "2.3.915", "2.3.927", "3.1.940", "3.6.951"}},
    {0x7803, 43969, {"2.2.796", "2.2.809", "2.2.863", "2.3.915", "3.1.940", "3.6.951"}},
};
// Keeps Builds and PackagePaths the same length, so index b refers to the same build in both
// tables.
static_assert(std::size(Builds) == std::size(PackagePaths));

std::string versionText(unsigned maj, unsigned min, unsigned bld)
{
    return std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(bld);
}

TFWInfo versInfo(const PackageModule &p, std::uint32_t id = MyID)
{
    TFWInfoBytes bytes{};
    // The export returns 1 on success.
    EXPECT_EQ(p.GetVersInfo(id, &bytes), 1);
    return decodeFWInfo(bytes);
}

// The image read as the program reads it: 256 bytes at a time until a result of 0 or less.
std::vector<std::uint8_t> readImage(const PackageModule &p, std::uint32_t id = MyID)
{
    std::vector<std::uint8_t> image;
    std::array<std::uint8_t, 256> buf{};
    for (;;) {
        // The offset is the byte count read so far. For example, 44145 bytes come as 172 reads of
        // 256 and then one of 113.
        const std::int32_t n = p.GetData(id, static_cast<std::int32_t>(image.size()), 256, buf.data());
        // 0 marks the end and a negative value an error; either way the bytes read so far are
        // returned.
        if (n <= 0)
            return image;
        image.insert(image.end(), buf.begin(), buf.begin() + n);
    }
}

class FirstBuild : public ::testing::Test {
protected:
    PackageModule pkg{PackagePaths[0].Module};
    // A failed ASSERT in SetUp skips the test body, so no test calls through null export pointers.
    void SetUp() override { ASSERT_TRUE(pkg.loaded()) << dlerror(); }
};

} // namespace

TEST_F(FirstBuild, VersionRecordDescribesTheRelease)
{
    TFWInfoBytes bytes;
    // The 0xAA fill ensures every decoded field was written by the export rather than left over.
    std::memset(bytes.Bytes, 0xAA, sizeof bytes.Bytes);
    ASSERT_EQ(pkg.GetVersInfo(MyID, &bytes), 1);
    const TFWInfo info = decodeFWInfo(bytes);
    EXPECT_EQ(info.VID, 0x2E5A);
    EXPECT_EQ(info.PID, 0x7217);
    EXPECT_EQ(info.BLPID, 0x7002);
    EXPECT_EQ(info.RevMsgs, 9);
    EXPECT_EQ(versionText(info.VersMaj, info.VersMin, info.VersBld), "3.6.951");
    EXPECT_EQ(info.RelYear, 2020);
    EXPECT_EQ(info.RelMonth, 1);
    EXPECT_EQ(info.RelDay, 14);
}

TEST_F(FirstBuild, HistoryIndexBeyondTheLastEntryWritesNothing)
{
    struct Case {
        std::uint16_t Index;
        std::int32_t Result;
        const char *Version; // nullptr: the buffer stays as it was
    };
    // The first build has 9 entries, so 0 and 8 are the first and last; 9 and 0xFFFF return -1 and
    // leave the buffer untouched.
    const Case cases[] = {{0, 1, "2.0.730"}, {8, 1, "3.6.951"}, {9, -1, nullptr}, {0xFFFF, -1, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Index);
        TRevHistoryBytes bytes;
        std::memset(bytes.Bytes, 0x5C, sizeof bytes.Bytes);
        EXPECT_EQ(pkg.GetVersString(MyID, c.Index, &bytes), c.Result);
        if (c.Version) {
            const TRevHistory e = decodeRevHistory(bytes);
            EXPECT_EQ(versionText(e.RevMaj, e.RevMin, e.RevBld), c.Version);
        } else {
            EXPECT_TRUE(std::all_of(std::begin(bytes.Bytes), std::end(bytes.Bytes), [](std::uint8_t b) { return b == 0x5C; }));
        }
    }
}

TEST_F(FirstBuild, HistoryEntryCopiesOnlyTheNoteItsLengthByteGives)
{
    for (std::uint16_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        TRevHistoryBytes bytes;
        std::memset(bytes.Bytes, 0xA5, sizeof bytes.Bytes);
        ASSERT_EQ(pkg.GetVersString(MyID, i, &bytes), 1);
        // The byte after the header is the note's length; nothing past that note may be written.
        const std::size_t len = bytes.Bytes[RevHistoryHeaderSize];
        EXPECT_GT(len, 0u);
        EXPECT_LE(len, 67u);
        EXPECT_TRUE(std::all_of(bytes.Bytes + RevHistoryHeaderSize + 1 + len, std::end(bytes.Bytes),
                                [](std::uint8_t b) { return b == 0xA5; }));
    }
}

TEST_F(FirstBuild, DataAtAndAroundTheEndOfTheImage)
{
    const std::int32_t size = 44145;
    const std::vector<std::uint8_t> image = readFile(PackagePaths[0].Image);
    ASSERT_EQ(image.size(), static_cast<std::size_t>(size));
    struct Case {
        std::int32_t Disp;
        std::int32_t BufLen;
        std::int32_t Result;
    };
    // Offset == size reads 0 bytes and succeeds, one past it gives -1; size − 10 gives a short
    // read of 10; a zero-length buffer gives 0; a negative or huge offset gives -1.
    const Case cases[] = {
        {size, 256, 0}, {size + 1, 256, -1}, {size - 10, 256, 10}, {0, 256, 256}, {size - 256, 256, 256},
        {size - 1, 1, 1}, {100, 0, 0}, {-1, 256, -1}, {0x7FFFFFFF, 256, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Disp << "," << c.BufLen);
        std::array<std::uint8_t, 256> buf;
        buf.fill(0x3C);
        EXPECT_EQ(pkg.GetData(MyID, c.Disp, c.BufLen, buf.data()), c.Result);
        // Non-positive results count as 0 copied bytes, so the check below then covers the whole
        // buffer.
        const std::size_t n = c.Result > 0 ? static_cast<std::size_t>(c.Result) : 0;
        if (n > 0) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, image.begin() + c.Disp));
        }
        EXPECT_TRUE(std::all_of(buf.begin() + n, buf.end(), [](std::uint8_t b) { return b == 0x3C; }));
    }
}

TEST_F(FirstBuild, WholeImageIn256ByteStepsIs172FullReadsThen113ThenNothing)
{
    std::vector<std::int32_t> results;
    std::array<std::uint8_t, 256> buf{};
    std::int32_t disp = 0;
    // 172 × 256 = 44032, and 44145 − 44032 = 113 for the final read.
    for (std::int32_t n; (n = pkg.GetData(MyID, disp, 256, buf.data())) > 0; disp += n)
        results.push_back(n);
    ASSERT_EQ(results.size(), 173u);
    EXPECT_EQ(std::count(results.begin(), results.end(), 256), 172);
    EXPECT_EQ(results.back(), 113);
    EXPECT_EQ(disp, 44145);
    EXPECT_EQ(pkg.GetData(MyID, disp, 256, buf.data()), 0);
}

TEST_F(FirstBuild, AnyCallerIdGivesTheSameResults)
{
    // Caller ID 0 is the baseline that every other ID must match.
    const TFWInfo info = versInfo(pkg, 0);
    const std::vector<std::uint8_t> image = readImage(pkg, 0);
    for (const std::uint32_t id : {1u, 0x4B44u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(versInfo(pkg, id), info);
        EXPECT_EQ(readImage(pkg, id), image);
        // Using <= also compares one index past the last entry, so the failing result must agree
        // across IDs as well.
        for (std::uint16_t i = 0; i <= info.RevMsgs; ++i) {
            TRevHistoryBytes a{}, b{};
            EXPECT_EQ(pkg.GetVersString(0, i, &a), pkg.GetVersString(id, i, &b));
            EXPECT_EQ(decodeRevHistory(a), decodeRevHistory(b));
        }
        std::array<std::uint8_t, 16> buf{};
        // 44146 is one past the image's end, which the export rejects with -1.
        EXPECT_EQ(pkg.GetData(id, 44146, 16, buf.data()), -1);
    }
}

TEST(PackageBuilds, RecordHistoryAndImageOfEachBuild)
{
    for (std::size_t b = 0; b < std::size(Builds); ++b) {
        const Build &expected = Builds[b];
        SCOPED_TRACE(PackagePaths[b].Module);
        PackageModule pkg(PackagePaths[b].Module);
        ASSERT_TRUE(pkg.loaded()) << dlerror();

        const TFWInfo info = versInfo(pkg);
        EXPECT_EQ(info.VID, 0x2E5A);
        EXPECT_EQ(info.PID, expected.PID);
        EXPECT_EQ(info.BLPID, 0x7002);
        EXPECT_EQ(versionText(info.VersMaj, info.VersMin, info.VersBld), "3.6.951");
        EXPECT_EQ((std::array{info.RelYear, info.RelMonth, info.RelDay}), (std::array<std::uint16_t, 3>{2020, 1, 14}));

        std::vector<std::string> versions;
        TRevHistoryBytes bytes{};
        // Reads entries until the export stops returning 1; their count must equal RevMsgs.
        for (std::uint16_t i = 0; pkg.GetVersString(MyID, i, &bytes) == 1; ++i) {
            const TRevHistory e = decodeRevHistory(bytes);
            versions.push_back(versionText(e.RevMaj, e.RevMin, e.RevBld));
            EXPECT_FALSE(e.RevMsg.empty());
            EXPECT_LE(e.RevMsg.size(), 67u);
        }
        EXPECT_EQ(versions, expected.History);
        EXPECT_EQ(info.RevMsgs, versions.size());

        const std::vector<std::uint8_t> image = readImage(pkg);
        EXPECT_EQ(image.size(), expected.ImageSize);
        EXPECT_EQ(image, readFile(PackagePaths[b].Image));
    }
}

TEST(PackageBuilds, ImagesStartWithAVectorTableIntoTheApplicationAreaAndCarryTheirVersion)
{
    auto word = [](const std::vector<std::uint8_t> &im, std::size_t i) {
        // Assembles 32-bit word i from four little-endian bytes.
        return static_cast<std::uint32_t>(im[4 * i] | im[4 * i + 1] << 8 | im[4 * i + 2] << 16 | im[4 * i + 3] << 24);
    };
    std::vector<std::vector<std::uint8_t>> images;
    for (const PackagePath &path : PackagePaths) {
        SCOPED_TRACE(path.Module);
        PackageModule pkg(path.Module);
        ASSERT_TRUE(pkg.loaded()) << dlerror();
        const std::vector<std::uint8_t> image = readImage(pkg);
        ASSERT_GT(image.size(), ImageVersionOffset + ImageVersionSize);

        // Word 0 (sp) must lie in [0x20000000, 0x20100000) and be a multiple of 8.
        const std::uint32_t sp = word(image, 0);
        EXPECT_GE(sp, 0x20000000u);
        EXPECT_LT(sp, 0x20100000u);
        EXPECT_EQ(sp % 8, 0u);
        for (std::size_t i = 1; i < VectorCount; ++i) {
            SCOPED_TRACE(i);
            const std::uint32_t v = word(image, i);
            // Entries 7–10 and 13 must be zero; every other entry is checked as a handler address.
            const bool reserved = (i >= 7 && i <= 10) || i == 13;
            if (reserved) {
                EXPECT_EQ(v, 0u);
                continue;
            }
            EXPECT_EQ(v & 1u, 1u) << "handlers run in Thumb state";
            // With the Thumb bit cleared, each handler must point past the version record and
            // inside the image as placed at ApplicationBase.
            EXPECT_GE(v & ~1u, ApplicationBase + ImageVersionOffset + ImageVersionSize);
            EXPECT_LT(v & ~1u, ApplicationBase + image.size());
        }
        EXPECT_EQ(readImageVersion(image), (TImageVersion{3, 6, 951}));
        images.push_back(image);
    }
    // Each image differs from the one after it in PackagePaths order.
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
}

TEST(PackageBuilds, CallsFromManyThreadsAtOnceAgree)
{
    PackageModule pkg(PackagePaths[1].Module);
    ASSERT_TRUE(pkg.loaded()) << dlerror();
    const std::vector<std::uint8_t> expected = readFile(PackagePaths[1].Image);
    std::vector<std::vector<std::uint8_t>> got(4);
    std::vector<TFWInfo> infos(4);
    {
        // The jthreads join when this block ends, so the results below are read only after every
        // thread has finished.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round)
                    got[t] = readImage(pkg, static_cast<std::uint32_t>(t));
                infos[t] = versInfo(pkg, static_cast<std::uint32_t>(t));
            });
    }
    for (std::size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t], expected);
        EXPECT_EQ(infos[t].PID, 0x7653);
    }
}
