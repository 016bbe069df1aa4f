/*
 * Colours each line of a command text in one left-to-right scan. A # starts a comment to the end
 * of the line, single quotes mark quoted text, digit runs and 0x hex literals are numbers, and
 * delimiter characters are coloured one at a time. Each line is styled alone, with no state
 * carried between blocks, so a quote never continues onto the next line. Words are skipped whole,
 * which leaves digits inside identifiers uncoloured.
 */
#include "fmcCommandStyler.h"

namespace kesto::configurator {

namespace {

QTextCharFormat Coloured(Qt::GlobalColor Colour)
{
    QTextCharFormat Format;
    Format.setForeground(QColor(Colour));
    return Format;
}

bool IsWordChar(QChar C)
{
    return C.isLetterOrNumber() || C == QLatin1Char('_');
}

bool IsHexDigit(QChar C)
{
    // toLower folds A-F, so 0xFF and 0xff both count.
    return C.isDigit() || (C.toLower() >= QLatin1Char('a') && C.toLower() <= QLatin1Char('f'));
}

} // namespace

const QString TCommandTextStyler::Delimiters = QStringLiteral(" ,;:.(){}[]=-*/^%<>#");

TCommandTextStyler::TCommandTextStyler(QTextDocument *Document) : QSyntaxHighlighter(Document) {}

QTextCharFormat TCommandTextStyler::CommentFormat()
{
    QTextCharFormat Format = Coloured(Qt::darkBlue); // navy
    Format.setFontItalic(true);
    return Format;
}

QTextCharFormat TCommandTextStyler::NumberFormat()
{
    QTextCharFormat Format = Coloured(Qt::magenta); // fuchsia
    Format.setFontWeight(QFont::Bold);
    return Format;
}

QTextCharFormat TCommandTextStyler::QuoteFormat()
{
    return Coloured(Qt::blue);
}

QTextCharFormat TCommandTextStyler::DelimiterFormat()
{
    return Coloured(Qt::red);
}

void TCommandTextStyler::highlightBlock(const QString &Text)
{
    const int Length = int(Text.size());
    int At = 0;
    while (At < Length) {
        const QChar C = Text.at(At);
        // A # inside quotes never reaches this check, because a quoted run is skipped whole; 'a#b'
        // keeps the quote colour.
        if (C == QLatin1Char('#')) {
            setFormat(At, Length - At, CommentFormat());
            return;
        }
        if (C == QLatin1Char('\'')) {
            // An unclosed quote runs to the end of the line.
            const int Close = int(Text.indexOf(QLatin1Char('\''), At + 1));
            const int End = Close < 0 ? Length : Close + 1;
            setFormat(At, End - At, QuoteFormat());
            At = End;
            continue;
        }
        if (C.isDigit()) {
            int End = At + 1;
            // A hex number needs 0, then x or X, then at least one hex digit. 0x1F is one
            // 4-character number, while a lone 0x colours only the 0, and the x is then skipped as
            // a word.
            if (C == QLatin1Char('0') && End + 1 < Length && Text.at(End).toLower() == QLatin1Char('x')
                && IsHexDigit(Text.at(End + 1))) {
                // Steps over the x; the loop then takes the hex digits, the first of which was
                // checked above.
                End += 1;
                while (End < Length && IsHexDigit(Text.at(End)))
                    ++End;
            } else {
                while (End < Length && Text.at(End).isDigit())
                    ++End;
            }
            setFormat(At, End - At, NumberFormat());
            At = End;
            continue;
        }
        if (IsWordChar(C)) {
            // Digits inside a word are part of the word, not a number.
            while (At < Length && IsWordChar(Text.at(At)))
                ++At;
            continue;
        }
        // In a-1 the - is coloured as a delimiter, and the 1 after it then starts a number.
        if (Delimiters.contains(C))
            setFormat(At, 1, DelimiterFormat());
        ++At;
    }
}

} // namespace kesto::configurator
