// The device action: one 12-byte record of a device's action table binding an event of one
// of its parts to an action, and the ordered action list with its raw device form and the
// profile file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

class QIODevice;

namespace kesto {

constexpr int ActionRecSize = 12;
constexpr int StringCharsPerRecord = 8;
using TmcDeviceActionRec = std::array<std::uint8_t, ActionRecSize>;

// Byte offsets in the record. Bytes 4..11 are a union whose meaning depends on the action type.
namespace ActionRecOffset {
constexpr int ObjectID = 0, ObjectIx = 1, EventID = 2, ActionType = 3, Payload = 4;
// keyboard
constexpr int KBModifier = 4, KBLength = 5, KBKeys = 6, KBOperation = 11;
constexpr int KBKeyCount = 5;
// mouse
constexpr int MouseButton = 4, MouseX = 5, MouseY = 6, MouseZ = 7;
// joystick
constexpr int JoyThrottle = 4, JoyX = 6, JoyY = 8, JoyButtons = 10;
// LED
constexpr int LedIndex = 4, LedColor = 5, LedBlinkRate = 6;
// volume
constexpr int VolMicAction = 4, VolSpeakerAction = 5, VolMicInc = 6, VolMicDec = 7, VolSpkInc = 8, VolSpkDec = 9,
              VolMicLevel = 10, VolSpeakerLevel = 11;
// command (the layout of an input report)
constexpr int CmdType = 4, CmdEvent = 6, CmdVoiceID = 6, CmdMicAction = 6, CmdButtonMask = 10;
} // namespace ActionRecOffset

class TmcDeviceAction;
class TmcDeviceActions;

// A process-unique, never-zero 32-bit identity for a product or an action: an address cut to
// 32 bits could repeat on a 64-bit system.
std::uint32_t NewObjectUid();

// Told before an action is torn down, so that holders of the action can let go of it.
class TmcDeviceActionNotifier {
public:
    virtual void ActionDestroying(TmcDeviceAction *AAction) = 0;

protected:
    ~TmcDeviceActionNotifier() = default;
};

class TmcDeviceAction {
public:
    // Deleting an action tells its observers and takes it out of its list.
    ~TmcDeviceAction();
    void Destroy() { delete this; }

    TmcDeviceAction(const TmcDeviceAction &) = delete;
    TmcDeviceAction &operator=(const TmcDeviceAction &) = delete;

    const TmcDeviceActionRec &Rec() const { return FRec; }
    TmcDeviceActions *ActionList() const { return FActionList; }
    std::uint32_t Uid() const { return FUid; }

    int ObjectType() const;
    int ObjectIndex() const;
    void SetObjectIndex(int Value);
    int EventType() const;
    void SetEventType(int Value);
    int ActionType() const;
    void SetActionType(int Value);

    int KBLength() const;
    void SetKBLength(int Value);
    // Index 0..4; any other index throws "Index of array KBKeys out of bounds".
    int KBKeys(int Index) const;
    void SetKBKeys(int Index, int Value);
    int KBOperation() const;
    void SetKBOperation(int Value);

    int MouseButton() const;
    void SetMouseButton(int Value);
    int MouseX() const;
    void SetMouseX(int Value);
    int MouseY() const;
    void SetMouseY(int Value);
    int MouseZ() const;
    void SetMouseZ(int Value);

    int JoyThrottle() const;
    int JoyX() const;
    int JoyY() const;
    int JoyButtons() const;

    int LedIndex() const;
    void SetLedIndex(int Value);
    int LedColor() const;
    void SetLedColor(int Value);
    int LedBlinkRate() const;
    void SetLedBlinkRate(int Value);

    int VolMicAction() const;
    void SetVolMicAction(int Value);
    int VolSpeakerAction() const;
    void SetVolSpeakerAction(int Value);
    // A step up is kept in one byte and a step down in the next; reads as signed.
    int VolMicIncrement() const;
    void SetVolMicIncrement(int Value);
    int VolSpeakerIncrement() const;
    void SetVolSpeakerIncrement(int Value);
    int VolMicLevel() const;
    void SetVolMicLevel(int Value);
    int VolSpeakerLevel() const;
    void SetVolSpeakerLevel(int Value);

    int CmdType() const;
    void SetCmdType(int Value);
    int CmdVoiceID() const;
    void SetCmdVoiceID(int Value);
    int CmdButtonEvent() const;
    void SetCmdButtonEvent(int Value);
    int CmdMicAction() const;
    void SetCmdMicAction(int Value);
    int CmdButtonMask() const;
    void SetCmdButtonMask(int Value);
    // 1 + the lowest set bit of the mask, 0 for no bit; setting 1..16 selects that one button.
    int CmdButtonIndex() const;
    void SetCmdButtonIndex(int Value);

    const QString &DataStr() const { return FDataStr; }
    // Keeps only the characters a string action can type.
    void SetDataStr(const QString &Value);

    QString EventDesc() const;
    QString ActionDesc() const;
    QString ObjectDesc() const;
    QString ObjectName() const;
    QString ActionDetail() const;
    QString AsString() const;
    static QString BuildObjectName(int AObj, int AIdx);

    // Position in the owning list, -1 without one.
    int Index() const;

    int NumberOfStringActions() const;
    int RecordSize() const;
    // Writes the device form (RecordSize bytes) and returns its length.
    int WriteBuffer(std::span<std::uint8_t> Buf) const;

    void AddDestroyNotification(TmcDeviceActionNotifier *ANotifier);
    void RemoveDestroyNotification(TmcDeviceActionNotifier *ANotifier);

private:
    friend class TmcDeviceActions;
    TmcDeviceAction(TmcDeviceActions *AActionList, std::uint8_t AObjectType);

    void setByte(int Offset, int Value);
    int byte(int Offset) const { return FRec[Offset]; }
    int signedStep(int IncOffset) const;
    void setSignedStep(int IncOffset, int Value);

    const std::uint32_t FUid = NewObjectUid();
    TmcDeviceActionRec FRec{};
    QString FDataStr;
    TmcDeviceActions *FActionList = nullptr;
    std::vector<TmcDeviceActionNotifier *> FNotifiers;
};

// The profile file: a 76-byte header, then the raw form of a list.
namespace ProfileFile {
constexpr int HeaderSize = 76;
constexpr int SignatureSize = 20;
constexpr int DataSizeOffset = 20;
constexpr char Signature[] = "__ActionTable__";
} // namespace ProfileFile

// A profile file's bytes: the header, then the raw action data as GetRawData gives it.
QByteArray ProfileFileBytes(const QByteArray &RawData);

// An ordered list of actions that owns them. Loading joins the records of a text back into
// one string action.
class TmcDeviceActions {
public:
    TmcDeviceActions() = default;
    ~TmcDeviceActions();
    TmcDeviceActions(const TmcDeviceActions &) = delete;
    TmcDeviceActions &operator=(const TmcDeviceActions &) = delete;

    TmcDeviceAction *Add(std::uint8_t AObjectType);
    // Throws EListError for an index outside the list.
    void Exchange(int Index1, int Index2);
    void Clear();
    TmcDeviceAction *GetItem(int Index) const;
    TmcDeviceAction *Items(int Index) const { return GetItem(Index); }
    int Count() const { return static_cast<int>(FIntActions.size()); }
    int IndexOf(const TmcDeviceAction *AAction) const;

    // Device records the list needs, without the closing zero block.
    int DeviceActionCount() const;

    QByteArray GetRawData() const;
    // Null or invalid clears the list, a byte array is loaded, anything else is ignored.
    void SetRawData(const QVariant &AData);

    // Replaces the file atomically; throws EFileError when it cannot be written.
    void SaveToFile(const QString &AFileName) const;
    // Throws EFileError when the file cannot be opened; a damaged file leaves the list as is.
    void LoadFromFile(const QString &AFileName);
    void LoadFromStream(QIODevice &AStream);

    int GetDataSize() const;
    int WriteToBuffer(std::span<std::uint8_t> Buf) const;
    void LoadFromBuffer(std::span<const std::uint8_t> Data);
    TmcDeviceAction *AddRecord(const TmcDeviceActionRec &Rec);
    void MergeStringActions();

private:
    friend class TmcDeviceAction;
    void Remove(TmcDeviceAction *AAction);
    void checkIndex(int Index) const;

    std::vector<TmcDeviceAction *> FIntActions;
};

} // namespace kesto
