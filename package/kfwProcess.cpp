// The package module's exports. Everything they hand out is constant data of the build, so
// they keep no state and may be called from any thread at once.
#include "kfwData.h"
#include "kfwInterface.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace kesto;

#define KFW_EXPORT extern "C" __attribute__((visibility("default")))

KFW_EXPORT std::int32_t GetVersInfo(std::uint32_t /*MyID*/, PFWInfo Info)
{
    encodeFWInfo(kfw_data::Info, *Info);
    return 1;
}

KFW_EXPORT std::int32_t GetVersString(std::uint32_t /*MyID*/, std::uint16_t StrIx, PRevHistory RevHis)
{
    if (StrIx >= kfw_data::Info.RevMsgs || StrIx >= kfw_data::HistoryCount)
        return -1;
    const kfw_data::TRevEntry &e = kfw_data::History[StrIx];
    encodeRevHistory(e.RevMaj, e.RevMin, e.RevBld, std::string_view(e.RevMsg), *RevHis);
    return 1;
}

KFW_EXPORT std::int32_t GetData(std::uint32_t /*MyID*/, std::int32_t Disp, std::int32_t BufLen, std::uint8_t *Buf)
{
    // A negative offset would read before the image: treated like one beyond it.
    if (Disp < 0 || static_cast<std::size_t>(Disp) > kfw_data::ImageSize)
        return -1;
    if (BufLen <= 0)
        return 0;
    const std::size_t left = kfw_data::ImageSize - static_cast<std::size_t>(Disp);
    const std::size_t n = std::min(left, static_cast<std::size_t>(BufLen));
    if (n > 0)
        std::memcpy(Buf, kfw_data::Image + Disp, n);
    return static_cast<std::int32_t>(n);
}
