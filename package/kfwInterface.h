// The firmware package interface, shared by the package modules (*.kfw) and the program that
// loads them: the version record, one revision-history entry, the three exported functions'
// types and their names. The records cross the module boundary as packed little-endian
// bytes; they are always encoded and decoded field by field, never by casting a buffer.
// Header only and free of Qt: the package modules link nothing of the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kesto {

constexpr std::size_t FWInfoSize = 18;
constexpr std::size_t RevHistorySize = 260;
constexpr std::size_t RevMsgSize = 256;            // length byte + up to 255 characters
constexpr std::size_t RevHistoryHeaderSize = 4;    // RevMaj, RevMin, RevBld
constexpr std::size_t RevMsgMaxLength = RevMsgSize - 1;

// The bytes as they cross the module boundary. Plain byte arrays: no alignment, no padding.
extern "C" {
struct TFWInfoBytes {
    std::uint8_t Bytes[FWInfoSize];
};
struct TRevHistoryBytes {
    std::uint8_t Bytes[RevHistorySize];
};
}
static_assert(sizeof(TFWInfoBytes) == 18 && alignof(TFWInfoBytes) == 1);
static_assert(sizeof(TRevHistoryBytes) == 260 && alignof(TRevHistoryBytes) == 1);

using PFWInfo = TFWInfoBytes *;
using PRevHistory = TRevHistoryBytes *;

// The version record of a package (offsets in the comments).
struct TFWInfo {
    std::uint16_t VID = 0;      // 0
    std::uint16_t PID = 0;      // 2  application mode
    std::uint16_t BLPID = 0;    // 4  the same device in its bootloader
    std::uint16_t RevMsgs = 0;  // 6  entries in the revision history
    std::uint8_t VersMaj = 0;   // 8
    std::uint8_t VersMin = 0;   // 9
    std::uint16_t VersBld = 0;  // 10
    std::uint16_t RelYear = 0;  // 12 four digits
    std::uint16_t RelMonth = 0; // 14 1..12
    std::uint16_t RelDay = 0;   // 16 1..31

    bool operator==(const TFWInfo &) const = default;
};

// One revision-history entry. RevMsg holds 8-bit characters in the system's single-byte
// code page; on the wire it is a length byte and that many characters (at most 255).
struct TRevHistory {
    std::uint8_t RevMaj = 0;  // 0
    std::uint8_t RevMin = 0;  // 1
    std::uint16_t RevBld = 0; // 2
    std::string RevMsg;       // 4  length byte, then the characters

    bool operator==(const TRevHistory &) const = default;
};

namespace kfw_detail {
constexpr void putU16(std::uint8_t *b, std::size_t off, std::uint16_t v)
{
    b[off] = static_cast<std::uint8_t>(v);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr std::uint16_t getU16(const std::uint8_t *b, std::size_t off)
{
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
} // namespace kfw_detail

// Writes all ten fields: the whole 18 bytes.
constexpr void encodeFWInfo(const TFWInfo &info, TFWInfoBytes &out)
{
    using namespace kfw_detail;
    putU16(out.Bytes, 0, info.VID);
    putU16(out.Bytes, 2, info.PID);
    putU16(out.Bytes, 4, info.BLPID);
    putU16(out.Bytes, 6, info.RevMsgs);
    out.Bytes[8] = info.VersMaj;
    out.Bytes[9] = info.VersMin;
    putU16(out.Bytes, 10, info.VersBld);
    putU16(out.Bytes, 12, info.RelYear);
    putU16(out.Bytes, 14, info.RelMonth);
    putU16(out.Bytes, 16, info.RelDay);
}

constexpr TFWInfo decodeFWInfo(const TFWInfoBytes &in)
{
    using namespace kfw_detail;
    TFWInfo info;
    info.VID = getU16(in.Bytes, 0);
    info.PID = getU16(in.Bytes, 2);
    info.BLPID = getU16(in.Bytes, 4);
    info.RevMsgs = getU16(in.Bytes, 6);
    info.VersMaj = in.Bytes[8];
    info.VersMin = in.Bytes[9];
    info.VersBld = getU16(in.Bytes, 10);
    info.RelYear = getU16(in.Bytes, 12);
    info.RelMonth = getU16(in.Bytes, 14);
    info.RelDay = getU16(in.Bytes, 16);
    return info;
}

// Writes the version, the length byte and exactly that many characters; the bytes after the
// note are left as they were. A note longer than 255 characters is cut at 255. Returns the
// number of bytes written.
constexpr std::size_t encodeRevHistory(std::uint8_t maj, std::uint8_t min, std::uint16_t bld, std::string_view note,
                                       TRevHistoryBytes &out)
{
    const std::size_t len = note.size() < RevMsgMaxLength ? note.size() : RevMsgMaxLength;
    out.Bytes[0] = maj;
    out.Bytes[1] = min;
    kfw_detail::putU16(out.Bytes, 2, bld);
    out.Bytes[RevHistoryHeaderSize] = static_cast<std::uint8_t>(len);
    for (std::size_t i = 0; i < len; ++i)
        out.Bytes[RevHistoryHeaderSize + 1 + i] = static_cast<std::uint8_t>(note[i]);
    return RevHistoryHeaderSize + 1 + len;
}

inline std::size_t encodeRevHistory(const TRevHistory &entry, TRevHistoryBytes &out)
{
    return encodeRevHistory(entry.RevMaj, entry.RevMin, entry.RevBld, entry.RevMsg, out);
}

// Reads the note by its length byte; whatever follows it in the field is ignored.
inline TRevHistory decodeRevHistory(const TRevHistoryBytes &in)
{
    TRevHistory entry;
    entry.RevMaj = in.Bytes[0];
    entry.RevMin = in.Bytes[1];
    entry.RevBld = kfw_detail::getU16(in.Bytes, 2);
    const std::size_t len = in.Bytes[RevHistoryHeaderSize];
    const std::uint8_t *chars = in.Bytes + RevHistoryHeaderSize + 1;
    entry.RevMsg.assign(chars, chars + len);
    return entry;
}

// The exports. MyID is the caller's 16-bit identifier in a 32-bit slot; the package ignores it.
extern "C" {
// 1, and Info holds the version record.
using TGetVersInfo = std::int32_t (*)(std::uint32_t MyID, PFWInfo Info);
// 1 and the entry StrIx copied, or -1 (nothing written) when StrIx is not below RevMsgs.
using TGetVersString = std::int32_t (*)(std::uint32_t MyID, std::uint16_t StrIx, PRevHistory RevHis);
// Bytes copied from offset Disp (min(BufLen, size - Disp)), or -1 when Disp lies beyond the image.
using TGetData = std::int32_t (*)(std::uint32_t MyID, std::int32_t Disp, std::int32_t BufLen, std::uint8_t *Buf);
}

constexpr const char *GetVersInfoExport = "GetVersInfo";
constexpr const char *GetVersStringExport = "GetVersString";
constexpr const char *GetDataExport = "GetData";

// Package files carry this extension; the program looks for "*.kfw".
constexpr const char *PackageExtension = ".kfw";

} // namespace kesto
