/*
 * Turns the microphone kit's voice-command and mic-control events into speech recognizer calls
 * through the link object. The constructor builds the link, a kit manager, an event source made
 * from that manager and the command database. Each event handler runs inside
 * CallHandlingExceptions. VoiceCommand looks the ID up in the database, reloading it first if
 * needed, and sends the command name with ASCII capitals lowered. MicControl passes modes 1 to 3
 * straight on.
 */
#include "dmcNatEdit.h"

#include "fmcMessageBox.h"
#include "umcExceptionHandler.h"

namespace kesto::configurator {

void ShowRecognizerMessage(const QString &text)
{
    // No parent: the box is centred on the screen.
    ShowMessageBox({.Title = QStringLiteral("MyKestoMic"), .Text = text, .Format = Qt::PlainText});
}

QString LowerCaseCommandName(const QString &name)
{
    QString result = name;
    // Only ASCII capitals change: "Open ÄFile" becomes "open Äfile".
    for (QChar &c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return result;
}

TdmNatEdit::TdmNatEdit(TKitObjects &kit, TSpeechBackend &backend, QObject *parent, TMessageSink messageSink,
                       const QString &commandsFile)
    : QObject(parent)
{
    FDNSLink11Med = std::make_unique<TDgnLink11Med>(backend, std::move(messageSink));
    FManager = kit.CreateManager();
    FHID = std::make_unique<TKitEvents>(FManager);
    connect(FHID.get(), &TKitEvents::voiceCommand, this,
            [this](const ProductPtr &, int commandId, int) { CallHandlingExceptions([&] { VoiceCommand(commandId); }); });
    connect(FHID.get(), &TKitEvents::micControl, this,
            [this](const ProductPtr &, int micAction, int) { CallHandlingExceptions([&] { MicControl(micAction); }); });
    FCommandDB = std::make_unique<TCommandDB>(commandsFile);
}

TdmNatEdit::~TdmNatEdit()
{
    // Members are released in a fixed order: the link first, then the event source before the
    // manager it was built from, and the database last.
    FDNSLink11Med.reset();
    FHID.reset();
    FManager.Reset();
    FCommandDB.reset();
}

void TdmNatEdit::VoiceCommand(int commandId)
{
    // IDs of zero or below are ignored, as are IDs the database does not hold.
    if (commandId <= 0)
        return;
    FCommandDB->ReloadIfNeeded();
    const TDeviceCommand *command = FCommandDB->Commands().FindByID(commandId);
    if (!command)
        return;
    FDNSLink11Med->SendDNSCommand(LowerCaseCommandName(command->CommandName), commandId);
}

void TdmNatEdit::MicControl(int micAction)
{
    // Values outside 1..3 are dropped without a call.
    if (micAction >= 1 && micAction <= 3)
        FDNSLink11Med->SetDgnMode(micAction);
}

} // namespace kesto::configurator
