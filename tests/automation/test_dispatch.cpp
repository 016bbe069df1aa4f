// IDispatch served from the type tables through the member thunks, and type information.
#include "TestObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kesto::automation;
using namespace automation_test;

namespace {

// Thunk rules at compile time.
static_assert(VarTypeOf<LONG> == VT_I4 && VarTypeOf<LONG *> == VT_I4);
// VarTypeOf gives a type and its pointer form the same VARIANT type. Types with no mapping, such
// as double or an int64 pointer, give VT_EMPTY.
static_assert(VarTypeOf<SHORT> == VT_I2 && VarTypeOf<BYTE *> == VT_UI1);
static_assert(VarTypeOf<BSTR> == VT_BSTR && VarTypeOf<BSTR *> == VT_BSTR);
static_assert(VarTypeOf<VARIANT> == VT_VARIANT && VarTypeOf<VARIANT *> == VT_VARIANT);
static_assert(VarTypeOf<TestColor> == VT_I4 && VarTypeOf<TestColor *> == VT_I4);
static_assert(VarTypeOf<ITestObject *> == VT_DISPATCH && VarTypeOf<ITestObject **> == VT_DISPATCH);
static_assert(VarTypeOf<double> == VT_EMPTY && VarTypeOf<std::int64_t *> == VT_EMPTY);
// A pointer parameter counts as an output, except a single interface pointer, which is an input;
// ITestObject** is an output.
static_assert(IsOutParam<LONG *> && IsOutParam<BSTR *> && IsOutParam<ITestObject **>);
static_assert(!IsOutParam<BSTR> && !IsOutParam<ITestObject *> && !IsOutParam<LONG>);

// Each ParamInfo row gives a name and a VARIANT type. ThunkMatches checks a parameter list and a
// result row against the member's C++ signature.
constexpr ParamInfo kCombineSwapped[] = {{u"Small", VT_UI1, u""}, {u"Number", VT_I4, u""}, {u"Text", VT_BSTR, u""}};
constexpr ParamInfo kCombineShort[] = {{u"Number", VT_I4, u""}, {u"Small", VT_UI1, u""}};
constexpr ParamInfo kBoolRow[] = {{u"Value", VT_BOOL, u""}};
constexpr ParamInfo kText{u"Result", VT_BSTR, u""};
constexpr ParamInfo kNone{u"", VT_EMPTY, u""};
// These are rejected: Combine's parameters in the wrong order, Combine with one parameter too few,
// get_Value with an empty or BSTR result, and put_Value with a VT_BOOL row.
static_assert(!ThunkMatches<&ITestObject::Combine>(kCombineSwapped, kText));
static_assert(!ThunkMatches<&ITestObject::Combine>(kCombineShort, kText));
static_assert(!ThunkMatches<&ITestObject::get_Value>({}, kNone));
static_assert(!ThunkMatches<&ITestObject::get_Value>({}, kText));
// SHORT and VARIANT_BOOL are one C++ type: either row fits.
static_assert(ThunkMatches<&ITestObject::get_Flag>({}, {u"Value", VT_I2, u""}));
static_assert(!ThunkMatches<&ITestObject::put_Value>(kBoolRow, kNone));

// These must agree with the DISPIDs that the test object's table assigns to its members.
constexpr DISPID kValue = 201, kName = 202, kItem = 203, kCombine = 204, kFlag = 205, kFail = 206, kEcho = 208,
                 kColor = 209, kSelf = 210, kPeek = 211;
// kGet is the combined flag set that callers commonly send for a property read.
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Builds VT_BSTR arguments from Latin-1, so that tests can check coercion from text into the
// declared types.
Variant text(const char *s) { return Variant::FromString(QString::fromLatin1(s)); }

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh object. The tests rely on Value starting at 5.
        ASSERT_EQ(CreateTestObject(IID_ITestObject, m_object.PutVoid()), S_OK);
    }
    // Clears this thread's error information so that one test's error cannot show up in the next.
    void TearDown() override { SetErrorInfo(0, nullptr); }

    // `args` in rgvarg order (the last argument first).
    HRESULT invoke(DISPID id, WORD flags, std::vector<Variant> args = {}, std::vector<DISPID> named = {},
                   Variant *result = nullptr, EXCEPINFO *excep = nullptr, UINT *argErr = nullptr)
    {
        // Treats the Variant vector as a VARIANT array, which requires Variant to hold exactly one
        // VARIANT. The args are a per-call copy.
        DISPPARAMS params{reinterpret_cast<VARIANT *>(args.data()), named.data(), static_cast<UINT>(args.size()),
                          static_cast<UINT>(named.size())};
        // A null result pointer is passed when none is wanted, which ResultMayBeDropped relies on.
        return m_object->Invoke(id, IID_NULL, 0, flags, &params, result ? result->Put() : nullptr, excep, argErr);
    }
    HRESULT put(DISPID id, std::vector<Variant> args)
    {
        // A property put needs exactly one named argument, DISPID_PROPERTYPUT. Without it,
        // FailuresTable expects DISP_E_PARAMNOTOPTIONAL.
        return invoke(id, DISPATCH_PROPERTYPUT, std::move(args), {DISPID_PROPERTYPUT});
    }
    LONG value()
    {
        LONG v = 0;
        // Reads through the C++ interface rather than Invoke, so checks see the object's real
        // state.
        m_object->get_Value(&v);
        return v;
    }

    ComPtr<ITestObject> m_object;
};

// COM's binary contract: a dual interface's own members follow the seven IUnknown and
// IDispatch slots, in declaration order; the table's slot column says the same.
TEST_F(DispatchTest, MembersSitInTheirFunctionTableSlots)
{
    using I = ITestObject;
    const std::size_t methodSlots[] = {
        VtableSlotOf<&I::get_Value>(), VtableSlotOf<&I::put_Value>(),      VtableSlotOf<&I::get_Name>(),
        VtableSlotOf<&I::put_Name>(),  VtableSlotOf<&I::get_Item>(),       VtableSlotOf<&I::put_Item>(),
        VtableSlotOf<&I::Combine>(),   VtableSlotOf<&I::get_Flag>(),       VtableSlotOf<&I::Fail>(),
        VtableSlotOf<&I::get_ModulePath>(), VtableSlotOf<&I::Echo>(),      VtableSlotOf<&I::get_Color>(),
        VtableSlotOf<&I::put_Color>(), VtableSlotOf<&I::get_Self>(),       VtableSlotOf<&I::Peek>(),
    };
    // The table lists the members in declaration order, so entry i must sit at slot 7 plus i.
    const auto members = TestInterface().members;
    ASSERT_EQ(members.size(), std::size(methodSlots));
    for (std::size_t i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i].slot, methodSlots[i]) << QString::fromUtf16(members[i].name).toStdString();
    // Slots 0 to 2 are IUnknown and 3 to 6 are IDispatch, ending with Invoke at 6, so the first
    // own member of a dual interface is at 7.
    EXPECT_EQ(VtableSlotOf<&IDispatch::Invoke>(), 6u);
    EXPECT_EQ(VtableSlotOf<&ITypeInfo::ReleaseVarDesc>(), 21u);

    // Called as a plain function through the table, the way any COM client calls it.
    using GetLong = HRESULT (*)(void *self, LONG *value);
    // The object's first pointer-sized word points to its function table. Slot 7 is get_Value,
    // called with the object as an explicit first argument.
    void **table = *reinterpret_cast<void ***>(m_object.Get());
    LONG v = 0;
    EXPECT_EQ(reinterpret_cast<GetLong>(table[7])(m_object.Get(), &v), S_OK);
    EXPECT_EQ(v, 5);
}

// Names match regardless of case. After a method name, each further name is a parameter name that
// maps to its position in Combine(Number, Small, Text): Text is 2 and Number is 0. An unknown
// member name leaves every id DISPID_UNKNOWN. An unknown parameter name affects only its own
// entry, so Small still gets 1.
TEST_F(DispatchTest, NamesWithoutRegardToCase)
{
    struct Case {
        std::vector<const char16_t *> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {{u"Value"}, S_OK, {kValue}},
        {{u"vALUE"}, S_OK, {kValue}},
        {{u"COMBINE", u"text", u"NUMBER"}, S_OK, {kCombine, 2, 0}},
        {{u"item", u"Index"}, S_OK, {kItem, 0}},
        {{u"Nope"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"Nope", u"Index"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
        {{u"Combine", u"Bogus", u"Small"}, DISP_E_UNKNOWNNAME, {kCombine, DISPID_UNKNOWN, 1}},
    };
    for (const Case &c : cases) {
        std::vector<LPOLESTR> names;
        for (const char16_t *n : c.names)
            names.push_back(const_cast<LPOLESTR>(n));
        // 12345 is a marker value that shows every entry was written, including the failed ones.
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(m_object->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()), c.hr)
            << QString::fromUtf16(c.names[0]).toStdString();
        EXPECT_EQ(ids, c.ids) << QString::fromUtf16(c.names[0]).toStdString();
    }
}

TEST_F(DispatchTest, InterfaceOtherThanNullIsRefused)
{
    LPOLESTR name = const_cast<LPOLESTR>(u"Value");
    DISPID id = 0;
    // Both GetIDsOfNames and Invoke require riid to be IID_NULL and refuse anything else.
    EXPECT_EQ(m_object->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    DISPPARAMS none{};
    EXPECT_EQ(m_object->Invoke(kValue, IID_IDispatch, 0, kGet, &none, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, GetterAcceptsMethodAndPropertyGetFlags)
{
    // A getter answers either flag alone or both together, and returns the starting value 5 as
    // VT_I4.
    for (WORD flags : {kGet, DISPATCH_PROPERTYGET, DISPATCH_METHOD}) {
        Variant result;
        EXPECT_EQ(invoke(kValue, flags, {}, {}, &result), S_OK) << flags;
        EXPECT_EQ(result.Type(), VT_I4);
        EXPECT_EQ(result.Get()->lVal, 5);
    }
}

TEST_F(DispatchTest, PutTakesTheNamedValue)
{
    EXPECT_EQ(put(kValue, {Variant::FromLong(9)}), S_OK);
    EXPECT_EQ(value(), 9);
    // Coerced like any argument.
    EXPECT_EQ(put(kValue, {text("-12")}), S_OK);
    EXPECT_EQ(value(), -12);
}

TEST_F(DispatchTest, IndexedGetAndPut)
{
    Variant result;
    // Item takes one index. Index 2 reads back 30, returned as VT_I2.
    EXPECT_EQ(invoke(kItem, kGet, {Variant::FromLong(2)}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_I2);
    EXPECT_EQ(result.Get()->iVal, 30);
    // rgvarg[0] is the value, rgvarg[1] the index.
    EXPECT_EQ(put(kItem, {Variant::FromLong(-77), Variant::FromShort(1)}), S_OK);
    SHORT item = 0;
    m_object->get_Item(1, &item);
    EXPECT_EQ(item, -77);
}

// Arguments are written last-first, so {text, byte, long} arrives as Combine(Number=-3, Small=7,
// Text="c") and gives "-3|7|c". Short 200 still fits Small. Text "42" and "1000" convert to
// numbers. LONG 8 becomes Text "8" and false becomes Small 0. The VT_BYREF argument is followed to
// 31.
TEST_F(DispatchTest, ArgumentsArriveInDeclarationOrderAndCoerced)
{
    struct Case {
        const char *name;
        std::vector<Variant> args; // rgvarg order
        const char16_t *expected;
    };
    // byRef points at this local, so it must outlive the loop that uses it.
    LONG byRefNumber = 31;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &byRefNumber;
    const Case cases[] = {
        {"exact types", {text("c"), Variant::FromByte(7), Variant::FromLong(-3)}, u"-3|7|c"},
        {"from VT_I2", {text("x"), Variant::FromShort(200), Variant::FromShort(-5)}, u"-5|200|x"},
        {"from VT_BSTR", {text("t"), text("42"), text("1000")}, u"1000|42|t"},
        {"number to text", {Variant::FromLong(8), Variant::FromBool(false), Variant::FromLong(1)}, u"1|0|8"},
        {"by reference", {text("r"), Variant::FromLong(1), Variant(byRef)}, u"31|1|r"},
    };
    for (const Case &c : cases) {
        Variant result;
        EXPECT_EQ(invoke(kCombine, DISPATCH_METHOD, c.args, {}, &result), S_OK) << c.name;
        EXPECT_EQ(result.Type(), VT_BSTR) << c.name;
        EXPECT_EQ(BStr::ToQString(result.Get()->bstrVal), QString::fromUtf16(c.expected)) << c.name;
    }
}

TEST_F(DispatchTest, FailuresTable)
{
    struct Case {
        const char *name;
        DISPID id;
        WORD flags;
        std::vector<Variant> args; // rgvarg order
        std::vector<DISPID> named;
        HRESULT hr;
        UINT argErr; // kept at 99 unless an argument is named
    };
    // argErr is an index into rgvarg. 300 does not fit Small at rgvarg[1], "abc" cannot become
    // Number at rgvarg[2], and "no" fails at the put value, rgvarg[0]. Errors in count, flags or
    // named arguments leave argErr at 99.
    const Case cases[] = {
        {"overflow names its argument", kCombine, DISPATCH_METHOD, {text("t"), Variant::FromLong(300), Variant::FromLong(1)}, {}, DISP_E_OVERFLOW, 1},
        {"mismatch names its argument", kCombine, DISPATCH_METHOD, {text("t"), Variant::FromLong(1), text("abc")}, {}, DISP_E_TYPEMISMATCH, 2},
        {"put value mismatch", kValue, DISPATCH_PROPERTYPUT, {text("no")}, {DISPID_PROPERTYPUT}, DISP_E_TYPEMISMATCH, 0},
        {"too few", kCombine, DISPATCH_METHOD, {Variant::FromLong(1), Variant::FromLong(1)}, {}, DISP_E_BADPARAMCOUNT, 99},
        {"too many", kValue, kGet, {Variant::FromLong(1)}, {}, DISP_E_BADPARAMCOUNT, 99},
        {"indexed put without index", kItem, DISPATCH_PROPERTYPUT, {Variant::FromLong(1)}, {DISPID_PROPERTYPUT}, DISP_E_BADPARAMCOUNT, 99},
        {"unknown member", 999, kGet, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
        {"put on a read-only property", kFlag, DISPATCH_PROPERTYPUT, {Variant::FromBool(true)}, {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, 99},
        {"no flags", kValue, 0, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
        {"named argument to a method", kCombine, DISPATCH_METHOD, {text("t"), Variant::FromLong(1), Variant::FromLong(1)}, {0}, DISP_E_NONAMEDARGS, 99},
        {"put with another named argument", kValue, DISPATCH_PROPERTYPUT, {Variant::FromLong(1)}, {0}, DISP_E_NONAMEDARGS, 99},
        {"put without the named value", kValue, DISPATCH_PROPERTYPUT, {Variant::FromLong(1)}, {}, DISP_E_PARAMNOTOPTIONAL, 99},
    };
    for (const Case &c : cases) {
        UINT argErr = 99;
        // result starts as VT_I4 1 so that the check below shows every failure leaves it VT_EMPTY.
        Variant result = Variant::FromLong(1);
        EXPECT_EQ(invoke(c.id, c.flags, c.args, c.named, &result, nullptr, &argErr), c.hr) << c.name;
        EXPECT_EQ(argErr, c.argErr) << c.name;
        EXPECT_EQ(result.Type(), VT_EMPTY) << c.name;
    }
    EXPECT_EQ(value(), 5); // no failed put reached the object
}

// Given an EXCEPINFO, the member's failure is reported as DISP_E_EXCEPTION. scode carries the
// member's HRESULT, and the text and help context come from the error information the member set.
TEST_F(DispatchTest, MemberErrorBecomesAnExceptionWhenExcepInfoIsGiven)
{
    EXCEPINFO excep{};
    EXPECT_EQ(invoke(kFail, DISPATCH_METHOD, {}, {}, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, kFailure);
    EXPECT_EQ(std::u16string(excep.bstrDescription), kFailureText);
    EXPECT_EQ(std::u16string(excep.bstrSource), kSource);
    EXPECT_EQ(excep.dwHelpContext, kFailureHelpContext);
    // The EXCEPINFO strings now belong to the caller and must be freed here.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    IErrorInfo *left = nullptr;
    // The error information was consumed in filling EXCEPINFO, so none is left on the thread.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE); // handed over into EXCEPINFO
}

TEST_F(DispatchTest, MemberErrorIsReturnedWithoutExcepInfo)
{
    // Without an EXCEPINFO, the member's own HRESULT comes back and its error information stays on
    // the thread for GetErrorInfo.
    EXPECT_EQ(invoke(kFail, DISPATCH_METHOD), kFailure);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BStr description;
    info->GetDescription(description.Put());
    EXPECT_EQ(description.ToQString(), QString::fromUtf16(kFailureText));

    // Item with index 9 fails, and E_INVALIDARG is returned unchanged.
    EXPECT_EQ(invoke(kItem, kGet, {Variant::FromLong(9)}), E_INVALIDARG);
}

TEST_F(DispatchTest, StaleErrorInformationIsNotReported)
{
    // Error information is set before the call but not by the member. It must not reach EXCEPINFO,
    // whose strings stay null while scode still carries E_POINTER.
    SetErrorText(E_FAIL, u"stale", u"elsewhere");
    // Peek(null) fails with E_POINTER and sets no error information of its own.
    VARIANT nothing;
    VariantInit(&nothing);
    // VT_DISPATCH with a null pdispVal hands Peek a null interface pointer.
    nothing.vt = VT_DISPATCH;
    EXCEPINFO excep{};
    EXPECT_EQ(invoke(kPeek, DISPATCH_METHOD, {Variant(nothing)}, {}, nullptr, &excep), DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_POINTER);
    EXPECT_EQ(excep.bstrDescription, nullptr);
    EXPECT_EQ(excep.bstrSource, nullptr);
}

// get_Flag's C++ type is SHORT, but the table row says VT_BOOL, so the result comes back as
// VT_BOOL: Value 0 gives VARIANT_FALSE and 3 gives VARIANT_TRUE.
TEST_F(DispatchTest, ResultTypesFollowTheTable)
{
    Variant result;
    m_object->put_Value(0);
    EXPECT_EQ(invoke(kFlag, kGet, {}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_BOOL);
    EXPECT_EQ(result.Get()->boolVal, VARIANT_FALSE);
    m_object->put_Value(3);
    EXPECT_EQ(invoke(kFlag, kGet, {}, {}, &result), S_OK);
    EXPECT_EQ(result.Get()->boolVal, VARIANT_TRUE);

    EXPECT_EQ(invoke(kColor, kGet, {}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_I4);
    EXPECT_EQ(result.Get()->lVal, tcGreen);
    // The enum travels as VT_I4, so the text "3" is converted to a number and stored as a
    // TestColor.
    EXPECT_EQ(put(kColor, {text("3")}), S_OK);
    TestColor color = tcRed;
    m_object->get_Color(&color);
    EXPECT_EQ(color, tcBlue);

    EXPECT_EQ(invoke(kName, kGet, {}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_BSTR);
    EXPECT_EQ(BStr::ToQString(result.Get()->bstrVal), QStringLiteral("start"));

    // Self returns the object's own IDispatch pointer as VT_DISPATCH.
    EXPECT_EQ(invoke(kSelf, kGet, {}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_DISPATCH);
    EXPECT_EQ(result.Get()->pdispVal, static_cast<IDispatch *>(m_object.Get()));
}

TEST_F(DispatchTest, MethodWithoutResultGivesEmpty)
{
    Variant result = Variant::FromLong(1);
    EXPECT_EQ(put(kName, {text("renamed")}), S_OK);
    EXPECT_EQ(invoke(kName, kGet, {}, {}, &result), S_OK);
    EXPECT_EQ(BStr::ToQString(result.Get()->bstrVal), QStringLiteral("renamed"));
    // result still holds the BSTR from the previous call. A put has no result, so it is reset to
    // VT_EMPTY.
    EXPECT_EQ(invoke(kValue, DISPATCH_PROPERTYPUT, {Variant::FromLong(4)}, {DISPID_PROPERTYPUT}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_EMPTY);
}

TEST_F(DispatchTest, ResultMayBeDropped)
{
    // A string result nobody takes is freed (the address sanitizer sees a leak otherwise).
    EXPECT_EQ(invoke(kName, kGet), S_OK);
    EXPECT_EQ(invoke(kCombine, DISPATCH_METHOD, {text("a"), Variant::FromByte(1), Variant::FromLong(2)}), S_OK);
}

// A VARIANT parameter is passed through without conversion: the BSTR stays a BSTR and the byte
// array reads back unchanged.
TEST_F(DispatchTest, VariantParameterTakesTheArgumentAsItIs)
{
    Variant result;
    EXPECT_EQ(invoke(kEcho, DISPATCH_METHOD, {text("as is")}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_BSTR);
    EXPECT_EQ(BStr::ToQString(result.Get()->bstrVal), QStringLiteral("as is"));

    EXPECT_EQ(invoke(kEcho, DISPATCH_METHOD, {Variant::FromBytes(QByteArray("xyz"))}, {}, &result), S_OK);
    QByteArray bytes;
    EXPECT_EQ(Variant::ToBytes(*result.Get(), &bytes), S_OK);
    EXPECT_EQ(bytes, QByteArray("xyz"));

    // A reference is followed to its value.
    SHORT number = -4;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I2;
    byRef.piVal = &number;
    // A VT_BYREF argument is dereferenced, so Echo sees a plain VT_I2 holding -4.
    EXPECT_EQ(invoke(kEcho, DISPATCH_METHOD, {Variant(byRef)}, {}, &result), S_OK);
    EXPECT_EQ(result.Type(), VT_I2);
    EXPECT_EQ(result.Get()->iVal, -4);
}

// A VT_UNKNOWN argument is queried for the parameter's interface, so Peek reads 77 from the other
// object. A LONG cannot supply an interface and gives DISP_E_TYPEMISMATCH.
TEST_F(DispatchTest, InterfaceArgumentIsQueriedForItsInterface)
{
    ComPtr<ITestObject> other;
    ASSERT_EQ(CreateTestObject(IID_ITestObject, other.PutVoid()), S_OK);
    other->put_Value(77);
    ComPtr<IUnknown> asUnknown;
    other.As(IID_IUnknown, &asUnknown);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_UNKNOWN;
    arg.punkVal = asUnknown.Get();
    Variant result;
    EXPECT_EQ(invoke(kPeek, DISPATCH_METHOD, {Variant(arg)}, {}, &result), S_OK);
    EXPECT_EQ(result.Get()->lVal, 77);
    EXPECT_EQ(invoke(kPeek, DISPATCH_METHOD, {Variant::FromLong(1)}), DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, TypeInfoServesNamesDocumentationAndInvoke)
{
    UINT count = 0;
    EXPECT_EQ(m_object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(m_object->GetTypeInfo(0, 0, info.Put()), S_OK);

    BSTR names[5] = {};
    UINT got = 0;
    // GetNames returns the member name followed by its parameter names, four in all for Combine.
    // Each one is a BSTR the caller frees.
    ASSERT_EQ(info->GetNames(kCombine, names, 5, &got), S_OK);
    ASSERT_EQ(got, 4u);
    const char16_t *expected[] = {u"Combine", u"Number", u"Small", u"Text"};
    for (UINT i = 0; i < got; ++i) {
        EXPECT_EQ(std::u16string(names[i]), expected[i]);
        SysFreeString(names[i]);
    }
    // With room for only 2 names, the list is cut to the member name and its first parameter.
    ASSERT_EQ(info->GetNames(kCombine, names, 2, &got), S_OK);
    EXPECT_EQ(got, 2u);
    SysFreeString(names[0]);
    SysFreeString(names[1]);
    EXPECT_EQ(info->GetNames(999, names, 5, &got), TYPE_E_ELEMENTNOTFOUND);

    LPOLESTR name = const_cast<LPOLESTR>(u"flag");
    MEMBERID id = 0;
    // The type information also matches names regardless of case.
    EXPECT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
    EXPECT_EQ(id, kFlag);

    DISPPARAMS none{};
    Variant result;
    // ITypeInfo::Invoke takes the object pointer explicitly and runs the same dispatch as the
    // object's own Invoke.
    EXPECT_EQ(info->Invoke(static_cast<ITestObject *>(m_object.Get()), kValue, kGet, &none, result.Put(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.Get()->lVal, 5);

    BStr docName;
    BStr docString;
    // MEMBERID_NIL asks for the interface's own name and documentation string.
    EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, docName.Put(), docString.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(docName.ToQString(), QStringLiteral("ITestObject"));
    EXPECT_EQ(docString.ToQString(), QStringLiteral("Test object interface"));
    EXPECT_EQ(info->GetDocumentation(kItem, docName.Put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(docName.ToQString(), QStringLiteral("Item"));
    EXPECT_EQ(info->GetDocumentation(999, docName.Put(), nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

    // These calls report E_NOTIMPL even when given null arguments.
    EXPECT_EQ(info->GetTypeAttr(nullptr), E_NOTIMPL);
    EXPECT_EQ(info->GetContainingTypeLib(nullptr, nullptr), E_NOTIMPL);
}

TEST_F(DispatchTest, ClassInfoNamesItsInterfaces)
{
    ComPtr<IProvideClassInfo> provide;
    ASSERT_EQ(m_object.As(IID_IProvideClassInfo, &provide), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(provide->GetClassInfo(info.Put()), S_OK);
    BStr name;
    EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.ToQString(), QStringLiteral("TestObject"));

    // Implemented type 0 is the default interface. Type 1 is the default source, the event
    // interface that the connection point uses. Index 2 does not exist.
    const std::pair<UINT, const char *> cases[] = {{0, "ITestObject"}, {1, "ITestEvents"}};
    for (const auto &[index, interfaceName] : cases) {
        int flags = 0;
        ASSERT_EQ(info->GetImplTypeFlags(index, &flags), S_OK);
        EXPECT_EQ(flags, index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
        DWORD ref = 0;
        ASSERT_EQ(info->GetRefTypeOfImplType(index, &ref), S_OK);
        ComPtr<ITypeInfo> iface;
        ASSERT_EQ(info->GetRefTypeInfo(ref, iface.Put()), S_OK);
        EXPECT_EQ(iface->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(name.ToQString(), QLatin1String(interfaceName));
    }
    DWORD ref = 0;
    EXPECT_EQ(info->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
}

} // namespace
