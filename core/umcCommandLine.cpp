/*
 * Parses arguments with QCommandLineParser, reading single-dash words as long options, and on
 * failure works out which argument caused it and what kind of mistake it was. EndOfOptions uses
 * the option list to find where the option words end, skipping each value option's value.
 * ParseArguments searches only those words when it classifies a failure. TimesGiven counts how
 * often an option was given under any of its names.
 */
#include "umcCommandLine.h"

namespace kesto {

namespace {

const QString EndMark = QStringLiteral("--");

bool IsOptionWord(const QString &Argument)
{
    // A lone "-" and the end mark "--" are not option words, so they are read as positional
    // arguments.
    return Argument.size() > 1 && Argument.startsWith(QLatin1Char('-')) && Argument != EndMark;
}

// The name the parser looks up: without its dashes and without "=value".
QString NameOf(const QString &Word)
{
    // "--size=3" gives "size" and "-v" gives "v".
    return Word.mid(Word.startsWith(EndMark) ? 2 : 1).section(QLatin1Char('='), 0, 0);
}

const QCommandLineOption *OptionNamed(const QList<QCommandLineOption> &Options, const QString &Name)
{
    for (const QCommandLineOption &Option : Options)
        if (Option.names().contains(Name))
            return &Option;
    return nullptr;
}

// An option takes a value exactly when it has a value name; a null option, as for an unknown name,
// takes none.
bool TakesValue(const QCommandLineOption *Option) { return Option && !Option->valueName().isEmpty(); }

} // namespace

QString TArgumentMistake::Text(const QString &Quote) const
{
    const QString Quoted = Quote + Argument + Quote;
    switch (Kind) {
    case UnknownOption:
        return QStringLiteral("unknown option %1").arg(Quoted);
    case MissingValue:
        return QStringLiteral("%1 needs a value").arg(Quoted);
    case UnexpectedValue:
        // With Argument "--verbose=1" and Quote "'", this gives "'--verbose=1': '--verbose' takes
        // no value".
        return QStringLiteral("%1: %2%3%2 takes no value").arg(Quoted, Quote, Argument.section(QLatin1Char('='), 0, 0));
    case Other:
        return Argument;
    case None:
        break;
    }
    return {};
}

TArgumentMistake ParseArguments(QCommandLineParser &Parser, const QList<QCommandLineOption> &Options,
                                const QStringList &Arguments)
{
    Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    Parser.addOptions(Options);
    // The leading empty string stands where parse expects the program name, so the first real
    // argument is not swallowed.
    if (Parser.parse(QStringList{QString()} + Arguments))
        return {};

    // Only the words before the end of the options can be options, so the searches below stop
    // there.
    const QStringList Words = Arguments.mid(0, EndOfOptions(Options, Arguments));
    if (!Parser.unknownOptionNames().isEmpty()) {
        const QString Name = Parser.unknownOptionNames().constFirst();
        for (const QString &Word : Words)
            if (IsOptionWord(Word) && NameOf(Word) == Name)
                return {TArgumentMistake::UnknownOption, Word};
        // When no option word carries the reported name, the name is shown with a double dash.
        return {TArgumentMistake::UnknownOption, EndMark + Name};
    }
    // A value option takes the next argument whatever it is: only the last one can miss it.
    if (!Words.isEmpty() && Words.size() == Arguments.size() && IsOptionWord(Words.constLast())
        && !Words.constLast().contains(QLatin1Char('=')) && TakesValue(OptionNamed(Options, NameOf(Words.constLast()))))
        return {TArgumentMistake::MissingValue, Words.constLast()};
    // A word carrying "=" for a known option without a value name is the mistake here.
    for (const QString &Word : Words)
        if (IsOptionWord(Word) && Word.contains(QLatin1Char('=')) && !TakesValue(OptionNamed(Options, NameOf(Word))))
            return {TArgumentMistake::UnexpectedValue, Word};
    // Nothing this reading knows of; the parser's own words then.
    return {TArgumentMistake::Other, Parser.errorText()};
}

int TimesGiven(const QCommandLineParser &Parser, const QCommandLineOption &Option)
{
    // optionNames lists a name once for each time it was given, so "-v --verbose -v" counts 3 for
    // an option named both v and verbose.
    int Times = 0;
    for (const QString &Name : Parser.optionNames())
        Times += Option.names().contains(Name) ? 1 : 0;
    return Times;
}

qsizetype EndOfOptions(const QList<QCommandLineOption> &Options, const QStringList &Arguments)
{
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString &Word = Arguments[i];
        // Returns the index of "--" itself, so Arguments.mid(0, i) leaves the mark out.
        if (Word == EndMark)
            return i;
        // A word with "=" carries its own value, so only a bare value option consumes the next
        // argument.
        if (IsOptionWord(Word) && !Word.contains(QLatin1Char('=')) && TakesValue(OptionNamed(Options, NameOf(Word))))
            ++i; // its value, even "--"
    }
    // With no end mark, every argument is in the option part.
    return Arguments.size();
}

} // namespace kesto
