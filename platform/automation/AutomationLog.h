// The automation run time's log: warnings when a registered server cannot be used; info for
// servers loaded and unloaded; debug for every activation and where it was served from.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKestoAutomation)
