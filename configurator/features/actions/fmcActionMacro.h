// The command action's editor: the command the device sends to the host: a voice command of
// the voice-command database, a speech-engine microphone mode, or a button event.
#pragma once

#include "fmcActionFrame.h"
#include "umcCommandDB.h"

class QComboBox;

namespace kesto::configurator {

class TfmActionMacro : public TmcActionFrame {
    Q_OBJECT
public:
    // The voice commands are read from CommandsFile (read again whenever it changed).
    explicit TfmActionMacro(QWidget *Parent = nullptr, const QString &CommandsFile = kesto::configurator::CommandsFile());

    void UpdateActions() override;

protected:
    void ApplyToAction(QObject *Sender) override;
    void LoadFromAction() override;
    void PrepareForProduct(IkdProduct *Product) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
    int ChosenCommandType() const;

    TCommandDB FCommandDB;
    QComboBox *cbCommand;
    QWidget *pnButton;
    QComboBox *cbButton;
    QWidget *lbEvent;
    QComboBox *cbEvent;
    QWidget *pnVoice;
    QComboBox *cbVoiceCommand;
    QWidget *pnMic;
    QComboBox *cbMicAction;
};

} // namespace kesto::configurator
