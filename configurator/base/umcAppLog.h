// The program's own log category: start-up, windows, links, errors shown to the user.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
