// Reading the hot-spot outlines out of a picture's SVG.
#include "fmcHotSpotShapes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kesto::configurator;

namespace {

// Wraps the elements in an svg root whose viewBox equals its size, so element coordinates are the
// picture's coordinates.
QByteArray Svg(const char *body)
{
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="400" )"
                      R"(viewBox="0 0 200 400">)") + body + "</svg>";
}

// Bounds is the expected bounding box as left, top, width, height, and the Inside and Outside
// points are checked with QPainterPath::contains.
struct ShapeCase {
    const char *What;
    const char *Element;
    QRectF Bounds;
    std::vector<QPointF> Inside;
    std::vector<QPointF> Outside;
};

class HotSpotShapeKinds : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(HotSpotShapeKinds, OutlineHasTheElementsGeometry)
{
    const ShapeCase &c = GetParam();
    // The element under test sits directly in a top-level group with id "hotspots", the only place
    // shapes are read from.
    const auto shapes = ReadHotSpotShapes(Svg((std::string(R"(<g id="hotspots">)") + c.Element
                                               + "</g>").c_str()));
    // Exactly one shape, keyed by the element's id "hs-x"; a missing key would give an empty path
    // and fail the bounds checks.
    ASSERT_EQ(shapes.size(), 1);
    const QPainterPath path = shapes.value(QStringLiteral("hs-x"));
    const QRectF bounds = path.boundingRect();
    // The 0.01 tolerance allows for curves that are approximated when a path is built.
    EXPECT_NEAR(bounds.left(), c.Bounds.left(), 0.01);
    EXPECT_NEAR(bounds.top(), c.Bounds.top(), 0.01);
    EXPECT_NEAR(bounds.width(), c.Bounds.width(), 0.01);
    EXPECT_NEAR(bounds.height(), c.Bounds.height(), 0.01);
    for (const QPointF &p : c.Inside)
        EXPECT_TRUE(path.contains(p)) << p.x() << "," << p.y();
    for (const QPointF &p : c.Outside)
        EXPECT_FALSE(path.contains(p)) << p.x() << "," << p.y();
}

// For the triangle (10,10) (50,10) (10,50), the point (45,45) lies past the hypotenuse, since
// 45+45 is more than 60. With rx="10", the corner point (0.5,0.5) falls outside the arc. For the
// circle, (41,51) is about 12.7 from the centre, more than r=10. For the ellipse, (32,56) gives
// (18/20)² + (4/5)² = 1.45, which is more than 1, so it lies outside.
INSTANTIATE_TEST_SUITE_P(Kinds, HotSpotShapeKinds, ::testing::Values(
    ShapeCase{"PolygonCommaPairs", R"(<polygon id="hs-x" points="10,10 50,10 10,50"/>)",
              {10, 10, 40, 40}, {{15, 15}}, {{45, 45}}},
    ShapeCase{"PolygonBlanksOnly", R"(<polygon id="hs-x" points=" 10 10  50 10 10 50 "/>)",
              {10, 10, 40, 40}, {{15, 15}}, {{45, 45}}},
    ShapeCase{"Rect", R"(<rect id="hs-x" x="5" y="6" width="20" height="10"/>)",
              {5, 6, 20, 10}, {{6, 7}, {24, 15}}, {{4, 7}, {26, 7}}},
    ShapeCase{"RoundedRectCutsCorners", R"(<rect id="hs-x" x="0" y="0" width="40" height="40" rx="10"/>)",
              {0, 0, 40, 40}, {{20, 1}, {1, 20}}, {{0.5, 0.5}, {39.5, 39.5}}},
    ShapeCase{"Circle", R"(<circle id="hs-x" cx="50" cy="60" r="10"/>)",
              {40, 50, 20, 20}, {{50, 60}, {57, 60}}, {{41, 51}}},
    ShapeCase{"Ellipse", R"(<ellipse id="hs-x" cx="50" cy="60" rx="20" ry="5"/>)",
              {30, 55, 40, 10}, {{68, 60}}, {{50, 66}, {32, 56}}}),
    [](const auto &info) { return std::string(info.param.What); });

// Only hs-a and hs-b count. The others lie outside the group, in another group, in a nested group
// or in a deeper "hotspots" group, or they come after the group closes. One is a path element, and
// the circle has no id.
TEST(HotSpotShapes, OnlyShapesDirectlyInTheTopLevelHotSpotGroupCount)
{
    const auto shapes = ReadHotSpotShapes(Svg(R"(
        <rect id="hs-outside" x="0" y="0" width="5" height="5"/>
        <g id="body"><rect id="hs-other-group" x="0" y="0" width="5" height="5"/></g>
        <g id="hotspots">
          <rect id="hs-a" x="0" y="0" width="5" height="5"/>
          <g><rect id="hs-nested" x="0" y="0" width="5" height="5"/></g>
          <path id="hs-path" d="M0 0 L5 5 L0 5 Z"/>
          <circle x="0" cx="3" cy="3" r="2"/>
          <polygon id="hs-b" points="0,0 5,0 0,5"/>
        </g>
        <g><g id="hotspots"><rect id="hs-deep" x="0" y="0" width="5" height="5"/></g></g>
        <circle id="hs-after" cx="3" cy="3" r="2"/>)"));
    // Sorted so that the comparison does not depend on the order the keys come back in.
    QStringList ids = shapes.keys();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("hs-a"), QStringLiteral("hs-b")}));
}

// Reading stops at the first break in the file, but shapes read before it are kept.
TEST(HotSpotShapes, AnEmptyGroupOrABrokenFileGivesWhatWasRead)
{
    EXPECT_TRUE(ReadHotSpotShapes(Svg(R"(<g id="hotspots"/>)")).isEmpty());
    // Text that is not XML yields an empty result rather than an error.
    EXPECT_TRUE(ReadHotSpotShapes(QByteArray("not xml")).isEmpty());
    // The file ends in the middle of the second rect's attributes, so only the first rect, already
    // complete, is kept.
    const auto cut = ReadHotSpotShapes(QByteArray(
        R"(<svg><g id="hotspots"><rect id="hs-a" x="0" y="0" width="5" height="5"/><rect id=)"));
    EXPECT_EQ(cut.keys(), QStringList{QStringLiteral("hs-a")});
}

} // namespace
