// Command lines of the program and the tools, read by QCommandLineParser, with its mistakes
// told the way the tools have always told them (the argument as the user typed it).
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace kesto {

struct TArgumentMistake {
    enum TKind { None, UnknownOption, MissingValue, UnexpectedValue, Other };
    TKind Kind = None;
    QString Argument;   // as given: "--bogus", "-x", "--timeout", "--json=1"; Other: the parser's text

    explicit operator bool() const { return Kind != None; }
    // "unknown option --x", "--x needs a value", "--x=1: --x takes no value"; Quote goes
    // around the argument where the caller's messages quote it.
    QString Text(const QString &Quote = QString()) const;
};

// Adds Options to Parser and parses Arguments (without the program's name). A word with a
// single dash is a whole option name, as with two: "-vv" is an option of its own and "-vvv"
// is unknown, never three "-v". Every argument is looked at, so an option such as --help is
// seen even beside a mistake. Of several mistakes the unknown options come first.
TArgumentMistake ParseArguments(QCommandLineParser &Parser, const QList<QCommandLineOption> &Options,
                                const QStringList &Arguments);

// How many times any of Option's names was given ("-v -v --verbose": 3).
int TimesGiven(const QCommandLineParser &Parser, const QCommandLineOption &Option);

// The index of the "--" that ends the options in Arguments (one that is no option's value),
// or Arguments.size() when there is none.
qsizetype EndOfOptions(const QList<QCommandLineOption> &Options, const QStringList &Arguments);

} // namespace kesto
