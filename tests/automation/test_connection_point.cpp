// Connection points: sink list rules, enumeration, and delivery from another thread while
// sinks connect and disconnect.
#include "TestObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kesto::automation;
using namespace automation_test;

namespace {

// kPing is the only DISPID that Sink::Invoke counts. Source::fire sends it as a method call with
// one VT_I4 argument, so a sink that rejects the call is not counted in fire's delivered total.
constexpr DISPID kPing = 1;

// An event sink; `answersEvents` false: it has no ITestEvents.
class Sink final : public ComObject<IDispatch> {
public:
    // With answersEvents false, FindInterface refuses DIID_ITestEvents, and the test expects
    // Advise to refuse such a sink with E_NOINTERFACE.
    explicit Sink(bool answersEvents = true) : m_answersEvents(answersEvents) {}

    // Reads the reference count without changing it. AddRef adds one and Release takes it back
    // off, returning the count it leaves. A sink held only by the fixture reads 1; while a
    // connection point also holds it, it reads 2.
    ULONG refs()
    {
        AddRef();
        return Release();
    }
    // m_calls is atomic because in DeliveryWhileSinksComeAndGo the reader thread runs Invoke while
    // the main thread later reads the count.
    int calls() const { return m_calls.load(); }

    HRESULT GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    // Only a Ping method call with exactly one VT_I4 argument is counted. Any other DISPID, flag
    // set, argument count or argument type returns DISP_E_MEMBERNOTFOUND without touching m_calls.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *, EXCEPINFO *, UINT *) override
    {
        if (id != kPing || flags != DISPATCH_METHOD || params->cArgs != 1 || params->rgvarg[0].vt != VT_I4)
            return DISP_E_MEMBERNOTFOUND;
        m_calls.fetch_add(1);
        return S_OK;
    }

protected:
    // Every interface it accepts, DIID_ITestEvents included, is answered with the same IDispatch
    // pointer, so the connection point ends up holding the sink object itself.
    void *FindInterface(REFIID riid) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || (m_answersEvents && riid == DIID_ITestEvents))
            return static_cast<IDispatch *>(this);
        return nullptr;
    }

private:
    bool m_answersEvents;
    std::atomic<int> m_calls{0};
};

// An event source with one connection point.
class Source final : public ComObject<ConnectionPointContainer> {
public:
    // Registering m_events makes it reachable through FindConnectionPoint and
    // EnumConnectionPoints; m_events is already built, since members are initialized before the
    // constructor body runs.
    Source() { AddConnectionPoint(&m_events); }
    ConnectionPoint &events() { return m_events; }

    // Delivers Ping(number) to every sink, as an input thread would.
    int fire(LONG number)
    {
        // Counts only the sinks whose Invoke succeeded. A sink that disconnects before Snapshot is
        // taken is not called.
        int delivered = 0;
        Variant arg = Variant::FromLong(number);
        // Walks the list returned by Snapshot rather than the live sink list, so Advise and
        // Unadvise on another thread can run while this loop invokes sinks.
        for (const ComPtr<IDispatch> &sink : m_events.Snapshot())
            if (SUCCEEDED(InvokeMethod(sink.Get(), kPing, {arg.Get(), 1})))
                ++delivered;
        return delivered;
    }

protected:
    void *FindInterface(REFIID riid) override
    {
        // Only IUnknown and IConnectionPointContainer are answered, so the FindConnectionPoint
        // lookup in SetUp is the way tests reach the point.
        return riid == IID_IUnknown || riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer *>(this)
                                                                             : nullptr;
    }

private:
    // The point is told its container (this) and its interface. GetConnectionPointContainer and
    // GetConnectionInterface must report back exactly these two values.
    ConnectionPoint m_events{this, DIID_ITestEvents};
};

class ConnectionPointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture owns the reference from new and gives it up in TearDown.
        // SourceReleasesItsSinksWhenDestroyed swaps in a fresh Source so that this still holds.
        m_source = new Source;
        ASSERT_EQ(m_source->FindConnectionPoint(DIID_ITestEvents, m_point.Put()), S_OK);
    }
    void TearDown() override
    {
        // m_point is dropped before the source's own reference, and the sinks go last, after the
        // source has let go of any connections it still holds.
        m_point.Reset();
        m_source->Release();
        for (Sink *s : m_sinks)
            s->Release();
    }
    // The fixture keeps one reference to each sink it makes and releases it in TearDown. Advise is
    // handed the raw pointer and takes its own reference.
    Sink *newSink(bool answersEvents = true)
    {
        m_sinks.push_back(new Sink(answersEvents));
        return m_sinks.back();
    }
    // Reduces the snapshot to raw pointers so that tests can compare the sink order with a plain
    // vector.
    std::vector<IDispatch *> snapshot()
    {
        std::vector<IDispatch *> list;
        for (const ComPtr<IDispatch> &p : m_source->events().Snapshot())
            list.push_back(p.Get());
        return list;
    }

    Source *m_source = nullptr;
    ComPtr<IConnectionPoint> m_point;
    std::vector<Sink *> m_sinks;
};

// Cookies are handed out as 1, 2, 3. Unadvise(1) frees the first entry, so d gets cookie 1 and
// takes a's place at the front: the order is d, b, c. fire then reaches three sinks and never a.
TEST_F(ConnectionPointTest, FreedEntryIsReusedFirst)
{
    Sink *a = newSink();
    Sink *b = newSink();
    Sink *c = newSink();
    Sink *d = newSink();
    DWORD cookies[4] = {};
    ASSERT_EQ(m_point->Advise(a, &cookies[0]), S_OK);
    ASSERT_EQ(m_point->Advise(b, &cookies[1]), S_OK);
    ASSERT_EQ(m_point->Advise(c, &cookies[2]), S_OK);
    EXPECT_EQ(cookies[0], 1u);
    EXPECT_EQ(cookies[1], 2u);
    EXPECT_EQ(cookies[2], 3u);
    ASSERT_EQ(m_point->Unadvise(cookies[0]), S_OK);
    ASSERT_EQ(m_point->Advise(d, &cookies[3]), S_OK);
    EXPECT_EQ(cookies[3], 1u);
    EXPECT_EQ(snapshot(), (std::vector<IDispatch *>{d, b, c}));
    EXPECT_EQ(m_source->fire(1), 3);
    EXPECT_EQ(a->calls(), 0);
    EXPECT_EQ(d->calls(), 1);
}

// With cookies 1 and 2 given and 1 freed: 0 never names a sink, 1 is freed, 3 was never issued,
// and 0xFFFFFFFF is far out of range. Each is refused, and none of the refusals disturbs cookie 2.
TEST_F(ConnectionPointTest, CookieThatNamesNoSinkIsRefused)
{
    DWORD cookie = 0;
    ASSERT_EQ(m_point->Advise(newSink(), &cookie), S_OK);
    ASSERT_EQ(m_point->Advise(newSink(), &cookie), S_OK);
    ASSERT_EQ(m_point->Unadvise(1), S_OK);
    for (DWORD bad : {0u, 1u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(m_point->Unadvise(bad), CONNECT_E_NOCONNECTION) << bad;
    EXPECT_EQ(m_point->Unadvise(2), S_OK);
}

TEST_F(ConnectionPointTest, SinkWithoutTheEventInterfaceIsNotAdded)
{
    Sink *sink = newSink(false);
    // The cookie is preset to 7 to show that a failed Advise writes 0 to it.
    DWORD cookie = 7;
    EXPECT_EQ(m_point->Advise(sink, &cookie), E_NOINTERFACE);
    EXPECT_EQ(cookie, 0u);
    EXPECT_TRUE(snapshot().empty());
    // A count of 1 shows the refused Advise kept no reference to the sink.
    EXPECT_EQ(sink->refs(), 1u);
}

TEST_F(ConnectionPointTest, ConnectionHoldsOneReference)
{
    Sink *sink = newSink();
    DWORD cookie = 0;
    ASSERT_EQ(m_point->Advise(sink, &cookie), S_OK);
    // 2 means the fixture's reference plus exactly one from the connection. It falls back to 1
    // once the cookie is unadvised.
    EXPECT_EQ(sink->refs(), 2u);
    ASSERT_EQ(m_point->Unadvise(cookie), S_OK);
    EXPECT_EQ(sink->refs(), 1u);
}

TEST_F(ConnectionPointTest, SourceReleasesItsSinksWhenDestroyed)
{
    Sink *sink = newSink();
    DWORD cookie = 0;
    ASSERT_EQ(m_point->Advise(sink, &cookie), S_OK);
    // Both references to the source are dropped, so it is destroyed while the sink is still
    // connected.
    m_point.Reset();
    m_source->Release();
    m_source = new Source; // for TearDown
    EXPECT_EQ(sink->refs(), 1u);
}

// Cookie 2 is removed, leaving a gap. Asking for 3 entries returns S_FALSE with 2 fetched, and
// each keeps its own cookie (1 and 3) rather than being renumbered.
TEST_F(ConnectionPointTest, EnumerationListsSinksWithTheirCookies)
{
    Sink *a = newSink();
    Sink *b = newSink();
    DWORD cookie = 0;
    m_point->Advise(a, &cookie);
    m_point->Advise(newSink(), &cookie);
    m_point->Advise(b, &cookie);
    m_point->Unadvise(2);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(m_point->EnumConnections(connections.Put()), S_OK);
    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].pUnk, static_cast<IUnknown *>(a));
    EXPECT_EQ(data[0].dwCookie, 1u);
    EXPECT_EQ(data[1].pUnk, static_cast<IUnknown *>(b));
    EXPECT_EQ(data[1].dwCookie, 3u);
    // Each pUnk that Next returns carries a reference that the caller must release.
    data[0].pUnk->Release();
    data[1].pUnk->Release();
    // After Reset, Skip(2) moves past both entries, so the next Next finds nothing and returns
    // S_FALSE.
    EXPECT_EQ(connections->Reset(), S_OK);
    EXPECT_EQ(connections->Skip(2), S_OK);
    EXPECT_EQ(connections->Next(1, data, nullptr), S_FALSE);
}

TEST_F(ConnectionPointTest, ContainerFindsAndEnumeratesItsPoints)
{
    ComPtr<IConnectionPoint> none;
    // An interface the container has no point for is refused, and the out pointer is left null.
    EXPECT_EQ(m_source->FindConnectionPoint(IID_IDispatch, none.Put()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(none);

    IID iid{};
    EXPECT_EQ(m_point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_ITestEvents);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(m_point->GetConnectionPointContainer(container.Put()), S_OK);
    EXPECT_EQ(container.Get(), static_cast<IConnectionPointContainer *>(m_source));

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(m_source->EnumConnectionPoints(points.Put()), S_OK);
    IConnectionPoint *found[2] = {};
    ULONG fetched = 0;
    // The container holds one point, so asking for two gives S_FALSE with one fetched. It is the
    // same object SetUp found, and it comes with a reference to release.
    EXPECT_EQ(points->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(found[0], m_point.Get());
    found[0]->Release();
}

// The reading thread invokes every sink without a lock while this thread connects and
// disconnects others. A sink connected throughout gets exactly one call per round.
TEST_F(ConnectionPointTest, DeliveryWhileSinksComeAndGo)
{
    Sink *steady = newSink();
    DWORD steadyCookie = 0;
    ASSERT_EQ(m_point->Advise(steady, &steadyCookie), S_OK);
    std::vector<Sink *> churn;
    for (int i = 0; i < 8; ++i)
        churn.push_back(newSink());

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // rounds is incremented only after fire returns, and stop is checked before each new fire.
    // After join, rounds therefore equals the number of completed fires.
    std::thread reader([&] {
        while (!stop.load()) {
            m_source->fire(rounds.load());
            rounds.fetch_add(1);
        }
    });
    // Spins until the reader has finished one round, so the connect and disconnect loop below
    // overlaps with delivery.
    while (rounds.load() == 0) {
    }
    for (int i = 0; i < 2000; ++i) {
        DWORD cookie = 0;
        // Eight sinks are cycled, so each one is advised and unadvised 250 times.
        Sink *sink = churn[static_cast<std::size_t>(i) % churn.size()];
        ASSERT_EQ(m_point->Advise(sink, &cookie), S_OK);
        ASSERT_EQ(m_point->Unadvise(cookie), S_OK);
    }
    stop.store(true);
    reader.join();

    // steady stayed connected throughout, so it received exactly one Ping for each counted round.
    EXPECT_EQ(steady->calls(), rounds.load());
    // steady still holds the fixture's reference plus its connection's. Each churn sink back at 1
    // shows that every Unadvise released what its Advise took, even with a fire running at the
    // same time.
    EXPECT_EQ(steady->refs(), 2u);
    for (Sink *sink : churn)
        EXPECT_EQ(sink->refs(), 1u);
}

} // namespace
