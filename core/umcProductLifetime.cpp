/*
 * Gates uses of a product: each TUse waits out a pending change and counts itself in, while
 * Advance blocks new uses, waits for the count to drain, then only ever raises the state.
 */
#include "umcProductLifetime.h"

namespace kesto {

TmcProductLifetime::TUse::TUse(const TmcProductLifetime &ALifetime) : FLifetime(ALifetime)
{
    std::unique_lock lock(FLifetime.FLock);
    FLifetime.FChanged.wait(lock, [this] { return !FLifetime.FChanging; });
    ++FLifetime.FUses;
}

TmcProductLifetime::TUse::~TUse()
{
    std::lock_guard lock(FLifetime.FLock);
    if (--FLifetime.FUses == 0)
        FLifetime.FChanged.notify_all();
}

void TmcProductLifetime::Advance(TState AState)
{
    std::unique_lock lock(FLock);
    // A change under way finishes first.
    FChanged.wait(lock, [this] { return !FChanging; });
    FChanging = true;
    FChanged.wait(lock, [this] { return FUses == 0; });
    // A target at or below the current state is ignored, so Advance(Live) after Unloading only
    // waits for the uses to drain and changes nothing.
    if (AState > FState.load(std::memory_order_relaxed))
        FState.store(AState, std::memory_order_release);
    FChanging = false;
    FChanged.notify_all();
}

} // namespace kesto
