/*
 * Defines the three device-layer log categories and reports swallowed exceptions, using the
 * project's own detailed description when available.
 */
#include "umcLog.h"

Q_LOGGING_CATEGORY(lcKestoTransport, "kesto.transport", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKestoProduct, "kesto.product", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKestoManager, "kesto.manager", QtWarningMsg)

#include "umcExceptions.h"

namespace kesto {

void LogSwallowed(const QLoggingCategory &Category, const QString &What, const std::exception &E)
{
    // Only the project's own exceptions give Describe(); any other falls back to what().
    const auto *own = dynamic_cast<const Exception *>(&E);
    const QString why = own ? own->Describe() : QString::fromLocal8Bit(E.what());
    qCWarning(Category, "%s failed, going on: %s", qUtf8Printable(What), qUtf8Printable(why));
}

} // namespace kesto
