// The scale bar's arithmetic, without a widget: the round length of one
// section (one significant digit, truncated), the label and bar width for a
// table of zooms of a real viewer, and the twips a pixel counts as.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "GisControlScale.h"
#include "ViewerTestUtil.h"

namespace {

constexpr long double kStatuteMile = 1609.344L;

TEST(ScaleRoundDown, KeepsOneSignificantDigitTruncated) {
  struct Case {
    double value;
    double expected;
  };
  const std::vector<Case> cases = {
      {3.456, 3},       {0.0987, 0.09},  {0.98, 0.9},       {12345, 10000},  {9.99, 9},
      {1, 1},           {40, 40},        {133.333333333333, 100},           {1.56e-7, 1e-7},
      {1.234e-5, 1e-5}, {9.8e-6, 9e-6},  {7.5e20, 7e20},    {1e20, 1e20},    {0.30000000000000004, 0.3},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(GisScaleRoundDown(c.value), c.expected) << c.value;
}

TEST(ScaleRoundDown, NothingForNoPositiveNumber) {
  for (double v : {0.0, -3.5, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_EQ(GisScaleRoundDown(v), 0) << v;
}

// A 400 x 300 metre viewer over a large square; RestrictedDrag off, so any zoom holds.
class ScaleOfViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    v.SetClientSize(400, 300);
    v.Units.SetType(gisUnitsTypeMeter);
    v.Add(new FixedLayer("square", GisMakeExtent(0, 0, 1e6, 1e6)));
    v.SetRestrictedDrag(false);
  }
  ExposedViewer v;
};

struct ZoomCase {
  double zoom;  // pixels per metre
  long double factor;
  const char* suffix;
  const char* label;
  std::int32_t bar;
  std::int32_t section;
};

// 200 usable pixels at 96 per inch cover 200 / zoom metres; each of the five
// sections is that length cut to its first digit.
TEST_F(ScaleOfViewer, LabelsAndBarsForATableOfZooms) {
  const std::vector<ZoomCase> cases = {
      {1, 1, "m", "200m", 200, 40},
      {0.3, 1, "m", "500m", 150, 30},
      {0.011, 1, "m", "15000m", 165, 33},
      {7, 1, "m", "25m", 175, 35},
      {42, 1, "m", "4.5m", 189, 37},
      {1e-6, 1, "m", "200000000m", 200, 40},
      {3e5, 1, "m", "0.0005m", 150, 30},
      {2.5e7, 1, "m", "5E-6m", 125, 25},
      // 200 / z metres are 22 statute miles: sections of 4.4 cut to 4.
      {200 / (1609.344 * 22), kStatuteMile, "miles", "20miles", 182, 36},
      {1, 1000, "km", "0.2km", 200, 40},
  };
  for (const ZoomCase& c : cases) {
    v.SetZoom(c.zoom);
    ASSERT_DOUBLE_EQ(v.GetZoom(), c.zoom);
    const TGIS_ScaleBarLayout layout = GisScaleBarLayout(v.GetScale(), 200, 96, c.factor, 5, c.suffix);
    ASSERT_TRUE(layout.Valid) << c.zoom;
    EXPECT_EQ(layout.Label, c.label) << c.zoom;
    EXPECT_EQ(layout.BarWidth, c.bar) << c.zoom;
    EXPECT_EQ(layout.SectionWidth, c.section) << c.zoom;
    EXPECT_LE(layout.Length, layout.Ground) << c.zoom;
  }
}

TEST_F(ScaleOfViewer, OtherDividerCountsCutEachSection) {
  v.SetZoom(1);  // 200 metres over 200 pixels
  struct Case {
    std::int32_t dividers;
    const char* label;
    std::int32_t section;
  };
  for (const Case& c : std::vector<Case>{{1, "200", 200}, {3, "180", 60}, {7, "140", 20}, {50, "200", 4}}) {
    const TGIS_ScaleBarLayout layout = GisScaleBarLayout(v.GetScale(), 200, 96, 1, c.dividers, "");
    EXPECT_EQ(layout.Label, c.label) << c.dividers;
    EXPECT_EQ(layout.SectionWidth, c.section) << c.dividers;
  }
}

// A pixel counts as whole twips: 15 at 96 per inch, 12 at 120, 14 at 100
// (14.4 rounded), so the ground length follows those, not the exact inch.
TEST(ScaleBarLayout, PixelsCountAsWholeTwips) {
  struct Case {
    std::int32_t ppi;
    double twips;
  };
  const double scale = 1e-4;
  for (const Case& c : std::vector<Case>{{96, 15}, {120, 12}, {100, 14}, {72, 20}}) {
    const TGIS_ScaleBarLayout layout = GisScaleBarLayout(scale, 1000, c.ppi, 1, 5, "");
    ASSERT_TRUE(layout.Valid);
    EXPECT_NEAR(layout.Ground, c.twips / 1440 * 0.0254 * 1000 / scale, 1e-9) << c.ppi;
  }
}

TEST(ScaleBarLayout, SectionsOfNinetyEightHundredthsGiveNineTenths) {
  // 100 pixels of 15 twips standing for 4.9 metres: 0.98 per section.
  const double metresPerPixel = 15.0 / 1440 * 0.0254;
  const TGIS_ScaleBarLayout layout = GisScaleBarLayout(metresPerPixel * 100 / 4.9, 100, 96, 1, 5, "m");
  ASSERT_TRUE(layout.Valid);
  EXPECT_NEAR(layout.Ground, 4.9, 1e-12);
  EXPECT_DOUBLE_EQ(layout.Length, 4.5);
  EXPECT_EQ(layout.Label, "4.5m");
  EXPECT_EQ(layout.BarWidth, 92);  // 100 x 4.5 / 4.9 = 91.8
  EXPECT_EQ(layout.SectionWidth, 18);
}

TEST(ScaleBarLayout, NothingToDrawWithoutScaleOrRoom) {
  EXPECT_FALSE(GisScaleBarLayout(0, 200, 96, 1, 5, "").Valid);
  EXPECT_FALSE(GisScaleBarLayout(-1, 200, 96, 1, 5, "").Valid);
  EXPECT_FALSE(GisScaleBarLayout(std::nan(""), 200, 96, 1, 5, "").Valid);
  EXPECT_FALSE(GisScaleBarLayout(1e-4, 0, 96, 1, 5, "").Valid);
  EXPECT_FALSE(GisScaleBarLayout(1e-4, -30, 96, 1, 5, "").Valid);
  EXPECT_FALSE(GisScaleBarLayout(1e-300, 200, 96, 1e-300L, 5, "").Valid);
}

}  // namespace
