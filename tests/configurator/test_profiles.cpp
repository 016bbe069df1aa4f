/*
 * These tests check how profiles are named, listed, read and matched against a device's action
 * table. Small helpers build raw table records and whole profile files, which are a zeroed header
 * holding the signature and the data size, followed by the records. The helpers write these files
 * into temporary folders and hand them to the functions under test. ListOf and RawOf convert
 * between raw bytes and kit action lists, so that a file can also hold a list's own raw form. The
 * last test checks that TProfileMatcher agrees with SameActionLists in every case.
 */
#include "umcProfiles.h"

#include "SimKitObjects.h"
#include "umcActions.h"
#include "umcCharTable.h"
#include "umcConsts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesto;
using namespace kesto::configurator;
using namespace kesto::configurator::test;

namespace {

namespace Off = ActionRecOffset;

// A record of the device's table.
QByteArray Record(int objectType, int index, int event, int actionType, std::uint8_t payload0 = 0)
{
    // The record starts as all zeros, so every field and payload byte not set here stays zero. A
    // zero record of this size is what the tests use as the closing block.
    QByteArray rec(ActionRecSize, '\0');
    rec[Off::ObjectID] = char(objectType);
    rec[Off::ObjectIx] = char(index);
    rec[Off::EventID] = char(event);
    rec[Off::ActionType] = char(actionType);
    rec[Off::Payload] = char(payload0);
    return rec;
}

QByteArray StringRecord(int index, const char *text)
{
    QByteArray rec = Record(ot_Button, index, et_Press, at_String);
    // Each character is stored as its key code, and the loop stops at the end of the text or after
    // StringCharsPerRecord characters, whichever comes first. A longer text therefore needs
    // several records.
    for (int i = 0; text[i] && i < StringCharsPerRecord; ++i)
        rec[Off::Payload + i] = char(CharToKeyCode(QLatin1Char(text[i])));
    return rec;
}

QByteArray ProfileBytes(const QByteArray &data)
{
    QByteArray header(ProfileFile::HeaderSize, '\0');
    // The signature is copied without its terminating NUL, and the rest of the header stays zero.
    header.replace(0, int(sizeof(ProfileFile::Signature) - 1), ProfileFile::Signature);
    const auto size = std::uint32_t(data.size());
    // The data size is stored lowest byte first. For example, 300 bytes of data give the bytes
    // 0x2C, 0x01, 0, 0.
    for (int b = 0; b < 4; ++b)
        header[ProfileFile::DataSizeOffset + b] = char(size >> (8 * b));
    return header + data;
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed ASSERT here returns only from Write. The calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

ActionsPtr ListOf(TKitObjects &kit, const QByteArray &raw)
{
    return ActionsFromRawData(kit, *Variant::FromBytes(raw).Get());
}

QByteArray RawOf(IkdActions *list)
{
    Variant raw;
    KitCheck(list->GetRawData(raw.Put()), "GetRawData");
    return RawDataBytes(*raw.Get());
}

TEST(Profiles, FileNamesJoinFolderPrefixNameAndExtension)
{
    // Each ID takes four upper-case hexadecimal digits with its leading zeros kept.
    EXPECT_EQ(ProfilePrefix(0x2E5A, 0x7203), QStringLiteral("2E5A7203"));
    EXPECT_EQ(ProfilePrefix(0x0001, 0xabcd), QStringLiteral("0001ABCD"));
    // Folder, prefix, name and ".kpo" are joined with no separator added, so the folder passed in
    // must already end in '/'.
    EXPECT_EQ(ProfileFileName(QStringLiteral("/p/"), QStringLiteral("2E5A7203"), QStringLiteral("Office")),
              QStringLiteral("/p/2E5A7203Office.kpo"));
}

TEST(Profiles, NameRules)
{
    struct Case {
        const char16_t *name;
        bool valid;
    };
    // Accepted names start with a letter (Latin or not) or an underscore, followed by letters,
    // digits or underscores. Rejected are a leading digit, blanks anywhere, dots, dashes, path
    // separators and the empty name.
    const Case cases[] = {
        {u"Default", true}, {u"_x1", true},      {u"x", true},         {u"Bür0", true},     {u"Профиль_2", true},
        {u"2nd", false},    {u"my profile", false}, {u"", false},       {u"a.b", false},     {u"a-b", false},
        {u"../up", false},  {u"a/b", false},     {u"a\\b", false},     {u" x", false},      {u"x ", false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(IsValidProfileName(name), c.valid);
        // A name the rules accept always names a file right inside the folder.
        if (c.valid) {
            // The file's absolute folder must equal the temporary folder, so no accepted name can
            // lead outside it.
            EXPECT_EQ(QFileInfo(ProfileFileName(folder, QStringLiteral("2E5A7203"), name)).absolutePath(), dir.path());
        }
    }
}

TEST(Profiles, ProposalsTakeTheSmallestFreeNumber)
{
    struct Case {
        QStringList listed;
        QString proposed;
        QString unknown;
    };
    // Proposals compare names without regard to case: "profile1" blocks Profile1 and "UNKNOWN"
    // blocks Unknown. "Unknown" is tried without a number first, then the smallest free number, as
    // in Unknown2 for the last row.
    const Case cases[] = {
        {{}, QStringLiteral("Profile1"), QStringLiteral("Unknown")},
        {{QStringLiteral("Profile1"), QStringLiteral("Profile3")}, QStringLiteral("Profile2"), QStringLiteral("Unknown")},
        {{QStringLiteral("profile1"), QStringLiteral("UNKNOWN")}, QStringLiteral("Profile2"), QStringLiteral("Unknown1")},
        {{QStringLiteral("Unknown"), QStringLiteral("Unknown1"), QStringLiteral("Unknown3")}, QStringLiteral("Profile1"),
         QStringLiteral("Unknown2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listed.join(u',').toStdString());
        EXPECT_EQ(ProposedProfileName(c.listed), c.proposed);
        EXPECT_EQ(FreeUnknownProfileName(c.listed), c.unknown);
    }
    // The lookup also ignores case, and gives -1 when the name is absent.
    EXPECT_EQ(IndexOfProfile({QStringLiteral("Default"), QStringLiteral("Office")}, QStringLiteral("OFFICE")), 1);
    EXPECT_EQ(IndexOfProfile({QStringLiteral("Default")}, QStringLiteral("Office")), -1);
}

TEST(Profiles, ListsOnlyTheDevicesProfilesByName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    // Of these, only the two files with the exact upper-case prefix and the .kpo extension count.
    // Another prefix, another extension and a lower-case prefix are all left out.
    for (const char *file : {"2E5A7203Default.kpo", "2E5A7203Office.kpo", "2E5A7201Other.kpo", "2E5A7203Notes.txt",
                             "2e5a7203lower.kpo"})
        Write(folder + QLatin1String(file), ProfileBytes({}));
    // A folder named like a profile file must not be listed either.
    QDir(folder).mkdir(QStringLiteral("2E5A7203Folder.kpo"));
    QStringList names = ListProfiles(folder, QStringLiteral("2E5A7203"));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Default"), QStringLiteral("Office")}));
    // A folder that does not exist gives an empty list rather than a failure.
    EXPECT_TRUE(ListProfiles(folder + QStringLiteral("missing/"), QStringLiteral("2E5A7203")).isEmpty());
}

TEST(Profiles, ReadsOnlyWholeProfileFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One keyboard action followed by the closing block.
    const QByteArray data = Record(ot_Button, 0, et_Press, at_Keyboard, 4) + QByteArray(ActionRecSize, '\0');
    const QByteArray good = ProfileBytes(data);
    QByteArray wrongSignature = good;
    wrongSignature[0] = 'X';
    QByteArray claimsMore = good;
    // Raises the stored size by one record, so the header claims more data than the file holds.
    claimsMore[ProfileFile::DataSizeOffset] = char(data.size() + ActionRecSize);
    struct Case {
        const char *what;
        std::optional<QByteArray> bytes;   // none: no file
        TProfileFileData::TState state;
    };
    // Only a file with the right signature, a size that matches the bytes that follow, and whole
    // records reads as Readable. A header alone with no records is still readable.
    const Case cases[] = {
        {"missing", std::nullopt, TProfileFileData::Missing},
        {"whole", good, TProfileFileData::Readable},
        {"empty list", ProfileBytes({}), TProfileFileData::Readable},
        {"cut in the data", good.left(good.size() - 5), TProfileFileData::Damaged},
        {"cut in the header", good.left(ProfileFile::HeaderSize - 1), TProfileFileData::Damaged},
        {"empty file", QByteArray(), TProfileFileData::Damaged},
        {"other signature", wrongSignature, TProfileFileData::Damaged},
        {"size beyond the file", claimsMore, TProfileFileData::Damaged},
        {"part of a record", ProfileBytes(data + "abc"), TProfileFileData::Damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QLatin1String(c.what));
        if (c.bytes)
            Write(path, *c.bytes);
        const TProfileFileData read = ReadProfileFile(path);
        EXPECT_EQ(read.State, c.state);
        if (c.state == TProfileFileData::Readable) {
            // Data must be exactly the bytes after the header.
            EXPECT_EQ(read.Data, c.bytes->mid(ProfileFile::HeaderSize));
        }
    }
}

TEST(Profiles, MatcherGivesTheTextComparisonsAnswer)
{
    SimKitObjects kit;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray end(ActionRecSize, '\0');
    const QByteArray key = Record(ot_Button, 0, et_Press, at_Keyboard, 4);
    const QByteArray led = Record(ot_Button, 1, et_Press, at_Led, 1);
    // A table as a device keeps it: the two records of one text apart with another action
    // between, and whatever follows the closing block.
    const QByteArray scattered = StringRecord(2, "abcdefg") + key + StringRecord(2, "hij") + end;
    const QByteArray plain = key + led + end;

    struct Case {
        const char *what;
        QByteArray device;
        QByteArray fileData;
        bool same;
    };
    // Extra records after the closing block and trailing empty records do not count. A text split
    // over records in another way does, because its first record then differs.
    const Case cases[] = {
        {"the device's bytes", scattered, scattered, true},
        {"the device's records, more after the end", scattered + key, scattered, true},
        {"a device table padded with empty records", plain + end + end + end, plain, true},
        {"the list's raw form of a plain table", plain, RawOf(ListOf(kit, plain).Get()), true},
        // Joined differently, the text's first record differs: not the same list.
        {"the list's raw form of a scattered text", scattered, RawOf(ListOf(kit, scattered).Get()), false},
        {"the device's text in one record less", scattered, StringRecord(2, "abcdefg") + key + end, false},
        {"another text", scattered, StringRecord(2, "abcdefg") + key + StringRecord(2, "hik") + end, false},
        {"one action more", plain, key + led + led + end, false},
        {"another key", plain, Record(ot_Button, 0, et_Press, at_Keyboard, 5) + led + end, false},
        {"the actions swapped", plain, led + key + end, false},
        {"no action", plain, QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QLatin1String(c.what));
        Write(path, ProfileBytes(c.fileData));
        // The matcher is built once from the device's raw table; Matches then reads and compares
        // the file at the given path.
        TProfileMatcher matcher(kit, *Variant::FromBytes(c.device).Get());
        EXPECT_EQ(matcher.Matches(path), c.same);
        // The text comparison is what decides; the bytes only save work.
        EXPECT_EQ(SameActionLists(ListOf(kit, c.fileData).Get(), matcher.DeviceList().Get()), c.same);
    }
    // Neither a missing nor a damaged file matches.
    TProfileMatcher matcher(kit, *Variant::FromBytes(plain).Get());
    EXPECT_FALSE(matcher.Matches(dir.filePath(QStringLiteral("none"))));
    // Cutting the last byte leaves part of a record, which makes the file damaged.
    Write(dir.filePath(QStringLiteral("cut")), ProfileBytes(plain).chopped(1));
    EXPECT_FALSE(matcher.Matches(dir.filePath(QStringLiteral("cut"))));
}

} // namespace
