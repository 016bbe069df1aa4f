// The session-bus service's log category, "kesto.bus".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBus)
