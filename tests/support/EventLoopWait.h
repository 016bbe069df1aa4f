// Waiting for a condition with a deadline while this thread's event loop runs: what a test
// does when the answer arrives as a posted event, a queued signal or from another thread.
#pragma once

#include <functional>

namespace kesto::test {

constexpr int DefaultWaitMs = 10000;

// Runs the event loop until done() holds or timeoutMs pass; returns done(). Without an
// application object it only polls.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = DefaultWaitMs);

} // namespace kesto::test
