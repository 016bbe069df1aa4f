// The help panel's markup from help.dat as a user or a package may leave it: turning it into
// the label's rich text never crashes or hangs, and only the allowed tags come out, well
// nested, with links to web and mail addresses only.
#include "umcHtmlLabel.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString markup = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString out = kesto::configurator::HtmlLabelToRichText(markup);

    static const QRegularExpression tag(QStringLiteral(
        R"(\G<(?:(br) />|(b|i|u|p)>|/(b|i|u|p|font|a)>|(font) color="[^"<>&]*">|(a) href="(?:https?|mailto):[^"<>]*">))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList open;
    for (qsizetype at = out.indexOf(QLatin1Char('<')); at >= 0; at = out.indexOf(QLatin1Char('<'), at + 1)) {
        const QRegularExpressionMatch m = tag.match(out, at);
        if (!m.hasMatch())
            std::abort(); // markup the label would render that the subset does not have
        if (!m.captured(2).isEmpty())
            open << m.captured(2);
        else if (!m.captured(4).isEmpty())
            open << m.captured(4);
        else if (!m.captured(5).isEmpty())
            open << m.captured(5);
        else if (!m.captured(3).isEmpty() && (open.isEmpty() || open.takeLast() != m.captured(3)))
            std::abort(); // a closing tag that closes nothing or the wrong element
    }
    if (!open.isEmpty())
        std::abort();
    return 0;
}
