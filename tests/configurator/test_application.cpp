#include "fmcApplication.h"
#include "umcExceptionHandler.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <stdexcept>

using namespace kesto::configurator;

namespace {

struct HandlerScope {
    QStringList messages;
    HandlerScope()
    {
        SetExceptionHandler([this](const QString &m) { messages << m; });
    }
    ~HandlerScope() { SetExceptionHandler({}); }
};

// Runs the event loop until the queued calls so far have been delivered.
void drainQueue()
{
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
        QTimer::singleShot(0, c.thrower);
        QTimer::singleShot(0, [&] { ++after; });
        drainQueue();
        EXPECT_EQ(scope.messages, QStringList{c.expected});
        EXPECT_EQ(after, 1) << "events after the failing one are still delivered";
    }
}
