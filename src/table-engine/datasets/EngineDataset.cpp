#include "datasets/EngineDataset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Regional.h"
#include "tables/WorkAreas.h"
#include "base/EngineState.h"
#include "base/Utilities.h"
#include "base/Dates.h"

std::function<void()> TerminateApplicationHook;

namespace {

bool IsMemoType(char t) { return t == 'M' || t == 'B' || t == 'G' || t == 'P'; }
bool IsNumberType(char t) { return t == 'N' || t == 'F'; }
bool IsWideInt(char t, int length, int decimals) {
  return IsNumberType(t) && decimals == 0 && length > TypedWidestInt32Field;
}

// Bytes of a field's value in the record image.
int ImageSizeOf(char type, int length, int decimals) {
  if (type == 'C') return length + 1;
  if (IsNumberType(type)) return (decimals > 0 || IsWideInt(type, length, decimals)) ? 8 : 4;
  if (type == 'D') return 8;
  if (type == 'L') return 2;
  if (IsMemoType(type)) return 4;
  return 0;
}

std::string TrimTrailingControls(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 33) s.pop_back();
  return s;
}

// The date text as the conversions take it: trailing blanks and controls off, at most 10 characters.
std::string DateTextOf(const std::string& text) {
  std::string t = TrimTrailingControls(text);
  if (t.size() > 10) t.resize(10);
  return t;
}

bool IsBlankPicture(const std::string& text) { return text == DateTextOf(BlankDateText(DateFormat)); }

// For the length of one change of the area (Append or Replace): the fields
// the engine writes blank, and those it writes as set.
class TWrittenMarks {
 public:
  TWrittenMarks(TWorkArea* area, const std::vector<bool>& blank, const std::vector<bool>* set = nullptr)
      : area_(area) {
    if (area_ == nullptr) return;
    area_->WrittenBlank = blank;
    if (set != nullptr) area_->WrittenAsSet = *set;
  }
  ~TWrittenMarks() {
    if (area_ == nullptr) return;
    area_->WrittenAsSet.clear();
    area_->WrittenBlank.clear();
  }
  TWrittenMarks(const TWrittenMarks&) = delete;
  TWrittenMarks& operator=(const TWrittenMarks&) = delete;

 private:
  TWorkArea* area_;
};

}  // namespace

// ---------------------------------------------------------------- dates

double DateTextToSerial(const std::string& text) {
  const std::string t = DateTextOf(text);
  if (t.empty() || IsBlankPicture(t)) return 0;
  std::string checked = t;
  if (!ValidDateText(checked)) return 0;
  const std::string ymd = DateTextToYmd(checked);
  if (ymd.size() != 8 || !std::all_of(ymd.begin(), ymd.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  const int y = std::stoi(ymd.substr(0, 4)), m = std::stoi(ymd.substr(4, 2)), d = std::stoi(ymd.substr(6, 2));
  return EncodeDateSerial(y, m, d);
}

std::string SerialToDateText(double serial) {
  if (serial == 0) return BlankDateText(DateFormat);
  if (!std::isfinite(serial) || serial < -693593 || serial > 2958465) return {};
  int y = 0, m = 0, d = 0;
  DecodeDateSerial(std::floor(serial), y, m, d);
  if (y < 1 || y > 9999) return {};
  char ymd[9];
  std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", y, m, d);
  return DateTextOf(YmdToDateText(ymd));
}

// ---------------------------------------------------------------- field classes

// Any width a table's number field can have: programs other than dBASE
// write wider ones than its twenty (GDAL writes real numbers as N 24.15).
void TEngineIntegerField::CheckTypeSize(int size) {
  if (size < 0 || size > MaxNumberFieldWidth) TIntegerField::CheckTypeSize(size);
}
void TEngineLargeintField::CheckTypeSize(int size) {
  if (size < 0 || size > MaxNumberFieldWidth) TLargeintField::CheckTypeSize(size);
}
void TEngineFloatField::CheckTypeSize(int size) {
  if (size < 0 || size > MaxNumberFieldWidth) TFloatField::CheckTypeSize(size);
}

namespace {

// A number field whose value is the 0 that a stored text without a number
// reads as: shown empty, as other readers show it (they read no value).
bool ShownAsNoNumber(const TField& field, bool zero) {
  auto* dataSet = dynamic_cast<TEngineDataset*>(field.DataSet());
  return zero && dataSet != nullptr && dataSet->StoredNoNumber(field);
}

}  // namespace

std::string TEngineIntegerField::DisplayText() const {
  return ShownAsNoNumber(*this, AsInteger() == 0) ? std::string() : TIntegerField::DisplayText();
}
std::string TEngineLargeintField::DisplayText() const {
  return ShownAsNoNumber(*this, AsInteger() == 0) ? std::string() : TLargeintField::DisplayText();
}
std::string TEngineFloatField::DisplayText() const {
  return ShownAsNoNumber(*this, AsFloat() == 0) ? std::string() : TFloatField::DisplayText();
}

std::string TEngineDateField::DisplayText() const {
  std::int32_t day = 0;
  if (!GetData(&day)) return {};
  const std::string text = SerialToDateText(static_cast<double>(day - DateDelta));
  std::string checked = text;
  if (!text.empty() && ValidDateText(checked)) return DateTextOf(text);
  return TDateField::AsString();
}

void TEngineDateField::SetAsString(const std::string& value) {
  const std::string t = DateTextOf(value);
  if (IsBlankPicture(t)) return Clear();
  const double serial = DateTextToSerial(t);
  if (serial != 0) return SetAsDateTime(serial);
  TDateField::SetAsString(value);  // the platform's parser, which refuses what it cannot read
}

// ---------------------------------------------------------------- field properties

TDbfFieldProps::TDbfFieldProps(TEngineDataset& dataSet) {
  TWorkArea* area = CurrentWorkAreaRecord();
  if (area == nullptr) return;
  // Asked whole: the area decodes every record whole from now on, as the
  // dataset reads the slots itself.
  std::uint8_t* const whole = FieldAddress(0);
  if (dataSet.UsesEngine()) {
    image_ = whole;
  } else {
    copy_.assign(whole, whole + area->TypedRecSize);
    image_ = copy_.data();
    imageSize_ = static_cast<std::uint16_t>(std::min<std::size_t>(copy_.size(), 0xFFFF));
  }
  const int n = FieldCount();
  for (int i = 1; i <= n; ++i) {
    TTableField f;
    f.Name = Field(i);
    f.Type = FieldType(i);
    f.Length = FieldLen(i);
    f.Decimals = FieldDec(i);
    f.Offset = static_cast<std::uint16_t>(FieldAddress(i) - FieldAddress(0));
    fields_.push_back(f);
  }
}

std::uint8_t* TDbfFieldProps::Address(int n) { return n == 0 ? image_ : image_ + Offset(n); }

// ---------------------------------------------------------------- construction

TEngineDataset::TEngineDataset() : TEngineDataset(false) {}

TEngineDataset::TEngineDataset(bool designing) {
  Designing = designing;
  designMode_ = designing;
  // Inside a designer an engine error must not halt the designer.
  if (designMode_) SetRaiseMode(true);
}

TEngineDataset::~TEngineDataset() {
  try {
    if (cursorOpen_) TableClose();
  } catch (...) {  // a destructor must not throw; the area is left as it is
  }
  cursorOpen_ = false;
}

TFieldClass TEngineDataset::GetFieldClass(TFieldType type) {
  switch (type) {
    case TFieldType::ftInteger: return [] { return std::unique_ptr<TField>(new TEngineIntegerField); };
    case TFieldType::ftLargeint: return [] { return std::unique_ptr<TField>(new TEngineLargeintField); };
    case TFieldType::ftFloat: return [] { return std::unique_ptr<TField>(new TEngineFloatField); };
    case TFieldType::ftDate: return [] { return std::unique_ptr<TField>(new TEngineDateField); };
    default: return TDatasetBase::GetFieldClass(type);
  }
}

// ---------------------------------------------------------------- areas

void TEngineDataset::SelectArea(const std::string& routineName) {
  if (workArea_ != 0) {
    if (CurrentWorkArea() != workArea_) Select(workArea_);
    if (TableLanguage == TTableLanguage::tlAnsi) AnsiTables = true;
    return;
  }
  SetError(1103, ToAnsi("Database is not open") + " [" + Name + "." + routineName + "]");
  if (TerminateApplicationHook) TerminateApplicationHook();
  // With automatic checking off nothing has stopped yet; going on would work
  // on whatever table another dataset left current.
  throw EQuarzelError(ErrorText(1103) + "\r\n" + ErrorDetail);
}

bool TEngineDataset::s_IsEmptyDbf() {
  SelectArea("s_IsEmptyDbf");
  return dBOF() && dEOF();
}

int TEngineDataset::SafeGo(std::int32_t recNo) {
  SelectArea("SafeGo");
  // A record that navigation hides (deleted while hidden, filtered) is not
  // a place to go back to: its bookmark counts as lost.
  if (GoIfValid(recNo) && IsRecordVisible()) {
    atBegin_ = atEnd_ = false;
    return 0;
  }
  return TableSetToEnd();
}

void TEngineDataset::DirectOpenClose(bool open) {
  if (!Active()) {
    SetError(1103, "DataSet must be active. " + Name);
    return;
  }
  if (!designMode_) return;
  SelectArea("DirectOpenClose");
  if (UsesEngine()) return;
  if (open) Use(DbfFileName);
  else Use("");
}

std::string TEngineDataset::ErrorCodeText(int) {
  std::string text = ErrorText(ErrorCode);
  if (!ErrorDetail.empty()) text += "\r\n" + ErrorDetail;
  return text;
}

bool TEngineDataset::IsTableEmpty() { return designMode_ ? false : s_IsEmptyDbf(); }

// ---------------------------------------------------------------- opening

int TEngineDataset::TableOpen() {
  if (DbfFileName.empty()) return tableNoFileName;
  if (OpenTable(DbfFileName)) return 0;
  return ErrorCode != 0 ? static_cast<int>(ErrorCode) : static_cast<int>(tableOpenFailed);
}

bool TEngineDataset::OpenTable(const std::string& fileName) {
  fieldProps_.reset();
  imageSize_ = 0;
  const std::uint8_t remembered = CurrentWorkArea();
  ErrorCode = 0;
  Select(workArea_);
  if (ErrorCode != 0) {
    const std::uint16_t code = ErrorCode;
    Select(remembered);
    ErrorCode = code;
    return false;
  }
  AnsiTables = TableLanguage == TTableLanguage::tlAnsi;
  auto bind = [this] {
    if (designMode_) RefillFieldList();
    workArea_ = CurrentWorkArea();
    fieldProps_ = std::make_unique<TDbfFieldProps>(*this);
  };
  if (UsesEngine()) {
    if (!OpenWorkArea(fileName)) return false;
    SetIgnoreDel(HideDeletedRecs);
    bind();
    return true;
  }
  Use(fileName);
  if (ErrorCode != 0) return false;
  bind();
  Use("");
  return true;
}

int TEngineDataset::TableClose() {
  if (workArea_ != 0) {
    Select(workArea_);
    CloseWorkArea();
  }
  workArea_ = 0;
  imageSize_ = 0;
  fieldProps_.reset();
  return 0;
}

void TEngineDataset::CloseCursor() {
  TDatasetBase::CloseCursor();
  offsets_.clear();
  noNumberStart_ = 0;
}

void TEngineDataset::InternalOpen() {
  TDatasetBase::InternalOpen();
  noNumberStart_ = 0;
  ForgetFieldEdits();
  const std::size_t fields = fieldProps_ ? static_cast<std::size_t>(fieldProps_->Count()) : 0;
  // Within the 16-bit offsets of a buffer's parts; without room the numbers
  // show as their values, as before.
  if (fields > 0 && std::size_t{bufferSize_} + fields <= 0xFFFF) {
    noNumberStart_ = bufferSize_;
    bufferSize_ = static_cast<std::uint16_t>(bufferSize_ + fields);
  }
}

bool TEngineDataset::StoredNoNumber(const TField& field) {
  if (noNumberStart_ == 0 || !fieldProps_) return false;
  const int n = field.FieldNo();
  if (n < 1 || n > fieldProps_->Count()) return false;
  const TRecordBuffer buffer = FieldRecordBuffer();
  return buffer != nullptr && buffer[noNumberStart_ + n - 1] != 0;
}

std::uint16_t TEngineDataset::TableGetRecordSize() {
  if (imageSize_ == 0 && fieldProps_) {
    std::size_t size = 1;
    for (int i = 1; i <= fieldProps_->Count(); ++i) {
      if (fieldProps_->Name(i).empty()) continue;
      size += static_cast<std::size_t>(
          ImageSizeOf(fieldProps_->Type(i), fieldProps_->Length(i), fieldProps_->Decimals(i)));
    }
    imageSize_ = static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF));
  }
  return imageSize_;
}

void TEngineDataset::InternalInitFieldDefs() {
  FieldDefs.Clear();
  offsets_.clear();
  if (!fieldProps_) DatabaseError(Name + ".DbfFields undefined. Set Active to TRUE");
  const int n = fieldProps_->Count();
  offsets_.assign(static_cast<std::size_t>(n) + 1, -1);
  int offset = 1;
  for (int i = 1; i <= n; ++i) {
    const std::string& name = fieldProps_->Name(i);
    if (name.empty()) continue;
    const char t = fieldProps_->Type(i);
    const int len = fieldProps_->Length(i), dec = fieldProps_->Decimals(i);
    offsets_[static_cast<std::size_t>(i)] = offset;
    offset += ImageSizeOf(t, len, dec);
    if (t == 'C') FieldDefs.Add(name, TFieldType::ftString, len, false, i);
    else if (t == 'D') FieldDefs.Add(name, TFieldType::ftDate, 0, false, i);
    else if (IsNumberType(t) && dec > 0) FieldDefs.Add(name, TFieldType::ftFloat, len, false, i);
    else if (IsWideInt(t, len, dec)) FieldDefs.Add(name, TFieldType::ftLargeint, len, false, i);
    else if (IsNumberType(t)) FieldDefs.Add(name, TFieldType::ftInteger, len, false, i);
    else if (t == 'L') FieldDefs.Add(name, TFieldType::ftBoolean, 0, false, i);
    else if (IsMemoType(t)) FieldDefs.Add(name, TFieldType::ftMemo, 0, false, i);
  }
}

int TEngineDataset::ImageOffset(int n) const {
  if (n < 1 || static_cast<std::size_t>(n) >= offsets_.size()) return -1;
  return offsets_[static_cast<std::size_t>(n)];
}

// ---------------------------------------------------------------- typed record <-> image

namespace {

// What the component shows of an engine slot where it shows it in another
// form: a date's serial (0 for a blank date, or one that is no date), a
// number with decimals rounded to them, as the table shows it.
double ShownDate(const std::uint8_t* slot, int length) {
  return DateTextToSerial(
      std::string(reinterpret_cast<const char*>(slot + 1), std::min<std::size_t>(slot[0], length + 2u)));
}

double ShownNumber(const std::uint8_t* slot, int decimals) {
  double v = 0;
  std::memcpy(&v, slot, 8);
  double shown = v;
  if (std::isfinite(v) && TextToFloat(FloatToText(0, decimals, v), DecimalChar, shown)) v = shown;
  return v;
}

// Field n of the area's current record stores no number: blanks (controls
// too, as the typed record reads them), or the
// asterisks of a value that did not fit (other programs write them for none).
bool StoresNoNumber(const TWorkArea* area, int n) {
  if (area == nullptr || n < 1 || static_cast<std::size_t>(n) > area->Dbf.Fields.size()) return false;
  const TFieldRecord& f = area->Dbf.Fields[static_cast<std::size_t>(n - 1)];
  if (!IsNumberType(f.Type) || std::size_t{f.Offset} + f.Length > area->Dbf.Record.size()) return false;
  const std::string_view text(area->Dbf.Record.data() + f.Offset, f.Length);
  const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 33; });
  const bool stars = !text.empty() && text.find_first_not_of('*') == std::string_view::npos;
  return blank || stars;
}

}  // namespace

void TEngineDataset::ReadTypedRecord(TRecordBuffer buffer) {
  TDbfFieldProps& p = *fieldProps_;
  if (noNumberStart_ != 0 && readingWholeBuffer_) {
    // The record the typed record was read from is the area's current one
    // (the design mode's copy has none).
    const TWorkArea* area = UsesEngine() ? CurrentWorkAreaRecord() : nullptr;
    for (int i = 1; i <= p.Count(); ++i) buffer[noNumberStart_ + i - 1] = StoresNoNumber(area, i) ? 1 : 0;
  }
  buffer[0] = p.Address(0)[0];
  for (int i = 1; i <= p.Count(); ++i) {
    const int off = ImageOffset(i);
    if (off < 0) continue;
    const std::uint8_t* src = p.Address(i);
    std::uint8_t* dst = buffer + off;
    const char t = p.Type(i);
    const int len = p.Length(i), dec = p.Decimals(i);
    if (t == 'C') {
      const std::uint8_t n = std::min<std::uint8_t>(src[0], static_cast<std::uint8_t>(len));
      dst[0] = n;
      std::memcpy(dst + 1, src + 1, n);
      std::memset(dst + 1 + n, 0, static_cast<std::size_t>(len - n));
    } else if (t == 'D') {
      const double serial = ShownDate(src, len);
      std::memcpy(dst, &serial, 8);
    } else if (IsNumberType(t) && dec > 0) {
      // Rounded to the field's decimals, as the table shows it.
      const double v = ShownNumber(src, dec);
      std::memcpy(dst, &v, 8);
    } else if (t == 'L') {
      dst[0] = src[0];
      dst[1] = 0;
    } else {
      std::memcpy(dst, src, static_cast<std::size_t>(ImageSizeOf(t, len, dec)));
    }
  }
}

void TEngineDataset::WriteTypedRecord(TRecordBuffer buffer, int onlyField) {
  TDbfFieldProps& p = *fieldProps_;
  if (onlyField == 0) p.Address(0)[0] = buffer[0];
  for (int i = 1; i <= p.Count(); ++i) {
    if (onlyField != 0 && i != onlyField) continue;
    const int off = ImageOffset(i);
    if (off < 0) continue;
    const std::uint8_t* src = buffer + off;
    std::uint8_t* dst = p.Address(i);
    const char t = p.Type(i);
    const int len = p.Length(i), dec = p.Decimals(i);
    if (t == 'C') {
      const std::uint8_t n = std::min<std::uint8_t>(src[0], static_cast<std::uint8_t>(len));
      dst[0] = n;
      std::memcpy(dst + 1, src + 1, n);
    } else if (t == 'D') {
      double serial = 0;
      std::memcpy(&serial, src, 8);
      // A date shown as the slot holds it was left alone: the slot keeps its
      // text, which the shown date may not give back (a date that is no
      // date shows blank), so the record keeps what it stores. One the user
      // set is taken as set.
      if (!FieldSet(i) && serial == ShownDate(dst, len)) continue;
      std::string text = serial == 0 ? BlankDateText(DateFormat) : SerialToDateText(serial);
      std::string checked = text;
      if (text.empty() || !ValidDateText(checked)) {
        EngineMessageBox("        Invalid date       ", "", mbOk);
        text = BlankDateText(DateFormat);
      }
      // The slot: length byte, then room for a date with its century (the
      // stored eight digits + 2), whatever width the field shows: with the
      // century on it shows 10, and room for 12 ran past the record.
      constexpr std::size_t room = 10;
      const std::size_t n = std::min(text.size(), room);
      dst[0] = static_cast<std::uint8_t>(n);
      std::memcpy(dst + 1, text.data(), n);
      std::memset(dst + 1 + n, ' ', room - n);
    } else if (t == 'L') {
      dst[0] = src[0];
    } else if (IsNumberType(t) && dec > 0) {
      // The same for a number shown rounded: its decimals beyond the
      // field's stay as stored unless the value changed or was set.
      double v = 0;
      std::memcpy(&v, src, 8);
      if (FieldSet(i) || v != ShownNumber(dst, dec)) std::memcpy(dst, src, 8);
    } else {
      std::memcpy(dst, src, static_cast<std::size_t>(ImageSizeOf(t, len, dec)));
    }
  }
}

// ---------------------------------------------------------------- field data

int TEngineDataset::TableGetFieldData(TField* field, TRecordBuffer recordBuffer, bool& isBlank, void* data) {
  isBlank = false;
  if (data == nullptr) return 0;
  const std::size_t size = field->DataSize();
  std::memset(data, 0, size);
  const int off = ImageOffset(field->FieldNo());
  if (off < 0 || recordBuffer == nullptr) return 0;
  const std::uint8_t* src = recordBuffer + off;
  auto* out = static_cast<std::uint8_t*>(data);
  switch (field->DataType()) {
    case TFieldType::ftString: {
      std::size_t n = std::min<std::size_t>(src[0], size > 0 ? size - 1 : 0);
      while (n > 0 && src[n] < 33) --n;
      std::memcpy(out, src + 1, n);
      break;
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
      double serial = 0;
      std::memcpy(&serial, src, 8);
      if (serial == 0) {
        isBlank = true;
        break;
      }
      if (field->DataType() == TFieldType::ftDate) {
        const auto day = static_cast<std::int32_t>(std::floor(serial) + DateDelta);
        std::memcpy(out, &day, 4);
      } else if (field->DataType() == TFieldType::ftTime) {
        const auto ms = static_cast<std::int32_t>(std::llround((serial - std::floor(serial)) * MSecsPerDay));
        std::memcpy(out, &ms, 4);
      } else {
        const double ms = std::round((serial + DateDelta) * MSecsPerDay);
        std::memcpy(out, &ms, 8);
      }
      break;
    }
    default: std::memcpy(out, src, size); break;
  }
  return 0;
}

int TEngineDataset::TableSetFieldData(TField* field, TRecordBuffer recordBuffer, const void* data) {
  const int n = field->FieldNo();
  const int off = ImageOffset(n);
  if (off < 0 || recordBuffer == nullptr) return 0;
  std::uint8_t* dst = recordBuffer + off;
  const TDbfFieldProps& p = *fieldProps_;
  const TDataSetState s = State();
  if (recordBuffer == ActiveBuffer() && (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert)) {
    // A value set in the record is written as set; a field cleared is
    // written blank, where the typed record would give it false or 0.
    const auto count = static_cast<std::size_t>(p.Count());
    if (fieldsSet_.size() < count) fieldsSet_.resize(count);
    if (fieldsCleared_.size() < count) fieldsCleared_.resize(count);
    fieldsSet_[static_cast<std::size_t>(n - 1)] = data != nullptr;
    fieldsCleared_[static_cast<std::size_t>(n - 1)] = data == nullptr;
    // A number set is no longer none, and one cleared is: shown so at once.
    if (IsNumberType(p.Type(n)) && noNumberStart_ != 0) recordBuffer[noNumberStart_ + n - 1] = data == nullptr ? 1 : 0;
  }
  const std::size_t imageBytes = static_cast<std::size_t>(ImageSizeOf(p.Type(n), p.Length(n), p.Decimals(n)));
  if (data == nullptr) {
    std::memset(dst, 0, imageBytes);
  } else {
    const auto* in = static_cast<const std::uint8_t*>(data);
    switch (field->DataType()) {
      case TFieldType::ftString: {
        // At most the field's width: the image has no room for more.
        const std::size_t width = std::min<std::size_t>(p.Length(n), 255);
        const std::size_t len = strnlen(reinterpret_cast<const char*>(in), width);
        dst[0] = static_cast<std::uint8_t>(len);
        std::memcpy(dst + 1, in, len);
        std::memset(dst + 1 + len, 0, width - len);
        break;
      }
      case TFieldType::ftDate: {
        std::int32_t day = 0;
        std::memcpy(&day, in, 4);
        const double serial = static_cast<double>(day - DateDelta);
        std::memcpy(dst, &serial, 8);
        break;
      }
      case TFieldType::ftTime: {
        std::int32_t ms = 0;
        std::memcpy(&ms, in, 4);
        const double serial = ms / MSecsPerDay;  // on day 693594, the serial's day 0
        std::memcpy(dst, &serial, 8);
        break;
      }
      case TFieldType::ftDateTime: {
        double ms = 0;
        std::memcpy(&ms, in, 8);
        const double serial = std::isfinite(ms) ? ms / MSecsPerDay - DateDelta : 0;
        std::memcpy(dst, &serial, 8);
        break;
      }
      case TFieldType::ftBoolean: {
        dst[0] = (in[0] != 0 || in[1] != 0) ? 1 : 0;
        dst[1] = 0;
        break;
      }
      default: std::memcpy(dst, in, std::min(field->DataSize(), imageBytes)); break;
    }
  }
  WriteTypedRecord(recordBuffer, n);
  return 0;
}

// ---------------------------------------------------------------- navigation

int TEngineDataset::TableSetToBegin() {
  if (!UsesEngine()) {
    atBegin_ = true;
    atEnd_ = false;
    return 0;
  }
  SelectArea("QdiSetToBegin");
  ScopeTop();
  atBegin_ = true;
  atEnd_ = false;
  return 0;
}

int TEngineDataset::TableSetToEnd() {
  if (!UsesEngine()) {
    atEnd_ = true;
    atBegin_ = false;
    return 0;
  }
  SelectArea("QdiSetToEnd");
  ScopeBottom();
  atEnd_ = true;
  atBegin_ = false;
  return 0;
}

std::int32_t TEngineDataset::TableGetRecordCount() {
  if (!UsesEngine()) return 1;
  SelectArea("QdiGetRecordCount");
  return RecCount();
}

int TEngineDataset::TableForceReread() {
  if (!UsesEngine()) return 0;
  SelectArea("QdiForceReread");
  Skip(0);
  return 0;
}

int TEngineDataset::TableAppendRecord(TRecordBuffer buffer) {
  buffer[0] = 0;
  WriteTypedRecord(buffer);
  // The fields the new record never got a value in, or had cleared, are
  // written blank, as a missing value is stored; the rest as they are.
  TWorkArea* area = UsesEngine() ? WorkAreaRecord(workArea_) : nullptr;
  const TWrittenMarks marks(area, fieldsCleared_);
  s_AppendWithLock();
  // An append refused its lock leaves the record in insert for another
  // try, which writes the same.
  if (!AppendRefused()) ForgetFieldEdits();
  atBegin_ = atEnd_ = false;
  return 0;
}

int TEngineDataset::TableInsertRecord(TRecordBuffer buffer) { return TableAppendRecord(buffer); }

int TEngineDataset::TableDeleteRecord() {
  s_DeleteWithLock();
  if (s_IsEmptyDbf()) ResyncFromEngine();
  return 0;
}

int TEngineDataset::TableInitRecord(TRecordBuffer buffer) {
  if (!UsesEngine()) return 0;
  SelectArea("QdiInitRecord");
  ClearRecord();
  // A new record holds no logical or number until one is given: the typed
  // record's false and 0 are no values, and its numbers show empty.
  ForgetFieldEdits();
  if (!fieldProps_) return 0;
  const TDbfFieldProps& p = *fieldProps_;
  fieldsCleared_.assign(static_cast<std::size_t>(p.Count()), false);
  for (int i = 1; i <= p.Count(); ++i) {
    const char t = p.Type(i);
    if (t != 'L' && !IsNumberType(t)) continue;
    fieldsCleared_[static_cast<std::size_t>(i - 1)] = true;
    if (IsNumberType(t) && noNumberStart_ != 0) buffer[noNumberStart_ + i - 1] = 1;
  }
  return 0;
}

int TEngineDataset::TableUpdateRecord(TRecordBuffer buffer) {
  if (atBegin_) return tableAtBegin;
  if (atEnd_) return tableAtEnd;
  WriteTypedRecord(buffer);
  // The fields the user set are written as set, those cleared blank; the
  // rest of the record keeps its stored text where it reads as the values posted.
  TWorkArea* area = UsesEngine() ? WorkAreaRecord(workArea_) : nullptr;
  const TWrittenMarks marks(area, fieldsCleared_, &fieldsSet_);
  s_ReplaceWithLock();
  // A post that threw stays in edit, its values set and cleared still to be written.
  ForgetFieldEdits();
  return 0;
}

int TEngineDataset::TableGetRecord(TRecordBuffer buffer, std::int32_t& recNo) {
  if (!UsesEngine()) return 0;
  SelectArea("QdiGetRecord");
  if (atBegin_) return tableAtBegin;
  if (atEnd_) return tableAtEnd;
  if (buffer != nullptr) {
    Skip(0);
    ReadTypedRecord(buffer);
  }
  recNo = RecNo();
  return 0;
}

int TEngineDataset::TableGetNextRecord(TRecordBuffer buffer, std::int32_t& recNo) {
  if (!UsesEngine()) return 0;
  SelectArea("QdiGetNextRecord");
  if (atEnd_) return tableAtEnd;
  if (atBegin_) {
    Skip(0);
    atBegin_ = false;
  } else if (!dEOF()) {
    Skip(1);
  }
  if (!dEOF()) {
    if (buffer != nullptr) ReadTypedRecord(buffer);
    recNo = RecNo();
    return 0;
  }
  if (!dBOF()) Skip(-1);
  atEnd_ = true;
  return tableAtEnd;
}

int TEngineDataset::TableGetPriorRecord(TRecordBuffer buffer, std::int32_t& recNo) {
  if (!UsesEngine()) return 0;
  SelectArea("QdiGetPriorRecord");
  if (atBegin_) return tableAtBegin;
  if (atEnd_) {
    Skip(0);
    atEnd_ = false;
  } else if (!dBOF()) {
    Skip(-1);
  }
  if (dBOF()) {
    atBegin_ = true;
    return tableAtBegin;
  }
  if (buffer != nullptr) ReadTypedRecord(buffer);
  recNo = RecNo();
  return 0;
}

TGetResult TEngineDataset::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (UsesEngine()) {
    // A whole record buffer, with room for the marks of the numbers stored
    // as none; the table operations alone may be given the image only.
    struct TWholeBuffer {
      bool& reading;
      explicit TWholeBuffer(bool& r) : reading(r) { reading = true; }
      ~TWholeBuffer() { reading = false; }
    } whole(readingWholeBuffer_);
    return TDatasetBase::GetRecord(buffer, mode, doCheck);
  }
  // The structure only: one record, the one read when the table was looked at.
  if (mode == TGetMode::gmPrior && !atEnd_) return TGetResult::grBOF;
  if (mode == TGetMode::gmNext && !atBegin_) return TGetResult::grEOF;
  atBegin_ = atEnd_ = false;
  if (fieldProps_) ReadTypedRecord(buffer);
  const std::int32_t one = 1;
  std::memcpy(buffer + recNoStart_, &one, 4);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
  std::memcpy(buffer + bookmarkStart_, &one, 4);
  return TGetResult::grOK;
}

int TEngineDataset::TableSetRecNo(std::int32_t recNo) { return SafeGo(recNo); }

bool TEngineDataset::TableLocateRecord(const std::string& keyFields, const std::vector<Variant>& keyValues,
                                 bool moveCursor, TLocateOptions options) {
  SelectArea("QdiLocateRecord");
  const bool found = LocateFields(keyFields, keyValues, (options & loCaseInsensitive) != 0,
                                  (options & loPartialKey) == 0, moveCursor);
  if (found && moveCursor) atBegin_ = atEnd_ = false;
  return found;
}

int TEngineDataset::TableGotoBookmark(const std::uint8_t* bookmark) {
  std::int32_t recNo = 0;
  std::memcpy(&recNo, bookmark, 4);
  return SafeGo(recNo);
}

int TEngineDataset::TableSetToBookmark(std::uint8_t* bookmark) {
  std::int32_t recNo = 1;
  if (UsesEngine()) {
    SelectArea("QdiSetToBookmark");
    recNo = RecNo();
  }
  std::memcpy(bookmark, &recNo, 4);
  return 0;
}

int TEngineDataset::TableCompareBookmarks(const std::uint8_t* b1, const std::uint8_t* b2, int& result) {
  std::int32_t r1 = 0, r2 = 0;
  std::memcpy(&r1, b1, 4);
  std::memcpy(&r2, b2, 4);
  result = r1 < r2 ? -1 : (r1 > r2 ? 1 : 0);
  return 0;
}

// ---------------------------------------------------------------- editing

void TEngineDataset::ResyncFromEngine() {
  if (ErrorCode != 0) return;
  const TDataSetState s = State();
  if (s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey) {
    SetState(TDataSetState::dsBrowse);
    ForgetFieldEdits();  // the record is left: what was set in it is not set in the next
  }
  if (s_IsEmptyDbf()) {
    std::memset(ActiveBuffer(), 0, RecordBufferSize());
    atBegin_ = atEnd_ = true;
    Resync(false);
  } else {
    atBegin_ = atEnd_ = false;
    Resync(true);
  }
  DoAfterScroll();
}

void TEngineDataset::Post() {
  const TDataSetState s = State();
  if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert && s != TDataSetState::dsSetKey) return;
  TDatasetBase::Post();
  if (UsesEngine() && s_IsEmptyDbf()) ResyncFromEngine();
}

// The values go; the record number and bookmark stay, for the cancel puts the
// cursor back on the record from them (zeroed, it would land on the last one).
void TEngineDataset::InternalCancel() {
  ForgetFieldEdits();
  std::memset(ActiveBuffer(), 0, recNoStart_);
}

// ---------------------------------------------------------------- start-up

void ApplyRegionalSettings() {
  const RegionalSettings& r = Regional();
  DecimalChar = r.decimalSeparator;
  std::string upper;
  for (char c : r.shortDateFormat) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  CenturyOn = upper.find("YYYY") != std::string::npos;
  const char first = r.shortDateFormat.empty() ? ' ' : r.shortDateFormat[0];
  int format = 0;
  if (first == 'D' || first == 'd') {
    format = r.dateSeparator == '-' ? 3 : (r.dateSeparator == '.' ? 5 : 2);
  } else if (first == 'Y' || first == 'y') {
    format = 1;
  }
  SetDateFormat(format);
}
