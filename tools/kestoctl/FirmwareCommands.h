// kestoctl firmware list|info|update. The kit offers no download: these commands find the
// device through the kit as the others do, then use a device manager of their own.
#pragma once

#include "CommandLine.h"

namespace kestoctl {

int runFirmwareCommand(const Invocation &invocation);

} // namespace kestoctl
