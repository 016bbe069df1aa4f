// Any 256 bytes a device hands back: the scramble must stay its own inverse, reading and
// writing must undo each other, and the typed record must give back the image unchanged.
#include "umcDevDetails.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kesto;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TDevDetailImage image{};
    std::copy_n(data, std::min(size, image.size()), image.begin());

    TDevDetailImage scrambled = image;
    ScrambleRecord(scrambled);
    check(std::equal(image.begin() + 236, image.end(), scrambled.begin() + 236));
    TDevDetailImage twice = scrambled;
    ScrambleRecord(twice);
    check(twice == image);

    const bool plain = IsPlainDetails(image);

    // Reading: a plain record stays, any other is unscrambled. Writing it back restores
    // what the device sent whenever the unscrambled record counts as plain.
    TDevDetailImage read = image;
    UnscrambleDetails(read);
    check(read == (plain ? image : scrambled));
    if (!plain && IsPlainDetails(read)) {
        TDevDetailImage written = read;
        ScrambleDetails(written);
        check(written == image);
    }

    // Writing: only a plain record is scrambled; reading undoes it when the scrambled
    // form no longer looks plain.
    TDevDetailImage written = image;
    ScrambleDetails(written);
    check(written == (plain ? scrambled : image));
    if (plain && !IsPlainDetails(written)) {
        TDevDetailImage back = written;
        UnscrambleDetails(back);
        check(back == image);
    }

    const TDevDetailRec rec = decodeDevDetails(image);
    check(encodeDevDetails(rec) == image);
    check(IsValidDetails(rec) == std::equal(image.begin() + 54, image.begin() + 58, "VNT2"));
    return 0;
}
