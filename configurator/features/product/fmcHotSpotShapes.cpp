/*
 * Reads a device picture's SVG with a streaming reader and counts element depth to find the group
 * with id "hotspots" directly inside the root. Each direct child of that group becomes an outline
 * keyed by its id. Shape picks the outline by element name, and Polygon turns a points list into a
 * closed path. Nothing is drawn.
 */
#include "fmcHotSpotShapes.h"

#include <QPolygonF>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace kesto::configurator {

namespace {

using L1 = QLatin1StringView;

double Number(const QXmlStreamAttributes &a, L1 name)
{
    // An absent or non-numeric attribute gives 0.
    return a.value(name).toDouble();
}

QPainterPath Polygon(QStringView points)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // Whitespace and commas both separate, so "0,0 10,0 10,10" gives six numbers.
    const QStringList parts = points.toString().split(separators, Qt::SkipEmptyParts);
    QPolygonF polygon;
    // Numbers are read in x,y pairs, and an odd last number is dropped: five numbers give two
    // points.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        polygon << QPointF(parts[i].toDouble(), parts[i + 1].toDouble());
    QPainterPath path;
    // Fewer than three points give an empty path, which ReadHotSpotShapes skips.
    if (polygon.size() >= 3) {
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    return path;
}

QPainterPath Shape(QStringView kind, const QXmlStreamAttributes &a)
{
    QPainterPath path;
    if (kind == u"polygon") {
        path = Polygon(a.value(L1("points")));
    } else if (kind == u"rect") {
        const QRectF r(Number(a, L1("x")), Number(a, L1("y")),
                       Number(a, L1("width")), Number(a, L1("height")));
        // An absent ry takes rx's value, and the other way round.
        double rx = Number(a, L1("rx")), ry = Number(a, L1("ry"));
        if (!a.hasAttribute(L1("ry"))) ry = rx;
        if (!a.hasAttribute(L1("rx"))) rx = ry;
        // Corners are rounded only when both radii are positive: rx="4" with ry="0" gives a plain
        // rectangle.
        if (rx > 0 && ry > 0)
            path.addRoundedRect(r, rx, ry);
        else
            path.addRect(r);
    } else if (kind == u"circle") {
        const double r = Number(a, L1("r"));
        path.addEllipse(QPointF(Number(a, L1("cx")), Number(a, L1("cy"))), r, r);
    } else if (kind == u"ellipse") {
        path.addEllipse(QPointF(Number(a, L1("cx")), Number(a, L1("cy"))),
                        Number(a, L1("rx")), Number(a, L1("ry")));
    }
    return path;
}

} // namespace

QHash<QString, QPainterPath> ReadHotSpotShapes(const QByteArray &svg)
{
    QHash<QString, QPainterPath> shapes;
    QXmlStreamReader xml(svg);
    int depth = 0;          // 1 = children of <svg>
    int groupDepth = -1;    // depth of the hot-spot group's children while inside it
    // atEnd also turns true on a read error, so a malformed file stops the loop with the shapes
    // found so far.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attrs = xml.attributes();
            // The root start element is read at depth 0, so depth 1 means a direct child of the
            // root. A "hotspots" group nested any deeper is not used.
            if (depth == 1 && xml.name() == u"g" && attrs.value(L1("id")) == u"hotspots") {
                groupDepth = depth + 1;
            } else if (depth == groupDepth) {
                const QString id = attrs.value(L1("id")).toString();
                const QPainterPath path = Shape(xml.name(), attrs);
                // An element with no id or no outline is skipped. A repeated id replaces the
                // earlier outline.
                if (!id.isEmpty() && !path.isEmpty())
                    shapes.insert(id, path);
            }
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            // Example: the group opens at depth 1 and its children at 2; its end tag brings depth
            // back to 1, below 2, so reading stops.
            if (groupDepth >= 0 && depth < groupDepth)
                groupDepth = -1;
        }
    }
    return shapes;
}

} // namespace kesto::configurator
