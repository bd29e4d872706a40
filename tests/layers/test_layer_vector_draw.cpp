// The vector layer's drawing passes, seen through the per-shape hooks: which
// section styles each shape, what the thematic renderer puts into that
// section while the shape draws (and that the section is back as the user
// left it afterwards), when a pass stops, and the legend zones of the
// renderer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "test_layer_vector_support.h"

namespace {

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kGreen = 0x008000;
constexpr TColor kRed = 0x0000FF;

// What a shape's styling held at the moment it was drawn.
struct Drawn {
  int uid = 0;
  std::string section;  // the Legend of the section current then
  TColor lineColor = 0;
  TColor areaColor = 0;
  std::int32_t markerSize = 0;
  std::vector<double> chartValues;
};

// A layer of unit squares along the x axis, one per value of the number
// field "VAL" (a null Variant leaves the field without value), in a viewer that
// shows them all; the shape hook records every drawn shape.
struct DrawPasses : ::testing::Test {
  orvane_test::TestViewer viewer;
  TGIS_LayerVector layer;
  std::vector<Drawn> drawn;

  void SetUp() override {
    vtest::SetUpLayer(layer);
    viewer.AddLayer(&layer);
    layer.AddField("VAL", gisFieldTypeFloat, 10, 2);
    layer.AddField("VAL2", gisFieldTypeFloat, 10, 2);
    layer.ShapePaintEvent = [this](IGIS_LayerViewer*, TGIS_Shape* shape) { Record(shape); };
  }
  void Record(TGIS_Shape* shape) {
    TGIS_ParamsSectionVector* p = shape->GetParams();
    drawn.push_back({shape->Uid(), layer.Params->Legend(), p->GetLine()->Color(), p->GetArea()->Color(),
                     p->GetMarker()->Size(), p->GetChart()->Values});
  }
  void AddShapes(const std::vector<Variant>& values) {
    for (const Variant& v : values) {
      const double x = static_cast<double>(layer.Shapes.size()) * 2;
      TGIS_Shape* s = vtest::AddRect(layer, x, 0, x + 1, 1);
      vtest::SetValue(s, 0, v);
    }
    viewer.ShowExtent(GisMakeExtent(-1, -1, static_cast<double>(layer.Shapes.size()) * 2 + 1, 2));
  }
  TGIS_ParamsSectionVector* Section0() { return layer.ParamsList->GetVectorItem(0); }
  // Appends a section (a copy of section 0) with a query and a legend tag.
  TGIS_ParamsSectionVector* AddSection(const std::string& query, const std::string& tag) {
    layer.ParamsList->Add();
    TGIS_ParamsSectionVector* s = layer.ParamsList->GetVectorItem(layer.ParamsList->Count() - 1);
    s->SetQuery(query);
    s->SetLegend(tag);
    layer.ParamsList->SetSelected(0);
    return s;
  }
  TGIS_ParamsRender* Render() { return Section0()->GetRender(); }
};

// ---------------------------------------------------------------------------
// Choosing a section

TEST_F(DrawPasses, TheSectionThatMatchedLastIsTriedFirst) {
  AddShapes({5000.0, 500.0, 5000.0, 50.0, 5000.0});
  Section0()->SetLegend("default");
  AddSection("VAL > 100", "first");
  AddSection("VAL > 1000", "second");
  EXPECT_TRUE(layer.DrawShapesPass());
  std::vector<std::string> sections;
  for (const Drawn& d : drawn) sections.push_back(d.section);
  // 5000 takes the last section; 500 moves the first to the end, so that it
  // takes the next 5000 too; 50 only the default, which stays tried last.
  EXPECT_EQ(sections, (std::vector<std::string>{"second", "first", "first", "default", "first"}));
}

TEST_F(DrawPasses, AnInvisibleSectionHidesTheShapesItTakes) {
  AddShapes({1.0, 2.0, 3.0, 4.0});
  AddSection("VAL >= 3", "big")->SetVisible(false);
  EXPECT_TRUE(layer.DrawShapesPass());
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].uid, 1);
  EXPECT_EQ(drawn[1].uid, 2);
}

TEST_F(DrawPasses, ShapesNoSectionTakesAreNotDrawn) {
  AddShapes({1.0, 2.0, 3.0});
  Section0()->SetQuery("VAL = 2");
  layer.DrawShapesPass();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].uid, 2);
}

TEST_F(DrawPasses, AnOnlyInvisibleSectionWithoutQueryDrawsNothing) {
  AddShapes({1.0, 2.0, 3.0});
  Section0()->SetVisible(false);
  EXPECT_FALSE(layer.DrawShapesPass());
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(viewer.HourglassShakeCount, 0);

  // The label pass has no visibility test before its loop: it ends at the
  // first shape.
  int labels = 0;
  layer.ShapeLabelPaintEvent = [&](IGIS_LayerViewer*, TGIS_Shape*) { ++labels; };
  viewer.OutputMode = gisViewerOutputDevice;
  EXPECT_FALSE(layer.DrawLabelsPass());
  EXPECT_EQ(labels, 0);
  EXPECT_EQ(viewer.HourglassShakeCount, 1);
}

TEST_F(DrawPasses, SectionsOutsideTheZoomDoNotApply) {
  AddShapes({1.0, 2.0});
  // Needs at least 1000 pixels per map unit; the viewer shows about 100.
  TGIS_ParamsSectionVector* close = AddSection("", "close");
  close->SetMinZoom(-1000);
  layer.DrawShapesPass();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].section, "");
  viewer.Zoom = 2000;
  viewer.OffsetX = 1;  // the first square at the top-left corner
  viewer.OffsetY = 1;
  drawn.clear();
  layer.DrawShapesPass();
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].section, "close");
}

// ---------------------------------------------------------------------------
// When passes stop

TEST_F(DrawPasses, EscStopsTheShapeAndLabelPassesButNotTheChartPass) {
  AddShapes({1.0, 2.0});
  int labels = 0, charts = 0;
  layer.ShapeLabelPaintEvent = [&](IGIS_LayerViewer*, TGIS_Shape*) { ++labels; };
  layer.ShapeChartPaintEvent = [&](IGIS_LayerViewer*, TGIS_Shape*) { ++charts; };
  viewer.Abort = true;
  EXPECT_FALSE(layer.DrawShapesPass());
  EXPECT_TRUE(drawn.empty());
  EXPECT_TRUE(layer.LabelsPending());
  EXPECT_FALSE(layer.DrawLabelsPass());
  EXPECT_EQ(labels, 0);
  EXPECT_TRUE(layer.DrawChartsPass());
  EXPECT_EQ(charts, 2);
  EXPECT_FALSE(layer.IsPainting);
}

TEST_F(DrawPasses, AQuickIncrementalPaintDrawsOnlyLayersThatAskForIt) {
  AddShapes({1.0});
  viewer.IncrementalPaintUnderWay = true;
  EXPECT_FALSE(layer.DrawShapesPass());
  layer.IncrementalPaint = true;
  EXPECT_TRUE(layer.DrawShapesPass());
  EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(DrawPasses, PaintTakesTheLayerHooksAndNothingAtZoomZero) {
  AddShapes({1.0});
  int layerHook = 0;
  layer.PaintShapeEvent = [&](IGIS_LayerViewer*, TGIS_LayerAbstract*) { ++layerHook; };
  layer.Paint();
  EXPECT_EQ(layerHook, 1);
  EXPECT_TRUE(drawn.empty());
  layer.PaintShapeEvent = nullptr;
  layer.Paint();
  EXPECT_EQ(drawn.size(), 1u);
  viewer.Zoom = 0;
  layer.Paint();
  layer.PaintLabels();
  layer.PaintCharts();
  EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(DrawPasses, LabelsArePendingOnlyForShapesWithSomethingToLabel) {
  AddShapes({1.0, 2.0});
  int labels = 0;
  layer.DrawShapesPass();
  EXPECT_FALSE(layer.LabelsPending());
  EXPECT_FALSE(layer.DrawLabelsPass());

  Section0()->GetLabel()->SetField("VAL");
  layer.DrawShapesPass();
  EXPECT_TRUE(layer.LabelsPending());
  layer.ShapeLabelPaintEvent = [&](IGIS_LayerViewer*, TGIS_Shape*) { ++labels; };
  EXPECT_TRUE(layer.DrawLabelsPass());
  EXPECT_EQ(labels, 2);
  // Consumed by the pass.
  EXPECT_FALSE(layer.LabelsPending());
  labels = 0;
  layer.ShapeLabelPaintEvent = nullptr;
  EXPECT_FALSE(layer.DrawLabelsPass());
}

TEST_F(DrawPasses, AShapeThatFailsToDrawLeavesTheSectionAsItWas) {
  AddShapes({50.0});
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(100);
  Render()->SetZones(5);
  Section0()->GetLine()->SetColor(GIS_RENDER_COLOR);
  layer.ShapePaintEvent = [](IGIS_LayerViewer*, TGIS_Shape*) { throw std::runtime_error("no ink"); };
  EXPECT_THROW(layer.DrawShapesPass(), std::runtime_error);
  EXPECT_FALSE(layer.IsPainting);
  EXPECT_EQ(Section0()->GetLine()->Color(), GIS_RENDER_COLOR);
}

TEST_F(DrawPasses, AfterAPassTheCurrentSectionStylesTheLayerAgain) {
  AddShapes({1.0, 2.0});
  for (auto pass : {&TGIS_LayerVector::DrawShapesPass, &TGIS_LayerVector::DrawChartsPass}) {
    layer.ShapeChartPaintEvent = [](IGIS_LayerViewer*, TGIS_Shape* s) { s->GetParams(); };
    (layer.*pass)();
    // Drawing tags the section with each shape in turn; a change made through
    // the section afterwards must not become the last shape's own styling.
    EXPECT_EQ(layer.Params->Shape, nullptr);
    layer.Params->GetLine()->SetColor(kRed);
    EXPECT_FALSE(layer.Shapes[1]->HasOwnParams());
    EXPECT_EQ(Section0()->GetLine()->Color(), kRed);
  }
}

// ---------------------------------------------------------------------------
// The thematic renderer

TEST_F(DrawPasses, ColoursFollowTheValueAndTheSectionComesBack) {
  AddShapes({50.0, 150.0, 0.0, 100.0, Variant::Null()});
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(100);
  Render()->SetZones(5);
  Render()->SetStartColor(kWhite);
  Render()->SetEndColor(kGreen);
  Section0()->GetLine()->SetColor(GIS_RENDER_COLOR);
  const std::int32_t changes = layer.ParamsList->GetChangeCount();
  const TColor colorDefault = Render()->ColorDefault();

  EXPECT_TRUE(layer.DrawShapesPass());
  ASSERT_EQ(drawn.size(), 5u);
  // Each channel halfway, halves to even; out of range and an empty value
  // take the default colour.
  EXPECT_EQ(drawn[0].lineColor, 0x7FBF7Fu);
  EXPECT_EQ(drawn[1].lineColor, colorDefault);
  EXPECT_EQ(drawn[2].lineColor, kWhite);
  EXPECT_EQ(drawn[3].lineColor, kGreen);
  EXPECT_EQ(drawn[4].lineColor, colorDefault);
  // A colour that was not the marker stays what it is.
  EXPECT_EQ(drawn[0].areaColor, Section0()->GetArea()->Color());

  EXPECT_EQ(Section0()->GetLine()->Color(), GIS_RENDER_COLOR);
  EXPECT_EQ(layer.ParamsList->GetChangeCount(), changes);
}

TEST_F(DrawPasses, ABlackClassColourIsStoredAsGivenAndDrawnNonBlack) {
  AddShapes({0.0});
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(10);
  Render()->SetZones(2);
  Render()->SetStartColor(0);
  Section0()->GetArea()->SetColor(GIS_RENDER_COLOR);
  layer.DrawShapesPass();
  EXPECT_EQ(Render()->StartColor(), 0u);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].areaColor, 0x010101u);
}

TEST_F(DrawPasses, SizesFollowTheValue) {
  struct Case {
    double minVal, maxVal;
    std::int32_t zones, startSize, endSize;
    double value;
    std::int32_t size;
  };
  const Case cases[] = {
      {10, 20, 4, 100, 200, 15, 150},
      {20, 10, 4, 100, 200, 12.5, 125},  // limits given the other way round
      {10, 20, 0, 100, 200, 15, 120},    // a range that is off: SizeDefault
      {1, 1000, -3, 0, 300, 100, 200},   // logarithmic: log10(100) is 2 of 3
      {0, 999, -3, 0, 300, 9, 100},      // shifted by 1 below 1: log10(10) is 1 of 3
  };
  AddShapes({0.0});
  Section0()->GetMarker()->SetSize(GIS_RENDER_SIZE);
  Render()->SetExpression("VAL");
  for (const Case& c : cases) {
    vtest::SetValue(layer.Shapes[0].get(), 0, c.value);
    Render()->SetMinVal(c.minVal);
    Render()->SetMaxVal(c.maxVal);
    Render()->SetZones(c.zones);
    Render()->SetStartSize(c.startSize);
    Render()->SetEndSize(c.endSize);
    drawn.clear();
    layer.DrawShapesPass();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].markerSize, c.size) << c.value;
    EXPECT_EQ(Section0()->GetMarker()->Size(), GIS_RENDER_SIZE);
  }
}

TEST_F(DrawPasses, TheSecondRangeRendersWhatTheFirstDoesNotCover) {
  AddShapes({-50.0, 50.0});
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(100);
  Render()->SetZones(2);
  Render()->SetMinValEx(-100);
  Render()->SetMaxValEx(0);
  Render()->SetZonesEx(4);
  Render()->SetStartColorEx(kRed);
  Render()->SetEndColorEx(kWhite);
  Section0()->GetLine()->SetColor(GIS_RENDER_COLOR);
  layer.DrawShapesPass();
  ASSERT_EQ(drawn.size(), 2u);
  // Halfway from red to white: 127.5 rounds to 128.
  EXPECT_EQ(drawn[0].lineColor, 0x8080FFu);
  EXPECT_EQ(drawn[1].lineColor, 0x7FBF7Fu);
}

TEST_F(DrawPasses, UnreadableValuesHideShapesWhenADefaultIsAMarker) {
  AddShapes({5.0, Variant::Null(), 7.0});
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(10);
  Render()->SetZones(2);
  Render()->SetSizeDefault(GIS_RENDER_SIZE);
  Section0()->GetMarker()->SetSize(GIS_RENDER_SIZE);
  EXPECT_TRUE(layer.DrawShapesPass());
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].uid, 1);
  EXPECT_EQ(drawn[1].uid, 3);
}

TEST_F(DrawPasses, ChartExpressionsGiveEachShapeItsValues) {
  AddShapes({3.0, 4.0});
  vtest::SetValue(layer.Shapes[0].get(), 1, 30.0);
  vtest::SetValue(layer.Shapes[1].get(), 1, 40.0);
  Render()->SetChart("0:100:VAL::VAL2");
  Section0()->GetChart()->SetValues("1:2:3");
  const std::string userValues = Section0()->GetChart()->GetValues();
  layer.DrawShapesPass();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].chartValues, (std::vector<double>{0, 100, 3, GIS_CHART_NO_VALUE, 30}));
  EXPECT_EQ(drawn[1].chartValues, (std::vector<double>{0, 100, 4, GIS_CHART_NO_VALUE, 40}));
  // The section keeps what the user gave it, and the charts wait for their pass.
  EXPECT_EQ(Section0()->GetChart()->GetValues(), userValues);
  EXPECT_TRUE(layer.ChartsPending());
}

TEST_F(DrawPasses, AShapeWithItsOwnStylingIsNotChangedByTheRenderer) {
  AddShapes({50.0, 50.0});
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(100);
  Render()->SetZones(5);
  Section0()->GetLine()->SetColor(GIS_RENDER_COLOR);
  TGIS_Shape* own = layer.Shapes[1].get();
  own->SetUseOwnParams(true);
  own->GetParams()->GetLine()->SetColor(kRed);
  layer.DrawShapesPass();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].lineColor, 0x7FBF7Fu);
  EXPECT_EQ(drawn[1].lineColor, kRed);
  EXPECT_EQ(own->GetParams()->GetLine()->Color(), kRed);
}

// ---------------------------------------------------------------------------
// Legend zones

TEST_F(DrawPasses, LogarithmicZonesGiveDecadesWithoutDecimals) {
  Render()->SetExpression("VAL");
  Render()->SetMinVal(1);
  Render()->SetMaxVal(1000);
  Render()->SetZones(-3);
  Section0()->GetArea()->SetColor(GIS_RENDER_COLOR);
  std::vector<std::string> legends;
  std::vector<TColor> colours;
  for (int n = 1; n <= 4; ++n) {
    TGIS_ParamsSectionVector zone;
    layer.GetRenderZoneParams(n, zone);
    legends.push_back(zone.Legend());
    colours.push_back(zone.GetArea()->Color());
  }
  EXPECT_EQ(legends, (std::vector<std::string>{"1", "10", "100", "1000"}));
  EXPECT_EQ(colours.front(), kWhite);
  EXPECT_EQ(colours.back(), kGreen);
  EXPECT_EQ(Section0()->GetArea()->Color(), GIS_RENDER_COLOR);
}

TEST_F(DrawPasses, ZoneLegendsTakeTheirDecimalsFromTheStepOrRound) {
  struct Case {
    double minVal, maxVal;
    std::int32_t zones, round;
    std::vector<std::string> legends;  // zones 1.. |zones| + 1
  };
  const Case cases[] = {
      {0, 1, 3, 0, {"0.0", "0.3", "0.7", "1.0"}},
      {0, 1, 3, 2, {"0.00", "0.33", "0.67", "1.00"}},
      {0, 3000, 2, 0, {"0", "1500", "3000"}},
      {1234, 5678, 1, -2, {"1230", "5680"}},  // Round -2: to tens
  };
  Render()->SetExpression("VAL");
  for (const Case& c : cases) {
    Render()->SetMinVal(c.minVal);
    Render()->SetMaxVal(c.maxVal);
    Render()->SetZones(c.zones);
    Render()->SetRound(c.round);
    std::vector<std::string> legends;
    for (int n = 1; n <= c.zones + 1; ++n) {
      TGIS_ParamsSectionVector zone;
      layer.GetRenderZoneParams(n, zone);
      legends.push_back(zone.Legend());
    }
    EXPECT_EQ(legends, c.legends) << c.minVal << ".." << c.maxVal;
  }
}

TEST_F(DrawPasses, LogarithmicSecondRangeZonesRunFromItsFarEnd) {
  Render()->SetExpression("VAL");
  Render()->SetMinValEx(-1000);
  Render()->SetMaxValEx(-1);
  Render()->SetZonesEx(-3);
  Render()->SetStartColorEx(kRed);
  Render()->SetEndColorEx(kWhite);
  Section0()->GetArea()->SetColor(GIS_RENDER_COLOR);
  std::vector<std::string> legends;
  std::vector<TColor> colours;
  for (int n = -1; n >= -3; --n) {
    TGIS_ParamsSectionVector zone;
    layer.GetRenderZoneParams(n, zone);
    legends.push_back(zone.Legend());
    colours.push_back(zone.GetArea()->Color());
  }
  EXPECT_EQ(legends, (std::vector<std::string>{"-1000", "-100", "-10"}));
  // The mirrored scale puts the far end at its start colour.
  EXPECT_EQ(colours.front(), kRed);
}

TEST_F(DrawPasses, ZonesThatDoNotExistChangeNothing) {
  Render()->SetExpression("VAL");
  Render()->SetMinVal(0);
  Render()->SetMaxVal(10);
  Render()->SetZones(2);
  Render()->SetMinValEx(-10);
  Render()->SetMaxValEx(0);
  Render()->SetZonesEx(2);
  for (int n : {0, 4, -3}) {
    TGIS_ParamsSectionVector zone;
    zone.SetLegend("keep");
    const std::int32_t changes = zone.ChangeCount();
    layer.GetRenderZoneParams(n, zone);
    EXPECT_EQ(zone.Legend(), "keep") << n;
    EXPECT_EQ(zone.ChangeCount(), changes) << n;
  }
  TGIS_ParamsSectionVector zone;
  layer.GetRenderZoneParams(-2, zone);
  EXPECT_EQ(zone.Legend(), "-5");
}

}  // namespace
