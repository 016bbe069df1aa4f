// A recognizer for tests: records every call on its two controls with the arguments, and can
// be told to be absent, not ready, or to fail.
#pragma once

#include "umcSpeechRecognizer.h"

#include <QString>
#include <QStringList>

namespace kesto::configurator::test {

// Holds all the recorded state; each Engine and Mic it creates keeps a reference back to it, so
// they must not outlive it. Every control call goes through record, which adds "name(arguments)"
// to calls before it checks failing, so a call made to fail is still listed.
class FakeSpeechBackend : public TSpeechBackend {
public:
    // "engine.Register(0)", "engine.RecognitionMimic(next field,1)", "mic.SetMicState(2)", ...
    QStringList calls;
    // When set, the matching Create method returns nullptr instead of a control.
    bool engineAbsent = false;
    bool micAbsent = false;
    // Both Ready methods, the engine's and the microphone's, return this same flag.
    bool ready = true;
    // Calls whose name (e.g. "engine.Ready") is listed throw ESpeechRecognizerError(failText).
    QStringList failing;
    QString failText = QStringLiteral("the recognizer failed");

    // Each call makes a new Engine, and every engine writes to the one shared calls list.
    std::unique_ptr<TSpeechEngine> CreateEngine() override
    {
        if (engineAbsent)
            return nullptr;
        return std::make_unique<Engine>(*this);
    }
    std::unique_ptr<TSpeechMicrophone> CreateMicrophone() override
    {
        if (micAbsent)
            return nullptr;
        return std::make_unique<Mic>(*this);
    }

    // Only the mimic calls, as "words|id".
    QStringList mimics() const
    {
        QStringList result;
        // mid(24) skips the 24 characters of "engine.RecognitionMimic(", chopped(1) drops the
        // closing parenthesis, and every comma becomes a bar: "engine.RecognitionMimic(next
        // field,1)" gives "next field|1".
        for (const QString &call : calls)
            if (call.startsWith(QLatin1String("engine.RecognitionMimic(")))
                result << call.mid(24).chopped(1).replace(QLatin1Char(','), QLatin1Char('|'));
        return result;
    }
    QStringList micStates() const
    {
        QStringList result;
        for (const QString &call : calls)
            if (call.startsWith(QLatin1String("mic.SetMicState(")))
                result << call.mid(16).chopped(1);
        return result;
    }

private:
    // failing is matched against the bare name, without the arguments, so listing
    // "engine.Register" makes every Register call throw, whatever its value.
    void record(const QString &name, const QString &arguments = QString())
    {
        calls << name + QLatin1Char('(') + arguments + QLatin1Char(')');
        if (failing.contains(name))
            throw ESpeechRecognizerError(failText);
    }

    struct Engine : TSpeechEngine {
        explicit Engine(FakeSpeechBackend &o) : owner(o) {}
        FakeSpeechBackend &owner;
        void Register(int value) override { owner.record(QStringLiteral("engine.Register"), QString::number(value)); }
        bool Ready() override
        {
            owner.record(QStringLiteral("engine.Ready"));
            return owner.ready;
        }
        void RecognitionMimic(const QString &utterance, int parameter) override
        {
            owner.record(QStringLiteral("engine.RecognitionMimic"), utterance + QLatin1Char(',') + QString::number(parameter));
        }
        void Unregister(int value) override { owner.record(QStringLiteral("engine.Unregister"), QString::number(value)); }
    };
    struct Mic : TSpeechMicrophone {
        explicit Mic(FakeSpeechBackend &o) : owner(o) {}
        FakeSpeechBackend &owner;
        void Register(int value) override { owner.record(QStringLiteral("mic.Register"), QString::number(value)); }
        bool Ready() override
        {
            owner.record(QStringLiteral("mic.Ready"));
            return owner.ready;
        }
        void SetMicState(int state) override { owner.record(QStringLiteral("mic.SetMicState"), QString::number(state)); }
        // Takes no value, so it is recorded with empty parentheses: "mic.Unregister()".
        void Unregister() override { owner.record(QStringLiteral("mic.Unregister")); }
    };
};

} // namespace kesto::configurator::test
