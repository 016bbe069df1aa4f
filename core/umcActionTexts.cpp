#include "umcActionTexts.h"
