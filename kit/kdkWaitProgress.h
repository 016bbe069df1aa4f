// What the kit's device manager shows while it waits for a device: the progress window of the
// widget module in a process with a QApplication (a windowed client), nothing otherwise (a
// console client, which then maps no widget library).
#pragma once

#include "umcWaitProgress.h"

#include <QString>
#include <memory>

namespace kesto::kdk {

// The module is looked for in ModuleFolder on the first wait that would show something while
// a QApplication exists; without it the waits go on without a window.
std::shared_ptr<TmcWaitProgress> MakeKitWaitProgress(const QString &ModuleFolder);

// The folder of the file the kit's code lives in: libkdk.so's, or that of a program the kit's
// objects are linked into.
QString KitFolder();

} // namespace kesto::kdk
