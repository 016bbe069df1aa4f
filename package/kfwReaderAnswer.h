// The answer of the package reader (kesto-kfw-reader) to the program, on the reader's
// standard output: a header, then records, each a type byte and a 32-bit little-endian
// length before its bytes. Shared by the reader, which writes it, and the program, which
// parses it strictly. No Qt: the reader links nothing but the C and C++ libraries.
//
//   header   "KFWA" and the format version (16 bits)
//   Info     the package's version record as it gave it (FWInfoSize bytes), first
//   History  one revision-history record as it gave it (RevHistorySize bytes), in order
//   Image    the next piece of the image (1..ImageRecordMax bytes)
//   End      no bytes; nothing may follow
//   Failure  why the package could not be read (text, 1..FailureMax bytes), after any of
//            the records above; only End may follow
#pragma once

#include "kfwInterface.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesto::kfwreader {

inline constexpr std::array<std::uint8_t, 4> Magic{'K', 'F', 'W', 'A'};
inline constexpr std::uint16_t FormatVersion = 1;
inline constexpr std::size_t HeaderSize = Magic.size() + 2;
inline constexpr std::size_t RecordHeaderSize = 5;

enum class Record : std::uint8_t { Info = 1, History = 2, Image = 3, End = 4, Failure = 5 };

// StrIx is 16 bits wide: a package cannot list more entries than that.
inline constexpr std::size_t HistoryMax = 65536;
// Far above any flash area of the catalogue; an image export that never ends stops here.
inline constexpr std::size_t ImageMax = 16u << 20;
inline constexpr std::size_t ImageRecordMax = 64u << 10;
inline constexpr std::size_t FailureMax = 1024;

// The largest answer a well-behaved reader writes: a longer one is cut off unread.
inline constexpr std::size_t AnswerMax = HeaderSize + RecordHeaderSize + FWInfoSize + HistoryMax * (RecordHeaderSize + RevHistorySize)
                                         + (ImageMax / ImageRecordMax + 1) * RecordHeaderSize + ImageMax
                                         + RecordHeaderSize;

// The caller identifier passed in every call into a package; packages do not examine it.
inline constexpr std::uint32_t CallerID = 0x4B4D;
// The image is asked for in pieces of this size.
inline constexpr std::int32_t DataChunk = 256;

// The writer's side: the header, then each record.
inline void AppendHeader(std::vector<std::uint8_t> &out)
{
    out.insert(out.end(), Magic.begin(), Magic.end());
    out.push_back(static_cast<std::uint8_t>(FormatVersion));
    out.push_back(static_cast<std::uint8_t>(FormatVersion >> 8));
}

inline void AppendRecord(std::vector<std::uint8_t> &out, Record type, const void *data, std::size_t length)
{
    out.push_back(static_cast<std::uint8_t>(type));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (length > 0)
        out.insert(out.end(), bytes, bytes + length);
}

} // namespace kesto::kfwreader
