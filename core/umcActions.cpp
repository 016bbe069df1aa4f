#include "umcActions.h"
