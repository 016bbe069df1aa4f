/*
 * Tests HelpText, which gives a form's help text from help.dat in a given folder, and
 * HelpLabelText, which wraps that same text as <SHAD>text<BR></SHAD>. A section starts at a line
 * that is exactly "[form]" in any letter case. It runs to the next line starting with "[" or to
 * the end of the file, and each kept line is given back ending in CRLF. When no section matches,
 * the text comes from a built-in table, looked up case-insensitively; a form missing from both
 * gets a red notice naming it. The last test runs every form with a help panel against the shipped
 * help.dat.
 */
#include "umcHelpText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace kesto;

namespace {

// The notice quotes the form name as it was asked for and wraps the whole sentence in a red FONT
// tag.
const std::string Red =
    "<FONT color=\"#FF0000\">Could not retrieve help text for \"fmActionWildCard\".</FONT>";

// Expected text uses CRLF after every kept line, including a last line that had no newline in the
// file.
struct HelpCase {
    const char *name;
    std::optional<std::string> file;   // contents of help.dat; none: no file
    const char *form;
    std::string text;                  // expected help text
};

void PrintTo(const HelpCase &c, std::ostream *os) { *os << c.name; }

class HelpTextTest : public ::testing::TestWithParam<HelpCase> {};

// Each case gets a fresh temporary folder, so no help.dat leaks from one case into another.
TEST_P(HelpTextTest, GivesSectionOrBuiltInText)
{
    const HelpCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (c.file) {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("help.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The whole content must be written byte for byte, or the case would test a truncated
        // file.
        ASSERT_EQ(f.write(c.file->data(), qint64(c.file->size())), qint64(c.file->size()));
    }
    const QString form = QString::fromUtf8(c.form);
    EXPECT_EQ(HelpText(form, dir.path()).toStdString(), c.text);
    // The label text is the plain text plus a trailing <BR>, wrapped in one SHAD pair, even for
    // the red notice and for empty text.
    EXPECT_EQ(HelpLabelText(form, dir.path()).toStdString(), "<SHAD>" + c.text + "<BR></SHAD>");
}

// A trailing blank on the header line also breaks the match. An empty section gives "" rather than
// a fallback, even when its header is the file's last line. A line " [not an end]" stays in the
// section, while "[ends here" ends it without a closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelpTextTest,
    ::testing::Values(
        HelpCase{"UpperCaseHeaderMatches", "[FMACTIONLED]\nLine one\nLine two\n[fmActionMouse]\n",
                 "fmActionLed", "Line one\r\nLine two\r\n"},
        HelpCase{"CrLfLinesAreAccepted", "[FMACTIONLED]\r\nLine one\r\nLine two\r\n[fmActionMouse]\r\n",
                 "fmActionLed", "Line one\r\nLine two\r\n"},
        HelpCase{"LastSectionRunsToEndOfFile", "[a]\nx\n[fmActionMouse]\n<B>Mouse</B>\nlast",
                 "fmActionMouse", "<B>Mouse</B>\r\nlast\r\n"},
        HelpCase{"BlankBeforeBracketDoesNotMatch", " [fmActionLed]\nLine one\n", "fmActionLed",
                 "Led Action Help..."},
        HelpCase{"BlankAfterBracketDoesNotMatch", "[fmActionLed] \nLine one\n", "fmActionLed",
                 "Led Action Help..."},
        HelpCase{"MissingFileGivesBuiltInText", std::nullopt, "fmActionMouse", "Mouse Action Help..."},
        HelpCase{"BuiltInTextsIgnoreCase", std::nullopt, "FMACTIONEDITOR", "Actions editor..."},
        HelpCase{"MissingSectionGivesBuiltInText", "[fmActionLed]\nx\n", "fmActionString",
                 "String action can process up to 256 characters of strings..."},
        HelpCase{"UnknownFormGivesRedText", std::nullopt, "fmActionWildCard", Red},
        HelpCase{"UnknownFormWithoutSectionGivesRedText", "[fmActionLed]\nx\n", "fmActionWildCard", Red},
        HelpCase{"EmptySectionGivesEmptyText", "[fmActionLed]\n[fmActionMouse]\nm\n", "fmActionLed", ""},
        HelpCase{"EmptySectionAtEndGivesEmptyText", "[fmActionMouse]\nm\n[fmActionLed]", "fmActionLed", ""},
        HelpCase{"FirstMatchingSectionWins", "[fmActionLed]\nfirst\n[FMACTIONLED]\nsecond\n", "fmActionLed",
                 "first\r\n"},
        HelpCase{"SectionEndsAtAnyLineStartingWithBracket",
                 "[fmActionLed]\nkept\n [not an end]\n[ends here\nlost\n", "fmActionLed",
                 "kept\r\n [not an end]\r\n"},
        HelpCase{"BlankLinesInsideSectionAreKept", "[fmActionLed]\none\n\ntwo\n", "fmActionLed",
                 "one\r\n\r\ntwo\r\n"}),
    [](const ::testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.name); });

// The whole built-in table, each under its form name.
TEST(HelpText, BuiltInTexts)
{
    // The folder stays empty, so every lookup below can only reach the built-in table.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Eight built-in entries; fmActionWildCard is absent, which is why it gets the red notice.
    const struct {
        const char *form;
        const char *text;
    } rows[] = {
        {"fmActionEditor", "Actions editor..."},
        {"fmActionKeyboard",
         "Keyboard action is designed to capture and produce a single key stroke along with its modifiers..."},
        {"fmActionLed", "Led Action Help..."},
        {"fmActionMouse", "Mouse Action Help..."},
        {"fmActionString", "String action can process up to 256 characters of strings..."},
        {"fmActionMacro", "Voice Command action send pre-recorded voice command to Dragon NaturallySpeaking as "
                          "if it was dictated into a live microphone..."},
        {"fmActionJoystick",
         "Joystick action is used to send message to a third party host application (such as EMR)..."},
        {"fmActionVolume", "Volume Action Help..."},
    };
    // The form name in the failure message shows which row differs.
    for (const auto &row : rows)
        EXPECT_EQ(HelpText(QString::fromUtf8(row.form), dir.path()).toStdString(), row.text) << row.form;
}

} // namespace

// Every form that places a help panel has its own text in the help.dat the program ships, not
// only the built-in placeholder or the red notice.
TEST(ShippedHelp, EveryFormWithAHelpPanelHasASection)
{
    // An empty folder gives the fallback for each form: the built-in text, or the red notice for
    // forms not in the table.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    for (const char *form : {"fmActionEditor", "fmActionKeyboard", "fmActionMouse", "fmActionJoystick", "fmActionString",
                             "fmActionLed", "fmActionVolume", "fmActionMacro", "fmActionWildCard", "fmActionDSP",
                             "fmActionNone", "fmProductDetails", "fmProductProps"}) {
        const QString name = QString::fromLatin1(form);
        // KESTO_SHIPPED_HELP_FOLDER is expanded as a string literal naming the folder that holds
        // the shipped help.dat.
        const QString shipped = HelpText(name, QStringLiteral(KESTO_SHIPPED_HELP_FOLDER));
        EXPECT_FALSE(shipped.isEmpty()) << form;
        // Equal texts would mean the shipped file has no section for this form and the lookup fell
        // back.
        EXPECT_NE(shipped, HelpText(name, empty.path())) << form << " has no section of its own";
    }
}
