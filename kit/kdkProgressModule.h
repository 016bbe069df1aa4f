// The kit's widget module: the progress window of the device manager's waits, kept out of
// libkdk.so so that console clients never map the widget libraries. It lies beside the kit
// and exports one function, with C linkage.
#pragma once

namespace kesto {
class TmcWaitProgress;
} // namespace kesto

// A new window progress for the caller to delete; null when none could be made.
extern "C" kesto::TmcWaitProgress *kdkCreateWindowProgress();

namespace kesto::kdk {
inline constexpr char ProgressModuleFile[] = "kesto-kdk-widgets.so";
inline constexpr char CreateWindowProgressName[] = "kdkCreateWindowProgress";
using CreateWindowProgressFn = decltype(&kdkCreateWindowProgress);
} // namespace kesto::kdk
