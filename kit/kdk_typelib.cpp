/*
 * Builds at compile time the tables that describe the kit's type library. kdk_members.def is read
 * three times under different macro sets: first for parameter lists, then for member rows in
 * function-table order, each with a dispatch thunk, then for one descriptor per interface.
 * kdk_enums.def is read twice for the enumerations. The same tables feed dispatch, the listing in
 * kdk_idl.cpp and registration, and the lookups at the end find a descriptor by IID or by name.
 */
#include "kdk_typelib.h"

#include "ComSupport.h"
#include "DispatchThunk.h"
#include "kdk_TLB.h"

#include <QString>
#include <algorithm>
#include <array>
#include <string_view>

namespace kesto::kdk {

namespace {

// The automation type of a parameter, from its C++ spelling in the member list. SHORT and
// VARIANT_BOOL are the same C++ type, so the spelling decides.
constexpr VARTYPE vtOf(std::u16string_view t)
{
    if (t == u"LONG")
        return VT_I4;
    if (t == u"SHORT")
        return VT_I2;
    if (t == u"BYTE")
        return VT_UI1;
    if (t == u"VARIANT_BOOL")
        return VT_BOOL;
    if (t == u"BSTR")
        return VT_BSTR;
    if (t == u"VARIANT")
        return VT_VARIANT;
    // Enumeration names begin with KD and travel as 32-bit integers, matching the int32_t base the
    // enums get in kdk_TLB.h.
    if (t.starts_with(u"KD"))
        return VT_I4;
    // An interface spelling, with or without its pointer star, starts with Ikd and passes as
    // VT_DISPATCH. Any other spelling falls to VT_EMPTY, the same mark noResult carries.
    if (t.starts_with(u"Ikd"))
        return VT_DISPATCH;
    return VT_EMPTY;
}

// Keeps the C++ spelling beside the derived type, since the listing prints the spelling rather
// than the VARTYPE.
constexpr ParamInfo param(const char16_t *name, const char16_t *type) { return {name, vtOf(type), type}; }
constexpr ParamInfo noResult{u"", VT_EMPTY, u""};

template <std::size_t N>
constexpr std::array<MemberInfo, N> numbered(std::array<MemberInfo, N> members)
{
    for (std::size_t i = 0; i < N; ++i)
        members[i].slot = static_cast<std::uint16_t>(7 + i);
    return members;
}

template <std::size_t N>
constexpr DISPID collectionItem(const std::array<MemberInfo, N> &members)
{
    for (const MemberInfo &m : members)
        if (std::u16string_view(m.name) == u"Item")
            return m.dispid;
    // An interface without an Item member gets 0.
    return 0;
}

// Stringizes a type and joins it to an empty u"" literal, so LONG becomes u"LONG" and a pointer
// type keeps its star in the text that vtOf and the listing read.
#define KD_T(T) u"" #T

// Pass 1: parameter lists.
#define KD_INTERFACE(Name, Help)
#define KD_END(Name)
#define KD_DISPINTERFACE(Name, Help)
#define KD_END_DISPINTERFACE(Name)
#define KD_GET(I, Id, Name, T)
// Only members that take arguments get an array here, named from interface and member so that the
// second pass can find it; plain getters and argument-free methods pass {} there.
#define KD_GETPUT(I, Id, Name, T) constexpr ParamInfo P_##I##_put_##Name[] = {param(u"Value", KD_T(T))};
#define KD_GET_IDX(I, Id, Name, T) constexpr ParamInfo P_##I##_get_##Name[] = {param(u"Index", u"LONG")};
#define KD_GETPUT_IDX(I, Id, Name, T)                                                                                  \
    constexpr ParamInfo P_##I##_get_##Name[] = {param(u"Index", u"LONG")};                                            \
    constexpr ParamInfo P_##I##_put_##Name[] = {param(u"Index", u"LONG"), param(u"Value", KD_T(T))};
#define KD_ITEM(I, Id, T) constexpr ParamInfo P_##I##_get_Item[] = {param(u"Index", u"LONG")};
#define KD_METHOD(I, Id, Name)
#define KD_METHOD_R(I, Id, Name, RName, RT)
#define KD_METHOD_1(I, Id, Name, P1, T1) constexpr ParamInfo P_##I##_##Name[] = {param(u"" #P1, KD_T(T1))};
#define KD_METHOD_2(I, Id, Name, P1, T1, P2, T2)                                                                       \
    constexpr ParamInfo P_##I##_##Name[] = {param(u"" #P1, KD_T(T1)), param(u"" #P2, KD_T(T2))};
#define KD_METHOD_3(I, Id, Name, P1, T1, P2, T2, P3, T3)                                                               \
    constexpr ParamInfo P_##I##_##Name[] = {param(u"" #P1, KD_T(T1)), param(u"" #P2, KD_T(T2)), param(u"" #P3, KD_T(T3))};
// The return value is no parameter: only P1 goes into the list, and the result is carried by the
// row.
#define KD_METHOD_1R(I, Id, Name, P1, T1, RName, RT) KD_METHOD_1(I, Id, Name, P1, T1)
#define KD_EVENT_1(I, Id, Name, P1, T1) KD_METHOD_1(I, Id, Name, P1, T1)
#define KD_EVENT_2(I, Id, Name, P1, T1, P2, T2) KD_METHOD_2(I, Id, Name, P1, T1, P2, T2)
#define KD_EVENT_3(I, Id, Name, P1, T1, P2, T2, P3, T3) KD_METHOD_3(I, Id, Name, P1, T1, P2, T2, P3, T3)
#include "kdk_members.def"

// Pass 2: members in slot order, each with its thunk.
#define KD_ROW(Name, Id, Kind, Params, Result, Thunk) MemberInfo{u"" #Name, Id, MemberKind::Kind, 0, Params, Result, Thunk},
// Opens an array of an interface's rows, handed to numbered when KD_END closes it; each interface,
// the events one included, gets its own Members_ array.
#define KD_INTERFACE(Name, Help) constexpr auto Members_##Name = numbered(std::to_array<MemberInfo>({
#define KD_END(Name)                                                                                                   \
    }));
#define KD_DISPINTERFACE(Name, Help) KD_INTERFACE(Name, Help)
#define KD_END_DISPINTERFACE(Name) KD_END(Name)
// A getter row has no parameters and the property type as its Value result; a get and its put
// share one Id.
#define KD_GET(I, Id, Name, T) KD_ROW(Name, Id, PropertyGet, {}, param(u"Value", KD_T(T)), &MethodThunk<&I::get_##Name>)
#define KD_GETPUT(I, Id, Name, T)                                                                                      \
    KD_GET(I, Id, Name, T)                                                                                             \
    KD_ROW(Name, Id, PropertyPut, P_##I##_put_##Name, noResult, &MethodThunk<&I::put_##Name>)
#define KD_GET_IDX(I, Id, Name, T)                                                                                     \
    KD_ROW(Name, Id, PropertyGet, P_##I##_get_##Name, param(u"Value", KD_T(T)), &MethodThunk<&I::get_##Name>)
#define KD_GETPUT_IDX(I, Id, Name, T)                                                                                  \
    KD_GET_IDX(I, Id, Name, T)                                                                                         \
    KD_ROW(Name, Id, PropertyPut, P_##I##_put_##Name, noResult, &MethodThunk<&I::put_##Name>)
#define KD_ITEM(I, Id, T) KD_ROW(Item, Id, PropertyGet, P_##I##_get_Item, param(u"Value", KD_T(T)), &MethodThunk<&I::get_Item>)
#define KD_METHOD(I, Id, Name) KD_ROW(Name, Id, Method, {}, noResult, &MethodThunk<&I::Name>)
#define KD_METHOD_R(I, Id, Name, RName, RT) KD_ROW(Name, Id, Method, {}, param(u"" #RName, KD_T(RT)), &MethodThunk<&I::Name>)
#define KD_METHOD_1(I, Id, Name, P1, T1) KD_ROW(Name, Id, Method, P_##I##_##Name, noResult, &MethodThunk<&I::Name>)
// The two- and three-parameter forms differ only in their first-pass array, which already holds
// every parameter, so they reuse the one-parameter row.
#define KD_METHOD_2(I, Id, Name, P1, T1, P2, T2) KD_METHOD_1(I, Id, Name, P1, T1)
#define KD_METHOD_3(I, Id, Name, P1, T1, P2, T2, P3, T3) KD_METHOD_1(I, Id, Name, P1, T1)
#define KD_METHOD_1R(I, Id, Name, P1, T1, RName, RT)                                                                   \
    KD_ROW(Name, Id, Method, P_##I##_##Name, param(u"" #RName, KD_T(RT)), &MethodThunk<&I::Name>)
// Event rows get a null thunk, since the events interface has no C++ struct whose methods a thunk
// could call.
#define KD_EVENT_1(I, Id, Name, P1, T1) KD_ROW(Name, Id, Method, P_##I##_##Name, noResult, nullptr)
#define KD_EVENT_2(I, Id, Name, P1, T1, P2, T2) KD_EVENT_1(I, Id, Name, P1, T1)
#define KD_EVENT_3(I, Id, Name, P1, T1, P2, T2, P3, T3) KD_EVENT_1(I, Id, Name, P1, T1)
#include "kdk_members.def"

// Pass 3: the interfaces.
#define KD_INTERFACE(Name, Help)                                                                                       \
    constexpr InterfaceInfo Info_##Name{u"" #Name, IID_##Name, Help, true, Members_##Name, collectionItem(Members_##Name)};
// A dispinterface is marked not dual, is keyed by its DIID in the same iid field, and has no
// default collection item.
#define KD_DISPINTERFACE(Name, Help)                                                                                   \
    constexpr InterfaceInfo Info_##Name{u"" #Name, DIID_##Name, Help, false, Members_##Name, 0};
#define KD_END(Name)
#define KD_END_DISPINTERFACE(Name)
#define KD_GET(...)
#define KD_GETPUT(...)
#define KD_GET_IDX(...)
#define KD_GETPUT_IDX(...)
#define KD_ITEM(...)
#define KD_METHOD(...)
#define KD_METHOD_R(...)
#define KD_METHOD_1(...)
#define KD_METHOD_2(...)
#define KD_METHOD_3(...)
#define KD_METHOD_1R(...)
#define KD_EVENT_1(...)
#define KD_EVENT_2(...)
#define KD_EVENT_3(...)
#include "kdk_members.def"

// This order is the order of declarations and definitions in the listing; the name lookup falls
// back to its first entry.
constexpr const InterfaceInfo *Interfaces[] = {&Info_IkdManager, &Info_IkdManagerEvents, &Info_IkdProducts,
                                               &Info_IkdProduct, &Info_IkdActions,       &Info_IkdAction};

// Enumerations.
#define KD_ENUM(Name, Major, Minor) constexpr EnumValue Values_##Name[] = {
#define KD_VALUE(Enum, Constant, Value) {u"" #Constant, Value},
#define KD_END_ENUM(Name) };
#include "kdk_enums.def"
// The second read builds one EnumInfo per enumeration, pairing its GUID_ constant with the value
// array from the first read.
#define KD_ENUM(Name, Major, Minor) EnumInfo{u"" #Name, GUID_##Name, Major, Minor, Values_##Name},
#define KD_VALUE(...)
#define KD_END_ENUM(Name)
constexpr EnumInfo Enums[] = {
#include "kdk_enums.def"
};

// Only kdManager names a source interface, and only kdManager and kdActions are creatable, the
// same two classes the server's factory makes.
constexpr CoClassInfo CoClasses[] = {
    {u"kdManager", CLSID_kdManager, u"kdManager Object", true, &Info_IkdManager, &Info_IkdManagerEvents},
    {u"kdProduct", CLSID_kdProduct, u"kdProduct Object", false, &Info_IkdProduct, nullptr},
    {u"kdProducts", CLSID_kdProducts, u"kdProducts Object", false, &Info_IkdProducts, nullptr},
    {u"kdActions", CLSID_kdActions, u"kdActions Object", true, &Info_IkdActions, nullptr},
    {u"kdAction", CLSID_kdAction, u"kdAction Object", false, &Info_IkdAction, nullptr},
};

// The single module object; KdkModule returns it and DllCanUnloadNow asks it.
ServerModule Module;

// Registration builds the TypeLib version key from the 1 and 0 given here.
constexpr TypeLibInfo Library{u"kdk", LIBID_kdk, u"Kesto Development Kit Library", 1, 0, 0x0409,
                              Interfaces, CoClasses, Enums, &Module};

} // namespace

ServerModule &KdkModule() { return Module; }

const TypeLibInfo &KdkTypeLib() { return Library; }

const InterfaceInfo *KdkInterface(const IID &iid)
{
    // A linear search over the six descriptors; an IID not among them gives null.
    for (const InterfaceInfo *i : Interfaces)
        if (i->iid == iid)
            return i;
    return nullptr;
}

const InterfaceInfo &KdkInterface(const char16_t *name)
{
    for (const InterfaceInfo *i : Interfaces)
        if (std::u16string_view(i->name) == name)
            return *i;
    // An unknown name does not fail: it yields the first entry, the manager's interface.
    return *Interfaces[0];
}

} // namespace kesto::kdk
