/*
 * Extracts named click regions from an SVG as QPainterPaths keyed by element id. ReadHotSpotShapes
 * walks the XML with a depth counter. It reads only the direct children of a <g id="hotspots">
 * that is itself a direct child of the root element. Shape turns each such child into geometry and
 * handles polygon, rect, circle and ellipse.
 */
#include "fmcHotSpotShapes.h"

#include <QPolygonF>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace kesto::configurator {

namespace {

double Number(const QXmlStreamAttributes &a, QLatin1StringView name)
{
    // A missing or non-numeric attribute reads as 0.
    return a.value(name).toDouble();
}

QPainterPath Polygon(QStringView points)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // Coordinates may be separated by commas, spaces or both; they are read in pairs, and a lone
    // last number is dropped.
    const QStringList parts = points.toString().split(separators, Qt::SkipEmptyParts);
    QPolygonF polygon;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        polygon << QPointF(parts[i].toDouble(), parts[i + 1].toDouble());
    QPainterPath path;
    // Fewer than three points give an empty path, which the reader then skips.
    if (polygon.size() >= 3) {
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    return path;
}

QPainterPath Shape(QStringView kind, const QXmlStreamAttributes &a)
{
    // Other element kinds, such as path or text, return an empty path and are ignored.
    QPainterPath path;
    if (kind == u"polygon") {
        path = Polygon(a.value(QLatin1StringView("points")));
    } else if (kind == u"rect") {
        const QRectF r(Number(a, QLatin1StringView("x")), Number(a, QLatin1StringView("y")), Number(a, QLatin1StringView("width")), Number(a, QLatin1StringView("height")));
        // An absent ry takes rx's value, and the other way round.
        double rx = Number(a, QLatin1StringView("rx")), ry = Number(a, QLatin1StringView("ry"));
        // rx="4" alone makes both radii 4; with neither attribute set both stay 0 and a plain
        // rectangle is drawn.
        if (!a.hasAttribute(QLatin1StringView("ry"))) ry = rx;
        if (!a.hasAttribute(QLatin1StringView("rx"))) rx = ry;
        if (rx > 0 && ry > 0)
            path.addRoundedRect(r, rx, ry);
        else
            path.addRect(r);
    } else if (kind == u"circle") {
        const double r = Number(a, QLatin1StringView("r"));
        path.addEllipse(QPointF(Number(a, QLatin1StringView("cx")), Number(a, QLatin1StringView("cy"))), r, r);
    } else if (kind == u"ellipse") {
        path.addEllipse(QPointF(Number(a, QLatin1StringView("cx")), Number(a, QLatin1StringView("cy"))), Number(a, QLatin1StringView("rx")), Number(a, QLatin1StringView("ry")));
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
    // A malformed document ends the loop through atEnd, returning the shapes read before the
    // error.
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attrs = xml.attributes();
            // depth counts the open ancestors, so 1 means a child of the root element; the group's
            // own children then sit at depth 2.
            if (depth == 1 && xml.name() == u"g" && attrs.value(QLatin1StringView("id")) == u"hotspots") {
                groupDepth = depth + 1;
            } else if (depth == groupDepth) {
                const QString id = attrs.value(QLatin1StringView("id")).toString();
                const QPainterPath path = Shape(xml.name(), attrs);
                // Elements without an id or without geometry are skipped; a repeated id replaces
                // the earlier shape.
                if (!id.isEmpty() && !path.isEmpty())
                    shapes.insert(id, path);
            }
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            // The group's end tag drops depth to 1, below groupDepth, so later siblings are not
            // read as hot spots; elements nested inside a hot spot sit deeper and are never read.
            if (groupDepth >= 0 && depth < groupDepth)
                groupDepth = -1;
        }
    }
    return shapes;
}

} // namespace kesto::configurator
