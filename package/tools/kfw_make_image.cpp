// Makes a deterministic synthetic firmware image: an ARM Cortex-M vector table whose
// handlers point into the application area, the image's version record after the table
// (see kfwImage.h), a tight loop at every handler, and pseudo-random bytes elsewhere.
// The same arguments always give the same bytes.
//
//   kfw_make_image <output> <size> <major.minor.build> <seed>
#include "kfwImage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace kesto;

namespace {

constexpr std::uint32_t InitialStack = 0x20005000;  // top of 20 KB of RAM
constexpr std::size_t HandlerBase = 0x100;          // first handler, image offset
constexpr std::size_t HandlerStride = 8;
constexpr std::size_t DefaultHandler = HandlerBase + 16 * HandlerStride; // every interrupt
constexpr std::size_t MinimumSize = DefaultHandler + HandlerStride;

bool isReservedException(std::size_t i) { return (i >= 7 && i <= 10) || i == 13; }

void putU32(std::vector<std::uint8_t> &b, std::size_t off, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t thumbAddress(std::size_t offset) { return ApplicationBase + static_cast<std::uint32_t>(offset) + 1; }

bool parseVersion(const std::string &s, TImageVersion &v)
{
    unsigned maj = 0, min = 0, bld = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%u.%u.%u%c", &maj, &min, &bld, &tail) != 3 || maj > 255 || min > 255 || bld > 65535)
        return false;
    v = {static_cast<std::uint8_t>(maj), static_cast<std::uint8_t>(min), static_cast<std::uint16_t>(bld)};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: kfw_make_image <output> <size> <major.minor.build> <seed>\n");
        return 2;
    }
    char *end = nullptr;
    const unsigned long size = std::strtoul(argv[2], &end, 0);
    if (*end || size < MinimumSize || size > 0x7fffffffUL) {
        std::fprintf(stderr, "kfw_make_image: size must be a number from %zu on: %s\n", MinimumSize, argv[2]);
        return 2;
    }
    TImageVersion version;
    if (!parseVersion(argv[3], version)) {
        std::fprintf(stderr, "kfw_make_image: version must be major.minor.build: %s\n", argv[3]);
        return 2;
    }
    std::uint32_t state = static_cast<std::uint32_t>(std::strtoul(argv[4], &end, 0));
    if (*end) {
        std::fprintf(stderr, "kfw_make_image: seed must be a number: %s\n", argv[4]);
        return 2;
    }
    if (state == 0)
        state = 0x9E3779B9u; // xorshift never leaves 0

    std::vector<std::uint8_t> image(size);
    for (auto &byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }

    putU32(image, 0, InitialStack);
    for (std::size_t i = 1; i < 16; ++i) {
        const std::size_t handler = HandlerBase + i * HandlerStride;
        putU32(image, i * 4, isReservedException(i) ? 0 : thumbAddress(handler));
    }
    for (std::size_t i = 16; i < VectorCount; ++i)
        putU32(image, i * 4, thumbAddress(DefaultHandler));
    // Each handler is "b ." (0xE7FE), padded with "nop" (0xBF00).
    for (std::size_t off = HandlerBase; off <= DefaultHandler; off += HandlerStride)
        for (std::size_t k = 0; k < HandlerStride; k += 2) {
            image[off + k] = k == 0 ? 0xFE : 0x00;
            image[off + k + 1] = k == 0 ? 0xE7 : 0xBF;
        }
    writeImageVersion(image, version);

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "kfw_make_image: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
