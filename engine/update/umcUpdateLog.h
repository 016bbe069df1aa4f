// The update client's log category: control file, signature, downloads, install rules.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
