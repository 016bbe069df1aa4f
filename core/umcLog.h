// The log categories of the device layers: warnings by default; info for arrivals,
// removals, restarts and table writes; debug for every command exchanged.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKestoTransport)
Q_DECLARE_LOGGING_CATEGORY(lcKestoProduct)
Q_DECLARE_LOGGING_CATEGORY(lcKestoManager)

#include <exception>

class QString;

namespace kesto {

// For the errors that a caller swallows by design: says at warning level what was being
// done and why it failed, with the detail when the exception carries one.
void LogSwallowed(const QLoggingCategory &Category, const QString &What, const std::exception &E);

} // namespace kesto
