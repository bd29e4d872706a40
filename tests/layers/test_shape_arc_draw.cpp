// Arcs drawn on an off-screen image: where the line lands, its outline, a
// hatched pen, a dash symbol (no outline except during an incremental
// paint), the selection outline, and labels that follow straight, reversed
// and zigzag lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisSymbol.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_vector_support.h"
#include "test_map_image_support.h"

using namespace gdi_test;

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kMagenta = 0xFF00FF;

struct ArcDraw : vtest::MapImage {
  void SetUp() override {
    MapImage::SetUp();
    Line()->SetColor(kRed);
    Line()->SetWidth(60);  // 4 px
    Line()->SetOutlineWidth(0);
  }
  TGIS_ParamsLine* Line() { return layer.GetParams()->GetLine(); }
  TGIS_Shape* AddArc(const std::vector<std::vector<TGIS_Point>>& parts) {
    TGIS_Shape* s = layer.CreateShape(gisShapeTypeArc);
    s->Lock(2);
    for (const auto& part : parts) {
      s->AddPart();
      for (const TGIS_Point& p : part) s->AddPoint(p);
    }
    s->Unlock();
    return s;
  }
  int Count(const TRect& r, TColor c, int tolerance = 60) const { return CountNear(*bitmap, r, c, tolerance); }
};

TEST_F(ArcDraw, TheLineLandsOnItsPixels) {
  // An L: along map y 100 from x 20 to 180, then up to y 180.
  AddArc({{{20, 100}, {180, 100}, {180, 180}}})->Draw();
  EXPECT_TRUE(Near(Pixel(100, 100), kRed, 40));
  EXPECT_TRUE(Near(Pixel(180, 60), kRed, 40));
  EXPECT_TRUE(Near(Pixel(100, 106), kWhite, 8));
  EXPECT_TRUE(Near(Pixel(100, 94), kWhite, 8));
  EXPECT_TRUE(Near(Pixel(10, 100), kWhite, 8));
  // The 4 px pen: rows 98..101 (or 99..102) inked, a band of about 4.
  const int band = Count(TRect{100, 90, 101, 110}, kRed);
  EXPECT_GE(band, 3);
  EXPECT_LE(band, 5);
  // Hidden and deleted shapes draw nothing.
  TGIS_Shape* hidden = AddArc({{{20, 30}, {180, 30}}});
  hidden->IsHidden = true;
  hidden->Draw();
  EXPECT_TRUE(Near(Pixel(100, 170), kWhite, 8));
}

TEST_F(ArcDraw, ALineCrossingTheViewIsClippedAndStillDrawn) {
  // Far beyond both sides: the clipped stretch is what shows.
  AddArc({{{-100000, 50}, {100000, 50}}})->Draw();
  EXPECT_TRUE(Near(Pixel(1, 150), kRed, 40));
  EXPECT_TRUE(Near(Pixel(100, 150), kRed, 40));
  EXPECT_TRUE(Near(Pixel(198, 150), kRed, 40));
}

TEST_F(ArcDraw, TheOutlineIsAWiderLineUnderTheLine) {
  Line()->SetOutlineWidth(30);  // 2 px each side
  Line()->SetOutlineColor(kBlue);
  Line()->SetOutlineStyle(psSolid);
  AddArc({{{20, 100}, {180, 100}}})->Draw();
  EXPECT_TRUE(Near(Pixel(100, 100), kRed, 40));
  // 4 + 2 x 2 = 8 px of outline: blue just beyond the red band.
  EXPECT_GE(Count(TRect{100, 90, 101, 110}, kBlue), 3);
  EXPECT_TRUE(Near(Pixel(100, 110), kWhite, 8));
}

TEST_F(ArcDraw, AHatchedPenInksPartOfTheLine) {
  Line()->SetWidth(240);  // 16 px
  Line()->SetPattern(bsDiagCross);
  AddArc({{{20, 100}, {180, 100}}})->Draw();
  const int inked = Count(TRect{40, 93, 160, 107}, kRed);
  const int all = 120 * 14;
  EXPECT_GT(inked, all / 10);
  EXPECT_LT(inked, all * 9 / 10);
}

TEST_F(ArcDraw, AHatchKeepsItsPhaseWhenTheMapPans) {
  Line()->SetWidth(240);  // 16 px
  Line()->SetPattern(bsFDiagonal);
  TGIS_Shape* shape = AddArc({{{40, 100}, {160, 100}}});
  shape->Draw();
  std::vector<bool> before;
  for (int x = 60; x < 116; ++x)
    for (int y = 94; y < 106; ++y) before.push_back(Near(Pixel(x, y), kRed, 60));

  // Three map units (pixels) to the right: the shape moves 3 px left and its
  // hatch with it.
  viewer.Gdi = nullptr;
  gdi.reset();
  bitmap = MakeBitmap(200, 200);
  gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  viewer.Gdi = gdi.get();
  viewer.OffsetX = 3;
  shape->Draw();
  std::size_t i = 0;
  int same = 0, inked = 0;
  for (int x = 60; x < 116; ++x)
    for (int y = 94; y < 106; ++y, ++i) {
      const bool now = Near(Pixel(x - 3, y), kRed, 60);
      if (now == before[i]) ++same;
      if (now) ++inked;
    }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(same, static_cast<int>(before.size()));
}

TEST_F(ArcDraw, ASymbolLineDrawsItsOutlineOnlyDuringAnIncrementalPaint) {
  TGIS_SymbolLine dashes("<[2W 2W]>");
  Line()->SetSymbol(&dashes);
  Line()->SetOutlineWidth(30);
  Line()->SetOutlineColor(kBlue);
  Line()->SetOutlineStyle(psSolid);
  TGIS_Shape* shape = AddArc({{{20, 100}, {180, 100}}});
  shape->Draw();
  const int red = Count(TRect{20, 95, 180, 106}, kRed);
  EXPECT_GT(red, 50);
  // Dashed: gaps in the line.
  EXPECT_LT(Count(TRect{30, 100, 170, 101}, kRed), 135);
  EXPECT_EQ(Count(TRect{0, 0, 200, 200}, kBlue, 40), 0);

  viewer.IncrementalPaintUnderWay = true;
  shape->Draw();
  EXPECT_GT(Count(TRect{0, 0, 200, 200}, kBlue, 40), 50);
  Line()->SetSymbol(nullptr);
}

TEST_F(ArcDraw, ASelectedLineCollectsItsWidenedOutline) {
  TGIS_Shape* shape = AddArc({{{20, 100}, {180, 100}}, {{20, 20}, {20, 60}}});
  shape->Draw();
  EXPECT_EQ(gdi->GetSelectionRegion(), nullptr);
  shape->IsSelected = true;
  shape->Draw();
  ASSERT_NE(gdi->GetSelectionRegion(), nullptr);
  TRect box;
  gdi->GetRegionBox(gdi->GetSelectionRegion(), box);
  // Both parts (pixels x 20..180, y 100; x 20, y 140..180), widened by
  // (4 px + 7 px) / 2 across them; the ends are not extended.
  EXPECT_NEAR(box.Left, 20 - 5, 2);
  EXPECT_NEAR(box.Right, 180, 2);
  EXPECT_NEAR(box.Top, 100 - 5, 2);
  EXPECT_NEAR(box.Bottom, 180, 2);
}

TEST_F(ArcDraw, EditingDrawsOnlyVisibleShapes) {
  TGIS_Shape* shape = AddArc({{{20, 100}, {180, 100}}});
  shape->IsHidden = true;
  shape->DrawEditing();
  EXPECT_EQ(Count(TRect{0, 0, 200, 200}, kWhite, 8), 200 * 200);
  shape->IsHidden = false;
  shape->DrawEditing();
  EXPECT_LT(Count(TRect{0, 0, 200, 200}, kWhite, 8), 200 * 200);
}

// ---- Labels that follow the line ----

struct ArcLabelDraw : ArcDraw {
  TGIS_ParamsLabel* Label() { return layer.GetParams()->GetLabel(); }
  void SetUp() override {
    ArcDraw::SetUp();
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    TGIS_ParamsLabel* label = Label();
    label->SetField("NAME");
    label->SetColor(kMagenta);
    label->SetAlignment(gisLabelAlignmentFollow);
    label->SetDuplicates(false);
    label->Font.Name = "Liberation Sans";
    label->Font.Size = 10;
    label->Font.Color = kMagenta;
    viewer.FullPaint = true;
  }
  // The line through the points with a vertex every 5 units or less: the
  // labeller looks for straight runs between vertices.
  static std::vector<TGIS_Point> Dense(const std::vector<TGIS_Point>& pts) {
    std::vector<TGIS_Point> out;
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const double len = GisPointDistance(pts[i - 1], pts[i]);
      const int steps = std::max(1, static_cast<int>(std::ceil(len / 5)));
      for (int k = 0; k < steps; ++k)
        out.push_back(GisMakePoint(pts[i - 1].X + (pts[i].X - pts[i - 1].X) * k / steps,
                                   pts[i - 1].Y + (pts[i].Y - pts[i - 1].Y) * k / steps));
    }
    out.push_back(pts.back());
    return out;
  }
  TGIS_Shape* Named(const std::vector<TGIS_Point>& pts, const std::string& name) {
    TGIS_Shape* s = AddArc({Dense(pts)});
    s->SetField("NAME", Variant(name));
    return s;
  }
  // The ink of the text: any pixel that is neither white nor the line.
  int Ink(const TRect& r) const {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) {
        const TColor c = Pixel(x, y);
        if (!Near(c, kWhite, 60) && !Near(c, kRed, 60)) ++n;
      }
    return n;
  }
};

TEST_F(ArcLabelDraw, LabelsFollowStraightReversedAndZigzagLines) {
  struct Case {
    const char* what;
    std::vector<TGIS_Point> line;
    TRect near;  // where the text must be (pixels)
  };
  const Case cases[] = {
      {"straight, running right", {{10, 100}, {190, 100}}, TRect{10, 75, 190, 125}},
      {"reversed, running left", {{190, 100}, {10, 100}}, TRect{10, 75, 190, 125}},
      {"zigzag with long legs",
       {{10, 60}, {100, 150}, {190, 60}},
       TRect{0, 20, 200, 160}},
  };
  for (const Case& c : cases) {
    viewer.Gdi = nullptr;
    gdi.reset();
    bitmap = MakeBitmap(200, 200);
    gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    viewer.Gdi = gdi.get();
    viewer.LabelsArea->Reset();
    TGIS_Shape* s = Named(c.line, "Harbour");
    s->DrawLabel();
    ASSERT_EQ(viewer.LabelsArea->Texts().size(), 1u) << c.what;
    EXPECT_EQ(viewer.LabelsArea->Texts()[0], "Harbour") << c.what;
    const int inside = Ink(c.near);
    EXPECT_GT(inside, 20) << c.what;
    EXPECT_EQ(Ink(TRect{0, 0, 200, 200}), inside) << c.what << ": ink outside the band";
    s->IsHidden = true;
  }
}

TEST_F(ArcLabelDraw, ADuplicateTextIsDrawnOnceUnlessDuplicatesAreAllowed) {
  Named({{10, 150}, {190, 150}}, "Ring")->DrawLabel();
  Named({{10, 50}, {190, 50}}, "Ring")->DrawLabel();
  // Map y 150 is pixel row 50, map y 50 row 150.
  EXPECT_GT(Ink(TRect{0, 20, 200, 80}), 20);
  EXPECT_EQ(Ink(TRect{0, 120, 200, 180}), 0);
  EXPECT_EQ(viewer.LabelsArea->Texts().size(), 1u);

  Label()->SetDuplicates(true);
  Named({{10, 50}, {190, 50}}, "Ring")->DrawLabel();
  EXPECT_GT(Ink(TRect{0, 120, 200, 180}), 20);
}

TEST_F(ArcLabelDraw, EachVisiblePartGetsItsOwnLabelWhenDuplicatesAreAllowed) {
  Label()->SetDuplicates(true);
  TGIS_Shape* s = AddArc({Dense({{10, 150}, {190, 150}}), Dense({{10, 50}, {190, 50}})});
  s->SetField("NAME", Variant(std::string("Pier")));
  s->DrawLabel();
  EXPECT_GT(Ink(TRect{0, 120, 200, 180}), 20);
  EXPECT_GT(Ink(TRect{0, 20, 200, 80}), 20);
}

TEST_F(ArcLabelDraw, WithoutFullPaintTheLabelGoesToTheCentroid) {
  viewer.FullPaint = false;
  Label()->SetAlignment(gisLabelAlignmentSingle);
  Label()->SetWidth(-120);
  Label()->SetHeight(-40);
  TGIS_Shape* s = Named({{10, 100}, {190, 100}}, "Quay");
  s->DrawLabel();
  // The base label sits around the label point (the centroid, pixel 100, 100).
  EXPECT_GT(Ink(TRect{40, 40, 160, 160}), 10);
}

}  // namespace
