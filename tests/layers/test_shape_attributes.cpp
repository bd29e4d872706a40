// Attribute values of shapes by field name: virtual fields, edited and stored
// values, defaults, the conversions of SetField and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "GisLayerVector.h"
#include "GisResource.h"
#include "GisShape.h"
#include "test_layer_vector_support.h"

namespace {

// A layer whose stored values come from a table by uid and stored field name;
// the uids in Unreadable fail to read, as a damaged record would.
class StoredLayer : public TGIS_LayerVector {
 public:
  std::map<std::pair<int, std::string>, Variant> Stored;
  std::set<int> Unreadable;
  void ReadFieldByUid(std::int32_t uid, const std::string& name, Variant& value) override {
    if (Unreadable.count(uid) != 0) throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, "broken.dbf");
    auto it = Stored.find({uid, name});
    value = it == Stored.end() ? Variant() : it->second;
  }
};

struct AttributeFixture : ::testing::Test {
  StoredLayer layer;
  TGIS_Shape* shape = nullptr;
  void SetUp() override {
    vtest::SetUpLayer(layer);
    layer.AddFieldFromFile("NAME", gisFieldTypeString, 10, 0, true, 10);
    layer.AddFieldFromFile("POP", gisFieldTypeNumber, 10, 0, true, 10);
    layer.AddFieldFromFile("RATIO", gisFieldTypeNumber, 10, 2, true, 10);
    layer.AddFieldFromFile("DENSITY", gisFieldTypeFloat, 20, 5, true, 20);
    layer.AddFieldFromFile("FLAG", gisFieldTypeBoolean, 1, 0, true, 1);
    layer.AddFieldFromFile("BORN", gisFieldTypeDate, 8, 0, true, 8);
    layer.AddField("NOTE", gisFieldTypeString, 5, 0);  // not in the file yet
    shape = vtest::AddRect(layer, 0, 0, 2, 3);
    layer.IsModified = false;
    shape->IsModified = false;
  }
  Variant Get(const std::string& name) {
    Variant v;
    shape->GetField(name, v);
    return v;
  }
  Variant GetOrDefault(const std::string& name) {
    Variant v;
    shape->GetFieldOrDefault(name, v);
    return v;
  }
  TGIS_FieldInfo& Field(const std::string& name) { return *layer.FieldInfo(layer.FindFieldIndex(name)); }
};

int ErrorNumber(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGIS_Exception& e) {
    return e.Number;
  }
  return 0;
}

TEST_F(AttributeFixture, VirtualFieldsAnswerInAnyCaseAndShadowRealFieldsOfTheirName) {
  layer.AddField("GIS_UID", gisFieldTypeString, 10, 0);
  shape->SetField("GIS_UID", Variant("shadowed"));
  shape->IsSelected = true;
  EXPECT_EQ(Get("Gis_Uid").Type(), VarType::Integer);
  EXPECT_EQ(Get("GIS_UID").ToInteger(), shape->Uid());
  EXPECT_TRUE(Get("GIS_SELECTED").ToBoolean());
  EXPECT_NEAR(std::fabs(Get("gis_area").ToDouble()), 6.0, 1e-9);
  EXPECT_NEAR(Get("gis_LENGTH").ToDouble(), 10.0, 1e-9);
  EXPECT_EQ(GetOrDefault("gis_uid").ToInteger(), shape->Uid());

  // A shape of no layer answers them too.
  auto free = GisCreateShape(gisShapeTypePoint, nullptr, 7);
  Variant v;
  free->GetField("gis_uid", v);
  EXPECT_EQ(v.ToInteger(), 7);
  free->GetField("NAME", v);
  EXPECT_TRUE(v.IsEmpty());
}

TEST_F(AttributeFixture, EditedValuesWinOverStoredOnesWhichAreReadByTheStoredName) {
  layer.Stored[{shape->Uid(), "NAME"}] = Variant("Stored");
  layer.Stored[{shape->Uid(), "POP"}] = Variant(120);
  layer.ModifyField("POP", "POPULATION", 10, 0);

  EXPECT_EQ(Get("name").ToString(), "Stored");
  // Fields are named by their current name; the stored name reads the file.
  EXPECT_EQ(Get("POPULATION").ToInteger(), 120);
  EXPECT_TRUE(Get("POP").IsEmpty());

  shape->SetField("NAME", Variant("Edited"));
  EXPECT_EQ(Get("NAME").ToString(), "Edited");
  // A field not in the file yet and not edited has no value; nor has an unknown name.
  EXPECT_TRUE(Get("NOTE").IsEmpty());
  EXPECT_TRUE(Get("NO_SUCH_FIELD").IsEmpty());
  EXPECT_TRUE(GetOrDefault("NO_SUCH_FIELD").IsEmpty());
}

TEST_F(AttributeFixture, AStoredValueThatCannotBeReadIsNoValueAndNoError) {
  layer.Unreadable.insert(shape->Uid());
  Variant v = Variant("left over");
  EXPECT_NO_THROW(shape->GetField("NAME", v));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(GetOrDefault("NAME").ToString(), "");
  // An edited value does not need the file.
  shape->SetField("POP", Variant(5));
  EXPECT_EQ(Get("POP").ToInteger(), 5);
}

TEST_F(AttributeFixture, DefaultsReplaceNullAndEmptyByTheTypeOfTheField) {
  struct Case {
    const char* field;
    VarType type;
    const char* text;
  };
  const Case cases[] = {
      {"NAME", VarType::String, ""},       {"POP", VarType::Double, "0"},
      {"DENSITY", VarType::Double, "0"},   {"FLAG", VarType::Boolean, "False"},
      {"BORN", VarType::Date, "1/1/1900"},
  };
  for (const Case& c : cases) {
    shape->SetField(c.field, Variant(""));
    EXPECT_TRUE(Get(c.field).IsNull()) << c.field;
    Variant v = GetOrDefault(c.field);
    EXPECT_EQ(v.Type(), c.type) << c.field;
    EXPECT_EQ(v.ToString(), c.text) << c.field;
  }
}

TEST_F(AttributeFixture, SetFieldConvertsToTheTypeOfTheField) {
  struct Case {
    const char* field;
    Variant in;
    VarType type;
    double number;  // the value as a number (booleans: 1 true, 0 false)
  };
  const Case cases[] = {
      {"POP", Variant("3e9"), VarType::Double, 3e9},
      {"POP", Variant("12.5"), VarType::Integer, 12},
      {"POP", Variant("13.5"), VarType::Integer, 14},
      {"POP", Variant("12,5"), VarType::Integer, 12},
      {"POP", Variant("-3000000000"), VarType::Double, -3e9},
      {"POP", Variant(-2147483648.4), VarType::Integer, -2147483648.0},
      {"POP", Variant(2.5), VarType::Integer, 2},
      // An integer a double cannot hold exactly stays the integer it is.
      {"POP", Variant(" 9007199254740993"), VarType::Int64, 9007199254740993.0},
      {"POP", Variant::FromInt64(-9007199254740993), VarType::Int64, -9007199254740993.0},
      {"POP", Variant("9007199254740993.0"), VarType::Double, 9007199254740992.0},
      {"RATIO", Variant("12.5"), VarType::Double, 12.5},
      {"RATIO", Variant(3), VarType::Double, 3},
      {"DENSITY", Variant("0.125"), VarType::Double, 0.125},
      {"FLAG", Variant("yes"), VarType::Boolean, 1},
      {"FLAG", Variant("No"), VarType::Boolean, 0},
      {"FLAG", Variant("1"), VarType::Boolean, 1},
      {"FLAG", Variant("t"), VarType::Boolean, 1},
      {"FLAG", Variant(0), VarType::Boolean, 0},
      {"FLAG", Variant(2.0), VarType::Boolean, 1},
      {"BORN", Variant("3/15/2020"), VarType::Date, EncodeDateSerial(2020, 3, 15)},
      {"BORN", Variant(43000.0), VarType::Double, 43000},
  };
  for (const Case& c : cases) {
    shape->SetField(c.field, c.in);
    Variant v = Get(c.field);
    EXPECT_EQ(v.Type(), c.type) << c.field << " " << c.in.ToString();
    if (c.type == VarType::Boolean)
      EXPECT_EQ(v.ToBoolean(), c.number != 0) << c.field << " " << c.in.ToString();
    else
      EXPECT_EQ(v.ToDouble(), c.number) << c.field << " " << c.in.ToString();
  }
  // Texts stay as given; Empty and the empty text become Null on every type.
  shape->SetField("NAME", Variant("Elm"));
  EXPECT_EQ(Get("NAME").ToString(), "Elm");
  shape->SetField("FLAG", Variant());
  EXPECT_TRUE(Get("FLAG").IsNull());
  shape->SetField("POP", Variant::Null());
  EXPECT_TRUE(Get("POP").IsNull());
}

TEST_F(AttributeFixture, SetFieldRefusalsLeaveTheEditedValueAsItWas) {
  shape->SetField("POP", Variant(7));
  shape->SetField("FLAG", Variant(true));
  shape->SetField("BORN", Variant("1/2/2000"));
  Field("NAME").ReadOnly = true;
  Field("DENSITY").Hidden = true;
  layer.DeleteField("RATIO");
  struct Case {
    const char* field;
    Variant in;
    int number;
  };
  const Case cases[] = {
      {"NO_SUCH_FIELD", Variant(1), 5},  // 0051
      {"RATIO", Variant(1), 5},          // 0051: marked as deleted
      {"NAME", Variant("x"), 5},         // 0052
      {"DENSITY", Variant(1.0), 5},      // 0052
      {"POP", Variant("many"), 7},       // 0070
      {"POP", Variant(""), 0},           // (accepted: Null; set back below)
      {"FLAG", Variant("x"), 7},         // 0071
      {"FLAG", Variant(" yes"), 7},      // 0071: the first character decides
      {"BORN", Variant("31/31/2020"), 7},  // 0072
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumber([&] { shape->SetField(c.field, c.in); }), c.number) << c.field << " " << c.in.ToString();
    if (std::string(c.field) == "POP" && c.number == 0) shape->SetField("POP", Variant(7));
  }
  // The messages name the field or the value.
  try {
    shape->SetField("POP", Variant("many"));
    FAIL();
  } catch (const EGIS_Exception& e) {
    EXPECT_STREQ(e.what(), "0070 Wrong float value \"many\"");
  }
  try {
    shape->SetField("NAME", Variant("x"));
    FAIL();
  } catch (const EGIS_Exception& e) {
    EXPECT_STREQ(e.what(), "0052 Field \"NAME\" is readonly");
  }
  EXPECT_EQ(Get("POP").ToInteger(), 7);
  EXPECT_TRUE(Get("FLAG").ToBoolean());
  EXPECT_EQ(Get("BORN").ToDate(), EncodeDateSerial(2000, 1, 2));
}

// A field's width counts bytes of the code page its table is written in:
// as many as the characters in a single-byte code page, more in UTF-8.
TEST_F(AttributeFixture, SetFieldWidensAStringFieldByItsBytesInTheTablesCodePageAndMarksTheShapeAndLayer) {
  shape->SetField("NAME", Variant("Rio Grande City"));
  EXPECT_EQ(Field("NAME").NewWidth, 15);
  EXPECT_EQ(Field("NAME").Width, 10);  // the stored width stays
  struct Case {
    int codePage;
    const char* value;
    int width;
  };
  const Case cases[] = {
      {1252, "\xC3\x91" "and\xC3\xBA", 5},  // five characters, five bytes
      {65001, "\xC3\x91" "and\xC3\xBA", 7},  // seven bytes
      {65001, "\xE6\x9D\xB1\xE4\xBA\xAC", 6},  // two characters, six bytes
      {1252, "\xE6\x9D\xB1\xE4\xBA\xAC", 5},  // two (that 1252 lacks): the width stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    layer.CodePage = c.codePage;
    Field("NOTE").NewWidth = 5;
    shape->SetField("NOTE", Variant(c.value));
    EXPECT_EQ(Field("NOTE").NewWidth, c.width) << c.value;
  }
  shape->SetField("NAME", Variant("short"));
  EXPECT_EQ(Field("NAME").NewWidth, 15);
  EXPECT_TRUE(shape->IsModified);
  EXPECT_TRUE(layer.IsModified);
  // One entry per field index; the fields between stay unedited.
  ASSERT_NE(shape->EditedValues(), nullptr);
  EXPECT_EQ(shape->EditedValues()->Count(), layer.FindFieldIndex("NOTE") + 1);
  EXPECT_TRUE(shape->EditedValues()->GetValue(layer.FindFieldIndex("POP")).IsEmpty());
}

TEST_F(AttributeFixture, EditsReachQueriesAndCopiesOfTheShape) {
  shape->SetField("POP", Variant("1500"));
  EXPECT_EQ(vtest::FindUids(layer, GisWorldExtent(), "POP > 1000"), std::vector<int>{shape->Uid()});
  std::unique_ptr<TGIS_Shape> copy(shape->CreateCopy());
  Variant v;
  copy->GetField("POP", v);
  EXPECT_EQ(v.ToInteger(), 1500);
}

}  // namespace
