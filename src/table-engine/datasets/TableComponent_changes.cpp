// The table component's record changes under the engine's locks, its search
// in the index, and its memo streams.
#include <algorithm>
#include <cstring>

#include "Abort.h"
#include "base/EngineState.h"
#include "index/ProductionIndex_internal.h"
#include "index/IndexKeys.h"
#include "datasets/TableComponent.h"

namespace {

// Shown and never raised: the caller goes on.
void Warn(const std::string& oemText) { EngineMessageBox(ToAnsi(oemText), "", mbOk); }

bool Editing(TDataSetState s) {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey;
}

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// ---------------------------------------------------------------- locked changes

bool TFileDataset::LockedChange(const char* routine, const char* shown, bool appendLock, void (*change)(),
                                  const TLockFailedEvent& event, bool recall) {
  if (!CanModify()) return false;
  SelectArea(routine);
  for (;;) {
    if (appendLock ? ALock() : RLock()) {
      try {
        change();
      } catch (...) {
        try {
          Unlock();
        } catch (...) {  // the change's own failure is the one to report
        }
        throw;
      }
      // Unlocking clears the error state; a failed change stays reported.
      const std::uint16_t code = ErrorCode;
      const std::string detail = ErrorDetail;
      if (recall || !LeaveHiddenRecord()) Unlock();
      if (code != 0) {
        ErrorCode = code;
        ErrorDetail = detail;
      }
      return true;
    }
    bool retry = false;
    if (event) {
      event(*this, retry);
    } else {
      Warn(std::string("Lock failed [") + shown + "]");
    }
    if (!retry) return false;
    SelectArea(routine);
  }
}

void TFileDataset::s_AppendWithLock() {
  appendRefused_ =
      !LockedChange("s_AppendWithLock", "Insert", true, [] { ::Append(); }, OnALockFailedOnInsert, false) &&
      CanModify();
}

void TFileDataset::s_DeleteWithLock() {
  LockedChange("s_DeleteWithLock", "Delete", false, [] { DeleteRec(); }, OnRLockFailedOnDelete, false);
}

void TFileDataset::s_RestoreWithLock() {
  LockedChange("s_RestoreWithLock", "Restore", false, [] { RecallRec(); }, OnRLockFailedOnRestore, true);
}

void TFileDataset::s_ReplaceWithLock() {
  replaceRefused_ = !LockedChange("s_ReplaceWithLock", "Post", false, [] { Replace(); }, OnRLockFailedOnPost,
                                  false) &&
                    CanModify();
}

// A post whose record lock (or, for a new record, append lock) was refused
// for good ends silently after the warning: the dataset stays in edit or
// insert state with the user's values, so the post can be tried again (or
// cancelled), and nothing moves on as if the record had been written.
void TFileDataset::InternalPost() {
  const bool editing = State() == TDataSetState::dsEdit;
  replaceRefused_ = false;
  appendRefused_ = false;
  TConfigurableDataset::InternalPost();
  const bool refused = editing ? replaceRefused_ : appendRefused_;
  replaceRefused_ = false;
  appendRefused_ = false;
  if (refused) Abort();
}

// ---------------------------------------------------------------- locate

bool TFileDataset::IndexServes(const std::string& keyFields, const std::vector<Variant>& keyValues,
                                 TLocateOptions options) {
  if (keyValues.size() != 1 || !keyValues[0].IsText() || (options & loCaseInsensitive) != 0) return false;
  if (keyFields.find(';') != std::string::npos || !IsOrdered()) return false;
  TIndexBlock* b = ProductionIndex::CurrentBlock();
  ProductionIndex::TTag* t = ProductionIndex::ControllingTag();
  if (b == nullptr || b->Natural || t == nullptr || t->KeyType != 'C' || t->HasFor()) return false;
  const std::string key = UpperStr(AllTrim(StrFromZ(reinterpret_cast<const char*>(t->Header.data()) + 24, 220)));
  const std::string field = UpperStr(AllTrim(keyFields));
  if (key != field) return false;
  const std::uint8_t n = FieldNo(field);
  if (n == 0 || FieldType(n) != 'C' || FieldLen(n) != t->KeyLen) return false;
  // The seek must find what the scan finds: a whole value compares with the
  // whole field, blanks included; a partial one without its trailing blanks
  // with the field's beginning.
  const std::string value = keyValues[0].ToString();
  if ((options & loPartialKey) == 0) return value.size() == t->KeyLen;
  const std::string prefix = RTrim(value);
  return !prefix.empty() && prefix.size() <= t->KeyLen;
}

bool TFileDataset::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
                            TLocateOptions options) {
  SelectArea("Locate");
  if (!IndexServes(keyFields, keyValues, options)) return TConfigurableDataset::Locate(keyFields, keyValues, options);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  SelectArea("Locate");
  const std::int32_t here = ::RecNo();
  const bool exact = (options & loPartialKey) == 0;
  const bool wasExact = SetExact(exact);
  bool found = false;
  try {
    const std::string value = keyValues[0].ToString();
    found = ::Find((exact ? value : RTrim(value)).substr(0, 255));
  } catch (...) {
    SetExact(wasExact);
    throw;
  }
  SetExact(wasExact);
  if (found) {
    atBegin_ = atEnd_ = false;
    Resync(true);
    DoAfterScroll();
  } else {
    // The seek left the engine at the end: back to the record shown.
    GoIfValid(here);
    CursorPosChanged();
  }
  return found;
}

// ---------------------------------------------------------------- memo streams

std::unique_ptr<TFieldBlobStream> TFileDataset::CreateFieldBlobStream(TField* field, TBlobStream::TMode mode) {
  if (field == nullptr || field->DataSet() != this) DatabaseError("Field does not belong to dataset " + Name);
  // A memo written for a record that cannot be changed would stay behind unused.
  if (mode != TBlobStream::bmRead && !CanModify()) DatabaseError("Cannot modify a read-only dataset");
  return std::make_unique<TFieldBlobStream>(*this, field, mode);
}

std::unique_ptr<TBlobStreamBase> TFileDataset::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  const TBlobStream::TMode m = mode == TBlobStreamMode::bmRead    ? TBlobStream::bmRead
                                 : mode == TBlobStreamMode::bmWrite ? TBlobStream::bmWrite
                                                                    : TBlobStream::bmReadWrite;
  return CreateFieldBlobStream(field, m);
}

TFieldBlobStream::TFieldBlobStream(TFileDataset& dataSet, TField* field, TBlobStream::TMode mode)
    : dataSet_(dataSet), field_(field) {
  dataSet_.DirectOpenClose(true);
  TBlobBinding b;
  b.Area = dataSet_.WorkArea();
  if (field_->FieldNo() > 0 && !field_->Calculated()) offset_ = dataSet_.ImageOffset(field_->FieldNo());
  if (offset_ >= 0) {
    const TRecordBuffer buffer =
        dataSet_.State() == TDataSetState::dsCalcFields ? dataSet_.CalcBuffer() : dataSet_.ActiveBuffer();
    const bool none = buffer == nullptr || (dataSet_.State() == TDataSetState::dsBrowse && dataSet_.IsEmpty());
    if (!none) std::memcpy(&block_, buffer + offset_, 4);
    b.BlockSlot = &block_;
  }
  TFileDataset* ds = &dataSet_;
  b.SelectArea = [ds](std::string_view routine) { ds->SelectArea(std::string(routine)); };
  b.StoreRecord = [this] { StoreRecord(); };
  b.FieldChanged = [this] { dataSet_.DataEvent(TDataEvent::deFieldChange, field_); };
  b.HandleException = [this](std::exception_ptr) { dataSet_.InternalHandleException(); };
  stream_ = std::make_unique<TBlobStream>(std::move(b), mode, dataSet_.TableLanguage == TTableLanguage::tlOem);
  // The record buffer has the new memo's block at once.
  if (mode != TBlobStream::bmRead && offset_ >= 0 && Editing(dataSet_.State())) {
    std::memcpy(dataSet_.ActiveBuffer() + offset_, &block_, 4);
  }
}

TFieldBlobStream::~TFieldBlobStream() {
  try {
    Close();
  } catch (...) {  // a destructor must not throw; the engine's error state keeps a failure
  }
}

// The dataset into edit state when it is not editing yet (which reads the
// record afresh), then the block into the record and the record to the engine.
// A failure here is kept for Close: the stream must still finish its memo and
// give the memo file's header lock back.
void TFieldBlobStream::StoreRecord() {
  try {
    if (!Editing(dataSet_.State())) dataSet_.Edit();
    const TRecordBuffer buffer = dataSet_.ActiveBuffer();
    if (offset_ >= 0) std::memcpy(buffer + offset_, &block_, 4);
    dataSet_.SelectArea("DestroyBlobStream");
    dataSet_.WriteTypedRecord(buffer);
  } catch (...) {
    if (!pending_) pending_ = std::current_exception();
  }
}

void TFieldBlobStream::Close() {
  if (!stream_) return;
  stream_->Close();
  if (dataSet_.Active()) dataSet_.DirectOpenClose(false);
  if (pending_) {
    const std::exception_ptr e = pending_;
    pending_ = nullptr;
    std::rethrow_exception(e);
  }
}

std::string TFieldBlobStream::ReadAll() {
  std::string bytes;
  char piece[32768];
  for (;;) {
    const std::int32_t n = Read(piece, static_cast<std::int32_t>(sizeof piece));
    if (n <= 0) break;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
  return bytes;
}

void TFieldBlobStream::WriteAll(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto count = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - at, 1u << 20));
    const std::int32_t n = Write(bytes.data() + at, count);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  Close();
}
