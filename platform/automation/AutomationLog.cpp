/*
 * Defines the run time's log category; only warnings and worse show by default.
 */
#include "AutomationLog.h"

Q_LOGGING_CATEGORY(lcKestoAutomation, "kesto.automation", QtWarningMsg)
