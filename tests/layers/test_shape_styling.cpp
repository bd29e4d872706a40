// A shape's own styling (copy-on-write, SetUseOwnParams, ResetParams) and the
// text of its label (field, literal value, templates with formats).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "Regional.h"
#include "test_layer_vector_support.h"

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

struct StylingFixture : ::testing::Test {
  TGIS_LayerVector layer;
  TGIS_Shape* shape = nullptr;
  TGIS_Shape* other = nullptr;
  void SetUp() override {
    vtest::SetUpLayer(layer);
    shape = vtest::AddRect(layer, 0, 0, 1, 1);
    other = vtest::AddRect(layer, 2, 2, 3, 3);
  }
};

TEST_F(StylingFixture, RestylingThroughTheShapeLeavesTheLayerAndOtherShapesAlone) {
  const TColor layerColor = layer.GetParams()->GetArea()->Color();
  EXPECT_FALSE(shape->HasOwnParams());
  shape->GetParams()->GetArea()->SetColor(kRed);
  EXPECT_TRUE(shape->HasOwnParams());
  EXPECT_EQ(shape->GetParams()->GetArea()->Color(), kRed);
  EXPECT_EQ(layer.GetParams()->GetArea()->Color(), layerColor);
  EXPECT_FALSE(other->HasOwnParams());
  EXPECT_EQ(other->GetParams()->GetArea()->Color(), layerColor);

  // A copy carries its own copy of the styling.
  std::unique_ptr<TGIS_Shape> copy(shape->CreateCopy());
  EXPECT_TRUE(copy->HasOwnParams());
  EXPECT_NE(copy->GetParams(), shape->GetParams());
  copy->GetParams()->GetArea()->SetColor(kBlue);
  EXPECT_EQ(shape->GetParams()->GetArea()->Color(), kRed);

  // ResetParams: the shape follows its layer again.
  shape->ResetParams();
  EXPECT_FALSE(shape->HasOwnParams());
  layer.GetParams()->GetArea()->SetColor(kBlue);
  EXPECT_EQ(shape->GetParams()->GetArea()->Color(), kBlue);
}

TEST_F(StylingFixture, SetUseOwnParamsCopiesTheLayerSectionAndAnyOtherCallDropsIt) {
  layer.GetParams()->GetLabel()->SetField("NAME");
  layer.GetParams()->SetQuery("POP > 1");
  shape->SetUseOwnParams(true);
  ASSERT_TRUE(shape->HasOwnParams());
  TGIS_ParamsSectionVector* own = shape->GetParams();
  EXPECT_NE(own, layer.GetParams());
  EXPECT_EQ(own->GetLabel()->Field(), "NAME");
  EXPECT_EQ(own->GetQuery(), "POP > 1");
  // The shape's section no longer follows the layer.
  layer.GetParams()->GetLabel()->SetField("OTHER");
  EXPECT_EQ(shape->GetParams()->GetLabel()->Field(), "NAME");

  // True again while an own section exists drops it, as false does.
  shape->SetUseOwnParams(true);
  EXPECT_FALSE(shape->HasOwnParams());
  EXPECT_EQ(shape->GetParams()->GetLabel()->Field(), "OTHER");
  shape->SetUseOwnParams(true);
  shape->SetUseOwnParams(false);
  EXPECT_FALSE(shape->HasOwnParams());
  shape->SetUseOwnParams(false);
  EXPECT_FALSE(shape->HasOwnParams());

  // A shape of no layer gets a default section.
  auto free = GisCreateShape(gisShapeTypeArc, nullptr, 0);
  EXPECT_EQ(free->GetParams(), nullptr);
  free->SetUseOwnParams(true);
  ASSERT_NE(free->GetParams(), nullptr);
  EXPECT_EQ(free->GetParams()->GetLine()->Width(), TGIS_ParamsLine().Width());
}

// ---- Label text ----

struct LabelFixture : ::testing::Test {
  TGIS_LayerVector layer;
  TGIS_Shape* shape = nullptr;
  void SetUp() override {
    ResetRegional();
    vtest::SetUpLayer(layer);
    layer.AddField("NAME", gisFieldTypeString, 20, 0);
    layer.AddField("POP", gisFieldTypeFloat, 20, 3);
    layer.AddField("COUNT", gisFieldTypeNumber, 10, 0);
    layer.AddField("FLAG", gisFieldTypeBoolean, 1, 0);
    layer.AddField("BORN", gisFieldTypeDate, 8, 0);
    layer.AddField("EMPTY", gisFieldTypeNumber, 10, 0);
    layer.AddField("HALF", gisFieldTypeFloat, 20, 3);
    layer.AddField("BIG", gisFieldTypeFloat, 20, 3);
    layer.AddField("NEG", gisFieldTypeFloat, 20, 3);
    layer.AddField("NO_FLOAT", gisFieldTypeFloat, 20, 3);
    layer.AddField("NO_FLAG", gisFieldTypeBoolean, 1, 0);
    layer.AddField("NO_DATE", gisFieldTypeDate, 8, 0);
    shape = vtest::AddRect(layer, 0, 0, 1, 1);
    shape->SetField("NAME", Variant("Main St"));
    shape->SetField("POP", Variant(1234.5));
    shape->SetField("COUNT", Variant(42));
    shape->SetField("FLAG", Variant(true));
    shape->SetField("BORN", Variant("3/5/2020"));
    shape->SetField("HALF", Variant(2.675));
    shape->SetField("BIG", Variant(1234567.891));
    shape->SetField("NEG", Variant(-0.004));
    shape->SetField("NO_FLOAT", Variant(""));  // Null, as a blank stored number reads
  }
  std::string Label(const std::string& field, const std::string& value) {
    TGIS_ParamsLabel* label = layer.GetParams()->GetLabel();
    label->SetField(field);
    label->SetValue(value);
    return shape->GetLabelText();
  }
};

TEST_F(LabelFixture, TheTextComesFromTheValueTheFieldOrATemplate) {
  struct Case {
    const char* field;
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {"", "", ""},
      {"NAME", "", "Main St"},
      {"NAME", "Literal <NAME>", "Literal <NAME>"},   // no colon: drawn as it stands
      {"", ":<:NAME>", "Main St"},
      {"COUNT", "", "42"},
      {"EMPTY", "", ""},                  // a value the shape lacks labels as nothing,
      {"NO_FLOAT", "", ""},               // not as its type's default (0, False, a date)
      {"NO_FLAG", "", ""},
      {"NO_DATE", "", ""},
      {"NO_SUCH", "", ""},
      {"", ":Population <.1f:POP>\\n<:NAME>", "Population 1234.5\rMain St"},
      {"", ":\\<<:NAME>>", "<Main St>"},  // an escaped bracket is the bracket itself
      {"", ":a\\\\b", "a\\b"},
      {"", ":a<NAME>b", "ab"},            // a tag without a colon draws nothing
      {"", ":<.1f: P O P >", "1234.5"},   // blanks in the field name are ignored
      {"", ":[<:NO_SUCH>]", "[]"},
      {"", ":<:NAME", ""},                // an unclosed tag draws nothing
  };
  for (const Case& c : cases) EXPECT_EQ(Label(c.field, c.value), c.text) << c.field << " | " << c.value;
}

TEST_F(LabelFixture, TagFormatsFollowTheValueKind) {
  struct Case {
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {":<5d:COUNT>", "   42"},
      {":<-5d:COUNT>|", "42   |"},
      {":<.4d:COUNT>", "0042"},
      {":<x:COUNT>", "2A"},
      {":<d units:COUNT>", "42 units"},
      {":<.2f:COUNT>", ""},           // a float format does not take an integer
      {":<d:POP>", ""},               // nor an integer format a float
      {":<.2f:HALF>", "2.68"},        // half away from zero on the decimal digits
      {":<f:POP>", "1234.50"},
      {":<.2n:BIG>", "1,234,567.89"},
      {":<m:BIG>", "$1,234,567.89"},
      {":<.3e:POP>", "1.23E+003"},
      {":<g:POP>", "1234.5"},
      {":<.2f:NEG>", "0.00"},
      {":<s:NAME>", "Main St"},
      {":<.4s:NAME>", "Main"},
      {":<d:NAME>", ""},
      {":<.1f:FLAG>", "True"},        // a Boolean as its text, whatever the format
      {":<yyyy-mm-dd:BORN>", "2020-03-05"},
      {":<d mmm yy:BORN>", "5 Mar 20"},
      {":<d %d:COUNT>", ""},          // a second value asked of one field
      {":<5.1f%%:POP>", "1234.5%"},
      {":<.1f:EMPTY>", ""},           // Null: nothing, as for any format
      {":[<:NO_FLOAT>|<d:EMPTY>|<:NO_FLAG>|<yyyy:NO_DATE>]", "[|||]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Label("", c.value), c.text) << c.value;
}

TEST_F(LabelFixture, NumbersUseTheRegionalDecimalSeparator) {
  Regional().decimalSeparator = ',';
  EXPECT_EQ(Label("", ":<.1f:POP>"), "1234,5");
  ResetRegional();
}

}  // namespace
