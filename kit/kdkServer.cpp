#include "kdkServer.h"

#include "Registry.h"
#include "ukdActions.h"
#include "ukdManager.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace kesto::kdk {

namespace {

// One factory per creatable class, alive from load to unload; only locks count for unloading.
class TkdClassFactory final : public IClassFactory {
public:
    using Creator = HRESULT (*)(REFIID riid, void **ppv);
    TkdClassFactory(const CLSID &AClsid, Creator ACreator) : FClsid(AClsid), FCreator(ACreator) {}

    const CLSID &Clsid() const { return FClsid; }

    HRESULT QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory *>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return FCreator(riid, ppvObject);
    }
    HRESULT LockServer(BOOL fLock) override
    {
        LockModule(fLock != 0);
        return S_OK;
    }

private:
    CLSID FClsid;
    Creator FCreator;
};

template <class T>
HRESULT Answer(T *AObject, REFIID riid, void **ppv)
{
    const HRESULT hr = AObject->QueryInterface(riid, ppv);
    AObject->Release();
    return hr;
}

// Created when the library is loaded, in this order.
TkdClassFactory gFactories[] = {
    TkdClassFactory(CLSID_kdManager, &CreateManagerObject),
    TkdClassFactory(CLSID_kdActions, &CreateActionsObject),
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

QString guidText(const GUID &g)
{
    OLECHAR text[40];
    const int n = automation::StringFromGUID2(g, text, 40);
    return QString::fromUtf16(text, n > 0 ? n - 1 : 0);
}

// The full path of this library file.
QString LibraryPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&automation::DllRegisterServer), &info) || !info.dli_fname)
        return {};
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

QString typeLibKey() { return QStringLiteral("TypeLib\\") + guidText(LIBID_kdk); }

bool Register()
{
    using automation::RegSetStringValue;
    const QString path = LibraryPath();
    if (path.isEmpty())
        return false;
    const QString libid = guidText(LIBID_kdk);
    const QString version = QStringLiteral("%1.%2").arg(KdkTypeLib().verMajor).arg(KdkTypeLib().verMinor);
    const QString typeLibVersion = typeLibKey() + QStringLiteral("\\") + version;
    // The type library lives in this file.
    if (FAILED(RegSetStringValue(typeLibVersion, {}, QString::fromUtf16(KdkTypeLib().helpString)))
        || FAILED(RegSetStringValue(typeLibVersion + QStringLiteral("\\0\\linux64"), {}, path)))
        return false;
    for (const TkdRegisteredClass &c : RegisteredClasses) {
        const QString help = QString::fromUtf16(c.HelpString);
        const QString progId = QString::fromUtf16(c.ProgID);
        const QString clsid = guidText(c.Clsid);
        const QString key = QStringLiteral("CLSID\\") + clsid;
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
        ok = SUCCEEDED(RegDeleteKeyTree(QStringLiteral("CLSID\\") + guidText(c.Clsid))) && ok;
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
    for (TkdClassFactory &factory : gFactories)
        if (factory.Clsid() == rclsid)
            return factory.QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow()
{
    return LiveObjectCount() == 0 && ModuleLockCount() == 0 && KdkModule().CanUnload() ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer()
{
    try {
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

HRESULT DllGetClassTable(const KestoClassEntry **entries, UINT *count)
{
    if (!entries || !count)
        return E_POINTER;
    *entries = ClassTable;
    *count = static_cast<UINT>(std::size(ClassTable));
    return S_OK;
}

} // namespace kesto::automation
