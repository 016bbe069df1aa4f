/*
 * Turns failed kit calls into the program's exception, carrying the kit's own error description
 * when the thread has one, creates the manager and action list objects through the kit client, and
 * bridges the manager's event sink to Qt signals. TKitEvents owns a Sink that the kit calls,
 * possibly on its own threads. Each callback captures its arguments in a lambda, and post either
 * runs it at once on the owner's thread or queues it there. The destructor disconnects first and
 * then detaches the sink, so a callback still arriving afterwards finds no owner and drops its
 * event.
 */
#include "umcKitClient.h"

#include "kdkClient.h"
#include "umcAppLog.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"

#include <QPointer>
#include <QThread>

namespace kesto::configurator {

// The kind is copied only when the error is marked as having detail; otherwise it stays
// KDERR_NONE. Without a description, the message names what failed and the HRESULT as 8
// zero-padded hex digits: hr 0x1234 with "Count" gives "Count failed (HRESULT 0x00001234)".
TKitFailure TakeKitFailure(HRESULT hr, const char *what)
{
    TKitFailure failure;
    const auto error = client::TakeKitError();
    if (error && error->HasDetail)
        failure.Kind = error->Kind;
    if (error && !error->Description.isEmpty()) {
        qCDebug(lcApp) << what << "failed:" << error->Description;
        failure.Message = error->Description;
    } else {
        failure.Message = QStringLiteral("%1 failed (HRESULT 0x%2)").arg(QLatin1String(what)).arg(quint32(hr), 8, 16, QLatin1Char('0'));
    }
    return failure;
}

// Only results that FAILED reports (negative HRESULTs) throw; every success code, including
// positive ones, passes.
void KitCheck(HRESULT hr, const char *what)
{
    if (FAILED(hr))
        throw Exception(TakeKitFailure(hr, what).Message);
}

bool ProductIsValid(IkdProduct *product)
{
    // A failed get_IsValid counts as not valid, the same as a null product, and any nonzero
    // VARIANT_BOOL counts as true.
    VARIANT_BOOL valid = VARIANT_FALSE;
    return product && SUCCEEDED(product->get_IsValid(&valid)) && valid != VARIANT_FALSE;
}

LONG ProductUID(IkdProduct *product)
{
    // A failed read gives 0, the same UID a null product gets.
    LONG uid = 0;
    if (product && FAILED(product->get_UID(&uid)))
        uid = 0;
    return uid;
}

namespace {

// REGDB_E_CLASSNOTREG gets its own message naming the ProgID. Every other failure goes through
// KitCheck with the kit's message or the HRESULT.
template <class I>
ComPtr<I> createByProgId(const char16_t *progId, const CLSID &fallback, REFIID iid)
{
    ComPtr<I> object;
    const HRESULT hr = client::CreateKitObject(progId, fallback, iid, object.PutVoid());
    if (hr == REGDB_E_CLASSNOTREG)
        throw Exception(QStringLiteral("The device kit (%1) is neither registered nor installed beside the program.")
                            .arg(QString::fromUtf16(progId)));
    KitCheck(hr, "creating the device kit's object");
    return object;
}

} // namespace

ManagerPtr TKitRunTimeObjects::CreateManager()
{
    return createByProgId<IkdManager>(ProgID_kdManager, CLSID_kdManager, IID_IkdManager);
}

ActionsPtr TKitRunTimeObjects::CreateActions()
{
    return createByProgId<IkdActions>(ProgID_kdActions, CLSID_kdActions, IID_IkdActions);
}

// Lives as long as the kit holds it; forwards to the events object until that one goes.
class TKitEvents::Sink final : public TkdManagerEventSink {
public:
    // m_owner is the sink's only way back to the events object. m_mutex guards it, because
    // callbacks read it in post while the owner clears it in Detach.
    explicit Sink(TKitEvents *owner) : m_owner(owner) {}

    // After this returns, post drops every new event. Calls already queued are dropped by Qt when
    // the owner is deleted.
    void Detach()
    {
        std::lock_guard lock(m_mutex);
        m_owner = nullptr;
    }

protected:
    void OnProductAdded(IkdProduct *product) override
    {
        post([p = ProductPtr(product)](TKitEvents *e) { Q_EMIT e->productAdded(p); });
    }
    void OnProductRemoved(IkdProduct *product) override
    {
        post([p = ProductPtr(product)](TKitEvents *e) { Q_EMIT e->productRemoved(p); });
    }
    void OnButtonEvent(IkdProduct *product, LONG event, LONG button) override
    {
        post([p = ProductPtr(product), event, button](TKitEvents *e) { Q_EMIT e->buttonEvent(p, int(event), int(button)); });
    }
    void OnVoiceCommand(IkdProduct *product, LONG id, LONG data) override
    {
        post([p = ProductPtr(product), id, data](TKitEvents *e) { Q_EMIT e->voiceCommand(p, int(id), int(data)); });
    }
    void OnMicControl(IkdProduct *product, LONG action, LONG data) override
    {
        post([p = ProductPtr(product), action, data](TKitEvents *e) { Q_EMIT e->micControl(p, int(action), int(data)); });
    }
    // Unlike the other events, this one reads the product right here on the calling thread, into
    // plain values. An invalid product drops the event, and a failing read drops it with a debug
    // line, so no exception goes back into the kit.
    void OnJSButtonEvent(IkdProduct *product, LONG mask) override
    {
        if (!ProductIsValid(product))
            return;
        TIkdProductInfo info;
        // The product answers on this thread; a device gone meanwhile gives no notification.
        try {
            info.ProductId = KitValue(product, &IkdProduct::get_ProductID, "ProductID");
            info.IsBootloader = KitBool(product, &IkdProduct::get_IsBootloader, "IsBootloader");
            info.SerialNumber = KitText(product, &IkdProduct::get_SerialNumber, "SerialNumber");
        } catch (const Exception &e) {
            qCDebug(lcApp) << "joystick-button event dropped:" << e.Message();
            return;
        }
        post([info, mask](TKitEvents *e) { Q_EMIT e->jsButtonEvent(info, int(mask)); });
    }

private:
    // Private, so nothing outside the class can delete the sink with a plain delete.
    ~Sink() override = default;

    // Reads m_owner under the lock. On the owner's thread, the lock is released before emitting: a
    // receiver may delete the owner, whose destructor calls Detach and would lock the same
    // std::mutex again. On any other thread, the lock stays held while the call is queued, so
    // Detach cannot slip in between reading m_owner and invokeMethod. Receiver exceptions are
    // handled inside the call in both cases.
    template <class F>
    void post(F &&emitter)
    {
        std::unique_lock lock(m_mutex);
        TKitEvents *owner = m_owner;
        if (!owner)
            return;
        if (QThread::currentThread() == owner->thread()) {
            // Owner's own thread: it cannot go meanwhile, and a receiver may delete it.
            lock.unlock();
            CallHandlingExceptions([&] { emitter(owner); });
            return;
        }
        // Queued calls to an object are dropped when it is deleted; Detach stops new ones.
        QMetaObject::invokeMethod(
            owner, [owner, emitter = std::forward<F>(emitter)] { CallHandlingExceptions([&] { emitter(owner); }); },
            Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    TKitEvents *m_owner;
};

// The two types are registered so that signals carrying them can also cross threads through queued
// connections. A failed Connect is only logged, and IsConnected reports it afterwards.
TKitEvents::TKitEvents(const ManagerPtr &manager, QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ProductPtr>();
    qRegisterMetaType<TIkdProductInfo>();
    m_sink.Attach(new Sink(this));
    if (FAILED(m_connection.Connect(manager.Get(), m_sink.Get())))
        qCWarning(lcApp) << "cannot connect to the device kit's events: HRESULT" << Qt::hex << quint32(m_connection.Result());
}

// The order matters: Disconnect stops new callbacks, then Detach makes any callback already
// running, or one arriving later, find no owner. The sink object itself may outlive this one.
TKitEvents::~TKitEvents()
{
    m_connection.Disconnect();
    m_sink->Detach();
}

bool TKitEvents::IsConnected() const { return SUCCEEDED(m_connection.Result()); }

} // namespace kesto::configurator
