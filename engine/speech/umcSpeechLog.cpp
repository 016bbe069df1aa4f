/*
 * Defines the speech log category that the recognizer code writes its warnings to.
 */
#include "umcSpeechLog.h"

Q_LOGGING_CATEGORY(lcSpeech, "kesto.speech")
