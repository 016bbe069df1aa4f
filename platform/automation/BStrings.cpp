// BSTR: a uint32 byte count stored just before the characters, then the characters and a
// terminating zero character. The allocation starts at the byte count.
#include "ComApi.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kesto::automation {

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t *header(BSTR s) { return reinterpret_cast<std::uint32_t *>(reinterpret_cast<char *>(s) - kPrefix); }

BSTR allocateBytes(const void *source, UINT bytes)
{
    // The byte count must fit the prefix, with room for the terminator.
    if (bytes > std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR))
        return nullptr;
    char *block = static_cast<char *>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const std::uint32_t count = bytes;
    std::memcpy(block, &count, kPrefix);
    if (source)
        std::memcpy(block + kPrefix, source, bytes);
    else
        std::memset(block + kPrefix, 0, bytes);
    std::memset(block + kPrefix + bytes, 0, sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(block + kPrefix);
}

} // namespace

BSTR SysAllocString(const OLECHAR *psz)
{
    if (!psz)
        return nullptr;
    std::size_t n = 0;
    while (psz[n])
        ++n;
    if (n > std::numeric_limits<UINT>::max() / sizeof(OLECHAR))
        return nullptr;
    return allocateBytes(psz, static_cast<UINT>(n * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui)
{
    if (ui > std::numeric_limits<UINT>::max() / sizeof(OLECHAR))
        return nullptr;
    return allocateBytes(strIn, static_cast<UINT>(ui * sizeof(OLECHAR)));
}

void SysFreeString(BSTR bstrString)
{
    if (bstrString)
        std::free(header(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? *header(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *header(bstr) : 0; }

} // namespace kesto::automation
