/*
 * Reads what a failed member left on the calling thread, creates kit objects with a class-id
 * fallback, and loads a server file to call its registration entry; each function stands alone and
 * keeps no state between calls.
 */
#include "kdkClient.h"

#include <QFile>

#include <type_traits>

#include <dlfcn.h>

namespace kesto::kdk::client {

std::optional<TKitError> TakeKitError()
{
    ComPtr<IErrorInfo> info;
    // Anything but S_OK, or a null object, means the failed member left nothing to read, and the
    // caller gets nullopt.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return std::nullopt;
    TKitError error;
    BStr text;
    if (SUCCEEDED(info->GetDescription(text.Put())))
        error.Description = text.ToQString();
    ComPtr<IkdErrorDetail> detail;
    BStr cause;
    if (SUCCEEDED(info.As(IID_IkdErrorDetail, &detail)) && SUCCEEDED(detail->GetKind(&error.Kind))
        && SUCCEEDED(detail->GetDetail(cause.Put()))) {
        error.HasDetail = true;
        error.Detail = cause.ToQString();
    } else {
        // GetKind writes straight into error.Kind, so it may hold a value even when GetDetail then
        // failed; resetting it keeps Kind at KDERR_NONE whenever HasDetail is false.
        error.Kind = KDERR_NONE;
    }
    return error;
}

HRESULT CreateKitObject(const char16_t *progId, const CLSID &fallback, REFIID iid, void **out)
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid)))
        clsid = fallback;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

TServerRegistration CallServerRegistration(const QString &path, bool unregister)
{
    TServerRegistration call;
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        call.LoadError = QString::fromLocal8Bit(::dlerror());
        return call;
    }
    // One function pointer type serves both entries, so dlsym only has to pick the symbol name.
    static_assert(std::is_same_v<automation::DllRegisterServerFn, automation::DllUnregisterServerFn>);
    const auto entry = reinterpret_cast<automation::DllRegisterServerFn>(::dlsym(module, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
    if (!entry) {
        ::dlclose(module);
        call.Stage = TServerRegistration::TStage::NoEntry;
        return call;
    }
    call.Stage = TServerRegistration::TStage::Called;
    // There is no dlclose on this path: the handle is dropped and the server's code stays mapped.
    call.Result = entry();
    return call;
}

} // namespace kesto::kdk::client
