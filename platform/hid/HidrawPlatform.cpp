#include "HidrawPlatform.h"

namespace kesto::hid {
std::shared_ptr<HidPlatform> createDefaultHidPlatform() { return nullptr; }
} // namespace kesto::hid
