// The test server's one class: a dual interface described by a small type library, built
// into the test server module and, separately, into the test program.
#pragma once

#include "ComSupport.h"
#include "DispatchThunk.h"
#include "TypeLib.h"

namespace automation_test {

using namespace kesto::automation;

inline constexpr GUID LIBID_Test{0x5F0C3E41, 0x8A7B, 0x4C2D, {0x9E, 0x10, 0x33, 0x47, 0xA1, 0x5B, 0x6C, 0x01}};
inline constexpr IID IID_ITestObject{0x5F0C3E42, 0x8A7B, 0x4C2D, {0x9E, 0x10, 0x33, 0x47, 0xA1, 0x5B, 0x6C, 0x02}};
inline constexpr IID DIID_ITestEvents{0x5F0C3E43, 0x8A7B, 0x4C2D, {0x9E, 0x10, 0x33, 0x47, 0xA1, 0x5B, 0x6C, 0x03}};
inline constexpr CLSID CLSID_TestObject{0x5F0C3E44, 0x8A7B, 0x4C2D, {0x9E, 0x10, 0x33, 0x47, 0xA1, 0x5B, 0x6C, 0x04}};
// A class that no server serves.
inline constexpr CLSID CLSID_Nowhere{0x5F0C3E45, 0x8A7B, 0x4C2D, {0x9E, 0x10, 0x33, 0x47, 0xA1, 0x5B, 0x6C, 0x05}};
inline constexpr char16_t kProgId[] = u"AutomationTest.TestObject";
inline constexpr char16_t kSource[] = u"AutomationTest.TestObject";
// What Fail() returns, with the error information below.
inline constexpr HRESULT kFailure = static_cast<HRESULT>(0x8004A001);
inline constexpr char16_t kFailureText[] = u"Nothing works";
inline constexpr DWORD kFailureHelpContext = 7;

enum TestColor : std::int32_t { tcRed = 1, tcGreen = 2, tcBlue = 3 };

// Own members from slot 7, in this order.
struct ITestObject : IDispatch {
    virtual HRESULT get_Value(LONG *Value) = 0;                   // 201
    virtual HRESULT put_Value(LONG Value) = 0;                    // 201
    virtual HRESULT get_Name(BSTR *Value) = 0;                    // 202
    virtual HRESULT put_Name(BSTR Value) = 0;                     // 202
    virtual HRESULT get_Item(LONG Index, SHORT *Value) = 0;       // 203, Index 0..3
    virtual HRESULT put_Item(LONG Index, SHORT Value) = 0;        // 203
    virtual HRESULT Combine(LONG Number, BYTE Small, BSTR Text, BSTR *Result) = 0; // 204: "Number|Small|Text"
    virtual HRESULT get_Flag(VARIANT_BOOL *Value) = 0;            // 205, read only: Value != 0
    virtual HRESULT Fail() = 0;                                   // 206
    virtual HRESULT get_ModulePath(BSTR *Value) = 0;              // 207: the file this object's code is in
    virtual HRESULT Echo(VARIANT Value, VARIANT *Result) = 0;     // 208
    virtual HRESULT get_Color(TestColor *Value) = 0;              // 209
    virtual HRESULT put_Color(TestColor Value) = 0;               // 209
    virtual HRESULT get_Self(ITestObject **Value) = 0;            // 210
    virtual HRESULT Peek(ITestObject *Other, LONG *Value) = 0;    // 211: Other's Value
};

const TypeLibInfo &TestTypeLib();
const InterfaceInfo &TestInterface();
const InterfaceInfo &TestEventsInterface();
const CoClassInfo &TestClass();

// The count of live objects of the module this code is built into.
ServerModule &TestModule();
HRESULT CreateTestObject(REFIID riid, void **ppv);

} // namespace automation_test

template <>
struct kesto::automation::InterfaceIdOf<automation_test::ITestObject> {
    static constexpr IID value = automation_test::IID_ITestObject;
};
