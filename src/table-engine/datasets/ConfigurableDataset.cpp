#include "datasets/ConfigurableDataset.h"

#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "base/Dates.h"

namespace {

bool Editing(TDataSetState s) {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey;
}

std::string RightAligned(const std::string& text, int width) {
  if (width <= 0 || static_cast<int>(text.size()) >= width) return text;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string LeftAligned(const std::string& text, int width) {
  if (width <= 0 || static_cast<int>(text.size()) >= width) return text;
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

}  // namespace

// A blank record goes in under the append lock as every other append of the
// dataset does: unlocked, a program sharing the table could append at the
// same end and one of the two records would be lost.
void TConfigurableDataset::AppendBlank() {
  SelectArea("AppendBlank");
  ClearRecord();
  s_AppendWithLock();
  atBegin_ = atEnd_ = false;
  ResyncFromEngine();
}

// After values were put by name the dataset is in edit (or insert) state:
// posting writes its record under the record lock and ends that state, and
// an inserted record is appended instead of written over the current one
// (a post whose lock is refused keeps that state and may end in the silent
// abort). Otherwise the engine's typed record is written under the record lock.
void TConfigurableDataset::ReplaceRec() {
  SelectArea("ReplaceRec");
  if (Editing(State())) {
    Post();
  } else {
    s_ReplaceWithLock();
  }
  ResyncFromEngine();
}

void TConfigurableDataset::CopyStruTo(const std::string& fileName, const TTableFileRule& rule) {
  SelectArea("CopyStruTo");
  ::CopyStruTo(fileName, rule);
}

std::string TConfigurableDataset::Field(std::uint8_t n) {
  SelectArea("Field");
  return ::Field(n).substr(0, 10);
}

std::uint8_t TConfigurableDataset::FieldCount() {
  SelectArea("FieldCount");
  return ::FieldCount();
}

std::uint8_t TConfigurableDataset::FieldDec(int n) {
  SelectArea("FieldDec");
  return ::FieldDec(n);
}

std::uint8_t TConfigurableDataset::FieldLen(int n) {
  SelectArea("FieldLen");
  return ::FieldLen(n);
}

char TConfigurableDataset::FieldType(int n) {
  SelectArea("FieldType");
  return ::FieldType(n);
}

void TConfigurableDataset::Skip(int n) {
  if (n != 0) {
    MoveBy(n);
    return;
  }
  SelectArea("Skip");
  ::Skip(0);
  ResyncFromEngine();
}

TField* TConfigurableDataset::FieldNamed(const std::string& fieldName) const {
  return FieldByName(fieldName.substr(0, 10));
}

std::string TConfigurableDataset::GetFieldStr(const std::string& fieldName) {
  const TField* f = FieldNamed(fieldName);
  switch (f->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat: return RightAligned(f->AsString(), f->Size());
    case TFieldType::ftBoolean: return f->AsBoolean() ? "T" : "F";
    case TFieldType::ftDate: {
      const std::string text = f->AsString();
      if (text.size() == 8 || text.size() == 10) return text;
      return BlankDateText(DateFormat);
    }
    case TFieldType::ftMemo: return f->AsString();
    default: return LeftAligned(f->AsString(), f->Size());
  }
}

double TConfigurableDataset::GetFieldFloat(const std::string& fieldName) { return FieldNamed(fieldName)->AsFloat(); }

void TConfigurableDataset::EnsureEditing() {
  if (!Editing(State())) Edit();
}

void TConfigurableDataset::PutFieldStr(const std::string& fieldName, const std::string& value) {
  TField* f = FieldNamed(fieldName);
  EnsureEditing();
  f->SetAsString(value);
}

void TConfigurableDataset::PutFieldInt(const std::string& fieldName, std::int64_t value) {
  TField* f = FieldNamed(fieldName);
  EnsureEditing();
  f->SetAsInteger(value);
}

void TConfigurableDataset::PutFieldFloat(const std::string& fieldName, double value) {
  TField* f = FieldNamed(fieldName);
  EnsureEditing();
  f->SetAsFloat(value);
}

void TConfigurableDataset::SetHideDeletedRecs(bool value) {
  if (value == HideDeletedRecs) return;
  HideDeletedRecs = value;
  if (!Active() || DesignMode()) return;
  UpdateEnginePosition();
  SelectArea("SetHideDeletedRecs");
  SetIgnoreDel(value);
  LeaveHiddenRecord();
  ResyncFromEngine();
}

void TConfigurableDataset::SetDbfFileName(const std::string& value) {
  const bool wasActive = Active();
  if (!Loading) Close();
  std::string name = AllTrim(value);
  if (!name.empty() && name.back() != '.') {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ".DBF";
  }
  DbfFileName = name;
  if (!Loading && wasActive) Open();
}

void TConfigurableDataset::SyncAfterEnginePositioning() {
  SelectArea("SyncAfterEnginePositioning");
  if (::dEOF()) {
    Last();
  } else {
    ResyncFromEngine();
  }
}

void TConfigurableDataset::UpdateEnginePosition() {
  CursorPosChanged();
  UpdateCursorPos();
}
