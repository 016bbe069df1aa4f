/*
 * Turns the numeric codes of action records into names and one-line descriptions for display. The
 * name lookups go through nameAt, which returns an empty string for any out-of-range code.
 * ActionDetailText dispatches on the action type to a helper that reads the fields that type uses
 * from the TmcDeviceAction.
 */
#include "umcActionTexts.h"

#include "umcActions.h"
#include "umcConsts.h"

#include <QStringList>
#include <bit>

namespace kesto {

namespace {

QString nameAt(const char *const *names, int count, int index)
{
    return index >= 0 && index < count ? QString::fromLatin1(names[index]) : QString();
}

// Taking the array by reference makes N the array's real length, so the bound follows any change
// to the table.
template <int N>
QString nameAt(const char *const (&names)[N], int index)
{
    return nameAt(names, N, index);
}

// Index 0 is empty, so code 0 has no name.
constexpr const char *kObjectNames[] = {"", "Button", "Mic", "Speaker", "LED", "System", "SysAudio", "Barcode", "DSP", "FreeMem"};

constexpr const char *kEventNames[] = {"",     "Press", "Release", "Double click", "Volume change", "Mic Mute", "Mic Unmute",
                                       "Plug", "Unplug", "Click",  "Init",         "Hold",          "Hold End"};

constexpr const char *kLedColorNames[] = {"Off", "Blue", "Green", "Cyan", "Red", "Magenta", "Yellow", "White"};

constexpr const char *kMicModeNames[] = {"(no action)", "On", "Off", "Sleep"};

// Volume phrases by TVolumeActionType, 1..4.
constexpr const char *kMicVolumeTexts[] = {"", "Mute microphone ", "Unmute microphone ", "Mute Toggle ", "Set mic level "};
constexpr const char *kSpeakerVolumeTexts[] = {"", "Mute speaker ", "Unmute speaker ", "Speaker Toggle ", "Set speaker level "};

QString keyboardDetail(const TmcDeviceAction &a)
{
    switch (a.KBOperation()) {
    case koPress:
        return QStringLiteral("Keyboard Action (Key Down)");
    case koReleaseAll:
        return QStringLiteral("Keyboard Action (Release All)");
    default:
        return QStringLiteral("Keyboard Action (Key Click)");
    }
}

QString joystickDetail(const TmcDeviceAction &a)
{
    // Only the low 16 bits count, and only the lowest set button is named: buttons 0x0006 gives
    // countr_zero 1, so the text says "button2".
    const auto buttons = static_cast<std::uint16_t>(a.JoyButtons());
    QString text = buttons != 0
        ? QStringLiteral("Send button%1 click msg to host").arg(1 + std::countr_zero(buttons))
        : QStringLiteral("Send buttons released msg to host");
    if (a.JoyX() > 0)
        text += QStringLiteral(", right %1").arg(a.JoyX());
    else if (a.JoyX() < 0)
        text += QStringLiteral(", left %1").arg(a.JoyX());
    if (a.JoyY() > 0)
        text += QStringLiteral(", up %1").arg(a.JoyY());
    else if (a.JoyY() < 0)
        text += QStringLiteral(", down %1").arg(a.JoyY());
    return text;
}

QString ledDetail(const TmcDeviceAction &a)
{
    // LED indices are shown one-based: LedIndex 0 reads "LED1".
    QString text = a.LedColor() != lcOff
        ? QStringLiteral("Turn on LED %1 set color to %2").arg(a.LedIndex() + 1).arg(LedColorName(a.LedColor()))
        : QStringLiteral("Turn LED%1 off").arg(a.LedIndex() + 1);
    if (a.LedBlinkRate() != 0)
        text += QStringLiteral(", Blink rate %1").arg(a.LedBlinkRate());
    return text;
}

QString volumeDetail(const TmcDeviceAction &a)
{
    // The single space is the result when no mic or speaker phrase applies; a mic phrase replaces
    // it, and a speaker phrase is appended after it.
    QString text = QStringLiteral(" ");
    // The range is checked before indexing, so codes outside vtMute..vtSetLevel never index the
    // five-entry tables.
    if (a.VolMicAction() >= vtMute && a.VolMicAction() <= vtSetLevel)
        text = QString::fromLatin1(kMicVolumeTexts[a.VolMicAction()]);
    if (a.VolSpeakerAction() >= vtMute && a.VolSpeakerAction() <= vtSetLevel)
        text += QString::fromLatin1(kSpeakerVolumeTexts[a.VolSpeakerAction()]);
    // Increment phrases are appended without a separator, and only the sign of the step matters,
    // not its size.
    if (a.VolMicIncrement() > 0)
        text += QStringLiteral("Increase mic volume");
    else if (a.VolMicIncrement() < 0)
        text += QStringLiteral("Decrease mic volume");
    if (a.VolSpeakerIncrement() > 0)
        text += QStringLiteral("Increase speaker volume");
    else if (a.VolSpeakerIncrement() < 0)
        text += QStringLiteral("Decrease speaker volume");
    return text;
}

QString commandDetail(const TmcDeviceAction &a)
{
    // Command types other than voice command and mic control give an empty description.
    switch (a.CmdType()) {
    case ct_VoiceCommand:
        return QStringLiteral("Exec Voice Command #%1").arg(a.CmdVoiceID());
    case ct_MicControl:
        return QStringLiteral("Set Speech Engine Mic to ") + MicModeName(a.CmdMicAction());
    default:
        return {};
    }
}

} // namespace

QString ObjectTypeName(int ObjectType) { return nameAt(kObjectNames, ObjectType); }

QString EventTypeName(int EventType)
{
    // et_All is named before the table lookup.
    if (EventType == et_All)
        return QStringLiteral("All");
    return nameAt(kEventNames, EventType);
}

QString ActionTypeName(int ActionType)
{
    // Masking drops bit 7, so a code with that bit set names the same type as the code without it.
    switch (ActionType & 0x7F) {
    case at_Keyboard:
        return QStringLiteral("Keyboard");
    case at_Mouse:
        return QStringLiteral("Mouse");
    case at_Joystick:
        return QStringLiteral("Joystick");
    case at_String:
        return QStringLiteral("String");
    case at_Led:
        return QStringLiteral("Led");
    case at_Volume:
        return QStringLiteral("Volume");
    case at_Command:
        return QStringLiteral("Voice Command");
    case at_DSP:
        return QStringLiteral("DSP");
    default:
        return {};
    }
}

QString LedColorName(int Color) { return nameAt(kLedColorNames, Color); }

QString MicModeName(int Mode) { return nameAt(kMicModeNames, Mode); }

QString ActionDetailText(const TmcDeviceAction &Action)
{
    // The switch uses the full byte, unlike ActionTypeName, so a type with bit 7 set yields an
    // empty string unless it equals one of the listed cases.
    switch (Action.ActionType()) {
    case at_None:
        return QStringLiteral("No action");
    case at_Keyboard:
        return keyboardDetail(Action);
    case at_Mouse:
        return QStringLiteral("Mouse Action");
    case at_Joystick:
        return joystickDetail(Action);
    case at_String:
        return QStringLiteral("String Action");
    case at_Led:
        return ledDetail(Action);
    case at_Volume:
        return volumeDetail(Action);
    case at_Command:
        return commandDetail(Action);
    case at_LastAction:
        return QStringLiteral("Last Action");
    default:
        return {};
    }
}

} // namespace kesto
