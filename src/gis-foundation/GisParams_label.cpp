// Label and chart parameters with their keys.
#include <string>
#include <string_view>
#include <vector>

#include "GisIni.h"
#include "GisParams.h"
#include "Variant.h"

namespace {

// The items of a ":"-separated text: an empty piece between two ":" and an
// empty first piece are items, a final ":" adds none.
std::vector<std::string_view> SplitItems(std::string_view text) {
  // Traced examples: "a::b" gives "a", "", "b"; ":a" gives "", "a"; "a:" gives only "a". An empty
  // text gives one empty item, because items is still empty when the loop ends on the first pass.
  // The views point into text, which must outlive the result.
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      if (start < text.size() || items.empty()) items.push_back(text.substr(start));
      break;
    }
    items.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  return items;
}

}  // namespace

// ---------------------------------------------------------------------------
// Labels

TGIS_ParamsLabel::TGIS_ParamsLabel() {
  // Defaults are written straight into the fields so that construction counts no change. Pattern
  // and outline style start as bsClear and psClear.
  Font.Name = "Arial";
  Font.Size = 8;
  Font.Style = 0;
  Font.Color = 0x010101;
  color_ = 0x00FFFF;
  pattern_ = bsClear;
  outlineStyle_ = psClear;
  outlineWidth_ = 1;
  outlineColor_ = 0x010101;
}

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsLabel::Create() const { return std::make_unique<TGIS_ParamsLabel>(); }

void TGIS_ParamsLabel::SetVisible(bool value) { StoreValue(&TGIS_ParamsLabel::visible_, value); }
void TGIS_ParamsLabel::SetAllocator(bool value) { StoreValue(&TGIS_ParamsLabel::allocator_, value); }
void TGIS_ParamsLabel::SetDuplicates(bool value) { StoreValue(&TGIS_ParamsLabel::duplicates_, value); }
void TGIS_ParamsLabel::SetField(const std::string& value) { StoreValue(&TGIS_ParamsLabel::field_, value); }
void TGIS_ParamsLabel::SetValue(const std::string& value) { StoreValue(&TGIS_ParamsLabel::value_, value); }
void TGIS_ParamsLabel::SetAlignment(TGIS_LabelAlignment value) { StoreValue(&TGIS_ParamsLabel::alignment_, value); }
void TGIS_ParamsLabel::SetPosition(TGIS_LabelPositions value) { StoreValue(&TGIS_ParamsLabel::position_, value); }
void TGIS_ParamsLabel::SetHeight(std::int32_t value) { StoreValue(&TGIS_ParamsLabel::height_, value); }
void TGIS_ParamsLabel::SetWidth(std::int32_t value) { StoreValue(&TGIS_ParamsLabel::width_, value); }

void TGIS_ParamsLabel::AssignValues(TGIS_ParamsAbstract& source) {
  // Label fields come only from a label source. Rotate and Font are public fields copied with the
  // rest, and Font is taken as a whole.
  if (auto* s = dynamic_cast<TGIS_ParamsLabel*>(&source)) {
    visible_ = s->visible_;
    allocator_ = s->allocator_;
    duplicates_ = s->duplicates_;
    field_ = s->field_;
    value_ = s->value_;
    alignment_ = s->alignment_;
    position_ = s->position_;
    Rotate = s->Rotate;
    Font = s->Font;
    height_ = s->height_;
    width_ = s->width_;
  }
  TGIS_ParamsFeature::AssignValues(source);
}

void TGIS_ParamsLabel::Keys(TGIS_ParamsKeys& k) {
  k.Boolean("Visible", visible_, [this](bool v) { SetVisible(v); });
  k.Boolean("Allocator", allocator_, [this](bool v) { SetAllocator(v); });
  k.Boolean("Duplicates", duplicates_, [this](bool v) { SetDuplicates(v); });
  k.Text("Field", field_, [this](const std::string& v) { SetField(v); });
  k.Text("Value", value_, [this](const std::string& v) { SetValue(v); });
  // The font and the rotation are stored straight into this object.
  k.Text("Font.Name", Font.Name, [this](const std::string& v) { Font.Name = v; });
  // These lambdas skip GetWritable and Change. Loading font or rotation keys on a shape-bound
  // object therefore writes into this object itself and counts no change.
  k.Integer("Font.Size", Font.Size, [this](std::int32_t v) { Font.Size = v; });
  k.FontStyle("Font.Style", Font.Style, [this](TFontStyles v) { Font.Style = v; });
  k.Color("Font.Color", Font.Color, [this](TColor v) { Font.Color = v; });
  k.Integer("Width", width_, [this](std::int32_t v) { SetWidth(v); });
  k.Integer("Height", height_, [this](std::int32_t v) { SetHeight(v); });
  k.LabelPosition("Position", position_, [this](TGIS_LabelPositions v) { SetPosition(v); });
  k.Alignment("Alignment", alignment_, [this](TGIS_LabelAlignment v) { SetAlignment(v); });
  k.Float("Rotate", Rotate, [this](double v) { Rotate = v; });
  k.Color("Color", color_, [this](TColor v) { SetColor(v); });
  k.Bitmap("Bitmap", GetBitmap(), [this](const TGIS_Bitmap* v) { SetBitmap(v); });
  k.Pattern("Pattern", pattern_, [this](TBrushStyle v) { SetPattern(v); });
  k.PenStyle("OutlineStyle", outlineStyle_, [this](TPenStyle v) { SetOutlineStyle(v); });
  k.Integer("OutlineWidth", outlineWidth_, [this](std::int32_t v) { SetOutlineWidth(v); });
  k.Color("OutlineColor", outlineColor_, [this](TColor v) { SetOutlineColor(v); });
  k.Bitmap("OutlineBitmap", GetOutlineBitmap(), [this](const TGIS_Bitmap* v) { SetOutlineBitmap(v); });
  k.Pattern("OutlinePattern", outlinePattern_, [this](TBrushStyle v) { SetOutlinePattern(v); });
  k.Integer("SmartSize", smartSize_, [this](std::int32_t v) { SetSmartSize(v); });
  k.Text("SmartSizeField", smartSizeField_, [this](const std::string& v) { SetSmartSizeField(v); });
  k.Boolean("ShowLegend", showLegend_, [this](bool v) { SetShowLegend(v); });
}


// ---------------------------------------------------------------------------
// Charts

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsChart::Create() const { return std::make_unique<TGIS_ParamsChart>(); }

void TGIS_ParamsChart::SetStyle(TGIS_ChartStyle value) { StoreValue(&TGIS_ParamsChart::style_, value); }
void TGIS_ParamsChart::SetSize(std::int32_t value) { StoreValue(&TGIS_ParamsChart::size_, value); }

// Values are joined in order by ':' through FloatToParam. Three values give three pieces and two
// colons; an empty list gives "".
std::string TGIS_ParamsChart::GetValues() const {
  std::string text;
  for (std::size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) text += ':';
    text += FloatToParam(Values[i]);
  }
  return text;
}

void TGIS_ParamsChart::SetValues(const std::string& text) {
  auto* w = static_cast<TGIS_ParamsChart*>(GetWritable());
  // The comparison is against the text GetValues produces for the writable object. Other spellings
  // of the same numbers are parsed again and count a change.
  if (text == w->GetValues()) return;
  std::vector<double> values;
  bool charted = false;  // an item from the third on is a number
  // An empty item becomes GIS_CHART_NO_VALUE and an item that fails to parse becomes 0. charted
  // turns true only when the third or a later item parses. For example, "0:100:40" keeps three
  // values, while "0:100" and "0:100::" end uncharted.
  for (const std::string_view item : SplitItems(text)) {
    double value = GIS_CHART_NO_VALUE;
    if (!item.empty()) {
      try {
        value = GisStrToFloat(item);
        if (values.size() >= 2) charted = true;
      } catch (const EConvertError&) {
        value = 0;
      }
    }
    values.push_back(value);
  }
  // Without a parsed value beyond the first two, the whole list is dropped, not just the empty
  // items.
  if (!charted) values.clear();
  w->Values = std::move(values);
  w->Change();
}

void TGIS_ParamsChart::SetLegend(const std::string& text) {
  auto* w = static_cast<TGIS_ParamsChart*>(GetWritable());
  if (text == w->legend_) return;
  // Only items from the third on decide. "min:max:a" is kept as written, while "min:max" and
  // "a:b::" store an empty legend.
  const std::vector<std::string_view> items = SplitItems(text);
  bool captioned = false;
  for (std::size_t i = 2; i < items.size(); ++i)
    if (!items[i].empty()) captioned = true;
  w->legend_ = captioned ? text : std::string();
  w->Change();
}

void TGIS_ParamsChart::AssignValues(TGIS_ParamsAbstract& source) {
  // The Values vector is copied element by element, so the two charts never share storage.
  if (auto* s = dynamic_cast<TGIS_ParamsChart*>(&source)) {
    style_ = s->style_;
    size_ = s->size_;
    Values = s->Values;
    legend_ = s->legend_;
  }
  TGIS_ParamsFeature::AssignValues(source);
}

// Values are saved as the GetValues text and read back through SetValues, so a loaded list passes
// the same checks as one set by a caller. The shared color, pattern and outline fields are not
// among a chart's keys.
void TGIS_ParamsChart::Keys(TGIS_ParamsKeys& k) {
  k.ChartStyle("Style", style_, [this](TGIS_ChartStyle v) { SetStyle(v); });
  k.Integer("Size", size_, [this](std::int32_t v) { SetSize(v); });
  k.Text("Values", GetValues(), [this](const std::string& v) { SetValues(v); });
  k.Text("Legend", legend_, [this](const std::string& v) { SetLegend(v); });
  k.Boolean("ShowLegend", showLegend_, [this](bool v) { SetShowLegend(v); });
}

