/*
 * Tests the text form of the command database, written by WriteCommandDB and read by
 * ReadCommandDB. Small helpers build commands and lists and read text into a fresh list. The tests
 * fix the exact bytes the writer gives for a sample, for an empty list and for fields it leaves
 * out. They also check how string values are split into quoted pieces, character codes and lines
 * of at most 64 characters. Other tests cover how loosely the reader takes layout and which bad
 * inputs fail with an error that names the line.
 */
#include "umcCommandDB.h"

#include "TestCaseName.h"
#include "umcExceptions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

using namespace kesto::configurator;

namespace {

// Lines end in CR LF and nest by two spaces. The last item closes with "end>" on its own line, and
// an item with an empty Description omits that line.
const QByteArray Example =
    "object TCommandDB\r\n"
    "  Commands = <\r\n"
    "    item\r\n"
    "      CommandName = 'Next Field'\r\n"
    "      CommandID = 1\r\n"
    "      Description = 'Jump to the next field'\r\n"
    "      CommandType = ctHeardword\r\n"
    "    end>\r\n"
    "end\r\n";

TDeviceCommand command(const QString &name, qint32 id, TDeviceCommandType type = ctHeardword)
{
    TDeviceCommand c;
    c.CommandName = name;
    c.CommandID = id;
    c.CommandType = type;
    return c;
}

// Each command goes in through Add and then Assign, so the identifier Add picked is overwritten by
// the given one.
TDeviceCommands listOf(std::initializer_list<TDeviceCommand> commands)
{
    TDeviceCommands list;
    for (const TDeviceCommand &c : commands)
        list.Add()->Assign(c);
    return list;
}

// Reads into a new empty list. Any error from ReadCommandDB passes straight to the caller.
TDeviceCommands read(const QByteArray &text)
{
    TDeviceCommands list;
    ReadCommandDB(text, list);
    return list;
}

TEST(CommandDBText, ExampleIsWrittenByteForByteAndReadBack)
{
    TDeviceCommand next = command(QStringLiteral("Next Field"), 1);
    next.Description = QStringLiteral("Jump to the next field");
    const TDeviceCommands list = listOf({next});

    EXPECT_EQ(WriteCommandDB(list), Example);
    const TDeviceCommands back = read(Example);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(*back.GetItem(0), next);
}

TEST(CommandDBText, EmptyListIsWrittenAsEmptyBrackets)
{
    EXPECT_EQ(WriteCommandDB(TDeviceCommands()), QByteArray("object TCommandDB\r\n  Commands = <>\r\nend\r\n"));
    EXPECT_EQ(read("object TCommandDB\r\n  Commands = <>\r\nend\r\n").Count(), 0);
}

TEST(CommandDBText, EmptyStringsAreOmittedAndIdAndTypeAlwaysWritten)
{
    // A nameless command with identifier 0 still gets its CommandID and CommandType lines; only
    // the empty string fields are left out. A negative identifier is written as a plain signed
    // number.
    const TDeviceCommands list = listOf({command(QString(), 0), command(QStringLiteral("b"), -4, ctString)});
    EXPECT_EQ(WriteCommandDB(list), QByteArray("object TCommandDB\r\n"
                                               "  Commands = <\r\n"
                                               "    item\r\n"
                                               "      CommandID = 0\r\n"
                                               "      CommandType = ctHeardword\r\n"
                                               "    end\r\n"
                                               "    item\r\n"
                                               "      CommandName = 'b'\r\n"
                                               "      CommandID = -4\r\n"
                                               "      CommandType = ctString\r\n"
                                               "    end>\r\n"
                                               "end\r\n"));
}

TEST(CommandDBText, EveryFieldAndTypeRoundTrips)
{
    TDeviceCommands list;
    // One command per type, each with every string field set, including a CR LF inside
    // CommandText.
    for (TDeviceCommandType type : {ctHeardword, ctKeystrokes, ctScript, ctString}) {
        TDeviceCommand *c = list.Add();
        c->CommandName = QStringLiteral("name %1").arg(int(type));
        c->Description = QStringLiteral("description");
        c->CommandText = QStringLiteral("line one\r\nline two");
        c->CommandWindow = QStringLiteral("Notepad");
        c->CommandType = type;
    }
    EXPECT_EQ(read(WriteCommandDB(list)), list);
}

// One string value: how it is written after "CommandText = ", and that it reads back.
struct StringCase {
    std::string name;
    QString value;
    QByteArray written;
};

void PrintTo(const StringCase &c, std::ostream *os) { *os << c.name; }

class CommandDBStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(CommandDBStrings, WrittenAsPiecesAndReadBack)
{
    TDeviceCommand c = command(QStringLiteral("x"), 1);
    c.CommandText = GetParam().value;
    const TDeviceCommands list = listOf({c});
    const QByteArray text = WriteCommandDB(list);

    // Matching up to the next property's indentation also checks where a split value starts and
    // ends.
    EXPECT_TRUE(text.contains("\r\n      CommandText = " + GetParam().written + "\r\n      CommandType")) << text.constData();
    const TDeviceCommands back = read(text);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetItem(0)->CommandText, GetParam().value);
}

// A63 plus one code fills a piece exactly to 64 characters. A64 is the longest value that fits in
// one piece.
const QString A63(63, QLatin1Char('a'));
const QString A64(64, QLatin1Char('a'));

// Plain characters stay inside quotes. The apostrophe, CR, LF, tab and the non-ASCII characters
// here become #codes with their decimal UTF-16 value, and a code needs no quotes. A character
// outside the basic plane becomes two codes. A 64-character value stays on the property line. At
// 65, the value moves to new lines indented eight spaces, 64 characters per piece, joined by " +".
INSTANTIATE_TEST_SUITE_P(
    Values, CommandDBStrings,
    ::testing::Values(
        StringCase{"apostrophe", QStringLiteral("Don't"), "'Don'#39't'"},
        StringCase{"two_lines", QStringLiteral("first\r\nsecond"), "'first'#13#10'second'"},
        StringCase{"codes_only", QStringLiteral("\t"), "#9"},
        StringCase{"e_acute_and_euro", QStringLiteral("caf\u00e9 5\u20ac"), "'caf'#233' 5'#8364"},
        StringCase{"surrogate_pair", QString::fromUtf8("a\xF0\x9F\x98\x80"), "'a'#55357#56832"},
        StringCase{"sixty_four", A64, "'" + A64.toLatin1() + "'"},
        StringCase{"sixty_five", A64 + QLatin1Char('b'), "\r\n        '" + A64.toLatin1() + "' +\r\n        'b'"},
        // the 64th character is a code, which counts as one
        StringCase{"code_ends_first_piece", A63 + QStringLiteral("\u00e9bc"),
                   "\r\n        '" + A63.toLatin1() + "'#233 +\r\n        'bc'"}),
    CaseName<StringCase>);

TEST(CommandDBText, LongStringsAreCutIntoLinesOfAtMostSixtyFourCharacters)
{
    QString value;
    for (int i = 0; i < 200; ++i)
        value += i % 50 == 7 ? QChar(u'\'') : QChar(char16_t(u'a' + i % 26));
    TDeviceCommand c = command(QStringLiteral("x"), 1);
    c.CommandText = value;
    const QByteArray text = WriteCommandDB(listOf({c}));

    const TDeviceCommands back = read(text);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetItem(0)->CommandText, value);
    // 200 characters: three full lines of 64 and one of 8
    const qsizetype start = text.indexOf("CommandText = \r\n") + 16;
    const QList<QByteArray> lines = text.mid(start, text.indexOf("      CommandType") - start).split('\n');
    ASSERT_EQ(lines.size(), 5); // the last split is after the final line end
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].startsWith("        '")) << lines[i].constData();
        // Only the first three lines go on with " +". Splitting on '\n' leaves each line's CR at
        // its end.
        EXPECT_EQ(lines[i].endsWith(" +\r"), i < 3) << lines[i].constData();
    }
}

TEST(CommandDBText, ReaderTakesAnyOrderLayoutAndContinuations)
{
    // The reader ignores line breaks, tabs and indentation. It takes several properties on one
    // line, in any order, and a lowercase property name. It joins pieces with or without " +" and
    // reads a doubled apostrophe inside quotes as one apostrophe. Blank lines after the final end
    // are accepted.
    const TDeviceCommands list = read("object TCommandDB Commands=<item\n"
                                      "\tCommandType = ctScript\n"
                                      "CommandText = 'one' +\n"
                                      "      'two'#13#10 + #55357#56832'''q'''\n"
                                      "  commandid = 42 CommandName='n' end\n"
                                      "item end>\n"
                                      "end\n\n");
    ASSERT_EQ(list.Count(), 2);
    TDeviceCommand first = command(QStringLiteral("n"), 42, ctScript);
    // Traced: 'one' + 'two' gives "onetwo" and #13#10 adds CR LF. The two surrogate codes make one
    // character. '''q''' adds an apostrophe, q and another apostrophe.
    first.CommandText = QString::fromUtf8("onetwo\r\n\xF0\x9F\x98\x80'q'");
    EXPECT_EQ(*list.GetItem(0), first);
    EXPECT_EQ(*list.GetItem(1), TDeviceCommand()); // missing properties keep the defaults
}

// Bad input: the error names the line, and the items read before it stay.
struct BadCase {
    std::string name;
    QByteArray text;
    int line;
    int itemsKept;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class CommandDBBadText : public ::testing::TestWithParam<BadCase> {};

TEST_P(CommandDBBadText, FailsNamingTheLine)
{
    // The list starts with an item named "old" that no case keeps, so reading clears the list
    // first. It then keeps each item completed before the error, but not the item it failed
    // inside.
    TDeviceCommands list = listOf({command(QStringLiteral("old"), 9)});
    try {
        ReadCommandDB(GetParam().text, list);
        FAIL() << "no error";
    } catch (const kesto::Exception &e) {
        // The message starts with "Line N: ", counting lines from 1.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Line %1: ").arg(GetParam().line))) << e.Message().toStdString();
    }
    EXPECT_EQ(list.Count(), GetParam().itemsKept);
    if (GetParam().itemsKept > 0) {
        EXPECT_EQ(list.GetItem(0)->CommandName, QStringLiteral("kept"));
    }
}

const QByteArray Head = "object TCommandDB\r\n  Commands = <\r\n    item\r\n      CommandName = 'kept'\r\n    end\r\n    item\r\n";

INSTANTIATE_TEST_SUITE_P(
    Values, CommandDBBadText,
    ::testing::Values(
        BadCase{"empty", "", 1, 0},
        BadCase{"other_class", "object TForm\r\nend\r\n", 1, 0},
        BadCase{"unknown_property", Head + "      CommandKey = 'x'\r\n    end>\r\nend\r\n", 7, 1},
        BadCase{"unknown_database_property", "object TCommandDB\r\n  Items = <>\r\nend\r\n", 2, 0},
        BadCase{"string_for_integer", Head + "      CommandID = '1'\r\n", 7, 1},
        BadCase{"integer_too_large", Head + "      CommandID = 2147483648\r\n", 7, 1},
        BadCase{"bad_enum", Head + "      CommandType = ctMacro\r\n", 7, 1},
        BadCase{"integer_for_enum", Head + "      CommandType = 1\r\n", 7, 1},
        BadCase{"unterminated_string", Head + "      CommandName = 'abc\r\n'\r\n", 7, 1},
        BadCase{"code_too_large", Head + "      CommandName = #65536\r\n", 7, 1},
        BadCase{"plus_without_string", Head + "      CommandName = 'a' +\r\n    end>\r\n", 8, 1},
        BadCase{"nested_object", Head + "      object TCommandDB\r\n", 7, 1},
        BadCase{"item_inside_item", Head + "    item\r\n", 7, 1},
        BadCase{"missing_final_end", Head + "    end>\r\n", 8, 2},
        BadCase{"missing_close", Head + "    end\r\nend\r\n", 8, 2},
        BadCase{"garbage_after_end", Head + "    end>\r\nend\r\nx", 9, 2},
        BadCase{"stray_character", Head + "      CommandID = 1;\r\n", 7, 1}),
    CaseName<BadCase>);

} // namespace
