// Which editor frame shows an action: one entry per action type, and the fallback for any
// other type.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kesto::configurator {

class TmcActionFrame;

struct TActionFrameKind {
    const char *ClassName;   // tells two kinds apart: a frame is reused only for its own kind
    QString Caption;         // the frame's window title ("Keyboard Action")
    std::function<TmcActionFrame *(QWidget *Parent)> Create;
};

// The kind for an action type; the "Unknown action" kind for a type without its own editor.
const TActionFrameKind &ActionFrameKindFor(int ActionType);

} // namespace kesto::configurator
