#include "umcProductModels.h"
