#include "umcCharTable.h"
