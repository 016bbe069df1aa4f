// The link to the recognizer: owns its two controls, registered once when created, and
// passes voice commands and microphone modes to them. A missing recognizer is no error:
// the link then drops everything and says false.
#pragma once

#include "umcSpeechRecognizer.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace kesto::configurator {

// Shows a message to the user (a centred box in the program; tests record it).
using TMessageSink = std::function<void(const QString &text)>;

// "Exception class name = <class>" CR LF "Exception message = <message>".
QString RecognizerErrorText(const std::exception &error);

class TDgnLink11Med {
public:
    // Create: never fails because of the recognizer.
    TDgnLink11Med(TSpeechBackend &backend, TMessageSink messageSink);
    // Destroy: unregisters what was registered; errors are swallowed.
    ~TDgnLink11Med();
    TDgnLink11Med(const TDgnLink11Med &) = delete;
    TDgnLink11Med &operator=(const TDgnLink11Med &) = delete;

    // Mimics Cmd with Param when the engine is there, registered and ready.
    bool SendDNSCommand(const QString &Cmd, int Param);
    // Kit mode 1 on, 2 off, 3 asleep; true whenever the microphone is there and ready.
    bool SetDgnMode(int NewMicMode);

    // Null when creation or registration failed.
    TSpeechEngine *DgnEngCtl() const { return m_engineUsable ? m_engine.get() : nullptr; }
    TSpeechMicrophone *DgnMicBtn() const { return m_micUsable ? m_mic.get() : nullptr; }

private:
    std::unique_ptr<TSpeechEngine> m_engine;   // owned even when registration failed
    std::unique_ptr<TSpeechMicrophone> m_mic;
    bool m_engineUsable = false;
    bool m_micUsable = false;
    bool FEngineRegistered = false;
    bool FMicRegistered = false;
    TMessageSink m_messageSink;
};

// The value written to the microphone control for a kit mode; 0 for none.
int MicStateForMode(int NewMicMode);

} // namespace kesto::configurator
