// The parameter kinds: defaults, the setters' rules, and the chart, render
// and label rules that go beyond plain fields.
#include <gtest/gtest.h>

#include "GisParams.h"
#include "test_gisparams_fakes.h"

namespace {

// Loads key lines into an object.
template <class P>
void Read(P& params, std::vector<std::string> lines) {
  // Lines are taken by value, so callers can pass a braced list of key lines directly.
  params.LoadFromStrings(lines);
}

}  // namespace

// Every fresh params object starts with a change count of 1, not 0.
TEST(GisParamsKinds, FreshObjectsHoldTheirDefaults) {
  TGIS_ParamsArea area;
  EXPECT_EQ(area.Color(), 0x808080u);
  EXPECT_EQ(area.OutlineWidth(), 1);
  EXPECT_EQ(area.SymbolSize(), 120);
  EXPECT_EQ(area.SymbolGap(), 120);
  EXPECT_EQ(area.ChangeCount(), 1);
  TGIS_ParamsMarker marker;
  EXPECT_EQ(marker.Color(), 0x0000FFu);
  EXPECT_EQ(marker.Size(), 100);
  EXPECT_EQ(marker.Style(), gisMarkerStyleBox);
  TGIS_ParamsLabel label;
  // Positions are bit masks, and each position enumerator is a bit number.
  EXPECT_EQ(label.Position(), 1u << gisLabelPositionUpRight);
  EXPECT_EQ(label.Alignment(), gisLabelAlignmentSingle);
  EXPECT_EQ(label.Pattern(), bsClear);
  EXPECT_EQ(label.OutlineStyle(), psClear);
  EXPECT_EQ(label.Font.Name, "Arial");
  EXPECT_EQ(label.Font.Size, 8);
  // The default font colour is 0x010101 rather than 0, which agrees with the non-black rule tested
  // below.
  EXPECT_EQ(label.Font.Color, 0x010101u);
  TGIS_ParamsChart chart;
  EXPECT_EQ(chart.Size(), 250);
  EXPECT_EQ(chart.Color(), 0u);
  TGIS_ParamsRender render;
  EXPECT_EQ(render.Expression(), nullptr);
  EXPECT_EQ(render.ChartQueries(), nullptr);
  EXPECT_EQ(render.SizeDefault(), 120);
  EXPECT_EQ(render.ColorDefault(), 0x800000u);
  EXPECT_EQ(render.EndSize(), 480);
  EXPECT_EQ(render.StartColor(), 0xFFFFFFu);
  EXPECT_EQ(render.EndColor(), 0x008000u);
  EXPECT_EQ(render.StartColorEx(), 0x0000FFu);
  EXPECT_EQ(render.EndColorEx(), 0xFFFFFFu);
}

// Feature colours are never stored black; render colours are stored as given,
// and drawing keeps a rendered black non-black.
TEST(GisParamsKinds, ColoursAndTheNonBlackRule) {
  // A feature colour of 0 is stored as 0x010101. That is also the default, so nothing is counted.
  TGIS_ParamsLine line;
  line.SetColor(0);
  EXPECT_EQ(line.Color(), 0x010101u);
  EXPECT_EQ(line.ChangeCount(), 1);  // the default is that colour already
  line.SetOutlineColor(0x010101);
  EXPECT_EQ(line.ChangeCount(), 1);
  // The render marker colour is kept as given and counts a change.
  line.SetColor(GIS_RENDER_COLOR);
  EXPECT_EQ(line.Color(), GIS_RENDER_COLOR);
  EXPECT_EQ(line.ChangeCount(), 2);

  TGIS_ParamsRender render;
  // Render colours keep 0 as given.
  render.SetStartColor(0);
  EXPECT_EQ(render.StartColor(), 0u);
  // When the first colour is the render marker, GisRenderedColor returns the second colour, with 0
  // turned into 0x010101. Otherwise it returns the first colour unchanged, as the last check
  // shows.
  EXPECT_EQ(GisRenderedColor(GIS_RENDER_COLOR, render.StartColor()), 0x010101u);
  EXPECT_EQ(GisRenderedColor(GIS_RENDER_COLOR, 0x00FF00), 0x00FF00u);
  EXPECT_EQ(GisRenderedColor(0x0000FF, 0), 0x0000FFu);  // a held colour is not the renderer's
}

TEST(GisParamsKinds, BitmapsAreCopiedAndComparedByIdentity) {
  TGIS_Bitmap picture;
  picture.SetSize(3, 3);
  TGIS_Bitmap same;
  same.SetSize(3, 3);
  TGIS_ParamsArea area;
  // Clearing a bitmap that is already empty is no change.
  area.SetBitmap(nullptr);
  EXPECT_EQ(area.ChangeCount(), 1);
  // The area takes a copy, so the pointer it holds differs from &picture.
  area.SetBitmap(&picture);
  ASSERT_NE(area.GetBitmap(), nullptr);
  EXPECT_NE(area.GetBitmap(), &picture);
  EXPECT_EQ(area.ChangeCount(), 2);
  // Setting the held object again counts nothing, but a different object with equal content
  // counts. Bitmaps compare by identity, not by pixels.
  area.SetBitmap(area.GetBitmap());
  EXPECT_EQ(area.ChangeCount(), 2);
  area.SetBitmap(&same);  // equal content, another object
  EXPECT_EQ(area.ChangeCount(), 3);
  // Setting null drops the copy and counts.
  area.SetBitmap(nullptr);
  EXPECT_EQ(area.GetBitmap(), nullptr);
  EXPECT_EQ(area.ChangeCount(), 4);

  // Copies take a bitmap of their own, and drop theirs when the source has none.
  area.SetOutlineBitmap(&picture);
  TGIS_ParamsLine line;
  line.SetBitmap(&picture);
  // AssignValues brings over the area's bitmaps. The line's own bitmap is dropped because the area
  // has none, and the outline bitmap is a fresh copy of the area's.
  line.AssignValues(area);
  EXPECT_EQ(line.GetBitmap(), nullptr);
  ASSERT_NE(line.GetOutlineBitmap(), nullptr);
  EXPECT_NE(line.GetOutlineBitmap(), area.GetOutlineBitmap());
  EXPECT_EQ(line.GetOutlineBitmap()->Width(), 3);
}

TEST(GisParamsKinds, ReadingMarkersLeavesTheirOutlineStyle) {
  TGIS_ParamsMarker marker;
  marker.SetOutlineStyle(psDot);
  // Marker.OutlineStyle is ignored on reading, so psDot stays, and the loop below shows the key is
  // never written. A negative size is kept as read.
  Read(marker, {"Marker.OutlineStyle=DASH", "Marker.Style=TRIANGLEUP", "Marker.Size=-8"});
  EXPECT_EQ(marker.OutlineStyle(), psDot);
  EXPECT_EQ(marker.Style(), gisMarkerStyleTriangleUp);
  EXPECT_EQ(marker.Size(), -8);
  for (const std::string& line : ParamsLines(marker)) EXPECT_EQ(line.find("OutlineStyle"), std::string::npos);
}

// Rotation and font are read straight into the label: no change is counted.
TEST(GisParamsKinds, LabelFontAndRotationCountNothing) {
  TGIS_ParamsLabel label;
  // "1,5" with a decimal comma reads as 1.5, RENDER reads as GIS_RENDER_SIZE, and BLACK reads as
  // 0x010101.
  Read(label, {"Label.Rotate=1,5", "Label.Font.Size=RENDER", "Label.Font.Name=Liberation Serif",
               "Label.Font.Style=BOLD:ITALIC", "Label.Font.Color=BLACK"});
  EXPECT_EQ(label.Rotate, 1.5);
  EXPECT_EQ(label.Font.Size, GIS_RENDER_SIZE);
  EXPECT_EQ(label.Font.Name, "Liberation Serif");
  EXPECT_EQ(label.Font.Style, fsBold | fsItalic);
  EXPECT_EQ(label.Font.Color, 0x010101u);
  // Rotate and the font fields are assigned directly, not through setters, so the count stays at
  // 1.
  EXPECT_EQ(label.ChangeCount(), 1);
  // Position and Width go through setters, so their two changes take the count from 1 to 3.
  Read(label, {"Label.Position=UPLEFT:FLOW", "Label.Width=RENDER"});
  EXPECT_EQ(label.Position(), 513);
  EXPECT_EQ(label.Width(), GIS_RENDER_SIZE);
  EXPECT_EQ(label.ChangeCount(), 3);

  TGIS_ParamsLabel copy;
  // AssignValues copies the directly assigned fields as well as the counted ones.
  copy.AssignValues(label);
  EXPECT_EQ(copy.Font.Name, "Liberation Serif");
  EXPECT_EQ(copy.Rotate, 1.5);
  EXPECT_EQ(copy.Position(), 513);
}

TEST(GisParamsKinds, ChartValues) {
  // Marks an empty item in the value list.
  const double none = GIS_CHART_NO_VALUE;
  struct Case {
    const char* text;
    std::vector<double> values;
  } cases[] = {
      {"0:100:5:7", {0, 100, 5, 7}},
      {"0:100", {}},
      {"0:100:", {}},
      {"0:100::", {}},
      {"0:100:x", {}},
      {"0:100::x:3", {0, 100, none, 0, 3}},
      {"0,5:100:2,25", {0.5, 100, 2.25}},
      {":100:4", {none, 100, 4}},
  };
  // In this table, two items alone, or two followed only by empty or non-numeric items, give no
  // values. Otherwise an empty item becomes the no-value mark, a non-number becomes 0, and a
  // decimal comma reads like a point.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TGIS_ParamsChart chart;
    chart.SetValues(c.text);
    EXPECT_EQ(chart.Values, c.values);
  }
  TGIS_ParamsChart chart;
  // The first SetValues counts, taking the count from 1 to 2. The same text again counts nothing.
  chart.SetValues("0:100:5:7");
  EXPECT_EQ(chart.GetValues(), "0:100:5:7");
  chart.SetValues("0:100:5:7");
  EXPECT_EQ(chart.ChangeCount(), 2);
  // An empty text clears the values and counts a change.
  chart.SetValues("");
  EXPECT_TRUE(chart.Values.empty());
  EXPECT_EQ(chart.ChangeCount(), 3);
  // On writing, the no-value mark is written as 1.7E308 and the non-number as 0.
  chart.SetValues("0:100::x:3");
  EXPECT_EQ(chart.GetValues(), "0:100:1.7E308:0:3");
}

TEST(GisParamsKinds, ChartLegendKeepsOnlyCaptionsOfValues) {
  TGIS_ParamsChart chart;
  // Only captions past the first two items are kept, so "min:max" leaves an empty legend, yet the
  // call still counts.
  chart.SetLegend("min:max");
  EXPECT_EQ(chart.Legend(), "");
  EXPECT_EQ(chart.ChangeCount(), 2);
  // The same legend set twice counts once.
  chart.SetLegend("::a");
  chart.SetLegend("::a");
  EXPECT_EQ(chart.Legend(), "::a");
  EXPECT_EQ(chart.ChangeCount(), 3);
}

TEST(GisParamsKinds, RenderChartQueries) {
  struct Case {
    const char* text;
    std::vector<const char*> queries;  // nullptr: an entry without query
    const char* chart;
  } cases[] = {
      {"a:b:c", {"a", "b", "c"}, "a:b:c"},
      {"::x", {"0", "0", "x"}, "::x"},
      {"x:::y", {"x", "0", nullptr, "y"}, "x:::y"},
      {":", {"0"}, ""},
      {"POP:AREA:", {"POP", "AREA"}, "POP:AREA:"},
      {"0:100:POP >", {"0", "100", "POP >"}, "0:100:POP >"},
  };
  // In this table, empty items in the first two places become the query "0", and a later empty
  // item gets no query. A final empty item adds nothing. "POP >" is kept as a query although it
  // does not compile.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TGIS_ParamsRender render;
    // Chart() gives back the text as it was set, except for ":", which is stored empty.
    render.SetChart(c.text);
    EXPECT_EQ(render.Chart(), c.chart);
    ASSERT_NE(render.ChartQueries(), nullptr);
    const auto& queries = *render.ChartQueries();
    ASSERT_EQ(queries.size(), c.queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const std::string text = queries[i] ? queries[i]->QueryText() : "(none)";
      EXPECT_EQ(text, c.queries[i] ? c.queries[i] : "(none)");
    }
  }
  TGIS_ParamsRender render;
  render.SetChart("a:b");
  // An empty text drops the queries and counts a change, and a second empty text counts nothing.
  render.SetChart("");
  EXPECT_EQ(render.ChartQueries(), nullptr);
  EXPECT_EQ(render.ChangeCount(), 3);
  render.SetChart("");
  EXPECT_EQ(render.ChangeCount(), 3);
}

TEST(GisParamsKinds, RenderExpressionCounting) {
  TGIS_ParamsRender render;
  render.SetExpression("");  // counts even without an expression
  EXPECT_EQ(render.ChangeCount(), 2);
  // The same expression text twice counts once, and a valid text is compiled when it is set.
  render.SetExpression("POP / AREA");
  render.SetExpression("POP / AREA");
  EXPECT_EQ(render.ChangeCount(), 3);
  ASSERT_NE(render.Expression(), nullptr);
  EXPECT_TRUE(render.Expression()->Compiled());

  // On reading, a negative zone count is kept, RENDER gives GIS_RENDER_SIZE, and an empty
  // expression value leaves the expression set before.
  Read(render, {"Render.Zones=-5", "Render.StartSize=RENDER", "Render.EndColor=0", "Render.Expression="});
  EXPECT_EQ(render.Zones(), -5);
  EXPECT_EQ(render.StartSize(), GIS_RENDER_SIZE);
  EXPECT_EQ(render.EndColor(), 0x010101u);  // read colours pass the non-black rule
  EXPECT_EQ(render.GetExpression(), "POP / AREA");

  TGIS_ParamsRender copy;
  // The copy holds its own expression object with the same text, not the source's pointer.
  copy.AssignValues(render);
  EXPECT_EQ(copy.GetExpression(), "POP / AREA");
  EXPECT_NE(copy.Expression(), render.Expression());
  EXPECT_EQ(copy.Zones(), -5);
}

// A value equal to the writable object's counts nothing, for every kind of field.
TEST(GisParamsKinds, EqualValuesCountNothing) {
  // Each setter below gets the value its object already holds, so nothing counts and the four
  // counts sum to 4, one for each fresh object.
  TGIS_ParamsLabel label;
  label.SetVisible(true);
  label.SetField("");
  label.SetHeight(1500);
  label.SetPosition(4);
  TGIS_ParamsArea area;
  area.SetSymbolRotate(0.0);
  area.SetSymbol(nullptr);
  area.SetPattern(bsSolid);
  TGIS_ParamsRender render;
  render.SetMinVal(0.0);
  render.SetColorDefault(0x800000);
  TGIS_ParamsSection section;
  // 1.7e308 is the default MaxZoom, as ParamsAreMadeOnFirstRequest shows.
  section.SetMaxZoom(1.7e308);
  section.SetStyle("");
  EXPECT_EQ(label.ChangeCount() + area.ChangeCount() + render.ChangeCount() + section.ChangeCount(), 4);
  // Both calls count, taking the section from 1 to 3.
  section.SetStyle("Night");
  section.SetStyle("night");  // texts compare exactly
  EXPECT_EQ(section.ChangeCount(), 3);
}
