// A snapshot of the manager's products: one product object per device product present when
// it was taken; later arrivals and removals leave it as it is.
#pragma once

#include "kdkCommon.h"

#include <vector>

namespace kesto {
class TmcHIDProduct;
}

namespace kesto::kdk {

class TkdProducts final : public TkdDispatchObject<IkdProducts> {
public:
    TkdProducts(IkdManager *AManager, const std::vector<TmcHIDProduct *> &AProducts);

    HRESULT get_Count(LONG *Value) override;
    HRESULT get_Item(LONG Index, IkdProduct **Value) override;
    HRESULT get_Manager(IkdManager **Value) override;

private:
    ComPtr<IkdManager> FManager;
    std::vector<ComPtr<IkdProduct>> FProducts;
};

} // namespace kesto::kdk
