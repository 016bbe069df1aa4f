// What every kit object shares: reference counting with a count of live objects for
// unloading, IDispatch served from the type library, the error trap at each member, and the
// conversions between automation and Qt types.
#pragma once

#include "ComApi.h"
#include "ComSupport.h"
#include "TypeLib.h"
#include "kdk_TLB.h"
#include "kdkErrors.h"
#include "kdk_typelib.h"
#include "umcExceptions.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>
#include <utility>

namespace kesto::kdk {

// An error that carries a failure code of the run time instead of E_UNEXPECTED.
class EOleSysError : public Exception {
public:
    EOleSysError(QString Message, HRESULT Code) : Exception(std::move(Message)), FCode(Code) {}
    HRESULT ErrorCode() const { return FCode; }

private:
    HRESULT FCode;
};

// Runs one member: an error raised inside becomes an error HRESULT with error information
// (and its detail, for clients that ask), nothing escapes. Source is the object's
// programmatic identifier or null.
template <class F>
HRESULT SafeCall(const char16_t *Source, F &&Body) noexcept
{
    try {
        Body();
        return S_OK;
    } catch (const EOleSysError &e) {
        return SetMemberError(e.ErrorCode(), e.Message(), e.Detail(), Source);
    } catch (const Exception &e) {
        return SetMemberError(E_UNEXPECTED, e.Message(), e.Detail(), Source);
    } catch (const std::exception &e) {
        const QString text = QString::fromLocal8Bit(e.what());
        return SetMemberError(E_UNEXPECTED, text, Error(ErrorKind::IO, text), Source);
    } catch (...) {
        const QString text = QStringLiteral("Unexpected error");
        return SetMemberError(E_UNEXPECTED, text, Error(ErrorKind::IO, text), Source);
    }
}

BSTR ToBstr(const QString &Text);
QString FromBstr(BSTR Text);
VARIANT_BOOL ToVariantBool(bool Value);

// A one-dimensional VT_UI1 array with lower bound 0 in Result (cleared first).
void BytesToVariant(const QByteArray &Bytes, VARIANT *Result);
// A one-dimensional byte array (also by reference or inside a VT_VARIANT reference).
bool VariantToBytes(const VARIANT &Value, QByteArray &Bytes);
// The raw data form the action list understands: invalid for empty or null, a byte array,
// or anything else, which the list ignores.
QVariant RawDataVariant(const VARIANT &Value);

// A kit object with the dual interface Iface and the further interfaces Extra (which the
// object names in its FindInterface): reference counting and QueryInterface from the run
// time, counted in the kit's module; IDispatch served from Iface's table; error information
// for Iface.
template <class Iface, class... Extra>
class TkdDispatchObject : public automation::ComObject<automation::DispatchImpl<Iface>, ISupportErrorInfo, Extra...> {
    using Object = automation::ComObject<automation::DispatchImpl<Iface>, ISupportErrorInfo, Extra...>;

public:
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == InterfaceIID() ? S_OK : S_FALSE; }

    static const IID &InterfaceIID();
    static const InterfaceInfo &Info() { return *KdkInterface(InterfaceIID()); }

protected:
    TkdDispatchObject() : Object(&KdkModule()) {}

    // IDispatch comes from the run time, served from this interface's table.
    const InterfaceInfo &DispatchInterface() const override { return Info(); }
    const TypeLibInfo &DispatchTypeLib() const override { return KdkTypeLib(); }

    void *FindInterface(REFIID riid) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == InterfaceIID())
            return static_cast<Iface *>(this);
        if (riid == IID_ISupportErrorInfo)
            return static_cast<ISupportErrorInfo *>(this);
        return nullptr;
    }
};

template <class I>
struct InterfaceId;
template <>
struct InterfaceId<IkdManager> {
    static constexpr const IID &value = IID_IkdManager;
};
template <>
struct InterfaceId<IkdProducts> {
    static constexpr const IID &value = IID_IkdProducts;
};
template <>
struct InterfaceId<IkdProduct> {
    static constexpr const IID &value = IID_IkdProduct;
};
template <>
struct InterfaceId<IkdActions> {
    static constexpr const IID &value = IID_IkdActions;
};
template <>
struct InterfaceId<IkdAction> {
    static constexpr const IID &value = IID_IkdAction;
};

template <class Iface, class... Extra>
const IID &TkdDispatchObject<Iface, Extra...>::InterfaceIID()
{
    return InterfaceId<Iface>::value;
}

} // namespace kesto::kdk
