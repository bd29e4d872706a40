// The thematic wizard's analysis and rewrite of the sections, run without
// widgets on the counties of North Carolina (tests/fixtures/wizard): unique
// values written into a saved project, a value range painted into a bitmap,
// and the fields that give no range (no number, one value only).
//
// Expected numbers come from tools we did not write: python3-dbfread for the
// distinct values and their first spelling, GDAL's ogrinfo (SQLite dialect)
// for MIN(BIR74) = 248, MAX(BIR74) = 21588 and the ST_PointOnSurface points
// inside Tyrrell, Wake and Mecklenburg.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Assert.h"
#include "common/DbfPatch.h"
#include "common/Shell.h"
#include "common/TempDir.h"
#include "FormTestUtil.h"
#include "GisControlLegend.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendVectorWiz.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisRegistredLayers.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisViewer.h"
#include "GisViewerBmp.h"
#include "IniFile.h"

namespace {

using orvane_test::FileValue;

namespace fs = std::filesystem;

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kGreen = 0x008000;  // the renderer's default end colour

bool Near(TColor a, TColor b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

TColor PixelAt(TGIS_ViewerBmp& v, const TGIS_Point& p) {
  const TPoint s = v.MapToScreen(p);
  const QRgb c = v.Bitmap().Image().pixel(s.X, s.Y);
  return static_cast<TColor>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
}

std::string Hex(TColor c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06X", c);
  return buffer;
}

// Interior points (ogrinfo's ST_PointOnSurface) of three counties.
const TGIS_Point kTyrrell = GisMakePoint(-76.239792, 35.773142);        // BIR74 248, the least
const TGIS_Point kWake = GisMakePoint(-78.61575, 35.79282);             // BIR74 14484
const TGIS_Point kMecklenburg = GisMakePoint(-80.827707, 35.257288);   // BIR74 21588, the most

// Colours the scripted random draws make for the value sections, in order.
std::deque<std::int32_t> Draws(const std::vector<TColor>& colors) {
  std::deque<std::int32_t> draws;
  for (TColor c : colors) {
    draws.push_back(static_cast<std::int32_t>((c >> 16) & 0xFF));
    draws.push_back(static_cast<std::int32_t>((c >> 8) & 0xFF));
    draws.push_back(static_cast<std::int32_t>(c & 0xFF));
  }
  return draws;
}

std::vector<std::string> IniSections(const std::string& text) {
  std::vector<std::string> sections;
  std::size_t at = 0;
  while ((at = text.find('[', at)) != std::string::npos) {
    const std::size_t end = text.find(']', at);
    if (end == std::string::npos) break;
    if (at == 0 || text[at - 1] == '\n') sections.push_back(text.substr(at + 1, end - at - 1));
    at = end;
  }
  return sections;
}

// The counties in a viewer at full extent, styled through the layer dialog's
// working list as the wizard sees it.
class WizardOnCounties : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "data");
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/wizard/sids_regions" + ext,
                    dir / (std::string("data/sids_regions") + ext));
    Prepare(dir / "data/sids_regions.dbf");
    viewer.SetClientSize(640, 200);
    layer = dynamic_cast<TGIS_LayerVector*>(CreateLayerForFile("", dir / "data/sids_regions.shp"));
    ASSERT_NE(layer, nullptr);
    viewer.Add(layer);
    viewer.FullExtent();
    form.Open(layer);
    wizard.Open(layer, 0, form.ParamsList.get());
    wizard.NextRandom = [this] {
      if (draws.empty()) return std::int32_t{0};
      const std::int32_t d = draws.front();
      draws.pop_front();
      return d;
    };
  }

  // Changes the copied attribute table before the layer opens it.
  virtual void Prepare(const std::string& /*dbf*/) {}

  TGIS_ParamsSectionVector& Section(int i) { return *form.ParamsList->GetVectorItem(i); }

  orvane_test::TempDir dir{"legend_vector_wiz"};
  TGIS_Viewer viewer;
  TGIS_LayerVector* layer = nullptr;
  TGIS_ControlLegendFormLogic form;
  TGIS_ControlLegendVectorWizLogic wizard;
  std::deque<std::int32_t> draws;
};

TEST_F(WizardOnCounties, OffersTheListedFieldsAndTakesTheKindOfTheLayer) {
  EXPECT_EQ(wizard.Kind, gisShapeTypePolygon);
  EXPECT_EQ(wizard.FeatureOfKind(), gisWizardFeatureArea);
  EXPECT_FALSE(wizard.FeatureAllowed(gisWizardFeatureMarker));
  EXPECT_FALSE(wizard.FeatureAllowed(gisWizardFeatureLine));
  EXPECT_TRUE(wizard.FeatureAllowed(gisWizardFeatureArea));
  EXPECT_FALSE(wizard.SizeAllowed());
  const std::vector<std::string> all{"NAME", "FIPS", "BIR74", "SID74", "L_id", "M_id", "REGION", "ONE", "NONUM"};
  EXPECT_EQ(wizard.FormulaItems(), all);
  layer->Fields[1]->Hidden = true;
  layer->Fields[2]->Excluded = true;
  layer->Fields[3]->Deleted = true;
  EXPECT_EQ(wizard.FormulaItems(),
            (std::vector<std::string>{"NAME", "L_id", "M_id", "REGION", "ONE", "NONUM"}));
}

TEST_F(WizardOnCounties, NilLayerOrListAndKindsWithoutFeatureFailTheAssertion) {
  TGIS_ControlLegendVectorWizLogic other;
  EXPECT_THROW(other.Open(nullptr, 0, form.ParamsList.get()), EAssertionFailed);
  EXPECT_THROW(other.Open(layer, 0, nullptr), EAssertionFailed);
  other.Open(layer, 7, form.ParamsList.get());
  try {
    other.FeatureOfKind();
    FAIL() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "0002 Untested case");
  }
  wizard.Analyze("REGION");
  EXPECT_THROW(wizard.ApplyUnique(gisWizardFeatureArea, gisWizardPropertySize), EAssertionFailed);
  EXPECT_EQ(form.ParamsList->Count(), 1);
}

TEST_F(WizardOnCounties, FiveRegionsIgnoringCaseGiveFiveQueriedSectionsAndOtherInTheSavedProject) {
  wizard.Analyze("REGION");
  EXPECT_TRUE(wizard.IsText);
  EXPECT_FALSE(wizard.ValueLimit);
  EXPECT_FALSE(wizard.RecordLimit);
  // "FOOTHILLS" repeats "Foothills", the spelling met first (record 8).
  const std::vector<std::string> regions{"Blue Ridge", "Foothills", "Pamlico's Shore", "Piedmont", "Sandhills"};
  EXPECT_EQ(wizard.MemoLines(), regions);
  EXPECT_FALSE(wizard.ContinuousAllowed());
  EXPECT_FALSE(wizard.ContinuousPreselected());

  const std::vector<TColor> colors{0x3050A0, 0x40C040, 0xD06020, 0x2080F0, 0xA0A0A0};
  draws = Draws(colors);
  wizard.ApplyUnique(gisWizardFeatureArea, gisWizardPropertyColor);
  ASSERT_EQ(form.ParamsList->Count(), 6);
  EXPECT_EQ(form.ParamsList->Selected(), 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(regions[i]);
    TGIS_ParamsSectionVector& s = Section(i + 1);
    EXPECT_EQ(s.Legend(), regions[i]);
    EXPECT_EQ(s.GetArea()->Color(), colors[i]);
    EXPECT_TRUE(s.GetArea()->ShowLegend());
  }
  EXPECT_EQ(Section(1).GetQuery(), "REGION='Blue Ridge'");
  EXPECT_EQ(Section(3).GetQuery(), "REGION='Pamlico''s Shore'");
  EXPECT_EQ(Section(0).Legend(), "Other");
  EXPECT_EQ(Section(0).GetQuery(), "");
  EXPECT_EQ(Section(0).GetArea()->Color(), 0x808080u);
  EXPECT_FALSE(Section(0).GetArea()->ShowLegend());

  // The dialog writes the sections back; the viewer saves them.
  form.WriteBack();
  viewer.SaveProjectAs(dir / "regions.gpr", true);
  const std::string file = dir / "regions.gpr";
  const std::string text = orvane_test::ReadFileBytes(file);
  EXPECT_EQ(IniSections(text), (std::vector<std::string>{"R0001GIS", "R0001GIS Layer1", "R0001GIS Layer1 1",
                                                         "R0001GIS Layer1 2", "R0001GIS Layer1 3",
                                                         "R0001GIS Layer1 4", "R0001GIS Layer1 5"}));
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Legend"), "Other");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1 3", "Query"), "REGION='Pamlico''s Shore'");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1 3", "Legend"), "Pamlico's Shore");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1 3", "Area.Color"), "$D06020");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1 5", "Query"), "REGION='Sandhills'");

  // Reopened, every county takes the colour of its region.
  TGIS_ViewerBmp bmp(nullptr, 800, 260);
  bmp.Open(file, true);
  bmp.Paint();
  EXPECT_TRUE(Near(PixelAt(bmp, kWake), colors[3], 2)) << Hex(PixelAt(bmp, kWake));  // Piedmont
}

TEST_F(WizardOnCounties, FiveValuesSizeTheLinesAndMarkersInFiftiethsOfTwoHundredAndFifty) {
  wizard.Analyze("REGION");
  wizard.ApplyUnique(gisWizardFeatureMarker, gisWizardPropertySize);
  ASSERT_EQ(form.ParamsList->Count(), 6);
  const std::int32_t sizes[] = {16, 65, 115, 165, 215};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Section(i + 1).GetMarker()->Size(), sizes[i]);
  EXPECT_EQ(Section(0).GetMarker()->Size(), 150);

  wizard.ApplyUnique(gisWizardFeatureLine, gisWizardPropertyOutlineWidth);
  ASSERT_EQ(form.ParamsList->Count(), 6);
  const std::int32_t widths[] = {1, 50, 100, 150, 200};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Section(i + 1).GetLine()->OutlineWidth(), widths[i]);
  EXPECT_EQ(Section(0).GetLine()->OutlineWidth(), 0);
}

TEST_F(WizardOnCounties, NumbersAreQueriedAsNumbersAndListedInOrder) {
  wizard.Analyze("L_id + M_id");
  EXPECT_FALSE(wizard.IsText);
  EXPECT_EQ(wizard.MemoLines(), (std::vector<std::string>{"3", "4", "5", "6", "7"}));
  EXPECT_EQ(wizard.MinimumText(), "3");
  EXPECT_EQ(wizard.MaximumText(), "7");
  EXPECT_EQ(wizard.AverageText(), "5");
  EXPECT_TRUE(wizard.ContinuousAllowed());
  EXPECT_FALSE(wizard.ContinuousPreselected());
  wizard.ApplyUnique(gisWizardFeatureArea, gisWizardPropertyOutlineColor);
  ASSERT_EQ(form.ParamsList->Count(), 6);
  EXPECT_EQ(Section(1).GetQuery(), "L_id + M_id=3");
  EXPECT_EQ(Section(5).GetQuery(), "L_id + M_id=7");
  EXPECT_EQ(Section(0).GetArea()->OutlineColor(), 0x010101u);
}

TEST_F(WizardOnCounties, BirthsAsARangeGiveTheRendererKeysAndAPaintedGradient) {
  wizard.Analyze("BIR74");
  // 100 distinct values: the first 99 are kept, the range still sees all.
  EXPECT_TRUE(wizard.ValueLimit);
  EXPECT_FALSE(wizard.RecordLimit);
  const std::vector<std::string> memo = wizard.MemoLines();
  ASSERT_EQ(memo.size(), 100u);
  EXPECT_EQ(memo[0], "First 99 values");
  EXPECT_EQ(wizard.MinimumText(), "248");
  EXPECT_EQ(wizard.MaximumText(), "21588");
  EXPECT_EQ(wizard.AverageText(), "10918");
  EXPECT_TRUE(wizard.ContinuousAllowed());
  EXPECT_FALSE(wizard.ContinuousPreselected());  // only one of the two limits was hit

  form.ParamsList->Add();  // a section of an earlier styling, which the range replaces
  wizard.ApplyContinuous(gisWizardFeatureArea, gisWizardPropertyColor,
                         {wizard.MinimumText(), wizard.MaximumText(), wizard.AverageText(), false, false});
  ASSERT_EQ(form.ParamsList->Count(), 1);
  TGIS_ParamsRender* render = Section(0).GetRender();
  EXPECT_EQ(render->GetExpression(), "BIR74");
  EXPECT_EQ(render->MinVal(), 248);
  EXPECT_EQ(render->MaxVal(), 21588);
  EXPECT_EQ(render->Zones(), 5);
  EXPECT_EQ(render->ZonesEx(), 0);
  EXPECT_EQ(Section(0).GetArea()->Color(), GIS_RENDER_COLOR);
  EXPECT_TRUE(Section(0).GetArea()->ShowLegend());

  form.WriteBack();
  viewer.SaveProjectAs(dir / "births.gpr", true);
  const std::string file = dir / "births.gpr";
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Render.Expression"), "BIR74");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Render.MinVal"), "248");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Render.MaxVal"), "21588");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Render.Zones"), "5");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Area.Color"), "RENDER");

  // The fewest births paint in the start colour, the most in the end colour,
  // Wake (14484) two thirds of the way: (14484 - 248) / (21588 - 248) = 0.667.
  TGIS_ViewerBmp bmp(nullptr, 800, 260);
  bmp.Open(file, true);
  bmp.Paint();
  EXPECT_TRUE(Near(PixelAt(bmp, kTyrrell), kWhite, 2)) << Hex(PixelAt(bmp, kTyrrell));
  EXPECT_TRUE(Near(PixelAt(bmp, kMecklenburg), kGreen, 2)) << Hex(PixelAt(bmp, kMecklenburg));
  EXPECT_TRUE(Near(PixelAt(bmp, kWake), 0x55AA55, 3)) << Hex(PixelAt(bmp, kWake));
}

TEST_F(WizardOnCounties, AnAverageSplitsTheRangeAndTheLogarithmicScaleNegatesTheZones) {
  wizard.Analyze("BIR74");
  wizard.ApplyContinuous(gisWizardFeatureArea, gisWizardPropertyOutlineWidth, {"0", "100", "50", true, true});
  TGIS_ParamsRender* render = Section(0).GetRender();
  EXPECT_EQ(render->MinVal(), 50);
  EXPECT_EQ(render->MaxVal(), 100);
  EXPECT_EQ(render->Zones(), -5);
  EXPECT_EQ(render->MinValEx(), 0);
  EXPECT_EQ(render->MaxValEx(), 50);
  EXPECT_EQ(render->ZonesEx(), -5);
  EXPECT_EQ(Section(0).GetArea()->OutlineWidth(), GIS_RENDER_SIZE);
}

TEST_F(WizardOnCounties, EditsHoldingNoUsableNumberLeaveTheListUnchanged) {
  wizard.Analyze("BIR74");
  form.ParamsList->Add();
  form.ParamsList->GetVectorItem(1)->SetQuery("BIR74 > 1000");
  const struct {
    TGIS_WizardRange range;
    const char* why;
  } cases[] = {
      {{"abc", "100", "50", false, false}, "minimum no number"},
      {{"0", "", "50", false, false}, "maximum empty"},
      {{"0", "100", "x", true, false}, "average no number"},
      {{"1.7E308", "-1.7E308", "0", false, false}, "the start values of an analysis that found no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_ANY_THROW(wizard.ApplyContinuous(gisWizardFeatureArea, gisWizardPropertyColor, c.range));
    ASSERT_EQ(form.ParamsList->Count(), 2);
    EXPECT_EQ(form.ParamsList->GetVectorItem(1)->GetQuery(), "BIR74 > 1000");
    EXPECT_EQ(Section(0).GetRender()->GetExpression(), "");
  }
  // The one beyond the limits names the text.
  try {
    wizard.ApplyContinuous(gisWizardFeatureArea, gisWizardPropertyColor, {"1.7E308", "0", "0", false, false});
    FAIL() << "accepted";
  } catch (const EGIS_Exception& e) {
    EXPECT_STREQ(e.what(), "0070 Wrong float value \"1.7E308\"");
  }
}

TEST_F(WizardOnCounties, AFieldHoldingNoNumberOffersNoRange) {
  // NONUM is a number field left blank in every record.
  wizard.Analyze("NONUM");
  EXPECT_EQ(wizard.Values.Count(), 0);
  EXPECT_TRUE(wizard.MemoLines().empty());
  EXPECT_EQ(wizard.MinimumText(), "1.7E308");
  EXPECT_EQ(wizard.MaximumText(), "-1.7E308");
  EXPECT_FALSE(wizard.ContinuousAllowed());
  // A text field has no range either, though its texts may look like numbers.
  wizard.Analyze("FIPS");
  EXPECT_TRUE(wizard.IsText);
  EXPECT_FALSE(wizard.ContinuousAllowed());
  // Only the shapes in view are read: in the north of Wake, Wake alone
  // (ogrinfo -spat -78.66 35.90 -78.60 35.96 finds it alone, even widened).
  viewer.SetClientSize(100, 100);
  viewer.SetVisibleExtent(GisMakeExtent(-78.64, 35.92, -78.62, 35.94));
  wizard.Analyze("NAME");
  EXPECT_EQ(wizard.MemoLines(), std::vector<std::string>{"Wake"});
  // An empty view: nothing read.
  viewer.SetVisibleExtent(GisMakeExtent(-75.8, 33.9, -75.7, 34.0));  // sea: ogrinfo -spat finds no county
  wizard.Analyze("BIR74");
  EXPECT_EQ(wizard.Values.Count(), 0);
  EXPECT_EQ(wizard.MinimumText(), "1.7E308");
  EXPECT_FALSE(wizard.ContinuousAllowed());
}

// ONE (an N field without decimals) and L_id (N 24.15) left blank in a third
// of the counties, both read as Null: Wake (record 37) blank, Tyrrell (45) a
// real 0, Mecklenburg (68) 10.
class WizardOnCountiesWithBlanks : public WizardOnCounties {
 protected:
  void Prepare(const std::string& dbf) override {
    for (int record = 1; record <= 100; ++record)
      for (const char* field : {"ONE", "L_id"})
        orvane_test::SetDbfField(dbf, record, field, record % 3 == 1 ? "" : record % 3 == 0 ? "0" : "10");
  }
};

// Counties without a value are no value: neither listed nor in the range,
// painted apart from every class, and the legend shows the colour they take,
// for values as for a range. A real zero is a value like any other.
TEST_F(WizardOnCountiesWithBlanks, CountiesWithoutAValueTakeNoClassAndTheLegendShowsTheirColour) {
  const auto legendCaptions = [this] {
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    legend.Update();
    std::vector<std::string> captions;
    for (const auto& item : legend.Row(0)->Items)
      if (item->Height > 0) captions.push_back(item->Caption);
    return captions;
  };
  const auto paint = [this] {
    auto bmp = std::make_unique<TGIS_ViewerBmp>(nullptr, 800, 260);
    bmp->Add(CreateLayerForFile("", dir / "data/sids_regions.shp"));
    bmp->Get("sids_regions")->ParamsList->Assign(*layer->ParamsList);
    bmp->FullExtent();
    bmp->Paint();
    return bmp;
  };

  for (const std::string field : {"ONE", "L_id"}) {
    SCOPED_TRACE(field);
    form.Open(layer);
    wizard.Open(layer, 0, form.ParamsList.get());
    wizard.Analyze(field);
    EXPECT_EQ(wizard.MemoLines(), (std::vector<std::string>{"0", "10"}));
    EXPECT_EQ(wizard.MinimumText(), "0");
    EXPECT_EQ(wizard.MaximumText(), "10");

    draws = Draws({0x2080F0, 0x40C040});
    wizard.ApplyUnique(gisWizardFeatureArea, gisWizardPropertyColor);
    ASSERT_EQ(form.ParamsList->Count(), 3);
    EXPECT_EQ(Section(1).GetQuery(), field + "=0");
    EXPECT_EQ(Section(2).GetQuery(), field + "=10");
    form.WriteBack();
    EXPECT_EQ(legendCaptions(), (std::vector<std::string>{"Other", "0", "10"}));
    {
      const auto bmp = paint();
      EXPECT_TRUE(Near(PixelAt(*bmp, kWake), 0x808080, 2)) << Hex(PixelAt(*bmp, kWake));
      EXPECT_TRUE(Near(PixelAt(*bmp, kTyrrell), 0x2080F0, 2)) << Hex(PixelAt(*bmp, kTyrrell));
      EXPECT_TRUE(Near(PixelAt(*bmp, kMecklenburg), 0x40C040, 2)) << Hex(PixelAt(*bmp, kMecklenburg));
    }

    form.Open(layer);
    wizard.Open(layer, 0, form.ParamsList.get());
    wizard.Analyze(field);
    wizard.ApplyContinuous(gisWizardFeatureArea, gisWizardPropertyColor,
                           {wizard.MinimumText(), wizard.MaximumText(), wizard.AverageText(), false, false});
    form.WriteBack();
    const std::vector<std::string> captions = legendCaptions();
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.back(), "No value");
    {
      const auto bmp = paint();
      EXPECT_TRUE(Near(PixelAt(*bmp, kWake), 0x808080, 2)) << Hex(PixelAt(*bmp, kWake));
      EXPECT_TRUE(Near(PixelAt(*bmp, kTyrrell), kWhite, 2)) << Hex(PixelAt(*bmp, kTyrrell));
      EXPECT_TRUE(Near(PixelAt(*bmp, kMecklenburg), kGreen, 2)) << Hex(PixelAt(*bmp, kMecklenburg));
    }
  }
}

TEST_F(WizardOnCounties, AFieldWithOneValueGetsOneSectionThatPaints) {
  wizard.Analyze("ONE");
  EXPECT_EQ(wizard.MemoLines(), std::vector<std::string>{"7"});
  EXPECT_EQ(wizard.MinimumText(), "7");
  EXPECT_EQ(wizard.MaximumText(), "7");
  // A range of one value has no classes: every county would take the
  // renderer's out-of-range colour.
  EXPECT_FALSE(wizard.ContinuousAllowed());
  draws = Draws({0x2080F0});
  wizard.ApplyUnique(gisWizardFeatureArea, gisWizardPropertyColor);
  ASSERT_EQ(form.ParamsList->Count(), 2);
  EXPECT_EQ(Section(1).GetQuery(), "ONE=7");
  form.WriteBack();
  TGIS_ViewerBmp bmp(nullptr, 800, 260);
  bmp.Add(CreateLayerForFile("", dir / "data/sids_regions.shp"));
  bmp.Get("sids_regions")->ParamsList->Assign(*layer->ParamsList);
  bmp.FullExtent();
  bmp.Paint();
  for (const TGIS_Point& p : {kTyrrell, kWake, kMecklenburg})
    EXPECT_TRUE(Near(PixelAt(bmp, p), 0x2080F0, 2)) << Hex(PixelAt(bmp, p));
}

TEST_F(WizardOnCounties, AFormulaThatFailsKeepsThePreviousAnalysis) {
  wizard.Analyze("REGION");
  for (const char* formula : {"BIR74 +", "", "   ", "BIR74 / SID74"}) {
    SCOPED_TRACE(formula);
    try {
      wizard.Analyze(formula);
      FAIL() << "accepted";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(e.Number, 2);
    }
    EXPECT_EQ(wizard.Formula, "REGION");
    EXPECT_EQ(wizard.Values.Count(), 5);
  }
}

// A layer of 20000 points in memory whose field V holds 120 values; one
// value beyond the first 16384 shapes lies outside all others.
TEST(WizardLimits, TwentyThousandShapesAndOneHundredTwentyValuesHitBothLimits) {
  TGIS_LayerVector points;
  points.SetName("points");
  points.UseConfig = false;
  points.Setup();
  points.IsOpened = true;
  points.AddField("V", gisFieldTypeNumber, 10, 0);
  for (int i = 0; i < 20000; ++i) {
    TGIS_Shape* s = points.CreateShape(gisShapeTypePoint);
    s->Lock(2);
    s->AddPart();
    s->AddPoint(GisMakePoint(i % 200, i / 200));
    s->Unlock();
    s->SetField("V", i == 19999 ? 5000 : i % 120);
  }
  points.RecalcExtent();
  TGIS_ParamsList list;
  list.Assign(*points.ParamsList);
  TGIS_ControlLegendVectorWizLogic wizard;
  wizard.Open(&points, 0, &list);
  EXPECT_EQ(wizard.Kind, gisShapeTypePoint);
  wizard.Analyze("V");
  EXPECT_TRUE(wizard.ValueLimit);
  EXPECT_TRUE(wizard.RecordLimit);
  const std::vector<std::string> memo = wizard.MemoLines();
  ASSERT_EQ(memo.size(), 101u);
  EXPECT_EQ(memo[0], "First 99 values");
  EXPECT_EQ(memo[1], "From 16384 records");
  EXPECT_EQ(memo[2], "0");
  EXPECT_EQ(memo[100], "98");
  EXPECT_EQ(wizard.MinimumText(), "0");
  EXPECT_EQ(wizard.MaximumText(), "119");
  EXPECT_TRUE(wizard.ContinuousPreselected());

  // Unique over the kept values: 99 sections and a visible "Other".
  wizard.ApplyUnique(gisWizardFeatureMarker, gisWizardPropertyColor);
  ASSERT_EQ(list.Count(), 100);
  EXPECT_EQ(list.GetVectorItem(0)->Legend(), "Other");
  EXPECT_TRUE(list.GetVectorItem(0)->GetMarker()->ShowLegend());
  EXPECT_EQ(list.GetVectorItem(0)->GetMarker()->Color(), 0x0000FFu);
  EXPECT_EQ(list.GetVectorItem(99)->GetQuery(), "V=98");
}

TEST(WizardLimits, OneHundredTwentyValuesOverFiveHundredShapesKeepUniquePreselected) {
  TGIS_LayerVector points;
  points.SetName("points");
  points.UseConfig = false;
  points.Setup();
  points.IsOpened = true;
  points.AddField("V", gisFieldTypeNumber, 10, 0);
  for (int i = 0; i < 500; ++i) {
    TGIS_Shape* s = points.CreateShape(gisShapeTypePoint);
    s->Lock(2);
    s->AddPart();
    s->AddPoint(GisMakePoint(i, i));
    s->Unlock();
    s->SetField("V", i % 120);
  }
  points.RecalcExtent();
  TGIS_ParamsList list;
  list.Assign(*points.ParamsList);
  TGIS_ControlLegendVectorWizLogic wizard;
  wizard.Open(&points, 0, &list);
  wizard.Analyze("V");
  EXPECT_TRUE(wizard.ValueLimit);
  EXPECT_FALSE(wizard.RecordLimit);
  EXPECT_EQ(wizard.MemoLines().front(), "First 99 values");
  EXPECT_FALSE(wizard.ContinuousPreselected());
}

}  // namespace
