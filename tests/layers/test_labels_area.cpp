// The label allocator: overlap refusal, the same place asked for again, the
// visible-extent rule of full paints, case-blind texts, and text measuring
// and drawing through the surface.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <string>

#include "GisGDI.h"
#include "Canvas.h"
#include "GisLabelsArea.h"
#include "TestViewer.h"

namespace {

// A 640 x 480 window on the map (0, 0)-(640, 480) at zoom 2: half a pixel is
// 0.25 map units.
class LabelsArea : public ::testing::Test {
 protected:
  void SetUp() override {
    v.Extent = GisMakeExtent(0, 0, 640, 480);
    v.Zoom = 2;
  }
  TGIS_LabelsArea& area() { return *v.LabelsArea; }
  orvane_test::TestViewer v;
};

TEST_F(LabelsArea, OverlapsAreRefusedTouchingEdgesIncluded) {
  ASSERT_TRUE(area().Allocate(GisMakeExtent(10, 10, 20, 20)));
  struct Case {
    const char* what;
    TGIS_Extent e;
    bool accepted;
  } cases[] = {
      {"touches the right edge", GisMakeExtent(20, 12, 30, 18), false},
      {"touches the top edge", GisMakeExtent(12, 20, 18, 30), false},
      {"touches a corner only", GisMakeExtent(20, 20, 30, 30), false},
      {"inside", GisMakeExtent(12, 12, 18, 18), false},
      {"encloses", GisMakeExtent(0, 0, 40, 40), false},
      {"same place but for 0.3", GisMakeExtent(10.3, 10, 20.3, 20), false},
      {"right of it", GisMakeExtent(20.01, 10, 30, 20), true},
      {"below it", GisMakeExtent(10, 0, 20, 9.99), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(area().Allocate(c.e), c.accepted) << c.what;
    area().Reset();
    ASSERT_TRUE(area().Allocate(GisMakeExtent(10, 10, 20, 20)));
  }
}

TEST_F(LabelsArea, TheSamePlaceWithinHalfAPixelIsAcceptedOnceStored) {
  ASSERT_TRUE(area().Allocate(GisMakeExtent(10, 10, 20, 20)));
  EXPECT_TRUE(area().Allocate(GisMakeExtent(10.25, 9.75, 19.8, 20.2)));
  EXPECT_TRUE(area().Allocate(GisMakeExtent(10, 10, 20, 20)));
  EXPECT_EQ(area().RectangleCount(), 1u);
  EXPECT_FALSE(area().Allocate(GisMakeExtent(10.26, 10, 20, 20)));

  // Rectangles are examined in the order taken: the first overlap decides.
  ASSERT_TRUE(area().Allocate(GisMakeExtent(30, 10, 40, 20)));
  EXPECT_FALSE(area().Allocate(GisMakeExtent(20, 10, 30, 20)));
  EXPECT_EQ(area().RectangleCount(), 2u);
  EXPECT_DOUBLE_EQ(area().RectangleAt(1).XMin, 30);
}

// Many requests of every kind (small and huge, flat, touching and sharing
// edges, repeated within half a pixel, far out, reversed, no number) give
// what the rule gives when every rectangle taken is examined in order: the
// first one overlapping decides.
TEST_F(LabelsArea, ManyRequestsFollowTheRuleOfTheFirstOverlap) {
  std::vector<TGIS_Extent> taken;
  const auto byTheRule = [&](const TGIS_Extent& e) {
    for (const TGIS_Extent& r : taken) {
      if (r.XMin > e.XMax || r.XMax < e.XMin || r.YMin > e.YMax || r.YMax < e.YMin) continue;
      const double t = 0.25;  // half a pixel at zoom 2
      return std::fabs(r.XMin - e.XMin) <= t && std::fabs(r.XMax - e.XMax) <= t &&
             std::fabs(r.YMin - e.YMin) <= t && std::fabs(r.YMax - e.YMax) <= t;
    }
    taken.push_back(e);
    return true;
  };
  std::mt19937 random(20261213);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::size_t accepted = 0, refused = 0;
  for (int i = 0; i < 4000; ++i) {
    TGIS_Extent e;
    const int kind = static_cast<int>(random() % 20);
    if (kind == 0 && !taken.empty()) {
      // An earlier place again, within half a pixel or just beyond it.
      const TGIS_Extent& r = taken[random() % taken.size()];
      const double d = kind == 0 && random() % 2 ? 0.25 : 0.26;
      e = GisMakeExtent(r.XMin + d, r.YMin - d, r.XMax + d, r.YMax);
    } else if (kind == 1 && !taken.empty()) {
      // Touching an earlier one at its right edge, or at a corner.
      const TGIS_Extent& r = taken[random() % taken.size()];
      e = GisMakeExtent(r.XMax, random() % 2 ? r.YMax : r.YMin - 3, r.XMax + 5, r.YMax + 3);
    } else if (kind == 2) {
      // Edges on whole multiples of 32 map units (the cells' likely edges).
      const double x = 32.0 * static_cast<int>(random() % 40) - 320, y = 32.0 * static_cast<int>(random() % 30) - 240;
      e = GisMakeExtent(x, y, x + 32, y + 32);
    } else if (kind == 3) {
      e = GisMakeExtent(uniform(-2000, 2000), uniform(-2000, 2000), 0, 0);
      e.XMax = e.XMin + uniform(300, 3000);  // huge
      e.YMax = e.YMin + uniform(300, 3000);
    } else if (kind == 4) {
      const double x = uniform(-400, 400), y = uniform(-400, 400);
      e = GisMakeExtent(x, y, x, y);  // a point
    } else if (kind == 5) {
      const double v[] = {nan, inf, -inf, 1e300, -1e300};
      e = GisMakeExtent(uniform(-400, 400), uniform(-400, 400), 0, 0);
      e.XMax = e.XMin + 10;
      e.YMax = e.YMin + 10;
      (random() % 2 ? e.XMax : e.YMin) = v[random() % 5];
    } else if (kind == 6) {
      e = GisMakeExtent(uniform(-400, 400), uniform(-400, 400), 0, 0);
      e.XMax = e.XMin - 10;  // reversed
      e.YMax = e.YMin + 10;
    } else {
      const double x = uniform(-1e4, 1e4) * (kind == 7 ? 1e6 : 1e-2), y = uniform(-400, 400);
      e = GisMakeExtent(x, y, x + uniform(0, 60), y + uniform(0, 20));
    }
    const bool expected = byTheRule(e);
    ASSERT_EQ(area().Allocate(e), expected) << "request " << i << " kind " << kind;
    (expected ? accepted : refused) += 1;
  }
  ASSERT_EQ(area().RectangleCount(), taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const TGIS_Extent& r = area().RectangleAt(i);
    EXPECT_TRUE(std::memcmp(&r, &taken[i], sizeof r) == 0) << i;
  }
  EXPECT_GT(accepted, 100u);
  EXPECT_GT(refused, 100u);
}

TEST_F(LabelsArea, RotatedPlacesTakeTheirBoundingBox) {
  EXPECT_TRUE(area().AllocateRotated({15, 10}, {20, 15}, {15, 20}, {10, 15}));
  ASSERT_EQ(area().RectangleCount(), 1u);
  const TGIS_Extent& r = area().RectangleAt(0);
  EXPECT_DOUBLE_EQ(r.XMin, 10);
  EXPECT_DOUBLE_EQ(r.YMin, 10);
  EXPECT_DOUBLE_EQ(r.XMax, 20);
  EXPECT_DOUBLE_EQ(r.YMax, 20);
  // The box's corner is taken although the turned label leaves it free.
  EXPECT_FALSE(area().Allocate(GisMakeExtent(8, 8, 11, 11)));
}

TEST_F(LabelsArea, FullPaintKeepsLabelsInsideTheVisibleExtentUnlessIncremental) {
  // The visible extent is (0, 240)-(320, 480) at zoom 2.
  const TGIS_Extent past = GisMakeExtent(310, 300, 330, 310);
  const TGIS_Extent edge = GisMakeExtent(300, 460, 320, 480);  // edges inclusive
  struct Case {
    bool full, incremental, pastAccepted;
  } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
  for (const Case& c : cases) {
    area().Reset();
    v.FullPaint = c.full;
    v.IncrementalPaintUnderWay = c.incremental;
    EXPECT_EQ(area().Allocate(past), c.pastAccepted) << c.full << c.incremental;
    EXPECT_TRUE(area().Allocate(edge)) << c.full << c.incremental;
  }
}

TEST_F(LabelsArea, TextsIgnoreLetterCaseAndAreKeptOnce) {
  EXPECT_FALSE(area().IsDuplicate("Main St"));
  area().AddText("MAIN ST");
  EXPECT_TRUE(area().IsDuplicate("Main St"));
  EXPECT_TRUE(area().IsDuplicate("main st"));
  EXPECT_FALSE(area().IsDuplicate("Main"));
  EXPECT_FALSE(area().IsDuplicate("Main St."));
  area().AddText("main st");
  area().AddText("Elm");
  area().AddText("\u00C9lan");
  area().AddText("oak");
  EXPECT_TRUE(area().IsDuplicate("\u00E9LAN"));
  ASSERT_EQ(area().Texts().size(), 4u);
  EXPECT_EQ(area().Texts()[0], "Elm");
  EXPECT_EQ(area().Texts()[1], "MAIN ST");
  EXPECT_EQ(area().Texts()[2], "oak");
  EXPECT_EQ(area().Texts()[3], "\u00C9lan");

  area().Allocate(GisMakeExtent(1, 1, 2, 2));
  area().Reset();
  EXPECT_FALSE(area().IsDuplicate("main st"));
  EXPECT_TRUE(area().Texts().empty());
  EXPECT_EQ(area().RectangleCount(), 0u);
}

// Label texts are UTF-8: letters beyond ASCII fold by character, never by
// byte, and accents still tell texts apart.
TEST_F(LabelsArea, TextsFoldLetterCaseOfUtf8Characters) {
  struct Case {
    const char* labelled;
    const char* asked;
    bool duplicate;
  } cases[] = {
      {"\u00C9COLE", "\u00E9cole", true},                       // ÉCOLE, école
      {"\u00F6sterreich", "\u00D6STERREICH", true},             // österreich, ÖSTERREICH
      {"\u0141\u00F3d\u017A", "\u0141\u00D3D\u0179", true},  // Łódź, ŁÓDŹ
      {"\u0391\u03B8\u03AE\u03BD\u03B1", "\u03B1\u0398\u0389\u039D\u0391", true},  // Αθήνα, αΘΉΝΑ
      {"\u00E9cole", "ecole", false},
      {"\u00E9cole", "\u00C8COLE", false},  // é is not È
      {"Caf\u00E9", "CAF\u00C9S", false},
  };
  for (const Case& c : cases) {
    area().Reset();
    area().AddText(c.labelled);
    EXPECT_EQ(area().IsDuplicate(c.asked), c.duplicate) << c.labelled << " / " << c.asked;
    area().AddText(c.asked);
    EXPECT_EQ(area().Texts().size(), c.duplicate ? 1u : 2u) << c.labelled << " / " << c.asked;
  }
}

TEST_F(LabelsArea, MeasureTextWrapsOnlyTheJustifiedAlignments) {
  CanvasEnsureApplication();
  auto gdi = TGIS_GDI::CreateForBitmap(200, 200);
  const std::string text = "North Fork Road";
  const int lineHeight = gdi->TextHeight(text);
  const int fullWidth = gdi->TextWidth(text);
  ASSERT_GT(lineHeight, 0);
  ASSERT_GT(fullWidth, 40);

  // A box narrower than the text: the justified alignments wrap into it.
  for (TGIS_LabelAlignment a : {gisLabelAlignmentLeftJustify, gisLabelAlignmentCenter, gisLabelAlignmentRightJustify}) {
    int w = -1, h = -1;
    area().MeasureText(*gdi, text, w, h, a, fullWidth - 10, 200);
    EXPECT_LE(w, fullWidth - 10) << a;
    EXPECT_GE(h, 2 * lineHeight) << a;
    TRect direct{0, 0, fullWidth - 10, 200};
    gdi->DrawText(text, direct, a, 0, 0, 0, false, false);
    EXPECT_EQ(w, direct.Right) << a;
    EXPECT_EQ(h, direct.Bottom) << a;
  }
  // Single and Follow: one line of the text's own width.
  for (TGIS_LabelAlignment a : {gisLabelAlignmentSingle, gisLabelAlignmentFollow}) {
    int w = -1, h = -1;
    area().MeasureText(*gdi, text, w, h, a, fullWidth - 10, 200);
    EXPECT_EQ(w, fullWidth) << a;
    EXPECT_EQ(h, lineHeight) << a;
  }
}

TEST_F(LabelsArea, DrawTextDrawsInTheRectangleWithAnOptionalHalo) {
  CanvasEnsureApplication();
  auto count = [](const QImage& img, const TRect& r, QRgb colour, bool inside) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const bool in = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
        if (in == inside && (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
      }
    return n;
  };
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);

  for (bool halo : {false, true}) {
    auto gdi = TGIS_GDI::CreateForBitmap(160, 60);
    gdi->Font().SetColor(0x0000FF);  // red, as BGR
    gdi->Font().SetSize(12);
    gdi->Pen().SetColor(0xFF0000);   // blue
    const TRect rect{20, 15, 150, 50};
    TRect out{};
    area().DrawText(*gdi, "Oak Ave", out, gisLabelAlignmentSingle, halo, rect);
    EXPECT_EQ(out.Left, rect.Left);
    EXPECT_EQ(out.Top, rect.Top);
    const QImage img = gdi->GetBitmap()->Image().convertToFormat(QImage::Format_RGB32);
    const TRect near{rect.Left - 3, rect.Top - 3, rect.Right + 3, rect.Bottom + 3};
    EXPECT_GT(count(img, rect, red, true), 10) << halo;
    EXPECT_EQ(count(img, near, red, false), 0) << halo;
    if (halo)
      EXPECT_GT(count(img, near, blue, true), 10);
    else
      EXPECT_EQ(count(img, near, blue, true), 0);
  }
}

}  // namespace
