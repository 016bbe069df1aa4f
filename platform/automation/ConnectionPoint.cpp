/*
 * Implements the connection points and container declared in ComSupport.h, and the enumerators
 * they hand out. One enumerator template serves both IEnumConnections and IEnumConnectionPoints:
 * it copies its items when made and holds a reference to each item's object until destroyed. A
 * ConnectionPoint keeps its sinks in a mutex-guarded vector whose index plus one is the cookie. It
 * forwards its own reference counting to the container it lives in, and sinks are released only
 * after the mutex is left. The container finds a point by comparing event IIDs.
 */
#include "ComSupport.h"

#include <algorithm>

namespace kesto::automation {

namespace {

// The object an enumerated item holds a reference to.
IUnknown *heldObject(const CONNECTDATA &item) { return item.pUnk; }
// Picks the object that carries the reference: a CONNECTDATA's pUnk, or the connection point
// itself.
IUnknown *heldObject(IConnectionPoint *item) { return item; }

// An enumerator of IEnum's items (IEnumConnections, IEnumConnectionPoints) over a snapshot
// taken when it was made; it holds its own reference to each item's object.
template <class IEnum, class Item, const IID &EnumIid>
class SnapshotEnum final : public ComObject<IEnum> {
public:
    // position lets Clone continue where its source stands. ComObject is built with no module, so
    // enumerators never keep a server loaded. Each item gets one reference here, which the
    // destructor releases.
    explicit SnapshotEnum(std::vector<Item> items, std::size_t position = 0) : m_items(std::move(items)), m_pos(position)
    {
        for (const Item &item : m_items)
            heldObject(item)->AddRef();
    }

    // A null pcFetched is allowed only for count == 1. Example: 3 items at position 2, Next(2)
    // copies one, sets *pcFetched to 1 and returns S_FALSE; Next(0) returns S_OK with nothing
    // fetched. Each copied item gets a reference for the caller.
    HRESULT Next(ULONG count, Item *items, ULONG *pcFetched) override
    {
        if (!items || (!pcFetched && count != 1))
            return E_POINTER;
        ULONG fetched = 0;
        for (; fetched < count && m_pos < m_items.size(); ++fetched, ++m_pos) {
            items[fetched] = m_items[m_pos];
            heldObject(items[fetched])->AddRef();
        }
        if (pcFetched)
            *pcFetched = fetched;
        return fetched == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position never passes the end: with 3 items at position 1, Skip(5) moves to 3 and
        // returns S_FALSE, while Skip(2) returns S_OK.
        const std::size_t left = m_items.size() - m_pos;
        m_pos += std::min<std::size_t>(left, count);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    // The clone copies the items and the position and takes its own references; the reference it
    // starts with goes to the caller.
    HRESULT Clone(IEnum **ppEnum) override
    {
        if (!ppEnum)
            return E_POINTER;
        *ppEnum = new SnapshotEnum(m_items, m_pos);
        return S_OK;
    }

protected:
    void *FindInterface(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == EnumIid ? static_cast<IEnum *>(this) : nullptr;
    }

private:
    // Private: only FinalRelease, on the last Release, deletes an enumerator.
    ~SnapshotEnum() override
    {
        for (const Item &item : m_items)
            heldObject(item)->Release();
    }
    std::vector<Item> m_items;
    std::size_t m_pos;
};

using ConnectionsEnum = SnapshotEnum<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;
using ConnectionPointsEnum = SnapshotEnum<IEnumConnectionPoints, IConnectionPoint *, IID_IEnumConnectionPoints>;

} // namespace

// The container is not AddRef'd: the point is a member of it and lives exactly as long.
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

// A reference to the point is a reference to the container, so holding the point keeps the whole
// object alive; the count returned is the container's.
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

// The cookie is set to 0 first, so every failure leaves 0, which Unadvise always rejects. The
// reference from QueryInterface is the one the list keeps. Empty entries are reused: with cookies
// 1, 2 and 3 out, Unadvise(2) and then Advise gives 2 again.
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
    // Guards a sink whose QueryInterface reports success but returns null.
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
        // Cookie 0, one past the list, or an entry already emptied gives CONNECT_E_NOCONNECTION,
        // so unadvising twice with the same cookie fails the second time.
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
        // Cookies are rebuilt as index + 1, matching Advise; empty entries are skipped.
        for (std::size_t i = 0; i < m_sinks.size(); ++i)
            if (m_sinks[i])
                items.push_back({m_sinks[i], static_cast<DWORD>(i + 1)});
        // The enumerator takes its references before the lock is left.
        *ppEnum = new ConnectionsEnum(std::move(items));
    }
    return S_OK;
}

// Each ComPtr adds its reference under the lock, so the caller can invoke the sinks after it is
// left even if another thread unadvises one meanwhile.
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

// The swap empties the list under the lock and the releases run outside it; afterwards every
// earlier cookie gives CONNECT_E_NOCONNECTION. The destructor calls this.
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

// No lock here: m_points only grows through AddConnectionPoint in the derived constructor. The
// enumerator's AddRef on each point lands on the container, keeping it alive as long as the
// enumerator.
HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new ConnectionPointsEnum(std::vector<IConnectionPoint *>(m_points.begin(), m_points.end()));
    return S_OK;
}

// The first registered point whose event IID equals riid wins; its AddRef gives the caller a
// reference to the container.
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
