#include "HidReportDescriptor.h"
