// The firmware job's log categories: the job itself, and what the package reader tells on
// its standard error (the confinement it could not apply).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKestoFirmware)
Q_DECLARE_LOGGING_CATEGORY(lcKestoFirmwareReader)
