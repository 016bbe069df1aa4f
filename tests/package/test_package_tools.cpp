// The host tools that make a package build's image and data source.
#include "PackageModule.h"
#include "kfwImage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh directory named after the process id and the test's own name, so
// concurrent runs and separate tests never share files; TearDown deletes the directory with
// everything in it.
class PackageTools : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // For example, process 4242 running ImageToolRefusesBadArguments works in
        // kfw-tools-4242-ImageToolRefusesBadArguments under the system temporary directory.
        dir = fs::temp_directory_path() / ("kfw-tools-" + std::to_string(::getpid()) + "-"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    void write(const std::string &name, const std::string &text) const { std::ofstream(dir / name) << text; }

    // The command goes through the shell with its standard error thrown away, so expected refusals
    // stay quiet. The result is the tool's exit code, or -1 when the tool did not exit normally.
    static int run(const std::string &command)
    {
        const int status = std::system((command + " 2>/dev/null").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Only the output path is quoted. Size, version and seed go to the shell exactly as given,
    // which lets the refusal cases pass malformed words through unchanged.
    int makeImage(const std::string &out, const std::string &size, const std::string &version, const std::string &seed) const
    {
        return run(std::string(KFW_MAKE_IMAGE) + " '" + path(out) + "' " + size + " " + version + " " + seed);
    }

    // Both release files are rewritten on every call. The tool always reads image.bin from the
    // test directory, so a test must first build that image with makeImage.
    int makeData(const std::string &version, const std::string &history) const
    {
        write("version.ini", version);
        write("history.txt", history);
        return run(std::string(KFW_MAKE_DATA) + " '" + path("image.bin") + "' '" + path("version.ini") + "' '"
                   + path("history.txt") + "' '" + path("data.cpp") + "'");
    }
};

// Every case that should be accepted builds on this text. Its Version matches the image built in
// DataToolChecksTheReleaseFiles and the last line of each accepted history.
const std::string GoodVersion = "[Package]\nVID=0x2E5A\nPID=0x7217\nBLPID=0x7002\nVersion=3.6.951\nReleaseDate=2020-01-14\n";

} // namespace

// a and b use identical arguments and c changes only the seed. Together they show that the output
// depends on the seed alone, and that the version reads back from the bytes.
TEST_F(PackageTools, ImageIsTheSameForTheSameArgumentsAndHasTheSizeAsked)
{
    ASSERT_EQ(makeImage("a.bin", "1000", "1.2.3", "0x7217"), 0);
    ASSERT_EQ(makeImage("b.bin", "1000", "1.2.3", "0x7217"), 0);
    ASSERT_EQ(makeImage("c.bin", "1000", "1.2.3", "0x7653"), 0);
    const auto a = readFile(path("a.bin"));
    EXPECT_EQ(a.size(), 1000u);
    EXPECT_EQ(a, readFile(path("b.bin")));
    EXPECT_NE(a, readFile(path("c.bin")));
    EXPECT_EQ(kesto::readImageVersion(a), (kesto::TImageVersion{1, 2, 3}));
}

// Each row spoils one argument: a size of "10" or "4k", a two-part version, an oversized or
// letter-suffixed third part, or a seed that is not a number.
TEST_F(PackageTools, ImageToolRefusesBadArguments)
{
    struct Case {
        const char *Size;
        const char *Version;
        const char *Seed;
    };
    const Case cases[] = {{"10", "1.2.3", "1"}, {"4k", "1.2.3", "1"}, {"1000", "1.2", "1"},
                          {"1000", "1.2.70000", "1"}, {"1000", "1.2.3x", "1"}, {"1000", "1.2.3", "seed"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Size << " " << c.Version << " " << c.Seed);
        EXPECT_NE(makeImage("bad.bin", c.Size, c.Version, c.Seed), 0);
    }
}

// The image is built first with the version in GoodVersion, because makeData reads image.bin. The
// cases bracket the note length (67 passes, 68 fails) and require the last release to be the
// package's. They also show that comment and blank lines pass and that a missing [Package] header
// still passes.
TEST_F(PackageTools, DataToolChecksTheReleaseFiles)
{
    ASSERT_EQ(makeImage("image.bin", "600", "3.6.951", "1"), 0);
    // One character longer than the 67-character note that is accepted.
    const std::string longNote(68, 'n');
    struct Case {
        const char *What;
        std::string Version;
        std::string History;
        bool Accepted;
    };
    const Case cases[] = {
        {"good", GoodVersion, "# comment\n2.0.730\tFirst release\n\n3.6.951\tCleanup\n", true},
        {"67-character note", GoodVersion, "3.6.951\t" + std::string(67, 'n') + "\n", true},
        {"empty note", GoodVersion, "3.6.951\t\n", true},
        {"68-character note", GoodVersion, "3.6.951\t" + longNote + "\n", false},
        {"last release is not the package's", GoodVersion, "3.6.951\tA\n2.0.730\tB\n", false},
        {"no releases", GoodVersion, "# nothing\n", false},
        {"no tab", GoodVersion, "3.6.951 Cleanup\n", false},
        {"non-ASCII note", GoodVersion, "3.6.951\tCaf\xc3\xa9\n", false},
        {"no PID", "VID=0x2E5A\nBLPID=0x7002\nVersion=3.6.951\nReleaseDate=2020-01-14\n", "3.6.951\tA\n", false},
        {"PID too big", "VID=0x2E5A\nPID=0x17217\nBLPID=0x7002\nVersion=3.6.951\nReleaseDate=2020-01-14\n",
         "3.6.951\tA\n", false},
        {"30 February", "VID=0x2E5A\nPID=0x7217\nBLPID=0x7002\nVersion=3.6.951\nReleaseDate=2020-02-30\n",
         "3.6.951\tA\n", false},
        {"29 February of a leap year", "VID=1\nPID=2\nBLPID=3\nVersion=3.6.951\nReleaseDate=2020-02-29\n",
         "3.6.951\tA\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // Any nonzero exit counts as a refusal.
        EXPECT_EQ(makeData(c.Version, c.History) == 0, c.Accepted);
    }
}
