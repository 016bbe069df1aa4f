// kesto-devsim: simulated devices behind real /dev/hidraw nodes, a command run among them,
// and control commands while it runs. See --help.
#include "ChildProcess.h"
#include "ControlChannel.h"
#include "ControlCommands.h"
#include "DevsimOptions.h"
#include "UmockdevBridge.h"
#include "UmockdevSanitizers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

using namespace kesto;
using namespace kesto::devsim;

namespace {

constexpr int DevsimLeaveGraceMs = 500;

std::string preloadWithUmockdev()
{
    const char *current = std::getenv("LD_PRELOAD");
    const std::string existing = current ? current : "";
    if (existing.find("libumockdev-preload") != std::string::npos)
        return existing;
    return "libumockdev-preload.so.0" + (existing.empty() ? std::string() : ":" + existing);
}

// What the programs of the test bed preload: first our library that gives each program's
// uevent socket a name of its own (beside this executable), then umockdev's.
std::string preloadForPrograms()
{
    const std::string umockdev = preloadWithUmockdev();
    const QString own = QCoreApplication::applicationDirPath() + QStringLiteral("/libkesto-devsim-preload.so");
    if (!QFileInfo::exists(own)) {
        std::fprintf(stderr, "kesto-devsim: %s is missing: programs of the test bed may miss uevents\n", qPrintable(own));
        return umockdev;
    }
    return umockdev.find(own.toStdString()) != std::string::npos ? umockdev : own.toStdString() + ":" + umockdev;
}

// The preload library comes ahead of an ASan runtime, which ASan refuses by default.
std::string asanOptions()
{
    const char *current = std::getenv("ASAN_OPTIONS");
    const std::string existing = current ? current : "";
    if (existing.find("verify_asan_link_order") != std::string::npos)
        return existing;
    return existing.empty() ? "verify_asan_link_order=0" : existing + ":verify_asan_link_order=0";
}

void complain(const QString &text) { std::fprintf(stderr, "kesto-devsim: %s\n", qPrintable(text)); }

// The test bed itself needs the preload library: it checks its own /sys paths through it.
// Returns only when this process has the library, or cannot get it (false).
bool ensurePreloaded(char **argv)
{
    if (::dlopen("libumockdev-preload.so.0", RTLD_NOW | RTLD_NOLOAD))
        return true;
    const char *current = std::getenv("LD_PRELOAD");
    if (current && std::strstr(current, "libumockdev-preload"))
        return false; // asked for and not loaded: not installed
    const std::string preload = preloadWithUmockdev();
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QString why;
    const auto options = parseOptions(std::vector<std::string>(argv + 1, argv + argc), &why);
    if (!options) {
        complain(why + QStringLiteral("\nTry kesto-devsim --help."));
        return 2;
    }
    if (options->help) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs("kesto-devsim " KESTO_TOOLS_VERSION "\n", stdout);
        return 0;
    }

    if (!ensurePreloaded(argv)) {
        complain(QStringLiteral("cannot load libumockdev-preload.so.0 (is umockdev installed?)"));
        return 2;
    }

    // Qt sees none of the arguments: they belong to kesto-devsim and its command.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);

    sim::SimHidPlatform platform;
    // The host is another process: a device that restarts on a command waits until the
    // command's answer has been read (or this long, for a command sent without one).
    platform.setLeaveGraceMs(DevsimLeaveGraceMs);
    UmockdevBridge bridge(platform);
    ControlCommands commands(platform, bridge, options->returnMs);
    for (const sim::SimDeviceConfig &config : options->devices) {
        if (commands.addDevice(config, &why) < 0) {
            complain(why);
            return 2;
        }
    }

    ChildProcess child;
    ControlChannel channel([&commands](const QString &line) { return commands.execute(line); });
    QString controlPath;
    if (options->controlPath.isEmpty()) {
        channel.openStandardInput();
    } else {
        if (!channel.openPath(options->controlPath, &why)) {
            complain(why);
            return 2;
        }
        controlPath = QFileInfo(options->controlPath).absoluteFilePath();
    }

    const bool withCommand = !options->command.empty();
    commands.setQuitHandler([&] {
        channel.stop();
        if (child.running())
            child.sendSignal(SIGTERM); // its end ends us, with its status
        else
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QObject::connect(&child, &ChildProcess::finished, &app, [](int status) { QCoreApplication::exit(status); });
    QObject::connect(&child, &ChildProcess::signalReceived, &app, [&child](int signal) {
        if (child.running())
            child.sendSignal(signal);
        else
            QCoreApplication::exit(0);
    });
    QObject::connect(&channel, &ControlChannel::inputEnded, &app, [withCommand] {
        if (!withCommand)
            QCoreApplication::exit(0);
    });

    const std::string programsPreload = preloadForPrograms();
    if (withCommand) {
        std::vector<std::pair<std::string, std::string>> changes{
            {"LD_PRELOAD", programsPreload},
            {"UMOCKDEV_DIR", bridge.rootDir().toStdString()},
            {"ASAN_OPTIONS", asanOptions()},
        };
        if (!controlPath.isEmpty())
            changes.emplace_back("KESTO_DEVSIM_CONTROL", controlPath.toStdString());
        // With standard input as the control channel, the command must not read it too.
        if (!child.start(options->command, ChildProcess::environmentWith(changes), options->controlPath.isEmpty(), &why)) {
            complain(why);
            return 127;
        }
    } else {
        complain(QStringLiteral("%1 device(s) ready; run a program among them with\n"
                                "  LD_PRELOAD=%2 UMOCKDEV_DIR=%3 <program>")
                     .arg(commands.devices().size())
                     .arg(QString::fromStdString(programsPreload), bridge.rootDir()));
    }
    return app.exec();
}

// umockdev hands work to its worker thread through GLib, whose futex-based locks TSan
// cannot see. Calls made from inside those two libraries are not tracked; the handlers
// and the firmware model still are. A device on that thread posts its restarts to the
// platform's thread, and Qt frees the posted call under its own reference count, which
// TSan does not see either.
KESTO_SANITIZER_HOOKS("called_from_lib:libumockdev.so.0\n"
                      "called_from_lib:libglib-2.0.so.0\n"
                      "race:libQt6Core.so.6\n")
