/*
 * Tests that an exception thrown while Qt delivers an event reaches the process-wide exception
 * handler and does not end the event loop. A slot without a guard is caught by the application at
 * the last level, which counts it in EscapedExceptions. A slot wrapped in HandlingExceptions
 * catches the exception at its own entry, so the application never counts it and later slots on
 * the same signal still run. HandlerScope installs a collecting handler for one case, and
 * drainQueue lets the queued timers and calls run before the checks.
 */
#include "fmcApplication.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>

using namespace kesto::configurator;

namespace {

// Collects every message given to the handler while it exists. The destructor installs an empty
// handler so later tests do not write into a destroyed list.
struct HandlerScope {
    QStringList messages;
    HandlerScope()
    {
        SetExceptionHandler([this](const QString &m) { messages << m; });
    }
    ~HandlerScope() { SetExceptionHandler({}); }
};

// The cast is not checked: the test's main must have created a TKestoApplication.
TKestoApplication &application() { return *static_cast<TKestoApplication *>(QCoreApplication::instance()); }

// Runs the event loop until the queued calls so far have been delivered.
void drainQueue()
{
    // A zero timer started now comes after the calls already queued, so once it sets done, those
    // calls have been delivered.
    bool done = false;
    QTimer::singleShot(0, [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

TEST(KestoApplication, ExceptionInASlotReachesTheHandlerAndTheLoopGoesOn)
{
    struct Case {
        const char *name;
        std::function<void()> thrower;
        QString expected;
    };
    // The message is what() for a standard exception, the program's own message for
    // kesto::Exception, and "Unknown error" for anything else, such as an int.
    const std::vector<Case> cases = {
        {"std exception", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full")},
        {"program exception", [] { throw kesto::Exception(QStringLiteral("Device not found.")); },
         QStringLiteral("Device not found.")},
        {"anything else", [] { throw 42; }, QStringLiteral("Unknown error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HandlerScope scope;
        int after = 0;
        // The count is read before each case, so every case must raise it by exactly one.
        const int escaped = application().EscapedExceptions();
        QTimer::singleShot(0, c.thrower);
        // Queued after the throwing timer: if it still runs, the loop kept going after the
        // exception.
        QTimer::singleShot(0, [&] { ++after; });
        drainQueue();
        EXPECT_EQ(scope.messages, QStringList{c.expected});
        EXPECT_EQ(after, 1) << "events after the failing one are still delivered";
        EXPECT_EQ(application().EscapedExceptions(), escaped + 1) << "an unguarded slot: notify is the last resort";
    }
}

TEST(KestoApplication, AGuardedSlotHandsItsExceptionOverAtItsEntry)
{
    // With a direct connection the slot throws inside setObjectName's emit, with a queued one
    // inside the event loop; the guard must handle both.
    for (const Qt::ConnectionType type : {Qt::DirectConnection, Qt::QueuedConnection}) {
        SCOPED_TRACE(type == Qt::DirectConnection ? "direct" : "queued");
        HandlerScope scope;
        // A signal with an argument, as the kit's events have.
        QObject source;
        QObject receiver;
        QStringList later;
        QObject::connect(&source, &QObject::objectNameChanged, &receiver, HandlingExceptions([](const QString &name) {
            throw kesto::Exception(QStringLiteral("Device %1 not ready.").arg(name));
        }), type);
        // Connected after the failing slot: it runs only when nothing left that slot.
        QObject::connect(&source, &QObject::objectNameChanged, &receiver, [&](const QString &name) { later << name; }, type);
        const int escaped = application().EscapedExceptions();
        // With a direct connection, an unguarded exception would pass up through setObjectName
        // into the test.
        EXPECT_NO_THROW(source.setObjectName(QStringLiteral("7")));
        drainQueue();
        EXPECT_EQ(scope.messages, QStringList{QStringLiteral("Device 7 not ready.")});
        EXPECT_EQ(later, QStringList{QStringLiteral("7")});
        // An unchanged count shows that the exception never left the guarded slot.
        EXPECT_EQ(application().EscapedExceptions(), escaped) << "notify never saw it";
    }
}
