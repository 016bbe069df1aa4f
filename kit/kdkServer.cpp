/*
 * Serves the kit as an in-process automation server. DllGetClassObject hands out a factory for
 * either creatable class, and each creator builds the object and queries it for the asked
 * interface. The register calls write or delete the class, ProgID and type-library keys, all
 * naming this library's own path. Three tables list the same two classes: one for creation, one
 * for the class table and one for registration, and they must be kept in step.
 */
#include "kdkServer.h"

#include "Registry.h"
#include "ukdActions.h"
#include "ukdManager.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace kesto::kdk {

namespace {

// Hands the caller the asked interface in place of the reference the object was made with.
// QueryInterface adds the caller's reference and Release drops the maker's, so an object lacking
// riid goes at once.
template <class T>
HRESULT Answer(T *AObject, REFIID riid, void **ppv)
{
    const HRESULT hr = AObject->QueryInterface(riid, ppv);
    AObject->Release();
    return hr;
}

struct TkdCreatableClass {
    CLSID Clsid;
    automation::ClassFactory::Creator Create;
};

constexpr TkdCreatableClass CreatableClasses[] = {
    {CLSID_kdManager, &CreateManagerObject},
    {CLSID_kdActions, &CreateActionsObject},
};

constexpr automation::KestoClassEntry ClassTable[] = {
    {ProgID_kdManager, CLSID_kdManager},
    {ProgID_kdActions, CLSID_kdActions},
};

struct TkdRegisteredClass {
    CLSID Clsid;
    const char16_t *ProgID;
    const char16_t *HelpString;
};

constexpr TkdRegisteredClass RegisteredClasses[] = {
    {CLSID_kdManager, ProgID_kdManager, u"kdManager Object"},
    {CLSID_kdActions, ProgID_kdActions, u"kdActions Object"},
};

// The full path of this library file.
QString LibraryPath()
{
    Dl_info info{};
    // dladdr on a function of this library yields the shared object the function lives in, not the
    // calling program.
    if (!dladdr(reinterpret_cast<void *>(&automation::DllRegisterServer), &info) || !info.dli_fname)
        return {};
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    const QString canonical = file.canonicalFilePath();
    // canonicalFilePath resolves links but is empty for a path that no longer exists; the absolute
    // path is used then.
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

QString typeLibKey() { return QStringLiteral("TypeLib\\") + automation::GuidToString(LIBID_kdk); }

bool Register()
{
    using automation::RegSetStringValue;
    const QString path = LibraryPath();
    if (path.isEmpty())
        return false;
    const QString libid = automation::GuidToString(LIBID_kdk);
    // With the library's version numbers 1 and 0 this gives "1.0". It serves both as the type
    // library's subkey and as each class's Version value.
    const QString version = QStringLiteral("%1.%2").arg(KdkTypeLib().verMajor).arg(KdkTypeLib().verMinor);
    // The default value of TypeLib\{libid}\1.0 takes the help string, and its 0\linux64 subkey
    // takes the path of this file.
    const QString typeLibVersion = typeLibKey() + QStringLiteral("\\") + version;
    // The type library lives in this file.
    if (FAILED(RegSetStringValue(typeLibVersion, {}, QString::fromUtf16(KdkTypeLib().helpString)))
        || FAILED(RegSetStringValue(typeLibVersion + QStringLiteral("\\0\\linux64"), {}, path)))
        return false;
    for (const TkdRegisteredClass &c : RegisteredClasses) {
        const QString help = QString::fromUtf16(c.HelpString);
        const QString progId = QString::fromUtf16(c.ProgID);
        const QString clsid = automation::GuidToString(c.Clsid);
        const QString key = QStringLiteral("CLSID\\") + clsid;
        // The && chain stops at the first failed write. Register then returns false and leaves the
        // keys already written in place.
        const bool ok = SUCCEEDED(RegSetStringValue(key, {}, help))
            && SUCCEEDED(RegSetStringValue(key + QStringLiteral("\\InprocServer32"), {}, path))
            && SUCCEEDED(RegSetStringValue(key + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                                           QStringLiteral("Apartment")))
            && SUCCEEDED(RegSetStringValue(key + QStringLiteral("\\ProgID"), {}, progId))
            && SUCCEEDED(RegSetStringValue(key + QStringLiteral("\\TypeLib"), {}, libid))
            && SUCCEEDED(RegSetStringValue(key + QStringLiteral("\\Version"), {}, version))
            && SUCCEEDED(RegSetStringValue(progId, {}, help))
            && SUCCEEDED(RegSetStringValue(progId + QStringLiteral("\\Clsid"), {}, clsid));
        if (!ok)
            return false;
    }
    return true;
}

bool Unregister()
{
    using automation::RegDeleteKeyTree;
    bool ok = true;
    for (const TkdRegisteredClass &c : RegisteredClasses) {
        // ok sits after the && so each delete still runs once an earlier one has failed; the
        // result is false if any delete failed.
        ok = SUCCEEDED(RegDeleteKeyTree(QStringLiteral("CLSID\\") + automation::GuidToString(c.Clsid))) && ok;
        ok = SUCCEEDED(RegDeleteKeyTree(QString::fromUtf16(c.ProgID))) && ok;
    }
    return SUCCEEDED(RegDeleteKeyTree(typeLibKey())) && ok;
}

} // namespace

HRESULT CreateManagerObject(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    HRESULT hr = E_UNEXPECTED;
    // A failed trapped result, as from an exception, wins over hr. hr keeps E_UNEXPECTED only if
    // the lambda never assigned it.
    const HRESULT trapped = SafeCall(ManagerErrorSource, [&] { hr = Answer(CreateManager(), riid, ppv); });
    return FAILED(trapped) ? trapped : hr;
}

HRESULT CreateActionsObject(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    HRESULT hr = E_UNEXPECTED;
    const HRESULT trapped = SafeCall(ActionsErrorSource, [&] { hr = Answer(new TkdActions(), riid, ppv); });
    return FAILED(trapped) ? trapped : hr;
}

} // namespace kesto::kdk

namespace kesto::automation {

using namespace kesto::kdk;

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Only objects and locks keep the library: a client that keeps a factory locks it.
    for (const TkdCreatableClass &c : CreatableClasses)
        if (c.Clsid == rclsid)
            return ClassFactory::Serve(&KdkModule(), c.Create, riid, ppv, FactoryCounting::LocksOnly);
    // Any CLSID outside CreatableClasses, such as the noncreatable product and action classes,
    // gets CLASS_E_CLASSNOTAVAILABLE.
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() { return KdkModule().CanUnloadNow(); }

HRESULT DllRegisterServer()
{
    try {
        // Nothing may leave through the exported entry point, so an exception while writing keys
        // ends as E_FAIL with a warning.
        return Register() ? S_OK : E_FAIL;
    } catch (...) {
        qCWarning(lcKestoKit, "registering the kit failed with an exception");
        return E_FAIL;
    }
}

HRESULT DllUnregisterServer()
{
    try {
        return Unregister() ? S_OK : E_FAIL;
    } catch (...) {
        qCWarning(lcKestoKit, "unregistering the kit failed with an exception");
        return E_FAIL;
    }
}

// Hands out the static two-entry ProgID-to-CLSID table itself, which the caller must neither free
// nor change.
HRESULT DllGetClassTable(const KestoClassEntry **entries, UINT *count)
{
    if (!entries || !count)
        return E_POINTER;
    *entries = ClassTable;
    *count = static_cast<UINT>(std::size(ClassTable));
    return S_OK;
}

} // namespace kesto::automation
