// Colouring of a voice command's text: comments, numbers, quoted text and delimiters.
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace kesto::configurator {

class TCommandTextStyler : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit TCommandTextStyler(QTextDocument *Document);

    // The characters drawn as delimiters.
    static const QString Delimiters;

    static QTextCharFormat CommentFormat();
    static QTextCharFormat NumberFormat();
    static QTextCharFormat QuoteFormat();
    static QTextCharFormat DelimiterFormat();

protected:
    void highlightBlock(const QString &Text) override;
};

} // namespace kesto::configurator
