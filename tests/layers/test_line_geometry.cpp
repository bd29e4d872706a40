// Clipping of point sequences, thinning to screen points and pattern origins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "Canvas.h"
#include "GisLayerVector.h"
#include "GisLineGeometry.h"
#include "GisShape.h"
#include "TestViewer.h"

namespace {

// Every clipping test clips against this 10 by 10 square.
const TGIS_Extent kBox = GisMakeExtent(0, 0, 10, 10);

// Only the first Count points are output; Points can hold more, since Prepare(4) leaves 8 slots.
std::vector<TGIS_Point> Clip(const std::vector<TGIS_Point>& pts) {
  TGIS_ClipList out;
  out.Prepare(static_cast<std::int32_t>(pts.size()));
  GisClipPoints(pts, kBox, out);
  return {out.Points.begin(), out.Points.begin() + out.Count};
}

// Room for two points, which grows when a segment emits a third.
std::vector<TGIS_Point> ClipSegment(const TGIS_Point& a, const TGIS_Point& b) {
  TGIS_ClipList out;
  out.Prepare(2);
  GisClipPartSegment(a, b, kBox, out);
  return {out.Points.begin(), out.Points.begin() + out.Count};
}

std::string Text(const std::vector<TGIS_Point>& pts) {
  std::string s;
  char buf[64];
  for (const TGIS_Point& p : pts) {
    std::snprintf(buf, sizeof buf, "(%g %g)", p.X, p.Y);
    s += buf;
  }
  return s;
}

// A segment emits its entry point only when it starts outside the box, and then its end point or
// its exit. A segment wholly inside emits only its end, because its start counts as the previous
// segment's end.
TEST(LineClipping, SegmentsAgainstTheBox) {
  struct Case {
    const char* what;
    TGIS_Point a, b;
    const char* out;
  } cases[] = {
      {"wholly inside: its end point only", {1, 1}, {5, 5}, "(5 5)"},
      {"leaving through the right edge", {5, 5}, {15, 5}, "(10 5)"},
      {"entering through the bottom", {5, -5}, {5, 5}, "(5 0)(5 5)"},
      {"crossing", {-5, 5}, {15, 5}, "(0 5)(10 5)"},
      {"passing outside the top-left corner: the corner", {-5, 8}, {2, 15}, "(0 10)"},
      {"wholly right of the box", {11, 2}, {20, 8}, ""},
      {"vertical on XMin", {0, 2}, {0, 8}, "(0 8)"},
      {"vertical on XMax", {10, 2}, {10, 8}, "(10 8)"},
      {"vertical just outside", {10.5, 2}, {10.5, 8}, ""},
      {"vertical crossing", {5, -5}, {5, 15}, "(5 0)(5 10)"},
      {"horizontal on YMin", {2, 0}, {8, 0}, "(8 0)"},
      {"horizontal on YMax", {2, 10}, {8, 10}, "(8 10)"},
      {"degenerate inside", {3, 4}, {3, 4}, "(3 4)"},
      {"degenerate outside", {-3, 4}, {-3, 4}, ""},
  };
  // Each case clips one segment; the "what" text names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(Text(ClipSegment(c.a, c.b)), c.out) << c.what;
}

TEST(LineClipping, APartInsideComesOutUnchanged) {
  const std::vector<TGIS_Point> pts = {{1, 1}, {5, 5}, {9, 2}, {2, 8}};
  EXPECT_EQ(Text(Clip(pts)), Text(pts));
}

// A ring round the whole box becomes the box: the clipped output follows the
// border where the ring runs outside.
TEST(LineClipping, ARingAroundTheBoxRunsAlongItsBorder) {
  // Outside points are pulled onto the border, so the ring from (-5, -5) comes out as the four
  // corners.
  EXPECT_EQ(Text(Clip({{-5, -5}, {15, -5}, {15, 15}, {-5, 15}, {-5, -5}})), "(0 0)(10 0)(10 10)(0 10)");
  // A ring leaving through the right edge comes back along it.
  EXPECT_EQ(Text(Clip({{5, 2}, {15, 2}, {15, 8}, {5, 8}, {5, 2}})), "(5 2)(10 2)(10 8)(5 8)(5 2)");
}

// A segment starting beyond a corner emits the corner, its entry and its exit:
// three points, so a part of zigzags across the box emits more than two per
// point and the list must grow past its first size.
TEST(LineClipping, CornerToCornerSegmentsEmitThreePointsEach) {
  // The line y = x - 1 enters through the bottom at (1, 0) and leaves through the right edge at
  // (10, 9). Because it starts below and left of the box, the corner (0, 0) is emitted first.
  EXPECT_EQ(Text(ClipSegment({-2, -3}, {12, 11})), "(0 0)(1 0)(10 9)");
  const std::vector<TGIS_Point> zigzag = {{-2, -3}, {12, 11}, {-2, -3}, {12, 11}};
  TGIS_ClipList out;
  out.Prepare(4);
  // Prepare reserves twice the count given.
  ASSERT_EQ(out.Points.size(), 8u);
  GisClipPoints(zigzag, kBox, out);
  // Nine points overflow the 8 reserved slots, so the list must have grown.
  ASSERT_EQ(out.Count, 9);
  EXPECT_EQ(Text({out.Points.begin(), out.Points.begin() + out.Count}),
            "(0 0)(1 0)(10 9)(10 10)(10 9)(1 0)(0 0)(1 0)(10 9)");
  // Preparing for the next part empties the list.
  out.Prepare(1);
  EXPECT_EQ(out.Count, 0);
}

TEST(LineClipping, ClipPartReadsTheShapesPart) {
  TGIS_LayerVector layer;
  auto s = GisCreateShape(gisShapeTypeArc, &layer, 1);
  s->AddPart();
  s->AddPoint({-5, 5});
  s->AddPoint({5, 5});
  s->AddPart();
  s->AddPoint({5, 5});
  s->AddPoint({5, 15});
  TGIS_ClipList out;
  // Sized by part 1 only. GisClipPart clips just that part: (5, 5) lies inside, and the segment
  // exits the box at (5, 10).
  out.Prepare(s->GetPartSize(1));
  GisClipPart(*s, 1, kBox, out);
  EXPECT_EQ(Text({out.Points.begin(), out.Points.begin() + out.Count}), "(5 5)(5 10)");
}

// Zoom 1 over (0, 0)-(640, 480): map (x, y) is screen (x, 480 - y).
class Thinning : public ::testing::Test {
 protected:
  void SetUp() override {
    v.Extent = GisMakeExtent(0, 0, 640, 480);
    v.Zoom = 1;
  }
  std::int32_t Thin(const std::vector<TGIS_Point>& pts, std::int32_t start, std::int32_t threshold,
                    std::int32_t limit = GisPointLimit()) {
    // The lambda lets GisThinPoints read any point source. The kept screen points are written into
    // v.ScreenPoints from start, and the function returns how many were kept.
    return GisThinPoints(
        v, [&](std::int32_t i) { return pts[static_cast<std::size_t>(i)]; }, static_cast<std::int32_t>(pts.size()),
        v.ScreenPoints, start, threshold, limit);
  }
  std::string Kept(std::int32_t start, std::int32_t n) const {
    std::string s;
    for (std::int32_t i = start; i < start + n; ++i) {
      const TPoint& p = v.ScreenPoints[static_cast<std::size_t>(i)];
      s += "(" + std::to_string(p.X) + " " + std::to_string(p.Y) + ")";
    }
    return s;
  }
  orvane_test::TestViewer v;
};

// On screen the points fall at x = 10, 10, 11, 11, 20 and 20 with y 10. The second and fourth
// repeat the pixel before them and are dropped, while the last is kept even though it repeats (20
// 10). That leaves 4.
TEST_F(Thinning, ThresholdZeroDropsOnlyRepeatedPixelsButKeepsTheEnds) {
  const std::vector<TGIS_Point> pts = {{10.2, 470}, {10.4, 470}, {11, 470}, {11, 469.8}, {20, 470}, {20.3, 470}};
  ASSERT_EQ(Thin(pts, 0, 0), 4);
  EXPECT_EQ(Kept(0, 4), "(10 10)(11 10)(20 10)(20 10)");
}

TEST_F(Thinning, TheThresholdIsAManhattanDistance) {
  const std::vector<TGIS_Point> pts = {{0, 480}, {2, 478}, {3, 477}, {9, 480}, {10, 480}};
  // From (0 0): (2 2) is 4 away, (3 3) 6; from (3 3): (9 0) is 9 away, (10 0) last.
  ASSERT_EQ(Thin(pts, 0, 4), 4);
  EXPECT_EQ(Kept(0, 4), "(0 0)(3 3)(9 0)(10 0)");
  // With threshold 0, all five distinct pixels are kept.
  ASSERT_EQ(Thin(pts, 0, 0), 5);
}

TEST_F(Thinning, APartAtTheLimitIsThinnedAgainWithAHigherThreshold) {
  std::vector<TGIS_Point> pts;
  for (int i = 0; i < 10; ++i) pts.push_back({static_cast<double>(i), 480});
  // 10 points, then 6 (threshold 1), then 4 (threshold 2) below the limit of 5.
  ASSERT_EQ(Thin(pts, 0, 0, 5), 4);
  // Every third point survives: 0, 3, 6 and 9.
  EXPECT_EQ(Kept(0, 4), "(0 0)(3 0)(6 0)(9 0)");
  // With the limit above the point count, no thinning pass is needed.
  ASSERT_EQ(Thin(pts, 0, 0, 11), 10);
}

TEST_F(Thinning, PartsFollowEachOtherInTheViewersBuffer) {
  TGIS_LayerVector layer;
  v.AddLayer(&layer);
  auto s = GisCreateShape(gisShapeTypeArc, &layer, 1);
  s->AddPart();
  s->AddPoint({1, 479});
  s->AddPoint({5, 475});
  s->AddPart();
  s->AddPoint({100, 380});
  s->AddPoint({100.2, 380});
  s->AddPoint({200, 280});
  v.ScreenPoints.clear();
  // Part 1 is written just after the points part 0 kept; (100.2 380) rounds to the previous pixel
  // and is dropped.
  const std::int32_t first = GisThinPart(*s, 0, 0, 0);
  const std::int32_t second = GisThinPart(*s, 1, first, 0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
  // Screen y is 480 minus map y, so (1, 479) becomes (1 1).
  EXPECT_EQ(Kept(0, 4), "(1 1)(5 5)(100 100)(200 200)");
  v.RemoveLayer(&layer);
}

// Points that are no number, infinite, repeated or far beyond the surface:
// clipping and thinning end, keep the part's ends and never overflow.
TEST_F(Thinning, DegeneratePartsEndWithTheirEndsKept) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<TGIS_Point> far;
  // Coordinates of alternating sign grow to about 2e302, far beyond any integer pixel.
  for (int i = 0; i < 200; ++i) far.push_back({(i % 2 ? 1e300 : -1e300) * (i + 1), (i % 3 ? 1e18 : -1e18)});
  const struct {
    const char* name;
    std::vector<TGIS_Point> pts;
  } cases[] = {
      {"no numbers", {{nan, nan}, {nan, 1}, {1, nan}, {nan, nan}}},
      {"infinite", {{-inf, 0}, {inf, 0}, {0, inf}, {0, -inf}, {inf, inf}}},
      {"one repeated point", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {"far beyond the surface", far},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int32_t limit : {3, 5, GisPointLimit()}) {
      const std::int32_t n = Thin(c.pts, 0, 0, limit);
      // Both ends always survive, and the count stays below the limit, or below 3 when the limit
      // is smaller than 3.
      EXPECT_GE(n, 2);
      EXPECT_LT(n, std::max<std::int32_t>(limit, 3));
    }
    TGIS_ClipList out;
    out.Prepare(static_cast<std::int32_t>(c.pts.size()));
    GisClipPoints(c.pts, kBox, out);
    // Clipping emits at most three points per input point, even for NaN and infinite coordinates.
    EXPECT_LE(out.Count, 3 * static_cast<std::int32_t>(c.pts.size()));
  }
}

// Far-apart points need a threshold near 2^33 before any is dropped.
TEST_F(Thinning, FarApartPointsAreThinnedInFewPasses) {
  std::vector<TGIS_Point> pts;
  for (int i = 0; i < 1000; ++i) pts.push_back({i % 2 ? 1e12 : -1e12, i % 2 ? -1e12 : 1e12});
  // Only the two ends are left.
  EXPECT_EQ(Thin(pts, 0, 0, 10), 2);
}

TEST(PatternOrigin, ModuloThePatternSizeRoundedLessTheSizeWhenNegative) {
  struct Case {
    double x, y;
    int w, h;
    int ox, oy;
  } cases[] = {
      {13.4, 21.6, 8, 8, 5, 6},       {-3, -13, 8, 8, -11, -13}, {2.5, 3.5, 8, 8, 2, 4},
      {100, 50, 30, 20, 10, 10},      {-0.5, 7.9, 8, 8, -8, 8},  {16, 0, 8, 8, 0, 0},
  };
  for (const Case& c : cases) {
    const TPoint o = GisPatternOrigin(c.x, c.y, c.w, c.h);
    EXPECT_EQ(o.X, c.ox) << c.x;
    EXPECT_EQ(o.Y, c.oy) << c.y;
  }
}

TEST(PatternOrigin, AlignPatternSetsTheSurfacesBrushOrigin) {
  // The bitmap surface needs the canvas application to exist.
  CanvasEnsureApplication();
  orvane_test::TestViewer v;
  v.Extent = GisMakeExtent(0, 0, 640, 480);
  v.Zoom = 1;
  // During a full paint the visible extent is the shape's own, without the
  // margins of its outline.
  v.Painting = true;
  v.FullPaint = true;
  TGIS_LayerVector layer;
  v.AddLayer(&layer);
  auto s = GisCreateShape(gisShapeTypePolygon, &layer, 1);
  s->AddPart();
  for (TGIS_Point p : {TGIS_Point{13.4, 458.4}, TGIS_Point{50, 458.4}, TGIS_Point{50, 400}, TGIS_Point{13.4, 458.4}})
    s->AddPoint(p);
  // A 20 by 20 bitmap surface, which GisAlignPattern sets up.
  auto gdi = TGIS_GDI::CreateForBitmap(20, 20);
  // The shape's screen corner is (13.4, 480 - 458.4 = 21.6), which gives the origin (5, 6), as in
  // the first PatternOrigin case.
  GisAlignPattern(*gdi, *s, 8, 8);
  // SetBrushOrigin returns the old origin, so setting it again reads back what GisAlignPattern
  // set.
  const TPoint previous = gdi->SetBrushOrigin(0, 0);
  EXPECT_EQ(previous.X, 5);
  EXPECT_EQ(previous.Y, 6);
  // The layer was declared after the viewer and is destroyed first, so it is detached from the
  // viewer here.
  v.RemoveLayer(&layer);
}

}  // namespace
