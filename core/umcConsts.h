// Numbers shared by the device, the host and the kit: USB identity, command codes and the
// enumerations of the action record. The kit publishes the same numbers.
#pragma once

#include <cstdint>

namespace kesto {

// The vendor half of the USB identity; the kit publishes the same number, so host, device and kit
// have to change it together.
constexpr std::uint16_t KestoVendorID = 0x2E5A;

// Feature-report command codes.
enum TDeviceCommand : std::uint8_t {
    // Each code travels in the Command byte of a TParamRec; the numbering has gaps, and codes
    // missing from the run are not named here.
    cmdRestart = 0x01,
    cmdGetVersion = 0x03,
    cmdReadActions = 0x04,
    cmdWriteActions = 0x05,
    cmdStoreActions = 0x06,
    cmdBeginDownload = 0x0C,
    cmdWriteFlashBlock = 0x0D,
    cmdEnterBootloader = 0x11,
    cmdRestoreFactoryActions = 0x13,
    cmdWriteDevDetails = 0x1A,
    cmdReadDevDetails = 0x1B,
    cmdGetCapabilities = 0x1F,
    cmdExecuteAction = 0x20,
    cmdGetMCUInfo = 0x24,
};

enum TObjectType : std::uint8_t {
    ot_none = 0,
    ot_Button = 1,
    ot_Mic = 2,
    ot_Speaker = 3,
    ot_LED = 4,
    ot_System = 5,
    ot_USBAudio = 6,
    ot_Barcode = 7,
    ot_DSP = 8,
    ot_Free = 9,
};

enum TEventType : std::uint8_t {
    et_None = 0,
    et_Press = 1,
    et_Release = 2,
    et_DblClick = 3,
    et_VolChange = 4,
    et_Mute = 5,
    et_Unmute = 6,
    et_Plug = 7,
    et_Unplug = 8,
    et_Click = 9,
    et_Init = 10,
    et_Hold = 11,
    et_HoldEnd = 12,
    // et_All takes the top value of the byte, well apart from the run 0 to 12 above.
    et_All = 255,
};

enum TActionType : std::uint8_t {
    at_None = 0,
    at_Keyboard = 1,
    at_Mouse = 2,
    at_Joystick = 3,
    at_String = 4,
    at_Led = 5,
    at_Volume = 6,
    at_CodecScript = 7,
    at_MouseClick = 8,
    at_Command = 9,
    // The numbering jumps from 9 to 18 here; since the device and the kit share these numbers,
    // they stay as they are rather than being renumbered.
    at_Wildcard = 18,
    at_DSP = 19,
    at_LastAction = 20,
};

enum TKeyboardModifiers : std::uint8_t {
    kbm_LeftCtrl = 0,
    kbm_LeftShift = 1,
    kbm_LeftAlt = 2,
    kbm_LeftGUI = 3,
    kbm_RightCtrl = 4,
    kbm_RightShift = 5,
    kbm_RightAlt = 6,
    kbm_RightGUI = 7,
};

enum TKeyboardOperation : std::uint8_t { koClick = 0, koPress = 1, koReleaseAll = 2 };

enum TMouseButton : std::uint8_t { mb_None = 0, mb_Left = 1, mb_Center = 2, mb_Right = 3 };

enum TLedColor : std::uint8_t {
    // The colors 3, 5, 6 and 7 are bitwise ORs of 1, 2 and 4: lcCyan 3 = lcBlue 1 | lcGreen 2, and
    // lcWhite 7 is all three.
    lcOff = 0,
    lcBlue = 1,
    lcGreen = 2,
    lcCyan = 3,
    lcRed = 4,
    lcMagenta = 5,
    lcYellow = 6,
    lcWhite = 7,
};

enum TVolumeActionType : std::uint8_t { vtNone = 0, vtMute = 1, vtUnmute = 2, vtToggle = 3, vtSetLevel = 4 };

// Sixteen bits wide, unlike the other enumerations, to match the 16-bit CmdType field of the input
// report.
enum TCommandType : std::uint16_t { ct_JoystickButton = 0, ct_VoiceCommand = 1, ct_MicControl = 2 };

enum TSpeechRecEngMicModes : std::uint8_t { sreUnknown = 0, sreMicOn = 1, sreMicOff = 2, sreMicSleeping = 3 };

} // namespace kesto
