// Chart glyphs: the geometry of pies and bars, and pixel probes of the drawn
// glyphs on an off-screen image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "GisChart.h"
#include "GisGDI.h"
#include "gisgdi_test_support.h"

using namespace gdi_test;

namespace {

constexpr double kNone = 1.7e308;
constexpr TColor kRed = 0x0000FF, kLime = 0x00FF00, kBlue = 0xFF0000;

void ExpectBar(const TGIS_ChartBar& b, TColor color, int left, int top, int right, int baseline) {
  EXPECT_EQ(b.Color, color);
  EXPECT_EQ(b.Corners[0].X, left);
  EXPECT_EQ(b.Corners[0].Y, top);
  EXPECT_EQ(b.Corners[1].X, right);
  EXPECT_EQ(b.Corners[1].Y, top);
  EXPECT_EQ(b.Corners[2].X, right);
  EXPECT_EQ(b.Corners[2].Y, baseline);
  EXPECT_EQ(b.Corners[3].X, left);
  EXPECT_EQ(b.Corners[3].Y, baseline);
}

}  // namespace

TEST(GisChartGeometry, BarExample) {
  const std::vector<double> v{0, 0, 10, -5};
  const auto g = GisChartGeometry(100, 100, 60, GIS_CHART_BAR, v);
  EXPECT_EQ(g.Gap, 6);
  EXPECT_EQ(g.BarWidth, 24);
  EXPECT_TRUE(g.BarsOutlined);
  ASSERT_TRUE(g.HasBaseline);
  EXPECT_EQ(g.Baseline, 110);  // 20 pixels above the box's bottom (130)
  EXPECT_EQ(g.BaselineX1, 64);
  EXPECT_EQ(g.BaselineX2, 136);
  ASSERT_EQ(g.Bars.size(), 2u);
  ExpectBar(g.Bars[0], kRed, 70, 70, 94, 110);     // rises 40 pixels
  ExpectBar(g.Bars[1], kLime, 100, 130, 124, 110); // hangs 20 pixels below
}

TEST(GisChartGeometry, BarLimitsAndColours) {
  // Eight values in a glyph of 24: gap 1, width 2, no outline; a ninth is not drawn.
  std::vector<double> v{0, 10};
  for (int i = 0; i < 9; ++i) v.push_back(5);
  auto g = GisChartGeometry(50, 50, 24, GIS_CHART_BAR, v);
  EXPECT_EQ(g.Gap, 1);
  EXPECT_EQ(g.BarWidth, 2);
  EXPECT_FALSE(g.BarsOutlined);
  ASSERT_EQ(g.Bars.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g.Bars[static_cast<std::size_t>(k)].Color, GisChartColor(k));
  EXPECT_EQ(g.Bars[7].Color, 0x010101u);

  // An item meaning no value uses up its colour but not a place.
  g = GisChartGeometry(50, 50, 60, GIS_CHART_BAR, std::vector<double>{0, 0, 10, kNone, 10});
  ASSERT_EQ(g.Bars.size(), 2u);
  EXPECT_EQ(g.Bars[1].Color, kBlue);
  EXPECT_EQ(g.Bars[1].Corners[0].X - g.Bars[0].Corners[0].X, g.BarWidth + g.Gap);

  // Nothing to scale, nothing to draw, absurd values kept in range.
  EXPECT_TRUE(GisChartGeometry(0, 0, 60, GIS_CHART_BAR, std::vector<double>{0, 0, 0, 0}).Bars.empty());
  EXPECT_TRUE(GisChartGeometry(0, 0, 60, GIS_CHART_BAR, std::vector<double>{0, 0, kNone}).Bars.empty());
  g = GisChartGeometry(0, 0, 60, GIS_CHART_BAR, std::vector<double>{0, 1, 1, -1e308});
  ASSERT_EQ(g.Bars.size(), 2u);
  EXPECT_EQ(g.Bars[1].Corners[0].Y, std::numeric_limits<std::int32_t>::max());
}

TEST(GisChartGeometry, PieSlices) {
  const std::vector<double> v{0, 100, 25, 25, 50};
  const auto g = GisChartGeometry(100, 100, 40, GIS_CHART_PIE, v);
  ASSERT_EQ(g.Slices.size(), 3u);
  for (const auto& s : g.Slices) {
    EXPECT_EQ(s.Box.Left, 80);
    EXPECT_EQ(s.Box.Bottom, 120);
  }
  // Starting at the top, clockwise: each slice from its end back to its start.
  EXPECT_EQ(g.Slices[0].Color, kRed);
  EXPECT_EQ(g.Slices[0].X2, 100);
  EXPECT_EQ(g.Slices[0].Y2, 60);
  EXPECT_EQ(g.Slices[0].X1, 140);
  EXPECT_EQ(g.Slices[0].Y1, 100);
  EXPECT_EQ(g.Slices[1].Color, kLime);
  EXPECT_EQ(g.Slices[1].X1, 100);
  EXPECT_EQ(g.Slices[1].Y1, 140);
  EXPECT_EQ(g.Slices[2].Color, kBlue);
  EXPECT_EQ(g.Slices[2].X1, 100);  // ends exactly at the top
  EXPECT_EQ(g.Slices[2].Y1, 60);

  struct Case {
    std::vector<double> values;
    std::size_t slices;
  } cases[] = {
      {{0, 0, 7}, 1},                 // one value: the whole disc
      {{0, 0, 0, 0, kNone}, 0},       // nothing positive
      {{0, 0}, 0},                    // too few items
      {{0, 0, 1, 1000}, 1},           // the tiny slice rounds onto its start and is left out
  };
  for (const auto& c : cases) {
    const auto h = GisChartGeometry(0, 0, 20, GIS_CHART_PIE, c.values);
    EXPECT_EQ(h.Slices.size(), c.slices) << c.values.size();
  }
  const auto whole = GisChartGeometry(0, 0, 20, GIS_CHART_PIE, std::vector<double>{0, 0, 7});
  ASSERT_EQ(whole.Slices.size(), 1u);
  EXPECT_EQ(whole.Slices[0].X1, whole.Slices[0].X2);
  EXPECT_EQ(whole.Slices[0].Y1, whole.Slices[0].Y2);
  // The tiny slice keeps its colour slot: the large one is lime.
  EXPECT_EQ(GisChartGeometry(0, 0, 20, GIS_CHART_PIE, std::vector<double>{0, 0, 1, 1000}).Slices[0].Color, kLime);
  // Unknown styles draw nothing.
  EXPECT_TRUE(GisChartGeometry(0, 0, 20, 2, std::vector<double>{0, 0, 7}).Slices.empty());
}

TEST(GisChartDraw, PieCoversItsSharesOfTheDisc) {
  auto bitmap = MakeBitmap(240, 240);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  const std::vector<double> v{0, 100, 25, 25, 50};
  DrawChart(gdi.get(), TPoint{120, 120}, 200, GIS_CHART_PIE, v);
  const TRect all{0, 0, 240, 240};
  const double red = CountNear(*bitmap, all, kRed, 40);
  const double lime = CountNear(*bitmap, all, kLime, 40);
  const double blue = CountNear(*bitmap, all, kBlue, 40);
  const double disc = std::numbers::pi * 100 * 100;
  EXPECT_NEAR(red / disc, 0.25, 0.03);
  EXPECT_NEAR(lime / disc, 0.25, 0.03);
  EXPECT_NEAR(blue / disc, 0.50, 0.03);
  // Red is the top-right quarter, lime the bottom-right, blue the left half.
  EXPECT_TRUE(Near(At(*bitmap, 160, 80), kRed, 40));
  EXPECT_TRUE(Near(At(*bitmap, 160, 160), kLime, 40));
  EXPECT_TRUE(Near(At(*bitmap, 80, 120), kBlue, 40));
  // The pen stays black and 1 pixel wide, the brush solid.
  EXPECT_EQ(gdi->Pen().GetColor(), 0x010101u);
  EXPECT_EQ(gdi->Pen().GetWidth(), 1);
  EXPECT_EQ(gdi->Brush().GetStyle(), bsSolid);
}

TEST(GisChartDraw, SingleValueIsAWholeDisc) {
  auto bitmap = MakeBitmap(120, 120);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  DrawChart(gdi.get(), TPoint{60, 60}, 100, GIS_CHART_PIE, std::vector<double>{0, 0, 3});
  const double red = CountNear(*bitmap, TRect{0, 0, 120, 120}, kRed, 40);
  EXPECT_NEAR(red / (std::numbers::pi * 50 * 50), 1.0, 0.05);
}

TEST(GisChartDraw, BarExampleOnThePixels) {
  auto bitmap = MakeBitmap(200, 200);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  DrawChart(gdi.get(), TPoint{100, 100}, 60, GIS_CHART_BAR, std::vector<double>{0, 0, 10, -5});
  // Red bar: x 70..94, y 70..110; lime: x 100..124, y 110..130; baseline at y 110.
  EXPECT_TRUE(Near(At(*bitmap, 82, 72), kRed, 40));
  EXPECT_TRUE(Near(At(*bitmap, 82, 108), kRed, 40));
  EXPECT_TRUE(Near(At(*bitmap, 82, 67), 0xFFFFFF, 40));  // above the bar
  EXPECT_TRUE(Near(At(*bitmap, 112, 112), kLime, 40));
  EXPECT_TRUE(Near(At(*bitmap, 112, 128), kLime, 40));
  EXPECT_TRUE(Near(At(*bitmap, 112, 133), 0xFFFFFF, 40));
  EXPECT_TRUE(Near(At(*bitmap, 66, 110), 0x010101, 40));  // baseline, left of the bars
  EXPECT_TRUE(Near(At(*bitmap, 134, 110), 0x010101, 40));
  EXPECT_TRUE(Near(At(*bitmap, 112, 100), 0xFFFFFF, 40));  // nothing above the lime bar
  const TRect box = InkBox(*bitmap, TRect{0, 0, 200, 200});
  EXPECT_EQ(box.Top, 70);
  EXPECT_NEAR(box.Bottom, 131, 1);
  EXPECT_EQ(box.Left, 64);
}
