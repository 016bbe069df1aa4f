/*
 * Defines the test class and the tables that describe it to automation clients. Parameter and
 * member tables give each ITestObject member its dispatch id, kind, vtable slot, parameters,
 * result and call thunk, and static_asserts check every row against the member's signature. Those
 * rows build the interface, event, class and library descriptions; the dispatch base reads them
 * through DispatchInterface and DispatchTypeLib, and GetClassInfo turns them into type
 * information. TestObject hands TestModule() to its base, and CreateTestObject is how both the
 * server's class factory and the test program make one.
 */
#include "TestObject.h"

#include <QString>

#include <dlfcn.h>

#include <array>

namespace automation_test {

namespace {

// A VT_EMPTY result marks rows that return nothing: every put row and Fail use it.
constexpr ParamInfo kNoResult{u"", VT_EMPTY, u""};
constexpr ParamInfo kLong{u"Value", VT_I4, u"long"};
constexpr ParamInfo kShort{u"Value", VT_I2, u"short"};
constexpr ParamInfo kString{u"Value", VT_BSTR, u"BSTR"};
constexpr ParamInfo kBool{u"Value", VT_BOOL, u"VARIANT_BOOL"};
constexpr ParamInfo kVariant{u"Value", VT_VARIANT, u"VARIANT"};
// TestColor is declared over std::int32_t, so carrying it as VT_I4 keeps its size; only the type
// name differs from kLong.
constexpr ParamInfo kColor{u"Value", VT_I4, u"TestColor"};
constexpr ParamInfo kObject{u"Value", VT_DISPATCH, u"ITestObject*"};

// Parameter lists are in call order, so kIndexedPut has the index first and the new value last, as
// put_Item takes them.
constexpr ParamInfo kIndex[] = {{u"Index", VT_I4, u"long"}};
constexpr ParamInfo kIndexedPut[] = {{u"Index", VT_I4, u"long"}, kShort};
// VT_UI1 matches Combine's BYTE parameter.
constexpr ParamInfo kCombine[] = {{u"Number", VT_I4, u"long"}, {u"Small", VT_UI1, u"unsigned char"}, {u"Text", VT_BSTR, u"BSTR"}};
constexpr ParamInfo kPeek[] = {{u"Other", VT_DISPATCH, u"ITestObject*"}};
constexpr ParamInfo kPutLong[] = {kLong};
constexpr ParamInfo kPutString[] = {kString};
constexpr ParamInfo kPutColor[] = {kColor};
constexpr ParamInfo kEcho[] = {kVariant};

using K = MemberKind;
using I = ITestObject;

// Rows run in vtable order, slots 7 to 21; a property's get and put rows share one name and
// dispatch id, and property values are named Value.
constexpr MemberInfo kMembers[] = {
    {u"Value", 201, K::PropertyGet, 7, {}, kLong, &MethodThunk<&I::get_Value>},
    {u"Value", 201, K::PropertyPut, 8, kPutLong, kNoResult, &MethodThunk<&I::put_Value>},
    {u"Name", 202, K::PropertyGet, 9, {}, kString, &MethodThunk<&I::get_Name>},
    {u"Name", 202, K::PropertyPut, 10, kPutString, kNoResult, &MethodThunk<&I::put_Name>},
    {u"Item", 203, K::PropertyGet, 11, kIndex, kShort, &MethodThunk<&I::get_Item>},
    {u"Item", 203, K::PropertyPut, 12, kIndexedPut, kNoResult, &MethodThunk<&I::put_Item>},
    {u"Combine", 204, K::Method, 13, kCombine, {u"Result", VT_BSTR, u"BSTR"}, &MethodThunk<&I::Combine>},
    {u"Flag", 205, K::PropertyGet, 14, {}, kBool, &MethodThunk<&I::get_Flag>},
    {u"Fail", 206, K::Method, 15, {}, kNoResult, &MethodThunk<&I::Fail>},
    {u"ModulePath", 207, K::PropertyGet, 16, {}, kString, &MethodThunk<&I::get_ModulePath>},
    {u"Echo", 208, K::Method, 17, kEcho, {u"Result", VT_VARIANT, u"VARIANT"}, &MethodThunk<&I::Echo>},
    {u"Color", 209, K::PropertyGet, 18, {}, kColor, &MethodThunk<&I::get_Color>},
    {u"Color", 209, K::PropertyPut, 19, kPutColor, kNoResult, &MethodThunk<&I::put_Color>},
    {u"Self", 210, K::PropertyGet, 20, {}, kObject, &MethodThunk<&I::get_Self>},
    {u"Peek", 211, K::Method, 21, kPeek, kLong, &MethodThunk<&I::Peek>},
};

// Each row against its member's signature, at compile time.
static_assert(ThunkMatches<&I::get_Value>(kMembers[0]) && ThunkMatches<&I::put_Value>(kMembers[1]));
static_assert(ThunkMatches<&I::get_Name>(kMembers[2]) && ThunkMatches<&I::put_Name>(kMembers[3]));
static_assert(ThunkMatches<&I::get_Item>(kMembers[4]) && ThunkMatches<&I::put_Item>(kMembers[5]));
static_assert(ThunkMatches<&I::Combine>(kMembers[6]) && ThunkMatches<&I::get_Flag>(kMembers[7]));
static_assert(ThunkMatches<&I::Fail>(kMembers[8]) && ThunkMatches<&I::get_ModulePath>(kMembers[9]));
static_assert(ThunkMatches<&I::Echo>(kMembers[10]) && ThunkMatches<&I::get_Color>(kMembers[11]));
static_assert(ThunkMatches<&I::put_Color>(kMembers[12]) && ThunkMatches<&I::get_Self>(kMembers[13]));
// The indices follow the row order of kMembers, so inserting a row shifts every index after it and
// each assert must move with it.
static_assert(ThunkMatches<&I::Peek>(kMembers[14]));

constexpr ParamInfo kPing[] = {{u"Number", VT_I4, u"long"}};
// Ping is only described, for the class's source interface: its thunk is null because TestObject
// implements no event member.
constexpr MemberInfo kEventMembers[] = {
    {u"Ping", 1, K::Method, 0, kPing, kNoResult, nullptr},
};

constexpr InterfaceInfo kInterface{u"ITestObject", IID_ITestObject, u"Test object interface", true, kMembers, 0};
constexpr InterfaceInfo kEvents{u"ITestEvents", DIID_ITestEvents, u"Test events", false, kEventMembers, 0};
constexpr const InterfaceInfo *kInterfaces[] = {&kInterface, &kEvents};
// The class names kInterface as its interface and kEvents as its source; clients reach ITestEvents
// through the coclass's implemented type at index 1.
constexpr CoClassInfo kClasses[] = {{u"TestObject", CLSID_TestObject, u"Test Object", true, &kInterface, &kEvents}};
// kLibrary points at this module, the same one TestModule() returns and hands to each object.
ServerModule g_module;

constexpr TypeLibInfo kLibrary{u"AutomationTest", LIBID_Test, u"Automation test library", 1, 0, 0x0409,
                               kInterfaces, kClasses, {}, &g_module};

class TestObject final : public ComObject<DispatchImpl<ITestObject>, ISupportErrorInfo, IProvideClassInfo> {
public:
    // DllCanUnloadNow reads TestModule(), so every object is tied to the module that must stay
    // loaded for it.
    TestObject() : ComObject(&TestModule()) {}

    HRESULT get_Value(LONG *Value) override
    {
        *Value = m_value;
        return S_OK;
    }
    HRESULT put_Value(LONG Value) override
    {
        m_value = Value;
        return S_OK;
    }
    HRESULT get_Name(BSTR *Value) override
    {
        *Value = BStr(m_name).Detach();
        return S_OK;
    }
    HRESULT put_Name(BSTR Value) override
    {
        m_name = BStr::ToQString(Value);
        return S_OK;
    }
    HRESULT get_Item(LONG Index, SHORT *Value) override
    {
        // Index must lie in 0..3, the size of m_items; for Index 4 or -1 the error text is set
        // under kSource and *Value is not written.
        if (Index < 0 || Index >= 4)
            return SetErrorText(E_INVALIDARG, u"Index out of range", kSource);
        *Value = m_items[static_cast<std::size_t>(Index)];
        return S_OK;
    }
    HRESULT put_Item(LONG Index, SHORT Value) override
    {
        // Out-of-range puts leave m_items unchanged.
        if (Index < 0 || Index >= 4)
            return SetErrorText(E_INVALIDARG, u"Index out of range", kSource);
        m_items[static_cast<std::size_t>(Index)] = Value;
        return S_OK;
    }
    HRESULT Combine(LONG Number, BYTE Small, BSTR Text, BSTR *Result) override
    {
        *Result = BStr(QStringLiteral("%1|%2|%3").arg(Number).arg(Small).arg(BStr::ToQString(Text))).Detach();
        return S_OK;
    }
    HRESULT get_Flag(VARIANT_BOOL *Value) override
    {
        *Value = m_value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Fail never succeeds: it answers kFailure with kFailureText, kSource and kFailureHelpContext
    // as error information.
    HRESULT Fail() override { return SetErrorText(kFailure, kFailureText, kSource, kFailureHelpContext); }
    HRESULT get_ModulePath(BSTR *Value) override
    {
        Dl_info info{};
        // dladdr on CreateTestObject names the file this code was loaded from: the server module
        // when activated through it, the test program when built into it; no file gives E_FAIL.
        if (!dladdr(reinterpret_cast<void *>(&CreateTestObject), &info) || !info.dli_fname)
            return E_FAIL;
        *Value = BStr(QString::fromLocal8Bit(info.dli_fname)).Detach();
        return S_OK;
    }
    // Echo returns what VariantCopy returns, so a failed copy comes back as the call's error.
    HRESULT Echo(VARIANT Value, VARIANT *Result) override { return VariantCopy(Result, &Value); }
    HRESULT get_Color(TestColor *Value) override
    {
        *Value = m_color;
        return S_OK;
    }
    HRESULT put_Color(TestColor Value) override
    {
        m_color = Value;
        return S_OK;
    }
    HRESULT get_Self(ITestObject **Value) override
    {
        *Value = this;
        // The pointer goes out with a reference taken for the caller, who must release it.
        AddRef();
        return S_OK;
    }
    // Peek reads Other's value through its interface, not its fields; a null Other answers
    // E_POINTER.
    HRESULT Peek(ITestObject *Other, LONG *Value) override { return Other ? Other->get_Value(Value) : E_POINTER; }

    // Only calls on ITestObject report error information such as Fail's; any other interface
    // answers S_FALSE.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ITestObject ? S_OK : S_FALSE; }
    HRESULT GetClassInfo(ITypeInfo **ppTI) override
    {
        if (!ppTI)
            return E_POINTER;
        *ppTI = CreateClassTypeInfo(kLibrary, kClasses[0]);
        return S_OK;
    }

protected:
    const InterfaceInfo &DispatchInterface() const override { return kInterface; }
    const TypeLibInfo &DispatchTypeLib() const override { return kLibrary; }
    void *FindInterface(REFIID riid) override
    {
        // ITestObject derives from IDispatch, so IUnknown, IDispatch and ITestObject all get the
        // same pointer.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITestObject)
            return static_cast<ITestObject *>(this);
        if (riid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo *>(this);
        if (riid == IID_IProvideClassInfo)
            return static_cast<IProvideClassInfo *>(this);
        return nullptr;
    }

private:
    // Initial state: Value 5, Name "start", Items 10, 20, 30 and 40, Color green.
    LONG m_value = 5;
    QString m_name = QStringLiteral("start");
    std::array<SHORT, 4> m_items{10, 20, 30, 40};
    TestColor m_color = tcGreen;
};

} // namespace

const TypeLibInfo &TestTypeLib() { return kLibrary; }
const InterfaceInfo &TestInterface() { return kInterface; }
const InterfaceInfo &TestEventsInterface() { return kEvents; }
const CoClassInfo &TestClass() { return kClasses[0]; }

ServerModule &TestModule() { return g_module; }

// Also the address DllRegisterServer and get_ModulePath pass to dladdr to find this module's file.
HRESULT CreateTestObject(REFIID riid, void **ppv) { return CreateObject<TestObject>(riid, ppv); }

} // namespace automation_test
