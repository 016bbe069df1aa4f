#include "SimHidPlatform.h"
