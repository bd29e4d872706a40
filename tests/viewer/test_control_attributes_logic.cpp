// The rules of the attribute panel and its field dialog, without a window:
// whether a typed value fits its field, which rows are listed, storing all or
// nothing, the limits a field type puts on width and decimals, unique names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GisControlAttributes.h"
#include "GisControlAttributesFrm.h"
#include "GisLayerVector.h"
#include "GisRegistredLayers.h"
#include "GisShape.h"
#include "GisViewer.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Checks the panel's rules as plain functions, without a widget: whether typed text fits a field,
// which rows are listed, all-or-nothing storing, the width and decimal limits of a field type, and
// unique field names. Value cases build a fresh in-memory layer with one field per case and
// compare both GisAttributeValueProblem and GisAttributeValueValid against the expected result.
// Store tests copy the sids shapefile into a temporary directory and write through an editable
// copy of shape 1. Fields added, renamed or deleted are pending changes, and the rules read the
// pending name, width and decimals.
struct ValueCase {
  TGIS_FieldType type;
  int width;
  int decimal;
  std::string text;
  bool valid;
  std::string problemPart;  // a part of the reason given (when not valid)
};

// Builds long texts for the byte limit; n copies of s, and an empty string for n of 0 or less.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(AttributeValueRules, EachFieldTypeChecksWhatItsFileCanHold) {
  // Widths count the minus sign: "-12345678" is 9 characters and fits width 9, "-123456789" is 10
  // and does not. With decimals the whole digits decide: "123456.75" fits width 6 with 2 decimals,
  // "1234567" does not. Text is limited to 254 bytes, so 127 copies of a two-byte sequence fit and
  // 128, 256 bytes, do not.
  const std::vector<ValueCase> cases = {
      // number without decimals
      {gisFieldTypeNumber, 9, 0, "12", true, ""},
      {gisFieldTypeNumber, 9, 0, "12.5", false, "not a whole number"},
      {gisFieldTypeNumber, 9, 0, "abc", false, "not a number"},
      {gisFieldTypeNumber, 9, 0, "", true, ""},
      {gisFieldTypeNumber, 9, 0, "   ", true, ""},
      {gisFieldTypeNumber, 9, 0, "123456789", true, ""},
      {gisFieldTypeNumber, 9, 0, "1234567890", false, "width of 9"},
      {gisFieldTypeNumber, 9, 0, "-12345678", true, ""},
      {gisFieldTypeNumber, 9, 0, "-123456789", false, "width of 9"},
      // integers beyond a double's exact range are measured as typed
      {gisFieldTypeNumber, 19, 0, "-999999999999999999", true, ""},
      {gisFieldTypeNumber, 19, 0, "1234567890123456789", true, ""},
      {gisFieldTypeNumber, 18, 0, "-999999999999999999", false, "width of 18"},
      // number with decimals: the file drops decimals before whole digits
      {gisFieldTypeNumber, 6, 2, "12.5", true, ""},
      {gisFieldTypeNumber, 6, 2, "123456.75", true, ""},
      {gisFieldTypeNumber, 6, 2, "1234567", false, "width of 6"},
      {gisFieldTypeNumber, 6, 2, "abc", false, "not a number"},
      // float
      {gisFieldTypeFloat, 8, 0, "3.25", true, ""},
      {gisFieldTypeFloat, 8, 0, "-1e300", true, ""},
      {gisFieldTypeFloat, 8, 0, "1e999", false, "not a number"},
      {gisFieldTypeFloat, 8, 0, "x1", false, "not a number"},
      // logical
      {gisFieldTypeBoolean, 1, 0, "y", true, ""},
      {gisFieldTypeBoolean, 1, 0, "No", true, ""},
      {gisFieldTypeBoolean, 1, 0, "1", true, ""},
      {gisFieldTypeBoolean, 1, 0, "true", true, ""},
      {gisFieldTypeBoolean, 1, 0, "f", true, ""},
      {gisFieldTypeBoolean, 1, 0, "x", false, "logical"},
      {gisFieldTypeBoolean, 1, 0, "2", false, "logical"},
      // date (the regional picture M/d/yyyy)
      {gisFieldTypeDate, 8, 0, "12/31/2020", true, ""},
      {gisFieldTypeDate, 8, 0, "2/30/2021", false, "not a date"},
      {gisFieldTypeDate, 8, 0, "13/1/2020", false, "not a date"},
      {gisFieldTypeDate, 8, 0, "soon", false, "not a date"},
      // text: at most 254 bytes, whatever the field's current width
      {gisFieldTypeString, 10, 0, Repeat("a", 254), true, ""},
      {gisFieldTypeString, 10, 0, Repeat("a", 255), false, "at most 254"},
      {gisFieldTypeString, 10, 0, Repeat("\xC3\xA4", 127), true, ""},
      {gisFieldTypeString, 10, 0, Repeat("\xC3\xA4", 128), false, "256 bytes"},
  };
  // A new layer per case, so the fields of earlier cases do not collide with "F".
  for (const ValueCase& c : cases) {
    TGIS_LayerVector layer;
    layer.AddField("F", c.type, c.width, c.decimal);
    const std::string problem = GisAttributeValueProblem(&layer, "F", c.text);
    EXPECT_EQ(problem.empty(), c.valid) << "type " << int(c.type) << " " << c.width << "." << c.decimal << " \""
                                        << c.text.substr(0, 20) << "\": " << problem;
    if (!c.valid) {
      EXPECT_NE(problem.find(c.problemPart), std::string::npos) << problem;
    }
    // The lower-case "f" shows that field lookup ignores case.
    EXPECT_EQ(GisAttributeValueValid(&layer, "f", c.text), c.valid) << "names ignore case";
  }
}

TEST(AttributeValueRules, NamesThatAreNoFieldAndPendingNamesAndDecimals) {
  TGIS_LayerVector layer;
  layer.AddField("COUNT", gisFieldTypeNumber, 9, 0);
  // An unknown field name and a null layer accept any text, since there is no field type to check
  // it against.
  EXPECT_TRUE(GisAttributeValueValid(&layer, "NOFIELD", "abc"));
  EXPECT_TRUE(GisAttributeValueValid(nullptr, "COUNT", "abc"));
  EXPECT_FALSE(GisAttributeValueValid(&layer, "COUNT", "1.5"));
  // The pending name and the pending decimal count decide.
  layer.ModifyField("COUNT", "RATE", 9, 2);
  EXPECT_TRUE(GisAttributeValueValid(&layer, "RATE", "1.5"));
  EXPECT_TRUE(GisAttributeValueValid(&layer, "COUNT", "abc")) << "the old name is no field any more";
}

class AttributeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* ext : {".shp", ".shx", ".dbf"})
      fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext, dir / (std::string("sids") + ext));
    auto* created = CreateLayerForFile("", dir / "sids.shp");
    ASSERT_NE(created, nullptr);
    viewer.Add(created);
    layer = dynamic_cast<TGIS_LayerVector*>(created);
    ASSERT_NE(layer, nullptr);
    // The stores below write to this editable copy, and Field reads back from the same pointer.
    shape = layer->GetShape(1)->MakeEditable();
    ASSERT_NE(shape, nullptr);
  }

  std::string Field(const std::string& name) {
    Variant v;
    shape->GetField(name, v);
    // Null and empty values both read as "".
    return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString();
  }

  orvane_test::TempDir dir{"attr_store"};
  TGIS_Viewer viewer;
  TGIS_LayerVector* layer = nullptr;
  TGIS_Shape* shape = nullptr;
};

TEST_F(AttributeStoreTest, RowsListTheVisibleFieldsByPendingName) {
  layer->FieldInfo(layer->FindFieldIndex("FIPS"))->Hidden = true;
  layer->FieldInfo(layer->FindFieldIndex("east"))->Excluded = true;
  layer->DeleteField("north");
  layer->ModifyField("CNTY_", "COUNTY_NO", 24, 15);
  const auto rows = GisAttributeRows(shape, false);
  // 22 fields less the hidden, the excluded and the deleted one leave 19 rows; unlike the grid,
  // there is no UID row, so CNTY_ID is row 0.
  ASSERT_EQ(rows.size(), 22u - 3u);
  EXPECT_EQ(rows[0].Name, "CNTY_ID");
  EXPECT_EQ(rows[0].Value, "1825");
  // The renamed field keeps its place in the list under its pending name.
  EXPECT_EQ(rows[3].Name, "COUNTY_NO");
  EXPECT_EQ(rows[4].Name, "NAME");
  EXPECT_EQ(rows[4].Value, "Ashe");
  for (const auto& r : rows) {
    EXPECT_NE(r.Name, "FIPS");
    EXPECT_NE(r.Name, "east");
    EXPECT_NE(r.Name, "north");
  }
  // A null shape lists no rows.
  EXPECT_TRUE(GisAttributeRows(nullptr, false).empty());
}

TEST_F(AttributeStoreTest, NullShowsEmptyWithAllowNullAndTheDefaultOtherwise) {
  layer->AddField("NOTE", gisFieldTypeString, 10, 0);
  layer->AddField("COUNT", gisFieldTypeNumber, 5, 0);
  auto find = [](const std::vector<TGIS_AttributeRow>& rows, const std::string& name) {
    for (const auto& r : rows)
      if (r.Name == name) return r.Value;
    return std::string("<missing>");
  };
  // The second argument allows nulls: with it the empty number shows as "", without it as the
  // default "0".
  EXPECT_EQ(find(GisAttributeRows(shape, true), "COUNT"), "");
  EXPECT_EQ(find(GisAttributeRows(shape, false), "COUNT"), "0");
  // A text field's default is empty, so it shows "" either way.
  EXPECT_EQ(find(GisAttributeRows(shape, false), "NOTE"), "");
}

TEST_F(AttributeStoreTest, StoresEveryRowWhenAllFit) {
  const auto problems = GisStoreAttributes(shape, {{"NAME", "Zeta"}, {"CRESS_ID", "77"}});
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(Field("NAME"), "Zeta");
  EXPECT_EQ(Field("CRESS_ID"), "77");
  // A store that succeeds marks both the shape and its layer as modified.
  EXPECT_TRUE(shape->IsModified);
  EXPECT_TRUE(layer->IsModified);
}

// A row that fails the check stops every row, the ones before it included,
// and each failing row is named.
TEST_F(AttributeStoreTest, ARowThatDoesNotFitStoresNothingAndIsNamed) {
  const auto problems =
      GisStoreAttributes(shape, {{"NAME", "Zeta"}, {"CRESS_ID", "abc"}, {"BIR74", "1"}, {"SID74", "x"}});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "CRESS_ID: \"abc\" is not a number");
  EXPECT_EQ(problems[1], "SID74: \"x\" is not a number");
  EXPECT_EQ(Field("NAME"), "Ashe");
  EXPECT_EQ(Field("BIR74"), "1091");
  EXPECT_FALSE(shape->IsModified);
  EXPECT_FALSE(layer->IsModified);
}

// A value the shape refuses after the check passed (a read-only field) puts
// back what was stored before it, a widened text field included.
TEST_F(AttributeStoreTest, AValueTheShapeRefusesPutsBackTheEarlierRows) {
  // A first store sets BIR74 to 5, and the flags are reset so the second call alone decides them.
  ASSERT_TRUE(GisStoreAttributes(shape, {{"BIR74", "5"}}).empty());
  shape->IsModified = false;
  layer->IsModified = false;
  layer->FieldInfo(layer->FindFieldIndex("FIPS"))->ReadOnly = true;
  const std::string longName(120, 'n');
  // FIPS passes the value check but the shape refuses the read-only field; the 120-character name
  // would widen NAME, and the rollback undoes that too, back to a width of 80.
  const auto problems = GisStoreAttributes(shape, {{"NAME", longName}, {"BIR74", "6"}, {"FIPS", "1"}});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("FIPS: ", 0), 0u) << problems[0];
  EXPECT_EQ(Field("NAME"), "Ashe");
  EXPECT_EQ(Field("BIR74"), "5") << "the value stored earlier stays";
  EXPECT_EQ(layer->FieldInfo(layer->FindFieldIndex("NAME"))->NewWidth, 80);
  EXPECT_FALSE(shape->IsModified);
  EXPECT_FALSE(layer->IsModified);
}

// ---------------------------------------------------------------------------
// Field dialog rules

TEST(FieldDialogRules, TypeLimitsWidthAndDecimals) {
  struct Case {
    TGIS_FieldType type;
    double width, decimal;
    bool nameEnabled;
    TGIS_FieldTypeRules expected;
  };
  // expected: widthEnabled, min, max, decimalEnabled, min, max, width, decimal
  const std::vector<Case> cases = {
      {gisFieldTypeString, 64, 3, true, {true, 1, 254, false, 0, 0, 64, 0}},
      {gisFieldTypeString, 64, 0, false, {false, 1, 254, false, 0, 0, 64, 0}},
      {gisFieldTypeNumber, 10, 2, true, {true, 1, 19, true, 0, 8, 10, 2}},
      {gisFieldTypeNumber, 25, 18, true, {true, 1, 19, true, 0, 17, 19, 17}},
      {gisFieldTypeNumber, 3, 2, true, {true, 1, 19, true, 0, 1, 3, 1}},
      {gisFieldTypeNumber, 1, 1, true, {true, 1, 19, true, 0, 0, 1, 0}},
      {gisFieldTypeNumber, 10, 2, false, {false, 1, 19, false, 0, 8, 10, 2}},
      {gisFieldTypeFloat, 64, 3, true, {false, 8, 8, false, 0, 0, 8, 0}},
      {gisFieldTypeDate, 64, 3, true, {false, 8, 8, false, 0, 0, 8, 0}},
      {gisFieldTypeBoolean, 64, 3, true, {false, 1, 1, false, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    // Worked cases: number width 25 with 18 decimals clamps to 19 and 17, the decimal maximum
    // being width minus 2; width 3 allows 1 decimal and width 1 none. Float and date fix width 8,
    // Boolean width 1, text drops decimals to 0. With the name disabled, width and decimals are
    // disabled too, yet the limits are still computed.
    const TGIS_FieldTypeRules r = GisFieldTypeRules(c.type, c.width, c.decimal, c.nameEnabled);
    const TGIS_FieldTypeRules& e = c.expected;
    SCOPED_TRACE("type " + std::to_string(c.type) + " width " + std::to_string(c.width));
    EXPECT_EQ(r.WidthEnabled, e.WidthEnabled);
    EXPECT_EQ(r.WidthMin, e.WidthMin);
    EXPECT_EQ(r.WidthMax, e.WidthMax);
    EXPECT_EQ(r.DecimalEnabled, e.DecimalEnabled);
    EXPECT_EQ(r.DecimalMin, e.DecimalMin);
    EXPECT_EQ(r.DecimalMax, e.DecimalMax);
    EXPECT_EQ(r.Width, e.Width);
    EXPECT_EQ(r.Decimal, e.Decimal);
  }
}

TEST(FieldDialogRules, UniqueNameTakesTheFirstFreeSuffix) {
  TGIS_LayerVector layer;
  layer.AddField("Name", gisFieldTypeString, 10, 0);
  layer.AddField("NAME_0", gisFieldTypeString, 10, 0);
  // Lookup ignores case, so "Name" and "NAME_0" make "NAME_1" the first free name; a name not in
  // use is returned as given.
  EXPECT_EQ(GisUniqueFieldName(layer, "NAME"), "NAME_1");
  EXPECT_EQ(GisUniqueFieldName(layer, "Other"), "Other");
  // The pending rename frees "NAME_0", so it becomes the first free suffix again.
  layer.ModifyField("NAME_0", "KEPT", 10, 0);
  EXPECT_EQ(GisUniqueFieldName(layer, "NAME"), "NAME_0") << "a renamed field frees its old name";
}
