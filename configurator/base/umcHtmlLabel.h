// The help texts' label markup as the rich text a QLabel renders. The markup is a small HTML
// subset (<SHAD>, <BR>, <FONT color>, <B>, <I>, <U>, <A href>, <P>, entities; tag names and
// attribute names in any case). Only that subset comes out: a known tag becomes its Qt form,
// an unknown tag is dropped with its text kept, and anything else that looks like markup is
// shown as text, so a help.dat cannot put images, tables, styles or file links on a panel.
#pragma once

#include <QString>

namespace kesto::configurator {

// Qt rich text for Markup, always well nested:
// - <SHAD> (shadowed text) shows as plain text: Qt's rich text has no text shadow.
// - <FONT> keeps its colour only (#rgb, #rrggbb, a colour name, or a "cl" name as clRed).
// - <A href> keeps links to http, https and mailto addresses; other links become plain text.
// - A line end in the text is a line break, so the lines of a help.dat section stay lines.
QString HtmlLabelToRichText(const QString &Markup);

} // namespace kesto::configurator
