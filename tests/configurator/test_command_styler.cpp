/*
 * Tests TCommandTextStyler, the highlighter that formats command text. FormatLetters runs the
 * styler over a one-line document and turns the format ranges it set into one letter per
 * character, so each case compares the expected pattern as a plain string. One test checks the
 * colours, weight and italics of the four formats; the other checks which characters of sample
 * lines get which format.
 */
#include "fmcCommandStyler.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace kesto::configurator;

namespace {

// One letter per character for the format it is drawn with: '.' plain, 'r' delimiter,
// 'q' quoted text, 'n' number, 'c' comment, '?' anything else.
std::string FormatLetters(const QString &Line)
{
    // The styler is attached to the document before the text is set; rehighlight then forces a
    // full pass now, so the formats are present when the layout is read.
    QTextDocument Document;
    TCommandTextStyler Styler(&Document);
    Document.setPlainText(Line);
    Styler.rehighlight();
    // Every character starts as '.', so characters covered by no format range stay plain.
    QString Letters(Line.size(), QLatin1Char('.'));
    const struct {
        QChar Letter;
        QTextCharFormat Format;
    } Known[] = {{QLatin1Char('r'), TCommandTextStyler::DelimiterFormat()},
                 {QLatin1Char('q'), TCommandTextStyler::QuoteFormat()},
                 {QLatin1Char('n'), TCommandTextStyler::NumberFormat()},
                 {QLatin1Char('c'), TCommandTextStyler::CommentFormat()}};
    // The highlighter's formats end up in the first block's layout; a range whose format matches
    // none of the four becomes '?', so any stray format fails the comparison.
    for (const QTextLayout::FormatRange &Range : Document.firstBlock().layout()->formats()) {
        QChar Letter = QLatin1Char('?');
        for (const auto &K : Known)
            if (Range.format == K.Format)
                Letter = K.Letter;
        for (int At = Range.start; At < Range.start + Range.length; ++At)
            Letters[At] = Letter;
    }
    return Letters.toStdString();
}

} // namespace

TEST(CommandTextStyler, FormatsHaveTheDescribedColoursAndStyles)
{
    EXPECT_EQ(TCommandTextStyler::CommentFormat().foreground().color(), QColor(0x00, 0x00, 0x80));
    EXPECT_TRUE(TCommandTextStyler::CommentFormat().fontItalic());
    EXPECT_EQ(TCommandTextStyler::NumberFormat().foreground().color(), QColor(0xFF, 0x00, 0xFF));
    EXPECT_EQ(TCommandTextStyler::NumberFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(TCommandTextStyler::QuoteFormat().foreground().color(), QColor(0x00, 0x00, 0xFF));
    EXPECT_EQ(TCommandTextStyler::DelimiterFormat().foreground().color(), QColor(0xFF, 0x00, 0x00));
}

// In "Key2 0x 7" the digit inside a word stays plain and "0x" without hex digits marks only the 0
// as a number; quotes run to the line end when unclosed, and '#' inside quotes starts no comment.
TEST(CommandTextStyler, LinesGetTheirFormatRanges)
{
    const struct {
        const char *Line;
        const char *Letters;
    } Cases[] = {
        {"Send('ab', 0x1F, 42) # go", "....rqqqqrrnnnnrrnnrrcccc"},
        {"Key2 0x 7", "....rn.rn"},
        {"'open # not a comment' x", "qqqqqqqqqqqqqqqqqqqqqqr."},
        {"'unclosed, still quoted", "qqqqqqqqqqqqqqqqqqqqqqq"},
        {"a=b-c*d/e^f%g<h>i", ".r.r.r.r.r.r.r.r."},
        {"{x}[y];z:w.v", "r.rr.rr.r.r."},
        {"0XFF 0x12ab", "nnnnrnnnnnn"},
        {"# whole line", "cccccccccccc"},
        {"plain", "....."},
    };
    // Each case must cover every character, including spaces, which come out as delimiters.
    for (const auto &C : Cases)
        EXPECT_EQ(FormatLetters(QString::fromUtf8(C.Line)), std::string(C.Letters)) << C.Line;
}
