#include "umcDevDetails.h"
