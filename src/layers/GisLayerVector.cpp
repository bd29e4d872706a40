/*
 * Implements the generic vector layer that keeps new and edited shapes in memory and finds them by
 * extent, query and index. Shapes is searched with a binary search on uid, so it must stay in
 * ascending uid order; Fields holds each field's stored name and size beside the pending New*
 * values and the export name. Every search starts in StartMemorySearch, which sets the shared
 * search extent, query text and cursors, and then goes on either by scanning Shapes or by taking
 * uids from the R-tree and looking them up in memory; FindFirst must come before FindNext.
 * currentShape_ follows the last shape returned, so value reads for it skip the uid lookup.
 */
#include "GisLayerVector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "GisIni.h"
#include "GisLayerViewer.h"
#include "GisParams.h"
#include "GisResource.h"
#include "GisRTree.h"

namespace {

// Starting distance for LocateEx and its limit for a polygon that does not hold the point; being
// near the largest double, any real distance is smaller.
constexpr double kNoDistance = 1.7e308;

// How many shapes ahead a sequential search asks memory for a shape's
// object, and for its header and points (which need the object first).
constexpr std::int32_t kObjectsAhead = 8;
constexpr std::int32_t kDataAhead = 4;

// Field names match ignoring case through the SQL text comparison, so "Name" and "NAME" count as
// one field everywhere below.
bool SameNameNoCase(const std::string& a, const std::string& b) { return GisSqlCompareTextNoCase(a, b) == 0; }

// Byte lengths of the UTF-8 characters of a text (a stray byte counts as one
// character), so that names are cut and tested per character.
std::vector<std::string> SplitCharacters(const std::string& text) {
  std::vector<std::string> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    // Lead bytes F0-F7 start four-byte characters, E0-EF three-byte and C0-DF two-byte ones; F8-FF
    // and every other byte stand alone.
    if (lead >= 0xF0 && lead < 0xF8) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = lead < 0xF0 ? 3 : 1;
    } else if (lead >= 0xC0) {
      len = 2;
    }
    if (i + len > text.size()) len = 1;
    // A character that runs past the end of the text, or whose following bytes are not all
    // 10xxxxxx, shrinks to its lead byte: C3 A9 stays one character, while C3 followed by 'a'
    // gives two.
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
    chars.push_back(text.substr(i, len));
    i += len;
  }
  return chars;
}

// Takes at most count characters; a count beyond the list just joins all of them.
std::string JoinCharacters(const std::vector<std::string>& chars, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < chars.size(); ++i) out += chars[i];
  return out;
}

bool IsAsciiLetter(const std::string& c) {
  return c.size() == 1 && ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}
bool IsAsciiDigit(const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; }

// The cut name with blanks and control characters trimmed at both ends.
std::vector<std::string> TrimCharacters(std::vector<std::string> chars) {
  // Only single-byte characters at or below the space count as blank, so a multibyte character is
  // never trimmed.
  auto blank = [](const std::string& c) { return c.size() == 1 && static_cast<unsigned char>(c[0]) <= ' '; };
  while (!chars.empty() && blank(chars.back())) chars.pop_back();
  std::size_t first = 0;
  while (first < chars.size() && blank(chars[first])) ++first;
  chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(first));
  return chars;
}

// Upper-case hex, zero-padded to the given width: 10 with two digits gives "0A", 255 with three
// gives "0FF".
std::string HexCounter(std::int32_t counter, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(counter));
  return buf;
}

// The z-component of the 2D cross product; its sign tells on which side b lies from a, and zero
// means they are parallel.
double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle and the layer base
// ---------------------------------------------------------------------------

TGIS_LayerVector::TGIS_LayerVector()
    : BackupLine(std::make_unique<TGIS_ParamsLine>()),
      BackupArea(std::make_unique<TGIS_ParamsArea>()),
      BackupMarker(std::make_unique<TGIS_ParamsMarker>()),
      BackupLabel(std::make_unique<TGIS_ParamsLabel>()),
      BackupChart(std::make_unique<TGIS_ParamsChart>()) {
  // The params list is made only when absent and bound to Params, and it gets a default vector
  // section only when empty, so a derived class that set either up first keeps its own.
  if (!ParamsList) ParamsList = std::make_unique<TGIS_ParamsList>(&Params);
  if (ParamsList->Count() == 0) ParamsList->AddDefault(std::make_unique<TGIS_ParamsSectionVector>());
  IsModified = false;
}

TGIS_LayerVector::~TGIS_LayerVector() {
  if (rtree_) {
    // An index of unsaved data is left marked open, so that it is rebuilt.
    // One that cannot be written stays as the disk has it (marked changed
    // since its first change), which rebuilds it too.
    try {
      rtree_->SetClosedState(!TGIS_LayerVector::MustSave());
    } catch (...) {
    }
    rtree_.reset();
  }
  useRTree_ = false;
  currentShape_ = nullptr;
  // Shapes go before the layer's base so that none outlives what it points to.
  Shapes.clear();
  Fields.clear();
}

void TGIS_LayerVector::Setup() {
  TGIS_LayerAbstract::Setup();
  SupportedTypes = GIS_SHAPE_TYPES_ALL;
  FileInfo = "Generic Vector Layer";
}

void TGIS_LayerVector::AfterSetup() {
  // An index file already on disk turns the index on; otherwise the viewer's setting decides.
  // SetUseRTree does nothing without a viewer, so a layer outside a viewer gets no index here even
  // when the file exists.
  const std::string path = GetRTreePath();
  std::error_code ec;
  if (!path.empty() && std::filesystem::exists(path, ec)) {
    SetUseRTree(true);
  } else if (Viewer != nullptr) {
    SetUseRTree(Viewer->GetUseRTree());
  }
}

void TGIS_LayerVector::ReadConfigKeys(TGIS_Ini& ini) {
  TGIS_LayerAbstract::ReadConfigKeys(ini);
  // Each key is read with the current value as its default, so a key missing from the file leaves
  // that setting unchanged.
  Scope = ini.ReadString("Scope", Scope);
  ScopeExtent.XMin = ini.ReadFloat("ScopeExtent.XMin", ScopeExtent.XMin);
  ScopeExtent.XMax = ini.ReadFloat("ScopeExtent.XMax", ScopeExtent.XMax);
  ScopeExtent.YMin = ini.ReadFloat("ScopeExtent.YMin", ScopeExtent.YMin);
  ScopeExtent.YMax = ini.ReadFloat("ScopeExtent.YMax", ScopeExtent.YMax);
  JoinPrimary = ini.ReadString("JoinPrimary", JoinPrimary);
  JoinForeign = ini.ReadString("JoinForeign", JoinForeign);
}

void TGIS_LayerVector::WriteConfigKeys(TGIS_Ini& ini) {
  TGIS_LayerAbstract::WriteConfigKeys(ini);
  ini.WriteString("Scope", Scope);
  ini.WriteFloat("ScopeExtent.XMin", ScopeExtent.XMin);
  ini.WriteFloat("ScopeExtent.XMax", ScopeExtent.XMax);
  ini.WriteFloat("ScopeExtent.YMin", ScopeExtent.YMin);
  ini.WriteFloat("ScopeExtent.YMax", ScopeExtent.YMax);
  ini.WriteString("JoinPrimary", JoinPrimary);
  ini.WriteString("JoinForeign", JoinForeign);
}

void TGIS_LayerVector::RevertAll() {
  RevertShapes();
  // Walks backwards so that erasing an entry does not move the fields still to be visited.
  for (std::size_t i = Fields.size(); i-- > 0;) {
    TGIS_FieldInfo& f = *Fields[i];
    if (f.Saved) {
      f.Deleted = false;
      f.NewName = f.Name;
      f.NewWidth = f.Width;
      f.NewDecimal = f.Decimal;
    } else {
      // A field that was never saved exists only in memory and goes entirely; a saved one gets
      // back its stored name, width and decimals and loses any delete mark.
      Fields.erase(Fields.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// The layer must be saved when the base says so or when a field or shape change set IsModified
// here.
bool TGIS_LayerVector::MustSave() { return TGIS_LayerAbstract::MustSave() || IsModified; }

void TGIS_LayerVector::RecalcExtent() {
  // The lock is released on both paths: the catch unlocks and rethrows, so a failing shape leaves
  // the layer unlocked.
  Lock();
  try {
    TGIS_Extent ext = GisEmptyExtent();
    for (TGIS_Shape* s = FindFirst(GisWorldExtent()); s != nullptr; s = FindNext())
      ext = GisExtentUnion(ext, s->GetExtent());
    // With no shapes, or only empty ones, the union stays empty and the previous extent is kept.
    if (!GisExtentIsEmpty(ext)) SetExtent(ext);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

// ---------------------------------------------------------------------------
// Spatial index
// ---------------------------------------------------------------------------

void TGIS_LayerVector::SetUseRTree(bool on) {
  // Without a viewer there is nothing to report progress to, so the index is neither built nor
  // dropped.
  if (Viewer == nullptr) return;
  // Asking for the state the layer already has does nothing, so an open index is not rebuilt by a
  // second call.
  if (on == (rtree_ != nullptr)) return;
  useRTree_ = false;
  if (!on) {
    rtree_.reset();
    return;
  }
  IGIS_LayerViewer* viewer = Viewer;
  try {
    rtree_ = std::make_unique<TGIS_RTree>(GetRTreePath());
    useRTree_ = true;
    // An index with no file date is never compared with DataTime, so it is not emptied here.
    const std::optional<double> indexDate = rtree_->FileDate();
    if (indexDate && DataTime > *indexDate) {
      // An index older than the data is emptied and refilled; one that
      // cannot be emptied (another program holds it) would answer for the
      // old data, so it is not used.
      if (rtree_->IsReadOnly() && !rtree_->IsEmpty()) {
        useRTree_ = false;
        rtree_.reset();
        return;
      }
      rtree_->Reset();
    }
  } catch (...) {
    // A damaged, newer or unreadable index: the layer works without one.
    useRTree_ = false;
    rtree_.reset();
    return;
  }
  // Whatever the index work does to IsModified is undone at the end, so building an index alone
  // never makes the layer need saving.
  const bool wasModified = IsModified;
  viewer->BusyPrepare(this);
  try {
    if (rtree_->IsEmpty()) {
      const std::int32_t last = GetLastUid();
      // The whole layer goes in at once: its boxes are collected, then packed
      // and written in one pass (later edits go in one at a time).
      rtree_->BeginBulk(static_cast<std::size_t>(std::max(last, 0)));
      std::int32_t count = 0;
      for (TGIS_Shape* s = FindFirst(GisWorldExtent()); s != nullptr; s = FindNext()) {
        s->AddToRTree();
        if (!useRTree_) break;  // the index refused the entry (read-only)
        ++count;
        // Progress is reported on the 1st, 101st, 201st shape and so on, so the viewer is asked
        // about once per hundred entries.
        if (count % 100 == 1) {
          bool abort = false;
          viewer->BusyShake(this, s->Uid(), last, abort);
          if (abort) {
            // Switching the index off resets rtree_ and clears useRTree_, which also ends the loop
            // over shapes without points and skips EndBulk.
            SetUseRTree(false);
            break;
          }
        }
      }
      // Shapes without points are not found by a search, yet they must be in
      // the index to be kept in step once they get points.
      for (std::size_t i = 0; useRTree_ && i < Shapes.size(); ++i) {
        TGIS_Shape* s = Shapes[i].get();
        if (!s->IsDeleted && !s->IsInRTree()) s->AddToRTree();
      }
      try {
        if (rtree_) rtree_->EndBulk();
      } catch (const EGIS_Exception&) {
        SetUseRTree(false);  // an index that cannot be written is not used
      }
    } else {
      // An index that already has entries only needs the memory shapes brought up to date;
      // progress here is counted by position, on positions 0, 100, 200 and so on.
      const std::int32_t end = static_cast<std::int32_t>(Shapes.size()) - 1;
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(Shapes.size()); ++i) {
        Shapes[static_cast<std::size_t>(i)]->UpdateRTree();
        if ((i + 1) % 100 == 1) {
          bool abort = false;
          viewer->BusyShake(this, i, end, abort);
          if (abort) {
            SetUseRTree(false);
            break;
          }
        }
      }
    }
  } catch (...) {
    // The layer then works with what was built, or without the index.
  }
  viewer->BusyRelease(this);
  IsModified = wasModified;
}

// ---------------------------------------------------------------------------
// Record access
// ---------------------------------------------------------------------------

bool TGIS_LayerVector::FindMemoryShape(std::int32_t uid, std::int32_t& index) {
  // Binary search over the uid order of Shapes; when the uid is absent, index is where it would be
  // inserted: among uids 2, 5, 9 a search for 6 gives index 2 and false.
  const auto it = std::lower_bound(Shapes.begin(), Shapes.end(), uid,
                                   [](const std::unique_ptr<TGIS_Shape>& s, std::int32_t u) { return s->Uid() < u; });
  index = static_cast<std::int32_t>(it - Shapes.begin());
  return it != Shapes.end() && (*it)->Uid() == uid;
}

void TGIS_LayerVector::ReadFieldByUid(std::int32_t, const std::string&, Variant& value) { value = Variant(); }

void TGIS_LayerVector::ReadFieldValue(TGIS_Shape*, std::int32_t, Variant& value) { value = Variant(); }

TGIS_Shape* TGIS_LayerVector::GetShape(std::int32_t uid) {
  std::int32_t index = 0;
  // Only memory shapes are found; a miss also clears currentShape_, so a later value read for that
  // uid looks it up again.
  currentShape_ = FindMemoryShape(uid, index) ? Shapes[static_cast<std::size_t>(index)].get() : nullptr;
  return currentShape_;
}

// The last shape has the highest uid because of the uid order; 0 when the layer holds none.
std::int32_t TGIS_LayerVector::GetLastUid() { return Shapes.empty() ? 0 : Shapes.back()->Uid(); }

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

TGIS_FieldInfo* TGIS_LayerVector::FieldInfo(std::int32_t index) const {
  if (index < 0 || index >= FieldCount()) return nullptr;
  return Fields[static_cast<std::size_t>(index)].get();
}

std::int32_t TGIS_LayerVector::FindFieldIndex(const std::string& name) const {
  // An empty name never matches, even a field whose name is empty.
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (SameNameNoCase(Fields[i]->NewName, name)) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t TGIS_LayerVector::FindFieldIndexOriginal(const std::string& name) const {
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (SameNameNoCase(Fields[i]->Name, name)) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t TGIS_LayerVector::FindField(const std::string& name) {
  // The virtual names are checked first, so a file field called gis_uid cannot be reached by that
  // name.
  if (SameNameNoCase(name, "gis_uid")) return GIS_FIELD_ID_UID;
  if (SameNameNoCase(name, "gis_selected")) return GIS_FIELD_ID_SELECTED;
  if (SameNameNoCase(name, "gis_area")) return GIS_FIELD_ID_AREA;
  if (SameNameNoCase(name, "gis_length")) return GIS_FIELD_ID_LENGTH;
  // The stored name is tried before the current one, so after renaming A to B and C to A, "A"
  // still finds the first field.
  std::int32_t id = FindFieldOriginal(name);
  if (id >= 0) return id;
  id = FindFieldIndex(name);
  if (id >= 0) return id;
  return GIS_FIELD_ID_UNKNOWN;
}

std::int32_t TGIS_LayerVector::AddFieldFromFile(const std::string& name, TGIS_FieldType type, std::int32_t width,
                                                std::int32_t decimals, bool saved, std::int32_t binaryWidth) {
  // The duplicate test uses current names, so a field renamed away frees its old name for a new
  // field.
  if (FindFieldIndex(name) >= 0) throw EGIS_Exception(GIS_RS_ERR_FIELDEXIST, name);
  auto f = std::make_unique<TGIS_FieldInfo>();
  f->Deleted = false;
  f->Saved = saved;
  f->FieldType = type;
  f->Name = f->NewName = name;
  f->Width = f->NewWidth = width;
  f->Decimal = f->NewDecimal = decimals;
  f->BinaryWidth = binaryWidth;
  Fields.push_back(std::move(f));
  return FieldCount() - 1;
}

std::int32_t TGIS_LayerVector::AddField(const std::string& name, TGIS_FieldType type, std::int32_t width,
                                        std::int32_t decimals) {
  const std::int32_t index = AddFieldFromFile(name, type, width, decimals, false, 0);
  // Same as a field read from a file, but unsaved, so RevertAll removes it and the layer needs
  // saving.
  IsModified = true;
  return index;
}

void TGIS_LayerVector::ModifyField(const std::string& name, const std::string& newName, std::int32_t width,
                                   std::int32_t decimals) {
  const std::int32_t index = FindFieldIndex(name);
  if (index < 0) throw EGIS_Exception(GIS_RS_ERR_FIELDNOEXIST, name);
  TGIS_FieldInfo& f = *Fields[static_cast<std::size_t>(index)];
  // A new name equal to the old one apart from case is not applied: renaming "name" to "NAME"
  // leaves NewName as it was.
  if (!SameNameNoCase(newName, name)) {
    const std::int32_t other = FindFieldIndex(newName);
    if (other >= 0 && other != index) throw EGIS_Exception(GIS_RS_ERR_FIELDEXIST, newName);
    f.NewName = newName;
    IsModified = true;
  }
  // Width and decimals mark the layer modified only when they really change.
  if (f.NewWidth != width) {
    f.NewWidth = width;
    IsModified = true;
  }
  if (f.NewDecimal != decimals) {
    f.NewDecimal = decimals;
    IsModified = true;
  }
}

void TGIS_LayerVector::DeleteField(const std::string& name) {
  const std::int32_t index = FindFieldIndex(name);
  if (index < 0) throw EGIS_Exception(GIS_RS_ERR_FIELDNOEXIST, name);
  // The field is only marked; it keeps its place and index, and RevertAll clears the mark of a
  // saved field.
  Fields[static_cast<std::size_t>(index)]->Deleted = true;
  IsModified = true;
}

void TGIS_LayerVector::ImportStructure(TGIS_LayerVector& source) {
  // A copy of the list: importing from itself must not walk a list it grows.
  std::vector<TGIS_FieldInfo> fields;
  for (const auto& f : source.Fields) fields.push_back(*f);
  for (const TGIS_FieldInfo& f : fields) {
    // Hidden fields are not copied; a field already present under the same current name keeps its
    // own type and size.
    if (f.Hidden) continue;
    std::int32_t index = FindFieldIndex(f.NewName);
    if (index < 0) index = AddField(f.NewName, f.FieldType, f.NewWidth, f.NewDecimal);
    if (f.Deleted) Fields[static_cast<std::size_t>(index)]->Deleted = true;
  }
}

void TGIS_LayerVector::MakeExportFieldNames(std::int32_t maxLength, bool renameAll) {
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    TGIS_FieldInfo& f = *Fields[i];
    std::string name;
    // A saved, unrenamed field keeps its stored name unless all names are to be made anew.
    if (!renameAll && f.Saved && f.NewName == f.Name) {
      name = f.Name;
    } else {
      const std::vector<std::string> chars = SplitCharacters(f.NewName);
      const auto len = static_cast<std::int32_t>(chars.size());
      // The length cut to: at most maxLength, with 4 used when maxLength is below 5. For "ID" and
      // maxLength 10, len 2 gives a = 4; for a 17-character name a = 10.
      const std::int32_t a = maxLength < 5 ? std::min(len + 2, 4) : std::min(len + 2, maxLength);
      // Cuts to a characters, or to the whole name when it is shorter than a.
      std::vector<std::string> cut(chars.begin(), chars.begin() + std::min<std::ptrdiff_t>(a, len));
      cut = TrimCharacters(std::move(cut));
      if (cut.empty()) cut = SplitCharacters("FIELD");
      // The first character must be an ASCII letter or underscore and later ones letters, digits
      // or underscores: "Total Amou" becomes "Total_Amou", "2nd" becomes "Fnd".
      if (!IsAsciiLetter(cut[0]) && cut[0] != "_") cut[0] = "F";
      for (std::size_t k = 1; k < cut.size(); ++k)
        if (!IsAsciiLetter(cut[k]) && !IsAsciiDigit(cut[k]) && cut[k] != "_") cut[k] = "_";
      name = JoinCharacters(cut, cut.size());
      // Tests against the export names the other fields hold at that moment, ignoring case.
      auto taken = [&](const std::string& candidate) {
        for (std::size_t j = 0; j < Fields.size(); ++j)
          if (j != i && SameNameNoCase(Fields[j]->ExportName, candidate)) return true;
        return false;
      };
      const std::string base = name;
      const std::vector<std::string> baseChars = SplitCharacters(base);
      std::int32_t counter = 0;
      // On a clash a hex counter replaces the last two characters of the a-length cut:
      // "Total_Amou" becomes "Total_Am01", and "ID" (a = 4) becomes "ID01"; the counter grows
      // until the name is free.
      while (taken(name)) {
        ++counter;
        // Counters 1 to 254 take two hex digits (01..FE); from 255 on, three digits replace the
        // last three characters.
        if (counter <= 254) {
          name = JoinCharacters(baseChars, static_cast<std::size_t>(std::max(a - 2, 0))) + HexCounter(counter, 2);
        } else {
          name = JoinCharacters(baseChars, static_cast<std::size_t>(std::max(a - 3, 0))) + HexCounter(counter, 3);
        }
      }
    }
    // IsModified is set only when an export name actually changes.
    if (name != f.ExportName) {
      f.ExportName = name;
      IsModified = true;
    }
  }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

Variant TGIS_LayerVector::GetFieldValue(IGIS_Shape* shape, std::int32_t fieldId) {
  // The shape of the search in progress (a walk asks for each of its values)
  // is this layer's own, kept valid while it is current: no cast needed.
  TGIS_Shape* s = currentShape_ != nullptr && shape == currentShape_ ? currentShape_ : dynamic_cast<TGIS_Shape*>(shape);
  // Ids below zero and shapes of another kind give an empty value.
  if (s == nullptr || fieldId < 0) return Variant();
  switch (fieldId) {
    case GIS_FIELD_ID_UID:
      return Variant(static_cast<int>(s->Uid()));
    case GIS_FIELD_ID_SELECTED:
      return Variant(s->IsSelected);
    case GIS_FIELD_ID_AREA:
      return Variant(s->Area());
    case GIS_FIELD_ID_LENGTH:
      return Variant(s->Length());
    default:
      break;
  }
  // The virtual ids are answered by the switch above, before this test.
  if (fieldId >= GIS_FIELD_ID_JOINED) return Variant();  // no joined table here
  const TGIS_VariantList* edited = s->EditedValues();
  // An edited value wins only when it is not empty; an empty slot falls through to the stored one.
  if (edited != nullptr && fieldId < edited->Count()) {
    Variant v = edited->GetValue(fieldId);
    if (!v.IsEmpty()) return v;
  }
  // One result object on every way out, built in the caller's place.
  Variant value;
  try {
    // A failing read gives an empty value instead of an exception, so one bad record does not stop
    // a query over the layer.
    ReadFieldValue(s, fieldId, value);
  } catch (...) {
    value = Variant();
  }
  return value;
}

namespace {
// A shape's value of a named field, by its current name: the virtual fields,
// an edited value, else the stored one for a field present in the file.
Variant ShapeFieldValue(TGIS_LayerVector& layer, TGIS_Shape& shape, const std::string& name, bool orDefault) {
  // Virtual and joined ids go to GetFieldValue; other names are resolved by current name below.
  const std::int32_t id = layer.FindField(name);
  if (id >= GIS_FIELD_ID_JOINED) return layer.GetFieldValue(&shape, id);
  const std::int32_t index = layer.FindFieldIndex(name);
  if (index < 0) return Variant();
  Variant value;
  const TGIS_VariantList* edited = shape.EditedValues();
  if (edited != nullptr && index < edited->Count()) value = edited->GetValue(index);
  const TGIS_FieldInfo* info = layer.FieldInfo(index);
  // The stored value is read by the field's stored name, as the file knows it, and only for a
  // saved field; a field added since has no stored value.
  if (value.IsEmpty() && info->Saved) {
    try {
      layer.ReadFieldByUid(shape.Uid(), info->Name, value);
    } catch (...) {
      value = Variant();
    }
  }
  // For the default variant, a missing or null value becomes the default of the field's type.
  if (orDefault && (value.IsEmpty() || value.IsNull())) GisFieldDefaultValue(info->FieldType, value);
  return value;
}
}  // namespace

void TGIS_LayerVector::GetFieldByUid(std::int32_t uid, const std::string& name, Variant& value) {
  // The shape of the running search is reused without a lookup; otherwise GetShape finds it in
  // memory and makes it current.
  TGIS_Shape* s = (currentShape_ != nullptr && currentShape_->Uid() == uid) ? currentShape_ : GetShape(uid);
  value = s != nullptr ? ShapeFieldValue(*this, *s, name, false) : Variant();
}

void TGIS_LayerVector::GetFieldOrDefaultByUid(std::int32_t uid, const std::string& name, Variant& value) {
  TGIS_Shape* s = (currentShape_ != nullptr && currentShape_->Uid() == uid) ? currentShape_ : GetShape(uid);
  value = s != nullptr ? ShapeFieldValue(*this, *s, name, true) : Variant();
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

TGIS_ShapeType TGIS_LayerVector::GetDefaultShapeType() const {
  // An explicit default wins; otherwise the first supported type in the order point, multipoint,
  // arc, polygon: a layer for arcs and polygons gives arc.
  if (DefaultShapeType != gisShapeTypeUnknown) return DefaultShapeType;
  for (TGIS_ShapeType t : {gisShapeTypePoint, gisShapeTypeMultiPoint, gisShapeTypeArc, gisShapeTypePolygon})
    if ((SupportedTypes & GisShapeTypeBit(t)) != 0) return t;
  return gisShapeTypeUnknown;
}

void TGIS_LayerVector::SetDefaultShapeType(TGIS_ShapeType type) {
  // Only types whose bit fits the 32-bit mask and is supported are taken; any other request is
  // ignored silently.
  if (type < 32 && (SupportedTypes & GisShapeTypeBit(type)) != 0) DefaultShapeType = type;
}

TGIS_Shape* TGIS_LayerVector::CreateShape(TGIS_ShapeType type) {
  if (type == gisShapeTypeUnknown) type = GetDefaultShapeType();
  // After the default is filled in, a type outside point..polygon or not supported gives no shape.
  if (type < gisShapeTypePoint || type > gisShapeTypePolygon) return nullptr;
  if ((SupportedTypes & GisShapeTypeBit(type)) == 0) return nullptr;
  std::unique_ptr<TGIS_Shape> shape = GisCreateShape(type, this, GetNewUid());
  if (!shape) return nullptr;
  shape->IsNewShape = true;
  shape->IsEditable = true;
  TGIS_Shape* raw = shape.get();
  // The new shape goes at the end; FindMemoryShape finds it only while uids there stay ascending.
  Shapes.push_back(std::move(shape));
  if (GetUseRTree() && rtree_) raw->AddToRTree();
  raw->SetModified();
  return raw;
}

TGIS_Shape* TGIS_LayerVector::AddShape(TGIS_Shape* source, bool copyAttributes) {
  if (source == nullptr) return nullptr;
  std::unique_ptr<TGIS_Shape> shape = GisCreateShape(source->ShapeType(), this, GetNewUid());
  if (!shape) return nullptr;
  shape->CopyGeometry(source);
  shape->IsNewShape = true;
  shape->IsEditable = true;
  TGIS_Shape* raw = shape.get();
  Shapes.push_back(std::move(shape));
  if (GetUseRTree() && rtree_) raw->AddToRTree();
  raw->SetModified();
  if (!raw->IsEmpty()) {
    const TGIS_Extent ext = raw->GetExtent();
    // A shape with points widens the layer extent to take it in; an empty one leaves the extent
    // unchanged.
    if (!GisExtentsEqual(ext, Extent)) SetExtent(GisExtentUnion(Extent, ext));
  }
  if (copyAttributes && source->Layer() != nullptr) {
    // The source's fields are added first so that CopyFields has a field for every value it
    // copies.
    ImportStructure(*source->Layer());
    raw->CopyFields(source);
  }
  return raw;
}

void TGIS_LayerVector::InsertShape(std::int32_t index, std::unique_ptr<TGIS_Shape> shape) {
  // An out-of-range index is clamped: -3 inserts at the front, one past the end appends. With
  // seqIndex_ 5, an insert at 2 makes it 6, so the scan neither repeats nor skips a shape.
  index = std::clamp(index, 0, static_cast<std::int32_t>(Shapes.size()));
  Shapes.insert(Shapes.begin() + index, std::move(shape));
  // The scan goes on with the shape it would have read next. The in-memory
  // cursor is the caller's to move (MakeEditable moves it, and puts it on the
  // copy when the search stood on the stored shape).
  if (index < seqIndex_) ++seqIndex_;
}

TGIS_Shape* TGIS_LayerVector::GetEditedShape(TGIS_Shape* shape) {
  if (shape == nullptr) return nullptr;
  std::int32_t index = 0;
  // The memory version of a shape with the same uid, or the given shape itself when memory has
  // none.
  return FindMemoryShape(shape->Uid(), index) ? Shapes[static_cast<std::size_t>(index)].get() : shape;
}

void TGIS_LayerVector::DeleteShape(std::int32_t uid) {
  TGIS_Shape* s = GetShape(uid);
  if (s == nullptr) return;
  // Deleting goes through the editable copy, so the deletion is kept as a change to save.
  TGIS_Shape* editable = s->MakeEditable();
  if (editable != nullptr) editable->Delete();
}

void TGIS_LayerVector::RevertShape(std::int32_t uid) {
  std::int32_t index = 0;
  if (!FindMemoryShape(uid, index)) return;
  TGIS_Shape* s = Shapes[static_cast<std::size_t>(index)].get();
  // The memory copy is deleted before removal so that its entry leaves the index.
  if (GetUseRTree() && rtree_ && !s->IsDeleted) s->Delete();  // takes its entry out of the index
  if (currentShape_ == s) currentShape_ = nullptr;
  Shapes.erase(Shapes.begin() + index);
  // Both cursors move back by one when the removed shape lay before them, so neither skips the
  // next shape.
  if (index < memoryCursor_) --memoryCursor_;
  if (index < seqIndex_) --seqIndex_;
  // A shape with the same uid still found after the removal is put back into the index.
  TGIS_Shape* stored = GetShape(uid);
  if (stored != nullptr && GetUseRTree() && rtree_) stored->AddToRTree();
}

void TGIS_LayerVector::RevertShapes() {
  for (std::size_t i = Shapes.size(); i-- > 0;) {
    // A removal may shorten the list more than by one, so a position now past its end is skipped.
    if (i >= Shapes.size()) continue;
    RevertShape(Shapes[i]->Uid());
  }
  // Whatever the loop left is dropped, and both cursors start again from the front.
  Shapes.clear();
  currentShape_ = nullptr;
  memoryCursor_ = 0;
  seqIndex_ = 0;
}

void TGIS_LayerVector::DeselectShape(std::int32_t uid) {
  TGIS_Shape* s = GetShape(uid);
  if (s == nullptr) return;
  s->IsSelected = false;
  s->Invalidate(false);
}

void TGIS_LayerVector::DeselectAll() {
  for (const auto& s : Shapes) {
    if (!s->IsSelected) continue;
    // Only shapes that were selected are repainted.
    s->IsSelected = false;
    s->Invalidate(false);
  }
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

void TGIS_LayerVector::StartMemorySearch(const TGIS_Extent& extent, const std::string& query,
                                         TGIS_Shape* relationShape, const std::string& relationPattern,
                                         bool skipDeleted) {
  // An empty extent stays empty: cut to ScopeExtent it would become the
  // "no overlap" point at the origin and find what lies there.
  const bool cut = !GisExtentIsEmpty(ScopeExtent) && !GisExtentIsEmpty(extent);
  // The search window is cut to ScopeExtent when both are set, so the scope also limits searches
  // by extent.
  TGIS_Extent ext = cut ? GisExtentIntersection(extent, ScopeExtent) : extent;
  // Widened by a ten-billionth of its larger side, so shapes on its border still overlap: 0..100
  // by 0..50 grows by 1e-8 on each side, and a single point by 1e-10.
  double d = std::max(std::fabs(ext.YMax - ext.YMin), std::fabs(ext.XMax - ext.XMin)) / 1e10;
  if (d == 0) d = 1e-10;
  searchExtent_ = GisMakeExtent(ext.XMin - d, ext.YMin - d, ext.XMax + d, ext.YMax + d);

  // The scope query and the caller's are joined: Scope "A" and query "B" give "(A) AND (B)";
  // either alone is used as it is.
  if (Scope.empty()) {
    searchQueryText_ = query;
  } else if (query.empty()) {
    searchQueryText_ = Scope;
  } else {
    searchQueryText_ = "(" + Scope + ") AND (" + query + ")";
  }
  SearchQuery.Prepare(searchQueryText_);

  relationShape_ = relationShape;
  relationPattern_ = relationPattern;
  skipDeleted_ = skipDeleted;

  // The memory cursor starts at the first new shape, or at the end when there is none.
  memoryCursor_ = static_cast<std::int32_t>(Shapes.size());
  for (std::size_t i = 0; i < Shapes.size(); ++i) {
    if (Shapes[i]->IsNewShape) {
      memoryCursor_ = static_cast<std::int32_t>(i);
      break;
    }
  }
}

void TGIS_LayerVector::NextMemoryShape() {
  // The cursor stops at the end, so further calls leave it there.
  if (memoryCursor_ < static_cast<std::int32_t>(Shapes.size())) ++memoryCursor_;
}

bool TGIS_LayerVector::IsMemorySearchEof() { return memoryCursor_ >= static_cast<std::int32_t>(Shapes.size()); }

TGIS_Shape* TGIS_LayerVector::GetMemoryShape() {
  if (memoryCursor_ < 0 || IsMemorySearchEof()) return nullptr;
  return Shapes[static_cast<std::size_t>(memoryCursor_)].get();
}

bool TGIS_LayerVector::IsShapeVisible(TGIS_Shape* shape, const TGIS_Extent& extent) {
  // A shape without points, or an empty window, is never visible.
  if (shape == nullptr || shape->IsEmpty()) return false;
  if (GisExtentIsEmpty(extent)) return false;
  if (Viewer == nullptr) {
    // Without a viewer, viewer coordinates are the layer's own: the box decides.
    return GisExtentsOverlap(shape->GetExtent(), extent);
  }
  if (!GisExtentsOverlap(shape->GetVisibleExtent(), extent)) return false;
  // Outside painting, and for points, the box test decides alone.
  if (!Viewer->IsPainting() || shape->ShapeType() == gisShapeTypePoint) return true;
  const std::int32_t smartSize = shape->GetSmartSize();
  if (smartSize == 0) return true;
  const TGIS_Extent pe = shape->GetProjectedExtent();
  // While painting, a shape whose projected width plus height in pixels is not above its smart
  // size is skipped: 0.002 units at zoom 1000 make 2 pixels, hidden under a smart size of 5
  // pixels.
  return ((pe.XMax - pe.XMin) + (pe.YMax - pe.YMin)) * Viewer->GetZoom() > Viewer->TwipsToPixels(smartSize);
}

bool TGIS_LayerVector::QueryHolds(TGIS_SqlQuery& query, TGIS_Shape* shape) {
  return query.ExecuteAsBoolean(
      shape, false, [this](IGIS_Shape* s, std::int32_t id) { return GetFieldValue(s, id); },
      [this](const std::string& name) { return FindField(name); });
}

std::int32_t TGIS_LayerVector::NextSectionFor(TGIS_Shape* shape, std::int32_t from, bool& noQuery) {
  // Walks down from the given section and returns the first whose query is empty or holds for the
  // shape; -1 when none does. noQuery tells whether the returned section had no query; sections of
  // another kind are passed over.
  for (std::int32_t i = std::min(from, static_cast<std::int32_t>(ApplicableSections.size()) - 1); i >= 0; --i) {
    auto* section = dynamic_cast<TGIS_ParamsSectionVector*>(ApplicableSections[static_cast<std::size_t>(i)]);
    if (section == nullptr) continue;
    TGIS_SqlQuery* q = section->Query();
    noQuery = q == nullptr || q->QueryText().empty();
    // A section without a query takes every shape.
    if (noQuery || QueryHolds(*q, shape)) return i;
  }
  return -1;
}

bool TGIS_LayerVector::MatchesSearch(TGIS_Shape* shape) {
  if (shape == nullptr) return false;
  if (!IsShapeVisible(shape, searchExtent_)) return false;
  if (!searchQueryText_.empty()) {
    if (!QueryHolds(SearchQuery, shape)) return false;
  }
  // The relation test belongs to a topology service this system does not
  // have; searches behave as if no relation shape were given.
  return true;
}

TGIS_Shape* TGIS_LayerVector::FindFirstSequential(const TGIS_Extent& extent, const std::string& query,
                                                  TGIS_Shape* relationShape, const std::string& relationPattern,
                                                  bool skipDeleted) {
  StartMemorySearch(extent, query, relationShape, relationPattern, skipDeleted);
  // The sequential cursor restarts at the first memory shape on every FindFirstSequential.
  seqIndex_ = 0;
  seqEof_ = false;
  return FindNextSequential();
}

TGIS_Shape* TGIS_LayerVector::FindNextSequential() {
  const auto count = static_cast<std::int32_t>(Shapes.size());
  while (!seqEof_ && seqIndex_ < count) {
    // The shapes a few steps ahead are asked of memory now, so that their
    // objects, and then their headers and points, are at hand when their
    // turn comes: the shapes lie apart in memory and are each read once.
    if (seqIndex_ + kObjectsAhead < count) {
      const auto* ahead = reinterpret_cast<const char*>(Shapes[static_cast<std::size_t>(seqIndex_ + kObjectsAhead)].get());
      for (std::size_t at = 0; at < sizeof(TGIS_Shape); at += 64) __builtin_prefetch(ahead + at);
    }
    if (seqIndex_ + kDataAhead < count) Shapes[static_cast<std::size_t>(seqIndex_ + kDataAhead)]->PrefetchData();
    TGIS_Shape* s = Shapes[static_cast<std::size_t>(seqIndex_++)].get();
    // A deleted shape is passed over only when the search was started with skipDeleted.
    if (skipDeleted_ && s->IsDeleted) continue;
    if (MatchesSearch(s)) {
      currentShape_ = s;
      return s;
    }
  }
  // Once the list is exhausted the scan stays at its end until the next FindFirstSequential.
  seqEof_ = true;
  return nullptr;
}

bool TGIS_LayerVector::IsFindEof() { return seqEof_; }

TGIS_Shape* TGIS_LayerVector::FindFirst(const TGIS_Extent& extent, const std::string& query,
                                        TGIS_Shape* relationShape, const std::string& relationPattern,
                                        bool skipDeleted) {
  StartMemorySearch(extent, query, relationShape, relationPattern, skipDeleted);
  searchRTree_ = false;
  // The index is only considered for a real window: an empty or world extent always scans.
  if (!GisExtentIsEmpty(extent) && !GisIsWorldExtent(extent) && rtree_ && GetUseRTree()) {
    // Both areas in layer units: the window converted from the viewer against
    // the layer's own extent (a window in metres against a layer in degrees
    // would otherwise never look small).
    const TGIS_Extent layerWindow = ExtentFromViewer(extent);
    // The index is used when the window covers under a sixteenth of the layer's area: in a 100 by
    // 100 layer (10000) a 20 by 20 window (400 < 625) uses it, while 30 by 30 (900) scans.
    searchRTree_ = GisExtentArea(layerWindow) < GisExtentArea(Extent) / 16;
  }
  if (!searchRTree_) {
    TGIS_Shape* s = FindFirstSequential(extent, query, relationShape, relationPattern, skipDeleted);
    // A format layer's sequential search may start its own; the index stays unused.
    return s;
  }
  // The index is asked for the whole search extent (cut to ScopeExtent and
  // widened), so that it offers every shape the scan would accept.
  searchLayerExtent_ = ExtentFromViewer(searchExtent_);
  std::int32_t uid = -1;
  try {
    // -1 as the starting uid asks for the first entry of the window; -1 back means none.
    uid = rtree_->SearchFirst(searchLayerExtent_, -1);
  } catch (const EGIS_Exception&) {
    // The index file was found damaged (another program writing a shared
    // one): the layer goes on without it, and this search scans.
    SetUseRTree(false);
    searchRTree_ = false;
    return FindFirstSequential(extent, query, relationShape, relationPattern, skipDeleted);
  }
  return NextFromRTree(uid);
}

TGIS_Shape* TGIS_LayerVector::NextFromRTree(std::int32_t uid) {
  while (uid != -1 && rtree_) {
    // The index only supplies uids: each is looked up in memory and checked against the full
    // search, so entries with no memory shape are passed over.
    TGIS_Shape* s = GetShape(uid);
    if (s != nullptr && !(skipDeleted_ && s->IsDeleted) && MatchesSearch(s)) {
      currentShape_ = s;
      return s;
    }
    uid = rtree_->SearchNext();
  }
  currentShape_ = nullptr;
  return nullptr;
}

TGIS_Shape* TGIS_LayerVector::FindNext() {
  if (searchRTree_) {
    if (!rtree_) return nullptr;  // the index was switched off during the search
    return NextFromRTree(rtree_->SearchNext());
  }
  if (IsFindEof()) return nullptr;
  return FindNextSequential();
}

// ---------------------------------------------------------------------------
// Locate
// ---------------------------------------------------------------------------

TGIS_Shape* TGIS_LayerVector::Locate(const TGIS_Point& p, bool visibleOnly, double precision) {
  double distance = 0;
  std::int32_t part = 0;
  TGIS_Point nearest;
  return LocateEx(p, -1, precision, distance, part, nearest, visibleOnly);
}

TGIS_Shape* TGIS_LayerVector::LocateEx(const TGIS_Point& p, std::int32_t skipUid, double precision,
                                       double& distance, std::int32_t& part, TGIS_Point& nearest, bool visibleOnly) {
  // Outputs are set up front so that a failed locate reports no distance, part -1 and the point
  // itself.
  distance = kNoDistance;
  part = -1;
  nearest = p;
  std::int32_t bestUid = -1;

  if (visibleOnly) {
    // Sections are chosen for the current scale first; if none of them is visible, nothing can be
    // located.
    SelectSectionsForScale(std::string());
    bool anyVisible = false;
    for (TGIS_ParamsSection* section : ApplicableSections)
      if (section != nullptr && section->Visible()) anyVisible = true;
    if (!anyVisible) return nullptr;
  }

  const TGIS_Extent window = GisMakeExtent(p.X - precision, p.Y - precision, p.X + precision, p.Y + precision);
  for (TGIS_Shape* s = FindFirst(window, std::string(), nullptr, std::string(), true); s != nullptr;
       s = FindNext()) {
    // Hidden shapes are passed over only when visible shapes alone are wanted.
    if (visibleOnly && s->IsHidden) continue;
    double limit = precision;
    if (s->ShapeType() == gisShapeTypePolygon && !GisPointInPolygon(*s, p, -1)) limit = kNoDistance;

    if (visibleOnly) {
      bool counts = false;
      const auto n = static_cast<std::int32_t>(ApplicableSections.size());
      bool noQuery = false;
      // Tries the matching sections from the top down until one is visible; each one tried is
      // selected, so the last selection stays in force after the loop.
      for (std::int32_t i = NextSectionFor(s, n - 1, noQuery); i >= 0; i = NextSectionFor(s, i - 1, noQuery)) {
        auto* section = static_cast<TGIS_ParamsSectionVector*>(ApplicableSections[static_cast<std::size_t>(i)]);
        SelectSection(i);
        if (section->Visible()) {
          counts = true;
          break;
        }
        // With one section and no query there is no other section to try.
        if (n == 1 && noQuery) break;
      }
      if (!counts) continue;
    }

    for (std::int32_t i = 0; i < s->GetNumParts(); ++i) {
      TGIS_Point np = p;
      const double d = s->DistanceToPart(p, i, np, limit);
      // The skipped uid is still measured but never taken; a later part or shape replaces the best
      // only when strictly closer, so on a tie the first found stays.
      if (s->Uid() != skipUid && d < distance) {
        bestUid = s->Uid();
        part = i;
        nearest = np;
        distance = d;
      }
    }
  }
  // The nearest shape counts only when within the precision, taken as absolute.
  if (bestUid >= 0 && std::fabs(precision) >= distance) return GetShape(bestUid);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Generic import
// ---------------------------------------------------------------------------

void TGIS_LayerVector::Build(const std::string& path, const TGIS_Extent& extent, TGIS_ShapeType) {
  // The generic layer has no file to build: it only takes the extent and path.
  SetExtent(extent);
  SetPath(path);
}

void TGIS_LayerVector::ImportLayer(TGIS_LayerVector* source, const TGIS_Extent& extent, TGIS_ShapeType type,
                                   const std::string& query, bool clip) {
  // A layer copied into itself would first drop its own new shapes and then
  // grow while it is read.
  if (source == nullptr || source == this) return;
  // Taken before reading begins, as the total reported with progress.
  const std::int32_t total = source->GetLastUid();
  // This layer's own unsaved shapes and fields are dropped before the source's structure comes in.
  RevertAll();
  ImportStructure(*source);

  // The source's Scope is off while it is read and back afterwards, whatever happens.
  struct Restore {
    TGIS_LayerVector* layer;
    std::string scope;
    IGIS_LayerViewer* viewer;
    ~Restore() {
      layer->Scope = scope;
      if (viewer != nullptr) viewer->BusyRelease(layer);
    }
  };
  IGIS_LayerViewer* viewer = source->Viewer;
  // Busy state is prepared only with a viewer, and the Restore object releases it only then.
  if (viewer != nullptr) viewer->BusyPrepare(source);
  Restore restore{source, source->Scope, viewer};
  source->Scope.clear();

  std::int32_t count = 0;
  bool abort = false;
  for (TGIS_Shape* s = source->FindFirstSequential(extent, query, nullptr, std::string(), true); s != nullptr;
       s = source->FindNextSequential()) {
    // A stop asked at the last progress report ends the loop on the next shape fetched, so that
    // shape is not added.
    if (abort) break;
    std::unique_ptr<TGIS_Shape> clipped;
    TGIS_Shape* candidate = s;
    if (clip) {
      // The clipped result is either the shape itself, nothing, or a new copy; only a new copy is
      // owned here and freed once AddShape has copied it.
      TGIS_Shape* c = s->CopyIfInside(extent);
      if (c != s) clipped.reset(c);
      candidate = c;
    }
    // Deleted shapes are not imported, and unless the type is unknown only shapes of that type
    // are.
    if (candidate != nullptr && !candidate->IsDeleted &&
        (type == gisShapeTypeUnknown || candidate->ShapeType() == type))
      AddShape(candidate, true);
    ++count;
    // Progress on the 1st, 101st, 201st shape and so on, counted by shapes read, not added.
    if (count % 100 == 1 && viewer != nullptr) viewer->BusyShake(source, s->Uid(), total, abort);
  }
}

// ---------------------------------------------------------------------------
// Geometry helpers
// ---------------------------------------------------------------------------

bool GisSegmentsIntersection(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1,
                             const TGIS_Point& b2, TGIS_Point& crossing) {
  // Segment a runs as a1 + t*r and segment b as b1 + u*s, both for t and u in 0..1.
  const double rx = a2.X - a1.X, ry = a2.Y - a1.Y;
  const double sx = b2.X - b1.X, sy = b2.Y - b1.Y;
  const double den = Cross(rx, ry, sx, sy);
  // Parallel segments, collinear and overlapping ones included, have no single crossing and give
  // false; so does a non-finite product.
  if (den == 0 || !std::isfinite(den)) return false;
  const double qx = b1.X - a1.X, qy = b1.Y - a1.Y;
  const double t = Cross(qx, qy, sx, sy) / den;
  const double u = Cross(qx, qy, rx, ry) / den;
  // Written as a negated range test so that NaN values of t or u are rejected as well; the ends
  // are included.
  if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1)) return false;
  // For (0,0)-(2,2) and (0,2)-(2,0): den = -8, t = u = -4 / -8 = 0.5, so the crossing is (1,1).
  crossing = GisMakePoint(a1.X + t * rx, a1.Y + t * ry);
  return true;
}

bool GisSegmentsIntersect(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2) {
  // The same test without keeping the crossing point.
  TGIS_Point crossing;
  return GisSegmentsIntersection(a1, a2, b1, b2, crossing);
}
