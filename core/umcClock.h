// Time and the message loop as the device code sees them. Injected so that tests of the
// retries, time-outs and wait cycles run in milliseconds.
#pragma once

#include <cstdint>

namespace kesto {

class TmcClock {
public:
    virtual ~TmcClock() = default;
    virtual void Sleep(int Milliseconds);
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick counter.
    virtual std::uint32_t GetTickCount();
    // Runs what is pending in this thread's event loop.
    virtual void ProcessMessages();
};

// The real clock, shared by everything that is not given another.
TmcClock &SystemClock();

} // namespace kesto
