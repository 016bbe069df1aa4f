/*
 * Writes results to standard output as UTF-8 text or indented JSON, writes progress lines to
 * standard error and flushes them at once, and lays out rows of cells as an aligned text table.
 */
#include "Output.h"

#include <algorithm>
#include <cstdio>

namespace kestoctl {

void out(const QString &text) { std::fputs(text.toUtf8().constData(), stdout); }
void outJson(const QJsonDocument &doc) { out(QString::fromUtf8(doc.toJson(QJsonDocument::Indented))); }

void progress(const QString &text)
{
    std::fprintf(stderr, "kestoctl: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

QString table(const QList<QStringList> &rows)
{
    // Widths grow to the longest row's column count, so rows of different lengths share one
    // layout.
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        // For example, rows {"ab","c"} and {"x"} give widths 2 and 1 and the lines "ab  c" and
        // "x", because a row's last cell is never padded.
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c]) + QStringLiteral("  ") : row[c];
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace kestoctl
