/*
 * Defines the update log category; debug and info messages are off by default.
 */
#include "umcUpdateLog.h"

Q_LOGGING_CATEGORY(lcUpdate, "kesto.update", QtWarningMsg)
