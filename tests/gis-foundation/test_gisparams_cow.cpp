// Change counting, copies, key=value lines and the copy-on-write that gives a
// shape its own section on its first change.
#include <gtest/gtest.h>

#include "GisParams.h"
#include "test_gisparams_fakes.h"

namespace {

// The counts of a section and of its feature params, in the order line, area,
// marker, label, chart (0 for a kind not held).
std::vector<int> Counts(const TGIS_ParamsSectionVector* s) {
  std::vector<int> out{s->ChangeCount()};
  for (TGIS_ParamsKind k : {gisParamsRender, gisParamsLine, gisParamsArea, gisParamsMarker, gisParamsLabel,
                            gisParamsChart})
    out.push_back(s->Held(k) ? s->Held(k)->ChangeCount() : 0);
  return out;
}

}  // namespace

// What the search form does to colour a found shape, step by step, with the
// change count of every object after each step.
TEST(GisParamsCopyOnWrite, WorkedSequenceCountsEveryChange) {
  ParamsFakeLayer layer;
  ParamsFakeShape shape(layer);
  TGIS_ParamsSectionVector* s = layer.Current();

  // The shape has no section of its own: it is styled by the layer's, tagged.
  ASSERT_EQ(shape.GetParams(), s);
  EXPECT_EQ(s->Shape, &shape);
  TGIS_ParamsLine* l = s->GetLine();
  // section, render, line, area, marker, label, chart
  EXPECT_EQ(Counts(s), (std::vector<int>{1, 0, 1, 0, 0, 0, 0}));

  l->SetColor(0x0000FF);
  TGIS_ParamsSectionVector* n = shape.Own();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(shape.handedOver, 1);
  EXPECT_EQ(n->Shape, &shape);
  // The copy counted one Assign on itself and on each feature kind; its line
  // then took the colour. It has neither query nor render params.
  EXPECT_EQ(Counts(n), (std::vector<int>{2, 0, 3, 2, 2, 2, 2}));
  EXPECT_EQ(n->GetLine()->Color(), 0x0000FFu);
  EXPECT_EQ(n->GetLine()->Section, n);
  EXPECT_EQ(n->Query(), nullptr);
  // The layer's section and line are as they were; copying created the
  // missing kinds in the layer's section with their defaults.
  EXPECT_EQ(Counts(s), (std::vector<int>{1, 0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(l->Color(), 0x010101u);
  EXPECT_EQ(layer.list.GetChangeCount(), 1);

  // Next time the shape's own section comes back, and its line is writable.
  ASSERT_EQ(shape.GetParams(), n);
  n->GetLine()->SetColor(0x00FF00);
  n->GetLine()->SetColor(0x00FF00);  // the same value counts nothing
  EXPECT_EQ(shape.handedOver, 1);
  EXPECT_EQ(Counts(n), (std::vector<int>{2, 0, 4, 2, 2, 2, 2}));
  EXPECT_EQ(Counts(s), (std::vector<int>{1, 0, 1, 1, 1, 1, 1}));

  // The layer's own access clears the tag: the change is the layer's.
  layer.GetParams()->GetLine()->SetWidth(5);
  EXPECT_EQ(l->Width(), 5);
  EXPECT_EQ(l->ChangeCount(), 2);
  EXPECT_EQ(n->GetLine()->Width(), 1);
}

// The shape's section equals the layer's in everything but the query and the
// render params, and the changed value.
TEST(GisParamsCopyOnWrite, ShapeSectionCopiesTheLayerSection) {
  ParamsFakeLayer layer;
  TGIS_ParamsSectionVector* s = layer.Current();
  s->SetStyle("night");
  s->SetVisible(false);
  s->SetMinZoom(2);
  s->SetMaxZoom(9);
  s->SetMinScale(0.5);
  s->SetMaxScale(4);
  s->SetLegend("Roads");
  s->SetQuery("CLASS = 'A'");
  s->GetRender()->SetExpression("POP");
  s->GetArea()->SetColor(0x123456);
  s->GetMarker()->SetSize(-8);
  s->GetLabel()->SetField("NAME");
  s->GetChart()->SetValues("0:100:5");
  s->GetLine()->SetWidth(3);

  ParamsFakeShape shape(layer);
  shape.GetParams()->GetLine()->SetWidth(7);
  TGIS_ParamsSectionVector* n = shape.Own();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Style(), "night");
  EXPECT_FALSE(n->Visible());
  EXPECT_EQ(n->MinZoom(), 2);
  EXPECT_EQ(n->MaxZoom(), 9);
  EXPECT_EQ(n->MinScale(), 0.5);
  EXPECT_EQ(n->MaxScale(), 4);
  EXPECT_EQ(n->Legend(), "Roads");
  EXPECT_EQ(n->GetQuery(), "");
  EXPECT_EQ(n->Held(gisParamsRender), nullptr);
  EXPECT_EQ(n->GetArea()->Color(), 0x123456u);
  EXPECT_EQ(n->GetMarker()->Size(), -8);
  EXPECT_EQ(n->GetLabel()->Field(), "NAME");
  EXPECT_EQ(n->GetChart()->GetValues(), "0:100:5");
  EXPECT_EQ(n->GetLine()->Width(), 7);
  EXPECT_EQ(s->GetLine()->Width(), 3);
  EXPECT_EQ(s->GetLine()->ChangeCount(), 2);
}

// A shape section is made without render params. A render value set for the
// shape lands in render params created in the shape's own section (a copy of
// the layer's), never in the layer's.
TEST(GisParamsCopyOnWrite, RenderValueForAShapeLandsInItsSection) {
  ParamsFakeLayer layer;
  TGIS_ParamsRender* layerRender = layer.Current()->GetRender();
  layerRender->SetExpression("POP");
  layerRender->SetZones(5);
  const int layerCount = layerRender->ChangeCount();

  ParamsFakeShape shape(layer);
  shape.GetParams()->GetRender()->SetStartColor(0);
  TGIS_ParamsSectionVector* n = shape.Own();
  ASSERT_NE(n, nullptr);
  auto* own = static_cast<TGIS_ParamsRender*>(n->Held(gisParamsRender));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Section, n);
  EXPECT_EQ(own->StartColor(), 0u);  // render colours are stored as given
  EXPECT_EQ(own->GetExpression(), "POP");
  EXPECT_EQ(own->Zones(), 5);
  // Created (1), assigned (expression 2, the copy 3), then the colour (4).
  EXPECT_EQ(own->ChangeCount(), 4);
  EXPECT_EQ(layerRender->StartColor(), 0xFFFFFFu);
  EXPECT_EQ(layerRender->ChangeCount(), layerCount);

  // The second change goes to the same object.
  shape.GetParams()->GetRender()->SetEndColor(0x0000FF);
  EXPECT_EQ(n->Held(gisParamsRender), own);
  EXPECT_EQ(own->EndColor(), 0x0000FFu);
  EXPECT_EQ(layerRender->EndColor(), 0x008000u);
}

// Assign through parameter objects and sections reached for a shape changes
// the shape's copy; a copy of a tagged section is untagged and complete.
TEST(GisParamsCopyOnWrite, AssignAndCopiesOfTaggedSections) {
  ParamsFakeLayer layer;
  TGIS_ParamsSectionVector* s = layer.Current();
  s->SetQuery("POP > 5");
  s->GetRender()->SetExpression("POP");

  ParamsFakeShape shape(layer);
  ASSERT_EQ(shape.GetParams(), s);
  const auto copy = s->CreateCopyAs<TGIS_ParamsSectionVector>();
  EXPECT_EQ(copy->Shape, nullptr);
  EXPECT_EQ(copy->GetQuery(), "POP > 5");
  ASSERT_NE(copy->Held(gisParamsRender), nullptr);
  EXPECT_EQ(copy->GetRender()->GetExpression(), "POP");
  EXPECT_FALSE(shape.HasOwnParams());

  // Assigning line params through the tagged section.
  TGIS_ParamsLine wide;
  wide.SetWidth(9);
  s->GetLine()->Assign(wide);
  ASSERT_TRUE(shape.HasOwnParams());
  EXPECT_EQ(shape.Own()->GetLine()->Width(), 9);
  EXPECT_EQ(s->GetLine()->Width(), 1);

  // Assigning a whole section to a tagged layer section fills the shape's own
  // section (which takes no query), not the layer's.
  TGIS_ParamsSectionVector other;
  other.SetLegend("other");
  other.SetQuery("X = 1");
  other.GetArea()->SetColor(0x00FF00);
  shape.GetParams();  // tags the shape's own section
  s->Shape = &shape;  // and the layer's, as a still-tagged layer section would be
  s->Assign(other);
  EXPECT_EQ(shape.handedOver, 1);
  EXPECT_EQ(shape.Own()->Legend(), "other");
  EXPECT_EQ(shape.Own()->GetArea()->Color(), 0x00FF00u);
  EXPECT_EQ(shape.Own()->GetQuery(), "");
  EXPECT_EQ(s->Legend(), "");
  EXPECT_EQ(s->GetQuery(), "POP > 5");

  // Untagged, the section takes everything, query included.
  layer.GetParams()->Assign(other);
  EXPECT_EQ(s->GetQuery(), "X = 1");
  EXPECT_EQ(s->Legend(), "other");
}

// Objects of unrelated kinds share only what their classes share, and still count.
TEST(GisParamsCopyOnWrite, AssignBetweenKinds) {
  TGIS_ParamsArea area;
  area.SetColor(0x00FF00);
  area.SetOutlineWidth(4);
  area.SetSymbolSize(300);
  TGIS_ParamsLine line;
  line.SetWidth(6);
  line.SetStyle(psDash);
  line.AssignValues(area);
  EXPECT_EQ(line.Color(), 0x00FF00u);
  EXPECT_EQ(line.OutlineWidth(), 4);
  EXPECT_EQ(line.Width(), 6);
  EXPECT_EQ(line.Style(), psDash);
  EXPECT_EQ(line.ChangeCount(), 4);

  TGIS_ParamsRender render;
  render.Assign(line);
  EXPECT_EQ(render.ChangeCount(), 2);
  EXPECT_EQ(render.SizeDefault(), 120);
}

// Key=value lines: no header, one empty line after the keys, read back whole;
// lines the caller already held stay.
TEST(GisParamsCopyOnWrite, KeyLinesRoundTrip) {
  TGIS_ParamsLine line;
  line.SetStyle(psDot);
  line.SetWidth(GIS_RENDER_SIZE);
  line.SetSmartSizeField("two\r\nlines");
  std::vector<std::string> lines;
  line.SaveToStrings(lines);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines.front(), "Line.Style=DOT");
  EXPECT_EQ(lines[1], "Line.Width=-268435455");
  EXPECT_EQ(lines[14], "Line.SmartSizeField=two\\nlines");
  EXPECT_EQ(lines.back(), "");

  const std::vector<std::string> before = lines;
  TGIS_ParamsLine read;
  read.LoadFromStrings(lines);
  EXPECT_EQ(lines, before);
  EXPECT_EQ(read.Style(), psDot);
  EXPECT_EQ(read.Width(), GIS_RENDER_SIZE);
  EXPECT_EQ(read.SmartSizeField(), "two\r\nlines");
  EXPECT_EQ(ParamsLines(read), before);

  std::vector<std::string> held{"kept=1"};
  read.SaveToStrings(held);
  ASSERT_EQ(held.size(), 18u);
  EXPECT_EQ(held[0], "kept=1");
  EXPECT_EQ(held[1], "Line.Style=DOT");

  // A list: every section after the first under its header.
  ParamsFakeLayer layer;
  layer.list.Add();
  std::vector<std::string> all;
  layer.list.SaveToStrings(all);
  const std::vector<std::string> one = SectionLines(*layer.Current());
  ASSERT_EQ(all.size(), 2 * one.size() + 3);
  EXPECT_EQ(all[0], "Style=");
  EXPECT_EQ(all[one.size()], "");
  EXPECT_EQ(all[one.size() + 1], "[R0001GIS Layer 1]");
  EXPECT_EQ(all.back(), "");
}
