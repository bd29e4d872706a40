#include "datasets/DatasetBase.h"

#include <cstring>

namespace {

bool IsBlobType(TFieldType t) { return t == TFieldType::ftMemo || t == TFieldType::ftBlob; }

}  // namespace

TQdPrimDataset::TQdPrimDataset() = default;

TQdPrimDataset::~TQdPrimDataset() = default;

std::string TQdPrimDataset::ErrorCodeText(int code) { return std::to_string(code); }

bool TQdPrimDataset::IsTableEmpty() { return IsEmpty(); }

void TQdPrimDataset::CheckQdi(int code) {
  switch (code) {
    case 0: return;
    case qdiOpenFailed:
    case qdiAtBegin:
    case qdiAtEnd: throw EQdDatasetError("Dataset error: " + std::to_string(code));
    case qdiNoFileName: throw EQdDatasetError("Missing DbfFilename property");
    default: throw EQdDatasetError("Dataset error: " + ErrorCodeText(code));
  }
}

// ---------------------------------------------------------------- opening and closing

void TQdPrimDataset::OpenCursor() {
  CheckQdi(QdiOpenTable());
  cursorOpen_ = true;
  TDataSet::OpenCursor();
}

void TQdPrimDataset::CloseCursor() {
  TDataSet::CloseCursor();
  QdiCloseTable();
  cursorOpen_ = false;
}

void TQdPrimDataset::InternalOpen() {
  recordSize_ = QdiGetRecordSize();
  BookmarkSize = QdiGetBookmarkSize();
  FieldDefs.Updated = false;
  InternalInitFieldDefs();
  FieldDefs.Updated = true;
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  std::size_t blobs = 0;
  for (int i = 0; i < FieldCount(); ++i) {
    if (IsBlobType(Fields(i)->DataType())) ++blobs;
  }
  // The parts of a buffer are addressed by 16-bit offsets; a layout that does
  // not fit would make them wrap and overlap.
  const std::size_t blobStart = std::size_t{recordSize_} + CalcFieldsSize();
  const std::size_t recNoStart = blobStart + 4 * blobs;
  const std::size_t bookmarkStart = recNoStart + 4 + 1 + 1;
  const std::size_t total = bookmarkStart + BookmarkSize;
  if (total > 0xFFFF) {
    BindFields(false);
    DestroyFields();
    DatabaseError("Record buffer too large for " + Name);
  }
  blobStart_ = static_cast<std::uint16_t>(blobStart);
  recNoStart_ = static_cast<std::uint16_t>(recNoStart);
  bookmarkStart_ = static_cast<std::uint16_t>(bookmarkStart);
  bufferSize_ = static_cast<std::uint16_t>(total);
  CheckQdi(QdiSetToBegin());
}

void TQdPrimDataset::InternalClose() {
  BindFields(false);
  DestroyFields();
}

TRecordBuffer TQdPrimDataset::AllocRecordBuffer() {
  auto* b = new std::uint8_t[bufferSize_ > 0 ? bufferSize_ : 1];
  std::memset(b, 0, bufferSize_ > 0 ? bufferSize_ : 1);
  return b;
}

void TQdPrimDataset::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TQdPrimDataset::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, bufferSize_);
  CheckQdi(QdiInitRecord(buffer));
}

void TQdPrimDataset::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + recordSize_, 0, CalcFieldsSize());
}

// ---------------------------------------------------------------- records

TGetResult TQdPrimDataset::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  std::int32_t recNo = 0;
  int code = 0;
  switch (mode) {
    case TGetMode::gmCurrent: code = QdiGetRecord(buffer, recNo); break;
    case TGetMode::gmNext: code = QdiGetNextRecord(buffer, recNo); break;
    case TGetMode::gmPrior: code = QdiGetPriorRecord(buffer, recNo); break;
  }
  switch (code) {
    case 0:
      std::memcpy(buffer + recNoStart_, &recNo, 4);
      buffer[recNoStart_ + 4] = 0;
      SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
      CalculateFields(buffer);
      CheckQdi(QdiSetToBookmark(buffer + bookmarkStart_));
      return TGetResult::grOK;
    case qdiAtBegin: return TGetResult::grBOF;
    case qdiAtEnd: return TGetResult::grEOF;
    default:
      if (doCheck) CheckQdi(code);
      return TGetResult::grError;
  }
}

std::int32_t TQdPrimDataset::BufferRecNo(TRecordBuffer buffer) const {
  std::int32_t r = 0;
  if (buffer != nullptr) std::memcpy(&r, buffer + recNoStart_, 4);
  return r;
}

void TQdPrimDataset::InternalFirst() { CheckQdi(QdiSetToBegin()); }
void TQdPrimDataset::InternalLast() { CheckQdi(QdiSetToEnd()); }
void TQdPrimDataset::InternalRefresh() { CheckQdi(QdiForceReread()); }

void TQdPrimDataset::InternalEdit() {
  std::int32_t recNo = 0;
  CheckQdi(QdiGetRecord(ActiveBuffer(), recNo));
}

void TQdPrimDataset::InternalPost() {
  if (State() == TDataSetState::dsEdit) CheckQdi(QdiUpdateRecord(ActiveBuffer()));
  else CheckQdi(QdiInsertRecord(ActiveBuffer()));
}

void TQdPrimDataset::InternalAddRecord(TRecordBuffer buffer, bool append) {
  CheckQdi(append ? QdiAppendRecord(buffer) : QdiInsertRecord(buffer));
}

void TQdPrimDataset::InternalDelete() { CheckQdi(QdiDeleteRecord()); }

void TQdPrimDataset::InternalGotoBookmark(const std::uint8_t* bookmark) { CheckQdi(QdiGotoBookmark(bookmark)); }

void TQdPrimDataset::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmarkStart_); }

void TQdPrimDataset::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + bookmarkStart_, BookmarkSize);
}

void TQdPrimDataset::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + bookmarkStart_, data, BookmarkSize);
}

TBookmarkFlag TQdPrimDataset::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[recNoStart_ + 5]);
}

void TQdPrimDataset::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[recNoStart_ + 5] = static_cast<std::uint8_t>(value);
}

void TQdPrimDataset::DoOnNewRecord() { TDataSet::DoOnNewRecord(); }

// ---------------------------------------------------------------- record numbers and bookmarks

int TQdPrimDataset::GetRecNo() {
  CheckActive();
  return BufferRecNo(State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer());
}

void TQdPrimDataset::SetRecNo(int value) {
  CheckBrowseMode();
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  if (QdiSetRecNo(value) != 0) return;
  Resync(false);
  DoAfterScroll();
}

int TQdPrimDataset::GetRecordCount() {
  CheckActive();
  return QdiGetRecordCount();
}

int TQdPrimDataset::CompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2) {
  if (b1 == nullptr && b2 == nullptr) return 0;
  if (b1 == nullptr) return 1;
  if (b2 == nullptr) return -1;
  if (!cursorOpen_) return 0;
  int result = 0;
  QdiCompareBookmarks(b1, b2, result);
  return result;
}

bool TQdPrimDataset::BookmarkValid(const std::uint8_t* bookmark) {
  if (!cursorOpen_ || bookmark == nullptr) return false;
  CursorPosChanged();
  std::int32_t recNo = 0;
  return QdiGotoBookmark(bookmark) == 0 && QdiGetRecord(nullptr, recNo) == 0;
}

bool TQdPrimDataset::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
  CursorPosChanged();
  UpdateCursorPos();
  std::int32_t recNo = 0;
  return QdiGetRecord(buffer, recNo) == 0;
}

// ---------------------------------------------------------------- field data

TRecordBuffer TQdPrimDataset::FieldRecordBuffer() {
  switch (State()) {
    case TDataSetState::dsBrowse: return IsTableEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsBlockRead: return ActiveBuffer();
    case TDataSetState::dsCalcFields: return CalcBuffer();
    default: return nullptr;
  }
}

bool TQdPrimDataset::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rb = FieldRecordBuffer();
  if (field->FieldNo() > 0) {
    if (rb == nullptr) return false;
    bool blank = false;
    CheckQdi(QdiGetFieldData(field, rb, blank, buffer));
    return !blank;
  }
  if (field->Calculated() && rb != nullptr) {
    const std::uint8_t* p = rb + recordSize_ + field->Offset();
    if (p[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, p + 1, field->DataSize());
    return true;
  }
  return false;
}

void TQdPrimDataset::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  switch (s) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc: break;
    default: DatabaseError("Dataset not in edit or insert mode");
  }
  TRecordBuffer rb = FieldRecordBuffer();
  if (field->Calculated()) {
    // In the set-key, filter and new-value states there is no record to hold the value.
    if (rb != nullptr) {
      std::uint8_t* p = rb + recordSize_ + field->Offset();
      p[0] = buffer != nullptr ? 1 : 0;
      if (buffer != nullptr) std::memcpy(p + 1, buffer, field->DataSize());
      else std::memset(p + 1, 0, field->DataSize());
    }
  } else {
    if (s == TDataSetState::dsCalcFields) DatabaseError("Dataset not in edit or insert mode");
    if (field->ReadOnly && s != TDataSetState::dsSetKey && s != TDataSetState::dsFilter) {
      DatabaseError("Field '" + field->DisplayName() + "' cannot be modified");
    }
    field->Validate(buffer);
    if (field->FieldKind != TFieldKind::fkInternalCalc && rb != nullptr) {
      CheckQdi(QdiSetFieldData(field, rb, buffer));
    }
  }
  if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue) {
    DataEvent(TDataEvent::deFieldChange, field);
  }
}

// ---------------------------------------------------------------- searching

bool TQdPrimDataset::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  CursorPosChanged();
  UpdateCursorPos();
  CursorPosChanged();
  std::int32_t recNo = 0;
  int code = 0;
  if (goForward) {
    if (restart) CheckQdi(QdiSetToBegin());
    code = QdiGetNextRecord(nullptr, recNo);
  } else {
    if (restart) CheckQdi(QdiSetToEnd());
    code = QdiGetPriorRecord(nullptr, recNo);
  }
  if (code == 0) {
    Resync(true);
    found = true;
    DoAfterScroll();
  }
  return found;
}

bool TQdPrimDataset::Locate(const std::string& keyFields, const std::vector<Variant>& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  UpdateCursorPos();
  const bool found = QdiLocateRecord(keyFields, keyValues, true, options);
  if (found) {
    Resync(true);
    DoAfterScroll();
  }
  return found;
}

Variant TQdPrimDataset::Lookup(const std::string& keyFields, const std::vector<Variant>& keyValues,
                               const std::string& resultFields) {
  CheckBrowseMode();
  if (resultFields.find(';') != std::string::npos) DatabaseError("Lookup of several fields is not supported");
  TField* result = FieldByName(resultFields);
  if (!QdiLocateRecord(keyFields, keyValues, false, 0)) return Variant::Null();
  // The located record is read into a buffer of its own, and the cursor goes
  // back to the record shown.
  QdiLocateRecord(keyFields, keyValues, true, 0);
  TRecordBuffer temp = AllocRecordBuffer();
  Variant value = Variant::Null();
  try {
    std::int32_t recNo = 0;
    if (QdiGetRecord(temp, recNo) == 0) {
      SetCalcBuffer(temp);
      SetTempState(TDataSetState::dsCalcFields);
      try {
        ClearCalcFields(temp);
        if (OnCalcFields) OnCalcFields(*this);
        value = result->AsVariant();
      } catch (...) {
        RestoreState();
        throw;
      }
      RestoreState();
    }
  } catch (...) {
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
