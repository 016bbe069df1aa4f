// kestoctl: Kesto devices from the command line, through the developer kit.
#include "CommandLine.h"
#include "Commands.h"
#include "Kit.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // The kit's device manager needs an event loop on the thread that creates it.
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    try {
        const kestoctl::Invocation invocation = kestoctl::parseCommandLine(arguments);
        if (invocation.help) {
            std::fputs(kestoctl::helpText().toUtf8().constData(), stdout);
            return kestoctl::ExitOk;
        }
        if (invocation.version) {
            std::fputs(kestoctl::versionText().toUtf8().constData(), stdout);
            return kestoctl::ExitOk;
        }
        kestoctl::setUpLog(invocation.verbosity);
        return kestoctl::runCommand(invocation);
    } catch (const kestoctl::Failure &failure) {
        std::fprintf(stderr, "kestoctl: %s\n", failure.message.toUtf8().constData());
        if (!failure.cause.isEmpty())
            std::fprintf(stderr, "kestoctl: cause: %s\n", failure.cause.toUtf8().constData());
        if (failure.exitCode == kestoctl::ExitUsage)
            std::fputs("Try 'kestoctl --help'.\n", stderr);
        std::fflush(stdout);
        return failure.exitCode;
    }
}
