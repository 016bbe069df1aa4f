// Activation of the test server: through the registration store, beside the program, and
// unloading through DllCanUnloadNow.
#include "Registry.h"
#include "TestEnvironment.h"
#include "TestObject.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <gtest/gtest.h>

using namespace kesto::automation;
using namespace automation_test;

namespace {

QString besideProgram(const char *file) { return programDirectory() + QLatin1Char('/') + QLatin1String(file); }

// Is the module at `path` loaded in this process? (Does not load it.)
bool isLoaded(const QString &path)
{
    // RTLD_NOLOAD gives a handle only for a module already loaded, and the dlclose drops the
    // reference this dlopen added, so checking leaves the load count as it was.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

// The path of the file the object's code came from, compared against where each test expects
// activation to load it.
QString modulePathOf(ITestObject *object)
{
    BStr path;
    object->get_ModulePath(path.Put());
    return path.ToQString();
}

class ActivationTest : public PrivateConfigTest {
protected:
    void TearDown() override
    {
        // Unloads servers the test released before the next test runs with its own store.
        CoFreeUnusedLibraries();
        PrivateConfigTest::TearDown();
    }

    // A copy of the test server outside the program's folder, registered by its own
    // DllRegisterServer and unloaded again before anything is activated (so nothing the
    // store keeps may point into it).
    QString registerCopy()
    {
        // Inside the fixture's temporary folder, so the copy goes with the fixture.
        const QString copy = m_dir.path() + QStringLiteral("/registered/libtest_server_copy.so");
        QDir().mkpath(QFileInfo(copy).path());
        EXPECT_TRUE(QFile::copy(besideProgram(TEST_SERVER_FILE), copy));
        // Loaded by its own path, so its DllRegisterServer writes the copy's path as
        // InprocServer32.
        void *handle = ::dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << ::dlerror();
        if (!handle)
            return copy;
        auto registerServer = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
        EXPECT_NE(registerServer, nullptr);
        if (registerServer) {
            EXPECT_EQ(registerServer(), S_OK);
        }
        ::dlclose(handle);
        return copy;
    }
};

TEST_F(ActivationTest, RegisteredServerIsLoadedFromItsPath)
{
    const QString copy = registerCopy();
    EXPECT_EQ(RegGetStringValue(QStringLiteral("CLSID\\") + GuidToString(CLSID_TestObject) + QStringLiteral("\\InprocServer32"),
                                {}),
              copy);
    ComPtr<ITestObject> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, object.PutVoid()), S_OK);
    EXPECT_EQ(modulePathOf(object.Get()), copy);
    object.Reset();
    CoFreeUnusedLibraries();
    // With the object released, CoFreeUnusedLibraries must unload the registered copy.
    EXPECT_FALSE(isLoaded(copy));
}

TEST_F(ActivationTest, ProgIDFromTheRegistrationStore)
{
    registerCopy();
    CLSID clsid{};
    // ProgIDs match without regard to case: "automationtest.TESTOBJECT" finds the registered name.
    EXPECT_EQ(CLSIDFromProgID(u"automationtest.TESTOBJECT", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestObject);

    // The store decides over the servers' own tables.
    RegSetStringValue(QStringLiteral("Other.Name\\Clsid"), {}, GuidToString(CLSID_Nowhere));
    EXPECT_EQ(CLSIDFromProgID(u"Other.Name", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Nowhere);
}

TEST_F(ActivationTest, UnregisteredServerIsFoundBesideTheProgram)
{
    // Nothing is registered in the fresh store, so the server beside the program serves; it is
    // asked for IDispatch and then queried for ITestObject.
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
    ComPtr<ITestObject> typed;
    ASSERT_EQ(object.As(IID_ITestObject, &typed), S_OK);
    EXPECT_EQ(modulePathOf(typed.Get()), besideProgram(TEST_SERVER_FILE));
}

TEST_F(ActivationTest, ProgIDFromTheClassTableBesideTheProgram)
{
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"AutomationTest.TestObject", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestObject);
    // An unknown ProgID fails with CO_E_CLASSSTRING and still writes CLSID_NULL to the output.
    EXPECT_EQ(CLSIDFromProgID(u"AutomationTest.Unknown", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, CLSID_NULL);
}

TEST_F(ActivationTest, LibrariesThatServeNothingAreNotOpened)
{
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK);
    CLSID clsid{};
    CLSIDFromProgID(u"AutomationTest.TestObject", &clsid);
    // Activation and ProgID lookup both ran, yet the bystander beside the program must still not
    // be loaded.
    EXPECT_FALSE(isLoaded(besideProgram(BYSTANDER_FILE)));
}

TEST_F(ActivationTest, ClassFoundNowhereIsNotRegistered)
{
    // Preset to non-null so the test sees that failure clears it.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoGetClassObject(CLSID_Nowhere, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(ActivationTest, RegisteredPathMustBeAnAbsoluteRegularFile)
{
    const QString key = QStringLiteral("CLSID\\") + GuidToString(CLSID_Nowhere) + QStringLiteral("\\InprocServer32");
    // Each case is unusable on its own, and since no server serves CLSID_Nowhere each must end as
    // CO_E_DLLNOTFOUND.
    const QString cases[] = {
        QLatin1String(TEST_SERVER_FILE),       // relative: never searched for
        programDirectory(),                    // a folder
        m_dir.path() + QStringLiteral("/gone.so"),
    };
    for (const QString &path : cases) {
        RegSetStringValue(key, {}, path);
        void *p = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_DLLNOTFOUND)
            << path.toStdString();
    }
}

TEST_F(ActivationTest, UnusableRegistrationFallsBackToTheServerBesideTheProgram)
{
    const QString key = QStringLiteral("CLSID\\") + GuidToString(CLSID_TestObject) + QStringLiteral("\\InprocServer32");
    // A relative path is unusable, so activation falls back to the server beside the program.
    RegSetStringValue(key, {}, QLatin1String(TEST_SERVER_FILE));
    ComPtr<ITestObject> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject, object.PutVoid()), S_OK);
    EXPECT_EQ(modulePathOf(object.Get()), besideProgram(TEST_SERVER_FILE));
}

TEST_F(ActivationTest, AggregationIsRefused)
{
    ComPtr<IUnknown> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.PutVoid()), S_OK);
    void *p = reinterpret_cast<void *>(1);
    // Aggregation is refused both through CoCreateInstance and when asking the class factory
    // directly.
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
}

TEST_F(ActivationTest, ServerStaysLoadedUntilItCanUnload)
{
    const QString server = besideProgram(TEST_SERVER_FILE);
    ComPtr<IDispatch> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLoaded(server));

    // A locked factory keeps it too.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()), S_OK);
    factory->LockServer(1);
    IClassFactory *locked = factory.Detach();
    // After this the server has no objects or factory references; only the lock should keep it
    // loaded.
    locked->Release();
    object.Reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(isLoaded(server));

    // The factory's code is still there: unlocking is the last call into the server.
    ASSERT_EQ(CoGetClassObject(CLSID_TestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.PutVoid()), S_OK);
    // Unlocking through a fresh factory and then releasing it leaves nothing holding the server.
    factory->LockServer(0);
    factory.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isLoaded(server));
}

// Type information reads the server's own tables: while a client holds it, the server stays.
TEST_F(ActivationTest, TypeInformationKeepsItsServerLoaded)
{
    using Take = HRESULT (*)(IDispatch *object, ITypeInfo **typeInfo);
    // Each case names how the type information is obtained, how to take it from an object, and the
    // name its documentation must give.
    struct Case {
        const char *how;
        Take take;
        const char16_t *name;
    };
    const Case cases[] = {
        {"IDispatch::GetTypeInfo", [](IDispatch *o, ITypeInfo **t) { return o->GetTypeInfo(0, 0, t); }, u"ITestObject"},
        {"IProvideClassInfo::GetClassInfo",
         [](IDispatch *o, ITypeInfo **t) {
             ComPtr<IProvideClassInfo> info;
             const HRESULT hr = o->QueryInterface(IID_IProvideClassInfo, info.PutVoid());
             return FAILED(hr) ? hr : info->GetClassInfo(t);
         },
         u"TestObject"},
        {"the class's source interface",
         [](IDispatch *o, ITypeInfo **t) {
             ComPtr<IProvideClassInfo> info;
             ComPtr<ITypeInfo> coclass;
             HRESULT hr = o->QueryInterface(IID_IProvideClassInfo, info.PutVoid());
             if (SUCCEEDED(hr))
                 hr = info->GetClassInfo(coclass.Put());
             DWORD ref = 0;
             if (SUCCEEDED(hr))
                 hr = coclass->GetRefTypeOfImplType(1, &ref);
             return FAILED(hr) ? hr : coclass->GetRefTypeInfo(ref, t);
         },
         u"ITestEvents"},
    };
    const QString server = besideProgram(TEST_SERVER_FILE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        ComPtr<ITypeInfo> typeInfo;
        {
            ComPtr<IDispatch> object;
            ASSERT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()),
                      S_OK);
            ASSERT_EQ(c.take(object.Get(), typeInfo.Put()), S_OK);
        }
        CoFreeUnusedLibraries();
        // The object is gone, yet the type information must keep the server loaded until it is
        // released below.
        EXPECT_TRUE(isLoaded(server));
        BStr name;
        EXPECT_EQ(typeInfo->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(name.ToQString(), QString::fromUtf16(c.name));

        typeInfo.Reset();
        CoFreeUnusedLibraries();
        EXPECT_FALSE(isLoaded(server));
    }
}

TEST_F(ActivationTest, OnlyInProcessServersAreServed)
{
    void *p = nullptr;
    // The class is served in process, yet a local-server request still answers
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(CLSID_TestObject, nullptr, 4 /* a local server */, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST(CoInitializeTest, CountsPerThread)
{
    // Initialization counts per thread: a second call answers S_FALSE, each call needs its own
    // CoUninitialize, and once balanced the next call answers S_OK again.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
