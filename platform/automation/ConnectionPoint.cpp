#include "ComSupport.h"

#include <algorithm>

namespace kesto::automation {

namespace {

// Enumerators hold their own references: a snapshot taken when they were made.
class ConnectionsEnum final : public ComObject<IEnumConnections> {
public:
    explicit ConnectionsEnum(std::vector<CONNECTDATA> items, std::size_t position = 0)
        : m_items(std::move(items)), m_pos(position)
    {
        for (const CONNECTDATA &c : m_items)
            c.pUnk->AddRef();
    }

    HRESULT Next(ULONG cConnections, CONNECTDATA *rgcd, ULONG *pcFetched) override
    {
        if (!rgcd || (!pcFetched && cConnections != 1))
            return E_POINTER;
        ULONG fetched = 0;
        for (; fetched < cConnections && m_pos < m_items.size(); ++fetched, ++m_pos) {
            rgcd[fetched] = m_items[m_pos];
            rgcd[fetched].pUnk->AddRef();
        }
        if (pcFetched)
            *pcFetched = fetched;
        return fetched == cConnections ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cConnections) override
    {
        const std::size_t left = m_items.size() - m_pos;
        m_pos += std::min<std::size_t>(left, cConnections);
        return cConnections <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnections **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = new ConnectionsEnum(m_items, m_pos);
        return S_OK;
    }

protected:
    void *FindInterface(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IEnumConnections ? static_cast<IEnumConnections *>(this) : nullptr;
    }

private:
    ~ConnectionsEnum() override
    {
        for (const CONNECTDATA &c : m_items)
            c.pUnk->Release();
    }
    std::vector<CONNECTDATA> m_items;
    std::size_t m_pos;
};

class ConnectionPointsEnum final : public ComObject<IEnumConnectionPoints> {
public:
    explicit ConnectionPointsEnum(std::vector<IConnectionPoint *> items, std::size_t position = 0)
        : m_items(std::move(items)), m_pos(position)
    {
        for (IConnectionPoint *p : m_items)
            p->AddRef();
    }

    HRESULT Next(ULONG cConnections, IConnectionPoint **ppCP, ULONG *pcFetched) override
    {
        if (!ppCP || (!pcFetched && cConnections != 1))
            return E_POINTER;
        ULONG fetched = 0;
        for (; fetched < cConnections && m_pos < m_items.size(); ++fetched, ++m_pos) {
            ppCP[fetched] = m_items[m_pos];
            ppCP[fetched]->AddRef();
        }
        if (pcFetched)
            *pcFetched = fetched;
        return fetched == cConnections ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cConnections) override
    {
        const std::size_t left = m_items.size() - m_pos;
        m_pos += std::min<std::size_t>(left, cConnections);
        return cConnections <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnectionPoints **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = new ConnectionPointsEnum(m_items, m_pos);
        return S_OK;
    }

protected:
    void *FindInterface(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IEnumConnectionPoints ? static_cast<IEnumConnectionPoints *>(this)
                                                                          : nullptr;
    }

private:
    ~ConnectionPointsEnum() override
    {
        for (IConnectionPoint *p : m_items)
            p->Release();
    }
    std::vector<IConnectionPoint *> m_items;
    std::size_t m_pos;
};

} // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer *container, REFIID eventIid)
    : m_container(container), m_iid(eventIid)
{
}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *ppv = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return m_container->AddRef(); }

ULONG ConnectionPoint::Release() { return m_container->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID *pIID)
{
    if (!pIID)
        return E_POINTER;
    *pIID = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    *ppCPC = m_container;
    m_container->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown *pUnkSink, DWORD *pdwCookie)
{
    if (!pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink)
        return E_POINTER;
    void *sink = nullptr;
    const HRESULT hr = pUnkSink->QueryInterface(m_iid, &sink);
    if (FAILED(hr))
        return hr;
    if (!sink)
        return E_NOINTERFACE;
    std::lock_guard lock(m_mutex);
    std::size_t index = 0;
    while (index < m_sinks.size() && m_sinks[index])
        ++index;
    if (index == m_sinks.size())
        m_sinks.push_back(nullptr);
    m_sinks[index] = static_cast<IDispatch *>(sink);
    *pdwCookie = static_cast<DWORD>(index + 1);
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD dwCookie)
{
    IDispatch *sink = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (dwCookie == 0 || dwCookie > m_sinks.size() || !m_sinks[dwCookie - 1])
            return CONNECT_E_NOCONNECTION;
        sink = std::exchange(m_sinks[dwCookie - 1], nullptr);
    }
    // Outside the lock: the sink's destructor may call back into this connection point.
    sink->Release();
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_sinks.size(); ++i)
            if (m_sinks[i])
                items.push_back({m_sinks[i], static_cast<DWORD>(i + 1)});
        // The enumerator takes its references before the lock is left.
        *ppEnum = new ConnectionsEnum(std::move(items));
    }
    return S_OK;
}

std::vector<ComPtr<IDispatch>> ConnectionPoint::Snapshot() const
{
    std::vector<ComPtr<IDispatch>> sinks;
    std::lock_guard lock(m_mutex);
    sinks.reserve(m_sinks.size());
    for (IDispatch *sink : m_sinks)
        if (sink)
            sinks.emplace_back(sink);
    return sinks;
}

void ConnectionPoint::UnadviseAll()
{
    std::vector<IDispatch *> sinks;
    {
        std::lock_guard lock(m_mutex);
        sinks.swap(m_sinks);
    }
    for (IDispatch *sink : sinks)
        if (sink)
            sink->Release();
}

HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new ConnectionPointsEnum(std::vector<IConnectionPoint *>(m_points.begin(), m_points.end()));
    return S_OK;
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    for (ConnectionPoint *point : m_points) {
        if (point->EventIid() == riid) {
            *ppCP = point;
            point->AddRef();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

} // namespace kesto::automation
