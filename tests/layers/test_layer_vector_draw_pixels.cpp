// The vector layer's passes drawing for real onto an off-screen image: labels
// in the colours the thematic renderer computes, and the counties of a real
// shapefile drawn with a thematic renderer (one rendering is written to
// layer-draw-sids.png in the build folder for a look).
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_vector_support.h"
#include "test_map_image_support.h"

using namespace gdi_test;

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;

// The colour of a linear class scale at a value, as the renderer defines it:
// each channel from start to end in proportion, halves to even.
TColor ScaleColor(TColor start, TColor end, double lo, double hi, double v) {
  TColor out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double s = (start >> shift) & 0xFF;
    const double e = (end >> shift) & 0xFF;
    const double c = std::clamp(s + std::nearbyint((v - lo) * (e - s) / (hi - lo)), 0.0, 255.0);
    out |= static_cast<TColor>(c) << shift;
  }
  return out;
}

struct PixelPasses : vtest::MapImage {
  void SetUp() override {
    MapImage::SetUp();
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    layer.AddField("VAL", gisFieldTypeFloat, 10, 2);
  }
};

TEST_F(PixelPasses, LabelBoxesTakeTheColourTheRendererComputes) {
  const double values[] = {0, 50, 100};
  for (int i = 0; i < 3; ++i) {
    TGIS_Shape* s = vtest::AddPoint(layer, 40 + 60 * i, 100);
    s->SetField("NAME", Variant("Elm"));
    s->SetField("VAL", Variant(values[i]));
  }
  TGIS_ParamsSectionVector* section = layer.GetParams();
  TGIS_ParamsLabel* label = section->GetLabel();
  label->SetField("NAME");
  label->SetColor(GIS_RENDER_COLOR);
  label->SetPattern(bsSolid);
  label->SetWidth(-120);
  label->SetHeight(-40);
  label->SetPosition(1u << gisLabelPositionMiddleCenter);
  label->Font.Name = "Liberation Sans";
  label->Font.Size = 10;
  TGIS_ParamsRender* render = section->GetRender();
  render->SetExpression("VAL");
  render->SetMinVal(0);
  render->SetMaxVal(100);
  render->SetZones(4);
  render->SetStartColor(kRed);
  render->SetEndColor(kBlue);

  layer.DrawShapesPass();
  ASSERT_TRUE(layer.LabelsPending());
  EXPECT_TRUE(layer.DrawLabelsPass());
  ASSERT_EQ(viewer.LabelsArea->RectangleCount(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The box reaches 3 pixels left of the text's rectangle.
    const TGIS_Extent r = viewer.LabelsArea->RectangleAt(static_cast<std::size_t>(i));
    const int x = static_cast<int>(r.XMin) - 2;
    const int y = 200 - static_cast<int>((r.YMin + r.YMax) / 2);
    const TColor expected = ScaleColor(kRed, kBlue, 0, 100, values[i]);
    EXPECT_TRUE(Near(Pixel(x, y), expected, 12)) << i << ": " << std::hex << Pixel(x, y) << " vs " << expected;
  }
  EXPECT_EQ(layer.GetParams()->GetLabel()->Color(), GIS_RENDER_COLOR);
}

TEST_F(PixelPasses, AHiddenSectionLeavesItsShapesUnlabelled) {
  for (int i = 0; i < 2; ++i) {
    TGIS_Shape* s = vtest::AddPoint(layer, 50 + 100 * i, 100);
    s->SetField("NAME", Variant("Oak"));
    s->SetField("VAL", Variant(static_cast<double>(i)));
  }
  TGIS_ParamsSectionVector* section = layer.GetParams();
  section->GetLabel()->SetField("NAME");
  section->GetLabel()->SetPosition(1u << gisLabelPositionMiddleCenter);
  layer.ParamsList->Add();
  layer.ParamsList->GetVectorItem(1)->SetQuery("VAL = 1");
  layer.ParamsList->GetVectorItem(1)->SetVisible(false);
  layer.ParamsList->SetSelected(0);

  layer.DrawShapesPass();
  EXPECT_TRUE(layer.DrawLabelsPass());
  EXPECT_GT(CountInk(*bitmap, TRect{20, 80, 80, 120}), 0);
  EXPECT_EQ(CountInk(*bitmap, TRect{120, 80, 180, 120}), 0);
}

// A shape without a value for the label's field gets no label, by the field
// or by a template: a number it lacks is not drawn as 0.
TEST_F(PixelPasses, AShapeWithoutAValueIsNotLabelled) {
  for (int i = 0; i < 2; ++i) {
    TGIS_Shape* s = vtest::AddPoint(layer, 50 + 100 * i, 100);
    s->SetField("VAL", i == 0 ? Variant(0.0) : Variant::Null());
  }
  layer.GetParams()->GetMarker()->SetSize(0);  // the labels' ink alone
  TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
  label->SetPosition(1u << gisLabelPositionMiddleCenter);
  for (const char* source : {"VAL", ":<.1f:VAL>"}) {
    SCOPED_TRACE(source);
    Fresh();
    viewer.LabelsArea->Reset();
    label->SetField(source[0] == ':' ? "" : source);
    label->SetValue(source[0] == ':' ? source : "");
    layer.DrawShapesPass();
    EXPECT_TRUE(layer.DrawLabelsPass());
    EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 1u);
    EXPECT_GT(CountInk(*bitmap, TRect{20, 80, 80, 120}), 0);
    EXPECT_EQ(CountInk(*bitmap, TRect{120, 80, 180, 120}), 0);
  }
}

// ---------------------------------------------------------------------------
// The counties of a real shapefile

struct SidsPasses : vtest::CountiesImage {
  void SetUp() override {
    CountiesImage::SetUp();
    viewer.ShowExtent(layer.Extent);
  }
};

TEST_F(SidsPasses, EveryCountyIsDrawnWithTheColourOfItsValue) {
  // Births of 1974 from about 250 to about 21600 (ogrinfo), in 5 classes
  // from white to dark red.
  const TColor start = kWhite;
  const TColor end = 0x000080;
  TGIS_ParamsSectionVector* section = layer.GetParams();
  TGIS_ParamsRender* render = section->GetRender();
  render->SetExpression("BIR74");
  render->SetMinVal(0);
  render->SetMaxVal(22000);
  render->SetZones(5);
  render->SetStartColor(start);
  render->SetEndColor(end);
  section->GetArea()->SetColor(GIS_RENDER_COLOR);
  section->GetArea()->SetPattern(bsSolid);
  section->GetArea()->SetOutlineWidth(0);
  section->GetLabel()->SetVisible(false);

  struct Seen {
    int uid;
    double value;
    TColor colour;
  };
  std::vector<Seen> seen;
  layer.ShapePaintEvent = [&](IGIS_LayerViewer*, TGIS_Shape* shape) {
    Variant v;
    shape->GetField("BIR74", v);
    seen.push_back({shape->Uid(), v.ToDouble(), shape->GetParams()->GetArea()->Color()});
    shape->Draw();
  };
  EXPECT_TRUE(layer.DrawShapesPass());
  ASSERT_EQ(seen.size(), 100u);
  for (const Seen& s : seen)
    EXPECT_EQ(s.colour, GisNonBlackColor(ScaleColor(start, end, 0, 22000, s.value))) << s.uid;
  EXPECT_EQ(section->GetArea()->Color(), GIS_RENDER_COLOR);
  bitmap->Image().save(QString::fromStdString(std::string(ORVANE_BINARY_DIR) + "/layer-draw-sids.png"));

  // Each county is painted at its label point in the colour of its value.
  int probed = 0;
  for (const Seen& s : seen) {
    TGIS_Shape* shape = layer.GetShape(s.uid);
    ASSERT_NE(shape, nullptr);
    const TGIS_Point p = shape->GetLabelPoint();
    if (!GisPointInPolygon(*shape, p)) continue;
    const TPoint px = viewer.MapToScreen(p);
    const TColor expected = GisNonBlackColor(ScaleColor(start, end, 0, 22000, s.value));
    EXPECT_TRUE(Near(Pixel(px.X, px.Y), expected, 3))
        << s.uid << ": " << std::hex << Pixel(px.X, px.Y) << " vs " << expected;
    ++probed;
  }
  EXPECT_GT(probed, 90);
}

// Labels of every county, with and without the labels area's allocation:
// with it, no two rectangles it gave overlap, and some counties stay
// unlabelled because every place for their label was taken; without it,
// every county is labelled, those ones over others.
TEST_F(SidsPasses, LabelsThatAvoidOverlapNeverOverlap) {
  TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
  label->SetField("NAME");
  label->SetVisible(true);
  label->SetDuplicates(false);
  auto run = [&](bool allocate) {
    layer.GetParams()->GetLabel()->SetAllocator(allocate);
    viewer.LabelsArea->Reset();
    EXPECT_TRUE(layer.DrawShapesPass());
    EXPECT_TRUE(layer.DrawLabelsPass());
    return viewer.LabelsArea->Texts().size();
  };
  const std::size_t all = run(false);
  EXPECT_EQ(all, 100u);
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 0u);

  const std::size_t placed = run(true);
  const TGIS_LabelsArea& area = *viewer.LabelsArea;
  EXPECT_EQ(area.RectangleCount(), placed);
  EXPECT_LT(placed, all);
  EXPECT_GT(placed, 20u);
  for (std::size_t i = 0; i < area.RectangleCount(); ++i)
    for (std::size_t j = i + 1; j < area.RectangleCount(); ++j) {
      const TGIS_Extent& a = area.RectangleAt(i);
      const TGIS_Extent& b = area.RectangleAt(j);
      const double w = std::min(a.XMax, b.XMax) - std::max(a.XMin, b.XMin);
      const double h = std::min(a.YMax, b.YMax) - std::max(a.YMin, b.YMin);
      EXPECT_FALSE(w > 0 && h > 0) << "labels " << i << " and " << j << " overlap";
    }
}

}  // namespace

namespace {

TEST_F(PixelPasses, ChartBarsFollowEachShapesValue) {
  const double values[] = {100, 10};
  for (int i = 0; i < 2; ++i) {
    TGIS_Shape* s = vtest::AddPoint(layer, 50 + 100 * i, 100);
    s->SetField("VAL", Variant(values[i]));
  }
  TGIS_ParamsSectionVector* section = layer.GetParams();
  section->GetChart()->SetStyle(gisChartStyleBar);
  section->GetChart()->SetSize(-60);
  section->GetRender()->SetChart("0:100:VAL");

  layer.DrawShapesPass();
  ASSERT_TRUE(layer.ChartsPending());
  EXPECT_TRUE(layer.DrawChartsPass());
  const int tall = CountInk(*bitmap, TRect{10, 50, 90, 150});
  const int low = CountInk(*bitmap, TRect{110, 50, 190, 150});
  EXPECT_GT(low, 0);
  EXPECT_GT(tall, 3 * low);
  // The section keeps no values of its own.
  EXPECT_TRUE(layer.GetParams()->GetChart()->Values.empty());
}

}  // namespace
