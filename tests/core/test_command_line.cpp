/*
 * Tests ParseArguments, which fills a QCommandLineParser from a fixed option list and returns the
 * first argument mistake instead of stopping. A TArgumentMistake carries a kind, the offending
 * argument exactly as typed, and a Text() message; it converts to true only when there is a
 * mistake. One dash before a whole option name acts like two, an option's value may be any next
 * argument, and the first '--' that is not such a value ends the options. TimesGiven and
 * EndOfOptions then read the parsed state and the raw argument list.
 */
#include "umcCommandLine.h"

#include <gtest/gtest.h>

using namespace kesto;

namespace {

// The shapes the tools use: flags with a short and a long name, a whole-word "-vv", values.
QList<QCommandLineOption> SampleOptions()
{
    // The TimesGiven test reads Options[0] and Options[1] by index, so their order here matters.
    return {
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("more")),
        QCommandLineOption(QStringLiteral("vv"), QStringLiteral("even more")),
        QCommandLineOption(QStringLiteral("json"), QStringLiteral("as JSON")),
        QCommandLineOption(QStringLiteral("kit"), QStringLiteral("the kit"), QStringLiteral("PATH")),
        QCommandLineOption(QStringLiteral("count"), QStringLiteral("events"), QStringLiteral("N")),
    };
}

// Splits on single spaces and drops empty parts, so an empty case string gives an empty argument
// list.
QStringList Split(const char *Text) { return QString::fromUtf8(Text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

// The -kit row shows that one dash before a full option name still takes a value. The mistake
// keeps the dashes exactly as the user typed them.
TEST(CommandLine, MistakesNameTheArgumentAsGiven)
{
    const struct {
        const char *Arguments;
        TArgumentMistake::TKind Kind;
        const char *Argument;
        const char *Text;
    } Cases[] = {
        {"", TArgumentMistake::None, "", ""},
        {"list --json -v --kit a.so --count=3 - --", TArgumentMistake::None, "", ""},
        {"--bogus", TArgumentMistake::UnknownOption, "--bogus", "unknown option --bogus"},
        {"-x", TArgumentMistake::UnknownOption, "-x", "unknown option -x"},
        // Single-dash words are whole names, never bundles of letters.
        {"-vvv", TArgumentMistake::UnknownOption, "-vvv", "unknown option -vvv"},
        {"-jv", TArgumentMistake::UnknownOption, "-jv", "unknown option -jv"},
        {"--bogus=1", TArgumentMistake::UnknownOption, "--bogus=1", "unknown option --bogus=1"},
        // The first unknown one is named, also behind a missing value.
        {"-v -x --y --kit", TArgumentMistake::UnknownOption, "-x", "unknown option -x"},
        // A value that looks like an option is still the value.
        {"--kit --bogus --bogus", TArgumentMistake::UnknownOption, "--bogus", "unknown option --bogus"},
        {"--kit", TArgumentMistake::MissingValue, "--kit", "--kit needs a value"},
        {"list --count", TArgumentMistake::MissingValue, "--count", "--count needs a value"},
        {"-kit", TArgumentMistake::MissingValue, "-kit", "-kit needs a value"},
        {"--json=1", TArgumentMistake::UnexpectedValue, "--json=1", "--json=1: --json takes no value"},
        {"-v=2", TArgumentMistake::UnexpectedValue, "-v=2", "-v=2: -v takes no value"},
        // After the end of the options nothing is an option.
        {"-- --bogus --kit", TArgumentMistake::None, "", ""},
    };
    // Each case uses a fresh parser, so no option or value from an earlier case remains set.
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Arguments);
        QCommandLineParser Parser;
        const TArgumentMistake Mistake = ParseArguments(Parser, SampleOptions(), Split(C.Arguments));
        EXPECT_EQ(Mistake.Kind, C.Kind);
        EXPECT_EQ(bool(Mistake), C.Kind != TArgumentMistake::None);
        EXPECT_EQ(Mistake.Argument, QString::fromUtf8(C.Argument));
        EXPECT_EQ(Mistake.Text(), QString::fromUtf8(C.Text));
    }
}

// Text takes an optional quote string and places it on both sides of each argument or option name
// it mentions, including the bare option name in the unexpected-value message.
TEST(CommandLine, QuotesGoAroundTheArgument)
{
    EXPECT_EQ((TArgumentMistake{TArgumentMistake::UnknownOption, QStringLiteral("--x")}.Text(QStringLiteral("'"))),
              QStringLiteral("unknown option '--x'"));
    EXPECT_EQ((TArgumentMistake{TArgumentMistake::UnexpectedValue, QStringLiteral("--json=1")}.Text(QStringLiteral("'"))),
              QStringLiteral("'--json=1': '--json' takes no value"));
}

// An unknown option does not stop the parse: the later --json is still set and x is still a
// positional, so a caller can report the mistake and still use the rest.
TEST(CommandLine, OptionsBesideAMistakeAreStillSeen)
{
    QCommandLineParser Parser;
    const QList<QCommandLineOption> Options = SampleOptions();
    ASSERT_TRUE(ParseArguments(Parser, Options, Split("--bogus --json x")));
    EXPECT_TRUE(Parser.isSet(QStringLiteral("json")));
    EXPECT_EQ(Parser.positionalArguments(), QStringList{QStringLiteral("x")});
}

// --kit=b and -kit=d take the text after '=', while --kit a and -kit c take the next argument. A
// '--' right after --kit is consumed as its value and does not end the options. A '--' standing
// alone passes every later argument through as a positional, including --kit.
TEST(CommandLine, ValuesAndPositionalsKeepTheirOrder)
{
    const struct {
        const char *Arguments;
        const char *Kits;
        const char *Positionals;
    } Cases[] = {
        {"--kit a --kit=b -kit c -kit=d", "a b c d", ""},
        {"x --kit= y", "", "x y"},
        {"x --kit -- y", "--", "x y"},
        {"x -- --kit a", "", "x --kit a"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Arguments);
        QCommandLineParser Parser;
        ASSERT_FALSE(ParseArguments(Parser, SampleOptions(), Split(C.Arguments)));
        const QStringList Kits = Parser.values(QStringLiteral("kit"));
        EXPECT_EQ(Kits.join(QLatin1Char(' ')), QString::fromUtf8(C.Kits)) << Kits.size();
        EXPECT_EQ(Parser.positionalArguments(), Split(C.Positionals));
    }
}

// TimesGiven counts every occurrence under any of the option's names, so -v and --verbose both
// count toward Options[0]. -vv is a separate option and never counts toward -v.
TEST(CommandLine, TimesGivenCountsEveryNameOfTheOption)
{
    const struct {
        const char *Arguments;
        int Verbose, VeryVerbose;
    } Cases[] = {
        {"", 0, 0},
        {"-v", 1, 0},
        {"-v --verbose -v", 3, 0},
        {"-vv", 0, 1},
        {"-vv -v -vv", 1, 2},
        {"-- -v", 0, 0},
    };
    const QList<QCommandLineOption> Options = SampleOptions();
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Arguments);
        QCommandLineParser Parser;
        ASSERT_FALSE(ParseArguments(Parser, Options, Split(C.Arguments)));
        EXPECT_EQ(TimesGiven(Parser, Options[0]), C.Verbose);
        EXPECT_EQ(TimesGiven(Parser, Options[1]), C.VeryVerbose);
    }
}

// EndOfOptions returns the index of the first '--' that is not taken as a value, or the argument
// count when there is none. For --kit -- -- x, the '--' at index 1 is the value of --kit, so the
// result is 2. --kit=-- carries its value inside, so the '--' at index 1 ends the options.
TEST(CommandLine, EndOfOptionsIsTheFirstEndMarkThatIsNoValue)
{
    const struct {
        const char *Arguments;
        qsizetype End;
    } Cases[] = {
        {"", 0},
        {"-v x", 2},
        {"-v -- x", 1},
        {"--kit -- -- x", 2},
        {"--kit=-- -- x", 1},
        {"--json -- --", 1},
        {"--kit", 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Arguments);
        EXPECT_EQ(EndOfOptions(SampleOptions(), Split(C.Arguments)), C.End);
    }
}
