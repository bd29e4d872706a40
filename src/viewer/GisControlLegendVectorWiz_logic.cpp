// The widget-free part of the thematic map wizard: the analysis of a formula
// over the shapes in view and the rewrite of the layer dialog's sections.
#include <cmath>
#include <set>
#include <string_view>

#include "Assert.h"
#include "GisControlLegendVectorWiz.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisLayerViewer.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisSqlQuery.h"
#include "Regional.h"

namespace {

// The analysis starts its range from these, so that any value lowers or
// raises them.
constexpr double kNoMinimum = 1.7e308;
constexpr double kNoMaximum = -1.7e308;
// The largest magnitude a range edit accepts.
constexpr double kRangeLimit = 1e308;

// Value texts compared as the query language compares texts: ignoring case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return GisSqlCompareTextNoCase(a, b) < 0; }
};

std::string FloatText(double value) { return FloatToTextGeneral(value, Regional().decimalSeparator, 15); }

std::string Formatted(const std::string& templ, int number) {
  std::string out;
  return GisTryFormat(templ, {number}, out) ? out : templ;
}

[[noreturn]] void Untested() { RaiseAssertion(GIS_RS_ERR_UNTESTED, __FILE__, __LINE__); }

TGIS_ParamsFeature* FeatureParams(TGIS_ParamsSectionVector& section, TGIS_WizardFeature feature) {
  switch (feature) {
    case gisWizardFeatureMarker:
      return section.GetMarker();
    case gisWizardFeatureLine:
      return section.GetLine();
    case gisWizardFeatureArea:
      return section.GetArea();
  }
  Untested();
}

// Sets the property of the feature: a size (twips or the renderer marker)
// for the size kinds, a colour for the colour kinds. Area has no size.
void SetProperty(TGIS_ParamsSectionVector& section, TGIS_WizardFeature feature, TGIS_WizardProperty property,
                 std::int32_t size, TColor color) {
  TGIS_ParamsFeature* params = FeatureParams(section, feature);
  switch (property) {
    case gisWizardPropertySize:
      if (feature == gisWizardFeatureMarker)
        section.GetMarker()->SetSize(size);
      else if (feature == gisWizardFeatureLine)
        section.GetLine()->SetWidth(size);
      else
        Untested();
      break;
    case gisWizardPropertyColor:
      params->SetColor(color);
      break;
    case gisWizardPropertyOutlineWidth:
      params->SetOutlineWidth(size);
      break;
    case gisWizardPropertyOutlineColor:
      params->SetOutlineColor(color);
      break;
  }
}

// What the catch-all section draws with, by feature and property.
void SetCatchAll(TGIS_ParamsSectionVector& section, TGIS_WizardFeature feature, TGIS_WizardProperty property) {
  constexpr TColor kBlack = 0;  // kept non-black by the setters
  switch (feature) {
    case gisWizardFeatureMarker: {
      const std::int32_t size = property == gisWizardPropertySize ? 150 : 0;
      SetProperty(section, feature, property, size, property == gisWizardPropertyColor ? 0x0000FF : kBlack);
      break;
    }
    case gisWizardFeatureLine: {
      const std::int32_t size = property == gisWizardPropertySize ? 1 : 0;
      SetProperty(section, feature, property, size, kBlack);
      break;
    }
    case gisWizardFeatureArea:
      SetProperty(section, feature, property, 1, property == gisWizardPropertyColor ? 0x808080 : kBlack);
      break;
  }
}

double RangeValue(const std::string& text) {
  const double value = GisStrToFloat(text);  // raises for a text that is no number
  if (!(std::fabs(value) <= kRangeLimit)) throw EGIS_Exception(GIS_RS_ERR_WRONGFLOAT, text);
  return value;
}

}  // namespace

TGIS_ControlLegendVectorWizLogic::TGIS_ControlLegendVectorWizLogic() : random_(std::random_device{}()) {
  NextRandom = [this] { return static_cast<std::int32_t>(random_() % 255); };
}

void TGIS_ControlLegendVectorWizLogic::Open(TGIS_LayerVector* layer, std::int32_t kind, TGIS_ParamsList* paramsList) {
  ORV_ASSERT(layer != nullptr, "Assertion failure");
  ORV_ASSERT(paramsList != nullptr, "Assertion failure");
  Layer = layer;
  ParamsList = paramsList;
  Kind = kind != 0 ? kind : layer->GetDefaultShapeType();
}

std::vector<std::string> TGIS_ControlLegendVectorWizLogic::FormulaItems() const {
  std::vector<std::string> items;
  if (Layer == nullptr) return items;
  for (const auto& field : Layer->Fields)
    if (!field->Deleted && !field->Excluded && !field->Hidden) items.push_back(field->NewName);
  // A joined table would add its columns here; the layers of this system
  // offer no join.
  return items;
}

void TGIS_ControlLegendVectorWizLogic::Analyze(const std::string& formula) {
  ORV_ASSERT(Layer != nullptr, "Assertion failure");
  TGIS_SqlQuery query;
  if (query.Prepare(formula) >= 0 || query.QueryText().find_first_not_of(" \t\r\n") == std::string::npos)
    throw EGIS_Exception(GIS_RS_ERR_SQLQUERY, formula);

  // The result is built aside and taken only when the walk succeeded.
  TGIS_VariantList values;
  double minimum = kNoMinimum;
  double maximum = kNoMaximum;
  bool isText = false;
  bool valueLimit = false;
  bool recordLimit = false;
  bool noValue = false;
  bool anyValue = false;
  std::set<std::string, NoCaseLess> seen;

  const auto fieldValue = [this](IGIS_Shape* shape, std::int32_t id) { return Layer->GetFieldValue(shape, id); };
  const auto fieldLookup = [this](const std::string& name) { return Layer->FindField(name); };
  const auto addValue = [&](const Variant& value) {
    const std::string text = value.ToString();
    if (seen.count(text) != 0) return;
    if (static_cast<std::int32_t>(seen.size()) >= GIS_WIZARD_VALUE_LIMIT) {
      valueLimit = true;
      return;
    }
    seen.insert(text);
    values.Add(value);
  };

  const TGIS_Extent extent = Layer->Viewer != nullptr ? Layer->Viewer->GetVisibleExtent() : GisWorldExtent();
  std::int32_t counter = GIS_WIZARD_RECORD_LIMIT;
  for (TGIS_Shape* shape = Layer->FindFirst(extent); shape != nullptr; shape = Layer->FindNext()) {
    --counter;
    const bool last = counter <= 0;
    if (last) recordLimit = true;
    const Variant value = query.Execute(shape, fieldValue, fieldLookup);
    if (value.IsEmpty() || value.IsNull()) {
      noValue = true;
    } else {
      if (value.IsText()) {
        if (!anyValue) isText = true;
        addValue(value);
      } else {
        if (!anyValue) isText = false;
        addValue(value);
        const double number = value.ToDouble();
        if (number < minimum) minimum = number;
        if (number > maximum) maximum = number;
      }
      anyValue = true;
    }
    if (last) break;
  }
  values.Sort();

  Formula = formula;
  Values = std::move(values);
  Minimum = minimum;
  Maximum = maximum;
  IsText = isText;
  ValueLimit = valueLimit;
  RecordLimit = recordLimit;
  NoValue = noValue;
}

std::vector<std::string> TGIS_ControlLegendVectorWizLogic::MemoLines() const {
  std::vector<std::string> lines;
  if (ValueLimit) lines.push_back(Formatted(GIS_RS_LEGEND_WIZARD_VALLIMIT, GIS_WIZARD_VALUE_LIMIT));
  if (RecordLimit) lines.push_back(Formatted(GIS_RS_LEGEND_WIZARD_RECLIMIT, GIS_WIZARD_RECORD_LIMIT));
  for (int i = 0; i < Values.Count(); ++i) lines.push_back(Values.GetValue(i).ToString());
  return lines;
}

std::string TGIS_ControlLegendVectorWizLogic::MinimumText() const { return FloatText(Minimum.ToDouble()); }

std::string TGIS_ControlLegendVectorWizLogic::MaximumText() const { return FloatText(Maximum.ToDouble()); }

std::string TGIS_ControlLegendVectorWizLogic::AverageText() const {
  return FloatText((Minimum.ToDouble() + Maximum.ToDouble()) / 2);
}

bool TGIS_ControlLegendVectorWizLogic::ContinuousAllowed() const {
  // No number at all leaves the start values (1.7e308 above -1.7e308), one
  // value only an empty range: neither can be split into classes.
  return !IsText && Minimum.ToDouble() < Maximum.ToDouble();
}

bool TGIS_ControlLegendVectorWizLogic::ContinuousPreselected() const {
  return ContinuousAllowed() && ValueLimit && RecordLimit;
}

TGIS_WizardFeature TGIS_ControlLegendVectorWizLogic::FeatureOfKind() const {
  switch (Kind) {
    case gisShapeTypePoint:
    case gisShapeTypeMultiPoint:
      return gisWizardFeatureMarker;
    case gisShapeTypeArc:
      return gisWizardFeatureLine;
    case gisShapeTypePolygon:
      return gisWizardFeatureArea;
    default:
      Untested();
  }
}

bool TGIS_ControlLegendVectorWizLogic::FeatureAllowed(TGIS_WizardFeature feature) const {
  if (Layer == nullptr) return false;
  const TGIS_ShapeTypes types = Layer->SupportedTypes;
  switch (feature) {
    case gisWizardFeatureMarker:
      return (types & (GisShapeTypeBit(gisShapeTypePoint) | GisShapeTypeBit(gisShapeTypeMultiPoint))) != 0;
    case gisWizardFeatureLine:
      return (types & GisShapeTypeBit(gisShapeTypeArc)) != 0;
    case gisWizardFeatureArea:
      return (types & GisShapeTypeBit(gisShapeTypePolygon)) != 0;
  }
  return false;
}

bool TGIS_ControlLegendVectorWizLogic::SizeAllowed() const { return !FeatureAllowed(gisWizardFeatureArea); }

namespace {

// The working list reduced to its section 0, with no query and no renderer.
void ResetToSectionZero(TGIS_ParamsList& list) {
  list.ResetToDefault();
  TGIS_ParamsSectionVector* zero = list.GetVectorItem(0);
  ORV_ASSERT(zero != nullptr, "Assertion failure");
  zero->GetRender()->SetExpression("");
  zero->SetQuery("");
}

}  // namespace

void TGIS_ControlLegendVectorWizLogic::ApplyUnique(TGIS_WizardFeature feature, TGIS_WizardProperty property) {
  ORV_ASSERT(ParamsList != nullptr, "Assertion failure");
  if (feature == gisWizardFeatureArea && property == gisWizardPropertySize) Untested();
  TGIS_ParamsList work;
  work.Assign(*ParamsList);
  ResetToSectionZero(work);

  const std::int32_t n = Values.Count();
  for (std::int32_t i = 0; i < n; ++i) {
    const Variant value = Values.GetValue(i);
    work.Add();
    TGIS_ParamsSectionVector* section = work.GetVectorItem(work.Count() - 1);
    const std::string literal = IsText ? GisSqlQuotedText(value.ToString()) : GisFloatToStr(value.ToDouble());
    section->SetQuery(Formula + "=" + literal);

    const std::int32_t r = std::max<std::int32_t>(1, i * 250 / n);
    const std::int32_t r1 = NextRandom();
    const std::int32_t r2 = NextRandom();
    const std::int32_t r3 = NextRandom();
    const TColor color = static_cast<TColor>((r1 << 16) + (r2 << 8) + r3);
    const std::int32_t size = feature == gisWizardFeatureMarker && property == gisWizardPropertySize ? r + 15 : r;
    SetProperty(*section, feature, property, size, color);
    FeatureParams(*section, feature)->SetShowLegend(true);
    section->SetLegend(value.ToString());
  }

  TGIS_ParamsSectionVector* zero = work.GetVectorItem(0);
  SetCatchAll(*zero, feature, property);
  // Shapes without a value fall to it too: the legend says what they look like.
  FeatureParams(*zero, feature)->SetShowLegend(ValueLimit || RecordLimit || NoValue);
  zero->SetLegend("Other");

  ParamsList->Assign(work);
}

void TGIS_ControlLegendVectorWizLogic::ApplyContinuous(TGIS_WizardFeature feature, TGIS_WizardProperty property,
                                                       const TGIS_WizardRange& range) {
  ORV_ASSERT(ParamsList != nullptr, "Assertion failure");
  if (feature == gisWizardFeatureArea && property == gisWizardPropertySize) Untested();
  // Every text is read before the list is touched.
  const double minimum = RangeValue(range.Minimum);
  const double maximum = RangeValue(range.Maximum);
  const double average = range.UseAverage ? RangeValue(range.Average) : 0;

  TGIS_ParamsList work;
  work.Assign(*ParamsList);
  ResetToSectionZero(work);
  TGIS_ParamsSectionVector* zero = work.GetVectorItem(0);
  TGIS_ParamsRender* render = zero->GetRender();
  render->SetExpression(Formula);
  const std::int32_t zones = range.Logarithmic ? -5 : 5;
  if (range.UseAverage) {
    render->SetMinVal(average);
    render->SetMaxVal(maximum);
    render->SetMinValEx(minimum);
    render->SetMaxValEx(average);
    render->SetZones(zones);
    render->SetZonesEx(zones);
  } else {
    render->SetMinVal(minimum);
    render->SetMaxVal(maximum);
    render->SetZones(zones);
  }
  const bool colour = property == gisWizardPropertyColor || property == gisWizardPropertyOutlineColor;
  SetProperty(*zero, feature, property, GIS_RENDER_SIZE, colour ? GIS_RENDER_COLOR : 0);
  FeatureParams(*zero, feature)->SetShowLegend(true);

  if (NoValue) {
    // A shape without a value is no value of the scale: the renderer would
    // give it its default, which no legend line names. This section takes
    // such shapes (sections are tried from the last) and paints them as the
    // catch-all of unique values does.
    work.Add();
    TGIS_ParamsSectionVector* none = work.GetVectorItem(work.Count() - 1);
    none->GetRender()->SetExpression("");
    none->SetQuery(Formula + "=NULL");
    SetCatchAll(*none, feature, property);
    FeatureParams(*none, feature)->SetShowLegend(true);
    none->SetLegend("No value");
  }

  ParamsList->Assign(work);
}
