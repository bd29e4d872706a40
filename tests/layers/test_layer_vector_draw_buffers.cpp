// The shape pass with the viewer's label and chart buffers in use: each
// chart and label goes to its own buffer right after its shape, between the
// viewer's switch and restore, and the shapes stay on the map's surface.
#include <gtest/gtest.h>

#include <memory>

#include "GisGDI.h"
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
constexpr TColor kMagenta = 0xFF00FF;
constexpr TColor kWhite = 0xFFFFFF;

struct BufferedPass : vtest::MapImage {
  std::unique_ptr<TGIS_Bitmap> labels = MakeBitmap(200, 200);
  std::unique_ptr<TGIS_GDI> labelsGdi = TGIS_GDI::CreateOnBitmap(*labels);
  std::unique_ptr<TGIS_Bitmap> charts = MakeBitmap(200, 200);
  // The viewer only borrows these GDIs; the fixture's unique_ptrs own both bitmaps and their GDIs
  // for the whole test.
  std::unique_ptr<TGIS_GDI> chartsGdi = TGIS_GDI::CreateOnBitmap(*charts);

  // The map image gets two 80 by 80 squares centred at x 50 and 150, y 100, each with a NAME to
  // label and a chart, and the viewer is handed separate label and chart buffers.
  void SetUp() override {
    MapImage::SetUp();
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    viewer.LabelsGdi = labelsGdi.get();
    viewer.ChartsGdi = chartsGdi.get();
    TGIS_ParamsSectionVector* p = layer.GetParams();
    p->GetArea()->SetColor(kBlue);
    TGIS_ParamsLabel* label = p->GetLabel();
    label->SetField("NAME");
    label->SetColor(kMagenta);
    label->SetPattern(bsSolid);
    label->SetWidth(-40);
    label->SetHeight(-20);
    label->SetPosition(1u << gisLabelPositionMiddleCenter);
    p->GetChart()->SetSize(-50);
    p->GetChart()->SetValues("0:0:5");
    // Each square spans x-40 to x+40 and 60 to 140, so its label box lies around (x, 100), where
    // the label probes below look.
    for (double x : {50.0, 150.0}) {
      TGIS_Shape* s = vtest::AddRect(layer, x - 40, 60, x + 40, 140);
      s->SetField("NAME", Variant("Elm"));
    }
  }
};

TEST_F(BufferedPass, EachShapesChartAndLabelGoToTheirBuffers) {
  // Without LabelBuffers, the shape pass draws no labels or charts into the buffers, as the next
  // test shows.
  viewer.LabelBuffers = true;
  EXPECT_TRUE(layer.DrawShapesPass());
  // Each of the two shapes switches once to the chart buffer and once to the label buffer, and
  // each switch gets its own restore: 2 + 2 = 4.
  EXPECT_EQ(viewer.ChartsOutputCount, 2);
  EXPECT_EQ(viewer.LabelsOutputCount, 2);
  EXPECT_EQ(viewer.RestoreOutputCount, 4);
  EXPECT_EQ(viewer.OutputMode, gisViewerOutputWindow);
  // The shapes on the map, their charts and labels each in their buffer.
  EXPECT_TRUE(Near(Pixel(50, 100), kBlue, 8));
  EXPECT_TRUE(Near(At(*charts, 50, 80), kRed, 40));
  EXPECT_TRUE(Near(At(*charts, 150, 80), kRed, 40));
  // Labels never land in the chart buffer, and the map image gets neither label nor chart ink.
  EXPECT_EQ(CountNear(*charts, TRect{0, 0, 200, 200}, kMagenta, 8), 0);
  EXPECT_GT(CountNear(*labels, TRect{30, 90, 70, 110}, kMagenta, 8), 0);
  EXPECT_GT(CountNear(*labels, TRect{130, 90, 170, 110}, kMagenta, 8), 0);
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 200, 200}, kMagenta, 8), 0);
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 200, 200}, kRed, 8), 0);
}

TEST_F(BufferedPass, WithoutBuffersOrInAnIncrementalPaintTheShapePassDrawsShapesOnly) {
  // The first pass has buffers off; the second has them on, but an incremental paint that the
  // layer joins still switches to neither.
  layer.DrawShapesPass();
  viewer.LabelBuffers = true;
  viewer.IncrementalPaintUnderWay = true;
  layer.IncrementalPaint = true;
  layer.DrawShapesPass();
  EXPECT_EQ(viewer.LabelsOutputCount + viewer.ChartsOutputCount, 0);
  EXPECT_EQ(CountInk(*labels, TRect{0, 0, 200, 200}), 0);
  EXPECT_EQ(CountInk(*charts, TRect{0, 0, 200, 200}), 0);
  EXPECT_TRUE(Near(Pixel(150, 100), kBlue, 8));
  // A point below the square stays background white.
  EXPECT_TRUE(Near(Pixel(150, 190), kWhite, 8));
}

TEST_F(BufferedPass, AFailingLabelHookStillRestoresTheOutput) {
  viewer.LabelBuffers = true;
  layer.ShapeLabelPaintEvent = [](IGIS_LayerViewer*, TGIS_Shape*) { throw std::runtime_error("label broke"); };
  EXPECT_THROW(layer.DrawShapesPass(), std::runtime_error);
  EXPECT_EQ(viewer.OutputMode, gisViewerOutputWindow);
  // Subtracting the chart restores leaves one restore per label switch, so the throwing label
  // hook's switch was still restored.
  EXPECT_EQ(viewer.LabelsOutputCount, viewer.RestoreOutputCount - viewer.ChartsOutputCount);
}

}  // namespace
