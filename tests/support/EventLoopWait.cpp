#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace kesto::test {

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    const bool loop = QCoreApplication::instance() && QThread::currentThread()->eventDispatcher();
    // What changes on another thread (a reader, a child process) posts nothing here: a short
    // tick wakes the loop to look again instead of spinning.
    QTimer tick;
    if (loop)
        tick.start(2);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        if (loop)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        else
            QThread::msleep(2);
    }
    return true;
}

} // namespace kesto::test
