// Where a firmware image of ours says which version it is, so that whoever holds the image
// (the simulated bootloader after a download, a test) can tell without the package.
// An image starts with an ARM Cortex-M vector table of VectorCount words and is placed at
// ApplicationBase in flash; right after the table sits the version record:
//   offset 0xC0: "KFWV", major (u8), minor (u8), build (u16 little-endian)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kesto {

constexpr std::uint32_t ApplicationBase = 0x4000;  // flash address of the image's first byte
constexpr std::size_t VectorCount = 48;            // 16 core exceptions + 32 interrupts
constexpr std::size_t ImageVersionOffset = VectorCount * 4; // 0xC0
constexpr std::size_t ImageVersionSize = 8;
constexpr std::uint8_t ImageVersionMagic[4] = {'K', 'F', 'W', 'V'};

struct TImageVersion {
    std::uint8_t Major = 0;
    std::uint8_t Minor = 0;
    std::uint16_t Build = 0;

    bool operator==(const TImageVersion &) const = default;
};

// The version the image carries, or nothing when it is too short or the magic is missing.
inline std::optional<TImageVersion> readImageVersion(std::span<const std::uint8_t> image)
{
    if (image.size() < ImageVersionOffset + ImageVersionSize)
        return std::nullopt;
    const auto rec = image.subspan(ImageVersionOffset, ImageVersionSize);
    for (std::size_t i = 0; i < 4; ++i)
        if (rec[i] != ImageVersionMagic[i])
            return std::nullopt;
    return TImageVersion{rec[4], rec[5], static_cast<std::uint16_t>(rec[6] | (rec[7] << 8))};
}

inline void writeImageVersion(std::span<std::uint8_t> image, const TImageVersion &v)
{
    auto rec = image.subspan(ImageVersionOffset, ImageVersionSize);
    for (std::size_t i = 0; i < 4; ++i)
        rec[i] = ImageVersionMagic[i];
    rec[4] = v.Major;
    rec[5] = v.Minor;
    rec[6] = static_cast<std::uint8_t>(v.Build);
    rec[7] = static_cast<std::uint8_t>(v.Build >> 8);
}

} // namespace kesto
