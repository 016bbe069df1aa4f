// Whether a product may still be used from a thread other than its manager's, and the
// guard that keeps it from being freed during such a use. The manager removes products on
// its own thread: it holds the guard exclusively only to change the state, and frees a
// transport or the product after letting go, since stopping a transport joins its reader
// and that reader may be waiting for this very guard.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kesto {

class TmcProductLifetime {
public:
    enum class TState {
        Live,      // transports usable
        Unloading, // an interface has left: transports are going; stored identity still answers
        Freeing,   // the product object is being torn down
    };

    // One use, for the length of one call; the state cannot advance while it is held.
    class TUse {
    public:
        explicit TUse(const TmcProductLifetime &ALifetime);
        ~TUse();
        TUse(const TUse &) = delete;
        TUse &operator=(const TUse &) = delete;

    private:
        const TmcProductLifetime &FLifetime;
    };

    TState State() const { return FState.load(std::memory_order_acquire); }
    // Waits for the uses under way, then moves the state forward (never back). A thread
    // that holds a use must not call this.
    void Advance(TState AState);

private:
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    mutable int FUses = 0;
    // New uses wait while a change waits, so that a busy user cannot starve removal.
    bool FChanging = false;
    std::atomic<TState> FState{TState::Live};
};

} // namespace kesto
