/*
 * Builds profile file names from a device's vendor and product ids, lists and names profiles,
 * checks a profile file's header, and decides whether a profile holds the same action list as a
 * device. Matching goes from cheap to costly. TProfileMatcher keeps the device's records as bytes
 * and accepts a file whose records are identical. It rejects a file whose records outside texts
 * differ (SameRecordsOutsideTexts). Only then does it load the file into a kit list and compare
 * AsString texts (SameActionLists). ReadProfileFile and ParseProfileFile share one judgement of a
 * file's bytes.
 */
#include "umcProfiles.h"

#include "umcActions.h"
#include "umcConsts.h"
#include "umcUtils.h"

#include <QDir>
#include <QFile>

namespace kesto::configurator {

QString ProfilePrefix(std::uint16_t VendorID, std::uint16_t ProductID)
{
    return HexID(VendorID) + HexID(ProductID);
}

QString ProfileFileName(const QString &Folder, const QString &Prefix, const QString &Name)
{
    // Plain concatenation: Folder must already end with its delimiter, and nothing here checks
    // Name.
    return Folder + Prefix + Name + ProfileExtension;
}

QStringList ListProfiles(const QString &Folder, const QString &Prefix)
{
    QStringList names;
    const QDir dir(Folder);
    // Only readable plain files match, in the order the file system gives them.
    const QStringList files = dir.entryList({Prefix + QStringLiteral("*") + ProfileExtension},
                                            QDir::Files | QDir::Readable, QDir::Unsorted);
    for (const QString &file : files) {
        // The pattern ignores case on some file systems; the prefix is exact here.
        if (!file.startsWith(Prefix) || !file.endsWith(ProfileExtension))
            continue;
        // Example: prefix "2E5A7203" (8 characters) and file "2E5A7203Work.kpo" (16 characters)
        // give mid(8, 16 - 8 - 4 = 4), which is "Work".
        names << file.mid(Prefix.size(), file.size() - Prefix.size() - ProfileExtension.size());
    }
    return names;
}

// QChar's letter and digit tests accept any script, so "_1" and "Größe" are valid, while "1a" and
// "a-b" are not.
bool IsValidProfileName(const QString &Name)
{
    if (Name.isEmpty())
        return false;
    const QChar first = Name.front();
    if (!first.isLetter() && first != u'_')
        return false;
    for (qsizetype i = 1; i < Name.size(); ++i) {
        const QChar ch = Name[i];
        if (!ch.isLetter() && !ch.isDigit() && ch != u'_')
            return false;
    }
    return true;
}

// Because case is ignored, a new name that differs from a listed one only in case counts as taken.
int IndexOfProfile(const QStringList &Names, const QString &Name)
{
    for (int i = 0; i < Names.size(); ++i)
        if (Names[i].compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ProposedProfileName(const QStringList &Names)
{
    // Example: from {"profile1", "Profile3"}, n=1 is taken (case ignored) and n=2 is free, giving
    // "Profile2". The loop ends because the list is finite.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Profile%1").arg(n);
        if (IndexOfProfile(Names, name) < 0)
            return name;
    }
}

QString FreeUnknownProfileName(const QStringList &Names)
{
    // Example: from {"Unknown", "Unknown1"}, the answer is "Unknown2".
    if (IndexOfProfile(Names, UnknownProfileName) < 0)
        return UnknownProfileName;
    for (int n = 1;; ++n) {
        const QString name = UnknownProfileName + QString::number(n);
        if (IndexOfProfile(Names, name) < 0)
            return name;
    }
}

TProfileFileData ReadProfileFile(const QString &FileName)
{
    QFile file(FileName);
    // Read whole in one go: Qt's buffer would only copy it once more.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {file.exists() ? TProfileFileData::Damaged : TProfileFileData::Missing, {}};
    // A profile is a few kilobytes; anything near this is no profile.
    constexpr qint64 MaxProfileSize = 64 * 1024 * 1024;
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (file.size() > MaxProfileSize)
        return {TProfileFileData::Damaged, {}};
    return ParseProfileFile(file.readAll());
}

// A file must hold at least HeaderSize bytes and start with the signature. The 32-bit size at
// DataSizeOffset must equal the bytes after the header and must be a whole number of ActionRecSize
// records. For example, a file of HeaderSize + 3 records must store 3 × ActionRecSize.
TProfileFileData ParseProfileFile(QByteArray all)
{
    const QByteArray signature(ProfileFile::Signature);
    if (all.size() < ProfileFile::HeaderSize || !all.startsWith(signature))
        return {TProfileFileData::Damaged, {}};
    const auto *size = reinterpret_cast<const std::uint8_t *>(all.constData()) + ProfileFile::DataSizeOffset;
    // The size is read as little-endian, byte by byte, whatever the host's byte order.
    const std::uint32_t dataSize = std::uint32_t(size[0]) | std::uint32_t(size[1]) << 8 | std::uint32_t(size[2]) << 16
        | std::uint32_t(size[3]) << 24;
    if (qint64(dataSize) != all.size() - ProfileFile::HeaderSize || dataSize % ActionRecSize != 0)
        return {TProfileFileData::Damaged, {}};
    // The byte array is moved into sliced, so the data after the header can come out without the
    // caller's copy.
    return {TProfileFileData::Readable, std::move(all).sliced(ProfileFile::HeaderSize)};
}

// A value that cannot be converted gives an empty array rather than an error.
QByteArray RawDataBytes(const VARIANT &Value)
{
    QByteArray bytes;
    if (FAILED(Variant::ToBytes(Value, &bytes)))
        return {};
    return bytes;
}

QByteArray ProfileFileBytesOf(IkdActions *List)
{
    Variant data;
    KitCheck(List->GetRawData(data.Put()), "GetRawData");
    return ProfileFileBytes(RawDataBytes(*data.Get()));
}

// Only button actions have their object index checked against ButtonCount; other object types
// pass. The record count is checked first, and a list over MaxActionCount fails without reading
// any action.
bool ActionsFitProduct(IkdActions *List, IkdProduct *Product)
{
    if (!ProductIsValid(Product))
        return true;
    const LONG records = KitValue(List, &IkdActions::get_DeviceActionCount, "DeviceActionCount");
    if (records > KitValue(Product, &IkdProduct::get_MaxActionCount, "MaxActionCount"))
        return false;
    const LONG buttons = KitValue(Product, &IkdProduct::get_ButtonCount, "ButtonCount");
    const LONG count = KitValue(List, &IkdActions::get_Count, "Count");
    for (LONG i = 0; i < count; ++i) {
        ActionPtr action;
        KitCheck(List->get_Item(i, action.Put()), "Item");
        if (action && int(KitValue(action.Get(), &IkdAction::get_ObjectType, "ObjectType")) == ot_Button
            && KitValue(action.Get(), &IkdAction::get_ObjectIndex, "ObjectIndex") >= buttons)
            return false;
    }
    return true;
}

ActionsPtr ActionsFromRawData(TKitObjects &Kit, const VARIANT &Data)
{
    ActionsPtr list = Kit.CreateActions();
    // Each call makes a fresh list, so the device's list and a loaded profile never share one
    // object.
    KitCheck(list->SetRawData(Data), "SetRawData");
    return list;
}

// Counts are compared first. After that, a null item on either side makes the lists differ, even
// if the other side is also null.
bool SameActionLists(IkdActions *A, IkdActions *B)
{
    const LONG count = KitValue(A, &IkdActions::get_Count, "Count");
    if (count != KitValue(B, &IkdActions::get_Count, "Count"))
        return false;
    for (LONG i = 0; i < count; ++i) {
        ActionPtr a;
        ActionPtr b;
        KitCheck(A->get_Item(i, a.Put()), "Item");
        KitCheck(B->get_Item(i, b.Put()), "Item");
        if (!a || !b)
            return false;
        if (KitText(a.Get(), &IkdAction::get_AsString, "AsString") != KitText(b.Get(), &IkdAction::get_AsString, "AsString"))
            return false;
    }
    return true;
}

// Walks whole records only. It stops at the first record whose first byte is ot_none, or where no
// whole record is left, so 2.5 records with no closing block give the first 2.
QByteArrayView ActionRecords(QByteArrayView Raw)
{
    qsizetype end = 0;
    while (end + ActionRecSize <= Raw.size() && Raw[end] != char(ot_none))
        end += ActionRecSize;
    return Raw.first(end);
}

// next skips records whose ActionType byte is at_String. The loop then compares the remaining
// records pair by pair, and the result is true only when both sides run out together. Example: A =
// [X, S, Y] with S a text record, and B = [X, Y]. X matches X, S is skipped, Y matches Y, so the
// result is true.
bool SameRecordsOutsideTexts(QByteArrayView A, QByteArrayView B)
{
    const auto next = [](QByteArrayView records, qsizetype at) {
        while (at + ActionRecSize <= records.size() && records[at + ActionRecOffset::ActionType] == char(at_String))
            at += ActionRecSize;
        return at;
    };
    qsizetype a = next(A, 0);
    qsizetype b = next(B, 0);
    while (a + ActionRecSize <= A.size() && b + ActionRecSize <= B.size()) {
        if (A.sliced(a, ActionRecSize) != B.sliced(b, ActionRecSize))
            return false;
        a = next(A, a + ActionRecSize);
        b = next(B, b + ActionRecSize);
    }
    return a + ActionRecSize > A.size() && b + ActionRecSize > B.size();
}

// FRecords keeps its own copy because the view returned by ActionRecords points into the temporary
// array from RawDataBytes, which dies at the end of the initializer.
TProfileMatcher::TProfileMatcher(TKitObjects &Kit, const VARIANT &DeviceData)
    : FKit(Kit), FDevice(ActionsFromRawData(Kit, DeviceData)), FRecords(ActionRecords(RawDataBytes(DeviceData)).toByteArray())
{
}

// Identical records answer at once and differing non-text records refuse at once. Only files left
// after both tests cost a kit list and a text-by-text comparison.
bool TProfileMatcher::Matches(const QString &FileName)
{
    const TProfileFileData file = ReadProfileFile(FileName);
    if (file.State != TProfileFileData::Readable)
        return false;
    const QByteArrayView records = ActionRecords(file.Data);
    if (records == FRecords)
        return true;
    if (!SameRecordsOutsideTexts(records, FRecords))
        return false;
    // The file's full data, closing block included, goes to a fresh kit list made through FKit.
    const ActionsPtr stored = ActionsFromRawData(FKit, *Variant::FromBytes(file.Data).Get());
    return SameActionLists(stored.Get(), FDevice.Get());
}

} // namespace kesto::configurator
