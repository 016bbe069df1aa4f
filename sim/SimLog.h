// The simulator's log: info for what a simulated device does (actions run, restarts, tables
// stored, unplugs) and for each control command of kesto-devsim; debug for every command a
// device answers.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKestoSim)
