// Activation of in-process servers: the registration store first, then the servers beside
// the program. Each server module is opened once per path and kept until its DllCanUnloadNow
// says S_OK in CoFreeUnusedLibraries.
#include "AutomationLog.h"
#include "ComSupport.h"
#include "ElfExports.h"
#include "Registry.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace kesto::automation {

namespace {

struct Module {
    void *handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    int busy = 0; // calls in progress; such a module is not unloaded
};

std::mutex g_modulesMutex;
std::map<std::string, Module> g_modules; // by path

thread_local int t_initCount = 0;

bool isAbsoluteRegularFile(const std::string &path)
{
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes a module in use (opening it if needed); null when it cannot be opened or has no
// DllGetClassObject. `error` tells which.
Module *acquireModule(const std::string &path, HRESULT &error)
{
    std::lock_guard lock(g_modulesMutex);
    auto it = g_modules.find(path);
    if (it == g_modules.end()) {
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(lcKestoAutomation, "cannot load the server %s: %s", path.c_str(), ::dlerror());
            error = CO_E_DLLNOTFOUND;
            return nullptr;
        }
        Module m;
        m.handle = handle;
        m.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
        m.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
        if (!m.getClassObject) {
            qCWarning(lcKestoAutomation, "the server %s exports no DllGetClassObject", path.c_str());
            ::dlclose(handle);
            error = CO_E_ERRORINDLL;
            return nullptr;
        }
        qCInfo(lcKestoAutomation, "server %s loaded", path.c_str());
        it = g_modules.emplace(path, m).first;
    }
    ++it->second.busy;
    return &it->second; // map nodes stay put
}

// Ends a use; a module that did not serve the class and serves nothing else is closed.
void releaseModule(const std::string &path, bool served)
{
    std::lock_guard lock(g_modulesMutex);
    auto it = g_modules.find(path);
    if (it == g_modules.end())
        return;
    Module &m = it->second;
    --m.busy;
    if (!served && m.busy == 0 && m.canUnloadNow && m.canUnloadNow() == S_OK) {
        qCInfo(lcKestoAutomation, "server %s unloaded: it serves nothing", path.c_str());
        ::dlclose(m.handle);
        g_modules.erase(it);
    }
}

// `loadError` stays S_OK when the module was opened and asked.
HRESULT askModule(const std::string &path, REFCLSID clsid, REFIID riid, void **ppv, HRESULT &loadError)
{
    Module *m = acquireModule(path, loadError);
    if (!m)
        return loadError;
    // Outside the lock: the server may use the run time while it creates the factory.
    const HRESULT hr = m->getClassObject(clsid, riid, ppv);
    releaseModule(path, SUCCEEDED(hr));
    return hr;
}

QString programDirectory()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return QFileInfo(QString::fromLocal8Bit(buffer, n)).absolutePath();
}

// The *.so regular files beside the program that export `symbol`, by name; none is opened.
std::vector<std::string> serversBesideProgram(const char *symbol)
{
    std::vector<std::string> result;
    const QString dir = programDirectory();
    if (dir.isEmpty())
        return result;
    const QFileInfoList files =
        QDir(dir).entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files) {
        const std::string path = QFile::encodeName(file.absoluteFilePath()).toStdString();
        if (isAbsoluteRegularFile(path) && ElfExportsFunction(path, symbol))
            result.push_back(path);
    }
    return result;
}

std::string toPath(const QString &text) { return QFile::encodeName(text).toStdString(); }

} // namespace

HRESULT CoInitialize(void *)
{
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_initCount > 0)
        --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void *, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // A registered server that cannot be loaded is reported when the class is found nowhere
    // else: that says more than "not registered".
    HRESULT registeredError = S_OK;
    const QString key = QStringLiteral("CLSID\\") + GuidToString(rclsid) + QStringLiteral("\\InprocServer32");
    if (const std::optional<QString> server = RegGetStringValue(key, QString())) {
        const std::string path = toPath(*server);
        if (!isAbsoluteRegularFile(path)) {
            qCWarning(lcKestoAutomation, "class %s is registered to %s, which is not a file; looking beside the program",
                      qUtf8Printable(GuidToString(rclsid)), path.c_str());
            registeredError = CO_E_DLLNOTFOUND;
        } else {
            const HRESULT hr = askModule(path, rclsid, riid, ppv, registeredError);
            if (SUCCEEDED(registeredError)) {
                qCDebug(lcKestoAutomation, "class %s from the registered server %s: 0x%08X", qUtf8Printable(GuidToString(rclsid)),
                        path.c_str(), unsigned(hr));
                return hr;
            }
        }
    }
    for (const std::string &path : serversBesideProgram("DllGetClassObject")) {
        HRESULT loadError = S_OK;
        const HRESULT hr = askModule(path, rclsid, riid, ppv, loadError);
        if (SUCCEEDED(loadError) && hr != CLASS_E_CLASSNOTAVAILABLE) {
            qCDebug(lcKestoAutomation, "class %s from %s beside the program: 0x%08X", qUtf8Printable(GuidToString(rclsid)),
                    path.c_str(), unsigned(hr));
            return hr;
        }
    }
    qCDebug(lcKestoAutomation, "class %s is served nowhere", qUtf8Printable(GuidToString(rclsid)));
    return FAILED(registeredError) ? registeredError : REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, riid, ppv);
}

// DllCanUnloadNow runs under the module lock: a server must not activate from it.
void CoFreeUnusedLibraries()
{
    std::lock_guard lock(g_modulesMutex);
    for (auto it = g_modules.begin(); it != g_modules.end();) {
        Module &m = it->second;
        if (m.busy == 0 && m.canUnloadNow && m.canUnloadNow() == S_OK) {
            qCInfo(lcKestoAutomation, "server %s unloaded: no object of it is left", it->first.c_str());
            ::dlclose(m.handle);
            it = g_modules.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID *lpclsid)
{
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    *lpclsid = CLSID_NULL;
    const QString progId = QString::fromUtf16(lpszProgID);
    if (progId.isEmpty() || progId.contains(QLatin1Char('\\')) || progId.contains(QLatin1Char('/')))
        return CO_E_CLASSSTRING;
    if (const std::optional<QString> text = RegGetStringValue(progId + QStringLiteral("\\Clsid"), QString()))
        return CLSIDFromString(reinterpret_cast<LPCOLESTR>(text->utf16()), lpclsid);
    for (const std::string &path : serversBesideProgram("DllGetClassTable")) {
        void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        bool found = false;
        if (auto table = reinterpret_cast<DllGetClassTableFn>(::dlsym(handle, "DllGetClassTable"))) {
            const KestoClassEntry *entries = nullptr;
            UINT count = 0;
            if (SUCCEEDED(table(&entries, &count)) && entries) {
                for (UINT i = 0; i < count && !found; ++i) {
                    if (entries[i].progId
                        && QString::fromUtf16(entries[i].progId).compare(progId, Qt::CaseInsensitive) == 0) {
                        *lpclsid = entries[i].clsid;
                        found = true;
                    }
                }
            }
        }
        ::dlclose(handle);
        if (found)
            return S_OK;
    }
    return CO_E_CLASSSTRING;
}

} // namespace kesto::automation
