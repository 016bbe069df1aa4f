#include "ukdProducts.h"

#include "ukdProduct.h"

namespace kesto::kdk {

TkdProducts::TkdProducts(IkdManager *AManager, const std::vector<TmcHIDProduct *> &AProducts)
    : FManager(TkdRef<IkdManager>::Share(AManager))
{
    FProducts.reserve(AProducts.size());
    for (TmcHIDProduct *p : AProducts)
        FProducts.emplace_back(new TkdProduct(AManager, p));
}

HRESULT TkdProducts::get_Count(LONG *Value)
{
    if (!Value)
        return E_POINTER;
    *Value = static_cast<LONG>(FProducts.size());
    return S_OK;
}

HRESULT TkdProducts::get_Item(LONG Index, IkdProduct **Value)
{
    if (!Value)
        return E_POINTER;
    *Value = nullptr;
    return SafeCall(nullptr, [&] {
        if (Index < 0 || Index >= static_cast<LONG>(FProducts.size()))
            throw EListError::outOfBounds(Index);
        *Value = TkdRef<IkdProduct>(FProducts[static_cast<std::size_t>(Index)]).detach();
    });
}

HRESULT TkdProducts::get_Manager(IkdManager **Value)
{
    if (!Value)
        return E_POINTER;
    *Value = TkdRef<IkdManager>(FManager).detach();
    return S_OK;
}

} // namespace kesto::kdk
