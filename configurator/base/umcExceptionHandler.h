// The application-wide handler of exceptions that reach the event loop: a failure shows
// its message and the program goes on. Exceptions never cross back into the kit.
#pragma once

#include <QString>

#include <exception>
#include <functional>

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

} // namespace kesto::configurator
