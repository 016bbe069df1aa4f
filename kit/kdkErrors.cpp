/*
 * Builds the error information of a failed member and sets it on the calling thread, after logging
 * the failure. The object answers IErrorInfo and IkdErrorDetail, so a client that took it with
 * GetErrorInfo reaches the kind, errno and detail through QueryInterface.
 */
#include "kdkErrors.h"

#include "ComSupport.h"
#include "kdkCommon.h"
#include "kdkDiagnostics.h"

Q_LOGGING_CATEGORY(lcKestoKit, "kesto.kit", QtWarningMsg)

namespace kesto::kdk {

namespace {

// GetKind passes the kind through a plain cast, so the kit's ErrorKind numbers must equal the
// published KDERR numbers; this pins two of them.
static_assert(int(ErrorKind::NotFound) == KDERR_NOTFOUND && int(ErrorKind::Gone) == KDERR_GONE, "kinds keep their numbers");

// The error information of a failed member. Counts as a live kit object: a client may keep
// it after everything else is released, and the code behind it must stay loaded.
class TkdErrorInfo final : public automation::ComObject<IErrorInfo, IkdErrorDetail> {
public:
    TkdErrorInfo(QString Description, QString Source, Error Detail)
        : ComObject(&KdkModule()), FDescription(std::move(Description)), FSource(std::move(Source)),
          FDetail(std::move(Detail))
    {
    }

    HRESULT GetGUID(GUID *pGUID) override
    {
        if (!pGUID)
            return E_INVALIDARG;
        *pGUID = GUID_NULL;
        return S_OK;
    }
    HRESULT GetSource(BSTR *p) override { return text(FSource, p); }
    HRESULT GetDescription(BSTR *p) override { return text(FDescription, p); }
    HRESULT GetHelpFile(BSTR *p) override { return text(QString(), p); }
    HRESULT GetHelpContext(DWORD *p) override
    {
        if (!p)
            return E_INVALIDARG;
        *p = 0;
        return S_OK;
    }

    HRESULT GetKind(LONG *Kind) override
    {
        if (!Kind)
            return E_POINTER;
        *Kind = static_cast<LONG>(FDetail.kind());
        return S_OK;
    }
    HRESULT GetErrno(LONG *Errnum) override
    {
        if (!Errnum)
            return E_POINTER;
        *Errnum = FDetail.errnum();
        return S_OK;
    }
    HRESULT GetDetail(BSTR *Text) override { return text(FDetail.message(), Text); }

protected:
    void *FindInterface(REFIID riid) override
    {
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            return static_cast<IErrorInfo *>(this);
        if (riid == IID_IkdErrorDetail)
            return static_cast<IkdErrorDetail *>(this);
        return nullptr;
    }

private:
    // Every string getter goes through here: E_INVALIDARG for a null out pointer, E_OUTOFMEMORY
    // when the BSTR cannot be allocated.
    static HRESULT text(const QString &Value, BSTR *Out)
    {
        if (!Out)
            return E_INVALIDARG;
        *Out = ToBstr(Value);
        return *Out ? S_OK : E_OUTOFMEMORY;
    }

    const QString FDescription;
    const QString FSource;
    const Error FDetail;
};

} // namespace

HRESULT SetMemberError(HRESULT Code, const QString &Message, const Error &Detail, const char16_t *Source) noexcept
{
    try {
        const QString source = Source ? QString::fromUtf16(Source) : QString();
        // With source "Kesto.Manager", message "open failed" and detail "device busy" this logs
        // Kesto.Manager member failed: device busy ("open failed"); with no source the line starts
        // with member failed, and the message is not repeated when it equals the detail.
        qCWarning(lcKestoKit, "%s%s failed: %s", qUtf8Printable(source), source.isEmpty() ? "member" : " member",
                  qUtf8Printable(Detail.message() == Message ? Message : Detail.message() + QStringLiteral(" (\"") + Message + QStringLiteral("\")")));
        auto *info = new TkdErrorInfo(Message, source, Detail);
        SetErrorInfo(0, static_cast<IErrorInfo *>(info));
        // This drops the reference from new once SetErrorInfo has been handed the object.
        info->Release();
    } catch (...) {
        // Out of memory: the HRESULT alone has to do.
    }
    // Code comes back unchanged whether or not the information could be set, so a member can
    // return this call directly.
    return Code;
}

} // namespace kesto::kdk
