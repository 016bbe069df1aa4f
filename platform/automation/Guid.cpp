// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the first three fields as numbers, the
// last eight bytes in storage order.
#include "ComApi.h"

namespace kesto::automation {

namespace {

// Braces, 32 hex digits and four hyphens: 2 + 32 + 4 = 38, plus one terminator.
constexpr int kGuidChars = 38;

int hexValue(OLECHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`; false on any other character.
bool readHex(LPCOLESTR text, int pos, int digits, std::uint32_t &value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        // Callers pass positions already checked to lie within the 38 characters, so text[pos + i]
        // never reads past the terminator.
        const int v = hexValue(text[pos + i]);
        if (v < 0)
            return false;
        // Digits accumulate most significant first: "1F" gives 0x1, then 0x1F. Upper and lower
        // case are both accepted.
        value = value << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
}

} // namespace

// Writes uppercase digits and returns 39, the count of characters written including the
// terminator. A buffer smaller than 39 gets nothing and 0.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (!lpsz || cchMax < kGuidChars + 1)
        return 0;
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    int pos = 0;
    // Emits `digits` nibbles starting from the highest: value 0xAB with 2 digits writes A, then B.
    auto put = [&](std::uint32_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            lpsz[pos++] = kDigits[(value >> (4 * i)) & 0xF];
    };
    lpsz[pos++] = u'{';
    put(rguid.Data1, 8);
    lpsz[pos++] = u'-';
    put(rguid.Data2, 4);
    lpsz[pos++] = u'-';
    put(rguid.Data3, 4);
    lpsz[pos++] = u'-';
    put(rguid.Data4[0], 2);
    put(rguid.Data4[1], 2);
    lpsz[pos++] = u'-';
    for (int i = 2; i < 8; ++i)
        put(rguid.Data4[i], 2);
    lpsz[pos++] = u'}';
    lpsz[pos++] = 0;
    return pos;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID *pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    *pclsid = CLSID_NULL;
    if (!lpsz)
        return CO_E_CLASSSTRING;
    // Stops at an early terminator before any fixed index below is read, so a short string is
    // never read past its end.
    for (int i = 0; i < kGuidChars; ++i)
        if (!lpsz[i])
            return CO_E_CLASSSTRING;
    if (lpsz[kGuidChars] != 0 || lpsz[0] != u'{' || lpsz[37] != u'}' || lpsz[9] != u'-' || lpsz[14] != u'-'
        || lpsz[19] != u'-' || lpsz[24] != u'-')
        return CO_E_CLASSSTRING;
    GUID g{};
    std::uint32_t v = 0;
    if (!readHex(lpsz, 1, 8, v))
        return CO_E_CLASSSTRING;
    g.Data1 = v;
    if (!readHex(lpsz, 10, 4, v))
        return CO_E_CLASSSTRING;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!readHex(lpsz, 15, 4, v))
        return CO_E_CLASSSTRING;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The starting position of each byte's two digits. Position 24 is skipped because it holds the
    // fourth hyphen.
    static constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!readHex(lpsz, kBytePos[i], 2, v))
            return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    *pclsid = g;
    return S_OK;
}

} // namespace kesto::automation
