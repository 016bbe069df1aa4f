// MyKestoMic: wiring only; the start-up pieces live in the shell.
#include "dmcMain.h"
#include "dmcNatEdit.h"
#include "fmcAbout.h"
#include "fmcApplication.h"
#include "fmcConfig.h"
#include "fmcMessageBox.h"
#include "umcAppLog.h"
#include "umcBusService.h"
#include "umcExceptionHandler.h"
#include "umcKitClient.h"
#include "umcKitRegistration.h"
#include "umcSingleInstance.h"
#include "umcStartup.h"
#include "umcUtils.h"
#include "umcVersion.h"
#include "umcWebLinks.h"

#include <QDir>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

using namespace kesto;
using namespace kesto::configurator;

namespace {

void Print(std::FILE *Stream, const QString &Text)
{
    std::fputs(Text.toLocal8Bit().constData(), Stream);
    std::fflush(Stream);
}

// Platforms on which nobody sees a window: no splash, no box to answer.
bool Headless()
{
    const QString Platform = QGuiApplication::platformName();
    return Platform == QLatin1String("offscreen") || Platform == QLatin1String("minimal");
}

// The About box without modality until its time is up or a click closed it.
void ShowSplash()
{
    TfmAbout Splash(ProductPageUrl(), ForumUrl());
    QEventLoop Wait;
    QObject::connect(&Splash, &TfmAbout::closed, &Wait, &QEventLoop::quit);
    QTimer::singleShot(SplashMilliseconds, &Wait, &QEventLoop::quit);
    Splash.show();
    Wait.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    MCRegistry();   // the settings store comes first

    // --help and --version need no display: answered before the application object.
    QStringList RawArguments;
    for (int i = 1; i < argc; ++i)
        RawArguments << QString::fromLocal8Bit(argv[i]);
    const TStartOptions Early = ParseStartOptions(RawArguments);
    if (Early.Help) {
        Print(stdout, StartUsageText());
        return 0;
    }
    if (Early.Version) {
        Print(stdout, QStringLiteral("MyKestoMic %1\n").arg(ProgramVersionText()));
        return 0;
    }

    TKestoApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("MyKestoMic"));
    QCoreApplication::setApplicationVersion(ProgramVersionText());
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken its own options out by now.
    const TStartOptions Options = ParseStartOptions(QCoreApplication::arguments().mid(1));
    if (!Options.Error.isEmpty()) {
        Print(stderr, QStringLiteral("MyKestoMic: %1\nTry 'MyKestoMic --help'.\n").arg(Options.Error));
        return 2;
    }
    if (const QString Rules = LogFilterRules(Options.Verbosity); !Rules.isEmpty())
        QLoggingCategory::setFilterRules(Rules);
    // Before anything that can fail: an error from the tray menu shows its box even when the
    // settings window was never opened. Where nobody sees a window it is only logged.
    if (!Headless())
        SetExceptionHandler(&ShowErrorBox);

    TSingleInstance Instance;
    if (!Instance.IsFirst()) {
        Print(stderr, QLatin1String(AlreadyActiveText) + QLatin1Char('\n'));
        if (!Headless())
            ShowMessageBox({.Icon = QMessageBox::Information,
                            .Title = QStringLiteral("MyKestoMic"),
                            .Text = QLatin1String(AlreadyActiveText),
                            .Default = QMessageBox::Ok});
        return 1;
    }

    if (!Options.NoSplash && !Headless())
        ShowSplash();

    // Installed, the program finds the kit beside itself; the kit's other clients need the
    // registration, made once for the user.
    if (const QString Folder = QCoreApplication::applicationDirPath(); IsInstalledProgram(Folder))
        RegisterKitWhenMissing(QDir(Folder).filePath(QStringLiteral("libkdk.so")));
    TKitRunTimeObjects Kit;
    TdmMain Tray(Kit);
    // The speech bridge after the tray module. Without the kit nothing in the program can
    // work: its error is the start-up's own, and the program ends before its loop.
    const std::unique_ptr<TSpeechBackend> Speech = MakeSpeechBackend(MCRegistry());
    std::unique_ptr<TdmNatEdit> NatEdit;
    try {
        NatEdit = std::make_unique<TdmNatEdit>(Kit, *Speech);
    } catch (const std::exception &e) {
        const QString Message = QString::fromUtf8(e.what());
        if (Headless()) {
            Print(stderr, QStringLiteral("MyKestoMic: %1\n").arg(Message));
        } else {
            ShowMessageBox({.Icon = QMessageBox::Critical, .Title = QStringLiteral("MyKestoMic"), .Text = Message, .Format = Qt::PlainText});
        }
        return 1;
    }
    // The devices on the session bus: the program runs on without it (logged in kesto.bus), and
    // keeps no kit manager for a bus it has not got.
    std::unique_ptr<TBusService> Bus;
    if (const std::optional<QDBusConnection> SessionBus = TBusService::SessionBus()) {
        try {
            Bus = std::make_unique<TBusService>(Kit);
            QObject::connect(Bus.get(), &TBusService::actionsWritten, &Tray, [&Tray](const QString &Serial) {
                if (TfmConfig *Window = Tray.ConfigWindow())
                    CallHandlingExceptions([&] { Window->DeviceActionsWritten(Serial); });
            });
            if (!Bus->Start(*SessionBus))
                Bus.reset();
        } catch (const std::exception &e) {
            qCWarning(lcApp) << "the devices are not offered on the session bus:" << e.what();
            Bus.reset();
        }
    }
    Tray.Start();
    if (Options.Configure && !Tray.ConfigWindow())
        Tray.findChild<QAction *>(QStringLiteral("acConfigure"))->trigger();

    return App.exec();
}
