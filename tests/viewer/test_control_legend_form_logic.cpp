// The layer properties dialog's working state without any widget: the texts
// of the sections list, the scale limits a section is listed with, the
// working copy of a real layer's sections and its write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "Assert.h"
#include "GisControlLegendForm.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisRegistredLayers.h"
#include "GisViewer.h"
#include "common/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(LegendFormText, ScaleTexts) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0, ""},          {2e300, ""},  {1.7e308, ""}, {0.5, "1:2"},    {0.0001, "1:10000"},
      {1.0 / 3, "1:3"}, {1, "1:1"},   {2, "2:1"},    {250.4, "250:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(GisLegendScaleText(c.x), c.text) << c.x;
}

TEST(LegendFormText, SectionDescriptions) {
  EXPECT_EQ(GisLegendSectionDescription(true, "", "", "", ""), "Visible");
  EXPECT_EQ(GisLegendSectionDescription(false, "", "", "", ""), "Hidden");
  EXPECT_EQ(GisLegendSectionDescription(true, "1:100", "", "", ""), "Visible Scale[ 1:100.. ]");
  EXPECT_EQ(GisLegendSectionDescription(true, "", "1:10", "", ""), "Visible Scale[ ..1:10 ]");
  EXPECT_EQ(GisLegendSectionDescription(false, "1:100", "1:10", "BIR74 > 1000", "AREA"),
            "Hidden Scale[ 1:100..1:10 ] Query[ BIR74 > 1000 ] Renderer[ AREA ]");
  EXPECT_EQ(GisLegendSectionDescription(true, "", "", "", "AREA"), "Visible Renderer[ AREA ]");
}

// The counties of North Carolina, copied, open in a viewer of 400 x 300.
class LegendFormLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, dir / (std::string("sids") + ext));
    viewer.SetClientSize(400, 300);
    layer = CreateLayerForFile("", dir / "sids.shp");
    ASSERT_NE(layer, nullptr);
    viewer.Add(layer);
    viewer.FullExtent();
  }
  orvane_test::TempDir dir{"legend_form_logic"};
  TGIS_Viewer viewer;
  TGIS_LayerAbstract* layer = nullptr;
  TGIS_ControlLegendFormLogic logic;
};

TEST_F(LegendFormLogicTest, NilLayerFailsTheAssertion) { EXPECT_THROW(logic.Open(nullptr), EAssertionFailed); }

TEST_F(LegendFormLogicTest, PolygonLayerShowsAreaPagesOnly) {
  logic.Open(layer);
  EXPECT_EQ(logic.DefaultPage(), gisLegendPageArea);
  EXPECT_TRUE(logic.PageVisible(gisLegendPageArea));
  EXPECT_TRUE(logic.PageVisible(gisLegendPageRenderer));
  EXPECT_TRUE(logic.PageVisible(gisLegendPageLabel));
  EXPECT_TRUE(logic.PageVisible(gisLegendPageChart));
  EXPECT_FALSE(logic.PageVisible(gisLegendPageLine));
  EXPECT_FALSE(logic.PageVisible(gisLegendPageMarker));
  EXPECT_FALSE(logic.PageVisible(gisLegendPagePixel));
  EXPECT_FALSE(logic.PageVisible(gisLegendPageGrid));
  // The attribute fields of the table in file order, as ogrinfo lists them.
  EXPECT_EQ(logic.FieldNames(),
            (std::vector<std::string>{"CNTY_ID", "AREA", "PERIMETER", "CNTY_", "NAME", "FIPS", "FIPSNO", "CRESS_ID",
                                      "BIR74", "SID74", "NWBIR74", "BIR79", "SID79", "NWBIR79", "east", "north", "x", "y",
                                      "lon", "lat", "L_id", "M_id"}));
  // A field left out of listings, or deleted, is not offered.
  auto* lv = dynamic_cast<TGIS_LayerVector*>(layer);
  lv->Fields[0]->Excluded = true;
  lv->Fields[1]->Deleted = true;
  EXPECT_EQ(logic.FieldNames().front(), "PERIMETER");
}

TEST_F(LegendFormLogicTest, WorkingCopyLeavesTheLayerUntilWriteBack) {
  layer->GetParams()->SetLegend("counties");
  logic.Open(layer);
  ASSERT_EQ(logic.ParamsList->Count(), 1);
  EXPECT_TRUE(logic.IsReadOnly());  // no section is current yet
  ASSERT_TRUE(logic.Select(0));
  EXPECT_FALSE(logic.Select(0));  // already current
  EXPECT_FALSE(logic.IsReadOnly());
  EXPECT_EQ(logic.VectorSection->Legend(), "counties");

  logic.VectorSection->SetLegend("edited");
  logic.VectorSection->GetArea()->SetColor(0x0000FF);
  logic.AddSection();
  logic.Caption = "North Carolina";
  logic.Transparency = 50;
  EXPECT_EQ(layer->ParamsList->Count(), 1);
  EXPECT_EQ(layer->GetParams()->Legend(), "counties");
  EXPECT_EQ(layer->Caption, "sids");

  logic.WriteBack();
  ASSERT_EQ(layer->ParamsList->Count(), 2);
  EXPECT_EQ(layer->ParamsList->GetVectorItem(0)->Legend(), "edited");
  EXPECT_EQ(layer->ParamsList->GetVectorItem(0)->GetArea()->Color(), 0x0000FFu);
  EXPECT_EQ(layer->Caption, "North Carolina");
  EXPECT_EQ(layer->GetTransparency(), 50);
  // The layer holds copies: editing the working list further changes nothing.
  logic.ParamsList->GetVectorItem(0)->SetLegend("later");
  EXPECT_EQ(layer->ParamsList->GetVectorItem(0)->Legend(), "edited");
}

TEST_F(LegendFormLogicTest, AddCopiesSectionZeroNotTheSelectedOne) {
  logic.Open(layer);
  logic.Select(0);
  logic.AddSection();
  logic.Select(1);
  logic.VectorSection->SetLegend("second");
  logic.AddSection();
  ASSERT_EQ(logic.ParamsList->Count(), 3);
  EXPECT_EQ(logic.ParamsList->Selected(), 2);
  EXPECT_EQ(logic.ParamsList->GetVectorItem(2)->Legend(), "");
}

TEST_F(LegendFormLogicTest, DeleteAndClear) {
  logic.Open(layer);
  logic.Select(0);
  for (int i = 0; i < 3; ++i) logic.AddSection();
  for (int i = 1; i < 4; ++i) logic.ParamsList->GetVectorItem(i)->SetLegend("s" + std::to_string(i));

  // The last section: the one before it becomes selected; the freed section
  // is no longer current.
  logic.Select(3);
  logic.DeleteSection(3);
  EXPECT_EQ(logic.Section, nullptr);
  ASSERT_EQ(logic.ParamsList->Count(), 3);
  EXPECT_EQ(logic.ParamsList->Selected(), 2);
  EXPECT_TRUE(logic.Select(2));
  EXPECT_EQ(logic.VectorSection->Legend(), "s2");

  // Section 0 is never deleted.
  logic.DeleteSection(0);
  EXPECT_EQ(logic.ParamsList->Count(), 3);

  logic.ClearSections();
  EXPECT_EQ(logic.ParamsList->Count(), 1);
  EXPECT_EQ(logic.ParamsList->Selected(), 0);
  EXPECT_TRUE(logic.Select(0));
  // With one section left nothing more goes.
  logic.DeleteSection(0);
  logic.DeleteSection(1);
  EXPECT_EQ(logic.ParamsList->Count(), 1);
}

TEST_F(LegendFormLogicTest, ZoomLimitsAreListedAsScalesOfTheMoment) {
  TGIS_ParamsSectionVector* s = layer->GetParams();
  s->SetMaxZoom(2);
  double minScale = -1;
  double maxScale = -1;
  GisLegendSectionScales(*s, &viewer, minScale, maxScale);
  EXPECT_EQ(minScale, 0);
  EXPECT_DOUBLE_EQ(maxScale, 2 * viewer.GetScale() / viewer.GetZoomEx());

  // A negative limit goes against the raw zoom.
  s->SetMaxZoom(-3);
  GisLegendSectionScales(*s, &viewer, minScale, maxScale);
  EXPECT_DOUBLE_EQ(maxScale, 3 * viewer.GetScale() / viewer.GetZoom());

  // Scale limits of its own win over zoom limits.
  s->SetMaxScale(0.001);
  GisLegendSectionScales(*s, &viewer, minScale, maxScale);
  EXPECT_EQ(maxScale, 0.001);

  logic.Open(layer);
  EXPECT_EQ(logic.Descriptions(), std::vector<std::string>{"Visible Scale[ ..1:1000 ]"});
}

TEST_F(LegendFormLogicTest, NoLimitsGiveNoScalePart) {
  layer->GetParams()->SetMinScale(0);
  layer->GetParams()->SetMaxScale(1.7e308);
  layer->GetParams()->SetQuery("BIR74 > 1000");
  layer->GetParams()->SetVisible(false);
  logic.Open(layer);
  EXPECT_EQ(logic.Descriptions(), std::vector<std::string>{"Hidden Query[ BIR74 > 1000 ]"});
}

// A layer outside any viewer still lists and writes back.
TEST(LegendFormLogic, LayerOutsideAViewer) {
  TGIS_LayerVector layer;
  layer.UseConfig = false;
  layer.Setup();
  layer.GetParams()->SetMaxZoom(4);
  TGIS_ControlLegendFormLogic logic;
  logic.Open(&layer);
  EXPECT_EQ(logic.LayerViewer(), nullptr);
  EXPECT_EQ(logic.Descriptions(), std::vector<std::string>{"Visible"});
  logic.Select(0);
  logic.VectorSection->SetLegend("x");
  logic.WriteBack();
  EXPECT_EQ(layer.GetParams()->Legend(), "x");
}

}  // namespace
