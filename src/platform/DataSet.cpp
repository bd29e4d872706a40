/*
 * Implements a cursor-based dataset with typed fields. Field accessors turn text and numbers into
 * the raw layout of each type, and back. GetData and SetData pass those bytes to the owning
 * dataset's GetFieldData and SetFieldData. The dataset keeps three record buffers. active_ is the
 * shown record. temp_ receives each fetch and is swapped in only when the fetch succeeds. saved_
 * keeps the shown record while a new one is being inserted. Derived classes supply the Internal*
 * steps and GetRecord. Fields are added or created while the dataset is closed, and
 * SetActive(true) then opens the cursor, allocates the buffers and moves to the first record.
 */
#include "DataSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Regional.h"

namespace {

bool SameText(const std::string& a, const std::string& b) {
  // Case folding covers only A–Z, so "Name" matches "NAME", but high 1252 letters must match
  // exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Every byte at or below the space (control characters included) is stripped from both ends; text
// that is all blank comes back empty.
std::string TrimText(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

template <typename T>
T Load(const void* p) {
  T v{};
  // memcpy reads a value from a byte buffer with no alignment or aliasing requirement; the byte
  // order is the machine's own.
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
std::vector<std::uint8_t> Bytes(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

bool ReadInteger(const std::string& text, std::int64_t& value) {
  double d = 0;
  const std::string t = TrimText(text);
  // 9.2e18 lies just under the int64 limit (about 9.22e18), so the cast below stays in range.
  // Whole numbers are required: "2.5" fails here.
  if (t.empty() || !TextToFloat(t, '.', d) || d != std::floor(d) || std::fabs(d) > 9.2e18) return false;
  value = static_cast<std::int64_t>(d);
  // value is written first, but the result is true only for text without '.', 'e' or 'E'. So " 42
  // " gives 42 and true, while "4.0" gives 4 and false.
  return t.find_first_of(".eE") == std::string::npos;
}

}  // namespace

// DatabaseError always throws, so callers use it as a check that does not return.
void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

// ---------------------------------------------------------------- field definitions

void TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required, int fieldNo) {
  // Names and field numbers are stored as given; a duplicate name is not refused, and Find returns
  // the first one.
  items_.push_back(TFieldDef{name, type, size, required, fieldNo});
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
  for (const TFieldDef& d : items_) {
    // Returns a pointer into items_, which a later Add can invalidate if the vector grows.
    if (SameText(d.Name, name)) return &d;
  }
  return nullptr;
}

// ---------------------------------------------------------------- fields

void TField::CheckTypeSize(int size) {
  // A plain field accepts only size 0; field classes that carry a size override this check.
  if (size != 0) DatabaseError("Invalid field size");
}

void TField::SetSize(int size) {
  // The virtual check runs first, so a size it rejects leaves size_ unchanged.
  CheckTypeSize(size);
  size_ = size;
}

bool TField::GetData(void* buffer) const {
  if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  // During Validate, each read returns the proposed value instead of the stored record, so
  // OnValidate can inspect the new value through the usual accessors. It counts as non-null, and a
  // null buffer just asks whether the field is null.
  if (validating_ != nullptr) {  // the new value, while the validation looks at it
    if (buffer != nullptr) std::memcpy(buffer, validating_, DataSize());
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  dataSet_->SetFieldData(this, buffer);
}

bool TField::IsNull() const {
  // The buffer holds at least one byte, so data() is usable even when DataSize is 0. Fields of
  // that size count as null when their text is empty.
  std::vector<std::uint8_t> data(std::max<std::size_t>(DataSize(), 1));
  return DataSize() == 0 ? AsString().empty() : !GetData(data.data());
}

void TField::Validate(const void* buffer) {
  if (!OnValidate || buffer == nullptr) return;
  // validating_ is cleared on both the normal and the exceptional path, so reads always go back to
  // the record once the handler ends.
  validating_ = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    validating_ = nullptr;
    throw;
  }
  validating_ = nullptr;
}

void TField::AccessError(const char* typeName) const {
  DatabaseError("Field '" + DisplayName() + "' cannot be accessed as type " + typeName);
}

// The base accessors raise an access error; each field class overrides only the conversions its
// type supports.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
std::int64_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int64_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
// The default variant goes through the text, so any field that can be read as a string also gives
// a variant.
Variant TField::AsVariant() const { return Variant::FromString(AsString()); }

void TStringField::CheckTypeSize(int size) {
  // String fields accept sizes from 0 to 8192 bytes.
  if (size < 0 || size > 8192) DatabaseError("Invalid field size");
}

std::string TStringField::AsString() const {
  // One extra zeroed byte makes sure the text is terminated even when the stored value fills all
  // DataSize bytes; the text ends at the first NUL.
  std::vector<char> data(DataSize() + 1, '\0');
  if (!GetData(data.data())) return {};
  return std::string(data.data());
}

void TStringField::SetAsString(const std::string& value) {
  std::vector<char> data(DataSize(), '\0');
  // At most DataSize − 1 bytes are copied, and the rest stays zero. Example: with DataSize 5,
  // "abcdef" is stored as "abcd" followed by a NUL.
  std::memcpy(data.data(), value.data(), std::min(value.size(), data.size() - 1));
  SetData(data.data());
}

std::int64_t TStringField::AsInteger() const {
  std::int64_t v = 0;
  if (!ReadInteger(AsString(), v)) DatabaseError("'" + AsString() + "' is not a valid integer value");
  return v;
}

double TStringField::AsFloat() const {
  double d = 0;
  // Only '.' is accepted here, whatever the regional settings; TFloatField::SetAsString also tries
  // the regional separator.
  if (!TextToFloat(TrimText(AsString()), '.', d)) DatabaseError("'" + AsString() + "' is not a valid floating point value");
  return d;
}

Variant TStringField::AsVariant() const { return IsNull() ? Variant::Null() : Variant::FromString(AsString()); }

// Stored as a 32-bit value; smallint definitions use this class as well.
std::string TIntegerField::AsString() const {
  std::int32_t v = 0;
  return GetData(&v) ? std::to_string(v) : std::string();
}
void TIntegerField::SetAsString(const std::string& value) {
  // Blank text clears the field, so it becomes null rather than zero.
  if (TrimText(value).empty()) return Clear();
  std::int64_t v = 0;
  if (!ReadInteger(value, v)) DatabaseError("'" + value + "' is not a valid integer value");
  SetAsInteger(v);
}
std::int64_t TIntegerField::AsInteger() const {
  std::int32_t v = 0;
  return GetData(&v) ? v : 0;
}
void TIntegerField::SetAsInteger(std::int64_t value) {
  // The range check comes before narrowing: 3000000000 raises instead of wrapping around.
  if (value < INT32_MIN || value > INT32_MAX) {
    DatabaseError(std::to_string(value) + " is not a valid value for field '" + DisplayName() + "'");
  }
  const auto v = static_cast<std::int32_t>(value);
  SetData(&v);
}
// llround rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
void TIntegerField::SetAsFloat(double value) { SetAsInteger(static_cast<std::int64_t>(std::llround(value))); }
Variant TIntegerField::AsVariant() const {
  std::int32_t v = 0;
  return GetData(&v) ? Variant::FromInteger(v) : Variant::Null();
}

std::string TLargeintField::AsString() const {
  std::int64_t v = 0;
  return GetData(&v) ? std::to_string(v) : std::string();
}
void TLargeintField::SetAsString(const std::string& value) {
  if (TrimText(value).empty()) return Clear();
  std::int64_t v = 0;
  if (!ReadInteger(value, v)) DatabaseError("'" + value + "' is not a valid integer value");
  SetAsInteger(v);
}
std::int64_t TLargeintField::AsInteger() const {
  std::int64_t v = 0;
  return GetData(&v) ? v : 0;
}
void TLargeintField::SetAsInteger(std::int64_t value) { SetData(&value); }
void TLargeintField::SetAsFloat(double value) {
  // The test is written negated so that NaN also fails, since every comparison with NaN is false.
  if (!(std::fabs(value) < 9.2e18)) DatabaseError("Value out of range for field '" + DisplayName() + "'");
  SetAsInteger(static_cast<std::int64_t>(std::llround(value)));
}
Variant TLargeintField::AsVariant() const {
  std::int64_t v = 0;
  return GetData(&v) ? Variant::FromInt64(v) : Variant::Null();
}

std::string TFloatField::AsString() const {
  double v = 0;
  // Written with the regional decimal separator and up to 15 significant digits.
  return GetData(&v) ? FloatToTextGeneral(v, Regional().decimalSeparator, 15) : std::string();
}
void TFloatField::SetAsString(const std::string& value) {
  if (TrimText(value).empty()) return Clear();
  double v = 0;
  // The regional separator is tried first and '.' second, so "1.5" is accepted even when the
  // regional separator is a comma.
  if (!TextToFloat(TrimText(value), Regional().decimalSeparator, v) && !TextToFloat(TrimText(value), '.', v)) {
    DatabaseError("'" + value + "' is not a valid floating point value");
  }
  SetAsFloat(v);
}
// The value is rounded to the nearest integer, not truncated: 2.6 gives 3.
std::int64_t TFloatField::AsInteger() const { return static_cast<std::int64_t>(std::llround(AsFloat())); }
double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}
void TFloatField::SetAsFloat(double value) { SetData(&value); }
Variant TFloatField::AsVariant() const {
  double v = 0;
  return GetData(&v) ? Variant::FromDouble(v) : Variant::Null();
}

std::string TBooleanField::AsString() const {
  // Stored as a 16-bit value, where any non-zero value means true.
  std::uint16_t v = 0;
  if (!GetData(&v)) return {};
  return v != 0 ? "True" : "False";
}
void TBooleanField::SetAsString(const std::string& value) {
  const std::string t = TrimText(value);
  if (t.empty()) return Clear();
  const char c = t[0];
  // Only the first character decides, so "Yes", "yellow" and "t" all mean true, and "No" means
  // false.
  if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return SetAsBoolean(true);
  if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return SetAsBoolean(false);
  DatabaseError("'" + value + "' is not a valid boolean value for field '" + DisplayName() + "'");
}
bool TBooleanField::AsBoolean() const {
  std::uint16_t v = 0;
  return GetData(&v) && v != 0;
}
void TBooleanField::SetAsBoolean(bool value) {
  const std::uint16_t v = value ? 1 : 0;
  SetData(&v);
}
Variant TBooleanField::AsVariant() const {
  std::uint16_t v = 0;
  return GetData(&v) ? Variant::FromBoolean(v != 0) : Variant::Null();
}

double TDateTimeField::AsDateTime() const {
  std::uint8_t data[8] = {};
  if (!GetData(data)) return 0;
  // The storage depends on the declared type. A date is a 32-bit day count shifted by DateDelta. A
  // time is a 32-bit millisecond count within the day. A date-time is a double holding
  // milliseconds from the same shifted origin.
  switch (DataType()) {
    case TFieldType::ftDate: return Load<std::int32_t>(data) - DateDelta;
    case TFieldType::ftTime: return Load<std::int32_t>(data) / MSecsPerDay;
    default: return Load<double>(data) / MSecsPerDay - DateDelta;
  }
}

void TDateTimeField::SetAsDateTime(double value) {
  switch (DataType()) {
    case TFieldType::ftDate: {
      // floor drops the time of day, and negative serials round down: −0.5 becomes −1 before
      // DateDelta is added.
      const auto v = static_cast<std::int32_t>(std::floor(value) + DateDelta);
      SetData(&v);
      break;
    }
    case TFieldType::ftTime: {
      // Only the fractional part is kept: 2.25 stores 0.25 × MSecsPerDay.
      const auto v = static_cast<std::int32_t>(std::llround((value - std::floor(value)) * MSecsPerDay));
      SetData(&v);
      break;
    }
    default: {
      // Rounded to a whole number of milliseconds, so reading the value back gives the same
      // serial.
      const double v = std::round((value + DateDelta) * MSecsPerDay);
      SetData(&v);
      break;
    }
  }
}

std::string TDateTimeField::AsString() const {
  std::uint8_t data[8] = {};
  // The null test comes first because AsDateTime returns 0 for a null field, which would otherwise
  // be printed as a real date.
  if (!GetData(data)) return {};
  return DateToText(AsDateTime());
}

void TDateTimeField::SetAsString(const std::string& value) {
  if (TrimText(value).empty()) return Clear();
  double serial = 0;
  if (!TextToDate(TrimText(value), serial)) DatabaseError("'" + value + "' is not a valid date");
  SetAsDateTime(serial);
}

Variant TDateTimeField::AsVariant() const {
  std::uint8_t data[8] = {};
  return GetData(data) ? Variant::FromDate(AsDateTime()) : Variant::Null();
}

std::string TBlobField::AsString() const {
  // The text comes through a blob stream from the dataset. A field without a dataset, or a dataset
  // that gives no stream, reads as empty.
  if (DataSet() == nullptr) return {};
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
  return stream ? stream->ReadAll() : std::string();
}

void TBlobField::SetAsString(const std::string& value) {
  // A field without a dataset ignores the write; a dataset that refuses a write stream raises an
  // error.
  if (DataSet() == nullptr) return;
  auto stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
  if (!stream) DatabaseError("Field '" + DisplayName() + "' cannot be modified");
  stream->WriteAll(value);
}

// ---------------------------------------------------------------- datasets

namespace {
// Each instantiation is a plain factory function, which GetFieldClass hands out as a TFieldClass.
template <typename T>
std::unique_ptr<TField> Make() { return std::make_unique<T>(); }
}  // namespace

TDataSet::TDataSet() = default;

// Buffers come from AllocRecordBuffer as new[] blocks; a derived class is
// gone by now, so they are released here directly.
TDataSet::~TDataSet() {
  // delete[] on a null pointer does nothing, so buffers never allocated, or already freed, are
  // handled the same way.
  for (TRecordBuffer* b : {&active_, &saved_, &temp_}) {
    delete[] *b;
    *b = nullptr;
  }
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) {
  switch (type) {
    case TFieldType::ftString: return &Make<TStringField>;
    case TFieldType::ftSmallint:
    // Smallint and integer share one class, which is why BindFields accepts a smallint definition
    // bound to an integer field.
    case TFieldType::ftInteger: return &Make<TIntegerField>;
    case TFieldType::ftLargeint: return &Make<TLargeintField>;
    case TFieldType::ftBoolean: return &Make<TBooleanField>;
    case TFieldType::ftFloat: return &Make<TFloatField>;
    case TFieldType::ftDate: return &Make<TDateField>;
    case TFieldType::ftTime: return &Make<TTimeField>;
    case TFieldType::ftDateTime: return &Make<TDateTimeField>;
    case TFieldType::ftMemo: return &Make<TMemoField>;
    case TFieldType::ftBlob: return &Make<TBlobField>;
    // Types not listed give null, and CreateFields then creates no field for them.
    default: return nullptr;
  }
}

// The base dataset gives no blob stream, so blob fields read as empty and raise an error when
// written.
std::unique_ptr<TBlobStreamBase> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
  // The dataset takes ownership of the field, and only while it is closed.
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  field->dataSet_ = this;
  fields_.push_back(std::move(field));
  return fields_.back().get();
}

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& f : fields_) {
    if (SameText(f->FieldName, name)) return f.get();
  }
  return nullptr;
}

TField* TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseError("Field '" + name + "' not found");
  return f;
}

// Fields are appended after any that already exist. If SetSize raises partway through, the fields
// made so far stay in place, but defaultFields_ is not set.
void TDataSet::CreateFields() {
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const TFieldDef& d = FieldDefs[i];
    const TFieldClass make = GetFieldClass(d.DataType);
    if (make == nullptr) continue;  // a kind no field class shows
    std::unique_ptr<TField> f = make();
    f->FieldName = d.Name;
    f->SetSize(d.Size);
    f->Required = d.Required;
    f->dataSet_ = this;
    fields_.push_back(std::move(f));
  }
  defaultFields_ = true;
}

void TDataSet::DestroyFields() {
  // Once CreateFields has run, clear() removes every field, including any added through AddField;
  // otherwise, nothing is removed.
  if (defaultFields_) fields_.clear();
  defaultFields_ = false;
}

void TDataSet::BindFields(bool binding) {
  // Unbinding only zeroes the field numbers and the calculated-area size.
  calcFieldsSize_ = 0;
  for (auto& f : fields_) {
    f->fieldNo_ = 0;
    if (!binding) continue;
    if (f->Calculated() || f->FieldKind == TFieldKind::fkInternalCalc) {
      f->offset_ = calcFieldsSize_;
      // Each calculated field takes 1 + DataSize bytes. Example: two such fields of DataSize 4 and
      // 8 get offsets 0 and 5, for 14 bytes in all.
      calcFieldsSize_ += 1 + f->DataSize();
      continue;
    }
    const TFieldDef* d = FieldDefs.Find(f->FieldName);
    if (d == nullptr) DatabaseError("Field '" + f->FieldName + "' not found");
    // The types must match exactly, except that a smallint definition may be bound to an integer
    // field.
    if (d->DataType != f->DataType() &&
        !(d->DataType == TFieldType::ftSmallint && f->DataType() == TFieldType::ftInteger)) {
      DatabaseError("Type mismatch for field '" + f->FieldName + "'");
    }
    f->fieldNo_ = d->FieldNo;
  }
}

void TDataSet::SetState(TDataSetState value) {
  // The event fires only on a real change, so repeated calls with the same state stay silent.
  if (state_ == value) return;
  state_ = value;
  DataEvent(TDataEvent::deUpdateState, nullptr);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  if (event == TDataEvent::deFieldChange && field != nullptr) {
    if (field->OnChange) field->OnChange(*field);
    // Calculated fields on the shown record are computed again after each field change, but not
    // while they are already being computed, because OnCalcFields may itself set fields.
    if (AutoCalcFields && calcFieldsSize_ > 0 && state_ != TDataSetState::dsCalcFields) CalculateFields(active_);
  }
  if (OnDataEvent) OnDataEvent(event, field);
}

void TDataSet::AllocateBuffers() {
  // Freeing first means a second call replaces the buffers without leaking the old ones.
  FreeBuffers();
  active_ = AllocRecordBuffer();
  saved_ = AllocRecordBuffer();
  temp_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer* b : {&active_, &saved_, &temp_}) {
    if (*b != nullptr) FreeRecordBuffer(*b);
    *b = nullptr;
  }
}

void TDataSet::ClearBuffers() {
  // Clearing leaves no record and sets both bof and eof, the same as an empty dataset.
  std::memset(active_, 0, RecordBufferSize());
  hasRecord_ = false;
  bof_ = eof_ = true;
}

void TDataSet::OpenCursor() {
  InternalOpen();
}

void TDataSet::CloseCursor() {
  InternalClose();
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    if (BeforeOpen) BeforeOpen(*this);
    // The state is assigned directly, without SetState, so listeners get a single deUpdateState,
    // once the first record is loaded.
    state_ = TDataSetState::dsOpening;
    try {
      OpenCursor();
      AllocateBuffers();
      state_ = TDataSetState::dsBrowse;
      cursorPosChanged_ = false;
      First();
    } catch (...) {
      state_ = TDataSetState::dsInactive;
      FreeBuffers();
      if (IsCursorOpen()) CloseCursor();
      throw;
    }
    DataEvent(TDataEvent::deUpdateState, nullptr);
    if (AfterOpen) AfterOpen(*this);
  } else {
    if (BeforeClose) BeforeClose(*this);
    // The state changes before the buffers are freed, so listeners see the dataset as inactive
    // before its records are gone.
    SetState(TDataSetState::dsInactive);
    hasRecord_ = false;
    bof_ = eof_ = true;
    FreeBuffers();
    CloseCursor();
    if (AfterClose) AfterClose(*this);
  }
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ == 0 || buffer == nullptr) return;
  // calcBuffer_ points field reads in OnCalcFields at the buffer being computed. The previous
  // pointer is put back on every exit, so a nested call cannot leave a stale buffer behind.
  TRecordBuffer before = calcBuffer_;
  calcBuffer_ = buffer;
  SetTempState(TDataSetState::dsCalcFields);
  try {
    ClearCalcFields(buffer);
    if (OnCalcFields) OnCalcFields(*this);
  } catch (...) {
    RestoreState();
    calcBuffer_ = before;
    throw;
  }
  RestoreState();
  calcBuffer_ = before;
}

bool TDataSet::FetchInto(TRecordBuffer buffer, TGetMode mode) {
  // Only grOK counts as a fetched record; every other result is treated as no record.
  return GetRecord(buffer, mode, true) == TGetResult::grOK;
}

void TDataSet::UpdateCursorPos() {
  // The underlying cursor is moved back to the shown record only when a move left it elsewhere,
  // and only for a fetched record (bfCurrent), not for one being inserted.
  if (cursorPosChanged_ && hasRecord_ && GetBookmarkFlag(active_) == TBookmarkFlag::bfCurrent) {
    InternalSetToRecord(active_);
  }
  cursorPosChanged_ = false;
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  switch (state_) {
    case TDataSetState::dsEdit:
    // Navigation therefore posts a pending edit or insert on its own, and throws away a pending
    // key edit.
    case TDataSetState::dsInsert: Post(); break;
    case TDataSetState::dsSetKey: Cancel(); break;
    default: break;
  }
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  cursorPosChanged_ = false;
  // The fetch goes into temp_, and the buffers are swapped only on success, so no record is
  // copied.
  if (FetchInto(temp_, TGetMode::gmNext)) {
    std::swap(active_, temp_);
    hasRecord_ = true;
    bof_ = true;
    eof_ = false;
  } else {
    ClearBuffers();
    CursorPosChanged();
  }
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  cursorPosChanged_ = false;
  if (FetchInto(temp_, TGetMode::gmPrior)) {
    std::swap(active_, temp_);
    hasRecord_ = true;
    eof_ = true;
    bof_ = false;
  } else {
    ClearBuffers();
    CursorPosChanged();
  }
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  // Zero distance, an empty dataset or a move past an edge already reached returns 0 with no
  // scroll events.
  if (distance == 0 || !hasRecord_) return 0;
  if ((distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  DoBeforeScroll();
  bof_ = eof_ = false;
  UpdateCursorPos();
  const TGetMode mode = distance > 0 ? TGetMode::gmNext : TGetMode::gmPrior;
  // The result is the signed count actually moved. Example: MoveBy(5) with 3 records left returns
  // 3, and eof_ is set.
  int left = distance > 0 ? distance : -distance;
  while (left > 0) {
    if (!FetchInto(temp_, mode)) {
      // The cursor ran off the end; it goes back to the shown record on the next move.
      CursorPosChanged();
      (distance > 0 ? eof_ : bof_) = true;
      break;
    }
    std::swap(active_, temp_);
    --left;
    moved += distance > 0 ? 1 : -1;
  }
  DataEvent(TDataEvent::deDataSetScroll, nullptr);
  DoAfterScroll();
  return moved;
}

// −1 is returned when the record number or record count is not known.
int TDataSet::GetRecNo() { return -1; }
void TDataSet::SetRecNo(int) {}
int TDataSet::GetRecordCount() { return -1; }

void TDataSet::Resync(bool exact) {
  cursorPosChanged_ = false;
  // Fetches the current record again. exact raises an error if it has gone; otherwise the next
  // record is tried, then the previous one, and if neither exists the dataset becomes empty.
  if (FetchInto(temp_, TGetMode::gmCurrent)) {
    std::swap(active_, temp_);
    hasRecord_ = true;
  } else if (exact) {
    DatabaseError("Record not found or changed by another user");
  } else if (FetchInto(temp_, TGetMode::gmNext) || FetchInto(temp_, TGetMode::gmPrior)) {
    std::swap(active_, temp_);
    hasRecord_ = true;
  } else {
    ClearBuffers();
    CursorPosChanged();
    DataEvent(TDataEvent::deDataSetChange, nullptr);
    return;
  }
  bof_ = eof_ = false;
  DataEvent(TDataEvent::deDataSetChange, nullptr);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // Marking the cursor as moved forces UpdateCursorPos to reposition it at the shown record before
  // the refresh.
  CursorPosChanged();
  UpdateCursorPos();
  InternalRefresh();
  Resync(false);
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::Edit() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  // On an empty dataset, Edit starts an insert instead.
  if (!hasRecord_) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(*this);
  UpdateCursorPos();
  InternalEdit();
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, nullptr);
  if (AfterEdit) AfterEdit(*this);
}

void TDataSet::StartNewRecord(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(*this);
  // saved_ keeps the shown record, so Cancel, or a failing OnNewRecord, can bring it back.
  std::memcpy(saved_, active_, RecordBufferSize());
  savedHadRecord_ = hasRecord_;
  InternalInitRecord(active_);
  // An appended record is flagged bfEOF and an inserted one bfInserted; neither is bfCurrent, so
  // UpdateCursorPos and GetBookmark leave it alone.
  SetBookmarkFlag(active_, append ? TBookmarkFlag::bfEOF : TBookmarkFlag::bfInserted);
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    std::memcpy(active_, saved_, RecordBufferSize());
    SetState(TDataSetState::dsBrowse);
    throw;
  }
  DataEvent(TDataEvent::deDataSetChange, nullptr);
  if (AfterInsert) AfterInsert(*this);
}

void TDataSet::Insert() { StartNewRecord(false); }
void TDataSet::Append() { StartNewRecord(true); }

void TDataSet::DoOnNewRecord() {
  if (OnNewRecord) OnNewRecord(*this);
}

void TDataSet::Post() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  if (BeforePost) BeforePost(*this);
  InternalPost();
  SetState(TDataSetState::dsBrowse);
  hasRecord_ = true;
  // The record is fetched again after the post, so the shown buffer reflects what was stored.
  Resync(false);
  if (AfterPost) AfterPost(*this);
}

void TDataSet::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert && state_ != TDataSetState::dsSetKey) {
    return;
  }
  if (BeforeCancel) BeforeCancel(*this);
  const bool inserting = state_ == TDataSetState::dsInsert;
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  if (inserting) {
    // A cancelled insert brings back the record shown before it, together with whether one was
    // shown at all.
    std::memcpy(active_, saved_, RecordBufferSize());
    hasRecord_ = savedHadRecord_;
  }
  if (hasRecord_) {
    CursorPosChanged();
    UpdateCursorPos();
    Resync(false);
  } else {
    ClearBuffers();
  }
  if (AfterCancel) AfterCancel(*this);
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting a record that is still being inserted just cancels the insert.
  if (state_ == TDataSetState::dsInsert) return Cancel();
  if (!hasRecord_) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeDelete) BeforeDelete(*this);
  UpdateCursorPos();
  InternalDelete();
  SetState(TDataSetState::dsBrowse);
  Resync(false);
  if (AfterDelete) AfterDelete(*this);
}

TBookmark TDataSet::GetBookmark() {
  // No bookmark is given when the dataset is closed, empty or without bookmarks, or when the shown
  // record has not been fetched (bfCurrent).
  if (!Active() || !hasRecord_ || BookmarkSize == 0) return {};
  if (GetBookmarkFlag(active_) != TBookmarkFlag::bfCurrent) return {};
  TBookmark b(BookmarkSize);
  GetBookmarkData(active_, b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // An empty bookmark does nothing, a bookmark of the wrong size raises an error, and Resync(true)
  // raises one when the record no longer exists.
  if (bookmark.size() != BookmarkSize) DatabaseError("Invalid bookmark");
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  cursorPosChanged_ = false;
  Resync(true);
  DoAfterScroll();
}

// The base dataset supports no bookmark checks, locating or lookups: these defaults report no
// match.
bool TDataSet::BookmarkValid(const std::uint8_t*) { return false; }

int TDataSet::CompareBookmarks(const std::uint8_t*, const std::uint8_t*) { return 0; }

bool TDataSet::Locate(const std::string&, const std::vector<Variant>&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const std::vector<Variant>&, const std::string&) {
  return Variant::Null();
}

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }
