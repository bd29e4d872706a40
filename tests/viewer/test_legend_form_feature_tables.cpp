// The data behind the Line, Area and Marker pages of the layer properties
// dialog: which kind of symbol and bitmap puts a page in which state, the
// enabling table of each page, what one cell enables, and the order in which
// each page writes its parameters. The expected tables are written out here
// as the user documentation states them, row by row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "GisControlLegendForm.h"
#include "GisDefs.h"
#include "GisSymbol.h"

namespace {

using Form = TGIS_ControlLegendForm;

// Maps each feature group to the word the expected tables use for it; the map is a function-local
// static, so it is built once, on the first call.
std::string GroupName(Form::TFeatureGroup g) {
  static const std::map<Form::TFeatureGroup, std::string> names = {
      {Form::groupStyle, "Style"},
      {Form::groupSize, "Size"},
      {Form::groupColor, "Color"},
      {Form::groupBitmap, "Bitmap"},
      {Form::groupPattern, "Pattern"},
      {Form::groupSymbol, "Symbol"},
      {Form::groupSymbolGap, "SymbolGap"},
      {Form::groupSymbolRotate, "SymbolRotate"},
      {Form::groupSymbolSize, "SymbolSize"},
      {Form::groupOutlineStyle, "OutlineStyle"},
      {Form::groupOutlineWidth, "OutlineWidth"},
      {Form::groupOutlineColor, "OutlineColor"},
      {Form::groupOutlineColorBox, "OutlineColorBox"},
      {Form::groupOutlineBitmap, "OutlineBitmap"},
      {Form::groupOutlinePattern, "OutlinePattern"},
      {Form::groupOutlineSymbol, "OutlineSymbol"},
      {Form::groupOutlineSymbolGap, "OutlineSymbolGap"},
      {Form::groupOutlineSymbolRotate, "OutlineSymbolRotate"},
  };
  // at() throws std::out_of_range for a group with no entry, so a group added to the form but not
  // named here makes the table tests throw instead of printing a blank name.
  return names.at(g);
}

// Gives the short word each enabling cell has in the tables; "R" is the cell whose value can come
// from the renderer, and the other words are used as they stand.
std::string CellName(Form::TFeatureEnabling e) {
  switch (e) {
    case Form::enableOff: return "off";
    case Form::enableOn: return "on";
    case Form::enableR: return "R";
    case Form::enableNB: return "nb";
    case Form::enableNBR: return "nbR";
  }
  // The switch has no default case, so only a value outside the five listed enumerators reaches
  // here, and it prints as "?".
  return "?";
}

// "Group F P B N", the way the tables read.
std::vector<std::string> Rows(const std::vector<Form::TFeatureRow>& rows) {
  // Each row becomes its group name followed by one word per cell, joined by single spaces, in the
  // order of r.In. For example, a Size row whose four cells are all enableR becomes "Size R R R
  // R".
  std::vector<std::string> out;
  for (const Form::TFeatureRow& r : rows) {
    std::string line = GroupName(r.Group);
    for (Form::TFeatureEnabling e : r.In) line += " " + CellName(e);
    out.push_back(line);
  }
  return out;
}

// A group whose "Use renderer" box is off as well is written "off": the
// documentation's "R off".
TEST(LegendFeatureTables, LinePage) {
  // Whole vectors are compared, so the order of the rows is checked as well as their contents; an
  // added, dropped or reordered group fails the test.
  EXPECT_EQ(Rows(Form::LineEnabling()), (std::vector<std::string>{
                                            "Style off off on on",
                                            "Size R R R R",
                                            "Color R off off R",
                                            "Bitmap off off on on",
                                            "Pattern off off off on",
                                            "Symbol on on on on",
                                            "SymbolGap on on off off",
                                            "SymbolRotate on on off off",
                                            "OutlineStyle off off on on",
                                            "OutlineWidth off off R R",
                                            "OutlineColor R off nbR nbR",
                                            "OutlineColorBox on off nb on",
                                            "OutlineBitmap off off on on",
                                            "OutlinePattern off off nb nb",
                                        }));
}

TEST(LegendFeatureTables, AreaPage) {
  // The Area page has its fill table here and its outline table separately below. Its SymbolRotate
  // row is on only in the first column, while SymbolGap and SymbolSize are on in the first two.
  EXPECT_EQ(Rows(Form::AreaEnabling()), (std::vector<std::string>{
                                            "Pattern off off off on",
                                            "Bitmap off off on on",
                                            "Color R off off R",
                                            "Symbol on on on on",
                                            "SymbolGap on on off off",
                                            "SymbolRotate on off off off",
                                            "SymbolSize on on off off",
                                        }));
  // The outline table of the Area page has its own OutlineSymbol, OutlineSymbolGap and
  // OutlineSymbolRotate groups, and no colour-box or "nb" cells, unlike the outline rows of the
  // Line and Marker pages.
  EXPECT_EQ(Rows(Form::AreaOutlineEnabling()), (std::vector<std::string>{
                                                   "OutlineStyle off off on on",
                                                   "OutlineWidth R R R R",
                                                   "OutlineColor R off off R",
                                                   "OutlineBitmap off off on on",
                                                   "OutlinePattern off off off on",
                                                   "OutlineSymbol on on on on",
                                                   "OutlineSymbolGap on on off off",
                                                   "OutlineSymbolRotate on on off off",
                                               }));
}

TEST(LegendFeatureTables, MarkerPage) {
  // Unlike the Line page, the Marker table has no SymbolGap row. Its Style row is on only in the
  // last column, and its SymbolRotate row only in the first.
  EXPECT_EQ(Rows(Form::MarkerEnabling()), (std::vector<std::string>{
                                              "Style off off off on",
                                              "Size R R R R",
                                              "Color R off off R",
                                              "Bitmap off off on on",
                                              "Pattern off off off on",
                                              "Symbol on on on on",
                                              "SymbolRotate on off off off",
                                              "OutlineStyle off off on on",
                                              "OutlineWidth off off R R",
                                              "OutlineColor R off nbR nbR",
                                              "OutlineColorBox on off nb on",
                                              "OutlineBitmap off off on on",
                                              "OutlinePattern off off nb nb",
                                          }));
}

// What one cell enables, for the group's control and its "Use renderer" box.
TEST(LegendFeatureTables, CellMeaning) {
  // One case: a cell, whether its "Use renderer" box is checked, whether an outline bitmap is
  // present, and the expected enabled state of the control and of the box.
  struct Case {
    Form::TFeatureEnabling cell;
    bool boxChecked;
    bool outlineBitmap;
    bool control;
    bool box;
  };
  const Case cases[] = {
      {Form::enableOff, false, false, false, false},
      {Form::enableOff, true, true, false, false},
      {Form::enableOn, true, true, true, true},
      {Form::enableR, false, true, true, true},
      {Form::enableR, true, false, false, true},   // the value comes from the renderer
      {Form::enableNB, false, false, true, true},
      {Form::enableNB, false, true, false, false},  // an outline bitmap is drawn instead
      {Form::enableNBR, false, false, true, true},
      {Form::enableNBR, true, false, false, true},
      {Form::enableNBR, false, true, false, false},
  };
  // Reading down the cases: R with the box checked turns the control off but keeps the box. nb
  // turns both on without an outline bitmap and both off with one. nbR behaves like R, except that
  // an outline bitmap turns both off.
  for (const Case& c : cases) {
    // Both outputs start as the opposite of the expected value, so a case passes only if
    // FeatureEnabled actually writes control and box; an output it left alone would keep the wrong
    // value.
    bool control = !c.control;
    bool box = !c.box;
    Form::FeatureEnabled(c.cell, c.boxChecked, c.outlineBitmap, control, box);
    // Streamed bools print as 0 or 1, so a failure reads for example "nbR 10" for box checked and
    // no outline bitmap.
    EXPECT_EQ(control, c.control) << CellName(c.cell) << " " << c.boxChecked << c.outlineBitmap;
    EXPECT_EQ(box, c.box) << CellName(c.cell) << " " << c.boxChecked << c.outlineBitmap;
  }
}

// The write order of each page, as the keys the values are stored under.
TEST(LegendFeatureTables, WriteOrder) {
  // Collects each write's Key in page order and checks that each one has a Write function. A
  // missing function is reported with its key but does not stop the order check.
  const auto keys = [](const std::vector<Form::TFeatureWrite>& writes) {
    std::vector<std::string> out;
    for (const Form::TFeatureWrite& w : writes) {
      out.emplace_back(w.Key);
      EXPECT_NE(w.Write, nullptr) << w.Key;
    }
    return out;
  };
  // Sixteen keys on the Line page, from Style and Width through the outline keys, ending with
  // SmartSize, SmartSizeField and ShowLegend, as on every page.
  EXPECT_EQ(keys(Form::LineWrites()),
            (std::vector<std::string>{"Style", "Width", "Color", "Bitmap", "Pattern", "Symbol", "SymbolGap",
                                      "SymbolRotate", "OutlineStyle", "OutlineWidth", "OutlineColor", "OutlineBitmap",
                                      "OutlinePattern", "SmartSize", "SmartSizeField", "ShowLegend"}));
  // Eighteen keys on the Area page. It writes no Style or Width of its own, and its outline symbol
  // keys are OutlineGap and OutlineRotate rather than OutlineSymbolGap and OutlineSymbolRotate.
  EXPECT_EQ(keys(Form::AreaWrites()),
            (std::vector<std::string>{"Color", "Bitmap", "Pattern", "Symbol", "SymbolGap", "SymbolRotate", "SymbolSize",
                                      "OutlineStyle", "OutlineWidth", "OutlineColor", "OutlineBitmap", "OutlinePattern",
                                      "OutlineSymbol", "OutlineGap", "OutlineRotate", "SmartSize", "SmartSizeField",
                                      "ShowLegend"}));
  // Fifteen keys on the Marker page: Size takes the place of Width, and SymbolGap is absent.
  EXPECT_EQ(keys(Form::MarkerWrites()),
            (std::vector<std::string>{"Style", "Size", "Color", "Bitmap", "Pattern", "Symbol", "SymbolRotate",
                                      "OutlineStyle", "OutlineWidth", "OutlineColor", "OutlineBitmap", "OutlinePattern",
                                      "SmartSize", "SmartSizeField", "ShowLegend"}));
}

// The state each kind of stored symbol and bitmap puts a page in. Symbols
// come from the shared list, made from the picker fixtures.
class LegendFeatureState : public ::testing::Test {
 protected:
  // The symbol kinds are registered before any FindOrCreate. The shared list is cleared here and
  // again in TearDown, so each test starts from an empty list and leaves none of its symbols to
  // later tests in the same process.
  void SetUp() override {
    GisSymbolRegisterKinds();
    GisSymbolList().Clear();
  }
  void TearDown() override { GisSymbolList().Clear(); }

  // Builds the path of a picker fixture under ORVANE_FIXTURES_DIR and hands it to GisExpandPath.
  static std::string Fixture(const std::string& name) {
    return GisExpandPath(std::string(ORVANE_FIXTURES_DIR) + "/pickers/" + name);
  }
};

TEST_F(LegendFeatureState, ByKindOfSymbolAndBitmap) {
  // Four symbols of four kinds from the one list: a font entry named by font and number, a CGM
  // drawing, a raster picture, and a dash pattern written in bracket notation.
  TGIS_SymbolAbstract* font = GisSymbolList().FindOrCreate("Arial:65");
  TGIS_SymbolAbstract* cgm = GisSymbolList().FindOrCreate(Fixture("triangle.cgm"));
  TGIS_SymbolAbstract* picture = GisSymbolList().FindOrCreate(Fixture("red_square.bmp"));
  TGIS_SymbolAbstract* dashes = GisSymbolList().FindOrCreate("<[10T5W]>");
  // A symbol that failed to load would be null and would pass for the "nothing" case, so the test
  // stops here instead.
  ASSERT_NE(font, nullptr);
  ASSERT_NE(cgm, nullptr);
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(dashes, nullptr);

  // The expected state for the Line and Area pages and for the Marker page, for one symbol with or
  // without a bitmap.
  struct Case {
    const char* what;
    TGIS_SymbolAbstract* symbol;
    bool bitmap;
    Form::TFeatureState line;    // Line and Area pages
    Form::TFeatureState marker;  // Marker page
  };
  const Case cases[] = {
      {"font character", font, false, Form::featureF, Form::featureF},
      {"font character and bitmap", font, true, Form::featureF, Form::featureF},
      {"CGM drawing", cgm, false, Form::featureF, Form::featureF},
      {"picture", picture, false, Form::featureP, Form::featureP},
      {"picture and bitmap", picture, true, Form::featureP, Form::featureP},
      {"bitmap", nullptr, true, Form::featureB, Form::featureB},
      {"nothing", nullptr, false, Form::featureN, Form::featureN},
      {"dash pattern", dashes, false, Form::featureN, Form::featureN},
      // A dash pattern does not stop a bitmap on a marker, but does on a line.
      {"dash pattern and bitmap", dashes, true, Form::featureN, Form::featureB},
  };
  // The third argument of FeatureState is false for the Line and Area pages and true for the
  // Marker page. A font, CGM or picture symbol keeps its state even with a bitmap, and only the
  // dash-pattern-with-bitmap row differs between the two calls.
  for (const Case& c : cases) {
    EXPECT_EQ(Form::FeatureState(c.symbol, c.bitmap, false), c.line) << c.what;
    EXPECT_EQ(Form::FeatureState(c.symbol, c.bitmap, true), c.marker) << c.what;
  }
}

}  // namespace
