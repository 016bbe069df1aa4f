// What every client of the kit does alike: make the kit's objects through the automation run
// time, and read what a failed member left on the calling thread. The program and kestoctl
// turn these into errors of their own.
#pragma once

#include "ComSupport.h"
#include "kdkDiagnostics.h"

#include <QString>

#include <optional>

namespace kesto::kdk::client {

// The thread's error information after a failed member: the kit's message as it gave it,
// and its kind and detail when it left them (HasDetail).
struct TKitError {
    QString Description;
    bool HasDetail = false;
    LONG Kind = KDERR_NONE;
    QString Detail;
};

// Takes the thread's error information; none when the failed member left none.
std::optional<TKitError> TakeKitError();

// An object of the kit in this process: by the registered programmatic identifier, or by
// the type library's class id when it is not registered (the kit beside its client).
HRESULT CreateKitObject(const char16_t *progId, const CLSID &fallback, REFIID iid, void **out);

// How calling a server file's DllRegisterServer (or DllUnregisterServer) went. The file stays
// loaded once its entry was called: objects of a server are not expected to outlive it.
struct TServerRegistration {
    enum class TStage { Called, NotLoaded, NoEntry };
    TStage Stage = TStage::NotLoaded;
    HRESULT Result = E_FAIL; // the entry's answer, when called
    QString LoadError;       // the loader's reason, when not loaded
};
TServerRegistration CallServerRegistration(const QString &path, bool unregister);

} // namespace kesto::kdk::client
