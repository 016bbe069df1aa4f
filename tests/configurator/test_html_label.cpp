/*
 * Checks that HtmlLabelToRichText turns label markup into a fixed subset of rich text. Each
 * LabelCase pairs an input with the exact string expected, and the parameterised suite runs the
 * cases one by one, naming each run after its case. A last test feeds the converter the notice
 * that HelpLabelText builds when the folder it is given holds no help text.
 */
#include "umcHelpText.h"
#include "umcHtmlLabel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace kesto::configurator;

namespace {

// One conversion: name labels the run and its failure output, markup is the input and richText the
// exact expected result. Both strings are UTF-16 literals read by QString::fromUtf16, so each
// needs its terminating null.
struct LabelCase {
    const char *name;
    const char16_t *markup;
    const char16_t *richText;
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }

class HtmlLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(HtmlLabelTest, ConvertsToTheRenderedSubset)
{
    const LabelCase &c = GetParam();
    // Whole strings are compared, so any extra or missing space, tag or entity in the output fails
    // the case.
    EXPECT_EQ(HtmlLabelToRichText(QString::fromUtf16(c.markup)), QString::fromUtf16(c.richText));
}

// The last argument names each generated test after LabelCase::name, so names must be unique and
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Markup, HtmlLabelTest,
    ::testing::Values(
        // The lines of a help.dat section inside the shadow markup.
        LabelCase{"HelpFileSection", u"<SHAD>Line one\r\nLine two\r\n<BR></SHAD>", u"Line one<br />Line two<br /><br />"},
        LabelCase{"LoneLineFeeds", u"a\nb\rc", u"a<br />b<br />c"},
        LabelCase{"TagsInAnyCase", u"<b>x</B><Br><bR/>", u"<b>x</b><br /><br />"},
        LabelCase{"ColourKept", u"<FONT color=\"#FF0000\">red</FONT>", u"<font color=\"#FF0000\">red</font>"},
        LabelCase{"ColourUnquotedAndNamed", u"<font COLOR=clNavy>n</font><font color='Green'>g</font>",
                  u"<font color=\"navy\">n</font><font color=\"green\">g</font>"},
        LabelCase{"OtherFontAttributesDropped", u"<FONT color=\"#0f0\" size=\"9\" style=\"x\">t</FONT>", u"<font color=\"#0f0\">t</font>"},
        LabelCase{"BadColourKeepsTextOnly", u"<font color=\"red;background:url(x)\">t</font>", u"t"},
        LabelCase{"Nested", u"<B>bold <I>both <U>all</U></I></B>", u"<b>bold <i>both <u>all</u></i></b>"},
        LabelCase{"MisnestedIsRenested", u"<B>bold <I>both</B> italic</I>", u"<b>bold <i>both</i></b><i> italic</i>"},
        LabelCase{"UnclosedClosedAtEnd", u"<b><i>open", u"<b><i>open</i></b>"},
        LabelCase{"StrayEndTagDropped", u"</i>x</font>", u"x"},
        LabelCase{"Paragraph", u"<P>one</P><p>two", u"<p>one</p><p>two</p>"},
        LabelCase{"UnknownTagsDroppedTextKept", u"<IMG src=\"a.png\">before<SCRIPT>alert(1)</SCRIPT><table><tr>after",
                  u"beforealert(1)after"},
        LabelCase{"LessThanInText", u"a < b && c > d", u"a &lt; b &amp;&amp; c &gt; d"},
        LabelCase{"UnfinishedTagIsText", u"x <b y", u"x &lt;b y"},
        LabelCase{"QuoteInText", u"say \"hi\"", u"say &quot;hi&quot;"},
        LabelCase{"Entities", u"&amp;&lt;&gt;&quot;&copy;&#65;&#x42;&nbsp;", u"&amp;&lt;&gt;&quot;\u00A9AB\u00A0"},
        LabelCase{"UnknownEntityIsText", u"&bogus; &#xD800; & x", u"&amp;bogus; &amp;#xD800; &amp; x"},
        LabelCase{"EntityCannotMakeATag", u"&lt;b&gt;x", u"&lt;b&gt;x"},
        LabelCase{"WebLink", u"<A href=\"https://example.com/a?b=1&c=2\">site</A>",
                  u"<a href=\"https://example.com/a?b=1&amp;c=2\">site</a>"},
        LabelCase{"MailLink", u"<a href=mailto:help@example.com>mail</a>", u"<a href=\"mailto:help@example.com\">mail</a>"},
        LabelCase{"FileLinkIsText", u"<a href=\"file:///etc/passwd\">f</a>", u"f"},
        LabelCase{"ScriptLinkIsText", u"<a href=\"javascript:alert(1)\">j</a>", u"j"},
        LabelCase{"LinkWithoutAddressIsText", u"<a name=\"x\">n</a>", u"n"}),
    [](const ::testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

// The red notice of a form without help text keeps its colour and shows the quotes as text.
TEST(HtmlLabel, FallbackNoticeIsRed)
{
    // An empty temporary folder gives HelpLabelText nothing to read, so it falls back to its
    // notice; the assert stops the test if the folder could not be made.
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // Besides the colour and the quotes, the expected string shows that the notice's trailing line
    // break comes out as a <br /> tag.
    EXPECT_EQ(HtmlLabelToRichText(kesto::HelpLabelText(QStringLiteral("fmActionWildCard"), empty.path())),
              QStringLiteral("<font color=\"#FF0000\">Could not retrieve help text for &quot;fmActionWildCard&quot;.</font><br />"));
}

} // namespace
