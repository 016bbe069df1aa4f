#pragma once
#include "HidPlatform.h"
