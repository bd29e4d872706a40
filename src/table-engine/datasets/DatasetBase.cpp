/*
 * Carries out the platform dataset's record-buffer protocol through the table operations, each of
 * which returns a result code that CheckTableResult turns into an EDatasetError. InternalOpen
 * computes the offsets of a buffer's parts, and GetRecord, the bookmark methods and the field data
 * methods all address buffers through them. Reading a record fills the image, stores its record
 * number and bookmark flag, computes calculated fields and has the table write the bookmark for
 * its cursor. Searches first put the table's cursor on the active record, let the table move, then
 * Resync the dataset to the new position.
 */
#include "datasets/DatasetBase.h"

#include <cstring>

namespace {

bool IsBlobType(TFieldType t) { return t == TFieldType::ftMemo || t == TFieldType::ftBlob; }

}  // namespace

TDatasetBase::TDatasetBase() = default;

TDatasetBase::~TDatasetBase() = default;

std::string TDatasetBase::ErrorCodeText(int code) { return std::to_string(code); }

bool TDatasetBase::IsTableEmpty() { return IsEmpty(); }

// Begin, end and open-failure codes are raised with the bare number. Any other code goes through
// ErrorCodeText, which a derived class may override.
void TDatasetBase::CheckTableResult(int code) {
  switch (code) {
    case 0: return;
    case tableOpenFailed:
    case tableAtBegin:
    case tableAtEnd: throw EDatasetError("Dataset error: " + std::to_string(code));
    case tableNoFileName: throw EDatasetError("Missing DbfFilename property");
    default: throw EDatasetError("Dataset error: " + ErrorCodeText(code));
  }
}

// ---------------------------------------------------------------- opening and closing

void TDatasetBase::OpenCursor() {
  // Checked first: a failed open throws before cursorOpen_ is set, so IsCursorOpen stays false.
  CheckTableResult(TableOpen());
  cursorOpen_ = true;
  TDataSet::OpenCursor();
}

void TDatasetBase::CloseCursor() {
  // The platform side closes first, while the table it may still use is open; cursorOpen_ is
  // cleared last.
  TDataSet::CloseCursor();
  TableClose();
  cursorOpen_ = false;
}

void TDatasetBase::InternalOpen() {
  // Record and bookmark sizes must be known before the field definitions and the layout below are
  // built.
  recordSize_ = TableGetRecordSize();
  BookmarkSize = TableGetBookmarkSize();
  FieldDefs.Updated = false;
  InternalInitFieldDefs();
  FieldDefs.Updated = true;
  // Fields are created from the definitions only when none exist yet.
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  std::size_t blobs = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    if (IsBlobType(Fields(i)->DataType())) ++blobs;
  }
  // The parts of a buffer are addressed by 16-bit offsets; a layout that does
  // not fit would make them wrap and overlap.
  const std::size_t blobStart = std::size_t{recordSize_} + CalcFieldsSize();
  // Example: a 100-byte image, 20 bytes of calculated fields and 2 blob fields give blobStart 120
  // and recNoStart 128. The record number, reserved byte and flag put bookmarkStart at 134, and a
  // 4-byte bookmark makes the total 138.
  const std::size_t recNoStart = blobStart + 4 * blobs;
  const std::size_t bookmarkStart = recNoStart + 4 + 1 + 1;
  const std::size_t total = bookmarkStart + BookmarkSize;
  if (total > 0xFFFF) {
    // The fields bound above are unbound and destroyed before DatabaseError reports the layout.
    BindFields(false);
    DestroyFields();
    DatabaseError("Record buffer too large for " + Name);
  }
  blobStart_ = static_cast<std::uint16_t>(blobStart);
  recNoStart_ = static_cast<std::uint16_t>(recNoStart);
  bookmarkStart_ = static_cast<std::uint16_t>(bookmarkStart);
  bufferSize_ = static_cast<std::uint16_t>(total);
  // The table starts before the first record, so the first gmNext read yields record one.
  CheckTableResult(TableSetToBegin());
}

void TDatasetBase::InternalClose() {
  BindFields(false);
  DestroyFields();
}

TRecordBuffer TDatasetBase::AllocRecordBuffer() {
  // At least one byte, since bufferSize_ stays 0 until InternalOpen has run.
  auto* b = new std::uint8_t[bufferSize_ > 0 ? bufferSize_ : 1];
  std::memset(b, 0, bufferSize_ > 0 ? bufferSize_ : 1);
  return b;
}

void TDatasetBase::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TDatasetBase::InternalInitRecord(TRecordBuffer buffer) {
  // The table fills its blank record into a buffer already cleared, calculated area and bookmark
  // included.
  std::memset(buffer, 0, bufferSize_);
  CheckTableResult(TableInitRecord(buffer));
}

void TDatasetBase::ClearCalcFields(TRecordBuffer buffer) {
  // Clears only the calculated-field area, which follows the record image.
  std::memset(buffer + recordSize_, 0, CalcFieldsSize());
}

// ---------------------------------------------------------------- records

TGetResult TDatasetBase::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  // Begin and end map to grBOF and grEOF without raising. Other failures raise only when doCheck
  // is set.
  std::int32_t recNo = 0;
  int code = 0;
  switch (mode) {
    case TGetMode::gmCurrent: code = TableGetRecord(buffer, recNo); break;
    case TGetMode::gmNext: code = TableGetNextRecord(buffer, recNo); break;
    case TGetMode::gmPrior: code = TableGetPriorRecord(buffer, recNo); break;
  }
  switch (code) {
    case 0:
      std::memcpy(buffer + recNoStart_, &recNo, 4);
      buffer[recNoStart_ + 4] = 0;
      SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
      CalculateFields(buffer);
      // Done last, while the table's cursor is still on the record just read, so the bookmark
      // names that record.
      CheckTableResult(TableSetToBookmark(buffer + bookmarkStart_));
      return TGetResult::grOK;
    case tableAtBegin: return TGetResult::grBOF;
    case tableAtEnd: return TGetResult::grEOF;
    default:
      if (doCheck) CheckTableResult(code);
      return TGetResult::grError;
  }
}

std::int32_t TDatasetBase::BufferRecNo(TRecordBuffer buffer) const {
  std::int32_t r = 0;
  // A null buffer gives record number 0.
  if (buffer != nullptr) std::memcpy(&r, buffer + recNoStart_, 4);
  return r;
}

void TDatasetBase::InternalFirst() { CheckTableResult(TableSetToBegin()); }
void TDatasetBase::InternalLast() { CheckTableResult(TableSetToEnd()); }
void TDatasetBase::InternalRefresh() { CheckTableResult(TableForceReread()); }

void TDatasetBase::InternalEdit() {
  std::int32_t recNo = 0;
  // Rereads the current record into the active buffer, so an edit starts from the stored values.
  // Beginning or end raises.
  CheckTableResult(TableGetRecord(ActiveBuffer(), recNo));
}

void TDatasetBase::InternalPost() {
  // Only dsEdit updates; every other state posts as an insert.
  if (State() == TDataSetState::dsEdit) CheckTableResult(TableUpdateRecord(ActiveBuffer()));
  else CheckTableResult(TableInsertRecord(ActiveBuffer()));
}

void TDatasetBase::InternalAddRecord(TRecordBuffer buffer, bool append) {
  CheckTableResult(append ? TableAppendRecord(buffer) : TableInsertRecord(buffer));
}

void TDatasetBase::InternalDelete() { CheckTableResult(TableDeleteRecord()); }

void TDatasetBase::InternalGotoBookmark(const std::uint8_t* bookmark) { CheckTableResult(TableGotoBookmark(bookmark)); }

void TDatasetBase::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmarkStart_); }

void TDatasetBase::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + bookmarkStart_, BookmarkSize);
}

void TDatasetBase::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + bookmarkStart_, data, BookmarkSize);
}

TBookmarkFlag TDatasetBase::GetBookmarkFlag(TRecordBuffer buffer) {
  // The flag is the sixth byte after recNoStart_: four bytes of record number, then the reserved
  // byte, then the flag.
  return static_cast<TBookmarkFlag>(buffer[recNoStart_ + 5]);
}

void TDatasetBase::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[recNoStart_ + 5] = static_cast<std::uint8_t>(value);
}

void TDatasetBase::DoOnNewRecord() { TDataSet::DoOnNewRecord(); }

// ---------------------------------------------------------------- record numbers and bookmarks

int TDatasetBase::GetRecNo() {
  CheckActive();
  // During field calculation the record number comes from the calc buffer.
  return BufferRecNo(State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer());
}

void TDatasetBase::SetRecNo(int value) {
  CheckBrowseMode();
  // The same record fires no scroll events.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  // When the table cannot go there, BeforeScroll has fired but there is no Resync and no
  // AfterScroll.
  if (TableSetRecNo(value) != 0) return;
  Resync(false);
  DoAfterScroll();
}

int TDatasetBase::GetRecordCount() {
  CheckActive();
  return TableGetRecordCount();
}

int TDatasetBase::CompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2) {
  // Two nulls are equal, and a null bookmark sorts after any other one.
  if (b1 == nullptr && b2 == nullptr) return 0;
  if (b1 == nullptr) return 1;
  if (b2 == nullptr) return -1;
  // With the cursor closed, all bookmarks compare equal.
  if (!cursorOpen_) return 0;
  int result = 0;
  TableCompareBookmarks(b1, b2, result);
  return result;
}

bool TDatasetBase::BookmarkValid(const std::uint8_t* bookmark) {
  if (!cursorOpen_ || bookmark == nullptr) return false;
  // The check moves the table's cursor, so it is marked out of step with the active record first.
  CursorPosChanged();
  std::int32_t recNo = 0;
  // The read passes a null buffer: it only proves that a record is there.
  return TableGotoBookmark(bookmark) == 0 && TableGetRecord(nullptr, recNo) == 0;
}

bool TDatasetBase::GetCurrentRecord(TRecordBuffer buffer) {
  // Only a buffer flagged bfCurrent holds a record the table can reread.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  CursorPosChanged();
  UpdateCursorPos();
  std::int32_t recNo = 0;
  return TableGetRecord(buffer, recNo) == 0;
}

// ---------------------------------------------------------------- field data

TRecordBuffer TDatasetBase::FieldRecordBuffer() {
  switch (State()) {
    // Browsing an empty table gives no buffer, so field reads report no data.
    case TDataSetState::dsBrowse: return IsTableEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsBlockRead: return ActiveBuffer();
    case TDataSetState::dsCalcFields: return CalcBuffer();
    default: return nullptr;
  }
}

bool TDatasetBase::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rb = FieldRecordBuffer();
  // Table fields (FieldNo above 0) are read through the table, and a blank value reports false.
  if (field->FieldNo() > 0) {
    if (rb == nullptr) return false;
    bool blank = false;
    CheckTableResult(TableGetFieldData(field, rb, blank, buffer));
    return !blank;
  }
  // A calculated field's slot is a presence byte followed by its data.
  if (field->Calculated() && rb != nullptr) {
    const std::uint8_t* p = rb + recordSize_ + field->Offset();
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, field->DataSize());
    return true;
  }
  return false;
}

void TDatasetBase::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  switch (s) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc: break;
    // Any other state raises.
    default: DatabaseError("Dataset not in edit or insert mode");
  }
  TRecordBuffer rb = FieldRecordBuffer();
  if (field->Calculated()) {
    // In the set-key, filter and new-value states there is no record to hold the value.
    if (rb != nullptr) {
      std::uint8_t* p = rb + recordSize_ + field->Offset();
      // Setting null clears the presence byte and zeroes the data.
      p[0] = buffer != nullptr ? 1 : 0;
      if (buffer != nullptr) std::memcpy(p + 1, buffer, field->DataSize());
      else std::memset(p + 1, 0, field->DataSize());
    }
  } else {
    // During calculation only calculated fields may be set.
    if (s == TDataSetState::dsCalcFields) DatabaseError("Dataset not in edit or insert mode");
    // Read-only fields still take values in the set-key and filter states.
    if (field->ReadOnly && s != TDataSetState::dsSetKey && s != TDataSetState::dsFilter) {
      DatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
    }
    field->Validate(buffer);
    // Internal calculated fields are never written to the image, and neither is any value when
    // there is no buffer.
    if (field->FieldKind != TFieldKind::fkInternalCalc && rb != nullptr) {
      CheckTableResult(TableSetFieldData(field, rb, buffer));
    }
  }
  // These three states change no visible record, so no field-change event is sent.
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue) {
    DataEvent(TDataEvent::deFieldChange, field);
  }
}

// ---------------------------------------------------------------- searching

bool TDatasetBase::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  // The cursor is synced onto the active record, then marked out of step again, because the table
  // is about to move.
  CursorPosChanged();
  UpdateCursorPos();
  CursorPosChanged();
  std::int32_t recNo = 0;
  int code = 0;
  if (goForward) {
    if (restart) CheckTableResult(TableSetToBegin());
    // A null buffer moves the table one record without reading it; Resync does the reading.
    code = TableGetNextRecord(nullptr, recNo);
  } else {
    if (restart) CheckTableResult(TableSetToEnd());
    code = TableGetPriorRecord(nullptr, recNo);
  }
  // When no record is found, the table's cursor may have moved, but the dataset is not resynced
  // and no AfterScroll fires.
  if (code == 0) {
    Resync(true);
    found = true;
    DoAfterScroll();
  }
  return found;
}

bool TDatasetBase::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  const bool found = TableLocateRecord(keyFields, keyValues, true, options);
  if (found) {
    Resync(true);
    DoAfterScroll();
  }
  return found;
}

Variant TDatasetBase::Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                               const std::string& resultFields) {
  CheckBrowseMode();
  if (resultFields.find(';') != std::string::npos) DatabaseError("Lookup of several fields is not supported");
  TField* result = FieldByName(resultFields);
  // The first call only checks whether a match exists, without moving the cursor; no match gives a
  // null Variant.
  if (!TableLocateRecord(keyFields, keyValues, false, 0)) return Variant::Null();
  // The located record is read into a buffer of its own, and the cursor goes
  // back to the record shown.
  TableLocateRecord(keyFields, keyValues, true, 0);
  // A buffer of its own, so the active record's buffer is left untouched.
  TRecordBuffer temp = AllocRecordBuffer();
  Variant value = Variant::Null();
  try {
    std::int32_t recNo = 0;
    if (TableGetRecord(temp, recNo) == 0) {
      // In dsCalcFields, FieldRecordBuffer returns the calc buffer, so OnCalcFields and AsVariant
      // both work on the located record.
      SetCalcBuffer(temp);
      SetTempState(TDataSetState::dsCalcFields);
      try {
        ClearCalcFields(temp);
        if (OnCalcFields) OnCalcFields(*this);
        value = result->AsVariant();
      } catch (...) {
        // The state is restored before the exception leaves, so the dataset does not stay in
        // dsCalcFields.
        RestoreState();
        throw;
      }
      RestoreState();
    }
  } catch (...) {
    // On both paths the buffer is freed, and UpdateCursorPos puts the table back on the active
    // record.
    FreeRecordBuffer(temp);
    CursorPosChanged();
    UpdateCursorPos();
    throw;
  }
  FreeRecordBuffer(temp);
  CursorPosChanged();
  UpdateCursorPos();
  return value;
}
