// The kit's type library for C++ clients: identifiers, enumerations and the dual interfaces
// with their members in slot order (from kdk_members.def and kdk_enums.def).
#pragma once

#include "ComInterfaces.h"

namespace kesto::kdk {

using namespace kesto::automation;

// Registration writes LIBID_kdk both under TypeLib and as each class's TypeLib value.
inline constexpr GUID LIBID_kdk{0x289188EB, 0xD824, 0x440C, {0xA7, 0x66, 0x2B, 0x2C, 0xF8, 0xC3, 0x1B, 0x64}};
// The type library's descriptors are found by these IIDs, so changing one changes what a client
// must ask for.
inline constexpr IID IID_IkdManager{0x745736A1, 0xBAE1, 0x42FF, {0x84, 0xFE, 0xAF, 0x8C, 0x5E, 0x02, 0x74, 0x28}};
// The D prefix marks the dispatch-only event interface; the typelib's dispinterface pass refers to
// DIID_ plus the interface name.
inline constexpr IID DIID_IkdManagerEvents{0x379F1A8C, 0xD296, 0x4268, {0xB3, 0x25, 0x9C, 0x84, 0xAF, 0x9C, 0x4F, 0xA4}};
inline constexpr IID IID_IkdProducts{0xC478D2A7, 0xA81C, 0x4430, {0xA8, 0x9C, 0xE8, 0x50, 0x52, 0xD1, 0xAF, 0x2C}};
inline constexpr IID IID_IkdProduct{0x15D95162, 0x0123, 0x435D, {0xB0, 0xF9, 0x8D, 0xCE, 0x8C, 0x5E, 0x83, 0x84}};
inline constexpr IID IID_IkdActions{0xF97F905A, 0x2B79, 0x42C3, {0x9A, 0xFA, 0x3C, 0x6B, 0xC4, 0x60, 0xDD, 0x23}};
inline constexpr IID IID_IkdAction{0x8A28429A, 0x250B, 0x4167, {0xBD, 0x78, 0x2C, 0x5C, 0x1E, 0x0A, 0xD7, 0x26}};
// Only kdManager and kdActions are made by the server's factory; the other three CLSIDs name
// noncreatable coclasses in the type library.
inline constexpr CLSID CLSID_kdManager{0xA0DBF2E5, 0xC88B, 0x41F0, {0x9A, 0x09, 0x98, 0xF7, 0x66, 0x92, 0x2D, 0x34}};
inline constexpr CLSID CLSID_kdProduct{0x2DE247A8, 0xC85B, 0x4721, {0x9D, 0x6A, 0xA6, 0x62, 0x17, 0xE3, 0xE5, 0xB7}};
inline constexpr CLSID CLSID_kdProducts{0x4B7FC096, 0x5308, 0x45A1, {0x89, 0xA9, 0xA3, 0x0F, 0xCF, 0x37, 0x3A, 0xB8}};
inline constexpr CLSID CLSID_kdActions{0x88B13FD2, 0xB9FE, 0x4295, {0x93, 0x11, 0xCF, 0x7C, 0x5D, 0x97, 0xD6, 0xE3}};
inline constexpr CLSID CLSID_kdAction{0x2A12037B, 0x62C2, 0x42F0, {0x9F, 0xAA, 0x70, 0x34, 0x02, 0xA4, 0xB9, 0x96}};

// There is one GUID per enumeration, picked by the typelib as GUID_ followed by the enumeration's
// name, so each enumeration in kdk_enums.def needs one here.
inline constexpr GUID GUID_KDOBJECTTYPE{0xCBD736AB, 0x942A, 0x4167, {0x82, 0xBC, 0xA4, 0xA6, 0x69, 0xCF, 0xD9, 0x9F}};
inline constexpr GUID GUID_KDMOUSEBUTTON{0xD005B9FF, 0xD382, 0x49CC, {0xB6, 0xF2, 0x07, 0x3A, 0xAE, 0xAA, 0x6A, 0xB2}};
inline constexpr GUID GUID_KDEVENTTYPE{0x2D8A96C8, 0xA1F6, 0x456E, {0x85, 0xD4, 0xF7, 0x4E, 0x3B, 0x69, 0x42, 0x72}};
inline constexpr GUID GUID_KDACTIONTYPE{0x05A7B358, 0x9094, 0x422D, {0x8E, 0x36, 0x87, 0x5C, 0x64, 0x86, 0xB5, 0xB6}};
inline constexpr GUID GUID_KDCOMMANDTYPE{0x3E909B59, 0x5D20, 0x42A3, {0xBB, 0xB1, 0xEE, 0xE7, 0x55, 0xDA, 0x5E, 0xD1}};
inline constexpr GUID GUID_KDVOLUMEACTION{0x194C3DA3, 0x46CD, 0x47F8, {0xA4, 0x28, 0xA2, 0xEC, 0xB3, 0xCB, 0xA2, 0x39}};
inline constexpr GUID GUID_KDMICACTIONTYPE{0x62B13EF1, 0x4239, 0x41C3, {0x99, 0xF8, 0x8A, 0xF6, 0xD8, 0x16, 0x76, 0x29}};
inline constexpr GUID GUID_KDLEDCOLOR{0x2E1DCCFC, 0x4383, 0x4260, {0xB0, 0x59, 0x80, 0x6F, 0x3A, 0x97, 0xC3, 0x67}};
inline constexpr GUID GUID_KDKBOPERATION{0xC9E1337C, 0x765F, 0x466A, {0x84, 0x6B, 0x03, 0x2D, 0x68, 0xD0, 0x30, 0x21}};

// Enumerations.
#define KD_ENUM(Name, Major, Minor) enum Name : std::int32_t {
// Each value becomes an unscoped enumerator of kesto::kdk, so the constants of all enumerations
// share one namespace and their names must differ.
#define KD_VALUE(Enum, Constant, Value) Constant = Value,
#define KD_END_ENUM(Name) };
#include "kdk_enums.def"

// These are declared ahead so that a member of one interface can take or return another interface
// whose struct comes later in the list.
struct IkdManager;
struct IkdProducts;
struct IkdProduct;
struct IkdActions;
struct IkdAction;

// Interfaces. The event interface is a pure dispatch interface: sinks implement IDispatch.
#define KD_INTERFACE(Name, Help) struct Name : IDispatch {
#define KD_END(Name) };
#define KD_DISPINTERFACE(Name, Help)
#define KD_END_DISPINTERFACE(Name)
#define KD_GET(I, Id, Name, T) virtual HRESULT get_##Name(T *Value) = 0;
// Get comes before put in each pair, and the typelib's second pass emits its rows in the same
// order. That is what keeps its slot numbers equal to these function-table entries.
#define KD_GETPUT(I, Id, Name, T)                                                                                      \
    virtual HRESULT get_##Name(T *Value) = 0;                                                                          \
    virtual HRESULT put_##Name(T Value) = 0;
#define KD_GET_IDX(I, Id, Name, T) virtual HRESULT get_##Name(LONG Index, T *Value) = 0;
#define KD_GETPUT_IDX(I, Id, Name, T)                                                                                  \
    virtual HRESULT get_##Name(LONG Index, T *Value) = 0;                                                              \
    virtual HRESULT put_##Name(LONG Index, T Value) = 0;
// A collection's Item takes its index as LONG, like the indexed properties; the typelib marks the
// member named Item as the default collection element.
#define KD_ITEM(I, Id, T) virtual HRESULT get_Item(LONG Index, T *Value) = 0;
#define KD_METHOD(I, Id, Name) virtual HRESULT Name() = 0;
// RName only names the out value; the declared method takes a pointer to RT for it.
#define KD_METHOD_R(I, Id, Name, RName, RT) virtual HRESULT Name(RT *RName) = 0;
#define KD_METHOD_1(I, Id, Name, P1, T1) virtual HRESULT Name(T1 P1) = 0;
#define KD_METHOD_2(I, Id, Name, P1, T1, P2, T2) virtual HRESULT Name(T1 P1, T2 P2) = 0;
#define KD_METHOD_3(I, Id, Name, P1, T1, P2, T2, P3, T3) virtual HRESULT Name(T1 P1, T2 P2, T3 P3) = 0;
#define KD_METHOD_1R(I, Id, Name, P1, T1, RName, RT) virtual HRESULT Name(T1 P1, RT *RName) = 0;
// Events give no C++ declaration at all; their parameter lists and rows come only from the
// typelib's passes.
#define KD_EVENT_1(I, Id, Name, P1, T1)
#define KD_EVENT_2(I, Id, Name, P1, T1, P2, T2)
#define KD_EVENT_3(I, Id, Name, P1, T1, P2, T2, P3, T3)
#include "kdk_members.def"

// DISPIDs of the event interface, for sinks.
enum : DISPID {
    // A sink compares dispIdMember with these numbers, one for each of the six event virtuals of
    // TkdManagerEventSink.
    DISPID_OnProductAdded = 201,
    DISPID_OnProductRemoved = 202,
    DISPID_OnButtonEvent = 203,
    DISPID_OnVoiceCommand = 204,
    DISPID_OnMicControl = 205,
    DISPID_OnJSButtonEvent = 206,
};

// Registration writes each of these as a key naming its class's CLSID, and the class table pairs
// them with it.
inline constexpr const char16_t *ProgID_kdManager = u"kdk.kdManager";
inline constexpr const char16_t *ProgID_kdActions = u"kdk.kdActions";

} // namespace kesto::kdk
