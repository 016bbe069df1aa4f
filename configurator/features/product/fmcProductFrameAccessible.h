// Screen readers see each hot spot of a device picture as a checkable child item of it: the
// hot spot's name, its hint as the description, its selected state and a press action.
#pragma once

namespace kesto::configurator {

class TmcHIDProductFrame;

// Registers the picture's accessibility factory; safe to call more than once.
void InstallProductFrameAccessibility();

// Tell assistive tools that hot spot `index` changed its selected state / took the focus.
void NotifyHotSpotChecked(TmcHIDProductFrame *frame, int index);
void NotifyHotSpotFocus(TmcHIDProductFrame *frame, int index);

} // namespace kesto::configurator
