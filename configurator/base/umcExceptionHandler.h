// The application-wide handler of exceptions that reach the event loop: a failure shows
// its message and the program goes on. Exceptions never cross back into the kit.
#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <utility>

namespace kesto::configurator {

using TExceptionHandler = std::function<void(const QString &message)>;

// Replaces the handler; an empty one restores the default (the message to the log).
void SetExceptionHandler(TExceptionHandler handler);
// Hands the exception's message to the handler; never throws.
void HandleException(const std::exception &e) noexcept;
void HandleException(const QString &message) noexcept;

// Runs f; an exception is handed to the handler instead of leaving.
template <class F>
void CallHandlingExceptions(F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        HandleException(QStringLiteral("Unknown error"));
    }
}

// A slot for connect() that calls f (with the bound arguments first, e.g. a member function
// and its object) and hands an exception to the handler at the slot's entry: Qt does not
// allow an exception to pass through its signal delivery.
template <class F, class... Bound>
auto HandlingExceptions(F f, Bound... bound)
{
    return [f = std::move(f), ... bound = std::move(bound)]<class... A>(A &&...args) noexcept
        requires std::invocable<const F &, const Bound &..., A...>
    { CallHandlingExceptions([&] { std::invoke(f, bound..., std::forward<A>(args)...); }); };
}

} // namespace kesto::configurator
