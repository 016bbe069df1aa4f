#include "umcUtils.h"
