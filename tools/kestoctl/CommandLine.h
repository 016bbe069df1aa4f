// kestoctl's command line: one command, its operands and the options that go with it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestoctl {

struct Invocation {
    QString command;     // empty with --help and --version
    QStringList operands;
    bool help = false;
    bool version = false;
    bool json = false;
    int verbosity = 0;   // -v: the device layers' info messages; -vv: debug, every report
    QString kitPath;     // register, unregister
    std::optional<int> count;      // monitor
    std::optional<double> timeout; // monitor, seconds
};

// Throws a usage Failure for anything it cannot take.
Invocation parseCommandLine(const QStringList &arguments);

QString helpText();

// "kestoctl <version>", the program's version it was built with.
QString versionText();

// The device layers' log on standard error: warnings, or more with -v / -vv;
// QT_LOGGING_RULES still has the last word.
void setUpLog(int verbosity);

} // namespace kestoctl
