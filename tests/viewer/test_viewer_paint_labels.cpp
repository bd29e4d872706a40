// Labels and charts of real vector layers in a cached window paint: they go
// into the viewer's label and chart buffers as the shapes draw, and end
// labels above charts, both above every layer's shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "PaintTestUtil.h"

using namespace paint_test;

namespace {

constexpr TColor kMagenta = 0xFF00FF;
constexpr TColor kCyan = 0xFFFF00;

// An in-memory polygon layer of one rectangle, its label a box of one colour
// (text in the same colour), its chart a red disc at the label point.
TGIS_LayerVector* LabelledRect(const std::string& name, const TGIS_Extent& r, TColor fill, TColor label,
                               int chartPixels) {
  auto* layer = new TGIS_LayerVector();
  layer->SetName(name);
  layer->UseConfig = false;
  layer->Setup();
  layer->IsOpened = true;
  layer->AddField("NAME", gisFieldTypeString, 20, 0);
  TGIS_Shape* s = layer->CreateShape(gisShapeTypePolygon);
  s->Lock(2);
  s->AddPart();
  for (const TGIS_Point& p : {GisMakePoint(r.XMin, r.YMin), GisMakePoint(r.XMin, r.YMax), GisMakePoint(r.XMax, r.YMax),
                              GisMakePoint(r.XMax, r.YMin), GisMakePoint(r.XMin, r.YMin)})
    s->AddPoint(p);
  s->Unlock();
  s->SetField("NAME", Variant(name));
  TGIS_ParamsSectionVector* params = layer->GetParams();
  params->GetArea()->SetColor(fill);
  params->GetArea()->SetOutlineWidth(0);
  TGIS_ParamsLabel* l = params->GetLabel();
  l->SetField("NAME");
  l->SetColor(label);
  l->SetPattern(bsSolid);
  l->SetWidth(-40);
  l->SetHeight(-20);
  l->SetPosition(1u << gisLabelPositionMiddleCenter);
  l->Font.Color = label;
  l->Font.Size = 8;
  if (chartPixels > 0) {
    params->GetChart()->SetSize(-chartPixels);
    params->GetChart()->SetValues("0:0:5");
  }
  return layer;
}

struct Bounds {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

Bounds Find(const WindowMap& m, TColor color) {
  Bounds b;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (Near(m.Pixel(x, y), color, 2)) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

int CountIn(const WindowMap& m, const Bounds& b, TColor color) {
  int n = 0;
  for (int y = b.top; y <= b.bottom; ++y)
    for (int x = b.left; x <= b.right; ++x)
      if (Near(m.Pixel(x, y), color, 2)) ++n;
  return n;
}

TEST(ViewerPaintLabels, WithBuffersLabelsLieAboveChartsAndBothAboveEveryLayer) {
  WindowMap m;
  m.Add(new BoxLayer("ground", GisMakeExtent(0, 0, 200, 200), {}));
  // A's chart (a disc of radius 25 about (100, 100)) reaches into B, which is drawn above A.
  m.Add(LabelledRect("A", GisMakeExtent(20, 20, 180, 180), kBlue, kMagenta, 50));
  m.Add(LabelledRect("B", GisMakeExtent(100, 0, 200, 200), kGreen, kCyan, 0));
  auto* probe = m.Add(new BoxLayer("probe", GisMakeExtent(0, 0, 1, 1), {}));
  bool buffers = false;
  probe->OnPaint = [&](IGIS_LayerViewer* viewer) { buffers = viewer->LabelBuffersInUse(); };
  m.Paint();
  EXPECT_TRUE(buffers);

  const Bounds labelA = Find(m, kMagenta);
  const Bounds labelB = Find(m, kCyan);
  ASSERT_FALSE(labelA.Empty());
  ASSERT_FALSE(labelB.Empty());
  // A's label covers the chart's middle: no chart inside the label's box.
  EXPECT_LE(labelA.left, 100);
  EXPECT_GE(labelA.right, 100);
  EXPECT_EQ(CountIn(m, labelA, kRed), 0);
  // The chart shows above and below the label, over B's shape as well.
  EXPECT_TRUE(Near(m.Pixel(100, labelA.top - 3), kRed, 2)) << std::hex << m.Pixel(100, labelA.top - 3);
  EXPECT_TRUE(Near(m.Pixel(108, labelA.bottom + 3), kRed, 2)) << std::hex << m.Pixel(108, labelA.bottom + 3);
  // B's label lies above B's shape.
  EXPECT_EQ(CountIn(m, labelB, kGreen), 0);
  EXPECT_TRUE(Near(m.Pixel(150, 190), kGreen, 2));
  EXPECT_TRUE(Near(m.Pixel(40, 100), kBlue, 2));
}

}  // namespace
