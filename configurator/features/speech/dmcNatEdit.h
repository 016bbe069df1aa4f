// The module that lets the microphone's buttons drive the speech recognizer for the whole
// life of the program: the kit's voice-command and microphone-control reports, queued to the
// GUI thread in arrival order, become recognizer calls through the link.
#pragma once

#include "umcCommandDB.h"
#include "umcDgnLink.h"
#include "umcKitClient.h"

#include <QObject>

#include <memory>

namespace kesto::configurator {

// A centred box with the text (the link's error report).
void ShowRecognizerMessage(const QString &text);

// The command's words as the recognizer gets them: only A-Z become a-z.
QString LowerCaseCommandName(const QString &name);

class TdmNatEdit : public QObject {
    Q_OBJECT
public:
    // In this order: the link, the kit manager of its own (a failure to create it leaves the
    // constructor), the database (read at the first voice command).
    TdmNatEdit(TKitObjects &kit, TSpeechBackend &backend, QObject *parent = nullptr,
               TMessageSink messageSink = ShowRecognizerMessage, const QString &commandsFile = CommandsFile());
    ~TdmNatEdit() override;

    // The roads on the GUI thread; errors leave to the caller.
    void VoiceCommand(int commandId);
    void MicControl(int micAction);

    TDgnLink11Med &Link() const { return *FDNSLink11Med; }
    TCommandDB &CommandDB() const { return *FCommandDB; }

private:
    std::unique_ptr<TDgnLink11Med> FDNSLink11Med;
    ManagerPtr FManager;
    std::unique_ptr<TKitEvents> FHID;
    std::unique_ptr<TCommandDB> FCommandDB;
};

} // namespace kesto::configurator
