/*
 * Keeps one process-wide handler in a function-local static; both HandleException overloads log
 * the message and pass it to that handler when one is set, and neither lets an exception out.
 */
#include "umcExceptionHandler.h"

#include "umcAppLog.h"
#include "umcExceptions.h"

namespace kesto::configurator {

namespace {
TExceptionHandler &handler()
{
    static TExceptionHandler h;
    return h;
}
} // namespace

void SetExceptionHandler(TExceptionHandler h) { handler() = std::move(h); }

void HandleException(const QString &message) noexcept
{
    // The try block keeps a throwing logger or handler from leaving a noexcept function, which
    // would end the program.
    try {
        qCWarning(lcApp).noquote() << "unhandled error:" << message;
        if (handler())
            handler()(message);
    } catch (...) {
        qCCritical(lcApp) << "the error handler failed";
    }
}

void HandleException(const std::exception &e) noexcept
{
    try {
        if (const auto *k = dynamic_cast<const Exception *>(&e)) {
            if (k->HasDetail())
                qCInfo(lcApp).noquote() << "cause:" << k->Describe();
            HandleException(k->Message());
        } else {
            HandleException(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
        qCCritical(lcApp) << "the error handler failed";
    }
}

} // namespace kesto::configurator
