// A kit object's link to a core object it does not own (an action, a device product). The
// core object tells the link as it is torn down and the link lets go of it, so the kit object
// answers neutrally afterwards instead of reaching freed memory.
#pragma once

#include "umcActions.h"
#include "umcHIDProduct.h"

#include <mutex>

namespace kesto::kdk {

template <class T>
class TkdLink;

// What differs between the core objects: the notifier interface they call, and the lock that
// guards their notifier lists and the links' pointers.
template <class T>
class TkdLinkHook;

template <>
class TkdLinkHook<TmcDeviceAction> : public TmcDeviceActionNotifier {
protected:
    // An action and its kit objects are used on one thread.
    struct Guard {};
    void ActionDestroying(TmcDeviceAction *AAction) final;
};

template <>
class TkdLinkHook<TmcHIDProduct> : public TmcHIDProductNotifier {
protected:
    // A product goes on the manager's thread while its kit objects live on any thread.
    struct Guard : std::lock_guard<std::recursive_mutex> {
        Guard() : lock_guard(TmcHIDProduct::NotifierLock()) {}
    };
    void ProductDestroying(TmcHIDProduct *AProduct) final;
};

template <class T>
class TkdLink final : public TkdLinkHook<T> {
    using Guard = typename TkdLinkHook<T>::Guard;

public:
    explicit TkdLink(T *ATarget) : TkdLink(ATarget, [](T &) { return true; }) {}
    // Links only a target that Admit accepts; it is asked under the guard, with the
    // registration, so a target on its way out can be turned away.
    template <class Admit>
    TkdLink(T *ATarget, Admit &&AAdmit) : FTarget(ATarget)
    {
        [[maybe_unused]] Guard guard;
        if (FTarget && !AAdmit(*FTarget))
            FTarget = nullptr;
        if (FTarget)
            FTarget->AddDestroyNotification(this);
    }
    ~TkdLink()
    {
        [[maybe_unused]] Guard guard;
        if (FTarget)
            FTarget->RemoveDestroyNotification(this);
    }
    TkdLink(const TkdLink &) = delete;
    TkdLink &operator=(const TkdLink &) = delete;

    // The core object while it exists, else null.
    T *get() const
    {
        [[maybe_unused]] Guard guard;
        return FTarget;
    }

private:
    friend class TkdLinkHook<T>;
    // Called by the core object as it goes, under its lock.
    void Gone(T *ATarget)
    {
        if (FTarget == ATarget)
            FTarget = nullptr;
    }

    T *FTarget;
};

inline void TkdLinkHook<TmcDeviceAction>::ActionDestroying(TmcDeviceAction *AAction)
{
    static_cast<TkdLink<TmcDeviceAction> *>(this)->Gone(AAction);
}

inline void TkdLinkHook<TmcHIDProduct>::ProductDestroying(TmcHIDProduct *AProduct)
{
    static_cast<TkdLink<TmcHIDProduct> *>(this)->Gone(AProduct);
}

} // namespace kesto::kdk
