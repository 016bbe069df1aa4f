#include "kdkProgressModule.h"

#include "umcProgressWindow.h"

extern "C" __attribute__((visibility("default"))) kesto::TmcWaitProgress *kdkCreateWindowProgress()
{
    // Nothing may leave through the C boundary.
    try {
        return kesto::makeDefaultWaitProgress().release();
    } catch (...) {
        return nullptr;
    }
}
