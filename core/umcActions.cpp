/*
 * Holds the device's event-action table in memory and converts it to and from the bytes sent to
 * the device and saved in profile files. Each TmcDeviceAction wraps one fixed-size record, FRec,
 * read and written through typed accessors at ActionRecOffset positions. A string action also
 * keeps its text in FDataStr, which spreads over several device records. TmcDeviceActions owns its
 * actions: Add creates them, Clear deletes them, and each action removes itself from the list as
 * it is destroyed. Loading splits a buffer into records and MergeStringActions folds string
 * records back together; saving writes a header followed by the raw data.
 */
#include "umcActions.h"

#include "umcActionTexts.h"
#include "umcByteCodec.h"
#include "umcCharTable.h"
#include "umcConsts.h"
#include "umcExceptions.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <bit>
#include <unordered_map>
#include <unordered_set>

namespace kesto {

namespace Off = ActionRecOffset;

std::uint32_t NewObjectUid()
{
    // The atomic increment keeps uids from several threads distinct until the counter wraps.
    static std::atomic<std::uint32_t> last{0};
    std::uint32_t uid = ++last;
    // After 2^32 calls the counter wraps to 0, which is skipped because 0 means no object.
    while (uid == 0) // 0 stands for "no object"
        uid = ++last;
    return uid;
}

// ---- TmcDeviceAction ------------------------------------------------------------------

TmcDeviceAction::TmcDeviceAction(TmcDeviceActions *AActionList, std::uint8_t AObjectType)
    : FActionList(AActionList)
{
    // Only the object type byte is written here; AddRecord later copies a whole record over this
    // one.
    FRec[Off::ObjectID] = AObjectType;
}

TmcDeviceAction::~TmcDeviceAction()
{
    // An observer may unregister itself while being told, so walk a copy.
    const auto notifiers = FNotifiers;
    for (TmcDeviceActionNotifier *n : notifiers)
        n->ActionDestroying(this);
    FNotifiers.clear();
    // Removing itself from the owning list is what lets Clear loop by deleting the front element.
    if (FActionList)
        FActionList->Remove(this);
}

// Only the low 8 bits are kept: 300 is stored as 44.
void TmcDeviceAction::setByte(int Offset, int Value) { FRec[Offset] = static_cast<std::uint8_t>(Value); }

int TmcDeviceAction::ObjectType() const { return byte(Off::ObjectID); }
int TmcDeviceAction::ObjectIndex() const { return byte(Off::ObjectIx); }
void TmcDeviceAction::SetObjectIndex(int Value) { setByte(Off::ObjectIx, Value); }
int TmcDeviceAction::EventType() const { return byte(Off::EventID); }
void TmcDeviceAction::SetEventType(int Value) { setByte(Off::EventID, Value); }
int TmcDeviceAction::ActionType() const { return byte(Off::ActionType); }
void TmcDeviceAction::SetActionType(int Value) { setByte(Off::ActionType, Value); }

int TmcDeviceAction::KBLength() const { return byte(Off::KBLength); }
void TmcDeviceAction::SetKBLength(int Value) { setByte(Off::KBLength, Value); }

int TmcDeviceAction::KBKeys(int Index) const
{
    // An out-of-range index throws Exception instead of reaching a neighbouring field of the
    // record.
    if (Index < 0 || Index >= Off::KBKeyCount)
        throw Exception(QStringLiteral("Index of array %1 out of bounds").arg(QStringLiteral("KBKeys")));
    return byte(Off::KBKeys + Index);
}

void TmcDeviceAction::SetKBKeys(int Index, int Value)
{
    if (Index < 0 || Index >= Off::KBKeyCount)
        throw Exception(QStringLiteral("Index of array %1 out of bounds").arg(QStringLiteral("KBKeys")));
    setByte(Off::KBKeys + Index, Value);
}

int TmcDeviceAction::KBOperation() const { return byte(Off::KBOperation); }
void TmcDeviceAction::SetKBOperation(int Value) { setByte(Off::KBOperation, Value); }

int TmcDeviceAction::MouseButton() const { return byte(Off::MouseButton); }
void TmcDeviceAction::SetMouseButton(int Value) { setByte(Off::MouseButton, Value); }
int TmcDeviceAction::MouseX() const { return byte(Off::MouseX); }
void TmcDeviceAction::SetMouseX(int Value) { setByte(Off::MouseX, Value); }
int TmcDeviceAction::MouseY() const { return byte(Off::MouseY); }
void TmcDeviceAction::SetMouseY(int Value) { setByte(Off::MouseY, Value); }
int TmcDeviceAction::MouseZ() const { return byte(Off::MouseZ); }
void TmcDeviceAction::SetMouseZ(int Value) { setByte(Off::MouseZ, Value); }

int TmcDeviceAction::JoyThrottle() const { return getI16(FRec, Off::JoyThrottle); }
int TmcDeviceAction::JoyX() const { return getI16(FRec, Off::JoyX); }
int TmcDeviceAction::JoyY() const { return getI16(FRec, Off::JoyY); }
int TmcDeviceAction::JoyButtons() const { return getI16(FRec, Off::JoyButtons); }

int TmcDeviceAction::LedIndex() const { return byte(Off::LedIndex); }
void TmcDeviceAction::SetLedIndex(int Value) { setByte(Off::LedIndex, Value); }
int TmcDeviceAction::LedColor() const { return byte(Off::LedColor); }
void TmcDeviceAction::SetLedColor(int Value) { setByte(Off::LedColor, Value); }
int TmcDeviceAction::LedBlinkRate() const { return byte(Off::LedBlinkRate); }
void TmcDeviceAction::SetLedBlinkRate(int Value) { setByte(Off::LedBlinkRate, Value); }

int TmcDeviceAction::VolMicAction() const { return byte(Off::VolMicAction); }
void TmcDeviceAction::SetVolMicAction(int Value) { setByte(Off::VolMicAction, Value); }
int TmcDeviceAction::VolSpeakerAction() const { return byte(Off::VolSpeakerAction); }
void TmcDeviceAction::SetVolSpeakerAction(int Value) { setByte(Off::VolSpeakerAction, Value); }

int TmcDeviceAction::signedStep(int IncOffset) const
{
    // A step is two unsigned bytes, up then down, and a non-zero up byte wins: bytes (0,3) read as
    // -3, and (2,3) read as 2.
    const int up = byte(IncOffset);
    return up != 0 ? up : -byte(IncOffset + 1);
}

void TmcDeviceAction::setSignedStep(int IncOffset, int Value)
{
    // Both bytes are cleared first, so the record never holds an up and a down step at once.
    FRec[IncOffset] = 0;
    FRec[IncOffset + 1] = 0;
    // Unsigned arithmetic: the magnitude of INT_MIN must not overflow.
    const auto magnitude = Value < 0 ? 0u - static_cast<unsigned>(Value) : static_cast<unsigned>(Value);
    // Only the low 8 bits of the magnitude are kept: -300 is stored as down 44 and reads back as
    // -44, and INT_MIN reads back as 0.
    if (Value > 0)
        FRec[IncOffset] = static_cast<std::uint8_t>(magnitude);
    else if (Value < 0)
        FRec[IncOffset + 1] = static_cast<std::uint8_t>(magnitude);
}

int TmcDeviceAction::VolMicIncrement() const { return signedStep(Off::VolMicInc); }
void TmcDeviceAction::SetVolMicIncrement(int Value) { setSignedStep(Off::VolMicInc, Value); }
int TmcDeviceAction::VolSpeakerIncrement() const { return signedStep(Off::VolSpkInc); }
void TmcDeviceAction::SetVolSpeakerIncrement(int Value) { setSignedStep(Off::VolSpkInc, Value); }
int TmcDeviceAction::VolMicLevel() const { return byte(Off::VolMicLevel); }
void TmcDeviceAction::SetVolMicLevel(int Value) { setByte(Off::VolMicLevel, Value); }
int TmcDeviceAction::VolSpeakerLevel() const { return byte(Off::VolSpeakerLevel); }
void TmcDeviceAction::SetVolSpeakerLevel(int Value) { setByte(Off::VolSpeakerLevel, Value); }

int TmcDeviceAction::CmdType() const { return getU16(FRec, Off::CmdType); }
void TmcDeviceAction::SetCmdType(int Value) { putU16(FRec, Off::CmdType, static_cast<std::uint16_t>(Value)); }
int TmcDeviceAction::CmdVoiceID() const { return getI16(FRec, Off::CmdVoiceID); }
void TmcDeviceAction::SetCmdVoiceID(int Value) { putU16(FRec, Off::CmdVoiceID, static_cast<std::uint16_t>(Value)); }
int TmcDeviceAction::CmdButtonEvent() const { return getU16(FRec, Off::CmdEvent); }
void TmcDeviceAction::SetCmdButtonEvent(int Value) { putU16(FRec, Off::CmdEvent, static_cast<std::uint16_t>(Value)); }
int TmcDeviceAction::CmdMicAction() const { return byte(Off::CmdMicAction); }
void TmcDeviceAction::SetCmdMicAction(int Value) { setByte(Off::CmdMicAction, Value); }
int TmcDeviceAction::CmdButtonMask() const { return getI16(FRec, Off::CmdButtonMask); }
void TmcDeviceAction::SetCmdButtonMask(int Value) { putU16(FRec, Off::CmdButtonMask, static_cast<std::uint16_t>(Value)); }

int TmcDeviceAction::CmdButtonIndex() const
{
    // The lowest set bit decides: masks 0x0008 and 0x000C both give 4, and mask 0 gives 0 for no
    // button.
    const std::uint16_t mask = getU16(FRec, Off::CmdButtonMask);
    return mask == 0 ? 0 : 1 + std::countr_zero(mask);
}

void TmcDeviceAction::SetCmdButtonIndex(int Value)
{
    // Index 4 sets mask 0x0008; any value outside 1..16 clears the mask.
    const std::uint16_t mask = (Value >= 1 && Value <= 16) ? static_cast<std::uint16_t>(1u << (Value - 1)) : 0;
    putU16(FRec, Off::CmdButtonMask, mask);
}

void TmcDeviceAction::SetDataStr(const QString &Value)
{
    QString kept;
    kept.reserve(Value.size());
    for (QChar ch : Value) {
        // Characters without a device key code are dropped, so FDataStr only holds text the device
        // can send.
        if (CharToKeyCode(ch) != 0)
            kept.append(ch);
    }
    FDataStr = kept;
}

QString TmcDeviceAction::EventDesc() const { return EventTypeName(EventType()); }
QString TmcDeviceAction::ActionDesc() const { return ActionTypeName(ActionType()); }
QString TmcDeviceAction::ObjectDesc() const { return ObjectTypeName(ObjectType()); }
QString TmcDeviceAction::ObjectName() const { return BuildObjectName(ObjectType(), ObjectIndex()); }
QString TmcDeviceAction::ActionDetail() const { return ActionDetailText(*this); }

QString TmcDeviceAction::BuildObjectName(int AObj, int AIdx)
{
    QString name = ObjectTypeName(AObj);
    // Only buttons and LEDs carry a number, and it is appended unchanged: index 2 gives "LED2".
    if (AObj == ot_Button || AObj == ot_LED)
        name += QString::number(AIdx);
    return name;
}

QString TmcDeviceAction::AsString() const
{
    // The whole record is written in upper-case hex, followed by the text, which is not
    // hex-encoded.
    const QByteArray raw(reinterpret_cast<const char *>(FRec.data()), ActionRecSize);
    return QString::fromLatin1(raw.toHex().toUpper()) + FDataStr;
}

int TmcDeviceAction::Index() const { return FActionList ? FActionList->IndexOf(this) : -1; }

int TmcDeviceAction::NumberOfStringActions() const
{
    // Integer division plus one: with N characters per record, an empty text or N-1 characters
    // take one record, and exactly N characters take two, the second with an all-zero payload.
    return static_cast<int>(FDataStr.size() / StringCharsPerRecord) + 1;
}

int TmcDeviceAction::RecordSize() const
{
    // Only string actions span more than one record; any other type is ActionRecSize whatever
    // FDataStr holds.
    return ActionType() == at_String ? ActionRecSize * NumberOfStringActions() : ActionRecSize;
}

int TmcDeviceAction::WriteBuffer(std::span<std::uint8_t> Buf) const
{
    if (ActionType() != at_String) {
        // Buf must hold at least RecordSize() bytes, because neither copy checks bounds.
        std::copy(FRec.begin(), FRec.end(), Buf.begin());
        return ActionRecSize;
    }
    const int records = NumberOfStringActions();
    for (int k = 0; k < records; ++k) {
        const auto out = Buf.subspan(static_cast<std::size_t>(k) * ActionRecSize, ActionRecSize);
        // Every record repeats the bytes before Off::Payload, so the parts of one text carry the
        // same object, event and index bytes that MergeStringActions groups on.
        std::copy_n(FRec.begin(), Off::Payload, out.begin());
        for (int i = 0; i < StringCharsPerRecord; ++i) {
            const qsizetype ch = static_cast<qsizetype>(k) * StringCharsPerRecord + i;
            // Payload slots past the end of the text are zero, which the merge reads as the end of
            // that record's part.
            out[Off::Payload + i] = ch < FDataStr.size() ? CharToKeyCode(FDataStr[ch]) : 0;
        }
    }
    return ActionRecSize * records;
}

void TmcDeviceAction::AddDestroyNotification(TmcDeviceActionNotifier *ANotifier)
{
    // Registering the same observer twice adds nothing, so it is told only once.
    if (std::find(FNotifiers.begin(), FNotifiers.end(), ANotifier) == FNotifiers.end())
        FNotifiers.push_back(ANotifier);
}

void TmcDeviceAction::RemoveDestroyNotification(TmcDeviceActionNotifier *ANotifier)
{
    std::erase(FNotifiers, ANotifier);
}

// ---- TmcDeviceActions -----------------------------------------------------------------

TmcDeviceActions::~TmcDeviceActions() { Clear(); }

TmcDeviceAction *TmcDeviceActions::Add(std::uint8_t AObjectType)
{
    auto *action = new TmcDeviceAction(this, AObjectType);
    FIntActions.push_back(action);
    return action;
}

void TmcDeviceActions::checkIndex(int Index) const
{
    // Throws EListError for any index outside 0..Count()-1.
    if (Index < 0 || Index >= Count())
        throw EListError::outOfBounds(Index);
}

void TmcDeviceActions::Exchange(int Index1, int Index2)
{
    checkIndex(Index1);
    checkIndex(Index2);
    // Only list positions change; the actions and their owner stay the same.
    std::swap(FIntActions[Index1], FIntActions[Index2]);
}

void TmcDeviceActions::Clear()
{
    // Each action leaves the list as it is freed; the first stays first until it goes.
    while (!FIntActions.empty())
        delete FIntActions.front();
}

TmcDeviceAction *TmcDeviceActions::GetItem(int Index) const
{
    checkIndex(Index);
    return FIntActions[Index];
}

int TmcDeviceActions::IndexOf(const TmcDeviceAction *AAction) const
{
    const auto it = std::find(FIntActions.begin(), FIntActions.end(), AAction);
    return it == FIntActions.end() ? -1 : static_cast<int>(it - FIntActions.begin());
}

void TmcDeviceActions::Remove(TmcDeviceAction *AAction)
{
    const auto it = std::find(FIntActions.begin(), FIntActions.end(), AAction);
    if (it != FIntActions.end())
        FIntActions.erase(it);
}

int TmcDeviceActions::DeviceActionCount() const
{
    // Counts device records rather than actions, adding NumberOfStringActions for every action; an
    // action with empty text counts 1.
    int count = 0;
    for (const TmcDeviceAction *a : FIntActions)
        count += a->NumberOfStringActions();
    return count;
}

int TmcDeviceActions::GetDataSize() const
{
    // An empty list serializes to nothing, not even the trailing block.
    if (FIntActions.empty())
        return 0;
    // The trailing zero block is as long as the first action's device form.
    int size = FIntActions.front()->RecordSize();
    for (const TmcDeviceAction *a : FIntActions)
        size += a->RecordSize();
    return size;
}

int TmcDeviceActions::WriteToBuffer(std::span<std::uint8_t> Buf) const
{
    const int size = GetDataSize();
    // Buf must hold GetDataSize() bytes. Zeroing first leaves the trailing block, which no action
    // writes, as zeros after the last record.
    std::fill_n(Buf.begin(), size, std::uint8_t{0});
    int offset = 0;
    for (const TmcDeviceAction *a : FIntActions)
        offset += a->WriteBuffer(Buf.subspan(offset));
    return size;
}

QByteArray TmcDeviceActions::GetRawData() const
{
    // Sized by GetDataSize, so WriteToBuffer always has room.
    QByteArray data(GetDataSize(), '\0');
    WriteToBuffer(std::span(reinterpret_cast<std::uint8_t *>(data.data()), static_cast<std::size_t>(data.size())));
    return data;
}

void TmcDeviceActions::SetRawData(const QVariant &AData)
{
    // An invalid or null variant empties the list; a variant of any other type is ignored and the
    // list stays as it is.
    if (!AData.isValid() || AData.isNull()) {
        Clear();
        return;
    }
    if (AData.typeId() != QMetaType::QByteArray)
        return;
    const QByteArray bytes = AData.toByteArray();
    LoadFromBuffer(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size())));
}

TmcDeviceAction *TmcDeviceActions::AddRecord(const TmcDeviceActionRec &Rec)
{
    // The action is created with the record's object type, then the whole record is copied over it
    // so every byte comes from Rec.
    TmcDeviceAction *action = Add(Rec[Off::ObjectID]);
    action->FRec = Rec;
    return action;
}

void TmcDeviceActions::LoadFromBuffer(std::span<const std::uint8_t> Data)
{
    Clear();
    // Trailing bytes shorter than one record are ignored, and the first record whose object byte
    // is ot_none ends the table whatever follows.
    for (std::size_t offset = 0; offset + ActionRecSize <= Data.size(); offset += ActionRecSize) {
        if (Data[offset + Off::ObjectID] == ot_none)
            break;
        TmcDeviceActionRec rec;
        std::copy_n(Data.begin() + static_cast<std::ptrdiff_t>(offset), ActionRecSize, rec.begin());
        AddRecord(rec);
    }
    // Merging runs only after all records are in, because the parts of one text need not be
    // adjacent.
    MergeStringActions();
}

void TmcDeviceActions::MergeStringActions()
{
    // Records of one text share object type, event and object index and need not be
    // adjacent: every match in list order contributes to the first. One pass with a table
    // of groups, since a profile may hold tens of thousands of records.
    struct Group {
        TmcDeviceAction *First;
        QString Text;
    };
    std::vector<Group> groups;
    std::unordered_map<std::uint32_t, std::size_t> groupOf;
    std::vector<TmcDeviceAction *> drop;
    for (TmcDeviceAction *part : FIntActions) {
        if (part->ActionType() != at_String)
            continue;
        // Object type, event and object index are each one byte, so shifts of 16 and 8 pack them
        // into a key without collisions.
        const std::uint32_t key = std::uint32_t(part->ObjectType()) << 16 | std::uint32_t(part->EventType()) << 8 | std::uint32_t(part->ObjectIndex());
        // A new key's group index is the position the push_back below gives it.
        const auto [it, isNew] = groupOf.try_emplace(key, groups.size());
        if (isNew)
            groups.push_back({part, QString()});
        else
            drop.push_back(part);
        QString &text = groups[it->second].Text;
        for (int i = 0; i < StringCharsPerRecord; ++i) {
            // A zero key code ends this record's part of the text; codes that map to no character
            // are skipped.
            const std::uint8_t code = part->FRec[Off::Payload + i];
            if (code == 0)
                break;
            const QChar ch = KeyCodeToChar(code);
            if (!ch.isNull())
                text.append(ch);
        }
    }
    for (Group &g : groups)
        g.First->SetDataStr(g.Text);
    if (drop.empty())
        return;
    // Taken out of the list in one sweep: one by one, each removal would search the list.
    const std::unordered_set<const TmcDeviceAction *> dropped(drop.begin(), drop.end());
    std::erase_if(FIntActions, [&dropped](const TmcDeviceAction *a) { return dropped.contains(a); });
    for (TmcDeviceAction *a : drop) {
        // Cleared so the destructor does not search a list the action has already left; its
        // observers are still told.
        a->FActionList = nullptr;
        delete a;
    }
}

QByteArray ProfileFileBytes(const QByteArray &RawData)
{
    QByteArray bytes(ProfileFile::HeaderSize, '\0');
    // sizeof minus one copies the signature without its terminating NUL; the rest of the header
    // stays zero apart from the size.
    std::copy_n(ProfileFile::Signature, sizeof(ProfileFile::Signature) - 1, bytes.begin());
    putI32(std::span(reinterpret_cast<std::uint8_t *>(bytes.data()), ProfileFile::HeaderSize),
           ProfileFile::DataSizeOffset, static_cast<std::int32_t>(RawData.size()));
    return bytes + RawData;
}

void TmcDeviceActions::SaveToFile(const QString &AFileName) const
{
    const QByteArray bytes = ProfileFileBytes(GetRawData());

    // A crash while writing leaves the old profile, never half of the new one.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    // commit() replaces the target only after a complete write; a short write or a failed commit
    // throws EFileError and leaves the old file in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
}

void TmcDeviceActions::LoadFromFile(const QString &AFileName)
{
    QFile file(AFileName);
    // Only a file that cannot be opened throws; damaged content is handled quietly by
    // LoadFromStream.
    if (!file.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    LoadFromStream(file);
}

void TmcDeviceActions::LoadFromStream(QIODevice &AStream)
{
    // Past this point a damaged file changes nothing and raises nothing.
    const QByteArray header = AStream.read(ProfileFile::HeaderSize);
    // A short header returns with the current list unchanged, since only LoadFromBuffer clears it.
    if (header.size() != ProfileFile::HeaderSize)
        return;
    // Example: a 100-byte file whose header claims a million bytes is refused below; sequential
    // streams cannot report their length and are read in pieces instead.
    const std::int32_t dataSize = getI32(
        std::span(reinterpret_cast<const std::uint8_t *>(header.constData()), ProfileFile::HeaderSize),
        ProfileFile::DataSizeOffset);
    // Never allocate what the header claims before knowing the file holds it.
    if (dataSize < 0 || (!AStream.isSequential() && dataSize > AStream.bytesAvailable()))
        return;
    // Reading at most 64 KiB at a time keeps memory tied to the bytes actually received when a
    // sequential stream ends early.
    QByteArray data;
    while (data.size() < dataSize) {
        const QByteArray chunk = AStream.read(std::min<qint64>(dataSize - data.size(), 64 * 1024));
        // A stream that runs dry before dataSize returns without loading, so the old list stays.
        if (chunk.isEmpty())
            return;
        data += chunk;
    }
    // A dataSize of 0 reaches here with empty data and clears the list.
    LoadFromBuffer(std::span(reinterpret_cast<const std::uint8_t *>(data.constData()), static_cast<std::size_t>(data.size())));
}

} // namespace kesto
