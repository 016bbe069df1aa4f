// Reads the hot-spot outlines of a device picture: the polygon, rect, circle and ellipse
// children of the SVG's top-level <g id="hotspots">, in the drawing's user units.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QString>

namespace kesto::configurator {

// Element id -> outline. Shapes of other elements, other groups and unknown kinds are skipped;
// a malformed file gives what was read before the error.
QHash<QString, QPainterPath> ReadHotSpotShapes(const QByteArray &svg);

} // namespace kesto::configurator
