// Arcs as geometry: the point along the line and the centroid, the part of
// the line between two distances, hit tests, relations and meeting points,
// clipping to a rectangle, the preview bitmap, and degenerate lines (one
// point, length 0), which must never give a number that is no number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GisLayerVector.h"
#include "GisShape.h"
#include "GisShape_kinds.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_vector_support.h"

namespace {

using Part = std::vector<TGIS_Point>;

// A free arc (no layer: coordinates are stored as given).
std::unique_ptr<TGIS_Shape> MakeArc(const std::vector<Part>& parts) {
  // The shape has no layer and uid 1; parts are added in the given order, so an empty list yields
  // an arc with no parts at all, which later tests use as the empty arc.
  auto s = GisCreateShape(gisShapeTypeArc, nullptr, 1);
  for (const Part& part : parts) {
    s->AddPart();
    for (const TGIS_Point& p : part) s->AddPoint(p);
  }
  return s;
}

// One point makes a point shape and more make a multipoint; no AddPart is called and the uid is 2.
std::unique_ptr<TGIS_Shape> MakePoints(const Part& pts) {
  auto s = GisCreateShape(pts.size() == 1 ? gisShapeTypePoint : gisShapeTypeMultiPoint, nullptr, 2);
  for (const TGIS_Point& p : pts) s->AddPoint(p);
  return s;
}

// The corners go (x0, y0), (x0, y1), (x1, y1), (x1, y0), and the first corner is not repeated at
// the end.
std::unique_ptr<TGIS_Shape> MakeSquare(double x0, double y0, double x1, double y1) {
  auto s = GisCreateShape(gisShapeTypePolygon, nullptr, 3);
  s->AddPart();
  for (const TGIS_Point& p : Part{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}) s->AddPoint(p);
  return s;
}

// A reference dynamic_cast throws std::bad_cast when the shape is not an arc, so a wrong kind
// fails the test instead of giving a null pointer.
TGIS_ShapeArc& AsArc(TGIS_Shape& s) { return dynamic_cast<TGIS_ShapeArc&>(s); }

// Both NaN and infinities fail std::isfinite, so a point counts as a number only when both
// coordinates are finite.
bool IsNumber(const TGIS_Point& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// Reads every stored point of every part, including the second copy a one-point part holds after
// AddPoint.
std::vector<Part> PartsOf(TGIS_Shape& s) {
  std::vector<Part> out;
  for (int part = 0; part < s.GetNumParts(); ++part) {
    Part pts;
    for (int i = 0; i < s.GetPartSize(part); ++i) pts.push_back(s.GetPoint(part, i));
    out.push_back(pts);
  }
  return out;
}

// The ASSERTs return only from this helper, so callers must not rely on them to stop their own
// loop.
void ExpectParts(TGIS_Shape* s, const std::vector<Part>& expected, const std::string& what) {
  ASSERT_NE(s, nullptr) << what;
  std::vector<Part> got = PartsOf(*s);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), expected[i].size()) << what << " part " << i;
    for (std::size_t j = 0; j < got[i].size(); ++j) {
      EXPECT_NEAR(got[i][j].X, expected[i][j].X, 1e-9) << what << " part " << i << " point " << j;
      EXPECT_NEAR(got[i][j].Y, expected[i][j].Y, 1e-9) << what << " part " << i << " point " << j;
    }
  }
}

TEST(ShapeArc, PointAtDistanceWalksThePartsAndMovesSideways) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    double distance, offset;
    TGIS_Point expected;
  };
  // For the diagonal case, 5√2 along (0, 0)-(10, 10) reaches (5, 5); the right of a north-east
  // heading is (1, -1)/√2, and √2 of it moves the point to (6, 4).
  const double s2 = std::sqrt(2.0);
  const Case cases[] = {
      {"half way east", {{{0, 0}, {10, 0}}}, 5, 0, {5, 0}},
      {"east, right is south", {{{0, 0}, {10, 0}}}, 5, 2, {5, -2}},
      {"east, left is north", {{{0, 0}, {10, 0}}}, 5, -2, {5, 2}},
      {"west, right is north", {{{10, 0}, {0, 0}}}, 5, 2, {5, 2}},
      {"north, right is east", {{{0, 0}, {0, 10}}}, 4, 3, {3, 4}},
      {"south, right is west", {{{0, 10}, {0, 0}}}, 4, 3, {-3, 6}},
      {"north-east diagonal", {{{0, 0}, {10, 10}}}, 5 * s2, s2, {6, 4}},
      {"second segment", {{{0, 0}, {10, 0}, {10, 10}}}, 15, 0, {10, 5}},
      {"at a vertex: the first segment", {{{0, 0}, {10, 0}, {10, 10}}}, 10, 1, {10, -1}},
      {"beyond the end: the end", {{{0, 0}, {10, 0}, {10, 10}}}, 99, 0, {10, 10}},
      {"start", {{{0, 0}, {10, 0}}}, 0, 0, {0, 0}},
      {"the second part continues the count", {{{0, 0}, {10, 0}}, {{100, 0}, {100, 10}}}, 14, 0, {100, 4}},
      {"a one-point part is skipped", {{{50, 50}}, {{0, 0}, {4, 0}}}, 2, 0, {2, 0}},
      {"zero-length segment then a line", {{{0, 0}, {0, 0}, {0, 6}}}, 3, 0, {0, 3}},
  };
  for (const Case& c : cases) {
    auto arc = MakeArc(c.parts);
    // Part -1 walks all parts as one count: 10 along the first part, then 4 up the second gives
    // (100, 4). A positive offset goes to the right of the direction of travel.
    TGIS_Point p = AsArc(*arc).PointAtDistance(-1, c.distance, c.offset);
    EXPECT_NEAR(p.X, c.expected.X, 1e-9) << c.what;
    EXPECT_NEAR(p.Y, c.expected.Y, 1e-9) << c.what;
  }
}

TEST(ShapeArc, CentroidIsThePointAtHalfTheLength) {
  auto single = MakeArc({{{0, 0}, {10, 0}}});
  EXPECT_NEAR(single->GetCentroid().X, 5, 1e-12);
  EXPECT_NEAR(single->GetCentroid().Y, 0, 1e-12);
  // An L of 10 + 30: half is 20, 10 up the second leg.
  auto ell = MakeArc({{{0, 0}, {10, 0}, {10, 30}}});
  EXPECT_NEAR(ell->Length(), 40, 1e-12);
  EXPECT_NEAR(ell->GetCentroid().X, 10, 1e-12);
  EXPECT_NEAR(ell->GetCentroid().Y, 10, 1e-12);
  // The label point of an arc is its centroid.
  EXPECT_NEAR(ell->GetLabelPoint().Y, 10, 1e-12);
}

TEST(ShapeArc, DegenerateLinesGiveDefinedNumbers) {
  // A line of length 0 (one added point is stored twice).
  auto dot = MakeArc({{{3, 4}}});
  // A single AddPoint stores the point twice, so the line has two equal vertices and length 0.
  ASSERT_EQ(dot->GetPartSize(0), 2);
  EXPECT_EQ(dot->Length(), 0);
  TGIS_Point c = dot->GetCentroid();
  EXPECT_EQ(c.X, 3);
  EXPECT_EQ(c.Y, 4);
  TGIS_Point side = AsArc(*dot).PointAtDistance(-1, 0, 5);
  EXPECT_TRUE(IsNumber(side));
  TGIS_Point nearest;
  // The only vertex is (3, 4), and (6, 8) lies sqrt(3² + 4²) = 5 away from it.
  EXPECT_DOUBLE_EQ(dot->DistanceToPart(GisMakePoint(6, 8), 0, nearest, 0), 5);
  EXPECT_TRUE(IsNumber(nearest));
  EXPECT_TRUE(dot->HitTest(GisMakePoint(3, 4), 1, 0));
  EXPECT_TRUE(dot->Intersects(MakePoints({{3, 4}}).get()));
  EXPECT_FALSE(dot->Intersects(MakePoints({{3, 5}}).get()));

  // A record part of a single point (not made by AddPoint): read from bytes.
  std::vector<std::uint8_t> record(40 + 4 + 16, 0);
  // The 60 bytes are four doubles at 0..31 (7, 8, 7, 8), two 32-bit counts of 1 at 32 and 36, one
  // 32-bit part start of 0 at 40, and the point (7, 8) as doubles at 44 and 52.
  auto put32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&record[at], &v, 4); };
  auto putD = [&](std::size_t at, double v) { std::memcpy(&record[at], &v, 8); };
  putD(0, 7);
  putD(8, 8);
  putD(16, 7);
  putD(24, 8);
  put32(32, 1);
  put32(36, 1);
  put32(40, 0);
  putD(44, 7);
  putD(52, 8);
  TGIS_ShapeArc one(nullptr, record.data(), record.size(), nullptr, 9, false);
  ASSERT_EQ(one.GetNumPoints(), 1);
  EXPECT_EQ(one.Length(), 0);
  c = one.GetCentroid();
  EXPECT_EQ(c.X, 7);
  EXPECT_EQ(c.Y, 8);
  EXPECT_TRUE(IsNumber(one.PointAtDistance(-1, 3, 1)));
  EXPECT_TRUE(one.HitTest(GisMakePoint(7, 8), 0, 0));
  std::unique_ptr<TGIS_Shape> clipped(one.GetClipped(GisMakeExtent(0, 0, 100, 100), true));
  ASSERT_NE(clipped, nullptr);
  EXPECT_TRUE(IsNumber(clipped->GetCentroid()));
  // Even a range of 0..1 gives an empty result on a line of length 0.
  std::unique_ptr<TGIS_ShapeArc> sub(one.SubArc(-1, 0, 1));
  EXPECT_TRUE(sub->IsEmpty());

  // An empty arc: no NaN either.
  auto empty = MakeArc({});
  EXPECT_TRUE(IsNumber(empty->GetCentroid()));
  EXPECT_EQ(empty->Length(), 0);
  EXPECT_FALSE(empty->HitTest(GisMakePoint(0, 0), 2, 1e9));
  // With no points there is nothing to clip, so no shape is returned at all.
  EXPECT_EQ(empty->GetClipped(GisMakeExtent(0, 0, 1, 1), false), nullptr);
}

TEST(ShapeArc, SubArcCutsTheLineBetweenTwoDistances) {
  // The legs are 10 long each, 30 in all. From 5 to 15 runs 5 along the first leg and 5 up the
  // second, to (10, 5). From 25 to 99 starts 5 along the third leg at (15, 10) and is cut at the
  // end.
  auto line = MakeArc({{{0, 0}, {10, 0}, {10, 10}, {20, 10}}});
  struct Case {
    double from, to;
    std::vector<Part> expected;
  };
  const Case cases[] = {
      {2, 8, {{{2, 0}, {8, 0}}}},
      {5, 15, {{{5, 0}, {10, 0}, {10, 5}}}},
      {0, 30, {{{0, 0}, {10, 0}, {10, 10}, {20, 10}}}},
      {25, 99, {{{15, 10}, {20, 10}}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TGIS_ShapeArc> sub(AsArc(*line).SubArc(-1, c.from, c.to));
    // A sub-arc is a free shape: it has no layer and uid -1.
    EXPECT_EQ(sub->Layer(), nullptr);
    EXPECT_EQ(sub->Uid(), -1);
    ExpectParts(sub.get(), c.expected, "from " + std::to_string(c.from) + " to " + std::to_string(c.to));
  }
  // A start of 31 lies beyond the length of 30, and part 1 does not exist, since only part 0 does;
  // both give an empty arc, not null.
  std::unique_ptr<TGIS_ShapeArc> beyond(AsArc(*line).SubArc(-1, 31, 40));
  EXPECT_TRUE(beyond->IsEmpty());
  std::unique_ptr<TGIS_ShapeArc> badPart(AsArc(*line).SubArc(1, 0, 5));
  EXPECT_TRUE(badPart->IsEmpty());
}

TEST(ShapeArc, HitTestFollowsTheVertexRules) {
  // The vertices are (0, 0), (10, 0), (0, 5) and (10, 5). From (5, 2.5) each one is sqrt(31.25) ≈
  // 5.59 away, so a tolerance of 5.5 misses in mode 0 and 7.9 hits. From (5, 5) the nearest vertex
  // is exactly 5 away, so the tolerance is inclusive.
  auto line = MakeArc({{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}});
  struct Case {
    TGIS_Point p;
    int mode;
    double tolerance;
    bool hit;
  };
  const Case cases[] = {
      // Mode 0: every vertex within the tolerance.
      {{5, 2.5}, 0, 7.9, true},
      {{5, 2.5}, 0, 5.5, false},
      // Mode 1: the centroid (5, 0) of the 20 long line: at 10 along, the end
      // of the first part.
      {{10, 0}, 1, 0, true},
      {{10, 1}, 1, 0.99, false},
      // Mode 2: any vertex.
      {{0, 5}, 2, 0, true},
      {{5, 5}, 2, 4.99, false},
      {{5, 5}, 2, 5, true},
      // A point on a segment but far from the vertices is no hit.
      {{5, 0}, 2, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(line->HitTest(c.p, c.mode, c.tolerance), c.hit)
        << "(" << c.p.X << ", " << c.p.Y << ") mode " << c.mode << " tolerance " << c.tolerance;
  // Modes run from 0 to 2; HitTest throws on any other mode.
  EXPECT_ANY_THROW(line->HitTest(GisMakePoint(0, 0), 3, 1));
}

TEST(ShapeArc, IntersectsAndMeetingPoints) {
  // The line runs east to (10, 0), then north to (10, 10).
  auto line = MakeArc({{{0, 0}, {10, 0}, {10, 10}}});
  struct Case {
    const char* what;
    std::unique_ptr<TGIS_Shape> other;
    bool intersects;
    Part points;
  };
  std::vector<Case> cases;
  cases.push_back({"a point on a segment", MakePoints({{4, 0}}), true, {{4, 0}}});
  cases.push_back({"a point on the extension beyond the end", MakePoints({{12, 0}}), false, {}});
  cases.push_back({"a point beside the line", MakePoints({{4, 0.5}}), false, {}});
  // The shared vertex lies on both segments: once per segment.
  cases.push_back({"a multipoint, one on a vertex", MakePoints({{10, 0}, {20, 20}}), true, {{10, 0}, {10, 0}}});
  // The other arc crosses the first leg at (5, 0) and the second at (10, 5), and the points come
  // back in that order. The line starts at (0, 0) inside the square and leaves it only at (2, 0),
  // so that case has one point.
  cases.push_back({"a crossing arc", MakeArc({{{5, -5}, {5, 5}, {15, 5}}}), true, {{5, 0}, {10, 5}}});
  cases.push_back({"a parallel arc", MakeArc({{{0, 1}, {9, 1}}}), false, {}});
  cases.push_back({"an arc far away", MakeArc({{{50, 50}, {60, 60}}}), false, {}});
  cases.push_back({"a square the line crosses", MakeSquare(-2, -2, 2, 2), true, {{2, 0}}});
  cases.push_back({"a square far away", MakeSquare(50, 50, 60, 60), false, {}});
  // Each case owns its shape through a unique_ptr, so the cases go into a vector by push_back and
  // are read by reference.
  for (Case& c : cases) {
    EXPECT_EQ(line->Intersects(c.other.get()), c.intersects) << c.what;
    std::unique_ptr<TGIS_PointList> got = line->GetIntersectionPoints(c.other.get());
    // When nothing meets, the result is null rather than an empty list.
    if (c.points.empty()) {
      EXPECT_EQ(got, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.what;
    ASSERT_EQ(got->Count(), static_cast<int>(c.points.size())) << c.what;
    for (int i = 0; i < got->Count(); ++i) {
      EXPECT_NEAR((*got)[i].X, c.points[static_cast<std::size_t>(i)].X, 1e-12) << c.what << " " << i;
      EXPECT_NEAR((*got)[i].Y, c.points[static_cast<std::size_t>(i)].Y, 1e-12) << c.what << " " << i;
    }
  }
  auto empty = MakeArc({});
  EXPECT_FALSE(line->Intersects(empty.get()));
  EXPECT_EQ(line->GetIntersectionPoints(empty.get()), nullptr);
}

TEST(ShapeArc, IsInsideShapeByMode) {
  // The line's centroid is (2, 2). The square from x 2 to 10 leaves the stretch from (1, 1) to (2,
  // 2) outside, so mode 0 fails, while mode 1 (centroid on the edge) and mode 2 (any contact)
  // pass.
  auto line = MakeArc({{{1, 1}, {3, 3}}});
  auto around = MakeSquare(0, 0, 10, 10);
  auto across = MakeSquare(2, 0, 10, 10);
  auto apart = MakeSquare(20, 20, 30, 30);
  EXPECT_TRUE(line->IsInsideShape(around.get(), 0));
  EXPECT_FALSE(line->IsInsideShape(across.get(), 0));
  EXPECT_TRUE(line->IsInsideShape(across.get(), 1));  // centroid (2, 2) on the edge
  EXPECT_TRUE(line->IsInsideShape(across.get(), 2));
  EXPECT_FALSE(line->IsInsideShape(apart.get(), 2));
  // Unlike HitTest, an unknown mode here gives false and does not throw.
  EXPECT_FALSE(line->IsInsideShape(around.get(), 7));
  // A line along a longer line lies within it.
  auto longer = MakeArc({{{0, 0}, {5, 5}}});
  EXPECT_TRUE(line->IsInsideShape(longer.get(), 0));
}

TEST(ShapeArc, ClippingKeepsEachStretchInsideAsAPart) {
  const TGIS_Extent box = GisMakeExtent(0, 0, 10, 10);
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<Part> expected;  // empty: no result
  };
  // In the corner case the line y = x + 10 touches the box only at the corner (0, 10), and that
  // single contact yields no result. In the in-out-in case the exits at (10, 5) and (10, 8) start
  // new parts, and the run outside and the border between them are dropped.
  const Case cases[] = {
      {"wholly inside: a copy", {{{1, 1}, {9, 9}}}, {{{1, 1}, {9, 9}}}},
      {"crossing once", {{{-5, 5}, {5, 5}}}, {{{0, 5}, {5, 5}}}},
      {"in, out and in again: two parts, no border run",
       {{{2, 5}, {15, 5}, {15, 8}, {2, 8}}},
       {{{2, 5}, {10, 5}}, {{10, 8}, {2, 8}}}},
      {"passing outside a corner only", {{{-5, 5}, {5, 15}}}, {}},
      {"wholly outside", {{{20, 20}, {30, 30}}}, {}},
      {"two parts, one outside", {{{20, 20}, {30, 30}}, {{5, -5}, {5, 5}}}, {{{5, 0}, {5, 5}}}},
  };
  for (const Case& c : cases) {
    auto line = MakeArc(c.parts);
    // Both modes must give the same geometry and keep the uid and the shape kind; only the lock
    // level differs, 4 when raw and 0 otherwise.
    for (bool raw : {false, true}) {
      std::unique_ptr<TGIS_Shape> clipped(line->GetClipped(box, raw));
      if (c.expected.empty()) {
        EXPECT_EQ(clipped, nullptr) << c.what;
        continue;
      }
      ExpectParts(clipped.get(), c.expected, std::string(c.what) + (raw ? " (raw)" : ""));
      // ExpectParts stops only itself on a null result, so this guard keeps the checks below from
      // dereferencing null.
      if (!clipped) continue;
      EXPECT_EQ(clipped->ShapeType(), gisShapeTypeArc);
      EXPECT_EQ(clipped->Uid(), line->Uid());
      EXPECT_EQ(clipped->LockLevel(), raw ? 4 : 0) << c.what;
    }
  }
}

TEST(ShapeArc, PreviewBitmapDrawsTheLineUnflipped) {
  // The line spans 100 × 50, and with a margin of 5 it fits the 110 × 60 bitmap at a scale of
  // exactly 1.
  auto line = MakeArc({{{0, 0}, {100, 0}, {100, 50}}});
  auto bitmap = gdi_test::MakeBitmap(110, 60);
  TGIS_Point scale;
  line->DrawToBitmap(*bitmap, 5, scale);
  EXPECT_DOUBLE_EQ(scale.X, 1.0);
  EXPECT_DOUBLE_EQ(scale.Y, 1.0);
  // Map y 0 is row 5 (rows grow with y), drawn in silver.
  EXPECT_TRUE(gdi_test::Near(gdi_test::At(*bitmap, 50, 5), 0xC0C0C0, 30));
  EXPECT_TRUE(gdi_test::Near(gdi_test::At(*bitmap, 105, 30), 0xC0C0C0, 30));
  EXPECT_FALSE(gdi_test::Near(gdi_test::At(*bitmap, 50, 30), 0xC0C0C0, 30));
  // A flat line has no scale and draws nothing.
  auto flat = MakeArc({{{0, 0}, {100, 0}}});
  flat->DrawToBitmap(*bitmap, 5, scale);
  EXPECT_EQ(scale.X, 0);
  EXPECT_EQ(scale.Y, 0);
}

}  // namespace

namespace {

// Clipping makes a temporary copy: the layer must not count as changed.
TEST(ShapeArc, ClippingLeavesTheLayerUnmodified) {
  vtest::ViewedLayer viewed;
  viewed.viewer.Zoom = 1;
  TGIS_Shape* s = viewed.layer.CreateShape(gisShapeTypeArc);
  // The points are added between Lock(2) and Unlock, and the flag is then cleared, so the checks
  // below only see what clipping does to it.
  s->Lock(2);
  s->AddPart();
  s->AddPoint(GisMakePoint(-5, 5));
  s->AddPoint(GisMakePoint(5, 5));
  s->Unlock();
  viewed.layer.IsModified = false;
  for (bool raw : {false, true}) {
    std::unique_ptr<TGIS_Shape> clipped(s->GetClipped(GisMakeExtent(0, 0, 10, 10), raw));
    ASSERT_NE(clipped, nullptr);
    EXPECT_FALSE(viewed.layer.IsModified) << (raw ? "raw" : "not raw");
  }
  // Clipping does not clear a flag that is already set either.
  viewed.layer.IsModified = true;
  std::unique_ptr<TGIS_Shape> clipped(s->GetClipped(GisMakeExtent(0, 0, 10, 10), false));
  EXPECT_TRUE(viewed.layer.IsModified);
}

}  // namespace

namespace {

// The thinning the line kinds share for polygons and selection outlines: the
// parts one after the other in the viewer's buffer, counts and flags per part.
TEST(ShapeKindsShared, ThinAllPartsFillsTheViewerBuffersPartAfterPart) {
  vtest::ViewedLayer viewed;
  viewed.viewer.Zoom = 1;
  // At zoom 1 on the extent 0..200, screen y is 200 minus map y: (10, 190) lands on pixel (10, 10)
  // and (50, 150) on pixel (50, 50).
  viewed.viewer.Extent = GisMakeExtent(0, 0, 200, 200);
  TGIS_Shape* s = viewed.layer.CreateShape(gisShapeTypeArc);
  s->Lock(2);
  s->AddPart();
  for (const TGIS_Point& p : Part{{0, 200}, {0.2, 200}, {10, 200}, {10, 190}}) s->AddPoint(p);
  s->AddPart();
  s->AddPoint(GisMakePoint(50, 150));
  s->Unlock();
  // Part 0 keeps 3 of its 4 points because x 0.2 rounds onto x 0; part 1 keeps both copies of its
  // one point; 3 + 2 = 5.
  const std::int32_t total = shape_kinds::ThinAllParts(*s, viewed.viewer, 0);
  // The second point falls on the first one's pixel; a one-point part keeps
  // both its stored copies (first and last are always kept).
  ASSERT_EQ(total, 5);
  ASSERT_EQ(viewed.viewer.PartSizes.size(), 2u);
  EXPECT_EQ(viewed.viewer.PartSizes[0], 3);
  EXPECT_EQ(viewed.viewer.PartSizes[1], 2);
  EXPECT_EQ(viewed.viewer.PartFlags[0], 1);
  EXPECT_EQ(viewed.viewer.PartFlags[1], 1);
  const std::vector<TPoint>& pts = viewed.viewer.ScreenPoints;
  EXPECT_EQ(pts[2].X, 10);
  EXPECT_EQ(pts[2].Y, 10);
  EXPECT_EQ(pts[3].X, 50);
  EXPECT_EQ(pts[3].Y, 50);

  // When only the outline is drawn, the threshold is 0 whatever the selection width.
  viewed.viewer.SelectionOutlineOnly = true;
  EXPECT_EQ(shape_kinds::SelectionThreshold(*s, viewed.viewer, 7), 0);
  viewed.viewer.SelectionOutlineOnly = false;
  EXPECT_EQ(shape_kinds::SelectionThreshold(*s, viewed.viewer, 7), 2);
  // A wide selection on a large shape: a quarter of the selection pixels.
  EXPECT_EQ(shape_kinds::SelectionThreshold(*s, viewed.viewer, 40), 5);
}

}  // namespace
