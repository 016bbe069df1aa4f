// Device access: the transport of one HID interface, the product, the manager.
#pragma once

#include "umcHIDDevice.h"
#include "umcHIDManager.h"
#include "umcHIDProduct.h"
