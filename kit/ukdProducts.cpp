/*
 * Wraps each device product handed in at construction in a product object kept for the list's
 * whole lifetime; Count and Item read that fixed vector, and Item hands out an added reference.
 */
#include "ukdProducts.h"

#include "ukdProduct.h"

namespace kesto::kdk {

TkdProducts::TkdProducts(IkdManager *AManager, const std::vector<TmcHIDProduct *> &AProducts)
    : FManager(AManager)
{
    FProducts.reserve(AProducts.size());
    for (TmcHIDProduct *p : AProducts)
        FProducts.emplace_back().Attach(new TkdProduct(AManager, p));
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
        FProducts[static_cast<std::size_t>(Index)].CopyTo(Value);
    });
}

HRESULT TkdProducts::get_Manager(IkdManager **Value)
{
    if (!Value)
        return E_POINTER;
    return FManager.CopyTo(Value);
}

} // namespace kesto::kdk
