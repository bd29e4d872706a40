// Styling sections, the copy-on-write of a section for one shape, and the
// list of a layer's sections with its parameter sections in files.
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "Assert.h"
#include "GisIni.h"
#include "GisLayerInterfaces.h"
#include "GisParams.h"

namespace {

// Raises the library's assertion with this module's name and the line of this helper, so every
// failed list precondition reports the same place; it never returns.
[[noreturn]] void AssertionFailure() { RaiseAssertion("Assertion failure", "GisParams", __LINE__); }

}  // namespace

// ---------------------------------------------------------------------------
// Sections

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsSection::Create() const {
  // Gives a fresh default-valued section of the same class; none of this section's values are
  // carried over.
  return std::make_unique<TGIS_ParamsSection>();
}

// Every setter goes through StoreValue with a member pointer, so a direct call, a load and the key
// setters below all change a field by one path.
void TGIS_ParamsSection::SetStyle(const std::string& value) { StoreValue(&TGIS_ParamsSection::style_, value); }
void TGIS_ParamsSection::SetVisible(bool value) { StoreValue(&TGIS_ParamsSection::visible_, value); }
void TGIS_ParamsSection::SetMinZoom(double value) { StoreValue(&TGIS_ParamsSection::minZoom_, value); }
void TGIS_ParamsSection::SetMaxZoom(double value) { StoreValue(&TGIS_ParamsSection::maxZoom_, value); }
void TGIS_ParamsSection::SetMinScale(double value) { StoreValue(&TGIS_ParamsSection::minScale_, value); }
void TGIS_ParamsSection::SetMaxScale(double value) { StoreValue(&TGIS_ParamsSection::maxScale_, value); }
void TGIS_ParamsSection::SetLegend(const std::string& value) { StoreValue(&TGIS_ParamsSection::legend_, value); }

// The seven styling fields are copied only when Source is a section or derives from one; any other
// source leaves them as they are, while the abstract part is assigned in both cases.
void TGIS_ParamsSection::Assign(TGIS_ParamsAbstract& source) {
  if (auto* s = dynamic_cast<TGIS_ParamsSection*>(&source)) {
    style_ = s->style_;
    visible_ = s->visible_;
    minZoom_ = s->minZoom_;
    maxZoom_ = s->maxZoom_;
    minScale_ = s->minScale_;
    maxScale_ = s->maxScale_;
    legend_ = s->legend_;
  }
  TGIS_ParamsAbstract::Assign(source);
}

// One key list serves both directions: each call hands the current value and a setter, and the
// keys object, by its mode, either writes the value or reads a new one and applies it through the
// setter. The correction below runs only after reading.
void TGIS_ParamsSection::SectionKeys(TGIS_ParamsKeys& k) {
  k.Text("Style", style_, [this](const std::string& v) { SetStyle(v); });
  k.Boolean("Visible", visible_, [this](bool v) { SetVisible(v); });
  k.Float("MinZoom", minZoom_, [this](double v) { SetMinZoom(v); });
  k.Float("MaxZoom", maxZoom_, [this](double v) { SetMaxZoom(v); });
  k.Float("MinScale", minScale_, [this](double v) { SetMinScale(v); });
  k.Float("MaxScale", maxScale_, [this](double v) { SetMaxScale(v); });
  k.Text("Legend", legend_, [this](const std::string& v) { SetLegend(v); });
  if (k.Saving()) return;
  // Limits given the wrong way round are put right.
  if (std::fabs(minZoom_) > std::fabs(maxZoom_)) {
    // Limits are compared by absolute value, so MinZoom 8 with MaxZoom 2 becomes 2 and 8. Both
    // values are held first because the second setter must not see the minimum the first one has
    // already changed.
    const double lower = maxZoom_, upper = minZoom_;
    SetMinZoom(lower);
    SetMaxZoom(upper);
  }
  if (std::fabs(minScale_) > std::fabs(maxScale_)) {
    const double lower = maxScale_, upper = minScale_;
    SetMinScale(lower);
    SetMaxScale(upper);
  }
}

// Keys are read, with no prefix, from whichever Ini section the caller selected beforehand.
void TGIS_ParamsSection::LoadFromIni(TGIS_Ini& ini) {
  TGIS_ParamsKeys keys(ini, false, "");
  SectionKeys(keys);
}

// Keys are written, with no prefix, into whichever Ini section the caller selected beforehand.
void TGIS_ParamsSection::SaveToIni(TGIS_Ini& ini) {
  TGIS_ParamsKeys keys(ini, true, "");
  SectionKeys(keys);
}

// ---------------------------------------------------------------------------
// Vector sections

TGIS_ParamsSectionVector::~TGIS_ParamsSectionVector() = default;

std::unique_ptr<TGIS_ParamsAbstract> TGIS_ParamsSectionVector::Create() const {
  return std::make_unique<TGIS_ParamsSectionVector>();
}

// An absent query reads as the empty string, so no query and an empty Query key look the same.
std::string TGIS_ParamsSectionVector::GetQuery() const { return query_ ? query_->QueryText() : std::string(); }

void TGIS_ParamsSectionVector::SetQuery(const std::string& text) {
  // Setting the text already held returns before the query is rebuilt and before any change is
  // signalled.
  if (query_ && query_->QueryText() == text) return;
  // Taken before the reset, since afterwards GetQuery would report empty; clearing "A=1" gives
  // true, clearing an already empty query gives false and signals nothing.
  const bool changed = GetQuery() != text;
  query_.reset();
  // Empty text leaves no query object at all.
  if (!text.empty()) {
    query_ = std::make_unique<TGIS_SqlQuery>();
    query_->Prepare(text);  // kept whether it compiled or not
  }
  if (changed) Change();
}

// Takes ownership of Params, points it back at this section and files it under its own kind,
// destroying any object already filed there; the returned pointer stays owned by the section.
TGIS_ParamsVector* TGIS_ParamsSectionVector::Adopt(std::unique_ptr<TGIS_ParamsVector> params) {
  TGIS_ParamsVector* p = params.get();
  p->Section = this;
  params_[p->Kind()] = std::move(params);
  return p;
}

// The object for Kind is created on first request, so these getters never return null; the
// static_cast relies on the object filed under Kind being a T.
template <class T>
T* TGIS_ParamsSectionVector::Get(TGIS_ParamsKind kind) {
  if (!params_[kind]) Adopt(std::make_unique<T>());
  return static_cast<T*>(params_[kind].get());
}

TGIS_ParamsRender* TGIS_ParamsSectionVector::GetRender() { return Get<TGIS_ParamsRender>(gisParamsRender); }
TGIS_ParamsLine* TGIS_ParamsSectionVector::GetLine() { return Get<TGIS_ParamsLine>(gisParamsLine); }
TGIS_ParamsArea* TGIS_ParamsSectionVector::GetArea() { return Get<TGIS_ParamsArea>(gisParamsArea); }
TGIS_ParamsMarker* TGIS_ParamsSectionVector::GetMarker() { return Get<TGIS_ParamsMarker>(gisParamsMarker); }
TGIS_ParamsLabel* TGIS_ParamsSectionVector::GetLabel() { return Get<TGIS_ParamsLabel>(gisParamsLabel); }
TGIS_ParamsChart* TGIS_ParamsSectionVector::GetChart() { return Get<TGIS_ParamsChart>(gisParamsChart); }

// Copy-on-write for one shape: without a shape there is nothing to return; a shape that already
// owns parameters gets them back as they are; otherwise a new section bound to the same shape
// takes this section's values and is handed over with release, so the shape owns it from then on.
TGIS_ParamsSectionVector* TGIS_ParamsSectionVector::ShapeSection() {
  if (!Shape) return nullptr;
  if (Shape->HasOwnParams()) return Shape->GetParams();
  auto own = std::make_unique<TGIS_ParamsSectionVector>();
  // Shape is set before copying so that AssignValues on the new section skips the query and the
  // render parameters.
  own->Shape = Shape;
  own->AssignValues(*this);
  TGIS_ParamsSectionVector* result = own.get();
  Shape->SetOwnParams(own.release());
  return result;
}

// Copies only from another vector section that is not this one; the getters create any missing
// parameter object on both sides before copying. The base fields and the abstract part are then
// assigned even for self or a non-vector source.
void TGIS_ParamsSectionVector::AssignValues(TGIS_ParamsAbstract& source) {
  if (auto* s = dynamic_cast<TGIS_ParamsSectionVector*>(&source); s && s != this) {
    // A section bound to a shape takes neither the query nor the render parameters, so a shape's
    // own copy holds only line, area, marker, label and chart styling plus the base fields.
    if (!Shape) {
      SetQuery(s->GetQuery());
      GetRender()->AssignValues(*s->GetRender());
    }
    GetLine()->AssignValues(*s->GetLine());
    GetArea()->AssignValues(*s->GetArea());
    GetMarker()->AssignValues(*s->GetMarker());
    GetLabel()->AssignValues(*s->GetLabel());
    GetChart()->AssignValues(*s->GetChart());
  }
  TGIS_ParamsSection::Assign(source);
}

// While a shape is attached, assignment lands in that shape's own copy, made on first use, and
// this section stays unchanged.
void TGIS_ParamsSectionVector::Assign(TGIS_ParamsAbstract& source) {
  TGIS_ParamsSectionVector* target = Shape ? ShapeSection() : this;
  target->AssignValues(source);
}

// Base keys come first, then Query with its present text as default, then each parameter kind in a
// fixed order, all from the same selected Ini section; a kind not yet created is created by its
// getter and then read.
void TGIS_ParamsSectionVector::LoadFromIni(TGIS_Ini& ini) {
  TGIS_ParamsSection::LoadFromIni(ini);
  TGIS_ParamsKeys keys(ini, false, "");
  keys.Text("Query", GetQuery(), [this](const std::string& v) { SetQuery(v); });
  GetRender()->LoadFromIni(ini);
  GetLine()->LoadFromIni(ini);
  GetArea()->LoadFromIni(ini);
  GetMarker()->LoadFromIni(ini);
  GetLabel()->LoadFromIni(ini);
  GetChart()->LoadFromIni(ini);
}

// Mirrors the load order; Query gets no setter because nothing is read back while saving.
void TGIS_ParamsSectionVector::SaveToIni(TGIS_Ini& ini) {
  TGIS_ParamsSection::SaveToIni(ini);
  TGIS_ParamsKeys keys(ini, true, "");
  keys.Text("Query", GetQuery(), nullptr);
  GetRender()->SaveToIni(ini);
  GetLine()->SaveToIni(ini);
  GetArea()->SaveToIni(ini);
  GetMarker()->SaveToIni(ini);
  GetLabel()->SaveToIni(ini);
  GetChart()->SaveToIni(ini);
}

// ---------------------------------------------------------------------------
// The section list

TGIS_ParamsList::TGIS_ParamsList(TGIS_ParamsSectionVector** currentTarget) : currentTarget_(currentTarget) {}

// Sections are destroyed from the last to the first.
TGIS_ParamsList::~TGIS_ParamsList() {
  while (!items_.empty()) items_.pop_back();
}

// Item 0 is the default section every other item is copied from, so each operation that needs it
// stops on an empty list.
void TGIS_ParamsList::AssertFilled() const {
  if (items_.empty()) AssertionFailure();
}

// An index outside the list is ignored without error and keeps the old selection; a valid one also
// updates the caller's current-target pointer, which becomes null when the item is not a vector
// section.
void TGIS_ParamsList::SetSelected(std::int32_t index) {
  AssertFilled();
  if (index < 0 || index >= Count()) return;
  selected_ = index;
  if (currentTarget_)
    *currentTarget_ = dynamic_cast<TGIS_ParamsSectionVector*>(items_[static_cast<std::size_t>(index)].get());
}

// A bad index throws std::out_of_range. Shape is cleared on the item so that edits through it
// reach the list's own section rather than a shape's copy.
TGIS_ParamsSection* TGIS_ParamsList::GetItem(std::int32_t index) {
  AssertFilled();
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  TGIS_ParamsSection* section = items_[static_cast<std::size_t>(index)].get();
  section->Shape = nullptr;
  return section;
}

// Null when the item is a plain section rather than a vector one.
TGIS_ParamsSectionVector* TGIS_ParamsList::GetVectorItem(std::int32_t index) {
  return dynamic_cast<TGIS_ParamsSectionVector*>(GetItem(index));
}

std::int32_t TGIS_ParamsList::GetChangeCount() const {
  std::uint32_t sum = 0;  // wraps rather than overflows; only compared for change
  for (const auto& section : items_) sum += static_cast<std::uint32_t>(section->ChangeCount());
  return static_cast<std::int32_t>(sum);
}

// Copies are taken through GetItem, so each source section also has its Shape cleared; afterwards
// item 0 is selected, and an empty source raises the assertion there.
void TGIS_ParamsList::Assign(TGIS_ParamsList& source) {
  // Copies are made before the own sections go, so a list may be assigned to itself.
  std::vector<std::unique_ptr<TGIS_ParamsSection>> copies;
  for (std::int32_t i = 0; i < source.Count(); ++i)
    copies.push_back(source.GetItem(i)->CreateCopyAs<TGIS_ParamsSection>());
  while (!items_.empty()) items_.pop_back();
  items_ = std::move(copies);
  SetSelected(0);
}

// Only an empty list may take its default section; a second call raises the assertion.
void TGIS_ParamsList::AddDefault(std::unique_ptr<TGIS_ParamsSection> section) {
  if (!items_.empty()) AssertionFailure();
  items_.push_back(std::move(section));
  SetSelected(0);
}

// Keeps only item 0 and selects it.
void TGIS_ParamsList::ResetToDefault() {
  while (items_.size() > 1) items_.pop_back();
  SetSelected(0);
}

// A new item is a copy of item 0, not of the selected one, and becomes the selection.
void TGIS_ParamsList::Add() {
  AssertFilled();
  items_.push_back(items_.front()->CreateCopyAs<TGIS_ParamsSection>());
  SetSelected(Count() - 1);
}

// Item 0 cannot be deleted, so with selection 0 nothing happens; after a deletion item 0 is
// selected again.
void TGIS_ParamsList::DeleteSelected() {
  AssertFilled();
  if (selected_ <= 0) return;
  items_.erase(items_.begin() + selected_);
  SetSelected(0);
}

// Ini section 0 always feeds item 0. The first extra Ini section drops the list's old extras, and
// each extra section adds a copy of the just-loaded item 0 and loads over it: a file with sections
// 0, 1 and 2 gives three items, while one with only section 0 leaves existing extras in place.
void TGIS_ParamsList::LoadFromIni(TGIS_Ini& ini) {
  ini.SelectSection(0);
  GetItem(0)->LoadFromIni(ini);
  for (std::int32_t i = 1; ini.SelectSection(i); ++i) {
    if (i == 1) ResetToDefault();
    Add();
    // Add has just selected the new item, so selected_ names it.
    GetItem(selected_)->LoadFromIni(ini);
  }
}

// Extra sections are cleared first so a list shorter than the one last saved leaves no stale
// sections; Ini section i receives item i.
void TGIS_ParamsList::SaveToIni(TGIS_Ini& ini) {
  ini.ClearExtraSections();
  for (std::int32_t i = 0; i < Count(); ++i) {
    ini.SelectSection(i);
    GetItem(i)->SaveToIni(ini);
  }
}
