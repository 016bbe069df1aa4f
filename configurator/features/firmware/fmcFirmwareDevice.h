// The device a firmware window works on. The windows update through a device manager of
// their own, not through the kit: the settings window hands over its kit product and the
// window finds the same device among its manager's products.
#pragma once

#include "umcHIDManager.h"
#include "umcKitClient.h"

namespace kesto::configurator {

// The manager the program gives a firmware window: the system's devices, the wait window
// while a device restarts, input reports handed to the window's thread.
TmcHIDManagerOptions FirmwareManagerOptions();

// The kit product's product id, bootloader flag and serial number. Throws the kit's error.
TIkdProductInfo KitProductInfo(IkdProduct *Product);

// Manager's product with this identity; nullptr when none.
TmcHIDProduct *FindProduct(TmcHIDManager &Manager, const TIkdProductInfo &Identity);

// Manager's product that is the kit product's device (same product id, bootloader flag and
// serial number); nullptr for a null product or none found. Throws the kit's error.
TmcHIDProduct *FindKitProduct(TmcHIDManager &Manager, IkdProduct *Product);

// Whether Product is one of Manager's products now (a product that left is freed).
bool HasProduct(const TmcHIDManager &Manager, const TmcHIDProduct *Product);

} // namespace kesto::configurator
