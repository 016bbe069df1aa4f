// One thunk per member of a dual interface: DispInvoke hands it the arguments, already coerced
// to the types of the member's table row (declaration order), and the thunk calls the member
// through the interface's function table.
//
// Parameter rules for `HRESULT (I::*)(Ps...)`, I derived from IUnknown:
//   in:  LONG (VT_I4), SHORT (VT_I2, or VT_BOOL: VARIANT_BOOL is the same C++ type), BYTE
//        (VT_UI1), BSTR / const OLECHAR* (VT_BSTR; borrowed, an in-parameter although a
//        pointer), VARIANT by value (VT_VARIANT; borrowed), an enumeration with a 32-bit
//        underlying type (VT_I4), J* with J derived from IDispatch (VT_DISPATCH; borrowed).
//   out: the LAST parameter, when it is a pointer to one of LONG, SHORT, BYTE, BSTR, VARIANT,
//        a 32-bit enumeration or J*. Its value is moved into *result: VT_I4, VT_I2, VT_UI1,
//        VT_BSTR, the VARIANT itself, VT_I4 for enumerations, VT_DISPATCH for interfaces.
//        DispInvoke converts the result to the row's result type, so a VARIANT_BOOL getter
//        (VT_I2 here) leaves Invoke as VT_BOOL.
// An interface in-parameter is the caller's IDispatch. When InterfaceIdOf<J> is specialized the
// thunk asks it for J by QueryInterface (the call fails with E_NOINTERFACE when it has none);
// otherwise the IDispatch pointer is taken as the J itself, which holds for objects whose
// IDispatch is their J (one dual interface per object).
#pragma once

#include "TypeLib.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kesto::automation {

// Specialize with `static constexpr IID value` to have interface in-parameters queried.
template <class J>
struct InterfaceIdOf;

namespace thunk_detail {

template <class T>
consteval bool isEnum32()
{
    if constexpr (std::is_enum_v<T>)
        return sizeof(std::underlying_type_t<T>) == 4;
    else
        return false;
}

template <class T>
consteval bool isDispatchPointer()
{
    if constexpr (std::is_pointer_v<T>) {
        using J = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (std::is_class_v<J>)
            return std::is_base_of_v<IDispatch, J>;
    }
    return false;
}

template <class T>
consteval VARTYPE valueVarType()
{
    if constexpr (std::is_same_v<T, LONG>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, SHORT>)
        return VT_I2;
    else if constexpr (std::is_same_v<T, BYTE>)
        return VT_UI1;
    else if constexpr (std::is_same_v<T, BSTR> || std::is_same_v<T, const OLECHAR *>)
        return VT_BSTR;
    else if constexpr (std::is_same_v<T, VARIANT>)
        return VT_VARIANT;
    else if constexpr (isEnum32<T>())
        return VT_I4;
    else if constexpr (isDispatchPointer<T>())
        return VT_DISPATCH;
    else
        return VT_EMPTY;
}

// An out parameter: a pointer to a value type, other than the string types themselves.
template <class T>
consteval bool isOutParam()
{
    if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && !std::is_same_v<T, const OLECHAR *>
                  && !isDispatchPointer<T>()) {
        using V = std::remove_pointer_t<T>;
        return !std::is_const_v<V> && valueVarType<V>() != VT_EMPTY;
    }
    return false;
}

template <class T>
consteval VARTYPE varTypeOf()
{
    if constexpr (isOutParam<T>())
        return valueVarType<std::remove_pointer_t<T>>();
    else
        return valueVarType<T>();
}

template <class J>
concept HasInterfaceId = requires {
    { InterfaceIdOf<J>::value } -> std::convertible_to<const IID &>;
};

struct ArgSource {
    VARIANT *args;
    std::size_t index;
};

// An in-argument, read from the coerced VARIANT that DispInvoke owns.
template <class P>
struct InArg {
    explicit InArg(ArgSource s) : v(s.args[s.index]) {}
    bool ok() const { return true; }
    P get() const
    {
        if constexpr (std::is_same_v<P, LONG>)
            return v.lVal;
        else if constexpr (std::is_same_v<P, SHORT>)
            return v.iVal; // VT_I2 and VT_BOOL share this storage
        else if constexpr (std::is_same_v<P, BYTE>)
            return v.bVal;
        else if constexpr (std::is_same_v<P, BSTR> || std::is_same_v<P, const OLECHAR *>)
            return v.bstrVal;
        else if constexpr (std::is_same_v<P, VARIANT>)
            return v;
        else
            return static_cast<P>(v.lVal);
    }
    VARIANT &v;
};

template <class P>
    requires(isDispatchPointer<P>())
struct InArg<P> {
    using J = std::remove_pointer_t<P>;
    explicit InArg(ArgSource s)
    {
        IDispatch *disp = s.args[s.index].pdispVal;
        if constexpr (HasInterfaceId<J>) {
            if (disp && FAILED(disp->QueryInterface(InterfaceIdOf<J>::value, reinterpret_cast<void **>(&p))))
                failed = true;
            owned = p != nullptr;
        } else {
            p = static_cast<P>(disp);
        }
    }
    InArg(const InArg &) = delete;
    InArg &operator=(const InArg &) = delete;
    ~InArg()
    {
        if (owned)
            p->Release();
    }
    bool ok() const { return !failed; }
    P get() const { return p; }
    P p = nullptr;
    bool owned = false;
    bool failed = false;
};

// The out/retval argument: local storage whose value is moved into the result.
template <class P>
struct OutArg {
    using T = std::remove_pointer_t<P>;
    explicit OutArg(ArgSource) {}
    bool ok() const { return true; }
    P get() { return &value; }
    void store(VARIANT *result)
    {
        if constexpr (std::is_same_v<T, VARIANT>) {
            *result = value;
        } else {
            *result = VARIANT{};
            result->vt = valueVarType<T>();
            if constexpr (std::is_same_v<T, LONG>)
                result->lVal = value;
            else if constexpr (std::is_same_v<T, SHORT>)
                result->iVal = value;
            else if constexpr (std::is_same_v<T, BYTE>)
                result->bVal = value;
            else if constexpr (std::is_same_v<T, BSTR>)
                result->bstrVal = value;
            else if constexpr (isEnum32<T>())
                result->lVal = static_cast<LONG>(value);
            else
                result->pdispVal = value; // J* converts to its IDispatch base
        }
    }
    T value{}; // a zeroed VARIANT is VT_EMPTY
};

template <class... Ps>
struct LastOf {
    using type = std::tuple_element_t<sizeof...(Ps) - 1, std::tuple<Ps...>>;
};
template <>
struct LastOf<> {
    using type = void;
};

template <class M>
struct MethodTraits {
    static_assert(sizeof(M) == 0, "a member thunk needs HRESULT (I::*)(Ps...) with I derived from IUnknown");
};

template <class I, class... Ps>
struct MethodTraits<HRESULT (I::*)(Ps...)> {
    static_assert(std::is_base_of_v<IUnknown, I>, "the member's interface must derive from IUnknown");
    static_assert(((valueVarType<Ps>() != VT_EMPTY || isOutParam<Ps>()) && ...),
                  "unsupported parameter type in a dual interface member");

    using Interface = I;
    static constexpr std::size_t count = sizeof...(Ps);
    static constexpr bool hasOut = count > 0 && isOutParam<typename LastOf<Ps...>::type>();
    static constexpr std::size_t inCount = hasOut ? count - 1 : count;
    static_assert((std::size_t{isOutParam<Ps>()} + ... + 0) == (hasOut ? 1 : 0),
                  "only the last parameter may be an out parameter");

    template <std::size_t K, class P>
    using Arg = std::conditional_t<hasOut && K == count - 1, OutArg<P>, InArg<P>>;

    template <auto Method, std::size_t... K>
    static HRESULT call(I *obj, VARIANT *args, VARIANT *result, std::index_sequence<K...>)
    {
        (void)args;
        (void)result;
        std::tuple<Arg<K, Ps>...> held{ArgSource{args, K}...};
        if (!(true && ... && std::get<K>(held).ok()))
            return E_NOINTERFACE;
        const HRESULT hr = (obj->*Method)(std::get<K>(held).get()...);
        if constexpr (hasOut)
            std::get<count - 1>(held).store(result);
        return hr;
    }

    static constexpr bool matches(std::span<const ParamInfo> params, VARTYPE resultVt)
    {
        if (params.size() != inCount)
            return false;
        if (resultVt != (hasOut ? varTypeOf<typename LastOf<Ps...>::type>() : VARTYPE{VT_EMPTY})
            && !(hasOut && resultVt == VT_BOOL && varTypeOf<typename LastOf<Ps...>::type>() == VT_I2))
            return false;
        constexpr VARTYPE declared[] = {varTypeOf<Ps>()..., VT_EMPTY};
        for (std::size_t i = 0; i < inCount; ++i) {
            const VARTYPE vt = params[i].vt;
            if (vt != declared[i] && !(vt == VT_BOOL && declared[i] == VT_I2))
                return false;
        }
        return true;
    }
};

} // namespace thunk_detail

// The automation type a C++ parameter type carries (in or out); VT_EMPTY for types a thunk
// does not support. SHORT gives VT_I2; a VT_BOOL row also matches it (see above).
template <class T>
inline constexpr VARTYPE VarTypeOf = thunk_detail::varTypeOf<T>();

// True when the last parameter of a member of type T would be its out/retval parameter.
template <class T>
inline constexpr bool IsOutParam = thunk_detail::isOutParam<T>();

// `self` is the member's interface; `args` hold the in-arguments in declaration order, each
// of its row's type; `result` receives the out value (untouched when there is none).
template <auto Method>
HRESULT MethodThunk(IUnknown *self, VARIANT *args, VARIANT *result)
{
    using Traits = thunk_detail::MethodTraits<decltype(Method)>;
    using I = typename Traits::Interface;
    return Traits::template call<Method>(static_cast<I *>(self), args, result, std::make_index_sequence<Traits::count>{});
}

// For static_assert: do a table row's parameter and result types fit the member's signature?
template <auto Method>
constexpr bool ThunkMatches(std::span<const ParamInfo> params, const ParamInfo &result)
{
    using Traits = thunk_detail::MethodTraits<decltype(Method)>;
    return Traits::matches(params, result.vt);
}

// The same for a whole row, which must also carry this member's thunk.
template <auto Method>
constexpr bool ThunkMatches(const MemberInfo &member)
{
    return member.thunk == &MethodThunk<Method> && ThunkMatches<Method>(member.params, member.result);
}

// The function-table slot of a virtual member, for checking a table's slot column at run
// time. The Itanium C++ ABI (x86-64 Linux) stores a pointer to a virtual member as 1 + the
// slot's byte offset; a non-virtual member gives SIZE_MAX.
template <auto Method>
std::size_t VtableSlotOf()
{
    static_assert(std::is_member_function_pointer_v<decltype(Method)>);
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    };
    static_assert(sizeof(Raw) == sizeof(Method));
    const auto method = Method;
    Raw raw;
    std::memcpy(&raw, &method, sizeof raw);
    return (raw.ptr & 1) ? (raw.ptr - 1) / sizeof(void *) : SIZE_MAX;
}

} // namespace kesto::automation
