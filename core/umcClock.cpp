/*
 * Implements the real clock with Qt's thread sleep, the steady clock and Qt's event processing.
 * SystemClock returns one function-local instance, created on its first call.
 */
#include "umcClock.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace kesto {

void TmcClock::Sleep(int Milliseconds) { QThread::msleep(static_cast<unsigned long>(Milliseconds)); }

std::uint32_t TmcClock::GetTickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits, so the count wraps after about 49.7 days.
    return static_cast<std::uint32_t>(ms.count());
}

void TmcClock::ProcessMessages() { QCoreApplication::processEvents(); }

TmcClock &SystemClock()
{
    static TmcClock clock;
    return clock;
}

} // namespace kesto
