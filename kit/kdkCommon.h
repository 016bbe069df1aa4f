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

#include <atomic>
#include <exception>
#include <utility>

namespace kesto::kdk {

// Live kit objects and factory locks, for DllCanUnloadNow.
void ObjectCreated();
void ObjectDestroyed();
int LiveObjectCount();
void LockModule(bool Lock);
int ModuleLockCount();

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

// Reference counting, and IDispatch through the run time, for an object with one dual interface Iface; Derived
// answers QueryInterface for its own interfaces and is freed by Release.
template <class Iface, class Derived>
class TkdDispatchObject : public automation::DispatchImpl<Iface>, public ISupportErrorInfo {
public:
    TkdDispatchObject() { ObjectCreated(); }
    TkdDispatchObject(const TkdDispatchObject &) = delete;
    TkdDispatchObject &operator=(const TkdDispatchObject &) = delete;

    HRESULT QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == InterfaceIID())
            *ppv = static_cast<Iface *>(this);
        else if (riid == IID_ISupportErrorInfo)
            *ppv = static_cast<ISupportErrorInfo *>(this);
        else
            *ppv = static_cast<Derived *>(this)->QueryOther(riid);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            static_cast<Derived *>(this)->FinalRelease();
        return n;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == InterfaceIID() ? S_OK : S_FALSE; }

    static const IID &InterfaceIID();
    static const InterfaceInfo &Info() { return *KdkInterface(InterfaceIID()); }

protected:
    // IDispatch comes from the run time, served from this interface's table.
    const InterfaceInfo &DispatchInterface() const override { return Info(); }
    const TypeLibInfo &DispatchTypeLib() const override { return KdkTypeLib(); }

    ~TkdDispatchObject() { ObjectDestroyed(); }
    void *QueryOther(REFIID) { return nullptr; }
    void FinalRelease() { delete static_cast<Derived *>(this); }

    std::atomic<ULONG> FRefCount{1}; // the creator holds the first reference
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

template <class Iface, class Derived>
const IID &TkdDispatchObject<Iface, Derived>::InterfaceIID()
{
    return InterfaceId<Iface>::value;
}

// Holds one reference.
template <class T>
class TkdRef {
public:
    TkdRef() = default;
    explicit TkdRef(T *Taken) : FPtr(Taken) {} // takes over a reference
    TkdRef(const TkdRef &Other) : FPtr(Other.FPtr)
    {
        if (FPtr)
            FPtr->AddRef();
    }
    TkdRef(TkdRef &&Other) noexcept : FPtr(std::exchange(Other.FPtr, nullptr)) {}
    TkdRef &operator=(TkdRef Other) noexcept
    {
        std::swap(FPtr, Other.FPtr);
        return *this;
    }
    ~TkdRef()
    {
        if (FPtr)
            FPtr->Release();
    }
    static TkdRef Share(T *Ptr)
    {
        if (Ptr)
            Ptr->AddRef();
        return TkdRef(Ptr);
    }
    T *get() const { return FPtr; }
    T *operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    // Hands the reference over.
    T *detach() { return std::exchange(FPtr, nullptr); }

private:
    T *FPtr = nullptr;
};

} // namespace kesto::kdk
