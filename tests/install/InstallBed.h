// What the install and package tests share: running a tool, finding one, and the option
// and command lists of a program's help text, a man page and the completion script.
#pragma once

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace kesto::install {

struct Ran {
    int exitCode = -1; // -1: did not start, crashed or did not end in time
    QString out;
    QString err;
    QString show() const;
};

Ran run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), int timeoutMs = 120000);

// A program of PATH; empty when there is none.
QString tool(const QString &name);

// The options of a help text's "Options:" section ("-v, --verbose  ..." gives -v and
// --verbose; "--count N" gives --count).
QSet<QString> helpOptions(const QString &help);
// The first word of each entry of a help text's "Commands:" section.
QSet<QString> helpCommands(const QString &help);

// The options of a man page's OPTIONS section, from the tagged paragraphs' tags.
QSet<QString> manOptions(const QString &roff);
// The first word of each tag of a man page's COMMANDS section.
QSet<QString> manCommands(const QString &roff);

// The words of a shell script's line `local NAME='...'`.
QSet<QString> scriptWords(const QString &script, const QString &name);

QString readText(const QString &path);

} // namespace kesto::install
