// Styling sections and the section list: creation on request, queries, limits,
// selection, and the parameter sections of configuration files.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Assert.h"
#include "GisParams.h"
#include "GisSqlQuery.h"
#include "test_gisparams_fakes.h"

namespace fs = std::filesystem;

namespace {

// A layer configuration file held in memory, from its text.
std::unique_ptr<TGIS_Ini> LayerFile(const IGIS_Layer& layer, const std::string& text) {
  // Builds an ini in memory with no file path: the text becomes its content, and the layer is
  // attached after the text is loaded.
  auto ini = std::make_unique<TGIS_Ini>(&layer, std::string_view());
  ini->Content().LoadFromBuffer(text);
  ini->AttachLayer(&layer);
  return ini;
}

}  // namespace

TEST(GisParamsSections, ParamsAreMadeOnFirstRequest) {
  // Params are made only on request, so Held reports none of the six before a getter is called.
  TGIS_ParamsSectionVector s;
  for (TGIS_ParamsKind k : {gisParamsRender, gisParamsLine, gisParamsArea, gisParamsMarker, gisParamsLabel,
                            gisParamsChart})
    EXPECT_EQ(s.Held(k), nullptr);
  // The getter makes the line once, returns the same object afterwards, and points it back at its
  // section. Making it does not count as a change of the section.
  TGIS_ParamsLine* line = s.GetLine();
  EXPECT_EQ(line, s.GetLine());
  EXPECT_EQ(line->Section, &s);
  EXPECT_EQ(line->Width(), 1);
  EXPECT_EQ(line->Color(), 0x010101u);
  EXPECT_EQ(s.ChangeCount(), 1);
  EXPECT_EQ(s.MaxZoom(), 1.7e308);
  EXPECT_EQ(s.MaxScale(), 1.7e308);
  EXPECT_TRUE(s.Visible());
}

// Queries: every change of the stored text counts once; a text that does not
// compile is kept for the user to mend and selects nothing.
TEST(GisParamsSections, QueryTextAndCounting) {
  TGIS_ParamsSectionVector s;
  // Setting an empty query on a section that has none counts nothing.
  s.SetQuery("");
  EXPECT_EQ(s.ChangeCount(), 1);
  // The same text set twice counts once. Clearing with "" then drops the query object and counts.
  s.SetQuery("POP > 5");
  s.SetQuery("POP > 5");
  EXPECT_EQ(s.ChangeCount(), 2);
  s.SetQuery("");
  EXPECT_EQ(s.Query(), nullptr);
  EXPECT_EQ(s.ChangeCount(), 3);

  // A text that does not compile still gets a query object that holds it.
  s.SetQuery("POP >");
  ASSERT_NE(s.Query(), nullptr);
  EXPECT_EQ(s.GetQuery(), "POP >");
  EXPECT_FALSE(s.Query()->Compiled());
  ParamsFakeLayer layer;
  ParamsFakeShape shape(layer);
  const auto value = [](IGIS_Shape*, std::int32_t) { return Variant(10); };
  const auto lookup = [](const std::string&) { return 0; };
  // The uncompiled query returns the default passed as its second argument, whatever the field
  // values are.
  EXPECT_FALSE(s.Query()->ExecuteAsBoolean(&shape, false, value, lookup));
  EXPECT_TRUE(s.Query()->ExecuteAsBoolean(&shape, true, value, lookup));
  // And it survives a save and a read.
  TGIS_ParamsSectionVector read;
  // The layer file starts empty. The section writes into it, and a fresh section reads the query
  // text back unchanged.
  std::unique_ptr<TGIS_Ini> ini = LayerFile(layer, "");
  s.SaveToIni(*ini);
  read.LoadFromIni(*ini);
  EXPECT_EQ(read.GetQuery(), "POP >");
}

TEST(GisParamsSections, LimitsReadTheWrongWayRoundAreSwapped) {
  struct Case {
    const char* keys;
    double minZoom, maxZoom, minScale, maxScale;
  } cases[] = {
      {"MinZoom=5\r\nMaxZoom=2\r\n", 2, 5, 0, 1.7e308},
      {"MinZoom=-10\r\nMaxZoom=5\r\n", 5, -10, 0, 1.7e308},
      {"MinZoom=1,5\r\nMaxZoom=3\r\n", 1.5, 3, 0, 1.7e308},
      {"MinScale=8\r\nMaxScale=4\r\n", 0, 1.7e308, 4, 8},
      {"MinZoom=oops\r\nMaxZoom=nil\r\n", 0, 1.7e308, 0, 1.7e308},
  };
  // Each case has only the first section's header and the listed keys. Min above max is swapped,
  // so 5 and 2 give 2 and 5. Values that are not numbers keep the defaults 0 and 1.7e308.
  ParamsFakeLayer layer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TGIS_ParamsSection s;
    s.LoadFromIni(*LayerFile(layer, std::string("[R0001GIS Layer]\r\n") + c.keys));
    EXPECT_EQ(s.MinZoom(), c.minZoom);
    EXPECT_EQ(s.MaxZoom(), c.maxZoom);
    EXPECT_EQ(s.MinScale(), c.minScale);
    EXPECT_EQ(s.MaxScale(), c.maxScale);
  }
}

// Keys an extra section lacks keep section 0's values; an empty value does not clear.
TEST(GisParamsSections, ExtraSectionsStartFromSectionZero) {
  // Section 1 has no Line.Width and an empty Query, yet ends with section 0's values for both. Its
  // Legend is its own, and section 0 keeps an empty Legend.
  ParamsFakeLayer layer;
  const std::unique_ptr<TGIS_Ini> ini = LayerFile(layer,
                                                  "[R0001GIS Layer]\r\nQuery=A = 1\r\nLine.Width=4\r\n"
                                                  "[R0001GIS Layer 1]\r\nQuery=\r\nLegend=one\r\n");
  // Loading selects section 1 here and points the layer's current-section variable at it.
  layer.list.LoadFromIni(*ini);
  ASSERT_EQ(layer.list.Count(), 2);
  EXPECT_EQ(layer.list.Selected(), 1);
  EXPECT_EQ(layer.Current(), layer.list.GetItem(1));
  TGIS_ParamsSectionVector* one = layer.list.GetVectorItem(1);
  EXPECT_EQ(one->GetQuery(), "A = 1");
  EXPECT_EQ(one->GetLine()->Width(), 4);
  EXPECT_EQ(one->Legend(), "one");
  EXPECT_EQ(layer.list.GetVectorItem(0)->Legend(), "");
}

// A file's extra sections replace the list's; a file without any keeps them.
TEST(GisParamsSections, LoadingReplacesExtraSectionsOnlyWhenTheFileHasSome) {
  ParamsFakeLayer layer;
  // The list has three sections, with section 1 selected.
  layer.list.Add();
  layer.list.Add();
  layer.list.SetSelected(1);
  // The file has no extra section, so only section 0 is read, and the count and the selection
  // stay.
  layer.list.LoadFromIni(*LayerFile(layer, "[R0001GIS Layer]\r\nLegend=zero\r\n"));
  EXPECT_EQ(layer.list.Count(), 3);
  EXPECT_EQ(layer.list.Selected(), 1);
  EXPECT_EQ(layer.list.GetItem(0)->Legend(), "zero");

  // Now the file has one extra section, which replaces both of the list's extras: the count is 2
  // and section 1 stays selected.
  layer.list.LoadFromIni(*LayerFile(layer, "[R0001GIS Layer]\r\nLegend=a\r\n[R0001GIS Layer 1]\r\nLegend=b\r\n"));
  EXPECT_EQ(layer.list.Count(), 2);
  EXPECT_EQ(layer.list.Selected(), 1);
  EXPECT_EQ(layer.list.GetItem(1)->Legend(), "b");
}

TEST(GisParamsSections, SavingDropsTheFilesSurplusSections) {
  ParamsFakeLayer layer;
  layer.list.Add();
  const std::unique_ptr<TGIS_Ini> ini =
      LayerFile(layer, "[R0001GIS Layer]\r\nA=1\r\n[R0001GIS Layer 1]\r\nA=1\r\n[R0001GIS Layer 2]\r\nA=1\r\n"
                       "[R0001GIS Layer 3]\r\nA=1\r\n");
  // The list has two sections, so saving removes the file's sections 2 and 3. CountSections then
  // finds two.
  layer.list.SaveToIni(*ini);
  ini->CountSections(&layer);
  EXPECT_EQ(ini->SectionCount, 2);
  EXPECT_FALSE(ini->Content().SectionExists("R0001GIS Layer 2"));
  EXPECT_FALSE(ini->Content().SectionExists("R0001GIS Layer 3"));
}

TEST(GisParamsSections, SelectionAddAndDelete) {
  ParamsFakeLayer layer;
  TGIS_ParamsList& list = layer.list;
  TGIS_ParamsSectionVector* zero = layer.Current();
  zero->SetQuery("A = 1");
  zero->GetRender()->SetZones(3);

  // Add copies the selected section's values, query and render params included, into a new section
  // and selects it.
  list.Add();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Selected(), 1);
  TGIS_ParamsSectionVector* added = layer.Current();
  EXPECT_NE(added, zero);
  EXPECT_EQ(added->GetQuery(), "A = 1");
  EXPECT_EQ(added->GetRender()->Zones(), 3);
  EXPECT_EQ(SectionLines(*added), SectionLines(*zero));

  list.Add();
  // Index 5 is out of range, so the selection stays at 2.
  list.SetSelected(5);  // outside: nothing changes
  EXPECT_EQ(list.Selected(), 2);
  list.SetSelected(0);
  // DeleteSelected never removes section 0.
  list.DeleteSelected();  // section 0 stays
  EXPECT_EQ(list.Count(), 3);
  list.SetSelected(2);
  // After the last section is deleted, the selection moves to 0 and the layer's current section
  // follows it.
  list.DeleteSelected();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_EQ(layer.Current(), zero);

  // ResetToDefault keeps only section 0, and it is the same object as before.
  list.ResetToDefault();
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(layer.Current(), zero);
}

TEST(GisParamsSections, GetItemClearsTheTagAndGuardsItsIndex) {
  ParamsFakeLayer layer;
  ParamsFakeShape shape(layer);
  // A shape with no params of its own tags the layer's current section with itself.
  shape.GetParams();
  EXPECT_EQ(layer.Current()->Shape, &shape);
  // GetItem clears that tag. Bad indexes throw out_of_range and leave the list untouched.
  EXPECT_EQ(layer.list.GetItem(0)->Shape, nullptr);
  EXPECT_THROW(layer.list.GetItem(1), std::out_of_range);
  EXPECT_THROW(layer.list.GetItem(-1), std::out_of_range);
  EXPECT_EQ(layer.list.Count(), 1);

  // This list was never given its default section, so access, Add, selection, delete and assigning
  // from it all fail the assertion. A second AddDefault on a list that already has one fails too.
  TGIS_ParamsList empty;
  EXPECT_THROW(empty.GetItem(0), EAssertionFailed);
  EXPECT_THROW(empty.SetSelected(0), EAssertionFailed);
  EXPECT_THROW(empty.Add(), EAssertionFailed);
  EXPECT_THROW(empty.DeleteSelected(), EAssertionFailed);
  EXPECT_THROW(layer.list.AddDefault(std::make_unique<TGIS_ParamsSectionVector>()), EAssertionFailed);
  TGIS_ParamsList target;
  EXPECT_THROW(target.Assign(empty), EAssertionFailed);
}

// The legend notices a change of a section's own fields, not of its params.
TEST(GisParamsSections, ChangeCountOfTheList) {
  ParamsFakeLayer layer;
  layer.list.Add();
  EXPECT_EQ(layer.list.GetChangeCount(), 1 + 2);
  // Changing the line width of section 0's params leaves the list's count alone, but changing a
  // field of the section itself raises it by one.
  layer.list.GetVectorItem(0)->GetLine()->SetWidth(8);
  EXPECT_EQ(layer.list.GetChangeCount(), 3);
  layer.list.GetItem(0)->SetVisible(false);
  EXPECT_EQ(layer.list.GetChangeCount(), 4);
}

// Assign copies every section (untagged) and selects section 0; a list may be
// assigned to itself.
TEST(GisParamsSections, AssignCopiesEverySection) {
  ParamsFakeLayer layer;
  // Legends are set on section 0 and on the added section 1, which Add selected.
  layer.Current()->SetLegend("zero");
  layer.list.Add();
  layer.Current()->SetLegend("one");
  layer.Current()->GetChart()->SetLegend("::a");

  TGIS_ParamsSectionVector* dialogCurrent = nullptr;
  TGIS_ParamsList dialog(&dialogCurrent);
  // Assign makes new section objects with equal content, selects section 0 and points the dialog's
  // current-section variable at it.
  dialog.Assign(layer.list);
  ASSERT_EQ(dialog.Count(), 2);
  EXPECT_EQ(dialog.Selected(), 0);
  EXPECT_EQ(dialogCurrent, dialog.GetItem(0));
  EXPECT_NE(dialog.GetItem(1), layer.list.GetItem(1));
  EXPECT_EQ(SectionLines(*dialog.GetItem(1)), SectionLines(*layer.list.GetItem(1)));

  // Assigning the list to itself keeps both sections and their values.
  dialog.Assign(dialog);
  ASSERT_EQ(dialog.Count(), 2);
  EXPECT_EQ(dialog.GetVectorItem(1)->GetChart()->Legend(), "::a");
  EXPECT_EQ(dialog.GetItem(0)->Legend(), "zero");
}
