// The entry points of functions that later work brings (voice-command editor, update check,
// firmware windows) exist already; until then they say so instead of doing nothing.
#pragma once

#include <QString>

class QWidget;

namespace kesto::configurator {

inline constexpr char NotAvailableText[] = "This function is not available yet.";

// Logs "<What> is not available in this build" (kesto.app, info) and shows a short
// information box over Parent until the user closes it.
void ShowNotAvailable(QWidget *Parent, const QString &What);

} // namespace kesto::configurator
