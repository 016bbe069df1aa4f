#include "Kit.h"

namespace kestoctl {

void failUsage(const QString &message) { throw Failure{ExitUsage, message}; }
void fail(const QString &message) { throw Failure{ExitFailure, message}; }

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
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        BStr text;
        if (SUCCEEDED(info->GetDescription(text.Put())))
            description = text.ToQString().trimmed();
    }
    QString message = what + QStringLiteral(" failed: ");
    message += description.isEmpty() ? hresultText(hr) : description + QStringLiteral(" (") + hresultText(hr) + QStringLiteral(")");
    fail(message);
}

RunTime::RunTime()
{
    const HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr))
        fail(QStringLiteral("the automation run time did not start: ") + hresultText(hr));
}

RunTime::~RunTime() { CoUninitialize(); }

void RunTime::createInstance(const char16_t *progId, const CLSID &fallback, REFIID iid, void **out)
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(progId, &clsid)))
        clsid = fallback;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
    const QString name = QString::fromUtf16(progId);
    if (hr == REGDB_E_CLASSNOTREG)
        fail(QStringLiteral("cannot create %1: the kit is neither registered nor beside kestoctl (%2)").arg(name, hresultText(hr)));
    check(hr, QStringLiteral("creating %1").arg(name));
}

} // namespace kestoctl
