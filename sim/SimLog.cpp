/*
 * Defines the kesto.sim category; warnings and worse show unless configured otherwise.
 */
#include "SimLog.h"

Q_LOGGING_CATEGORY(lcKestoSim, "kesto.sim", QtWarningMsg)
