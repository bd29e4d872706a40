// Point and multipoint shapes: hit tests, centroid, clipping, the draw extent
// and the relations to other shapes, including shapes whose points are no
// number.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "test_layer_vector_support.h"

namespace {

// A quiet NaN for points whose coordinates are no number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using orvane_test::TestViewer;

// A layer whose shapes are in the viewer's units (zoom 1 unless a test sets it).
struct PointFixture : ::testing::Test {
  // The viewer is declared before the layer, so it is destroyed after the layer, since members are
  // destroyed in reverse order.
  TestViewer viewer;
  TGIS_LayerVector layer;
  // The layer is prepared before it is added to the viewer; shapes made through it are returned as
  // raw pointers that the tests never delete.
  void SetUp() override {
    vtest::SetUpLayer(layer);
    viewer.AddLayer(&layer);
  }
  // Builds a one-part multipoint while lock level 2 is held, so the given points are taken as
  // layer coordinates with no viewer conversion.
  TGIS_Shape* Multi(const std::vector<TGIS_Point>& points) {
    TGIS_Shape* s = layer.CreateShape(gisShapeTypeMultiPoint);
    s->Lock(2);
    s->AddPart();
    for (const TGIS_Point& p : points) s->AddPoint(p);
    s->Unlock();
    return s;
  }
  // Builds a one-part arc the same way, with the points taken as layer coordinates.
  TGIS_Shape* Arc(const std::vector<TGIS_Point>& points) {
    TGIS_Shape* s = layer.CreateShape(gisShapeTypeArc);
    s->Lock(2);
    s->AddPart();
    for (const TGIS_Point& p : points) s->AddPoint(p);
    s->Unlock();
    return s;
  }
};

// Rejects NaN and infinities in either coordinate; the tests use it to check that degenerate
// shapes still return usable points.
bool Finite(const TGIS_Point& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// A point is hit when the distance is at most the tolerance, in every mode. (13, 24) is 5 from
// (10, 20), so it hits at 5 and misses at 4.999999; (-10, 20) is 20 away; a NaN coordinate never
// hits.
TEST_F(PointFixture, APointIsHitWithinItsToleranceOnly) {
  TGIS_Shape* point = vtest::AddPoint(layer, 10, 20);
  struct Case {
    TGIS_Point at;
    double tolerance;
    bool hit;
  };
  const Case cases[] = {
      {{10, 20}, 0, true},  {{13, 24}, 5, true},          {{13, 24}, 4.999999, false},
      {{10, 25}, 5, true},  {{10, 25.000001}, 5, false},  {{kNaN, 20}, 1e9, false},
      {{-10, 20}, 19, false}, {{-10, 20}, 20, true},
  };
  for (const Case& c : cases)
    for (std::int32_t mode : {0, 1, 2})
      EXPECT_EQ(point->HitTest(c.at, mode, c.tolerance), c.hit) << c.at.X << "," << c.at.Y << " tol " << c.tolerance;

  // An empty point is never hit, even with a tolerance of 1e300.
  std::unique_ptr<TGIS_Shape> empty = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  EXPECT_FALSE(empty->HitTest(GisMakePoint(0, 0), 0, 1e300));
}

TEST_F(PointFixture, AMultipointIsHitByAllItsPointsItsCentroidOrAnyPoint) {
  // Centroid (5, 0), the centre of the box (0, 0)-(10, 0).
  TGIS_Shape* multi = Multi({{0, 0}, {10, 0}, {4, 0}});
  struct Case {
    TGIS_Point at;
    double tolerance;
    bool mode0, mode1, mode2;
  };
  // Mode 0 needs every point within the tolerance, mode 1 the centroid, and mode 2 any one point.
  // From (5, 3), the centroid (5, 0) is 3 away, (4, 0) is sqrt(10), about 3.16, and the ends are
  // sqrt(34).
  const Case cases[] = {
      {{5, 0}, 5, true, true, true},         // every point within 5 (edges count)
      {{5, 0}, 4.9, false, true, true},      // (0,0) and (10,0) too far
      {{0, 0}, 1, false, false, true},       // only one point near
      {{5, 3}, 3, false, true, false},       // only the centroid
      {{5, 3}, 2.999, false, false, false},  // nothing
      {{100, 100}, 1, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multi->HitTest(c.at, 0, c.tolerance), c.mode0) << c.at.X << "," << c.at.Y << " " << c.tolerance;
    EXPECT_EQ(multi->HitTest(c.at, 1, c.tolerance), c.mode1) << c.at.X << "," << c.at.Y << " " << c.tolerance;
    EXPECT_EQ(multi->HitTest(c.at, 2, c.tolerance), c.mode2) << c.at.X << "," << c.at.Y << " " << c.tolerance;
  }
  // Mode 3 lies outside 0 to 2 and throws.
  EXPECT_ANY_THROW(multi->HitTest(GisMakePoint(0, 0), 3, 1));
  std::unique_ptr<TGIS_Shape> empty = GisCreateShape(gisShapeTypeMultiPoint, nullptr, 0);
  for (std::int32_t mode : {0, 1, 2}) EXPECT_FALSE(empty->HitTest(GisMakePoint(0, 0), mode, 1e300));
}

TEST_F(PointFixture, AMultipointsCentroidIsTheCentreOfItsExtent) {
  struct Case {
    std::vector<TGIS_Point> points;
    TGIS_Point centre;
  };
  // For (-3,7), (9,-5), (-3,7), the box is -3..9 by -5..7 with centre (3, 1); the repeated point
  // changes nothing.
  const Case cases[] = {
      {{{1, 2}}, {1, 2}},
      {{{0, 0}, {10, 4}, {2, 1}}, {5, 2}},
      {{{-3, 7}, {9, -5}, {-3, 7}}, {3, 1}},
      // A point that is no number takes no part.
      {{{kNaN, kNaN}, {2, 2}, {4, 6}}, {3, 4}},
      {{{2, 2}, {kNaN, 5}, {4, 6}}, {3, 4}},
  };
  // Each case builds a fresh shape on the same layer, and its label point must be finite too.
  for (const Case& c : cases) {
    TGIS_Shape* s = Multi(c.points);
    const TGIS_Point got = s->GetCentroid();
    EXPECT_DOUBLE_EQ(got.X, c.centre.X);
    EXPECT_DOUBLE_EQ(got.Y, c.centre.Y);
    EXPECT_TRUE(Finite(s->GetLabelPoint()));
  }
  // A single point's centroid is the point itself.
  EXPECT_DOUBLE_EQ(vtest::AddPoint(layer, 7, 8)->GetCentroid().Y, 8);
}

// All the Baltimore points as one multipoint: its centroid is the centre of
// the extent ogrinfo reports for the layer, (860, 505.5) - (987.5, 581).
TEST_F(PointFixture, TheCentroidOfTheBaltimorePointsIsTheCentreOfGdalsExtent) {
  std::ifstream csv(std::string(ORVANE_FIXTURES_DIR) + "/shape-point/baltim_xy.csv");
  ASSERT_TRUE(csv.good());
  std::string line;
  // The first line is a header row and is skipped; each later line gives X then Y, separated by a
  // comma.
  std::getline(csv, line);
  std::vector<TGIS_Point> points;
  while (std::getline(csv, line)) {
    std::stringstream fields(line);
    std::string x, y;
    std::getline(fields, x, ',');
    std::getline(fields, y, ',');
    // std::stod throws on a field that is not a number, and that fails the test.
    points.push_back(GisMakePoint(std::stod(x), std::stod(y)));
  }
  ASSERT_EQ(points.size(), 211u);
  TGIS_Shape* multi = Multi(points);
  const TGIS_Point c = multi->GetCentroid();
  EXPECT_DOUBLE_EQ(c.X, (860 + 987.5) / 2);
  EXPECT_DOUBLE_EQ(c.Y, (505.5 + 581) / 2);
  // Every point is within half the extent's diagonal of the centroid.
  const double half = std::hypot(987.5 - 860, 581 - 505.5) / 2;
  // Every point lies in the box, and no point of the box is farther than half the diagonal from
  // its centre, so that tolerance reaches all points; half of it misses at least one.
  EXPECT_TRUE(multi->HitTest(c, 0, half));
  EXPECT_FALSE(multi->HitTest(c, 0, half * 0.5));
}

TEST_F(PointFixture, DegeneratePointsGiveNoNumberThatIsNaN) {
  std::unique_ptr<TGIS_Shape> empty = GisCreateShape(gisShapeTypeMultiPoint, nullptr, 0);
  // An empty multipoint gives a finite centroid both before and after AddPart, and zero area and
  // length.
  EXPECT_TRUE(Finite(empty->GetCentroid()));
  empty->AddPart();
  EXPECT_TRUE(Finite(empty->GetCentroid()));
  EXPECT_EQ(empty->Area(), 0);
  EXPECT_EQ(empty->Length(), 0);

  // When every point has a NaN coordinate, the centroid is still finite, nothing is hit in any
  // mode, and the distance is 1.7e308.
  TGIS_Shape* onlyNaN = Multi({{kNaN, kNaN}, {kNaN, 1}});
  EXPECT_TRUE(Finite(onlyNaN->GetCentroid()));
  for (std::int32_t mode : {0, 1, 2}) EXPECT_FALSE(onlyNaN->HitTest(GisMakePoint(0, 1), mode, 1e300)) << mode;
  TGIS_Point nearest;
  EXPECT_EQ(onlyNaN->DistanceToPart(GisMakePoint(0, 0), 0, nearest, 0), 1.7e308);

  // A (NaN, NaN) point added to the layer intersects not even a huge rectangle, clips to null, and
  // leaves both its draw extent and the layer extent free of NaN.
  TGIS_Shape* nanPoint = vtest::AddPoint(layer, kNaN, kNaN);
  EXPECT_FALSE(nanPoint->HitTest(GisMakePoint(0, 0), 0, 1e300));
  EXPECT_FALSE(nanPoint->Intersects(vtest::AddRect(layer, -1e9, -1e9, 1e9, 1e9)));
  EXPECT_EQ(nanPoint->GetClipped(GisMakeExtent(-1e9, -1e9, 1e9, 1e9), false), nullptr);
  const TGIS_Extent draw = nanPoint->GetDrawExtent();
  EXPECT_FALSE(std::isnan(draw.XMin) || std::isnan(draw.YMax));
  // The layer extent took none of it.
  EXPECT_FALSE(std::isnan(layer.Extent.XMin) || std::isnan(layer.Extent.YMax));
}

TEST_F(PointFixture, AClippedPointIsACopyOrNothing) {
  TGIS_Shape* point = vtest::AddPoint(layer, 10, 20);
  // (10, 20) lies left of XMin 11, so the plain clip and the raw clip both give null.
  EXPECT_EQ(point->GetClipped(GisMakeExtent(11, 0, 30, 30), false), nullptr);
  EXPECT_EQ(point->GetClipped(GisMakeExtent(11, 0, 30, 30), true), nullptr);

  // A box with a corner on the point keeps it, so the boundary counts as inside; the result is a
  // separate shape with the same uid.
  std::unique_ptr<TGIS_Shape> copy(point->GetClipped(GisMakeExtent(10, 20, 30, 30), false));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), point);
  EXPECT_EQ(copy->Uid(), point->Uid());
  EXPECT_EQ(copy->GetPoint(0, 0).X, 10);

  // Raw: viewer coordinates, left locked at 4 so nothing converts them again.
  viewer.Zoom = 2;
  // The raw copy keeps the uid and the layer. At level 4 its point reads (10, 20) even with zoom
  // 2.
  std::unique_ptr<TGIS_Shape> raw(point->GetClipped(GisMakeExtent(0, 0, 30, 30), true));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->LockLevel(), 4);
  EXPECT_EQ(raw->Uid(), point->Uid());
  EXPECT_EQ(raw->Layer(), &layer);
  EXPECT_EQ(raw->GetPoint(0, 0).X, 10);
  EXPECT_EQ(raw->GetPoint(0, 0).Y, 20);
}

TEST_F(PointFixture, AClippedMultipointKeepsThePointsInTheExtentInTheirOrder) {
  // Of the six points, (50, 50) and (-1, 5) fall outside 0..10. The others are kept in input
  // order, with (10, 0) and (0, 10) on the boundary counted inside.
  TGIS_Shape* multi = Multi({{5, 5}, {50, 50}, {10, 0}, {0, 10}, {-1, 5}, {3, 3}});
  // The flag is cleared first, so the later check shows that clipping alone did not set it.
  layer.IsModified = false;
  std::unique_ptr<TGIS_Shape> part(multi->GetClipped(GisMakeExtent(0, 0, 10, 10), false));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->ShapeType(), gisShapeTypeMultiPoint);
  EXPECT_EQ(part->Uid(), multi->Uid());
  const std::vector<TGIS_Point> want = {{5, 5}, {10, 0}, {0, 10}, {3, 3}};
  ASSERT_EQ(part->GetNumPoints(), static_cast<std::int32_t>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(part->GetPoint(0, static_cast<std::int32_t>(i)).X, want[i].X) << i;
    EXPECT_EQ(part->GetPoint(0, static_cast<std::int32_t>(i)).Y, want[i].Y) << i;
  }
  // The plain clip comes back unlocked, at level 0, and its extent is the box of the kept points,
  // exactly 0..10.
  EXPECT_EQ(part->LockLevel(), 0);
  const TGIS_Extent box = part->GetExtent();
  EXPECT_EQ(box.XMin, 0);
  EXPECT_EQ(box.YMin, 0);
  EXPECT_EQ(box.XMax, 10);
  EXPECT_EQ(box.YMax, 10);
  // Clipping changes nothing of the layer's.
  EXPECT_FALSE(layer.IsModified);

  // The raw clip keeps the same four points and stays at lock level 4.
  std::unique_ptr<TGIS_Shape> raw(multi->GetClipped(GisMakeExtent(0, 0, 10, 10), true));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->LockLevel(), 4);
  EXPECT_EQ(raw->GetNumPoints(), 4);

  // None inside (the box overlaps, no point does): nothing.
  EXPECT_EQ(multi->GetClipped(GisMakeExtent(20, 20, 40, 40), false), nullptr);
  EXPECT_EQ(multi->GetClipped(GisMakeExtent(100, 100, 200, 200), false), nullptr);
  // All inside: a whole copy.
  std::unique_ptr<TGIS_Shape> whole(multi->CopyIfInside(GisMakeExtent(-10, -10, 100, 100)));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->GetNumPoints(), 6);
}

TEST_F(PointFixture, TheDrawExtentAddsTheMarkerAndTheLabel) {
  // At zoom 2, two pixels make one map unit, which is how the pixel sizes below halve into map
  // units.
  viewer.Zoom = 2;
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 50);
  // (Asked anew each time: a change through a section a shape has tagged
  // goes to that shape.)
  layer.GetParams()->GetMarker()->SetSize(-10);  // a = 30 pixels
  layer.GetParams()->GetMarker()->SetOutlineWidth(-1);  // c = 3 pixels
  // m = 30 div 4 + 1 + 3 = 11 pixels = 5.5 map units
  TGIS_Extent e = point->GetDrawExtent();
  EXPECT_DOUBLE_EQ(e.XMin, 94.5);
  EXPECT_DOUBLE_EQ(e.XMax, 105.5);
  EXPECT_DOUBLE_EQ(e.YMin, 44.5);
  EXPECT_DOUBLE_EQ(e.YMax, 55.5);

  // A label: k = 30 / 4 + 3 + 1 = 11.5; lx = (px(-2 - 40 + 11) + 11.5) / 2 = (31 + 11.5) / 2.
  TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
  label->SetValue("x");
  label->SetOutlineWidth(-2);
  label->SetWidth(-40);
  label->SetHeight(-20);
  // The label adds lx = 21.25 on each side in X, on top of the marker margin.
  e = point->GetDrawExtent();
  EXPECT_DOUBLE_EQ(e.XMin, 100 - 5.5 - 21.25);
  EXPECT_DOUBLE_EQ(e.XMax, 100 + 5.5 + 21.25);
  // ly = (px(-2 - 20 + 11) + 11.5) / 2 = (11 + 11.5) / 2
  EXPECT_DOUBLE_EQ(e.YMin, 50 - 5.5 - 11.25);

  // A multipoint widens its box the same way.
  layer.GetParams()->GetLabel()->SetValue("");
  TGIS_Shape* multi = Multi({{0, 0}, {20, 10}});
  e = multi->GetDrawExtent();
  EXPECT_DOUBLE_EQ(e.XMin, -5.5);
  EXPECT_DOUBLE_EQ(e.XMax, 25.5);
  EXPECT_DOUBLE_EQ(e.YMax, 15.5);
}

TEST_F(PointFixture, RelationsToTheOtherKinds) {
  TGIS_Shape* square = vtest::AddRect(layer, 0, 0, 10, 10);
  TGIS_Shape* arc = Arc({{0, 20}, {10, 20}, {10, 30}});
  TGIS_Shape* inside = vtest::AddPoint(layer, 5, 5);
  TGIS_Shape* outside = vtest::AddPoint(layer, 15, 5);
  TGIS_Shape* onArc = vtest::AddPoint(layer, 4, 20);
  TGIS_Shape* twin = vtest::AddPoint(layer, 5, 5);

  EXPECT_TRUE(inside->IsInsideShape(square, 0));
  EXPECT_FALSE(outside->IsInsideShape(square, 0));
  EXPECT_FALSE(onArc->IsInsideShape(arc, 0));  // only polygons hold points

  // A point intersects a polygon it lies in, an arc whose line it lies on, or a point equal to it.
  EXPECT_TRUE(inside->Intersects(square));
  EXPECT_FALSE(outside->Intersects(square));
  EXPECT_TRUE(onArc->Intersects(arc));
  EXPECT_FALSE(inside->Intersects(arc));
  EXPECT_TRUE(inside->Intersects(twin));
  EXPECT_FALSE(inside->Intersects(outside));

  // The multipoint intersects when any of its points does: (5, 5) lies in the square and equals
  // inside, and (10, 25) lies on the arc's segment (10,20)-(10,30).
  TGIS_Shape* multi = Multi({{15, 5}, {5, 5}, {10, 25}});
  EXPECT_TRUE(multi->Intersects(inside));   // through the point's answer
  EXPECT_TRUE(inside->Intersects(multi));
  EXPECT_TRUE(multi->Intersects(square));
  EXPECT_TRUE(multi->Intersects(arc));      // (10, 25) on the arc
  // (1,1) and (2,2) share nothing with multi, while the second multipoint shares (10, 25).
  EXPECT_FALSE(multi->Intersects(Multi({{1, 1}, {2, 2}})));
  EXPECT_TRUE(multi->Intersects(Multi({{1, 1}, {10, 25}})));

  // Within (every point on or in the other), centroid within, any point within.
  TGIS_Shape* twoIn = Multi({{2, 2}, {10, 5}});  // (10, 5) on the edge
  EXPECT_TRUE(twoIn->IsInsideShape(square, 0));
  // (15, 5) makes multi fail mode 0, while mode 2 accepts it through (5, 5). In mode 1 only the
  // centroid counts, and for (-5,5), (15,5) that is the box centre (5, 5).
  EXPECT_FALSE(multi->IsInsideShape(square, 0));
  EXPECT_TRUE(multi->IsInsideShape(square, 2));
  EXPECT_FALSE(Multi({{20, 20}, {30, 30}})->IsInsideShape(square, 2));
  EXPECT_TRUE(Multi({{-5, 5}, {15, 5}})->IsInsideShape(square, 1));  // centroid (5, 5)
  EXPECT_FALSE(Multi({{-5, 5}, {15, 5}})->IsInsideShape(square, 0));
  // Mode 7 answers false here, where HitTest throws for an unknown mode.
  EXPECT_FALSE(twoIn->IsInsideShape(square, 7));

  std::unique_ptr<TGIS_Shape> empty = GisCreateShape(gisShapeTypePoint, nullptr, 0);
  // An empty point neither intersects nor contains, on either side of the call.
  EXPECT_FALSE(empty->Intersects(square));
  EXPECT_FALSE(inside->Intersects(empty.get()));
  EXPECT_FALSE(inside->IsInsideShape(empty.get(), 0));
}

TEST_F(PointFixture, IntersectionPointsAreTheOwnPointsOnTheOther) {
  TGIS_Shape* square = vtest::AddRect(layer, 0, 0, 10, 10);
  auto* multi = static_cast<TGIS_ShapeMultiPoint*>(Multi({{5, 0}, {5, 5}, {0, 0}, {20, 20}}));
  // (5, 0) lies on one edge; (0, 0) is the end of two edges, so it is found twice.
  std::unique_ptr<TGIS_PointList> onEdges(multi->GetIntersectionPoints(square));
  ASSERT_NE(onEdges, nullptr);
  ASSERT_EQ(onEdges->Count(), 3);
  EXPECT_EQ((*onEdges)[0].X, 5);
  EXPECT_EQ((*onEdges)[1].X, 0);
  EXPECT_EQ((*onEdges)[2].X, 0);

  // Against another multipoint only equal points count: (20, 20) is shared and (7, 7) is not.
  std::unique_ptr<TGIS_PointList> equal(multi->GetIntersectionPoints(Multi({{20, 20}, {7, 7}})));
  ASSERT_NE(equal, nullptr);
  ASSERT_EQ(equal->Count(), 1);
  EXPECT_EQ((*equal)[0].Y, 20);

  auto* point = static_cast<TGIS_ShapePoint*>(vtest::AddPoint(layer, 5, 5));
  EXPECT_EQ(point->GetIntersectionPoints(square), nullptr);  // inside is not on an edge
  // (5, 5) is also a point of multi, so the list holds that one shared point.
  std::unique_ptr<TGIS_PointList> same(point->GetIntersectionPoints(multi));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Count(), 1);
}

}  // namespace
