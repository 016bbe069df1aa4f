// What a failed member leaves for its client: the error HRESULT and the exact message as the
// description, as always, and for a client that asks, the kind, errno and detail of the
// failure; and the device nodes the manager could not open.
#include "KitSimBed.h"

#include "kdkDiagnostics.h"
#include "umcDeviceRecords.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace kesto;
using namespace kesto::kdk;
using namespace kesto::kdk::test;

namespace {

// What the thread's error information carries; -1 left in kind or errnum means the object did not
// offer the kit's detail interface.
struct Detail {
    QString description;
    QString source;
    LONG kind = -1;
    LONG errnum = -1;
    QString detail;
};

// Takes the thread's error information, which GetErrorInfo also clears, so each case reads only
// what its own call left; returns an empty Detail when there is none.
Detail takeDetail()
{
    Detail d;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) != S_OK || !info)
        return d;
    BStr description, source, detail;
    info->GetDescription(description.Put());
    info->GetSource(source.Put());
    d.description = description.ToQString();
    d.source = source.ToQString();
    // Only a client that asks for the detail interface gets kind, errno and detail; the
    // description and source stay readable through plain IErrorInfo.
    ComPtr<IkdErrorDetail> extra;
    if (SUCCEEDED(info.As(IID_IkdErrorDetail, &extra))) {
        extra->GetKind(&d.kind);
        extra->GetErrno(&d.errnum);
        extra->GetDetail(detail.Put());
        d.detail = detail.ToQString();
    }
    return d;
}

} // namespace

TEST(KitErrors, TheTrapKeepsTheMessageAndHandsTheDetailToClientsThatAsk)
{
    struct Case {
        const char *why;
        std::function<void()> body;
        HRESULT hr;
        QString description;
        LONG kind;
        LONG errnum;
        QString detail;
    };
    // Each body throws into SafeCall and the case holds what SafeCall must turn that into: a
    // run-time error keeps its own HRESULT, errors without an attached detail get kind KDERR_IO,
    // errno 0 and their message repeated as detail, and a thrown int gets E_UNEXPECTED with the
    // text Unexpected error.
    const Case cases[] = {
        {"transport error with a detail",
         [] {
             // The message becomes the description unchanged, while the attached Error supplies
             // the kind, the errno and the longer detail.
             throw EHIDException(QStringLiteral("GET FEATURE ERROR: No such device (13)"),
                                 Error(ErrorKind::Gone, QStringLiteral("reading the action table: device 2E5A:7203 on /dev/hidraw3: gone"), ENODEV));
         },
         E_UNEXPECTED, QStringLiteral("GET FEATURE ERROR: No such device (13)"), KDERR_GONE, ENODEV,
         QStringLiteral("reading the action table: device 2E5A:7203 on /dev/hidraw3: gone")},
        {"an error of the run time keeps its code", [] { throw EOleSysError(QStringLiteral("Out of memory"), E_OUTOFMEMORY); },
         E_OUTOFMEMORY, QStringLiteral("Out of memory"), KDERR_IO, 0, QStringLiteral("Out of memory")},
        {"a file error without a detail", [] { throw EFileError(QStringLiteral("Cannot open file \"x.kpo\".")); }, E_UNEXPECTED,
         QStringLiteral("Cannot open file \"x.kpo\"."), KDERR_IO, 0, QStringLiteral("Cannot open file \"x.kpo\".")},
        {"anything else", [] { throw 42; }, E_UNEXPECTED, QStringLiteral("Unexpected error"), KDERR_IO, 0, QStringLiteral("Unexpected error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The source recorded in the error information is the name handed to SafeCall.
        EXPECT_EQ(SafeCall(u"kdk.kdManager", c.body), c.hr);
        const Detail d = takeDetail();
        EXPECT_EQ(d.description, c.description);
        EXPECT_EQ(d.source, QStringLiteral("kdk.kdManager"));
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.errnum, c.errnum);
        EXPECT_EQ(d.detail, c.detail);
    }
}

TEST(KitErrors, ARefusedCommandNamesTheOperationTheDeviceAndTheStatus)
{
    KitSimBed bed;
    auto device = bed.plug(0x7203);
    const ComPtr<IkdManager> manager = bed.createManager();
    const ComPtr<IkdProduct> p = KitSimBed::product(manager, 0);
    ASSERT_TRUE(p);
    // Makes the device answer the next read-actions command with a fault status, so the failure is
    // reported as a protocol error rather than a transport one.
    device->failNextCommands(1, rcFault, cmdReadActions);
    // The out VARIANT is initialised before the call and cleared after, whatever the failed call
    // left in it.
    VARIANT data;
    VariantInit(&data);
    EXPECT_EQ(p->GetDeviceActionsData(&data), E_UNEXPECTED);
    VariantClear(&data);
    const Detail d = takeDetail();
    // The description is a fixed message; the operation, the device and the answered status appear
    // only in the detail.
    EXPECT_EQ(d.description, QStringLiteral("Error while sending feature report. (Fault Error)"));
    EXPECT_EQ(d.kind, KDERR_PROTOCOL);
    EXPECT_TRUE(d.detail.startsWith(QStringLiteral("reading the action table: device 2E5A:7203")) && d.detail.endsWith(QStringLiteral("command 0x04 answered status 3 (Fault Error)")))
        << qPrintable(d.detail);
}

TEST(KitErrors, TheManagerListsTheNodesItCouldNotOpen)
{
    KitSimBed bed;
    auto platform = std::make_shared<sim::SimHidPlatform>();
    // The bed's platform is replaced before anything is plugged, so the device, the refused opens
    // and the manager all use this one.
    bed.platform = platform;
    auto mic = bed.plug(0x7203);
    // Both nodes of the device are refused, so the manager records two unopened entries, with the
    // feature node at index 0.
    platform->denyOpen(mic->interfaceInfo(sim::SimInterface::Feature));
    platform->denyOpen(mic->interfaceInfo(sim::SimInterface::Input));
    const ComPtr<IkdManager> manager = bed.createManager();

    ComPtr<IkdManagerDiagnostics> diagnostics;
    ASSERT_EQ(manager->QueryInterface(IID_IkdManagerDiagnostics, diagnostics.PutVoid()), S_OK);
    LONG count = -1;
    ASSERT_EQ(diagnostics->GetUnopenedCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    BStr path, product, reason;
    LONG vid = 0, pid = 0, kind = 0, errnum = 0;
    // Entry 0 gives the node's path, the device ids, the product name, and the failure as kind,
    // errno and a readable reason.
    ASSERT_EQ(diagnostics->GetUnopened(0, path.Put(), &vid, &pid, product.Put(), &kind, &errnum, reason.Put()), S_OK);
    EXPECT_EQ(path.ToQString(), mic->interfaceInfo(sim::SimInterface::Feature).path);
    EXPECT_EQ(vid, 0x2E5A);
    EXPECT_EQ(pid, 0x7203);
    EXPECT_EQ(product.ToQString(), mic->product());
    EXPECT_EQ(kind, KDERR_DENIED);
    EXPECT_EQ(errnum, EACCES);
    EXPECT_TRUE(reason.ToQString().contains(QStringLiteral("Permission denied"))) << qPrintable(reason.ToQString());
    // Only what is there can be asked for; what is not wanted may be left out.
    EXPECT_EQ(diagnostics->GetUnopened(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_UNEXPECTED);
    // Null out pointers are accepted, so a client may ask for the kind alone.
    EXPECT_EQ(diagnostics->GetUnopened(0, nullptr, nullptr, nullptr, nullptr, &kind, nullptr, nullptr), S_OK);
    // The published interface is what it was: the product that could not be opened is not in it.
    LONG products = -1;
    KitSimBed::products(manager)->get_Count(&products);
    // A device none of whose nodes could be opened does not appear among the products.
    EXPECT_EQ(products, 0);
}
