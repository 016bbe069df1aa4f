// kestoctl's commands. Each returns the exit status or throws a Failure.
#pragma once

#include "CommandLine.h"

namespace kestoctl {

int runCommand(const Invocation &invocation);

} // namespace kestoctl
