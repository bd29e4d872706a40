// Labels along lines: the screen path, the search for a nearly straight run,
// the side of the line the text goes to, the label area, and the drawing.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Assert.h"
#include "Canvas.h"
#include "GisArcLabel.h"
#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "TestViewer.h"

namespace {

bool Same(const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y == b.Y; }

// Zoom 1 over the map (0, 0)-(640, 480): map (x, y) is screen (x, 480 - y).
// The line is 4 px wide with a 1 px outline: half its drawn width is 3 px.
class ArcLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    v.Extent = GisMakeExtent(0, 0, 640, 480);
    v.Zoom = 1;
    v.AddLayer(&layer);
    layer.GetParams()->GetLine()->SetWidth(60);         // twips: 4 px
    layer.GetParams()->GetLine()->SetOutlineWidth(15);  // 1 px
  }
  void TearDown() override { v.RemoveLayer(&layer); }

  // An arc of one part through the map points.
  std::unique_ptr<TGIS_Shape> Arc(const std::vector<TGIS_Point>& pts) {
    auto s = GisCreateShape(gisShapeTypeArc, &layer, 1);
    s->AddPart();
    for (const TGIS_Point& p : pts) s->AddPoint(p);
    return s;
  }
  // A line at map height y from x0 to x1 with a vertex every 10 units.
  std::unique_ptr<TGIS_Shape> Straight(double x0, double x1, double y) {
    std::vector<TGIS_Point> pts;
    const double step = x1 > x0 ? 10 : -10;
    for (double x = x0; x1 > x0 ? x <= x1 : x >= x1; x += step) pts.push_back({x, y});
    return Arc(pts);
  }
  // 60 x 12 pixels for every text.
  static void Measure60x12(const std::string&, std::int32_t& w, std::int32_t& h) {
    w = 60;
    h = 12;
  }

  orvane_test::TestViewer v;
  TGIS_LayerVector layer;
};

TEST(ArcLabelGeometry, SmallHelpers) {
  struct DistCase {
    TPoint p, q;
    int d;
  } dists[] = {{{0, 0}, {0, 0}, 0}, {{0, 0}, {3, 4}, 5}, {{0, 0}, {1, 2}, 2}, {{2, 2}, {-1, -3}, 6}};
  for (const DistCase& c : dists) EXPECT_EQ(T_arcLabel::Distance(c.p, c.q), c.d);

  struct DevCase {
    TPoint s, e, p;
    int d;
  } devs[] = {
      {{0, 0}, {0, 0}, {3, 4}, 5},                          // a chord of no length: the distance
      {{0, 0}, {100, 0}, {50, -7}, 7},                      // perpendicular
      {{0, 0}, {100, 0}, {100, 3}, 3},                      // at the end of the chord
      {{0, 0}, {100, 0}, {101, 0}, T_arcLabel::kBeside},    // beyond the end
      {{0, 0}, {100, 0}, {-1, 0}, T_arcLabel::kBeside},     // before the start
      {{0, 0}, {10, 10}, {10, 0}, 7},                       // 7.07
  };
  for (const DevCase& c : devs) EXPECT_EQ(T_arcLabel::Deviation(c.s, c.e, c.p), c.d);

  // Positive shifts go to the left of the direction as seen on the screen.
  struct ShiftCase {
    TPoint p, q;
    int s;
    TPoint p2, q2;
  } shifts[] = {
      {{0, 10}, {50, 10}, 4, {0, 6}, {50, 6}},      // running right: up
      {{50, 10}, {0, 10}, 4, {50, 14}, {0, 14}},    // running left: down
      {{0, 0}, {0, 50}, 4, {4, 0}, {4, 50}},        // running down the screen: right
      {{0, 0}, {30, 40}, 5, {4, -3}, {34, 37}},
      {{0, 10}, {50, 10}, -4, {0, 14}, {50, 14}},
  };
  for (const ShiftCase& c : shifts) {
    TPoint p = c.p, q = c.q;
    T_arcLabel::Shift(p, q, c.s);
    EXPECT_TRUE(Same(p, c.p2) && Same(q, c.q2)) << p.X << "," << p.Y << " " << q.X << "," << q.Y;
  }

  struct AlongCase {
    TPoint p, q;
    int a;
    TPoint r;
  } alongs[] = {
      {{5, 5}, {5, 5}, 10, {5, 5}},
      {{0, 0}, {30, 40}, 10, {6, 8}},
      {{30, 40}, {0, 0}, 10, {24, 32}},
      {{0, 0}, {-10, 0}, 4, {-4, 0}},
      {{0, 0}, {10, 10}, 3, {2, 2}},  // 2.12 each way
  };
  for (const AlongCase& c : alongs) EXPECT_TRUE(Same(T_arcLabel::PointAlong(c.p, c.q, c.a), c.r));
}

TEST_F(ArcLabel, PathDropsPointsCloserThanFivePixelsToTheLastKept) {
  v.ScreenPoints.clear();
  auto s = Arc({{0, 480}, {3, 480}, {5, 480}, {9, 480}, {12, 480}, {12, 476}});
  T_arcLabel label("x", 0, s.get());
  label.BuildPath();
  ASSERT_EQ(label.PathCount(), 3);
  EXPECT_TRUE(Same(label.PathPoint(0), {0, 0}));
  EXPECT_TRUE(Same(label.PathPoint(1), {5, 0}));
  EXPECT_TRUE(Same(label.PathPoint(2), {12, 0}));
  EXPECT_GE(v.ScreenPoints.size(), 6u);  // the shared buffer grew to the part
  EXPECT_EQ(label.PathLength(), 12);
  EXPECT_EQ(label.SegmentAt(0), 0);
  EXPECT_EQ(label.SegmentAt(4), 0);
  EXPECT_EQ(label.SegmentAt(5), 1);
  EXPECT_EQ(label.SegmentAt(12), -1);
}

TEST_F(ArcLabel, FindRunStopsAtTheWidthOrTheLimit) {
  auto s = Arc({{0, 400}, {20, 400}, {40, 410}, {60, 400}, {80, 400}});
  T_arcLabel label("x", 0, s.get());
  label.BuildPath();
  int end = -1;
  // From (0, 80): (60, 80) is the first point 60 away; the bend is 10 px off.
  EXPECT_EQ(label.FindRun(0, 60, 1000, end), 10);
  EXPECT_EQ(end, 3);
  // The walked length (42 by the bend) passes a limit of 40 first.
  EXPECT_EQ(label.FindRun(0, 60, 40, end), -1);
  // Reaching the width is checked before the limit at the same point.
  EXPECT_EQ(label.FindRun(0, 60, 42, end), 10);
  // The path ends before a point is 100 away.
  EXPECT_EQ(label.FindRun(0, 100, 1000, end), -1);
  EXPECT_EQ(label.FindRun(3, 10, 1000, end), 0);
  EXPECT_EQ(end, 4);
}

TEST_F(ArcLabel, TheTextGoesAboveALineRunningRightAndBelowOneRunningLeft) {
  struct Case {
    const char* what;
    double x0, x1;
    bool centred;
    TPoint origin;
    TPoint a1, b1;
  } cases[] = {
      // L = 300, W = 60: the search starts d = 60 px in, at (160, 280).
      {"right", 100, 400, false, {160, 265}, {160, 277}, {220, 277}},
      {"left", 400, 100, false, {280, 283}, {280, 283}, {340, 283}},
      {"right, centred", 100, 400, true, {160, 274}, {160, 286}, {220, 286}},
      {"left, centred", 400, 100, true, {280, 274}, {280, 274}, {340, 274}},
  };
  for (const Case& c : cases) {
    v.LabelsArea->Reset();
    layer.GetParams()->GetLabel()->SetPosition(c.centred ? 1u << gisLabelPositionMiddleCenter
                                                         : 1u << gisLabelPositionUpRight);
    auto s = Straight(c.x0, c.x1, 200);
    T_arcLabel label("Main St", 0, s.get());
    label.Measure = Measure60x12;
    ASSERT_TRUE(label.Place()) << c.what;
    EXPECT_TRUE(Same(label.TextOrigin, c.origin)) << c.what << " " << label.TextOrigin.X << "," << label.TextOrigin.Y;
    EXPECT_TRUE(Same(label.Corners[0], c.a1)) << c.what;
    EXPECT_TRUE(Same(label.Corners[1], c.b1)) << c.what;
    EXPECT_EQ(label.Corners[2].Y - label.Corners[1].Y, c.x1 > c.x0 ? -12 : 12) << c.what;
    EXPECT_DOUBLE_EQ(label.Angle, 0) << c.what;
    // The box is taken in the label area, in map units.
    ASSERT_EQ(v.LabelsArea->RectangleCount(), 1u) << c.what;
    const TGIS_Extent& r = v.LabelsArea->RectangleAt(0);
    EXPECT_DOUBLE_EQ(r.XMax - r.XMin, 60) << c.what;
    EXPECT_DOUBLE_EQ(r.YMax - r.YMin, 12) << c.what;
  }
}

TEST_F(ArcLabel, ATakenPlaceMovesTheLabelOnAlongTheLine) {
  // Map (150, 200)-(165, 220) covers the first candidate's left end.
  ASSERT_TRUE(v.LabelsArea->Allocate(GisMakeExtent(150, 200, 165, 220)));
  auto s = Straight(100, 400, 200);
  T_arcLabel label("Main St", 0, s.get());
  label.Measure = Measure60x12;
  ASSERT_TRUE(label.Place());
  EXPECT_TRUE(Same(label.TextOrigin, {170, 265}));

  // With the allocator off the label takes its first place regardless.
  layer.GetParams()->GetLabel()->SetAllocator(false);
  T_arcLabel again("Main St", 0, s.get());
  again.Measure = Measure60x12;
  ASSERT_TRUE(again.Place());
  EXPECT_TRUE(Same(again.TextOrigin, {160, 265}));

  // Everything taken: no label.
  layer.GetParams()->GetLabel()->SetAllocator(true);
  v.LabelsArea->Reset();
  ASSERT_TRUE(v.LabelsArea->Allocate(GisMakeExtent(0, 0, 640, 480)));
  T_arcLabel blocked("Main St", 0, s.get());
  blocked.Measure = Measure60x12;
  EXPECT_FALSE(blocked.Place());
}

TEST_F(ArcLabel, NoLabelWhenTheTextIsLongerThanTheLineOrTheLineTooCurved) {
  auto s = Straight(100, 400, 200);
  T_arcLabel wide("Main St", 0, s.get());
  wide.Measure = [](const std::string&, std::int32_t& w, std::int32_t& h) {
    w = 301;
    h = 12;
  };
  EXPECT_FALSE(wide.Place());

  // Vertices 4 px either side of every chord of 60 px: more than 12 div 6.
  std::vector<TGIS_Point> zig;
  for (int i = 0; i <= 30; ++i) zig.push_back({100.0 + 10 * i, i % 2 ? 204.0 : 196.0});
  auto z = Arc(zig);
  T_arcLabel curved("Main St", 0, z.get());
  curved.Measure = Measure60x12;
  EXPECT_FALSE(curved.Place());

  // 1 px either side stays within 2 px of the chords: labelled.
  std::vector<TGIS_Point> wobble;
  for (int i = 0; i <= 30; ++i) wobble.push_back({100.0 + 10 * i, i % 2 ? 201.0 : 199.0});
  auto w = Arc(wobble);
  T_arcLabel gentle("Main St", 0, w.get());
  gentle.Measure = Measure60x12;
  EXPECT_TRUE(gentle.Place());
  EXPECT_EQ(v.LabelsArea->RectangleCount(), 1u);
}

TEST_F(ArcLabel, ASteepLineIsReadFromLeftToRight) {
  // A diagonal from the lower right to the upper left of the screen: the text
  // is turned to read from its left end downwards, the angle following the
  // baseline from A' to B' (clockwise on the screen).
  auto s = Arc({{300, 100}, {200, 200}, {100, 300}});
  T_arcLabel label("Main St", 0, s.get());
  label.Measure = Measure60x12;
  ASSERT_TRUE(label.Place());
  const TPoint a1 = label.Corners[0], b1 = label.Corners[1];
  EXPECT_TRUE(Same(a1, {226, 310})) << a1.X << "," << a1.Y;
  EXPECT_TRUE(Same(b1, {268, 352})) << b1.X << "," << b1.Y;
  EXPECT_NEAR(label.Angle, std::numbers::pi / 4, 0.05);
  EXPECT_TRUE(Same(label.TextOrigin, a1));  // swapped: the text hangs from A'
}

// Screen points clamped to the integer range lie 2^32 pixels apart: lengths
// saturate instead of wrapping, and the label still gets its 60 pixels.
TEST_F(ArcLabel, AVeryLongLineStaysWithinTheIntegerRange) {
  auto s = Arc({{-3e9, 200}, {3e9, 200}});
  T_arcLabel label("Main St", 0, s.get());
  label.Measure = Measure60x12;
  ASSERT_TRUE(label.Place());
  EXPECT_GT(label.PathLength(), 0);
  EXPECT_EQ(label.Corners[1].X - label.Corners[0].X, 60);
  EXPECT_EQ(label.Corners[0].Y, 277);
}

TEST_F(ArcLabel, DrawArcLabelChecksItsArguments) {
  auto arc = Straight(100, 400, 200);
  auto poly = GisCreateShape(gisShapeTypePolygon, &layer, 2);
  EXPECT_THROW(DrawArcLabel(poly.get(), arc.get(), 0, "Main St"), EAssertionFailed);
  // No surface to measure with, and an empty text: nothing.
  EXPECT_FALSE(DrawArcLabel(arc.get(), arc.get(), 0, "Main St"));
  EXPECT_FALSE(DrawArcLabel(arc.get(), arc.get(), 0, ""));
  auto empty = GisCreateShape(gisShapeTypeArc, &layer, 3);
  T_arcLabel none("Main St", 0, empty.get());
  none.Measure = Measure60x12;
  EXPECT_FALSE(none.Place());
  EXPECT_EQ(v.LabelsArea->RectangleCount(), 0u);
}

TEST_F(ArcLabel, DrawArcLabelDrawsBesideTheLineOnTheSurface) {
  CanvasEnsureApplication();
  auto count = [](const QImage& img, int top, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, img.height()); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++n;
    return n;
  };
  TGIS_ParamsLabel* lp = layer.GetParams()->GetLabel();
  lp->Font.Size = 12;
  lp->Font.Color = 0x0000FF;
  lp->SetColor(0x0000FF);  // the font's colour: no halo

  for (bool rightwards : {true, false}) {
    auto gdi = TGIS_GDI::CreateForBitmap(640, 480);
    v.Gdi = gdi.get();
    v.LabelsArea->Reset();
    auto s = rightwards ? Straight(100, 500, 200) : Straight(500, 100, 200);
    ASSERT_TRUE(DrawArcLabel(s.get(), s.get(), 0, "Main Street")) << rightwards;
    const QImage img = gdi->GetBitmap()->Image().convertToFormat(QImage::Format_RGB32);
    // The line is at screen y 280 and nothing draws it here: only the text.
    const int above = count(img, 0, 280), below = count(img, 280, 480);
    if (rightwards) {
      EXPECT_GT(above, 20);
      EXPECT_EQ(below, 0);
    } else {
      EXPECT_EQ(above, 0);
      EXPECT_GT(below, 20);
    }
    v.Gdi = nullptr;
  }
}

}  // namespace
