// The speech link's log category: recognizer backends and the voice-command bridge.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
