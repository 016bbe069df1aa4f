/*
 * Supplies the device-manager options for a firmware window and matches a kit product to the same
 * device in that window's own manager. KitProductInfo reads the kit product's id, bootloader flag
 * and serial number; FindKitProduct passes them to FindProduct, which asks FindSameProduct.
 * HasProduct lets a caller check whether a kept pointer is still among the manager's products.
 */
#include "fmcFirmwareDevice.h"

#include "umcFirmwarePackages.h"
#include "umcProgressWindow.h"

namespace kesto::configurator {

TmcHIDManagerOptions FirmwareManagerOptions()
{
    TmcHIDManagerOptions Options;
    Options.Progress = makeDefaultWaitProgress();
    Options.InputDelivery = TmcInputDelivery::ManagerThread;
    return Options;
}

TIkdProductInfo KitProductInfo(IkdProduct *Product)
{
    TIkdProductInfo Info;
    Info.ProductId = KitValue(Product, &IkdProduct::get_ProductID, "ProductID");
    Info.IsBootloader = KitBool(Product, &IkdProduct::get_IsBootloader, "IsBootloader");
    Info.SerialNumber = KitText(Product, &IkdProduct::get_SerialNumber, "SerialNumber");
    return Info;
}

TmcHIDProduct *FindKitProduct(TmcHIDManager &Manager, IkdProduct *Product)
{
    if (!Product)
        return nullptr;
    return FindProduct(Manager, KitProductInfo(Product));
}

TmcHIDProduct *FindProduct(TmcHIDManager &Manager, const TIkdProductInfo &Identity)
{
    // FindSameProduct takes a 16-bit product id, and the cast keeps only the low 16 bits of the
    // kit's value.
    return FindSameProduct(Manager, static_cast<std::uint16_t>(Identity.ProductId), Identity.IsBootloader,
                           Identity.SerialNumber);
}

bool HasProduct(const TmcHIDManager &Manager, const TmcHIDProduct *Product)
{
    if (!Product)
        return false;
    // Compares addresses only, so a pointer to a product that has left is never dereferenced here.
    for (int I = 0; I < Manager.ProductCount(); ++I)
        if (Manager.GetProduct(I) == Product)
            return true;
    return false;
}

} // namespace kesto::configurator
