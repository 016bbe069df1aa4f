/*
 * Sends every event delivery through CallHandlingExceptions and counts the deliveries an exception
 * cut short.
 */
#include "fmcApplication.h"

#include "umcExceptionHandler.h"

namespace kesto::configurator {

TKestoApplication::TKestoApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TKestoApplication::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    // Cleared only after the base notify returns, so it stays true when an exception left the
    // lambda.
    bool escaped = true;
    CallHandlingExceptions([&] {
        handled = QApplication::notify(receiver, event);
        escaped = false;
    });
    if (escaped)
        ++FEscaped;
    return handled;
}

} // namespace kesto::configurator
