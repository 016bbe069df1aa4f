// The test server module: the four in-process server exports and the class table.
#include "Registry.h"
#include "TestObject.h"

#include <QFileInfo>

#include <dlfcn.h>

using namespace automation_test;

namespace {

// Maps the ProgID to the class; DllGetClassTable hands it out, so the ProgID resolves even with
// nothing in the registration store.
constexpr KestoClassEntry kClassTable[] = {{kProgId, CLSID_TestObject}};

QString clsidKey() { return QStringLiteral("CLSID\\") + GuidToString(CLSID_TestObject); }

} // namespace

HRESULT kesto::automation::DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_TestObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    return ClassFactory::Serve(&TestModule(), &CreateTestObject, riid, ppv);
}

HRESULT kesto::automation::DllCanUnloadNow() { return TestModule().CanUnloadNow(); }

HRESULT kesto::automation::DllRegisterServer()
{
    Dl_info info{};
    // Registration records the file this copy was loaded from, not a fixed name.
    if (!dladdr(reinterpret_cast<void *>(&CreateTestObject), &info) || !info.dli_fname)
        return E_FAIL;
    // Made absolute because activation refuses registered paths that are relative.
    const QString path = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    const QString progId = QString::fromUtf16(kProgId);
    // The chain stops at the first failed write; writes made before it stay in the store.
    const bool ok = SUCCEEDED(RegSetStringValue(clsidKey(), {}, QStringLiteral("Test Object")))
        && SUCCEEDED(RegSetStringValue(clsidKey() + QStringLiteral("\\InprocServer32"), {}, path))
        && SUCCEEDED(RegSetStringValue(clsidKey() + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                                       QStringLiteral("Apartment")))
        && SUCCEEDED(RegSetStringValue(clsidKey() + QStringLiteral("\\ProgID"), {}, progId))
        && SUCCEEDED(RegSetStringValue(progId + QStringLiteral("\\Clsid"), {}, GuidToString(CLSID_TestObject)));
    return ok ? S_OK : E_FAIL;
}

HRESULT kesto::automation::DllUnregisterServer()
{
    // If the class's tree cannot be deleted, the ProgID's tree is not attempted.
    const bool ok = SUCCEEDED(RegDeleteKeyTree(clsidKey())) && SUCCEEDED(RegDeleteKeyTree(QString::fromUtf16(kProgId)));
    return ok ? S_OK : E_FAIL;
}

HRESULT kesto::automation::DllGetClassTable(const KestoClassEntry **entries, UINT *count)
{
    if (!entries || !count)
        return E_POINTER;
    *entries = kClassTable;
    *count = static_cast<UINT>(std::size(kClassTable));
    return S_OK;
}
