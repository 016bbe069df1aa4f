/*
 * Packs and unpacks the wire records at fixed byte offsets through the byte codec. Each encoder
 * fills a zeroed array field by field, and each decoder reads the same offsets from a span whose
 * extent is fixed at compile time, so a buffer of the wrong size does not compile. The
 * TJoystickReports factories fill CmdType and the Event slot that the other command types share.
 */
#include "umcDeviceRecords.h"

#include "umcByteCodec.h"
#include "umcConsts.h"

namespace kesto {

// Layout: Command at 0, RetCode at 1, Param1 at 2..3, Param2 at 4..7, and the 256 data bytes from
// 8, 264 in all.
TParamRecImage encodeParamRec(const TParamRec &rec)
{
    TParamRecImage b{};
    putU8(b, 0, rec.Command);
    putU8(b, 1, rec.RetCode);
    putU16(b, 2, rec.Param1);
    putU32(b, 4, rec.Param2);
    putBytes(b, ParamRecHeaderSize, rec.Data);
    return b;
}

TParamRec decodeParamRec(std::span<const std::uint8_t, ParamRecSize> image)
{
    const std::span<const std::uint8_t> b = image;
    TParamRec r;
    r.Command = getU8(b, 0);
    r.RetCode = getU8(b, 1);
    r.Param1 = getU16(b, 2);
    r.Param2 = getU32(b, 4);
    getBytes(b, ParamRecHeaderSize, r.Data);
    return r;
}

TJoystickReports TJoystickReports::button(std::uint16_t event, std::int16_t mask)
{
    TJoystickReports r;
    r.CmdType = ct_JoystickButton;
    r.Event = event;
    r.BtnMask = mask;
    return r;
}

TJoystickReports TJoystickReports::voiceCommand(std::int16_t commandId)
{
    TJoystickReports r;
    r.CmdType = ct_VoiceCommand;
    // A negative id keeps its 16-bit pattern: -1 is stored as 0xFFFF, and CommandID casts it back
    // to -1.
    r.Event = static_cast<std::uint16_t>(commandId);
    return r;
}

TJoystickReports TJoystickReports::micControl(std::uint8_t mode)
{
    TJoystickReports r;
    r.CmdType = ct_MicControl;
    // The mode fills the low byte of Event; ControlType reads only that byte back.
    r.Event = mode;
    return r;
}

TJoystickReportImage encodeJoystickReport(const TJoystickReports &rep)
{
    TJoystickReportImage b{};
    putU16(b, 0, rep.CmdType);
    putU16(b, 2, rep.Event);
    putU16(b, 4, rep.Reserved);
    putI16(b, 6, rep.BtnMask);
    return b;
}

TJoystickReports decodeJoystickReport(std::span<const std::uint8_t, JoystickReportSize> image)
{
    const std::span<const std::uint8_t> b = image;
    TJoystickReports r;
    r.CmdType = getU16(b, 0);
    r.Event = getU16(b, 2);
    r.Reserved = getU16(b, 4);
    r.BtnMask = getI16(b, 6);
    return r;
}

std::array<std::uint8_t, DevCapabilityRecSize> encodeDevCapabilityRec(const TDevCapabilityRec &rec)
{
    std::array<std::uint8_t, DevCapabilityRecSize> b{};
    putU8(b, 0, rec.CapVersion);
    putU8(b, 1, rec.IsBootloader);
    putU8(b, 2, rec.NumMicChannels);
    putU8(b, 3, rec.NumSpkChannels);
    putU8(b, 4, rec.NumLeds);
    // LedColors takes bytes 5..8 without alignment, so NumButtons lands at 9 and Features at
    // 10..11, twelve bytes in all.
    putU32(b, 5, rec.LedColors);
    putU8(b, 9, rec.NumButtons);
    putU16(b, 10, rec.Features);
    return b;
}

TDevCapabilityRec decodeDevCapabilityRec(std::span<const std::uint8_t, DevCapabilityRecSize> image)
{
    const std::span<const std::uint8_t> b = image;
    TDevCapabilityRec r;
    r.CapVersion = getU8(b, 0);
    r.IsBootloader = getU8(b, 1);
    r.NumMicChannels = getU8(b, 2);
    r.NumSpkChannels = getU8(b, 3);
    r.NumLeds = getU8(b, 4);
    r.LedColors = getU32(b, 5);
    r.NumButtons = getU8(b, 9);
    r.Features = getU16(b, 10);
    return r;
}

std::array<std::uint8_t, MCUInfoRecSize> encodeMCUInfoRec(const TMCUInfoRec &rec)
{
    std::array<std::uint8_t, MCUInfoRecSize> b{};
    putGuid(b, 0, rec.MCUSerialNo);
    // The 16 GUID bytes come first, so the part number takes bytes 16..17 of the 18.
    putU16(b, 16, rec.MCUPartNo);
    return b;
}

TMCUInfoRec decodeMCUInfoRec(std::span<const std::uint8_t, MCUInfoRecSize> image)
{
    const std::span<const std::uint8_t> b = image;
    return TMCUInfoRec{getGuid(b, 0), getU16(b, 16)};
}

} // namespace kesto
