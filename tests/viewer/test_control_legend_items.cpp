// The item lines of the legend's rows and their samples: one line per
// section, renderer class, chart value and label style, each sample drawn by
// the real layer drawing code (probed pixel by pixel), lines out of their
// scale range hidden until the zoom brings them in, and the legend drawn into
// a metafile. Headless; the QApplication comes from the global environment of
// test_control_various_widget.cpp.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <functional>
#include <string>
#include <vector>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "LegendTestUtil.h"
#include "PaintTestUtil.h"

namespace {

using legend_test::LegendFixture;
using legend_test::MemoryLayer;
using paint_test::At;
using paint_test::Near;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kLime = 0x00FF00;

class LegendItemsTest : public LegendFixture, public ::testing::Test {
 protected:
  // One layer of the kind in the viewer; its section 0 for the test to style.
  TGIS_LayerVector* Layer(TGIS_ShapeType type) {
    layer = MemoryLayer("L", type);
    wnd.Add(layer);
    wnd.FullExtent();
    return layer;
  }
  TGIS_ParamsSectionVector& Section(int i = 0) { return *layer->ParamsList->GetVectorItem(i); }

  // The lines of the (only) row after a rebuild.
  const std::vector<std::unique_ptr<T_LegendItem>>& Items() {
    legend.Update();
    EXPECT_EQ(legend.RowCount(), 1);
    return legend.Row(0)->Items;
  }
  std::vector<int> Zones() {
    std::vector<int> out;
    for (const auto& item : Items()) out.push_back(item->Zone);
    return out;
  }

  // A thematic section: the expression over the uid, classes 3 and -2.
  void Thematic(TGIS_ParamsSectionVector& s) {
    TGIS_ParamsRender* r = s.GetRender();
    r->SetExpression("GIS_UID");
    r->SetMinVal(0);
    r->SetMaxVal(300);
    r->SetZones(3);
    r->SetMinValEx(-100);
    r->SetMaxValEx(0);
    r->SetZonesEx(-2);
    r->SetStartColor(kRed);
    r->SetEndColor(kBlue);
  }

  // Pixels of the sample that hold the colour.
  static int Count(const QImage& image, TColor color, int tolerance = 6) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (Near(At(image, x, y), color, tolerance)) ++n;
    return n;
  }

  TGIS_LayerVector* layer = nullptr;
};

TEST_F(LegendItemsTest, RendererClassesListTheSecondRangeFirstAndAreasOneMore) {
  struct Case {
    TGIS_ShapeType type;
    std::function<void(TGIS_ParamsSectionVector&)> style;
    std::vector<int> zones;
    T_LegendItemKind kind;
  };
  const std::vector<Case> cases = {
      {gisShapeTypePoint,
       [](TGIS_ParamsSectionVector& s) {
         s.GetMarker()->SetShowLegend(true);
         s.GetMarker()->SetColor(GIS_RENDER_COLOR);
       },
       {-1, -2, 1, 2, 3},
       gisLegendItemMarker},
      {gisShapeTypeArc,
       [](TGIS_ParamsSectionVector& s) {
         s.GetLine()->SetShowLegend(true);
         s.GetLine()->SetWidth(GIS_RENDER_SIZE);
       },
       {-1, -2, 1, 2, 3},
       gisLegendItemLine},
      {gisShapeTypePolygon,
       [](TGIS_ParamsSectionVector& s) {
         s.GetArea()->SetShowLegend(true);
         s.GetArea()->SetOutlineColor(GIS_RENDER_COLOR);
       },
       {-1, -2, 1, 2, 3, 4},
       gisLegendItemArea},
      // No renderer marker in the feature: one plain line.
      {gisShapeTypePolygon, [](TGIS_ParamsSectionVector& s) { s.GetArea()->SetShowLegend(true); }, {0},
       gisLegendItemArea},
  };
  for (const Case& c : cases) {
    for (TGIS_LayerAbstract* l : std::vector<TGIS_LayerAbstract*>(wnd.Layers())) wnd.Delete(l->Name());
    Layer(c.type);
    Thematic(Section());
    c.style(Section());
    EXPECT_EQ(Zones(), c.zones);
    for (const auto& item : Items()) {
      EXPECT_EQ(item->Kind, c.kind);
      EXPECT_EQ(item->Section, 0);
      EXPECT_GT(item->Height, 0);
      if (item->Zone == 0) continue;
      // The caption is the class's range as the renderer tells it.
      TGIS_ParamsSectionVector expected;
      layer->GetRenderZoneParams(item->Zone, expected);
      EXPECT_EQ(item->Caption, expected.Legend()) << item->Zone;
      EXPECT_FALSE(item->Caption.empty());
    }
  }
  // Without an expression the classes are not listed.
  Section().GetRender()->SetExpression("");
  EXPECT_EQ(Zones(), (std::vector<int>{0}));
}

TEST_F(LegendItemsTest, SectionsListInOrderAndOnlyTheVisibleWithALegendFlag) {
  Layer(gisShapeTypePolygon);
  Section().GetArea()->SetShowLegend(true);
  Section().SetLegend("all");
  layer->ParamsList->Add();
  Section(1).SetQuery("GIS_UID = 1");
  Section(1).SetLegend("first");
  layer->ParamsList->Add();
  Section(2).SetVisible(false);
  layer->ParamsList->Add();
  Section(3).GetArea()->SetShowLegend(false);
  Section(3).GetLabel()->SetShowLegend(true);
  Section(3).SetLegend("labelled");
  // Lines and markers are not listed for a layer of polygons.
  Section(3).GetLine()->SetShowLegend(true);
  Section(3).GetMarker()->SetShowLegend(true);
  std::vector<std::string> captions;
  std::vector<int> sections;
  std::vector<int> kinds;
  for (const auto& item : Items()) {
    captions.push_back(item->Caption);
    sections.push_back(item->Section);
    kinds.push_back(item->Kind);
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"all", "first", "labelled"}));
  EXPECT_EQ(sections, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(kinds, (std::vector<int>{gisLegendItemArea, gisLegendItemArea, gisLegendItemLabel}));
}

TEST_F(LegendItemsTest, TheSampleBoxFollowsTheSubtitleFont) {
  Layer(gisShapeTypePolygon);
  Section().GetArea()->SetShowLegend(true);
  ASSERT_EQ(legend.PixelsPerInch(), 96);
  EXPECT_EQ(legend.SampleHeight(), 14);
  const auto& items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->SampleBitmap.width(), 28);
  EXPECT_EQ(items[0]->SampleBitmap.height(), 14);
  EXPECT_GE(items[0]->Height, 15);
  // Header: at least the 16-pixel images high; the row adds its lines and 4.
  EXPECT_GE(legend.Row(0)->HeaderHeight, 17);
  EXPECT_EQ(legend.Row(0)->FullHeight, legend.Row(0)->HeaderHeight + items[0]->Height + 4);

  QFont bigger = legend.GetFontSubtitle();
  bigger.setPointSize(12);
  legend.SetFontSubtitle(bigger);
  EXPECT_EQ(legend.SampleHeight(), 24);
  ASSERT_EQ(legend.Row(0)->Items.size(), 1u);
  EXPECT_EQ(legend.Row(0)->Items[0]->SampleBitmap.width(), 48);
  EXPECT_EQ(legend.Row(0)->Items[0]->Height, 25);
}

TEST_F(LegendItemsTest, SamplesAreDrawnInTheSectionsStyling) {
  struct Case {
    const char* name;
    TGIS_ShapeType type;
    std::function<void(TGIS_ParamsSectionVector&)> style;
    TColor color;
    // Where the sample shows the colour, and where the legend's background.
    QPoint inside;
    QPoint outside;
  };
  // The box is 28 x 14: the line runs from its bottom-left to its top-right
  // corner, the triangle fills the lower-right half, the marker sits at the centre.
  const std::vector<Case> cases = {
      {"area", gisShapeTypePolygon,
       [](TGIS_ParamsSectionVector& s) {
         s.GetArea()->SetShowLegend(true);
         s.GetArea()->SetColor(kGreen);
         s.GetArea()->SetOutlineWidth(0);
       },
       kGreen, QPoint(24, 11), QPoint(4, 3)},
      {"line", gisShapeTypeArc,
       [](TGIS_ParamsSectionVector& s) {
         s.GetLine()->SetShowLegend(true);
         s.GetLine()->SetColor(kBlue);
         s.GetLine()->SetWidth(-3);
       },
       kBlue, QPoint(14, 7), QPoint(4, 3)},
      {"marker", gisShapeTypePoint,
       [](TGIS_ParamsSectionVector& s) {
         s.GetMarker()->SetShowLegend(true);
         s.GetMarker()->SetColor(kRed);
         s.GetMarker()->SetSize(-8);
         s.GetMarker()->SetOutlineWidth(0);
       },
       kRed, QPoint(14, 7), QPoint(2, 2)},
  };
  for (const Case& c : cases) {
    for (TGIS_LayerAbstract* l : std::vector<TGIS_LayerAbstract*>(wnd.Layers())) wnd.Delete(l->Name());
    Layer(c.type);
    c.style(Section());
    const auto& items = Items();
    ASSERT_EQ(items.size(), 1u) << c.name;
    const QImage& sample = items[0]->SampleBitmap;
    ASSERT_FALSE(sample.isNull()) << c.name;
    EXPECT_TRUE(Near(At(sample, c.inside.x(), c.inside.y()), c.color)) << c.name;
    EXPECT_TRUE(Near(At(sample, c.outside.x(), c.outside.y()), 0xFFFFFF)) << c.name;
  }
}

TEST_F(LegendItemsTest, AClassSampleTakesTheRenderersColour) {
  Layer(gisShapeTypePolygon);
  Thematic(Section());
  Section().GetRender()->SetZonesEx(0);
  Section().GetRender()->SetZones(2);
  Section().GetArea()->SetShowLegend(true);
  Section().GetArea()->SetColor(GIS_RENDER_COLOR);
  Section().GetArea()->SetOutlineWidth(0);
  const auto& items = Items();
  ASSERT_EQ(items.size(), 3u);
  // Class 1 starts the scale: the start colour.
  EXPECT_TRUE(Near(At(items[0]->SampleBitmap, 24, 11), kRed, 10));
  // Class 3 lies past the end: the end colour.
  EXPECT_TRUE(Near(At(items[2]->SampleBitmap, 24, 11), kBlue, 10));
  // The section itself keeps its renderer marker.
  EXPECT_EQ(Section().GetArea()->Color(), GIS_RENDER_COLOR);
}

TEST_F(LegendItemsTest, ChartValuesGetALineEachWithTheirLegendAndColour) {
  Layer(gisShapeTypePoint);
  Section().GetChart()->SetShowLegend(true);
  Section().GetRender()->SetChart("0:10:GIS_UID:GIS_UID*2::GIS_UID*3");
  Section().GetChart()->SetLegend("lo:hi:First:Second::Fourth");
  Section().GetChart()->SetSize(-12);
  const auto& items = Items();
  std::vector<int> values;
  std::vector<std::string> captions;
  for (const auto& item : items) {
    EXPECT_EQ(item->Kind, gisLegendItemChart);
    values.push_back(item->ChartValue);
    captions.push_back(item->Caption);
  }
  EXPECT_EQ(values, (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(captions, (std::vector<std::string>{"First", "Second", "Fourth"}));
  // A pie of the value in question, in that value's colour.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_GT(Count(items[0]->SampleBitmap, kRed), 20);
  EXPECT_EQ(Count(items[0]->SampleBitmap, kLime), 0);
  EXPECT_GT(Count(items[1]->SampleBitmap, kLime), 20);
  EXPECT_EQ(Count(items[1]->SampleBitmap, kRed), 0);
  // No marker under the chart (markers are red boxes by default... here blue).
  EXPECT_EQ(Count(items[2]->SampleBitmap, 0x0000FF), 0);

  // Bars: only the bar of that value.
  Section().GetChart()->SetStyle(gisChartStyleBar);
  const auto& bars = Items();
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_GT(Count(bars[1]->SampleBitmap, kLime), 5);
  EXPECT_EQ(Count(bars[1]->SampleBitmap, kRed), 0);

  // Without chart expressions there is no chart line.
  Section().GetRender()->SetChart("");
  EXPECT_TRUE(Items().empty());
}

TEST_F(LegendItemsTest, ARenderedChartSizeListsTheClassesFirst) {
  Layer(gisShapeTypePoint);
  Thematic(Section());
  Section().GetRender()->SetZonesEx(0);
  Section().GetRender()->SetChart("0:10:GIS_UID");
  // Class sizes of 10 to 20 pixels at 96 PPI.
  Section().GetRender()->SetStartSize(150);
  Section().GetRender()->SetEndSize(300);
  Section().GetChart()->SetShowLegend(true);
  Section().GetChart()->SetSize(GIS_RENDER_SIZE);
  std::vector<std::pair<int, int>> lines;
  for (const auto& item : Items()) lines.emplace_back(item->Zone, item->ChartValue);
  EXPECT_EQ(lines, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {3, 2}, {0, 2}}));
  for (const auto& item : Items()) EXPECT_GT(Count(item->SampleBitmap, kRed), 0) << item->Zone;
}

TEST_F(LegendItemsTest, ALabelLineShowsTestInTheLabelFontAtTheCentre) {
  Layer(gisShapeTypePolygon);
  TGIS_ParamsLabel* label = Section().GetLabel();
  label->SetShowLegend(true);
  label->SetField("NAME");
  label->Font.Color = kRed;
  label->Font.Size = 7;
  Section().SetLegend("names");
  QFont subtitle = legend.GetFontSubtitle();
  subtitle.setPointSize(10);
  legend.SetFontSubtitle(subtitle);
  for (TGIS_LabelAlignment alignment : {gisLabelAlignmentSingle, gisLabelAlignmentFollow}) {
    label->SetAlignment(alignment);
    const auto& items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Kind, gisLegendItemLabel);
    EXPECT_EQ(items[0]->Caption, "names");
    const QImage& sample = items[0]->SampleBitmap;
    // Red text, and only around the middle of the box.
    int red = 0;
    QRect box;
    for (int y = 0; y < sample.height(); ++y)
      for (int x = 0; x < sample.width(); ++x)
        if (Near(At(sample, x, y), kRed, 80)) {
          ++red;
          box |= QRect(x, y, 1, 1);
        }
    EXPECT_GT(red, 5) << alignment;
    EXPECT_NEAR(box.center().x(), sample.width() / 2, 4) << alignment;
    EXPECT_NEAR(box.center().y(), sample.height() / 2, 4) << alignment;
  }
  // The layer's own label settings are untouched.
  EXPECT_EQ(label->Field(), "NAME");
  EXPECT_EQ(label->Value(), "");
}

TEST_F(LegendItemsTest, ALineOutOfItsScaleRangeHidesUntilTheZoomBringsItIn) {
  Layer(gisShapeTypePolygon);
  wnd.resize(300, 200);
  Section().GetArea()->SetShowLegend(true);
  const double scale = wnd.GetScale();
  ASSERT_GT(scale, 0);
  Section().SetMinScale(scale * 1.5);
  legend.Update();
  legend.InitiateAction();
  const T_LegendLayer* row = legend.Row(0);
  ASSERT_EQ(row->Items.size(), 1u);
  EXPECT_EQ(row->Items[0]->Height, 0);
  EXPECT_TRUE(row->Items[0]->SampleBitmap.isNull());
  EXPECT_EQ(row->FullHeight, row->HeaderHeight + 4);

  wnd.SetZoom(wnd.GetZoom() * 2);
  legend.InitiateAction();
  // The same row, its line measured again.
  ASSERT_EQ(legend.Row(0), row);
  EXPECT_GT(row->Items[0]->Height, 0);
  EXPECT_FALSE(row->Items[0]->SampleBitmap.isNull());

  wnd.SetZoom(wnd.GetZoom() / 2);
  legend.InitiateAction();
  EXPECT_EQ(legend.Row(0), row);
  EXPECT_EQ(row->Items[0]->Height, 0);
}

TEST_F(LegendItemsTest, TheLegendPaintsItsRowsWithTheirSamples) {
  Layer(gisShapeTypePolygon);
  Section().GetArea()->SetShowLegend(true);
  Section().GetArea()->SetColor(kGreen);
  Section().SetLegend("green land");
  Show();
  legend.Update();
  const QImage shot = legend.viewport()->grab().toImage();
  // The triangle of the sample: half of 28 x 14, less its outline.
  EXPECT_GT(Count(shot, kGreen, 0), 100);
  // Collapsed, the row shows no sample.
  layer->Collapsed = true;
  legend.Invalidate();
  EXPECT_EQ(Count(legend.viewport()->grab().toImage(), kGreen, 0), 0);
  // The selected row's background.
  layer->Collapsed = false;
  legend.SelectLayer(layer);
  const QImage selected = legend.viewport()->grab().toImage();
  EXPECT_TRUE(Near(At(selected, 150, 4), legend.ColorSelected, 0));
  EXPECT_TRUE(Near(At(selected, 150, legend.Row(0)->Height() + 4), 0xFFFFFF, 0));
  // The samples are transparent where they show the legend's colour: no
  // white under the row's lines.
  const QImage lines = selected.copy(0, legend.Row(0)->HeaderHeight, 150,
                                     legend.Row(0)->Height() - legend.Row(0)->HeaderHeight);
  EXPECT_GT(Count(lines, kGreen, 0), 100);
  EXPECT_EQ(Count(lines, 0xFFFFFF, 0), 0);
}

TEST_F(LegendItemsTest, DrawingToAMetafileShowsOnlyActiveLayersWithLines) {
  TGIS_LayerVector* a = Layer(gisShapeTypePolygon);
  Section().GetArea()->SetShowLegend(true);
  Section().GetArea()->SetColor(kGreen);
  TGIS_LayerVector* b = MemoryLayer("B", gisShapeTypePolygon);
  b->ParamsList->GetVectorItem(0)->GetArea()->SetShowLegend(true);
  b->ParamsList->GetVectorItem(0)->GetArea()->SetColor(kBlue);
  wnd.Add(b);
  wnd.Add(MemoryLayer("no lines", gisShapeTypePolygon));
  legend.Update();
  const int headerBefore = legend.Row(0)->HeaderHeight;
  const int heightBefore = legend.ContentHeight();

  b->Active = false;
  TGIS_Metafile metafile;
  legend.DrawToMetafile(metafile);
  EXPECT_EQ(metafile.Height(), heightBefore);
  QImage picture(metafile.Width(), metafile.Height(), QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.drawPicture(0, 0, metafile.Picture());
  painter.end();
  EXPECT_GT(Count(picture, kGreen, 0), 50);
  EXPECT_EQ(Count(picture, kBlue, 0), 0);
  // No boxes are drawn: the check mark is black, the boxes grey.
  EXPECT_EQ(Count(picture, 0x808080, 0), 0);
  // The rows are measured for the screen again.
  EXPECT_FALSE(legend.IsDrawingToDevice());
  EXPECT_EQ(legend.Row(0)->HeaderHeight, headerBefore);
  EXPECT_EQ(legend.ContentHeight(), heightBefore);
  (void)a;
}

TEST_F(LegendItemsTest, DrawingToADeviceRedoesTheSamplesAtItsResolution) {
  Layer(gisShapeTypePolygon);
  Section().GetArea()->SetShowLegend(true);
  Section().GetArea()->SetColor(kGreen);
  Section().GetArea()->SetOutlineWidth(0);
  legend.Update();
  const auto greenAt = [&](int ppi) {
    QImage page(600, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    legend.DrawTo(&painter, ppi, QRect(0, 0, 600, 400));
    painter.end();
    return Count(page, kGreen, 0);
  };
  const int at96 = greenAt(96);
  const int at192 = greenAt(192);
  // The triangle of a box twice as wide and high: four times the pixels.
  EXPECT_GT(at96, 100);
  EXPECT_NEAR(at192, 4 * at96, at96 / 2);
  // The screen's samples are back.
  EXPECT_EQ(legend.Row(0)->Items[0]->SampleBitmap.width(), 28);
  // Nothing to draw without layers.
  wnd.Delete("L");
  legend.Update();
  EXPECT_EQ(greenAt(96), 0);
}

}  // namespace
