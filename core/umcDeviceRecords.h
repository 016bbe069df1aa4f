// The records that travel between host and device: the command record of every feature
// report, the 8-byte input report, the capability and microcontroller answers. Packed,
// little-endian; each has an explicit codec.
#pragma once

#include <QUuid>
#include <array>
#include <cstdint>
#include <span>

namespace kesto {

// Status byte of a command answer.
enum TRetCode : std::uint8_t { rcDone = 0, rcBusy = 1, rcParamError = 2, rcFault = 3 };

constexpr int ParamRecHeaderSize = 8;
constexpr int ParamRecDataSize = 256;
constexpr int ParamRecSize = ParamRecHeaderSize + ParamRecDataSize; // 264
// One report id byte in front of the record: the longest feature report that carries commands.
constexpr int MaxFeatureReportSize = ParamRecSize + 1;

using TDataPayload = std::array<std::uint8_t, ParamRecDataSize>;
using TParamRecImage = std::array<std::uint8_t, ParamRecSize>;

struct TParamRec {
    std::uint8_t Command = 0; // also called FeatureData
    std::uint8_t RetCode = 0;
    std::uint16_t Param1 = 0;
    std::uint32_t Param2 = 0;
    TDataPayload Data{};

    // A cleared record with its command set.
    static TParamRec cleared(std::uint8_t command)
    {
        TParamRec r;
        r.Command = command;
        return r;
    }
    bool operator==(const TParamRec &) const = default;
};

TParamRecImage encodeParamRec(const TParamRec &rec);
TParamRec decodeParamRec(std::span<const std::uint8_t, ParamRecSize> image);

// The input report after its id byte, and the payload of a command action.
constexpr int JoystickReportSize = 8;
using TJoystickReportImage = std::array<std::uint8_t, JoystickReportSize>;

struct TJoystickReports {
    std::uint16_t CmdType = 0; // TCommandType
    // ct_JoystickButton: ButtonCmd
    std::uint16_t Event = 0;
    std::uint16_t Reserved = 0;
    std::int16_t BtnMask = 0;

    // The overlays of the other command types share the bytes after CmdType.
    std::int16_t CommandID() const { return static_cast<std::int16_t>(Event); }    // ct_VoiceCommand
    std::uint8_t ControlType() const { return static_cast<std::uint8_t>(Event); } // ct_MicControl

    static TJoystickReports button(std::uint16_t event, std::int16_t mask);
    static TJoystickReports voiceCommand(std::int16_t commandId);
    static TJoystickReports micControl(std::uint8_t mode);
    bool operator==(const TJoystickReports &) const = default;
};

TJoystickReportImage encodeJoystickReport(const TJoystickReports &rep);
TJoystickReports decodeJoystickReport(std::span<const std::uint8_t, JoystickReportSize> image);

enum TDevCapFeature : std::uint8_t {
    cfBarcode = 0,
    cfJoystick = 1,
    cfTrackball = 2,
    cfSpeaker = 3,
    cfMicrophone = 4,
    cfExternalSpeaker = 5,
    cfExternalMic = 6,
    cfDSPCoProc = 7,
    cfDSP = 8,
};

constexpr int DevCapabilityRecSize = 12;

struct TDevCapabilityRec {
    std::uint8_t CapVersion = 0;
    std::uint8_t IsBootloader = 0;
    std::uint8_t NumMicChannels = 0;
    std::uint8_t NumSpkChannels = 0;
    std::uint8_t NumLeds = 0;
    std::uint32_t LedColors = 0;
    std::uint8_t NumButtons = 0;
    std::uint16_t Features = 0; // bit n = TDevCapFeature n

    bool hasFeature(TDevCapFeature f) const { return (Features >> f) & 1u; }
    bool operator==(const TDevCapabilityRec &) const = default;
};

std::array<std::uint8_t, DevCapabilityRecSize> encodeDevCapabilityRec(const TDevCapabilityRec &rec);
TDevCapabilityRec decodeDevCapabilityRec(std::span<const std::uint8_t, DevCapabilityRecSize> image);

constexpr int MCUInfoRecSize = 18;

struct TMCUInfoRec {
    QUuid MCUSerialNo;
    std::uint16_t MCUPartNo = 0;
    bool operator==(const TMCUInfoRec &) const = default;
};

std::array<std::uint8_t, MCUInfoRecSize> encodeMCUInfoRec(const TMCUInfoRec &rec);
TMCUInfoRec decodeMCUInfoRec(std::span<const std::uint8_t, MCUInfoRecSize> image);

} // namespace kesto
