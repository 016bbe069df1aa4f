/*
 * Tests saving an action list to a profile file and loading it back. The expected file is a
 * 76-byte header, holding a signature at its start and a 32-bit data size at byte offset 20,
 * followed by the list's raw record bytes. The fixture gives each test an empty temporary folder,
 * helpers that read and write whole files, a builder for the expected header and three sample
 * records. The tests cover the exact bytes written, round trips, replacement of a larger old file,
 * damaged files that leave an existing list untouched, and file errors that reach the caller as
 * EFileError.
 */
#include "umcActions.h"
#include "umcByteCodec.h"
#include "umcConsts.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

using namespace kesto;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The folder is removed with the fixture, so each test starts with no files.
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function; a
        // failed open returns an empty array, so the caller's comparison fails as well.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    static void write(const QString &file, const QByteArray &data)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    static QByteArray header(std::int32_t dataSize, const char *signature = "__ActionTable__")
    {
        // All 76 bytes start at zero, and the signature is copied without its terminator. putI32
        // runs after the copy, so the size wins over any signature bytes past offset 19: the
        // 23-character "something else entirely" loses its last three bytes to the size.
        QByteArray h(76, '\0');
        std::copy_n(signature, std::strlen(signature), h.begin());
        putI32(std::span(reinterpret_cast<std::uint8_t *>(h.data()), 76), 20, dataSize);
        return h;
    }
    static void fillThree(TmcDeviceActions &list)
    {
        // Together these three records take 48 bytes in raw form, which the size checks below rely
        // on.
        list.AddRecord({1, 1, 1, 1, 0, 1, 0x04, 0, 0, 0, 0, 0});
        list.AddRecord({4, 0, 7, 5, 0, 4, 2, 0, 0, 0, 0, 0});
        list.AddRecord({1, 2, 1, 9, 1, 0, 42, 0, 0, 0, 0, 0});
    }
};

} // namespace

TEST_F(ProfileFileTest, EmptyListIsAHeaderOnly)
{
    TmcDeviceActions list;
    list.SaveToFile(path("empty.kpo"));
    const QByteArray file = read(path("empty.kpo"));
    EXPECT_EQ(file, header(0));

    TmcDeviceActions loaded;
    // An item added before loading shows that loading a header-only file clears the list rather
    // than appending to it.
    loaded.Add(ot_Button);
    loaded.LoadFromFile(path("empty.kpo"));
    EXPECT_EQ(loaded.Count(), 0);
}

TEST_F(ProfileFileTest, HeaderThenRawForm)
{
    TmcDeviceActions list;
    fillThree(list);
    list.SaveToFile(path("three.kpo"));
    const QByteArray file = read(path("three.kpo"));
    // 76 header bytes plus 48 bytes of data.
    ASSERT_EQ(file.size(), 76 + 48);
    EXPECT_EQ(file.left(76), header(48));
    EXPECT_EQ(file.mid(76), list.GetRawData());
}

TEST_F(ProfileFileTest, SaveAndLoadRoundTrip)
{
    TmcDeviceActions list;
    fillThree(list);
    auto *s = list.Add(ot_Button);
    s->SetActionType(at_String);
    s->SetEventType(et_Release);
    s->SetDataStr(QStringLiteral("Dictation done."));
    list.SaveToFile(path("p.kpo"));

    TmcDeviceActions loaded;
    loaded.LoadFromFile(path("p.kpo"));
    ASSERT_EQ(loaded.Count(), 4);
    EXPECT_EQ(loaded.GetItem(3)->DataStr(), QStringLiteral("Dictation done."));
    // Equal raw bytes show that the string action survives byte for byte, not just its text.
    EXPECT_EQ(loaded.GetRawData(), list.GetRawData());
}

TEST_F(ProfileFileTest, SavingReplacesTheWholeOldFile)
{
    // Old content of 4096 bytes, larger than the new file, so a final size of 124 proves
    // truncation rather than an overwrite in place.
    write(path("p.kpo"), QByteArray(4096, 'x'));
    TmcDeviceActions list;
    fillThree(list);
    list.SaveToFile(path("p.kpo"));
    EXPECT_EQ(read(path("p.kpo")).size(), 76 + 48);
}

TEST_F(ProfileFileTest, DamagedFilesLeaveTheListAsItWas)
{
    TmcDeviceActions good;
    fillThree(good);
    const QByteArray data = good.GetRawData();
    // Each file is either too short for its header or declares a data size that is negative or
    // larger than the bytes that follow; header(49) with 48 data bytes is the smallest overrun.
    const struct {
        const char *why;
        QByteArray file;
    } cases[] = {
        {"empty file", QByteArray()},
        {"ends inside its header", header(48).left(30)},
        {"shorter than its data size", header(48) + data.left(20)},
        {"negative data size", header(-1) + data},
        {"data size far beyond the file", header(0x7FFFFFFF) + data},
        {"data size one beyond the file", header(49) + data},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        write(path("bad.kpo"), c.file);
        TmcDeviceActions list;
        // This single record reads back as ot_Mic and serves as a marker: after each failed load
        // it must still be the only item.
        list.AddRecord({2, 0, 5, 6, 1, 0, 0, 0, 0, 0, 0, 0});
        // Damage is reported only by keeping the old list, never by throwing.
        EXPECT_NO_THROW(list.LoadFromFile(path("bad.kpo")));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.GetItem(0)->ObjectType(), ot_Mic);
    }
}

TEST_F(ProfileFileTest, SignatureIsNotChecked)
{
    TmcDeviceActions good;
    fillThree(good);
    // A different signature still loads all three records.
    write(path("odd.kpo"), header(48, "something else entirely") + good.GetRawData());
    TmcDeviceActions list;
    list.LoadFromFile(path("odd.kpo"));
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(ProfileFileTest, DataSizeShorterThanTheFileReadsOnlyThatMuch)
{
    TmcDeviceActions good;
    fillThree(good);
    write(path("short.kpo"), header(24) + good.GetRawData());
    TmcDeviceActions list;
    list.LoadFromFile(path("short.kpo"));
    // Only the first 24 declared bytes are parsed, and that yields two of the three records.
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(ProfileFileTest, FileErrorsReachTheCaller)
{
    TmcDeviceActions list;
    list.Add(ot_Button);
    // A missing file throws and leaves the existing item in place.
    EXPECT_THROW(list.LoadFromFile(path("missing.kpo")), EFileError);
    EXPECT_EQ(list.Count(), 1);
    try {
        list.SaveToFile(path("no/such/folder/p.kpo"));
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const EFileError &e) {
        // The error message names the path, so a caller can show which file failed.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("no/such/folder/p.kpo"))) << e.what();
    }
}
