// What shapes draw besides their geometry, probed on an off-screen image:
// markers and the selection frame, vertex and editing marks, labels (their
// place through the viewer's label area), chart glyphs, and the flash.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLabelsArea.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_vector_support.h"
#include "test_map_image_support.h"

using namespace gdi_test;

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kGreen = 0x008000;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kMagenta = 0xFF00FF;


struct DrawFixture : vtest::MapImage {
};

TEST_F(DrawFixture, MarkersTakeTheShapeOfTheirStyle) {
  struct Probe {
    int dx, dy;
    bool ink;
  };
  struct Case {
    TGIS_MarkerStyle style;
    std::vector<Probe> probes;
  };
  // Size 20: s2 = 10, s4 = 5, s8 = 2; offsets from the centre, y downwards.
  const Case cases[] = {
      {gisMarkerStyleBox, {{0, 0, true}, {-8, -8, true}, {8, 8, true}, {-12, 0, false}}},
      {gisMarkerStyleCircle, {{0, 0, true}, {-8, -8, false}, {0, -8, true}}},
      {gisMarkerStyleCross, {{0, 0, true}, {0, -8, true}, {8, 0, true}, {-6, -6, false}, {6, 6, false}}},
      {gisMarkerStyleDiagCross, {{0, 0, true}, {7, 7, true}, {-7, -7, true}, {8, 0, false}, {0, -8, false}}},
      {gisMarkerStyleTriangleUp, {{0, 6, true}, {0, -7, true}, {-8, -7, false}, {8, -7, false}}},
      {gisMarkerStyleTriangleDown, {{0, -6, true}, {0, 7, true}, {-8, 7, false}}},
      {gisMarkerStyleTriangleLeft, {{6, 0, true}, {-7, 0, true}, {-7, -8, false}}},
      {gisMarkerStyleTriangleRight, {{-6, 0, true}, {7, 0, true}, {7, -8, false}}},
  };
  TGIS_Shape* shape = vtest::AddPoint(layer, 100, 100);
  for (const Case& c : cases) {
    Fresh();
    layer.GetParams()->GetMarker()->SetStyle(c.style);
    gdi->PrepareBrush(kBlue, nullptr, bsSolid);
    gdi->PrepareOutlinePen(kBlue, psSolid, nullptr, bsSolid, 1, false);
    shape->DrawMarker(20, 100, 100, false);
    for (const Probe& p : c.probes)
      EXPECT_EQ(Near(Pixel(100 + p.dx, 100 + p.dy), kBlue, 40), p.ink)
          << MarkerStyleToParam(c.style) << " at " << p.dx << "," << p.dy;
  }
}

TEST_F(DrawFixture, ASelectedMarkerGetsADottedFrameAndASelectionRegion) {
  TGIS_Shape* shape = vtest::AddPoint(layer, 100, 100);
  gdi->PrepareBrush(kBlue, nullptr, bsSolid);
  // Not selected: the marker alone.
  shape->DrawMarker(20, 100, 100, false);
  EXPECT_EQ(gdi->GetSelectionRegion(), nullptr);
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 200, 200}, kRed, 40), 0);

  // Selected: e = 10 + px(100 twips) div 2 = 10 + 7 div 2 = 13; white selection colour draws red.
  shape->IsSelected = true;
  shape->DrawMarker(20, 100, 100, false);
  const int onTop = CountNear(*bitmap, TRect{87, 87, 114, 88}, kRed, 60);
  EXPECT_GT(onTop, 3);
  EXPECT_LT(onTop, 27);  // dotted, not solid
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 200, 86}, kRed, 60), 0);
  ASSERT_NE(gdi->GetSelectionRegion(), nullptr);
  TRect box;
  gdi->GetRegionBox(gdi->GetSelectionRegion(), box);
  EXPECT_EQ(box.Left, 88);
  EXPECT_EQ(box.Top, 88);
  EXPECT_EQ(box.Right, 113);
  EXPECT_EQ(box.Bottom, 113);

  // The selection pass draws the frame in the viewer's colour but no marker;
  // size 0 draws nothing at all.
  Fresh();
  viewer.SelectionColor = kGreen;
  shape->IsSelected = false;
  gdi->PrepareBrush(kBlue, nullptr, bsSolid);
  shape->DrawMarker(20, 100, 100, true);
  EXPECT_GT(CountNear(*bitmap, TRect{87, 87, 114, 88}, kGreen, 60), 3);
  EXPECT_TRUE(Near(Pixel(100, 100), kWhite, 8));
  shape->DrawMarker(0, 50, 50, true);
  EXPECT_EQ(CountInk(*bitmap, TRect{30, 30, 70, 70}), 0);
}

TEST_F(DrawFixture, VertexSquaresSkipPointsOnTopOfTheLastAndOutsideTheView) {
  TGIS_Shape* arc = layer.CreateShape(gisShapeTypeArc);
  arc->Lock(2);
  arc->AddPart();
  for (TGIS_Point p : {GisMakePoint(20, 100), GisMakePoint(24, 100), GisMakePoint(60, 100), GisMakePoint(260, 100)})
    arc->AddPoint(p);
  arc->Unlock();
  arc->DrawVertices();
  EXPECT_TRUE(Near(Pixel(20, 100), kYellow, 40));
  EXPECT_TRUE(Near(Pixel(60, 100), kYellow, 40));
  // The point 4 pixels on is within 2 x 3 of the last square: no square of its own.
  EXPECT_TRUE(Near(Pixel(25, 100), kWhite, 8));
  EXPECT_EQ(CountInk(*bitmap, TRect{64, 90, 200, 110}), 0);

  arc->IsHidden = true;
  Fresh();
  arc->DrawVertices();
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 200, 200}), 0);
}

TEST_F(DrawFixture, EditingMarksColourTheEditorsPartAndPoint) {
  TGIS_Shape* arc = layer.CreateShape(gisShapeTypeArc);
  arc->Lock(2);
  arc->AddPart();
  arc->AddPoint(GisMakePoint(20, 100));
  arc->AddPoint(GisMakePoint(60, 100));
  arc->AddPart();
  arc->AddPoint(GisMakePoint(20, 40));
  arc->AddPoint(GisMakePoint(60, 40));
  arc->Unlock();
  viewer.CurrentPart = 1;
  viewer.CurrentPoint = 1;
  arc->DrawPartsEditing();
  EXPECT_TRUE(Near(Pixel(20, 100), kBlue, 40));
  EXPECT_TRUE(Near(Pixel(20, 160), kGreen, 40));
  EXPECT_TRUE(Near(Pixel(60, 160), kRed, 40));
  // The outline between the marks: yellow dots on black.
  EXPECT_GT(CountNear(*bitmap, TRect{26, 100, 55, 101}, kYellow, 60), 3);
  EXPECT_GT(CountNear(*bitmap, TRect{26, 100, 55, 101}, 0x000000, 60), 3);
}

TEST_F(DrawFixture, PointNumbersKeepTwiceTheirHeightApart) {
  TGIS_Shape* arc = layer.CreateShape(gisShapeTypeArc);
  arc->Lock(2);
  arc->AddPart();
  for (TGIS_Point p : {GisMakePoint(20, 100), GisMakePoint(30, 100), GisMakePoint(80, 100)}) arc->AddPoint(p);
  arc->Unlock();
  // White numbers show on a black map.
  gdi->PrepareBrush(0x010101, nullptr, bsSolid);
  gdi->FillRect(TRect{0, 0, 200, 200});
  viewer.PointNumbers = true;
  arc->DrawPointEditing();
  // Below right of a mark: its number, unless the last number is too close.
  EXPECT_GT(CountNear(*bitmap, TRect{23, 104, 30, 118}, kWhite, 80), 0);  // "0"
  EXPECT_EQ(CountNear(*bitmap, TRect{34, 104, 42, 118}, kWhite, 80), 0);  // "1" left out
  EXPECT_GT(CountNear(*bitmap, TRect{83, 104, 90, 118}, kWhite, 80), 0);  // "2"
}

// ---- Labels ----

struct LabelDrawFixture : DrawFixture {
  // The layer's label params. Fetched through the layer each time: a shape
  // that drew last leaves the section tagged with itself, and changes made
  // through a tagged section restyle that shape alone.
  TGIS_ParamsLabel* Params() { return layer.GetParams()->GetLabel(); }
  void SetUp() override {
    DrawFixture::SetUp();
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    TGIS_ParamsLabel* label = Params();
    label->SetField("NAME");
    label->SetColor(kMagenta);
    label->SetPattern(bsSolid);
    label->SetWidth(-120);
    label->SetHeight(-40);
    label->Font.Name = "Liberation Sans";
    label->Font.Size = 10;
  }
  TGIS_Shape* Point(double x, double y, const std::string& name) {
    TGIS_Shape* s = vtest::AddPoint(layer, x, y);
    s->SetField("NAME", Variant(name));
    return s;
  }
  // The text box the label area measures for a text with the label's font.
  void Measure(const std::string& text, int& w, int& h) {
    gdi->Font().AssignFont(Params()->Font);
    viewer.LabelsArea->MeasureText(*gdi, text, w, h, Params()->Alignment(), 120, 40);
  }
  // The gap between a point and its label: half the marker, the marker's
  // outline and the label's outline, in pixels.
  int Gap() {
    TGIS_ParamsSectionVector* p = layer.GetParams();
    return viewer.TwipsToPixels(p->GetMarker()->Size()) / 2 + viewer.TwipsToPixels(p->GetMarker()->OutlineWidth()) +
           viewer.TwipsToPixels(p->GetLabel()->OutlineWidth());
  }
};

TEST_F(LabelDrawFixture, ThePlaceFollowsThePositionOrderAroundTheMarker) {
  Params()->SetPosition((1u << gisLabelPositionMiddleRight) | (1u << gisLabelPositionDownLeft));
  Point(100, 100, "Elm")->DrawLabel();
  int w = 0, h = 0;
  Measure("Elm", w, h);
  ASSERT_EQ(viewer.LabelsArea->RectangleCount(), 1u);
  // MiddleRight comes before DownLeft.
  const int o = Gap();
  const TGIS_Extent r = viewer.LabelsArea->RectangleAt(0);
  EXPECT_DOUBLE_EQ(r.XMin, 100 + o);
  EXPECT_DOUBLE_EQ(r.XMax, 100 + o + w);
  EXPECT_DOUBLE_EQ(r.YMax, 100 + h / 2);  // top at oy - h div 2
  EXPECT_DOUBLE_EQ(r.YMin, 100 + h / 2 - h);
  // The box is filled in the label colour, 3 pixels wider than the text on each side.
  EXPECT_TRUE(Near(Pixel(100 + o - 2, 100), kMagenta, 40));
  EXPECT_TRUE(Near(Pixel(100 + o - 5, 100), kWhite, 8));
  EXPECT_TRUE(Near(Pixel(100 + o + w + 2, 100), kMagenta, 40));

  // A second label whose MiddleRight place is taken goes DownLeft.
  Point(100, 102, "Oak")->DrawLabel();
  ASSERT_EQ(viewer.LabelsArea->RectangleCount(), 2u);
  int w2 = 0, h2 = 0;
  Measure("Oak", w2, h2);
  const TGIS_Extent r2 = viewer.LabelsArea->RectangleAt(1);
  EXPECT_DOUBLE_EQ(r2.XMax, 100 - o);
  EXPECT_DOUBLE_EQ(r2.XMin, 100 - o - w2);
  EXPECT_DOUBLE_EQ(r2.YMax, 102 - o);
  EXPECT_DOUBLE_EQ(r2.YMin, 102 - o - h2);
}

TEST_F(LabelDrawFixture, ALabelWhosePlacesAreRefusedIsNotDrawnAtAll) {
  Params()->SetPosition(1u << gisLabelPositionUpLeft);
  ASSERT_TRUE(viewer.LabelsArea->Allocate(GisMakeExtent(0, 0, 200, 200)));
  Params()->SetDuplicates(false);
  Point(100, 100, "Elm")->DrawLabel();
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 200, 200}), 0);
  EXPECT_TRUE(viewer.LabelsArea->Texts().empty());

  // Without the allocator the place is not asked for.
  Params()->SetAllocator(false);
  Point(100, 100, "Elm")->DrawLabel();
  EXPECT_GT(CountNear(*bitmap, TRect{0, 0, 200, 200}, kMagenta, 40), 0);
  EXPECT_EQ(viewer.LabelsArea->Texts(), std::vector<std::string>{"Elm"});
}

TEST_F(LabelDrawFixture, DuplicatesOffLabelsATextOnce) {
  Params()->SetDuplicates(false);
  Params()->SetPosition(1u << gisLabelPositionMiddleCenter);
  Point(50, 50, "Main St")->DrawLabel();
  Point(150, 150, "MAIN ST")->DrawLabel();
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 1u);
  EXPECT_EQ(CountNear(*bitmap, TRect{100, 0, 200, 100}, kMagenta, 40), 0);
  // With duplicates allowed the same text is labelled again.
  Params()->SetDuplicates(true);
  Point(150, 150, "Main St")->DrawLabel();
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 2u);
}

TEST_F(LabelDrawFixture, NothingIsLabelledThatCannotBe) {
  Params()->SetPosition(1u << gisLabelPositionMiddleCenter);
  TGIS_Shape* hidden = Point(50, 50, "Hidden");
  hidden->IsHidden = true;
  hidden->DrawLabel();
  TGIS_Shape* unnamed = Point(60, 60, "");
  unnamed->DrawLabel();
  // A polygon smaller on the screen than its smart size.
  TGIS_Shape* small = vtest::AddRect(layer, 100, 100, 104, 104);
  small->SetField("NAME", Variant("Tiny"));
  // Smart sizes count only when positive (twips): 150 twips are 10 pixels.
  Params()->SetSmartSize(150);
  small->DrawLabel();
  // 4 + 4 pixels is not greater than 8 (120 twips): still too small.
  Params()->SetSmartSize(120);
  small->DrawLabel();
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 0u);
  // A smart-size field wins over the size; a value that is no integer counts as 0.
  layer.AddField("MINSIZE", gisFieldTypeString, 10, 0);
  small->SetField("MINSIZE", Variant("150"));
  Params()->SetSmartSizeField("MINSIZE");
  Params()->SetSmartSize(105);
  small->DrawLabel();
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 0u);
  small->SetField("MINSIZE", Variant("big"));
  small->DrawLabel();
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 1u);
  // An invisible label and a box of no size draw nothing.
  Params()->SetVisible(false);
  Point(20, 20, "Off")->DrawLabel();
  Params()->SetVisible(true);
  Params()->SetWidth(0);
  Point(30, 30, "Flat")->DrawLabel();
  EXPECT_EQ(viewer.LabelsArea->RectangleCount(), 1u);
}

TEST_F(LabelDrawFixture, ARotatedLabelLeavesTheSurfaceTransformAsItWas) {
  Params()->SetPosition(1u << gisLabelPositionMiddleRight);
  Params()->Rotate = std::acos(-1.0) / 2;  // a quarter turn
  const int mode = gdi->SetGraphicsMode(1);
  Point(100, 100, "Elm")->DrawLabel();
  EXPECT_EQ(gdi->SetGraphicsMode(mode), 1);
  TXForm after;
  gdi->SetGraphicsMode(2);
  gdi->GetWorldTransform(after);
  EXPECT_DOUBLE_EQ(after.eM11, 1);
  EXPECT_DOUBLE_EQ(after.eM12, 0);
  EXPECT_DOUBLE_EQ(after.eDx, 0);
  EXPECT_DOUBLE_EQ(after.eDy, 0);
  // The label runs downwards from the point (clockwise on the screen), so
  // its place is a tall box right below the point.
  int w = 0, h = 0;
  Measure("Elm", w, h);
  ASSERT_EQ(viewer.LabelsArea->RectangleCount(), 1u);
  const TGIS_Extent r = viewer.LabelsArea->RectangleAt(0);
  EXPECT_NEAR(r.YMax - r.YMin, w, 1e-6);
  EXPECT_NEAR(r.XMax - r.XMin, h, 1e-6);
  const int o = Gap();
  EXPECT_NEAR(r.YMax, 100 - o, 1e-6);
  EXPECT_GT(CountNear(*bitmap, TRect{90, 100 + o, 110, 100 + o + w}, kMagenta, 40), 0);
  EXPECT_EQ(CountNear(*bitmap, TRect{100 + o, 90, 100 + o + w, 97}, kMagenta, 40), 0);
}

TEST_F(DrawFixture, AChartIsDrawnAtTheLabelPoint) {
  TGIS_Shape* shape = vtest::AddRect(layer, 80, 80, 120, 120);
  TGIS_ParamsChart* chart = layer.GetParams()->GetChart();
  chart->SetSize(-30);
  chart->SetValues("0:0:5");
  shape->DrawChart();
  // One value: a whole red disc of 30 pixels about (100, 100).
  EXPECT_TRUE(Near(Pixel(100, 100), kRed, 40));
  EXPECT_TRUE(Near(Pixel(100, 88), kRed, 40));
  EXPECT_TRUE(Near(Pixel(100, 118), kWhite, 8));
}

// ---- Flash ----

// A polygon whose drawing records the styling it was drawn with; its copies
// are of the same kind.
class RecordingPolygon : public TGIS_ShapePolygon {
 public:
  struct Drawn {
    TColor lineColor;
    std::int32_t lineWidth;
    std::int32_t markerSize;
    TColor areaOutline;
  };
  RecordingPolygon(TGIS_Shape* source, TGIS_LayerVector* layer, std::int32_t uid, std::vector<Drawn>* log)
      : TGIS_ShapePolygon(source, nullptr, 0, layer, uid, false), log_(log) {}
  TGIS_Shape* CreateCopy() override { return new RecordingPolygon(this, nullptr, 0, log_); }
  void Draw() override {
    TGIS_ParamsSectionVector* p = GetParams();
    log_->push_back({p->GetLine()->Color(), p->GetLine()->Width(), p->GetMarker()->Size(),
                     p->GetArea()->OutlineColor()});
  }

 private:
  std::vector<Drawn>* log_;
};

struct FlashFixture : DrawFixture {
  std::vector<RecordingPolygon::Drawn> drawn;
  std::unique_ptr<TGIS_Shape> shape;
  void SetUp() override {
    DrawFixture::SetUp();
    TGIS_Shape* stored = vtest::AddRect(layer, 10, 10, 20, 20);
    shape = std::make_unique<RecordingPolygon>(stored, &layer, stored->Uid(), &drawn);
  }
};

TEST_F(FlashFixture, FlashBlinksACopyAtMostTwentyTimesWithCappedPauses) {
  struct Case {
    std::int32_t count, ms;
    std::size_t draws;
    std::int32_t pause;
  };
  const Case cases[] = {{0, 100, 0, 0}, {3, 100, 6, 100}, {100, 50, 40, 50}, {-1, 10, 40, 10}, {1, 20000, 2, 10000}};
  for (const Case& c : cases) {
    drawn.clear();
    viewer.Pauses.clear();
    viewer.Invalidations.clear();
    shape->Flash(c.count, c.ms);
    EXPECT_EQ(drawn.size(), c.draws) << c.count;
    ASSERT_EQ(viewer.Pauses.size(), c.draws) << c.count;
    for (std::int32_t p : viewer.Pauses) EXPECT_EQ(p, c.pause) << c.count;
    // The copy's area is repainted afterwards, without a full repaint.
    ASSERT_EQ(viewer.Invalidations.size(), 1u);
    EXPECT_FALSE(viewer.Invalidations[0].Full);
  }
}

TEST_F(FlashFixture, FlashAlternatesHighlightAndPlainWithoutTouchingTheLayer) {
  TGIS_ParamsSectionVector* layerParams = layer.GetParams();
  const TColor lineColor = layerParams->GetLine()->Color();
  const std::int32_t markerSize = layerParams->GetMarker()->Size();
  shape->Flash(1, 0);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].lineColor, kRed);
  EXPECT_EQ(drawn[0].lineWidth, -3);  // 1 twip is below 3 pixels
  EXPECT_EQ(drawn[0].areaOutline, kYellow);
  EXPECT_EQ(drawn[0].markerSize, 100);  // 100 twips are 7 pixels: not below 5
  EXPECT_EQ(drawn[1].lineColor, kYellow);
  EXPECT_EQ(drawn[1].areaOutline, kRed);
  EXPECT_EQ(drawn[1].markerSize, -8);
  EXPECT_FALSE(shape->HasOwnParams());
  EXPECT_EQ(layer.GetParams()->GetLine()->Color(), lineColor);
  EXPECT_EQ(layer.GetParams()->GetMarker()->Size(), markerSize);
}

TEST_F(FlashFixture, FlashDrawsOnceOffTheWindowAndNotAtAllWhileLocked) {
  viewer.OutputMode = gisViewerOutputBitmap;
  shape->Flash(5, 100);
  EXPECT_EQ(drawn.size(), 1u);
  EXPECT_TRUE(viewer.Pauses.empty());
  EXPECT_TRUE(viewer.Invalidations.empty());
  viewer.OutputMode = gisViewerOutputWindow;
  viewer.Locked = true;
  drawn.clear();
  shape->Flash(5, 100);
  EXPECT_TRUE(drawn.empty());
  // Own styling of the shape survives the flash as it was.
  viewer.Locked = false;
  shape->GetParams()->GetLine()->SetColor(kGreen);
  shape->Flash(1, 0);
  EXPECT_EQ(shape->GetParams()->GetLine()->Color(), kGreen);
}

}  // namespace
