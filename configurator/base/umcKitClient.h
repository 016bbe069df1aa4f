// The program's side of the kit: objects created by class id through the automation run
// time, failed calls turned back into the program's exception, and the manager's events
// re-emitted on the thread that owns the receiver (the GUI thread) in arrival order.
#pragma once

#include "ComSupport.h"
#include "kdk_TLB.h"
#include "kdkDiagnostics.h"
#include "kdkEventSink.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>

namespace kesto::configurator {

using namespace kesto::automation;
using namespace kesto::kdk;

using ProductPtr = ComPtr<IkdProduct>;
using ManagerPtr = ComPtr<IkdManager>;
using ActionsPtr = ComPtr<IkdActions>;
using ActionPtr = ComPtr<IkdAction>;

// A failed kit call: the description of the thread's error information (the kit's exact
// message), without one what failed and the HRESULT; the kit's error kind when it gave one.
struct TKitFailure {
    QString Message;
    LONG Kind = KDERR_NONE;
};
TKitFailure TakeKitFailure(HRESULT hr, const char *what);

// Throws kesto::Exception with TakeKitFailure's message when hr failed.
void KitCheck(HRESULT hr, const char *what);

template <class I>
QString KitText(I *object, HRESULT (I::*getter)(BSTR *), const char *member)
{
    BStr value;
    KitCheck((object->*getter)(value.Put()), member);
    return value.ToQString();
}
template <class I>
bool KitBool(I *object, HRESULT (I::*getter)(VARIANT_BOOL *), const char *member)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    KitCheck((object->*getter)(&value), member);
    return value != VARIANT_FALSE;
}
template <class I, class T>
T KitValue(I *object, HRESULT (I::*getter)(T *), const char *member)
{
    T value{};
    KitCheck((object->*getter)(&value), member);
    return value;
}

// The few product facts the windows ask most; each is read from the kit when called.
// A null product is not valid and has UID 0.
bool ProductIsValid(IkdProduct *product);
LONG ProductUID(IkdProduct *product);

// Makes kit objects. The program's maker goes through the run time (registered class, or the
// kit beside the program); tests hand in a maker over a simulated bus.
class TKitObjects {
public:
    virtual ~TKitObjects() = default;
    virtual ManagerPtr CreateManager() = 0;
    virtual ActionsPtr CreateActions() = 0;
};

// Through the automation run time; throws kesto::Exception when the kit cannot be created.
class TKitRunTimeObjects final : public TKitObjects {
public:
    ManagerPtr CreateManager() override;
    ActionsPtr CreateActions() override;
};

// What the joystick-button event passes to the window: taken from the product on the
// kit's reading thread, so the GUI thread compares plain values.
struct TIkdProductInfo {
    LONG ProductId = 0;
    bool IsBootloader = false;
    QString SerialNumber;
};

// The manager's events as signals of an object on the receiver's thread. Added and
// removed come on that thread and are emitted at once; the input-report events come on
// reading threads and are queued, keeping their order.
class TKitEvents : public QObject {
    Q_OBJECT
public:
    explicit TKitEvents(const ManagerPtr &manager, QObject *parent = nullptr);
    ~TKitEvents() override;

    // Whether the connection to the manager's events was made.
    bool IsConnected() const;

Q_SIGNALS:
    void productAdded(kesto::configurator::ProductPtr product);
    void productRemoved(kesto::configurator::ProductPtr product);
    void buttonEvent(kesto::configurator::ProductPtr product, int event, int button);
    void voiceCommand(kesto::configurator::ProductPtr product, int commandId, int data);
    void micControl(kesto::configurator::ProductPtr product, int micAction, int data);
    // Only for a product that was valid when the event came.
    void jsButtonEvent(kesto::configurator::TIkdProductInfo info, int btnMask);

private:
    class Sink;
    ComPtr<Sink> m_sink;
    TkdEventConnection m_connection;
};

} // namespace kesto::configurator

Q_DECLARE_METATYPE(kesto::configurator::ProductPtr)
Q_DECLARE_METATYPE(kesto::configurator::TIkdProductInfo)
