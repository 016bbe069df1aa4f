/*
 * Defines both firmware log categories, each showing warnings and above by default.
 */
#include "umcFirmwareLog.h"

Q_LOGGING_CATEGORY(lcKestoFirmware, "kesto.firmware", QtWarningMsg)
Q_LOGGING_CATEGORY(lcKestoFirmwareReader, "kesto.firmware.reader", QtWarningMsg)
