/*
 * Links the program to a speech backend's engine and microphone controls. The constructor creates
 * each control and registers it with 0. A failure in either step is logged and leaves that control
 * unusable, so its getter returns null and its sender returns false. Before each call, both
 * senders check that the control is usable, registered and ready, and pass any std::exception from
 * the recognizer to the message sink as RecognizerErrorText. The destructor unregisters only what
 * registered, then frees each control, swallowing every exception.
 */
#include "umcDgnLink.h"
#include "umcSpeechLog.h"

namespace kesto::configurator {

QString RecognizerErrorText(const std::exception &error)
{
    QString className;
    QString message;
    // The speech error is tested first and keeps its own class name; any other kesto::Exception is
    // reported as Exception.
    if (const auto *speech = dynamic_cast<const ESpeechRecognizerError *>(&error)) {
        className = speech->ClassName();
        message = speech->Message();
    } else if (const auto *general = dynamic_cast<const kesto::Exception *>(&error)) {
        className = QStringLiteral("Exception");
        message = general->Message();
    } else {
        className = QStringLiteral("std::exception");
        // what() is decoded with the local 8-bit encoding.
        message = QString::fromLocal8Bit(error.what());
    }
    return QStringLiteral("Exception class name = ") + className + QStringLiteral("\r\n")
           + QStringLiteral("Exception message = ") + message;
}

namespace {

template <class Control>
std::unique_ptr<Control> CreateControl(std::unique_ptr<Control> (TSpeechBackend::*make)(), TSpeechBackend &backend)
{
    // The member-function pointer chooses which control to create. Any std::exception becomes null
    // and a log line, while other exceptions pass through.
    try {
        return (backend.*make)();
    } catch (const std::exception &e) {
        qCInfo(lcSpeech).noquote() << "speech recognizer control not created:" << e.what();
        return nullptr;
    }
}

} // namespace

TDgnLink11Med::TDgnLink11Med(TSpeechBackend &backend, TMessageSink messageSink) : m_messageSink(std::move(messageSink))
{
    m_engine = CreateControl(&TSpeechBackend::CreateEngine, backend);
    if (m_engine) {
        try {
            // A control that fails to register is still kept and freed in the destructor, but it
            // stays unusable.
            m_engine->Register(0);
            FEngineRegistered = true;
            m_engineUsable = true;
        } catch (const std::exception &e) {
            qCInfo(lcSpeech).noquote() << "speech engine did not register:" << e.what();
        }
    }
    m_mic = CreateControl(&TSpeechBackend::CreateMicrophone, backend);
    if (m_mic) {
        try {
            m_mic->Register(0);
            FMicRegistered = true;
            m_micUsable = true;
        } catch (const std::exception &e) {
            qCInfo(lcSpeech).noquote() << "speech microphone did not register:" << e.what();
        }
    }
}

TDgnLink11Med::~TDgnLink11Med()
{
    // Each step has its own try, so a failure unregistering the engine still lets it, and then the
    // microphone, be freed. The engine goes first.
    try {
        if (m_engine && FEngineRegistered)
            m_engine->Unregister(0);
    } catch (...) {
    }
    try {
        m_engine.reset();
    } catch (...) {
    }
    try {
        if (m_mic && FMicRegistered)
            m_mic->Unregister();
    } catch (...) {
    }
    try {
        m_mic.reset();
    } catch (...) {
    }
}

int MicStateForMode(int NewMicMode)
{
    // Mode 1 gives state 2, mode 2 gives 1, mode 3 gives 3, and any other mode gives 0.
    switch (NewMicMode) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

bool TDgnLink11Med::SendDNSCommand(const QString &Cmd, int Param)
{
    TSpeechEngine *engine = DgnEngCtl();
    if (!engine || !FEngineRegistered)
        return false;
    try {
        if (!engine->Ready())
            return false;
        engine->RecognitionMimic(Cmd, Param);
        return true;
    } catch (const std::exception &e) {
        m_messageSink(RecognizerErrorText(e));
        return false;
    }
}

bool TDgnLink11Med::SetDgnMode(int NewMicMode)
{
    TSpeechMicrophone *mic = DgnMicBtn();
    if (!mic || !FMicRegistered)
        return false;
    try {
        if (!mic->Ready())
            return false;
        // State 0 writes nothing, but the call still returns true: mode 7 changes nothing and
        // reports success.
        if (const int state = MicStateForMode(NewMicMode))
            mic->SetMicState(state);
        return true;
    } catch (const std::exception &e) {
        m_messageSink(RecognizerErrorText(e));
        return false;
    }
}

} // namespace kesto::configurator
