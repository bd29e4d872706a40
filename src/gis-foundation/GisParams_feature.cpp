// Feature parameters: the fields that lines, areas, markers, labels and charts
// share, and the line, area and marker kinds with their keys.
#include "GisIni.h"
#include "GisParams.h"

// ---------------------------------------------------------------------------
// Common feature fields

TGIS_ParamsFeature::~TGIS_ParamsFeature() = default;

// Setters pass a member pointer rather than this object's field, so the value can be applied to
// another object of the same class, as ReplaceBitmap does with the result of GetWritable.
void TGIS_ParamsFeature::SetShowLegend(bool value) { StoreValue(&TGIS_ParamsFeature::showLegend_, value); }
void TGIS_ParamsFeature::SetSmartSize(std::int32_t value) { StoreValue(&TGIS_ParamsFeature::smartSize_, value); }
void TGIS_ParamsFeature::SetSmartSizeField(const std::string& value) {
  StoreValue(&TGIS_ParamsFeature::smartSizeField_, value);
}
// Colors pass through GisNonBlackColor before storing, here and for the outline color. The
// constructors below write color_ directly and skip that step.
void TGIS_ParamsFeature::SetColor(TColor value) { StoreValue(&TGIS_ParamsFeature::color_, GisNonBlackColor(value)); }
void TGIS_ParamsFeature::SetPattern(TBrushStyle value) { StoreValue(&TGIS_ParamsFeature::pattern_, value); }
void TGIS_ParamsFeature::SetOutlineStyle(TPenStyle value) { StoreValue(&TGIS_ParamsFeature::outlineStyle_, value); }
void TGIS_ParamsFeature::SetOutlineWidth(std::int32_t value) {
  StoreValue(&TGIS_ParamsFeature::outlineWidth_, value);
}
void TGIS_ParamsFeature::SetOutlineColor(TColor value) {
  StoreValue(&TGIS_ParamsFeature::outlineColor_, GisNonBlackColor(value));
}
void TGIS_ParamsFeature::SetOutlinePattern(TBrushStyle value) {
  StoreValue(&TGIS_ParamsFeature::outlinePattern_, value);
}

// Shared by both bitmap setters. The member pointer selects bitmap_ or outlineBitmap_ on the
// writable object, which is a different object from this one when this is bound to a shape.
void TGIS_ParamsFeature::ReplaceBitmap(std::unique_ptr<TGIS_Bitmap> TGIS_ParamsFeature::*field,
                                       const TGIS_Bitmap* value) {
  auto* w = static_cast<TGIS_ParamsFeature*>(GetWritable());
  std::unique_ptr<TGIS_Bitmap>& held = w->*field;
  // Passing the pointer already held returns without counting a change. Any other non-null bitmap
  // is copied by content, so the caller keeps ownership of value and may destroy it afterwards.
  if (held.get() == value) return;
  std::unique_ptr<TGIS_Bitmap> copy;
  if (value) {
    copy = std::make_unique<TGIS_Bitmap>();
    copy->Assign(*value);
  }
  // A null value leaves copy empty, so the held bitmap is dropped. Change is counted on w, the
  // object that was actually modified.
  held = std::move(copy);
  w->Change();
}

void TGIS_ParamsFeature::SetBitmap(const TGIS_Bitmap* value) { ReplaceBitmap(&TGIS_ParamsFeature::bitmap_, value); }
void TGIS_ParamsFeature::SetOutlineBitmap(const TGIS_Bitmap* value) {
  ReplaceBitmap(&TGIS_ParamsFeature::outlineBitmap_, value);
}

namespace {

// A bitmap copied by content: the target's own bitmap takes the source's
// picture, or goes when the source has none.
void CopyBitmap(std::unique_ptr<TGIS_Bitmap>& target, const TGIS_Bitmap* source) {
  if (!source) {
    target.reset();
    return;
  }
  // When the target already is the source there is nothing to copy. An existing target bitmap is
  // reused and overwritten by Assign instead of being reallocated.
  if (target.get() == source) return;
  if (!target) target = std::make_unique<TGIS_Bitmap>();
  target->Assign(*source);
}

}  // namespace

void TGIS_ParamsFeature::AssignValues(TGIS_ParamsAbstract& source) {
  // Fields are copied only from a feature source that is not this object. A source of another kind
  // skips the block but still reaches the Change counted in the base.
  if (auto* s = dynamic_cast<TGIS_ParamsFeature*>(&source); s && s != this) {
    showLegend_ = s->showLegend_;
    smartSize_ = s->smartSize_;
    smartSizeField_ = s->smartSizeField_;
    color_ = s->color_;
    // Bitmaps are copied by content, so the target ends with its own bitmap object, not the
    // source's pointer.
    CopyBitmap(bitmap_, s->bitmap_.get());
    pattern_ = s->pattern_;
    outlineStyle_ = s->outlineStyle_;
    outlineWidth_ = s->outlineWidth_;
    outlineColor_ = s->outlineColor_;
    CopyBitmap(outlineBitmap_, s->outlineBitmap_.get());
    outlinePattern_ = s->outlinePattern_;
  }
  TGIS_ParamsVector::AssignValues(source);
}

// ---------------------------------------------------------------------------
// Lines

TGIS_ParamsLine::TGIS_ParamsLine() {
  // Direct field writes, not setters: construction counts no change and needs no writable object.
  color_ = 0x010101;
  outlineColor_ = 0x010101;
}

// Create gives an empty object of this kind, which CreateCopy then fills.
std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsLine::Create() const { return std::make_unique<TGIS_ParamsLine>(); }

void TGIS_ParamsLine::SetStyle(TPenStyle value) { StoreValue(&TGIS_ParamsLine::style_, value); }
void TGIS_ParamsLine::SetSymbol(TGIS_SymbolAbstract* value) { StoreValue(&TGIS_ParamsLine::symbol_, value); }
void TGIS_ParamsLine::SetWidth(std::int32_t value) { StoreValue(&TGIS_ParamsLine::width_, value); }
void TGIS_ParamsLine::SetSymbolGap(std::int32_t value) { StoreValue(&TGIS_ParamsLine::symbolGap_, value); }
void TGIS_ParamsLine::SetSymbolRotate(double value) { StoreValue(&TGIS_ParamsLine::symbolRotate_, value); }

void TGIS_ParamsLine::AssignValues(TGIS_ParamsAbstract& source) {
  // Line fields are copied only from a line source; any other feature contributes just the shared
  // fields through TGIS_ParamsFeature::AssignValues.
  if (auto* s = dynamic_cast<TGIS_ParamsLine*>(&source)) {
    style_ = s->style_;
    width_ = s->width_;
    // Symbol is a plain pointer, so after assignment both objects refer to the same symbol.
    symbol_ = s->symbol_;
    symbolGap_ = s->symbolGap_;
    symbolRotate_ = s->symbolRotate_;
  }
  TGIS_ParamsFeature::AssignValues(source);
}

// The call order is the order keys are written into a section. The name strings are the keys in
// the file, so renaming one changes which key existing sections are read from.
void TGIS_ParamsLine::Keys(TGIS_ParamsKeys& k) {
  k.PenStyle("Style", style_, [this](TPenStyle v) { SetStyle(v); });
  k.Integer("Width", width_, [this](std::int32_t v) { SetWidth(v); });
  k.Color("Color", color_, [this](TColor v) { SetColor(v); });
  // The bitmap is handed over through GetBitmap because the field is a unique_ptr while the key
  // reader and writer take a plain pointer.
  k.Bitmap("Bitmap", GetBitmap(), [this](const TGIS_Bitmap* v) { SetBitmap(v); });
  k.Pattern("Pattern", pattern_, [this](TBrushStyle v) { SetPattern(v); });
  k.Symbol("Symbol", symbol_, [this](TGIS_SymbolAbstract* v) { SetSymbol(v); });
  k.Integer("SymbolGap", symbolGap_, [this](std::int32_t v) { SetSymbolGap(v); });
  k.Float("SymbolRotate", symbolRotate_, [this](double v) { SetSymbolRotate(v); });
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
// Areas

TGIS_ParamsArea::TGIS_ParamsArea() {
  color_ = 0x808080;
  // Unlike lines and markers, areas also start with an outline width of 1.
  outlineWidth_ = 1;
  outlineColor_ = 0x010101;
}

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsArea::Create() const { return std::make_unique<TGIS_ParamsArea>(); }

void TGIS_ParamsArea::SetSymbol(TGIS_SymbolAbstract* value) { StoreValue(&TGIS_ParamsArea::symbol_, value); }
void TGIS_ParamsArea::SetSymbolSize(std::int32_t value) { StoreValue(&TGIS_ParamsArea::symbolSize_, value); }
void TGIS_ParamsArea::SetSymbolRotate(double value) { StoreValue(&TGIS_ParamsArea::symbolRotate_, value); }
void TGIS_ParamsArea::SetSymbolGap(std::int32_t value) { StoreValue(&TGIS_ParamsArea::symbolGap_, value); }
void TGIS_ParamsArea::SetOutlineSymbol(TGIS_SymbolAbstract* value) {
  StoreValue(&TGIS_ParamsArea::outlineSymbol_, value);
}
void TGIS_ParamsArea::SetOutlineGap(std::int32_t value) { StoreValue(&TGIS_ParamsArea::outlineGap_, value); }
void TGIS_ParamsArea::SetOutlineRotate(double value) { StoreValue(&TGIS_ParamsArea::outlineRotate_, value); }

void TGIS_ParamsArea::AssignValues(TGIS_ParamsAbstract& source) {
  // Area symbols, with their size, gap and rotation and the outline symbol settings, come only
  // from an area source.
  if (auto* s = dynamic_cast<TGIS_ParamsArea*>(&source)) {
    symbol_ = s->symbol_;
    symbolSize_ = s->symbolSize_;
    symbolGap_ = s->symbolGap_;
    symbolRotate_ = s->symbolRotate_;
    outlineSymbol_ = s->outlineSymbol_;
    outlineGap_ = s->outlineGap_;
    outlineRotate_ = s->outlineRotate_;
  }
  TGIS_ParamsFeature::AssignValues(source);
}

// Areas have no Style or Width keys of their own. Their outline adds a symbol, gap and rotation to
// the shared outline keys.
void TGIS_ParamsArea::Keys(TGIS_ParamsKeys& k) {
  k.Color("Color", color_, [this](TColor v) { SetColor(v); });
  k.Bitmap("Bitmap", GetBitmap(), [this](const TGIS_Bitmap* v) { SetBitmap(v); });
  k.Pattern("Pattern", pattern_, [this](TBrushStyle v) { SetPattern(v); });
  k.Symbol("Symbol", symbol_, [this](TGIS_SymbolAbstract* v) { SetSymbol(v); });
  k.Integer("SymbolSize", symbolSize_, [this](std::int32_t v) { SetSymbolSize(v); });
  k.Integer("SymbolGap", symbolGap_, [this](std::int32_t v) { SetSymbolGap(v); });
  k.Float("SymbolRotate", symbolRotate_, [this](double v) { SetSymbolRotate(v); });
  k.PenStyle("OutlineStyle", outlineStyle_, [this](TPenStyle v) { SetOutlineStyle(v); });
  k.Integer("OutlineWidth", outlineWidth_, [this](std::int32_t v) { SetOutlineWidth(v); });
  k.Color("OutlineColor", outlineColor_, [this](TColor v) { SetOutlineColor(v); });
  k.Bitmap("OutlineBitmap", GetOutlineBitmap(), [this](const TGIS_Bitmap* v) { SetOutlineBitmap(v); });
  k.Pattern("OutlinePattern", outlinePattern_, [this](TBrushStyle v) { SetOutlinePattern(v); });
  k.Symbol("OutlineSymbol", outlineSymbol_, [this](TGIS_SymbolAbstract* v) { SetOutlineSymbol(v); });
  k.Integer("OutlineGap", outlineGap_, [this](std::int32_t v) { SetOutlineGap(v); });
  k.Float("OutlineRotate", outlineRotate_, [this](double v) { SetOutlineRotate(v); });
  k.Integer("SmartSize", smartSize_, [this](std::int32_t v) { SetSmartSize(v); });
  k.Text("SmartSizeField", smartSizeField_, [this](const std::string& v) { SetSmartSizeField(v); });
  k.Boolean("ShowLegend", showLegend_, [this](bool v) { SetShowLegend(v); });
}


// ---------------------------------------------------------------------------
// Markers

TGIS_ParamsMarker::TGIS_ParamsMarker() {
  // As for lines, only the fill and outline colors are set here.
  color_ = 0x0000FF;
  outlineColor_ = 0x010101;
}

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsMarker::Create() const {
  return std::make_unique<TGIS_ParamsMarker>();
}

void TGIS_ParamsMarker::SetStyle(TGIS_MarkerStyle value) { StoreValue(&TGIS_ParamsMarker::style_, value); }
void TGIS_ParamsMarker::SetSymbol(TGIS_SymbolAbstract* value) { StoreValue(&TGIS_ParamsMarker::symbol_, value); }
void TGIS_ParamsMarker::SetSymbolRotate(double value) { StoreValue(&TGIS_ParamsMarker::symbolRotate_, value); }
void TGIS_ParamsMarker::SetSize(std::int32_t value) { StoreValue(&TGIS_ParamsMarker::size_, value); }

void TGIS_ParamsMarker::AssignValues(TGIS_ParamsAbstract& source) {
  // Marker style, size and symbol settings come only from a marker source.
  if (auto* s = dynamic_cast<TGIS_ParamsMarker*>(&source)) {
    style_ = s->style_;
    size_ = s->size_;
    symbol_ = s->symbol_;
    symbolRotate_ = s->symbolRotate_;
  }
  TGIS_ParamsFeature::AssignValues(source);
}

// Markers write no OutlineStyle key, unlike lines and areas, so their outline style is neither
// saved nor loaded here.
void TGIS_ParamsMarker::Keys(TGIS_ParamsKeys& k) {
  k.MarkerStyle("Style", style_, [this](TGIS_MarkerStyle v) { SetStyle(v); });
  k.Integer("Size", size_, [this](std::int32_t v) { SetSize(v); });
  k.Color("Color", color_, [this](TColor v) { SetColor(v); });
  k.Bitmap("Bitmap", GetBitmap(), [this](const TGIS_Bitmap* v) { SetBitmap(v); });
  k.Pattern("Pattern", pattern_, [this](TBrushStyle v) { SetPattern(v); });
  k.Symbol("Symbol", symbol_, [this](TGIS_SymbolAbstract* v) { SetSymbol(v); });
  k.Float("SymbolRotate", symbolRotate_, [this](double v) { SetSymbolRotate(v); });
  k.Integer("OutlineWidth", outlineWidth_, [this](std::int32_t v) { SetOutlineWidth(v); });
  k.Color("OutlineColor", outlineColor_, [this](TColor v) { SetOutlineColor(v); });
  k.Bitmap("OutlineBitmap", GetOutlineBitmap(), [this](const TGIS_Bitmap* v) { SetOutlineBitmap(v); });
  k.Pattern("OutlinePattern", outlinePattern_, [this](TBrushStyle v) { SetOutlinePattern(v); });
  k.Integer("SmartSize", smartSize_, [this](std::int32_t v) { SetSmartSize(v); });
  k.Text("SmartSizeField", smartSizeField_, [this](const std::string& v) { SetSmartSizeField(v); });
  k.Boolean("ShowLegend", showLegend_, [this](bool v) { SetShowLegend(v); });
}

