// Polygons as geometry: ring building, clipping of rings against a
// rectangle, the label point (inside, and found in bounded time even for
// degenerate rings), distances and measures of holes.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "test_layer_vector_support.h"

namespace {

using vtest::Ring;

std::unique_ptr<TGIS_Shape> FreePolygon(const std::vector<Ring>& rings) {
  auto s = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  s->Lock(2);
  for (const Ring& r : rings) {
    s->AddPart();
    for (const TGIS_Point& p : r) s->StorePoint(s->GetNumParts() - 1, -1, p);
  }
  s->Unlock();
  return s;
}

std::vector<TGIS_Point> PartPoints(TGIS_Shape& s, std::int32_t part) {
  std::vector<TGIS_Point> out;
  for (std::int32_t i = 0; i < s.GetPartSize(part); ++i) out.push_back(s.GetPoint(part, i));
  return out;
}

bool Finite(const TGIS_Point& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

TEST(ShapePolygon, AddPointKeepsTheRingClosed) {
  auto s = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  s->AddPart();
  s->AddPoint({0, 0});
  ASSERT_EQ(s->GetPartSize(0), 2);  // a ring of one point, closed by its copy
  s->AddPoint({10, 0});
  s->AddPoint({10, 10});
  std::vector<TGIS_Point> ring = PartPoints(*s, 0);
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_TRUE(GisPointsEqual(ring[2], GisMakePoint(10, 10)));
  EXPECT_TRUE(GisPointsEqual(ring[3], GisMakePoint(0, 0)));
  const double length = s->Length();
  // Adding the first point again closes the ring with the new point itself.
  s->AddPoint({0, 0});
  EXPECT_EQ(s->GetPartSize(0), 4);
  EXPECT_DOUBLE_EQ(s->Length(), length);
}

TEST(ShapePolygon, AddRingPointAlwaysClosesBehindTheNewPoint) {
  auto s = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  auto* poly = dynamic_cast<TGIS_ShapePolygon*>(s.get());
  ASSERT_NE(poly, nullptr);
  poly->AddPart();
  poly->AddRingPoint({0, 0});
  poly->AddRingPoint({10, 0});
  poly->AddRingPoint({10, 10});
  poly->AddRingPoint({0, 0});
  std::vector<TGIS_Point> ring = PartPoints(*poly, 0);
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_TRUE(GisPointsEqual(ring[3], GisMakePoint(0, 0)));
  EXPECT_TRUE(GisPointsEqual(ring[4], GisMakePoint(0, 0)));
}

TEST(ShapePolygon, HoleWoundAgainstItsRingIsTakenAway) {
  Ring outer = vtest::RectRing(0, 0, 10, 10);                            // clockwise
  Ring hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}};                  // anticlockwise
  auto s = FreePolygon({outer, hole});
  EXPECT_DOUBLE_EQ(s->Area(), 100 - 16);
  EXPECT_FALSE(GisPointInPolygon(*s, {5, 5}));
  EXPECT_TRUE(GisPointInPolygon(*s, {1, 5}));
  EXPECT_DOUBLE_EQ(s->Length(), 40 + 16);
  EXPECT_DOUBLE_EQ(s->PartLength(1), 16);
  EXPECT_EQ(s->PartLength(2), 0);
  EXPECT_EQ(s->PartLength(-1), 0);
}

TEST(ShapePolygon, DistanceFromInsideIsBelowTheLimit) {
  auto s = FreePolygon({vtest::RectRing(0, 0, 100, 100)});
  TGIS_Point nearest;
  // Inside, 20 from the nearest edge, limit 10: reported as 9.
  EXPECT_DOUBLE_EQ(s->DistanceToPart({20, 50}, 0, nearest, 10), 9);
  // Outside: the plain distance to the edge and the point on it.
  EXPECT_DOUBLE_EQ(s->DistanceToPart({120, 50}, 0, nearest, 10), 20);
  EXPECT_NEAR(nearest.X, 100, 1e-12);
  EXPECT_NEAR(nearest.Y, 50, 1e-12);
}

// Clipping a square ring against rectangles: the area left, or no shape.
TEST(ShapePolygon, ClippingRingsToRectangles) {
  struct Case {
    TGIS_Extent clip;
    double area;  // < 0: no shape
  };
  const Case cases[] = {
      {GisMakeExtent(-5, -5, 15, 15), 100},   // wholly inside: a copy
      {GisMakeExtent(5, -5, 15, 15), 50},     // half
      {GisMakeExtent(2, 2, 4, 4), 4},         // inside the ring: the box itself
      {GisMakeExtent(10, 0, 20, 10), -1},     // touching one edge only: no area
      {GisMakeExtent(20, 20, 30, 30), -1},    // apart
      {GisMakeExtent(-5, 5, 5, 15), 25},      // one corner
  };
  auto s = FreePolygon({vtest::RectRing(0, 0, 10, 10)});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clip.XMin << " " << c.clip.YMin << " " << c.clip.XMax << " "
                                      << c.clip.YMax);
    for (bool raw : {false, true}) {
      std::unique_ptr<TGIS_Shape> clipped(s->GetClipped(c.clip, raw));
      if (c.area < 0) {
        EXPECT_EQ(clipped, nullptr);
        continue;
      }
      ASSERT_NE(clipped, nullptr);
      EXPECT_EQ(clipped->ShapeType(), gisShapeTypePolygon);
      EXPECT_NEAR(clipped->Area(), c.area, 1e-9);
      if (c.area == 100) {
        EXPECT_EQ(clipped->GetNumPoints(), s->GetNumPoints());  // a copy, point for point
      }
      for (std::int32_t part = 0; part < clipped->GetNumParts(); ++part) {
        std::vector<TGIS_Point> ring = PartPoints(*clipped, part);
        ASSERT_GE(ring.size(), 2u);
        EXPECT_TRUE(GisPointsEqual(ring.front(), ring.back()));  // each ring closed
      }
    }
  }
}

TEST(ShapePolygon, ClippingKeepsAHoleOut) {
  Ring outer = vtest::RectRing(0, 0, 10, 10);
  Ring hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}};
  auto s = FreePolygon({outer, hole});
  std::unique_ptr<TGIS_Shape> clipped(s->GetClipped(GisMakeExtent(5, -1, 11, 11), false));
  ASSERT_NE(clipped, nullptr);
  EXPECT_NEAR(clipped->Area(), 50 - 8, 1e-9);
  EXPECT_FALSE(GisPointInPolygon(*clipped, {6, 5}));
  EXPECT_TRUE(GisPointInPolygon(*clipped, {8, 5}));
}

TEST(ShapePolygon, LabelPointOfACShapeLiesInside) {
  // The centroid of a C falls into its opening.
  Ring c = {{0, 0}, {0, 10}, {10, 10}, {10, 8}, {2, 8}, {2, 2}, {10, 2}, {10, 0}, {0, 0}};
  auto s = FreePolygon({c});
  ASSERT_FALSE(GisPointInPolygon(*s, s->GetCentroid()));
  const TGIS_Point p = s->GetLabelPoint();
  EXPECT_TRUE(GisPointInPolygon(*s, p)) << p.X << " " << p.Y;
  // A ring round a hole that holds the centroid.
  Ring outer = vtest::RectRing(0, 0, 10, 10);
  Ring hole = {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}};
  auto framed = FreePolygon({outer, hole});
  const TGIS_Point q = framed->GetLabelPoint();
  EXPECT_TRUE(GisPointInPolygon(*framed, q)) << q.X << " " << q.Y;
}

// Where the centroid lies inside, it is the label point, to the bit (read
// with the points once or twice), for every county of the sids counties,
// single rings and several alike, and the rest lie inside.
TEST(ShapePolygon, LabelPointIsTheCentroidWhereThatLiesInside) {
  TGIS_LayerSHP layer;
  layer.UseConfig = false;
  layer.SetPath(std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp");
  layer.Open();
  int atCentroid = 0, elsewhere = 0, severalRings = 0;
  for (TGIS_Shape* s = layer.FindFirst(GisWorldExtent()); s != nullptr; s = layer.FindNext()) {
    const TGIS_Point c = s->GetCentroid();
    const bool holds = GisPointInPolygon(*s, c);
    const TGIS_Point p = s->GetLabelPoint();
    severalRings += s->GetNumParts() > 1 ? 1 : 0;
    if (holds) {
      ++atCentroid;
      EXPECT_EQ(std::memcmp(&p, &c, sizeof p), 0) << s->Uid() << ": " << p.X << " " << p.Y;
    } else {
      ++elsewhere;
      EXPECT_TRUE(GisPointInPolygon(*s, p)) << s->Uid();
    }
  }
  EXPECT_EQ(atCentroid + elsewhere, 100);
  EXPECT_GT(atCentroid, 90);
  EXPECT_GT(severalRings, 0);
}

// Degenerate rings give defined, finite answers, and the label point search
// ends.
TEST(ShapePolygon, DegenerateRingsGiveNoNaN) {
  const std::vector<std::vector<Ring>> shapes = {
      {{{5, 5}, {5, 5}}},                                   // one repeated point
      {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}},                   // the same, more copies
      {{{0, 0}, {10, 10}, {0, 0}}},                         // there and back
      {{{0, 0}, {5, 5}, {10, 10}, {0, 0}}},                 // collinear: no area
      {{{0, 0}, {10, 0}, {0, 0}}},                          // horizontal sliver
      {vtest::RectRing(0, 0, 10, 10), {{20, 20}, {20, 20}}},  // a point ring beside a square
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},  // a ring twice
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE(i);
    auto s = FreePolygon(shapes[i]);
    EXPECT_TRUE(std::isfinite(s->Area()));
    EXPECT_TRUE(std::isfinite(s->Length()));
    EXPECT_TRUE(Finite(s->GetCentroid()));
    EXPECT_TRUE(Finite(s->GetLabelPoint()));
    TGIS_Point nearest;
    EXPECT_TRUE(std::isfinite(s->DistanceToPart({1, 2}, 0, nearest, 0)));
    EXPECT_TRUE(Finite(nearest));
    std::unique_ptr<TGIS_Shape> clipped(s->GetClipped(GisMakeExtent(1, 1, 4, 4), false));
    if (clipped) {
      EXPECT_TRUE(std::isfinite(clipped->Area()));
    }
  }
}

// Coordinates so large that the centroid's products overflow: the centroid
// and the label point stay numbers and the label search ends (it used to cut
// forever, each piece's centroid being no number).
TEST(ShapePolygon, HugeCoordinatesGiveADefinedLabelPoint) {
  const double k = 1e160;
  Ring c = {{0, 0}, {0, 10 * k}, {10 * k, 10 * k}, {10 * k, 8 * k}, {2 * k, 8 * k},
            {2 * k, 2 * k}, {10 * k, 2 * k}, {10 * k, 0}, {0, 0}};
  auto s = FreePolygon({c});
  EXPECT_TRUE(Finite(s->GetCentroid()));
  const TGIS_Point p = s->GetLabelPoint();
  EXPECT_TRUE(Finite(p)) << p.X << " " << p.Y;
}

// A comb of thin teeth whose centroid lies in a gap: every cut keeps a comb,
// which is where an unbounded search would spend its time; it must end inside.
TEST(ShapePolygon, LabelPointOfACombEndsInside) {
  Ring comb = {{0, 0}};
  const int teeth = 40;
  for (int t = 0; t < teeth; ++t) {
    const double x = t * 2.0;
    comb.push_back({x, 100});
    comb.push_back({x + 0.01, 100});
    comb.push_back({x + 0.01, 0.01});
    comb.push_back({x + 2.0, 0.01});
  }
  comb.back() = {teeth * 2.0, 0};
  comb.push_back({0, 0});
  auto s = FreePolygon({comb});
  const TGIS_Point p = s->GetLabelPoint();
  EXPECT_TRUE(Finite(p));
  EXPECT_TRUE(GisPointInPolygon(*s, p)) << p.X << " " << p.Y;
}

std::unique_ptr<TGIS_Shape> FreeShape(TGIS_ShapeType type, const std::vector<TGIS_Point>& pts) {
  auto s = GisCreateShape(type, nullptr, 0);
  s->Lock(2);
  if (type != gisShapeTypePoint) s->AddPart();
  for (const TGIS_Point& p : pts) s->AddPoint(p);
  s->Unlock();
  return s;
}

// Hit tests go by the vertices: all within (0), the centroid (1), any (2).
TEST(ShapePolygon, HitTestByVertices) {
  auto s = FreePolygon({vtest::RectRing(0, 0, 10, 10)});
  struct Case {
    TGIS_Point p;
    std::int32_t mode;
    double tolerance;
    bool hit;
  };
  const Case cases[] = {
      {{5, 5}, 0, 7.08, true},  {{5, 5}, 0, 7.0, false}, {{5, 5}, 1, 0, true},   {{6, 5}, 1, 0.5, false},
      {{0, 0}, 2, 0, true},     {{0, 0}, 0, 0, false},   {{-1, -1}, 2, 1.5, true}, {{-1, -1}, 2, 1.4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s->HitTest(c.p, c.mode, c.tolerance), c.hit) << c.p.X << " " << c.p.Y << " mode " << c.mode;
  EXPECT_ANY_THROW(s->HitTest({0, 0}, 3, 1));
  auto empty = GisCreateShape(gisShapeTypePolygon, nullptr, 0);
  EXPECT_FALSE(empty->HitTest({0, 0}, 2, 100));
}

TEST(ShapePolygon, IntersectsPointsLinesAndPolygons) {
  Ring outer = vtest::RectRing(0, 0, 10, 10);
  Ring hole = {{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}};
  auto s = FreePolygon({outer, hole});
  struct Case {
    TGIS_ShapeType type;
    std::vector<TGIS_Point> pts;
    bool meets;
  };
  const Case cases[] = {
      {gisShapeTypePoint, {{1, 1}}, true},
      {gisShapeTypePoint, {{5, 5}}, false},                     // in the hole
      {gisShapeTypeMultiPoint, {{5, 5}, {20, 20}, {9, 9}}, true},
      {gisShapeTypeMultiPoint, {{5, 5}, {20, 20}}, false},
      {gisShapeTypeArc, {{-5, 1}, {15, 1}}, true},              // across the ring
      {gisShapeTypeArc, {{20, 0}, {20, 10}}, false},
      {gisShapeTypePolygon, {{8, 8}, {8, 20}, {20, 20}, {20, 8}}, true},
      {gisShapeTypePolygon, {{20, 20}, {20, 30}, {30, 30}, {30, 20}}, false},
  };
  for (const Case& c : cases) {
    auto other = FreeShape(c.type, c.pts);
    EXPECT_EQ(s->Intersects(other.get()), c.meets) << c.type << " " << c.pts.front().X;
  }
  auto empty = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  EXPECT_FALSE(s->Intersects(empty.get()));
}

TEST(ShapePolygon, IntersectionPointsFollowTheRings) {
  auto s = FreePolygon({vtest::RectRing(0, 0, 10, 10)});
  auto line = FreeShape(gisShapeTypeArc, {{-5, 5}, {15, 5}});
  std::unique_ptr<TGIS_PointList> got = s->GetIntersectionPoints(line.get());
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->Count(), 2);
  // The ring runs (0, 0), (0, 10), (10, 10), (10, 0): the left edge first.
  EXPECT_NEAR((*got)[0].X, 0, 1e-12);
  EXPECT_NEAR((*got)[0].Y, 5, 1e-12);
  EXPECT_NEAR((*got)[1].X, 10, 1e-12);
  auto apart = FreeShape(gisShapeTypeArc, {{20, 0}, {20, 10}});
  EXPECT_EQ(s->GetIntersectionPoints(apart.get()), nullptr);
}

TEST(ShapePolygon, PreviewBitmapFillsTheRingsAndLeavesTheHole) {
  Ring outer = vtest::RectRing(0, 0, 10, 10);
  Ring hole = vtest::RectRing(4, 4, 6, 6);
  auto s = FreePolygon({outer, hole});
  TGIS_Bitmap bitmap;
  bitmap.SetSize(100, 100);
  TGIS_Point scale;
  s->DrawToBitmap(bitmap, 10, scale);
  EXPECT_DOUBLE_EQ(scale.X, 8);
  EXPECT_DOUBLE_EQ(scale.Y, 8);
  const QImage& img = bitmap.Image();
  EXPECT_EQ(QColor(img.pixel(30, 30)), QColor(Qt::black));       // the ring
  EXPECT_EQ(QColor(img.pixel(50, 50)), QColor(Qt::white));       // the hole
  EXPECT_EQ(QColor(img.pixel(10, 50)), QColor(0xC0, 0xC0, 0xC0));  // the outline
  EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::white));         // the margin
  // A box of no height draws nothing and gives no scale.
  auto flat = FreePolygon({{{0, 0}, {10, 0}, {0, 0}}});
  flat->DrawToBitmap(bitmap, 10, scale);
  EXPECT_EQ(scale.X, 0);
}

}  // namespace
