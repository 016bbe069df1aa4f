// The kit as a script host sees it: objects created by programmatic identifier from libkdk.so
// beside the test, reached only by names, DISPIDs and VARIANTs.
#include "KitTestSupport.h"

#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// Resolves the ProgID to a CLSID, then creates the object in-process and asks for IDispatch. The
// checks are EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
// returning void, so callers must test the returned object themselves with ASSERT_TRUE or a bool
// conversion.
LateBound create(const char16_t *progId)
{
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    ComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.PutVoid()), S_OK);
    return LateBound(object.Get());
}

// The library is looked for in the test executable's own directory. The dlopen tests use this
// path, and the registration test compares its canonical form with the InprocServer32 value.
QString libraryPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/libkdk.so"); }

} // namespace

// No registration happens in this test, so both ProgIDs must resolve without a prior
// DllRegisterServer, and the CLSIDs found must equal the compiled-in constants.
TEST(KitActivation, BothClassesAreFoundByProgIdBesideTheProgram)
{
    CLSID manager{}, actions{};
    ASSERT_EQ(CLSIDFromProgID(u"kdk.kdManager", &manager), S_OK);
    ASSERT_EQ(CLSIDFromProgID(u"kdk.kdActions", &actions), S_OK);
    EXPECT_TRUE(manager == CLSID_kdManager);
    EXPECT_TRUE(actions == CLSID_kdActions);
    EXPECT_TRUE(static_cast<bool>(create(u"kdk.kdManager")));
    EXPECT_TRUE(static_cast<bool>(create(u"kdk.kdActions")));
}

TEST(KitActivation, OnlyTheTwoCreatableClassesHaveFactories)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at first call, and RTLD_LOCAL keeps
    // the library's symbols out of the global namespace, so dlsym on this handle is the way in.
    void *lib = dlopen(libraryPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(lib, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);
    // These three exports are only required to exist; they are not called here.
    for (const char *name : {"DllRegisterServer", "DllUnregisterServer", "DllGetClassTable"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;

    struct Case {
        CLSID clsid;
        HRESULT expected;
    };
    // kdProduct and kdAction are classes of the library but not creatable, and the LIBID is no
    // class at all, so all three must be refused with CLASS_E_CLASSNOTAVAILABLE.
    for (const Case &c : {Case{CLSID_kdManager, S_OK}, Case{CLSID_kdActions, S_OK}, Case{CLSID_kdProduct, CLASS_E_CLASSNOTAVAILABLE},
                          Case{CLSID_kdAction, CLASS_E_CLASSNOTAVAILABLE}, Case{LIBID_kdk, CLASS_E_CLASSNOTAVAILABLE}}) {
        // Preset to a non-null sentinel so that, on refusal, the check at the next branch proves
        // the function wrote nullptr instead of leaving the slot untouched.
        void *factory = reinterpret_cast<void *>(1);
        EXPECT_EQ(getClassObject(c.clsid, IID_IClassFactory, &factory), c.expected);
        if (c.expected != S_OK) {
            EXPECT_EQ(factory, nullptr);
            continue;
        }
        ComPtr<IClassFactory> f;
        f.Attach(static_cast<IClassFactory *>(factory));
        // A factory lock and a live object both keep the library loaded.
        EXPECT_EQ(canUnload(), S_OK);
        // One lock turns DllCanUnloadNow to S_FALSE, and LockServer(0) takes it back before the
        // object is made, so the S_FALSE after CreateInstance comes from the object alone.
        EXPECT_EQ(f->LockServer(1), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
        EXPECT_EQ(f->LockServer(0), S_OK);
        ComPtr<IDispatch> object;
        ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, object.PutVoid()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
        // Dropping the only reference to the created object brings the count back so the library
        // may unload again.
        object.Reset();
        EXPECT_EQ(canUnload(), S_OK);
    }
    // Closed only after every object and factory from it has been released in the loop.
    dlclose(lib);
}

// XDG_CONFIG_HOME is pointed at a temporary directory before the library loads, so whatever
// registration writes under the configuration home goes there; the old value is put back at the
// end.
TEST(KitRegistration, RegisterWritesTheClassEntriesAndUnregisterRemovesThem)
{
    QTemporaryDir config;
    // qgetenv gives a null array when the variable is unset and an empty one when it is set but
    // empty, which is what the isNull check at the end tells apart.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    void *lib = dlopen(libraryPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(lib, "DllUnregisterServer"));
    ASSERT_EQ(registerServer(), S_OK);

    // Keys use backslash-separated paths in the Windows registry layout, with the GUID text from
    // GuidToString.
    const QString manager = QStringLiteral("CLSID\\") + GuidToString(CLSID_kdManager);
    const QString actions = QStringLiteral("CLSID\\") + GuidToString(CLSID_kdActions);
    const QString libid = GuidToString(LIBID_kdk);
    // canonicalFilePath resolves symbolic links, so the expected InprocServer32 value is the
    // resolved file path.
    const QString path = QFileInfo(libraryPath()).canonicalFilePath();
    struct Entry {
        QString key, value, expected;
    };
    // Each entry is key, value name and expected text; an empty value name means the key's default
    // value. Each class gets the same six CLSID entries plus a ProgID key with a Clsid subkey, and
    // the type library gets one version key.
    const Entry entries[] = {
        {manager, {}, QStringLiteral("kdManager Object")},
        {manager + QStringLiteral("\\InprocServer32"), {}, path},
        {manager + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"), QStringLiteral("Apartment")},
        {manager + QStringLiteral("\\ProgID"), {}, QStringLiteral("kdk.kdManager")},
        {manager + QStringLiteral("\\TypeLib"), {}, libid},
        {manager + QStringLiteral("\\Version"), {}, QStringLiteral("1.0")},
        {QStringLiteral("kdk.kdManager"), {}, QStringLiteral("kdManager Object")},
        {QStringLiteral("kdk.kdManager\\Clsid"), {}, GuidToString(CLSID_kdManager)},
        {actions, {}, QStringLiteral("kdActions Object")},
        {actions + QStringLiteral("\\InprocServer32"), {}, path},
        {actions + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"), QStringLiteral("Apartment")},
        {actions + QStringLiteral("\\ProgID"), {}, QStringLiteral("kdk.kdActions")},
        {actions + QStringLiteral("\\TypeLib"), {}, libid},
        {actions + QStringLiteral("\\Version"), {}, QStringLiteral("1.0")},
        {QStringLiteral("kdk.kdActions"), {}, QStringLiteral("kdActions Object")},
        {QStringLiteral("kdk.kdActions\\Clsid"), {}, GuidToString(CLSID_kdActions)},
        {QStringLiteral("TypeLib\\") + libid + QStringLiteral("\\1.0"), {}, QStringLiteral("Kesto Development Kit Library")},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.key.toStdString() + " " + e.value.toStdString());
        EXPECT_EQ(RegGetStringValue(e.key, e.value).value_or(QStringLiteral("<none>")), e.expected);
    }
    // Registered, the class is found through the store.
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"kdk.kdActions", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_kdActions);

    ASSERT_EQ(unregisterServer(), S_OK);
    // Whole keys must be gone after unregistering, including TypeLib\<libid> itself and not just
    // its version subkey.
    for (const QString &key : {manager, actions, QStringLiteral("kdk.kdManager"), QStringLiteral("kdk.kdActions"),
                               QStringLiteral("TypeLib\\") + libid})
        EXPECT_FALSE(RegKeyExists(key)) << key.toStdString();
    dlclose(lib);
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// Name lookup is case-insensitive ("count", "ADD"), and DISPIDs belong to each interface: 209 is
// ADD on the list but UID on an action, and Item is 202 on both collections. An unknown name gives
// DISPID_UNKNOWN.
TEST(KitLateBound, NamesGiveTheDispidsOfTheTypeLibrary)
{
    LateBound manager = create(u"kdk.kdManager");
    LateBound actions = create(u"kdk.kdActions");
    LateBound products = manager.object(QStringLiteral("Products"));
    ASSERT_TRUE(products);
    LateBound action = actions.object(QStringLiteral("Add"), {L(KDOB_BUTTON)});
    ASSERT_TRUE(action);
    struct Case {
        const LateBound *object;
        const char *name;
        DISPID expected;
    };
    for (const Case &c : {Case{&manager, "Products", 201}, Case{&products, "Item", 202}, Case{&products, "count", 201},
                          Case{&actions, "Item", 202}, Case{&actions, "ADD", 209}, Case{&actions, "SetRawData", 211},
                          Case{&action, "UID", 209}, Case{&action, "KBOperation", 235}, Case{&action, "CmdButtonIndex", 232},
                          Case{&action, "NoSuchMember", DISPID_UNKNOWN}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.object->id(QString::fromLatin1(c.name)), c.expected);
    }
}

// Each step puts a value (or nothing) and reads a field back.
struct FieldStep {
    // A null put skips the write, so the step only reads.
    const char *put;
    // Arguments of an indexed property such as KBKeys; empty for plain properties.
    std::vector<LONG> index;
    LONG value;
    const char *read;
    std::vector<LONG> readIndex;
    LONG expected;
};

TEST(KitLateBound, ActionFieldsStoreAndRejectAsTheTableSays)
{
    // The steps run in order on one action, so a row's expectation can depend on earlier rows: row
    // two expects MAGENTA kept from row one. Stored values are cut to the field's width. 260 keeps
    // its low byte 4; VolMicLevel 300 gives 300-256=44; ObjectIndex 258 gives 2; 0x8001 as a
    // signed 16-bit mask gives 32769-65536=-32767, and 0x1FFFF gives -1.
    const FieldStep steps[] = {
        {"LedColor", {}, KDLC_MAGENTA, "LedColor", {}, KDLC_MAGENTA},
        {"LedColor", {}, 8, "LedColor", {}, KDLC_MAGENTA},  // 8..255 ignored
        {"LedColor", {}, 260, "LedColor", {}, KDLC_RED},    // low byte 4
        {"CmdButtonIndex", {}, 3, "CmdButtonMask", {}, 0x0004},
        {nullptr, {}, 0, "CmdButtonIndex", {}, 3},
        {"CmdButtonIndex", {}, -1, "CmdButtonIndex", {}, 3}, // negative ignored
        {"CmdButtonIndex", {}, 0, "CmdButtonMask", {}, 0},
        {nullptr, {}, 0, "CmdButtonIndex", {}, 0},
        {"CmdButtonIndex", {}, 17, "CmdButtonMask", {}, 0},
        {"CmdButtonEvent", {}, KDEV_HOLD, "CmdButtonEvent", {}, KDEV_HOLD},
        {"CmdButtonEvent", {}, 256, "CmdButtonEvent", {}, KDEV_HOLD}, // above 255 ignored
        {"KBKeys", {4}, 30, "KBKeys", {4}, 30},
        {"KBKeys", {5}, 31, "KBKeys", {5}, 0},
        {nullptr, {}, 0, "KBKeys", {4}, 30},
        {nullptr, {}, 0, "KBKeys", {-1}, 0},
        {"VolSpeakerIncrement", {}, -3, "VolSpeakerIncrement", {}, -3},
        {"VolMicIncrement", {}, 7, "VolMicIncrement", {}, 7},
        {"VolMicLevel", {}, 300, "VolMicLevel", {}, 44},
        {"CmdButtonMask", {}, 0x8001, "CmdButtonMask", {}, -32767},
        {"CmdVoiceID", {}, 0x1FFFF, "CmdVoiceID", {}, -1},
        {"CmdType", {}, 0x1FF, "CmdType", {}, -1}, // low byte, sign-extended
        {"CmdType", {}, KDCM_BUTTONEVENT, "CmdType", {}, KDCM_BUTTONEVENT},
        {"CmdMicAction", {}, 0x103, "CmdMicAction", {}, KDMA_MICSLEEP},
        {"ObjectIndex", {}, 258, "ObjectIndex", {}, 2},
        {"EventType", {}, KDEV_DBLCLICK, "EventType", {}, KDEV_DBLCLICK},
        {"ActionType", {}, KDAC_DSP, "ActionType", {}, KDAC_DSP},
        {"KBOperation", {}, KDKO_RELEASEALL, "KBOperation", {}, KDKO_RELEASEALL},
        {"MouseButton", {}, KDMB_RIGHT, "MouseButton", {}, KDMB_RIGHT},
        {"MouseZ", {}, 250, "MouseZ", {}, 250},
        {"LedBlinkRate", {}, 9, "LedBlinkRate", {}, 9},
        {"VolSpeakerAction", {}, KDVL_TOGGLE, "VolSpeakerAction", {}, KDVL_TOGGLE},
    };
    LateBound actions = create(u"kdk.kdActions");
    // An LED action; ObjectType must read back as the type passed to Add.
    LateBound action = actions.object(QStringLiteral("Add"), {L(KDOB_LED)});
    ASSERT_TRUE(action);
    EXPECT_EQ(action.getLong(QStringLiteral("ObjectType")), KDOB_LED);
    for (const FieldStep &s : steps) {
        SCOPED_TRACE(std::string(s.put ? s.put : "-") + " " + std::to_string(s.value) + " -> " + s.read);
        if (s.put) {
            std::vector<Variant> index;
            for (LONG i : s.index)
                index.push_back(L(i));
            // Every put is expected to return S_OK, including the ones whose value is ignored, so
            // a rejection shows only in the value read back.
            EXPECT_EQ(action.put(QString::fromLatin1(s.put), L(s.value), index), S_OK);
        }
        std::vector<Variant> readIndex;
        for (LONG i : s.readIndex)
            readIndex.push_back(L(i));
        EXPECT_EQ(action.getLong(QString::fromLatin1(s.read), readIndex), s.expected);
    }
    EXPECT_EQ(action.put(QStringLiteral("DataStr"), S(QStringLiteral("abc"))), S_OK);
    EXPECT_EQ(action.getString(QStringLiteral("DataStr")), QStringLiteral("abc"));
    // The action is the only one in a fresh list, so its Index is 0.
    EXPECT_EQ(action.getLong(QStringLiteral("Index")), 0);
    // Actions returns the owning list as a dispatch object.
    EXPECT_EQ(LateBound(action.call(QStringLiteral("Actions"))).get() != nullptr, true);
}

TEST(KitLateBound, TwoItemsOfOneActionShareTheUidAndDeleteInvalidatesBoth)
{
    LateBound actions = create(u"kdk.kdActions");
    LateBound added = actions.object(QStringLiteral("Add"), {L(KDOB_BUTTON)});
    LateBound other = actions.object(QStringLiteral("Add"), {L(KDOB_MIC)});
    LateBound first = actions.object(QStringLiteral("Item"), {L(0)});
    LateBound second = actions.object(QStringLiteral("Item"), {L(0)});
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Each Item call hands out a new wrapper, yet both wrappers and the object from Add refer to
    // one action, as the shared UID shows.
    EXPECT_NE(first.get(), second.get());
    const LONG uid = first.getLong(QStringLiteral("UID"));
    EXPECT_NE(uid, 0);
    EXPECT_EQ(second.getLong(QStringLiteral("UID")), uid);
    EXPECT_EQ(added.getLong(QStringLiteral("UID")), uid);
    EXPECT_NE(other.getLong(QStringLiteral("UID")), uid);

    HRESULT hr = E_FAIL;
    first.call(QStringLiteral("Delete"), {}, &hr);
    EXPECT_EQ(hr, S_OK);
    // After Delete through one wrapper, all three turn invalid: UID 0 and empty AsString. Puts
    // still return S_OK without effect, and Actions still returns the list.
    for (const LateBound *gone : {&first, &second, &added}) {
        EXPECT_FALSE(gone->getBool(QStringLiteral("IsValid")));
        EXPECT_EQ(gone->getLong(QStringLiteral("UID")), 0);
        EXPECT_EQ(gone->getString(QStringLiteral("AsString")), QString());
        EXPECT_EQ(gone->put(QStringLiteral("LedColor"), L(3)), S_OK); // does nothing, succeeds
        EXPECT_TRUE(LateBound(gone->call(QStringLiteral("Actions"))));
    }
    // Only the microphone action is left, and it has moved from index 1 to index 0.
    EXPECT_EQ(actions.getLong(QStringLiteral("Count")), 1);
    EXPECT_TRUE(other.getBool(QStringLiteral("IsValid")));
    EXPECT_EQ(other.getLong(QStringLiteral("Index")), 0);
}

TEST(KitLateBound, ItemOutsideTheListIsNullAndSucceeds)
{
    LateBound actions = create(u"kdk.kdActions");
    actions.call(QStringLiteral("Add"), {L(KDOB_BUTTON)});
    // With one action in the list, indexes past the end, negative ones and far-off ones all return
    // an empty or null-dispatch result with S_OK. This differs from Products.Item and Exchange,
    // which fail with E_UNEXPECTED.
    for (LONG index : {1, -1, 1000}) {
        HRESULT hr = E_FAIL;
        Variant v = actions.call(QStringLiteral("Item"), {L(index)}, &hr);
        EXPECT_EQ(hr, S_OK) << index;
        EXPECT_TRUE(v.Type() == VT_EMPTY || (v.Type() == VT_DISPATCH && v.Get()->pdispVal == nullptr)) << index;
    }
}

TEST(KitLateBound, RawDataTravelsAsAByteArrayAndBack)
{
    LateBound actions = create(u"kdk.kdActions");
    LateBound a = actions.object(QStringLiteral("Add"), {L(KDOB_BUTTON)});
    a.put(QStringLiteral("ActionType"), L(KDAC_LED));
    a.put(QStringLiteral("LedColor"), L(KDLC_GREEN));
    LateBound b = actions.object(QStringLiteral("Add"), {L(0x102)}); // low byte: KDOB_MIC
    b.put(QStringLiteral("ActionType"), L(KDAC_VOLUME));
    b.put(QStringLiteral("VolMicIncrement"), L(-4));
    EXPECT_EQ(b.getLong(QStringLiteral("ObjectType")), KDOB_MIC);
    EXPECT_EQ(actions.getLong(QStringLiteral("DeviceActionCount")), 2);

    Variant raw = actions.call(QStringLiteral("GetRawData"));
    // A one-dimensional byte SAFEARRAY with lower bound 0.
    ASSERT_EQ(raw.Type(), VT_ARRAY | VT_UI1);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(raw.Get()->parray, 1, &lower);
    SafeArrayGetUBound(raw.Get()->parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    // Upper bound 35 means 36 bytes: three 12-byte records.
    EXPECT_EQ(upper, 3 * 12 - 1); // two records and the closing one

    LateBound copy = create(u"kdk.kdActions");
    HRESULT hr = E_FAIL;
    // Loading the bytes into a fresh list must rebuild both actions, and each must print the same
    // AsString as its original.
    copy.call(QStringLiteral("SetRawData"), {raw}, &hr);
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(copy.getLong(QStringLiteral("Count")), 2);
    for (LONG i = 0; i < 2; ++i)
        EXPECT_EQ(copy.object(QStringLiteral("Item"), {L(i)}).getString(QStringLiteral("AsString")),
                  actions.object(QStringLiteral("Item"), {L(i)}).getString(QStringLiteral("AsString")));

    // Anything other than a byte array or null leaves the list as it is; both cases still return
    // S_OK.
    copy.call(QStringLiteral("SetRawData"), {L(5)}, &hr); // not raw data: ignored
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(copy.getLong(QStringLiteral("Count")), 2);
    copy.call(QStringLiteral("SetRawData"), {Variant::Null()}, &hr); // null: cleared
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(copy.getLong(QStringLiteral("Count")), 0);
}

TEST(KitLateBound, ProfilesAreSavedAndLoaded)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("2E5A7203test.kpo"));
    LateBound actions = create(u"kdk.kdActions");
    LateBound a = actions.object(QStringLiteral("Add"), {L(KDOB_BUTTON)});
    a.put(QStringLiteral("ActionType"), L(KDAC_STRING));
    a.put(QStringLiteral("DataStr"), S(QStringLiteral("hello world")));
    HRESULT hr = E_FAIL;
    actions.call(QStringLiteral("SaveToFile"), {S(file)}, &hr);
    ASSERT_EQ(hr, S_OK);

    LateBound loaded = create(u"kdk.kdActions");
    loaded.call(QStringLiteral("LoadFromFile"), {S(file)}, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(loaded.getLong(QStringLiteral("Count")), 1);
    // The string payload survives the save and the load.
    EXPECT_EQ(loaded.object(QStringLiteral("Item"), {L(0)}).getString(QStringLiteral("DataStr")), QStringLiteral("hello world"));
}

TEST(KitLateBound, FailuresCarryTheirMessageAsErrorInformation)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.kpo"));
    LateBound manager = create(u"kdk.kdManager");
    LateBound actions = create(u"kdk.kdActions");
    actions.call(QStringLiteral("Add"), {L(KDOB_BUTTON)});
    LateBound products = manager.object(QStringLiteral("Products"));
    // Count is read first so that Item(count) asks for one past the last product.
    const LONG count = products.getLong(QStringLiteral("Count"));

    struct Case {
        const char *what;
        std::function<void(HRESULT *, ErrorText *)> call;
        QString description, source;
    };
    const Case cases[] = {
        {"Exchange(0, 5)",
         [&](HRESULT *hr, ErrorText *e) { actions.call(QStringLiteral("Exchange"), {L(0), L(5)}, hr, e); },
         QStringLiteral("List index out of bounds (5)"), QStringLiteral("kdk.kdActions")},
        {"LoadFromFile(missing)",
         [&](HRESULT *hr, ErrorText *e) { actions.call(QStringLiteral("LoadFromFile"), {S(missing)}, hr, e); },
         QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(missing), QStringLiteral("kdk.kdActions")},
        {"Products.Item(Count)",
         [&](HRESULT *hr, ErrorText *e) { products.call(QStringLiteral("Item"), {L(count)}, hr, e); },
         QStringLiteral("List index out of bounds (%1)").arg(count), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // hr starts at S_OK so the E_UNEXPECTED check proves the call itself set it.
        HRESULT hr = S_OK;
        ErrorText error;
        c.call(&hr, &error);
        EXPECT_EQ(hr, E_UNEXPECTED);
        EXPECT_EQ(error.description, c.description);
        // The source is the list's ProgID for kdActions and empty for the Products collection.
        EXPECT_EQ(error.source, c.source);
    }
    // The objects stay usable.
    EXPECT_EQ(actions.getLong(QStringLiteral("Count")), 1);
}

TEST(KitLateBound, ASinkWithoutTheEventInterfaceIsRefusedAndUnknownCookiesAreReported)
{
    ComPtr<IUnknown> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_kdManager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, manager.PutVoid()), S_OK);
    RecordingSink refuses;
    // This sink does not hand out the event interface. Advise must then fail with E_NOINTERFACE
    // and keep no reference to it, as the zero count shows.
    refuses.answersEvents = false;
    DWORD cookie = 77;
    EXPECT_EQ(advise(manager.Get(), &refuses, &cookie), E_NOINTERFACE);
    EXPECT_EQ(refuses.refs.load(), 0);
    RecordingSink sink;
    ASSERT_EQ(advise(manager.Get(), &sink, &cookie), S_OK);
    // The preset 77 is overwritten; the first connection on a fresh manager gets cookie 1.
    EXPECT_EQ(cookie, 1u);
    // Cookies 2 and 0 were never issued. Cookie 1 is valid once, and unadvising it a second time
    // fails.
    EXPECT_EQ(unadvise(manager.Get(), 2), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(unadvise(manager.Get(), 0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(unadvise(manager.Get(), 1), S_OK);
    EXPECT_EQ(unadvise(manager.Get(), 1), CONNECT_E_NOCONNECTION);
    // After unadvise the manager holds no reference to the sink.
    EXPECT_EQ(sink.refs.load(), 0);

    // Class information and the error-information support of the manager.
    ComPtr<IProvideClassInfo> classInfo;
    ASSERT_EQ(manager->QueryInterface(IID_IProvideClassInfo, classInfo.PutVoid()), S_OK);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(classInfo->GetClassInfo(info.Put()), S_OK);
    EXPECT_TRUE(static_cast<bool>(info));
    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(manager->QueryInterface(IID_ISupportErrorInfo, support.PutVoid()), S_OK);
    // The manager declares error-information support for its dual interface IkdManager.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IkdManager), S_OK);
    // IDispatch is the dual interface itself.
    ComPtr<IDispatch> dispatch;
    ComPtr<IkdManager> dual;
    ASSERT_EQ(manager->QueryInterface(IID_IDispatch, dispatch.PutVoid()), S_OK);
    ASSERT_EQ(manager->QueryInterface(IID_IkdManager, dual.PutVoid()), S_OK);
    // Both queries must return the very same pointer.
    EXPECT_EQ(static_cast<void *>(dispatch.Get()), static_cast<void *>(dual.Get()));
}
