// Error information: one object per thread, handed over by GetErrorInfo.
#include "ComSupport.h"

#include <string>

namespace kesto::automation {

namespace {

// Holds the fields of one error description. A single mutex guards all of them, so setters and
// getters may run on different threads.
class ErrorInfoObject final : public ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID *pGUID) override
    {
        if (!pGUID)
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        *pGUID = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR *p) override { return get(m_source, p); }
    HRESULT GetDescription(BSTR *p) override { return get(m_description, p); }
    HRESULT GetHelpFile(BSTR *p) override { return get(m_helpFile, p); }
    HRESULT GetHelpContext(DWORD *p) override
    {
        if (!p)
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        *p = m_helpContext;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID rguid) override
    {
        std::lock_guard lock(m_mutex);
        m_guid = rguid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return set(m_source, s); }
    HRESULT SetDescription(LPOLESTR s) override { return set(m_description, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return set(m_helpFile, s); }
    HRESULT SetHelpContext(DWORD c) override
    {
        std::lock_guard lock(m_mutex);
        m_helpContext = c;
        return S_OK;
    }

protected:
    void *FindInterface(REFIID riid) override
    {
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            return static_cast<IErrorInfo *>(this);
        if (riid == IID_ICreateErrorInfo)
            return static_cast<ICreateErrorInfo *>(this);
        return nullptr;
    }

private:
    // Allocates a fresh BSTR on each call, owned by the caller. A failed allocation reports
    // E_OUTOFMEMORY and leaves *out null.
    HRESULT get(const std::u16string &field, BSTR *out)
    {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // A null text stores an empty string, so a later getter returns an empty BSTR instead of
    // failing.
    HRESULT set(std::u16string &field, LPCOLESTR text)
    {
        std::lock_guard lock(m_mutex);
        field = text ? text : u"";
        return S_OK;
    }

    std::mutex m_mutex;
    GUID m_guid = GUID_NULL;
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// The thread's error object; released when the thread ends.
struct ThreadError {
    // The thread_local below runs this at thread exit, releasing any error that was never fetched.
    ~ThreadError()
    {
        if (info)
            info->Release();
    }
    IErrorInfo *info = nullptr;
};
thread_local ThreadError t_error;

} // namespace

// The new object is AddRef'd before the old one is released, so storing the object that is already
// stored does not free it in between. Passing null clears the thread's error.
HRESULT SetErrorInfo(ULONG, IErrorInfo *perrinfo)
{
    if (perrinfo)
        perrinfo->AddRef();
    IErrorInfo *old = std::exchange(t_error.info, perrinfo);
    if (old)
        old->Release();
    return S_OK;
}

// Hands the stored reference to the caller and empties the slot. A second call returns S_FALSE
// with null until SetErrorInfo stores another object.
HRESULT GetErrorInfo(ULONG, IErrorInfo **pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = std::exchange(t_error.info, nullptr);
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo **pperrinfo)
{
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = new ErrorInfoObject;
    return S_OK;
}

// Always returns hr unchanged, so a caller can write return SetErrorText(E_FAIL, ...). When the
// object cannot be built, the thread's error is left as it was. The setters copy the text, so a
// null description or source becomes an empty string.
HRESULT SetErrorText(HRESULT hr, const char16_t *description, const char16_t *source, DWORD helpContext)
{
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Put())))
        return hr;
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetHelpContext(helpContext);
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(IID_IErrorInfo, &info)))
        SetErrorInfo(0, info.Get());
    return hr;
}

} // namespace kesto::automation
