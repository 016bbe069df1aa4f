/*
 * Tests the start-up command line: ParseStartOptions, the usage text, the log filter rules for
 * each verbosity, and the process-age clock. ParseStartOptions turns the argument list into a
 * TStartOptions with one field per option plus an Error text. The cases show that parsing goes on
 * past a mistake, so later options are still set, while Error names only the first mistake.
 */
#include "umcStartup.h"

#include <gtest/gtest.h>

using namespace kesto::configurator;

TEST(StartOptions, EachOptionSetsItsFieldAndOthersAreRefused)
{
    struct Case {
        QStringList Arguments;
        bool Configure, NoSplash;
        int Verbosity;
        bool Help, Version;
        const char *Error;
    };
    // Options are whole words after one or two dashes: -configure equals --configure and --vv
    // equals -vv, while -vvv and -vh are unknown. -vv followed by -v stays at 2, not 1. An option
    // with =value is an error naming the option. After "--" every argument is positional and
    // refused.
    const Case Cases[] = {
        {{}, false, false, 0, false, false, ""},
        {{QStringLiteral("--configure")}, true, false, 0, false, false, ""},
        {{QStringLiteral("--no-splash")}, false, true, 0, false, false, ""},
        {{QStringLiteral("-v")}, false, false, 1, false, false, ""},
        {{QStringLiteral("--verbose")}, false, false, 1, false, false, ""},
        {{QStringLiteral("-vv")}, false, false, 2, false, false, ""},
        {{QStringLiteral("-vv"), QStringLiteral("-v")}, false, false, 2, false, false, ""},
        {{QStringLiteral("-h")}, false, false, 0, true, false, ""},
        {{QStringLiteral("--help")}, false, false, 0, true, false, ""},
        {{QStringLiteral("--version")}, false, false, 0, false, true, ""},
        {{QStringLiteral("--no-splash"), QStringLiteral("--configure"), QStringLiteral("-v")}, true, true, 1, false, false, ""},
        {{QStringLiteral("--bogus")}, false, false, 0, false, false, "unknown option '--bogus'"},
        {{QStringLiteral("-vvv")}, false, false, 0, false, false, "unknown option '-vvv'"},
        {{QStringLiteral("file.kpo")}, false, false, 0, false, false, "unexpected argument 'file.kpo'"},
        // The first mistake is named; --help beside it is still seen.
        {{QStringLiteral("-x"), QStringLiteral("-y"), QStringLiteral("--help")}, false, false, 0, true, false, "unknown option '-x'"},
        {{QStringLiteral("file.kpo"), QStringLiteral("--bogus")}, false, false, 0, false, false, "unexpected argument 'file.kpo'"},
        {{QStringLiteral("--bogus"), QStringLiteral("file.kpo")}, false, false, 0, false, false, "unknown option '--bogus'"},
        // Whole words after one dash or two, never bundles of letters.
        {{QStringLiteral("-configure"), QStringLiteral("--vv")}, true, false, 2, false, false, ""},
        {{QStringLiteral("-vh")}, false, false, 0, false, false, "unknown option '-vh'"},
        // The option is still seen; the mistake ends the program all the same.
        {{QStringLiteral("-v"), QStringLiteral("--configure=yes")}, true, false, 1, false, false,
         "'--configure=yes': '--configure' takes no value"},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, false, false, 0, true, true, ""},
        // After "--" nothing is an option.
        {{QStringLiteral("--no-splash"), QStringLiteral("--"), QStringLiteral("--configure")}, false, true, 0, false, false,
         "unexpected argument '--configure'"},
    };
    for (const Case &C : Cases) {
        // Every field is checked for every case, so each case also proves that the options it does
        // not give stay at their defaults.
        const TStartOptions O = ParseStartOptions(C.Arguments);
        const std::string Where = C.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(O.Configure, C.Configure) << Where;
        EXPECT_EQ(O.NoSplash, C.NoSplash) << Where;
        EXPECT_EQ(O.Verbosity, C.Verbosity) << Where;
        EXPECT_EQ(O.Help, C.Help) << Where;
        EXPECT_EQ(O.Version, C.Version) << Where;
        // An empty expected string means the parse found no error.
        EXPECT_EQ(O.Error, QLatin1String(C.Error)) << Where;
    }
}

TEST(StartOptions, UsageNamesEveryOption)
{
    const QString Usage = StartUsageText();
    // The pieces are checked as they appear in the text, with short and long forms paired as "-v,
    // --verbose".
    for (const char *Option : {"--configure", "--no-splash", "-v, --verbose", "-vv", "-h, --help", "--version"})
        EXPECT_TRUE(Usage.contains(QLatin1String(Option))) << Option;
}

TEST(StartOptions, VerbosityGivesTheLogRulesOfTheCommandLineClient)
{
    // Level 0 gives no rules, leaving the default filter; levels 1 and 2 turn on info and debug
    // output for every category under the program's prefix.
    EXPECT_EQ(LogFilterRules(0), QString());
    EXPECT_EQ(LogFilterRules(1), QStringLiteral("kesto.*.info=true"));
    EXPECT_EQ(LogFilterRules(2), QStringLiteral("kesto.*.debug=true"));
}

TEST(StartOptions, TimeSinceProcessStartIsKnown)
{
    // Only checks that the value can be read and is not negative.
    EXPECT_GE(MillisecondsSinceProcessStart(), 0);
}
