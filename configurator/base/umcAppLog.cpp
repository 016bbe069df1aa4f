#include "umcAppLog.h"

// Registers lcApp as "kesto.app", reporting warnings and worse by default.
Q_LOGGING_CATEGORY(lcApp, "kesto.app", QtWarningMsg)
