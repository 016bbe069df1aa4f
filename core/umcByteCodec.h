// Little-endian field access on device records. Records are always encoded and decoded
// field by field so that the host's layout and alignment never leak onto the wire.
#pragma once

#include <QUuid>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kesto {

inline std::uint8_t getU8(std::span<const std::uint8_t> b, std::size_t off) { return b[off]; }

inline std::uint16_t getU16(std::span<const std::uint8_t> b, std::size_t off)
{
    // Each byte is promoted to int and the low byte comes first, so the bytes 0x34, 0x12 read as
    // 0x1234; off + 1 must lie inside the span.
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

inline std::int16_t getI16(std::span<const std::uint8_t> b, std::size_t off)
{
    // Converts the unsigned value to its two's-complement reading, so 0xFFFF gives -1.
    return static_cast<std::int16_t>(getU16(b, off));
}

inline std::uint32_t getU32(std::span<const std::uint8_t> b, std::size_t off)
{
    // Each byte is widened to 32 bits before shifting, so the shift by 24 cannot overflow a signed
    // int when the top byte is 0x80 or more.
    return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8)
        | (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

inline std::int32_t getI32(std::span<const std::uint8_t> b, std::size_t off)
{
    return static_cast<std::int32_t>(getU32(b, off));
}

inline std::uint64_t getU64(std::span<const std::uint8_t> b, std::size_t off)
{
    // The low 32 bits sit at off and the high 32 bits at off + 4.
    return static_cast<std::uint64_t>(getU32(b, off)) | (static_cast<std::uint64_t>(getU32(b, off + 4)) << 32);
}

// Reuses the eight stored bytes as the double's bit pattern, without any numeric conversion.
inline double getF64(std::span<const std::uint8_t> b, std::size_t off) { return std::bit_cast<double>(getU64(b, off)); }

inline void putU8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) { b[off] = v; }

inline void putU16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v)
{
    // The casts keep only the low 8 bits of each shifted value.
    b[off] = static_cast<std::uint8_t>(v);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putI16(std::span<std::uint8_t> b, std::size_t off, std::int16_t v) { putU16(b, off, static_cast<std::uint16_t>(v)); }

inline void putU32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v)
{
    // Byte i gets bits 8*i..8*i+7, so 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void putI32(std::span<std::uint8_t> b, std::size_t off, std::int32_t v) { putU32(b, off, static_cast<std::uint32_t>(v)); }

inline void putU64(std::span<std::uint8_t> b, std::size_t off, std::uint64_t v)
{
    putU32(b, off, static_cast<std::uint32_t>(v));
    putU32(b, off + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void putF64(std::span<std::uint8_t> b, std::size_t off, double v) { putU64(b, off, std::bit_cast<std::uint64_t>(v)); }

inline void getBytes(std::span<const std::uint8_t> b, std::size_t off, std::span<std::uint8_t> out)
{
    // Copies out.size() bytes; the caller must make sure off + out.size() does not pass the end of
    // b.
    std::memcpy(out.data(), b.data() + off, out.size());
}

inline void putBytes(std::span<std::uint8_t> b, std::size_t off, std::span<const std::uint8_t> in)
{
    std::memcpy(b.data() + off, in.data(), in.size());
}

// GUIDs on the wire: a 32-bit and two 16-bit little-endian numbers, then 8 bytes.
inline QUuid getGuid(std::span<const std::uint8_t> b, std::size_t off)
{
    return QUuid(getU32(b, off), getU16(b, off + 4), getU16(b, off + 6), b[off + 8], b[off + 9], b[off + 10],
                 b[off + 11], b[off + 12], b[off + 13], b[off + 14], b[off + 15]);
}

inline void putGuid(std::span<std::uint8_t> b, std::size_t off, const QUuid &g)
{
    putU32(b, off, g.data1);
    putU16(b, off + 4, g.data2);
    putU16(b, off + 6, g.data3);
    // data4 is copied as is, so the GUID fills 16 bytes from off, the same layout getGuid reads.
    putBytes(b, off + 8, std::span<const std::uint8_t>(g.data4, 8));
}

} // namespace kesto
