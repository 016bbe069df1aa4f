/*
 * Turns failed calls into Failure exceptions and starts the automation run time. check builds a
 * message from the HRESULT and, when present, the thread's kit error. When the kit also gave a
 * detail that differs from the description, that detail's kind sets the exit code and, together
 * with the detail, forms the cause. hresultText adds a symbolic name for a fixed set of common
 * codes. RunTime keeps the run time initialised for its lifetime and creates the kit's objects,
 * giving a message of its own when the class is not registered.
 */
#include "Kit.h"

#include "kdkClient.h"
#include "kdkDiagnostics.h"

#include <iterator>

namespace kestoctl {

// Both helpers throw a Failure with an empty cause; they differ only in their default exit code.
void failUsage(const QString &message) { throw Failure{ExitUsage, message, QString()}; }
void fail(const QString &message, int exitCode) { throw Failure{exitCode, message, QString()}; }

int exitCodeOfKind(LONG kind)
{
    switch (kind) {
    case KDERR_GONE:
        return ExitGone;
    case KDERR_BUSY:
        return ExitBusy;
    default:
        return ExitFailure;
    }
}

QString kindName(LONG kind)
{
    // Kinds 0 to 7 have a name; any other kind reads "kind N", so 9 gives "kind 9".
    static const char *const names[] = {"none", "gone", "denied", "busy", "protocol", "I/O", "invalid", "not found"};
    return kind >= 0 && kind < LONG(std::size(names)) ? QLatin1String(names[kind]) : QStringLiteral("kind %1").arg(kind);
}

QString hresultText(HRESULT hr)
{
    struct Known {
        HRESULT hr;
        const char *name;
    };
    static constexpr Known known[] = {
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
        {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT"},
        {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"},
    };
    // The value is cast to unsigned and zero-padded to eight hex digits, so -1 prints as
    // 0xffffffff.
    QString text = QStringLiteral("HRESULT 0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
    for (const Known &k : known)
        if (k.hr == hr)
            return text + QStringLiteral(" ") + QString::fromLatin1(k.name);
    return text;
}

void check(HRESULT hr, const QString &what)
{
    if (SUCCEEDED(hr))
        return;
    QString description;
    Failure failure{ExitFailure, QString(), QString()};
    // When the kit left no error information, the message is built from the HRESULT text alone and
    // the exit code stays 1.
    if (const auto error = kesto::kdk::client::TakeKitError()) {
        description = error->Description.trimmed();
        // The exit code and cause change only when the kit gave a detail that differs from the
        // description.
        if (error->HasDetail && error->Detail != description) {
            failure.exitCode = exitCodeOfKind(error->Kind);
            failure.cause = QStringLiteral("%1 (%2)").arg(error->Detail, kindName(error->Kind));
        }
    }
    failure.message = what + QStringLiteral(" failed: ");
    // With a description the message reads "what failed: description (HRESULT 0x…)"; without one
    // it reads "what failed: HRESULT 0x…".
    failure.message += description.isEmpty() ? hresultText(hr) : description + QStringLiteral(" (") + hresultText(hr) + QStringLiteral(")");
    throw failure;
}

RunTime::RunTime()
{
    // FAILED treats S_FALSE, which means the run time was already initialised on this thread, as
    // success, so the destructor's CoUninitialize still balances this call.
    const HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr))
        fail(QStringLiteral("the automation run time did not start: ") + hresultText(hr));
}

RunTime::~RunTime() { CoUninitialize(); }

void RunTime::createInstance(const char16_t *progId, const CLSID &fallback, REFIID iid, void **out)
{
    const HRESULT hr = kesto::kdk::client::CreateKitObject(progId, fallback, iid, out);
    const QString name = QString::fromUtf16(progId);
    // A missing registration gets its own message, thrown before check would produce the general
    // one.
    if (hr == REGDB_E_CLASSNOTREG)
        fail(QStringLiteral("cannot create %1: the kit is neither registered nor beside kestoctl (%2)").arg(name, hresultText(hr)));
    check(hr, QStringLiteral("creating %1").arg(name));
}

} // namespace kestoctl
