// What every rendering parameter object shares: change counting, copies,
// reading and writing of keys, key=value lines, and the copy-on-write by
// which a change made for one shape lands in that shape's own section.
#include <string>
#include <vector>

#include "GisIni.h"
#include "GisParams.h"

// Returns held unless it equals GIS_RENDER_COLOR. In that case the color from rendering is used,
// after passing through GisNonBlackColor.
TColor GisRenderedColor(TColor held, TColor rendered) {
  return held == GIS_RENDER_COLOR ? GisNonBlackColor(rendered) : held;
}

// ---------------------------------------------------------------------------
// Keys

TGIS_ParamsKeys::TGIS_ParamsKeys(TGIS_Ini& ini, bool saving, std::string_view prefix)
    : ini_(ini), saving_(saving), prefix_(prefix) {}

// Joins the prefix and the key name with a dot, so prefix "P" and name "Zones" give "P.Zones". An
// empty prefix leaves the bare name.
std::string TGIS_ParamsKeys::Key(std::string_view name) const {
  if (prefix_.empty()) return std::string(name);
  return prefix_ + "." + std::string(name);
}

namespace {

// One key through a typed reader and writer pair of the configuration file.
template <class V, class Set>
void Exchange(TGIS_Ini& ini, bool saving, const std::string& key, const V& value, const Set& set,
              V (TGIS_Ini::*read)(std::string_view, V) const, void (TGIS_Ini::*write)(std::string_view, V)) {
  // Saving writes the current value. Loading reads with the current value as the default and
  // always calls set with whatever the reader returns.
  if (saving) (ini.*write)(key, value);
  else set((ini.*read)(key, value));
}

}  // namespace

// Each typed wrapper below only picks the reader and writer pair for Exchange. A new kind of value
// needs a matching Read/Write pair on TGIS_Ini with the (key, default) signature that Exchange
// expects.
void TGIS_ParamsKeys::Boolean(std::string_view name, bool value, const std::function<void(bool)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadBoolean, &TGIS_Ini::WriteBoolean);
}

void TGIS_ParamsKeys::Integer(std::string_view name, std::int32_t value,
                              const std::function<void(std::int32_t)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadInteger, &TGIS_Ini::WriteInteger);
}

void TGIS_ParamsKeys::Float(std::string_view name, double value, const std::function<void(double)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadFloat, &TGIS_Ini::WriteFloat);
}

void TGIS_ParamsKeys::Text(std::string_view name, const std::string& value,
                           const std::function<void(const std::string&)>& set) {
  const std::string key = Key(name);
  if (saving_) ini_.WriteString(key, value);
  else set(ini_.ReadString(key, value));
}

void TGIS_ParamsKeys::Color(std::string_view name, TColor value, const std::function<void(TColor)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadColor, &TGIS_Ini::WriteColor);
}

void TGIS_ParamsKeys::PenStyle(std::string_view name, TPenStyle value, const std::function<void(TPenStyle)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadPenStyle, &TGIS_Ini::WritePenStyle);
}

void TGIS_ParamsKeys::Pattern(std::string_view name, TBrushStyle value,
                              const std::function<void(TBrushStyle)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadPattern, &TGIS_Ini::WritePattern);
}

void TGIS_ParamsKeys::MarkerStyle(std::string_view name, TGIS_MarkerStyle value,
                                  const std::function<void(TGIS_MarkerStyle)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadMarkerStyle, &TGIS_Ini::WriteMarkerStyle);
}

void TGIS_ParamsKeys::FontStyle(std::string_view name, TFontStyles value,
                                const std::function<void(TFontStyles)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadFontStyle, &TGIS_Ini::WriteFontStyle);
}

void TGIS_ParamsKeys::LabelPosition(std::string_view name, TGIS_LabelPositions value,
                                    const std::function<void(TGIS_LabelPositions)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadLabelPosition, &TGIS_Ini::WriteLabelPosition);
}

void TGIS_ParamsKeys::Alignment(std::string_view name, TGIS_LabelAlignment value,
                                const std::function<void(TGIS_LabelAlignment)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadAlignment, &TGIS_Ini::WriteAlignment);
}

void TGIS_ParamsKeys::ChartStyle(std::string_view name, TGIS_ChartStyle value,
                                 const std::function<void(TGIS_ChartStyle)>& set) {
  Exchange(ini_, saving_, Key(name), value, set, &TGIS_Ini::ReadChartStyle, &TGIS_Ini::WriteChartStyle);
}

void TGIS_ParamsKeys::Bitmap(std::string_view name, const TGIS_Bitmap* value,
                             const std::function<void(const TGIS_Bitmap*)>& set) {
  const std::string key = Key(name);
  if (saving_) {
    ini_.WriteBitmap(key, value);
    return;
  }
  // The bitmap read from the file is destroyed when this method returns, so set must copy it, as
  // SetBitmap does through ReplaceBitmap. The current bitmap is passed as the default.
  const std::unique_ptr<TGIS_Bitmap> read = ini_.ReadBitmap(key, value);
  set(read.get());
}

void TGIS_ParamsKeys::Symbol(std::string_view name, TGIS_SymbolAbstract* value,
                             const std::function<void(TGIS_SymbolAbstract*)>& set) {
  const std::string key = Key(name);
  // Symbols travel as raw pointers both ways; nothing here takes or releases ownership of them.
  if (saving_) ini_.WriteSymbol(key, value);
  else set(ini_.ReadSymbol(key, value));
}

// ---------------------------------------------------------------------------
// Base classes

void TGIS_ParamsAbstract::Assign(TGIS_ParamsAbstract&) { Change(); }

// Create makes an empty object of the same concrete kind and Assign fills it from this one, so the
// copy keeps the dynamic type and has counted at least one change.
std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsAbstract::CreateCopy() {
  std::unique_ptr<TGIS_ParamsAbstract> copy = Create();
  copy->Assign(*this);
  return copy;
}

namespace {

// A configuration object with no layer and no file; its parameter section 0
// is the layer section.
std::unique_ptr<TGIS_Ini> ScratchIni() { return std::make_unique<TGIS_Ini>(nullptr, std::string_view()); }

}  // namespace

// The lines are wrapped in a header for section 0 so that bare key=value lines belong to it. For
// example, {"Zones=5"} becomes "[name]\r\nZones=5\r\n". A header inside the list starts a further
// section.
void TGIS_ParamsSpecific::LoadFromStrings(const std::vector<std::string>& list) {
  const std::unique_ptr<TGIS_Ini> ini = ScratchIni();
  std::string text = "[" + ini->GetSectionName(0, 0) + "]\r\n";
  for (const std::string& line : list) text += line + "\r\n";
  ini->Content().LoadFromBuffer(text);
  LoadFromIni(*ini);
}

namespace {

// Appends a scratch file's content as lines, leaving out its first header (so
// the caller's own lines stay as they were).
void AppendLines(const TGIS_Ini& ini, std::vector<std::string>& list) {
  // Every later section gets its "[Name]" line back and each section ends with an empty line. The
  // list is appended to, never cleared.
  bool first = true;
  for (const IniFile::Section& section : ini.Content().Sections()) {
    if (!first) list.push_back("[" + section.Name + "]");
    first = false;
    list.insert(list.end(), section.Lines.begin(), section.Lines.end());
    list.emplace_back();
  }
}

}  // namespace

// Saves into a scratch file and flattens it to lines. Since the first section comes out without a
// header, the result can be read back through LoadFromStrings.
void TGIS_ParamsSpecific::SaveToStrings(std::vector<std::string>& list) {
  const std::unique_ptr<TGIS_Ini> ini = ScratchIni();
  SaveToIni(*ini);
  AppendLines(*ini, list);
}

// Same flattening as TGIS_ParamsSpecific::SaveToStrings.
void TGIS_ParamsList::SaveToStrings(std::vector<std::string>& list) {
  const std::unique_ptr<TGIS_Ini> ini = ScratchIni();
  SaveToIni(*ini);
  AppendLines(*ini, list);
}

// ---------------------------------------------------------------------------
// Copy-on-write

TGIS_ParamsSectionVector* TGIS_ParamsVector::GetShapeSection() {
  // Null when the object is not attached to a section.
  return Section ? Section->ShapeSection() : nullptr;
}

// Returns the object a setter must change. That is this object when it is unattached or its
// section belongs to no shape. Otherwise it is the shape section's own object of the same Kind,
// created on first need, so that editing one shape leaves the layer-wide object untouched.
TGIS_ParamsVector* TGIS_ParamsVector::GetWritable() {
  if (!Section || !Section->Shape) return this;
  TGIS_ParamsSectionVector* own = GetShapeSection();
  // A shape section that already holds this kind is reused, so repeated changes accumulate in one
  // object.
  if (TGIS_ParamsVector* held = own->Held(Kind())) return held;
  // The shape's section lacks this kind (a shape section is made without
  // render params): a copy of this object is stored there, so that the change
  // the caller is about to make lands in the shape's styling.
  return own->Adopt(CreateCopyAs<TGIS_ParamsVector>());
}

// End of the AssignValues chain: each subclass copies its own fields, then calls up until it
// reaches here, where Change is counted.
void TGIS_ParamsVector::AssignValues(TGIS_ParamsAbstract& source) { TGIS_ParamsAbstract::Assign(source); }

// Redirects through GetWritable first, so assigning to a shape-bound object fills the shape's
// copy. Subclasses override AssignValues, not Assign, to keep this redirect.
void TGIS_ParamsVector::Assign(TGIS_ParamsAbstract& source) { GetWritable()->AssignValues(source); }

// Loading and saving share one Keys walk. The flag decides whether each key is read into its
// setter or written from its field, and KeyPrefix goes before every name.
void TGIS_ParamsVector::LoadFromIni(TGIS_Ini& ini) {
  TGIS_ParamsKeys keys(ini, false, KeyPrefix());
  Keys(keys);
}

void TGIS_ParamsVector::SaveToIni(TGIS_Ini& ini) {
  TGIS_ParamsKeys keys(ini, true, KeyPrefix());
  Keys(keys);
}
