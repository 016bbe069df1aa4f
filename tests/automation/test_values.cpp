// BSTR, VARIANT and SAFEARRAY: layouts, ownership and coercions.
#include "ComSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kesto::automation;

namespace {

// A BSTR is stored with a 4-byte length just before its first character. This reads that length
// with memcpy, which avoids an unaligned read through a cast pointer.
std::uint32_t bytePrefix(BSTR s)
{
    std::uint32_t n = 0;
    std::memcpy(&n, reinterpret_cast<const char *>(s) - 4, 4);
    return n;
}

// An object that only counts its references.
class Counted final : public ComObject<IDispatch> {
public:
    // AddRef followed by Release leaves the count unchanged on balance, and the value Release
    // returns is the current count.
    ULONG refs()
    {
        AddRef();
        return Release();
    }
    // These dispatch members are never called. Only reference counting and interface lookup are
    // used by the tests.
    HRESULT GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override { return E_NOTIMPL; }

protected:
    // Gives the same pointer for IUnknown and IDispatch and null for any other interface. The
    // unknown-to-dispatch conversion test depends on this lookup.
    void *FindInterface(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IDispatch ? static_cast<IDispatch *>(this) : nullptr;
    }
};

TEST(BStrTest, ByteLengthPrecedesTheTerminatedCharacters)
{
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    // The prefix counts bytes, not characters: "abc" is 3 UTF-16 units, so the prefix is 6.
    EXPECT_EQ(bytePrefix(s), 6u);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    // Four units are compared so that the terminating zero after the three characters is checked
    // too.
    EXPECT_EQ(std::u16string(s, 4), std::u16string(u"abc\0", 4));
    SysFreeString(s);
}

TEST(BStrTest, LengthCountsEmbeddedZeros)
{
    // The length comes from the prefix and not from scanning for a zero, so the embedded zero at
    // index 1 does not shorten the string to one character.
    BSTR s = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[2], u'b');
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(BStr::ToQString(s), QString::fromUtf16(u"a\0b", 3));
    SysFreeString(s);
}

TEST(BStrTest, NullSourceAllocatesZeroedCharacters)
{
    // A null source still allocates all 4 characters, zero-filled: a prefix of 8 bytes and zeros
    // at indexes 0 through 4, the last being the terminator.
    BSTR s = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bytePrefix(s), 8u);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(s[i], 0) << i;
    SysFreeString(s);
}

TEST(BStrTest, NullIsTheEmptyString)
{
    // A null BSTR behaves as the empty string in every call here, and allocating from a null
    // source without a length returns null.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_TRUE(BStr::ToQString(nullptr).isEmpty());
}

TEST(BStrTest, LengthBeyondTheByteCountIsRefused)
{
    // Doubled into bytes, 0x80000000 characters would need 2^32 bytes, more than the 32-bit prefix
    // can hold. The test expects null for both counts, not a partial allocation.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
}

TEST(BStrTest, QStringRoundTrip)
{
    // "ü", "ß" and the euro sign are each one UTF-16 unit, so the BSTR length equals
    // QString::size().
    const QString text = QStringLiteral("Grüße \u20AC");
    BStr s(text);
    EXPECT_EQ(s.Length(), static_cast<UINT>(text.size()));
    EXPECT_EQ(s.ToQString(), text);
}

TEST(VariantTest, CopyDuplicatesStrings)
{
    Variant source = Variant::FromString(QStringLiteral("text"));
    // Copying from a raw VARIANT allocates a new string. That is why the copy still reads "text"
    // after the source is reset and its string freed.
    Variant copy(*source.Get());
    EXPECT_NE(copy.Get()->bstrVal, source.Get()->bstrVal);
    source = Variant();
    EXPECT_EQ(copy.Type(), VT_BSTR);
    EXPECT_EQ(BStr::ToQString(copy.Get()->bstrVal), QStringLiteral("text"));
}

TEST(VariantTest, CopyAddsAReferenceToInterfaces)
{
    auto *object = new Counted;
    {
        Variant source = Variant::FromDispatch(object);
        // The object starts with the one reference from new. FromDispatch adds one (2), and the
        // copy adds another (3). Leaving the scope releases both, back to 1, and the final Release
        // frees the object.
        EXPECT_EQ(object->refs(), 2u);
        Variant copy(*source.Get());
        EXPECT_EQ(object->refs(), 3u);
        EXPECT_EQ(copy.Get()->pdispVal, object);
    }
    EXPECT_EQ(object->refs(), 1u);
    object->Release();
}

TEST(VariantTest, CopyDuplicatesArraysAndTheirStrings)
{
    SAFEARRAY *psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(psa, nullptr);
    // The elements are filled through pvData directly, so the array owns the inner BSTR from here
    // on.
    auto *elements = static_cast<VARIANT *>(psa->pvData);
    elements[0].vt = VT_BSTR;
    elements[0].bstrVal = SysAllocString(u"inner");
    elements[1].vt = VT_I4;
    elements[1].lVal = 42;
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_VARIANT;
    source.parray = psa;

    VARIANT copy;
    VariantInit(&copy);
    // VariantCopy duplicates both the array and each string element, so clearing the source
    // afterward frees only the original string and leaves the copied "inner" readable.
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_NE(copy.parray, psa);
    auto *copied = static_cast<VARIANT *>(copy.parray->pvData);
    EXPECT_NE(copied[0].bstrVal, elements[0].bstrVal);
    EXPECT_EQ(std::u16string(copied[0].bstrVal), u"inner");
    EXPECT_EQ(copied[1].lVal, 42);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(std::u16string(copied[0].bstrVal), u"inner");
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(VariantTest, ReferencesAreCopiedButNotOwned)
{
    BSTR target = SysAllocString(u"kept");
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_BSTR;
    byRef.pbstrVal = &target;
    VARIANT copy;
    VariantInit(&copy);
    // Copying a VT_BYREF variant copies only the pointer. Clearing the copy therefore leaves
    // target allocated, and the test still frees it at the end.
    ASSERT_EQ(VariantCopy(&copy, &byRef), S_OK);
    EXPECT_EQ(copy.pbstrVal, &target);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(std::u16string(target), u"kept"); // still ours to free
    VARIANT value;
    VariantInit(&value);
    // VariantCopyInd follows the reference and yields an owned VT_BSTR with its own new string,
    // which must be cleared separately.
    ASSERT_EQ(VariantCopyInd(&value, &byRef), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_NE(value.bstrVal, target);
    VariantClear(&value);
    SysFreeString(target);
}

TEST(VariantTest, ClearRefusesALockedArray)
{
    Variant v = Variant::FromBytes(QByteArray("ab"));
    void *data = nullptr;
    // Accessing the data adds a lock to the array. While the lock is held, VariantClear refuses
    // and leaves the variant's type intact.
    ASSERT_EQ(SafeArrayAccessData(v.Get()->parray, &data), S_OK);
    EXPECT_EQ(VariantClear(v.Get()), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.Type(), VT_ARRAY | VT_UI1);
    // The lock is released here so the Variant's destructor can free the array.
    EXPECT_EQ(SafeArrayUnaccessData(v.Get()->parray), S_OK);
}

TEST(VariantTest, ClearRejectsAnUnknownType)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = 0x0FFF;
    // A type value that VariantClear does not recognise is rejected, not ignored.
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

// One conversion: the source, the target type, the result or error.
struct ChangeCase {
    const char *name;
    Variant source;
    VARTYPE target;
    HRESULT hr;
    // Read only when hr is S_OK. For a failing row it stays empty.
    Variant expected;
};

// Builds a VT_R8 Variant from a raw VARIANT, because no double factory is used in this file.
Variant r8(double d)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return Variant(v);
}

// Compares only the types the table produces. Any other type, or a type mismatch, compares false
// so that row fails. Strings are compared by content, not by pointer.
bool sameValue(const VARIANT &a, const VARIANT &b)
{
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_EMPTY:
        return true;
    case VT_I2:
        return a.iVal == b.iVal;
    case VT_I4:
        return a.lVal == b.lVal;
    case VT_UI1:
        return a.bVal == b.bVal;
    case VT_BOOL:
        return a.boolVal == b.boolVal;
    case VT_R8:
        return a.dblVal == b.dblVal;
    case VT_BSTR:
        return BStr::ToQString(a.bstrVal) == BStr::ToQString(b.bstrVal);
    default:
        return false;
    }
}

// Examples from the table: 70000 exceeds the I2 maximum of 32767, so it overflows. Fractions round
// half to even, so 2.5 gives 2 and 3.5 gives 4. BOOL true is -1, so it becomes -1 as I4 and
// overflows UI1. Any nonzero I4, such as 2, becomes true.
TEST(VariantTest, ChangeTypeTable)
{
    const auto text = [](const char *s) { return Variant::FromString(QString::fromLatin1(s)); };
    const ChangeCase cases[] = {
        {"I2 to I4", Variant::FromShort(-7), VT_I4, S_OK, Variant::FromLong(-7)},
        {"I4 to I2 in range", Variant::FromLong(-32768), VT_I2, S_OK, Variant::FromShort(-32768)},
        {"I4 70000 to I2", Variant::FromLong(70000), VT_I2, DISP_E_OVERFLOW, {}},
        {"I4 to UI1", Variant::FromLong(255), VT_UI1, S_OK, Variant::FromByte(255)},
        {"I4 300 to UI1", Variant::FromLong(300), VT_UI1, DISP_E_OVERFLOW, {}},
        {"I4 -1 to UI1", Variant::FromLong(-1), VT_UI1, DISP_E_OVERFLOW, {}},
        {"text 42 to I4", text("42"), VT_I4, S_OK, Variant::FromLong(42)},
        {"text with blanks and sign", text(" -17 "), VT_I4, S_OK, Variant::FromLong(-17)},
        {"text x to I4", text("x"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text to I4", text(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"text 4x to I4", text("4x"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"text 70000 to I2", text("70000"), VT_I2, DISP_E_OVERFLOW, {}},
        {"text beyond 64 bits to I4", text("99999999999999999999"), VT_I4, DISP_E_OVERFLOW, {}},
        {"text fraction to I4 rounds half to even", text("2.5"), VT_I4, S_OK, Variant::FromLong(2)},
        {"text to R8", text("1e3"), VT_R8, S_OK, r8(1000)},
        {"text True to BOOL", text("True"), VT_BOOL, S_OK, Variant::FromBool(true)},
        {"text 0 to BOOL", text("0"), VT_BOOL, S_OK, Variant::FromBool(false)},
        {"I4 2 to BOOL", Variant::FromLong(2), VT_BOOL, S_OK, Variant::FromBool(true)},
        {"BOOL true to I4", Variant::FromBool(true), VT_I4, S_OK, Variant::FromLong(-1)},
        {"BOOL true to UI1", Variant::FromBool(true), VT_UI1, DISP_E_OVERFLOW, {}},
        {"BOOL to text", Variant::FromBool(false), VT_BSTR, S_OK, text("False")},
        {"I4 to text", Variant::FromLong(-1234), VT_BSTR, S_OK, text("-1234")},
        {"R8 to text", r8(0.5), VT_BSTR, S_OK, text("0.5")},
        {"R8 3.5 to I2 rounds half to even", r8(3.5), VT_I2, S_OK, Variant::FromShort(4)},
        {"R8 1e10 to I4", r8(1e10), VT_I4, DISP_E_OVERFLOW, {}},
        {"EMPTY to I4", Variant(), VT_I4, S_OK, Variant::FromLong(0)},
        {"EMPTY to text", Variant(), VT_BSTR, S_OK, text("")},
        {"I4 to EMPTY", Variant::FromLong(3), VT_EMPTY, S_OK, Variant()},
        {"NULL to I4", Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"array to I4", Variant::FromBytes(QByteArray("a")), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"I4 to byte array", Variant::FromLong(1), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, {}},
    };
    for (const ChangeCase &c : cases) {
        // The destination starts as I4 99 so that each failing row can show the destination was
        // left untouched.
        Variant out = Variant::FromLong(99);
        EXPECT_EQ(VariantChangeType(out.Get(), c.source.Get(), 0, c.target), c.hr) << c.name;
        if (c.hr == S_OK)
            EXPECT_TRUE(sameValue(*out.Get(), *c.expected.Get())) << c.name;
        else
            EXPECT_TRUE(sameValue(*out.Get(), *Variant::FromLong(99).Get())) << c.name << ": destination changed";
    }
}

TEST(VariantTest, ChangeTypeInPlaceReadsThroughReferences)
{
    LONG target = 1234;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = &target;
    // Source and destination are the same variant. The by-reference I4 is read through its
    // pointer, the variant is replaced by an owned BSTR "1234", and the LONG it pointed to keeps
    // its value.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"1234");
    EXPECT_EQ(target, 1234);
    VariantClear(&v);
}

TEST(VariantTest, ChangeTypeQueriesForDispatch)
{
    auto *object = new Counted;
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    // No reference is added for this VARIANT, and it is never cleared, so the object's count stays
    // at 1 apart from what the conversion adds.
    unknown.punkVal = object;
    Variant out;
    // VT_UNKNOWN to VT_DISPATCH goes through the interface lookup, and the result holds its own
    // reference, which makes the count 2.
    ASSERT_EQ(VariantChangeType(out.Get(), &unknown, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(out.Type(), VT_DISPATCH);
    EXPECT_EQ(out.Get()->pdispVal, object);
    EXPECT_EQ(object->refs(), 2u);
    out = Variant();
    object->Release();
}

// Fills the byte vector so that element i holds i+1: with count 5, the bytes are 1 through 5.
// Returns null if the array cannot be created.
SAFEARRAY *createBytes(LONG lowerBound, ULONG count)
{
    SAFEARRAY *psa = SafeArrayCreateVector(VT_UI1, lowerBound, count);
    if (psa)
        for (ULONG i = 0; i < count; ++i)
            static_cast<BYTE *>(psa->pvData)[i] = static_cast<BYTE>(i + 1);
    return psa;
}

// Reads a value at a raw byte offset, so the header layout can be checked without going through
// the struct's field names.
template <class T>
T readAt(const void *base, std::ptrdiff_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char *>(base) + offset, sizeof value);
    return value;
}

// These offsets assume 8-byte pointers: pvData sits at 16 after padding, and the single bound
// (cElements, then lLbound) starts at 24. The element type is held in the 4 bytes before the
// header.
TEST(SafeArrayTest, ByteVectorHasCOMLayout)
{
    SAFEARRAY *psa = createBytes(0, 5);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(readAt<std::uint16_t>(psa, 0), 1u);                   // cDims
    EXPECT_TRUE(readAt<std::uint16_t>(psa, 2) & FADF_HAVEVARTYPE);  // fFeatures
    EXPECT_EQ(readAt<std::uint32_t>(psa, 4), 1u);                   // cbElements
    EXPECT_EQ(readAt<std::uint32_t>(psa, 8), 0u);                   // cLocks
    EXPECT_EQ(readAt<void *>(psa, 16), psa->pvData);                // pvData
    EXPECT_EQ(readAt<std::uint32_t>(psa, 24), 5u);                  // cElements
    EXPECT_EQ(readAt<std::int32_t>(psa, 28), 0);                    // lLbound
    EXPECT_EQ(readAt<std::uint32_t>(psa, -4), VT_UI1); // the element type before it
    EXPECT_EQ(std::memcmp(psa->pvData, "\1\2\3\4\5", 5), 0);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, ElementSizesByType)
{
    // BSTR and IDispatch elements are stored as pointers, 8 bytes each, and a VARIANT element
    // takes 24. The stored element type reads back unchanged.
    const std::pair<VARTYPE, ULONG> cases[] = {{VT_UI1, 1},  {VT_I2, 2},    {VT_BOOL, 2},     {VT_I4, 4},
                                               {VT_R8, 8},   {VT_BSTR, 8},  {VT_DISPATCH, 8}, {VT_VARIANT, 24}};
    for (const auto &[vt, size] : cases) {
        SAFEARRAY *psa = SafeArrayCreateVector(vt, 0, 3);
        ASSERT_NE(psa, nullptr) << vt;
        EXPECT_EQ(psa->cbElements, size) << vt;
        VARTYPE stored = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &stored), S_OK);
        EXPECT_EQ(stored, vt);
        SafeArrayDestroy(psa);
    }
    // VT_EMPTY has no element size, so no array of it is created.
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 3), nullptr);
}

TEST(SafeArrayTest, AccessCountsLocksAndDestroyWaitsForThem)
{
    SAFEARRAY *psa = createBytes(0, 2);
    void *first = nullptr;
    void *second = nullptr;
    // Each access adds one lock and hands back the same data pointer, so two accesses leave cLocks
    // at 2.
    ASSERT_EQ(SafeArrayAccessData(psa, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(psa, &second), S_OK);
    EXPECT_EQ(first, psa->pvData);
    EXPECT_EQ(psa->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // A third unaccess with no lock left is an error, and only then does destroy succeed.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, BoundsAndDimensions)
{
    // A lower bound of 3 with 5 elements gives an upper bound of 3+5-1 = 7. Dimensions are
    // numbered from 1, so 0 and 2 are out of range for a vector.
    SAFEARRAY *psa = createBytes(3, 5);
    LONG lower = 0;
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, 3);
    EXPECT_EQ(upper, 7);
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &upper), DISP_E_BADINDEX);
    SafeArrayDestroy(psa);

    SAFEARRAY *empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    // An empty vector with lower bound 0 reports an upper bound of 0+0-1 = -1, not an error.
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
    SafeArrayDestroy(empty);
}

TEST(SafeArrayTest, CopyIsIndependent)
{
    SAFEARRAY *psa = createBytes(2, 3);
    SAFEARRAY *copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pvData, psa->pvData);
    EXPECT_EQ(copy->rgsabound[0].lLbound, 2);
    EXPECT_EQ(copy->rgsabound[0].cElements, 3u);
    // The copy has its own data block, so writing into the original leaves the copy's first byte
    // at 1, as createBytes filled it.
    static_cast<BYTE *>(psa->pvData)[0] = 99;
    EXPECT_EQ(static_cast<BYTE *>(copy->pvData)[0], 1);
    SafeArrayDestroy(psa);
    SafeArrayDestroy(copy);
}

TEST(SafeArrayTest, DestroyFreesStringElements)
{
    SAFEARRAY *psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    // Only element 1 is set. Destroying the array must also free that string.
    static_cast<BSTR *>(psa->pvData)[1] = SysAllocString(u"owned by the array");
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK); // a leak shows under the address sanitizer
}

TEST(SafeArrayTest, BytesThroughVariant)
{
    const QByteArray bytes("\x00\x01\xFE\xFF", 4);
    Variant v = Variant::FromBytes(bytes);
    EXPECT_EQ(v.Type(), VT_ARRAY | VT_UI1);
    LONG lower = -1;
    // FromBytes always uses a lower bound of 0, so -1 would show a failed read.
    SafeArrayGetLBound(v.Get()->parray, 1, &lower);
    EXPECT_EQ(lower, 0);
    QByteArray back;
    ASSERT_EQ(Variant::ToBytes(*v.Get(), &back), S_OK);
    EXPECT_EQ(back, bytes);

    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_VARIANT;
    // ToBytes follows a reference to an inner VARIANT and reads that variant's bytes.
    byRef.pvarVal = v.Get();
    back.clear();
    ASSERT_EQ(Variant::ToBytes(byRef, &back), S_OK);
    EXPECT_EQ(back, bytes);

    EXPECT_EQ(Variant::ToBytes(*Variant::FromLong(1).Get(), &back), DISP_E_TYPEMISMATCH);
    Variant words;
    words.Get()->vt = VT_ARRAY | VT_I2;
    words.Get()->parray = SafeArrayCreateVector(VT_I2, 0, 2);
    // Only byte arrays are accepted. A scalar and an array of I2 are both rejected with
    // DISP_E_TYPEMISMATCH.
    EXPECT_EQ(Variant::ToBytes(*words.Get(), &back), DISP_E_TYPEMISMATCH);
}

} // namespace
