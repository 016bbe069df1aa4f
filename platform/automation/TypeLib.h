// Type information as static tables: interfaces with their members (name, DISPID, kind,
// function-table slot, parameter and result types), component classes and enumerations.
// IDispatch is served generically from these tables; each member carries one thunk that
// turns coerced arguments into a call through its slot.
#pragma once

#include "ComInterfaces.h"

#include <span>

#define KESTO_AUTOMATION_EXPORT __attribute__((visibility("default")))

namespace kesto::automation {

class ServerModule;

enum class MemberKind : std::uint8_t { Method, PropertyGet, PropertyPut };

// Calls the member through the interface `self` (already the member's interface) with
// `args` in declaration order, each already coerced to its parameter's type; writes the
// result, if the member has one, to `result`.
using MemberThunk = HRESULT (*)(IUnknown *self, VARIANT *args, VARIANT *result);

struct ParamInfo {
    const char16_t *name;
    VARTYPE vt;                // VT_I4 for enumerations, VT_DISPATCH for interfaces, VT_EMPTY: none
    const char16_t *typeName;  // as the listing writes it: "long", "BSTR", "KDEVENTTYPE", "IkdProduct*"
};

struct MemberInfo {
    const char16_t *name;
    DISPID dispid;
    MemberKind kind;
    std::uint16_t slot;               // function-table slot; IUnknown and IDispatch take 0..6
    std::span<const ParamInfo> params; // in-parameters, in order
    ParamInfo result;                  // vt VT_EMPTY when the member returns nothing
    MemberThunk thunk;                 // null for a pure dispatch (event) interface
};

struct InterfaceInfo {
    const char16_t *name;
    IID iid;
    const char16_t *helpString;
    bool dual; // false: a pure dispatch interface, called only through Invoke (events)
    std::span<const MemberInfo> members;
    DISPID defaultCollectionItem; // DISPID of the "default collection element", 0 when none
};

struct CoClassInfo {
    const char16_t *name;
    CLSID clsid;
    const char16_t *helpString;
    bool creatable;
    const InterfaceInfo *defaultInterface;
    const InterfaceInfo *sourceInterface; // null when the class raises no events
};

struct EnumValue {
    const char16_t *name;
    std::int32_t value;
};

struct EnumInfo {
    const char16_t *name;
    GUID guid;
    WORD verMajor;
    WORD verMinor;
    std::span<const EnumValue> values;
};

struct TypeLibInfo {
    const char16_t *name;
    GUID libid;
    const char16_t *helpString;
    WORD verMajor;
    WORD verMinor;
    LCID lcid;
    std::span<const InterfaceInfo *const> interfaces;
    std::span<const CoClassInfo> coclasses;
    std::span<const EnumInfo> enums;
    // The count of the server the tables are in: type information over them counts there, so
    // the server is not unloaded under it. Null for tables that are never unloaded.
    ServerModule *module;
};

// Generic IDispatch from a table. Names compare without regard to case; an unknown name
// gives DISP_E_UNKNOWNNAME with DISPID_UNKNOWN. Invoke coerces arguments (reverse order in
// DISPPARAMS), checks counts and the property-put named argument, calls the thunk, and on
// failure fills EXCEPINFO from the thread's error information (DISP_E_EXCEPTION) when given.
//
// DispGetIDsOfNames: the first name is the member, further names its parameters (their
// positions); each unknown one gives DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
// DispInvoke, `self` being the member's interface:
// - DISPATCH_METHOD and DISPATCH_PROPERTYGET each reach a method or a getter; a put (PUT or
//   PUTREF) reaches the setter. No such member of that DISPID: DISP_E_MEMBERNOTFOUND.
// - A put needs exactly the named argument DISPID_PROPERTYPUT (missing:
//   DISP_E_PARAMNOTOPTIONAL); its value is rgvarg[0], an index rgvarg[1]. Other named
//   arguments: DISP_E_NONAMEDARGS. A count other than the row's: DISP_E_BADPARAMCOUNT.
// - Arguments are converted to their row's types by VariantChangeType (VT_BYREF followed);
//   a VT_VARIANT parameter gets the argument unconverted (a reference followed). A failure
//   is returned with the argument's rgvarg index in *puArgErr.
// - The thread's error information is cleared before the call. The result is converted to
//   the row's result type (VT_EMPTY when there is none); pVarResult may be null.
// - A failed member: DISP_E_EXCEPTION with EXCEPINFO (scode = the member's HRESULT, texts
//   from the error information, which is taken) when pExcepInfo is given; else its HRESULT.
KESTO_AUTOMATION_EXPORT HRESULT DispGetIDsOfNames(const InterfaceInfo &iface, LPOLESTR *rgszNames, UINT cNames, DISPID *rgDispId);
KESTO_AUTOMATION_EXPORT HRESULT DispInvoke(const InterfaceInfo &iface, IUnknown *self, DISPID dispIdMember, WORD wFlags,
                                           DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr);

// Flags of a class's implemented interfaces (ITypeInfo::GetImplTypeFlags).
constexpr int IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr int IMPLTYPEFLAG_FSOURCE = 0x2;

// Type information objects over the tables (reference counted, first reference held by the
// caller). Each counts as a live object of the tables' server (TypeLibInfo::module). An interface's ITypeInfo serves GetNames,
// GetIDsOfNames, Invoke (DispInvoke on pvInstance, which must be that interface) and
// GetDocumentation (MEMBERID_NIL: the interface); a class's serves GetDocumentation and its
// implemented interfaces (0: default, 1: default source, with GetImplTypeFlags and
// GetRefTypeInfo). The other members answer E_NOTIMPL.
KESTO_AUTOMATION_EXPORT ITypeInfo *CreateInterfaceTypeInfo(const TypeLibInfo &lib, const InterfaceInfo &iface);
KESTO_AUTOMATION_EXPORT ITypeInfo *CreateClassTypeInfo(const TypeLibInfo &lib, const CoClassInfo &coclass);

// Sets the thread's error information (IErrorInfo and ICreateErrorInfo) from a description
// and source; returns `hr`. Null texts are empty.
KESTO_AUTOMATION_EXPORT HRESULT SetErrorText(HRESULT hr, const char16_t *description, const char16_t *source, DWORD helpContext = 0);

} // namespace kesto::automation
