#include "GisFileDBF.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "ByteSource.h"
#include "CharsetConversion.h"
#include "Clock.h"
#include "DbfLengths.h"
#include "GisFileWords.h"
#include "GisLayerVector.h"
#include "GisResource.h"
#include "GisShape.h"
#include "NewFiles.h"
#include "PlainDecimal.h"
#include "Regional.h"

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kNameSize = 11;
constexpr std::size_t kLanguageDriverOffset = 29;
constexpr std::uint8_t kTerminator = 0x0D;
constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::uint32_t kMaxLength16 = 0xFFFF;
const char* const kDummyName = "_DUMMY";
// The type letter of each TGIS_FieldType.
constexpr char kTypeLetters[] = {'C', 'N', 'F', 'L', 'D'};
// Appended records are written in blocks of about this many bytes.
constexpr std::size_t kRecordBlock = 64 * 1024;
// A walk in record order reads about this many bytes of records at a time.
constexpr std::size_t kReadBlock = 64 * 1024;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Blanks and control characters off both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

// The text up to the first NUL.
std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Whether s is well-formed UTF-8 (so that cutting it may respect characters).
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// At most maxBytes of s; a UTF-8 text is cut before a character, never inside one.
std::string CutBytes(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  std::size_t n = maxBytes;
  if (IsUtf8(s))
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

// The first n characters of a UTF-8 text (bytes of other text).
std::string FirstCharacters(std::string_view s, std::size_t n) {
  if (!IsUtf8(s)) return std::string(s.substr(0, std::min(n, s.size())));
  std::size_t i = 0;
  for (std::size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

// Drops the last UTF-8 character (or byte, for other text).
void DropLastCharacter(std::string& s) {
  if (s.empty()) return;
  std::size_t n = s.size() - 1;
  if (IsUtf8(s))
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

// A decimal integer: optional sign, then digits only; false otherwise or
// outside the 32-bit range.
bool ParseDecimalInteger(std::string_view s, std::int32_t& value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Digits only, exactly as many as the text holds.
bool ParseDigits(std::string_view s, int& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool IsValidDate(int y, int m, int d) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= kDays[m - 1] + ((m == 2 && IsLeapYear(y)) ? 1 : 0);
}

// Adds one unit in the last place of a digit string; true when it carries out
// of the first digit (the string is then all zeros).
bool IncrementDigits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  return true;
}

bool AllZeros(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

// A finite value with a fixed number of decimals, rounded half away from zero
// on its shortest round-trip text (so 2.675 gives 2.68, as the number reads).
std::string FixedText(double value, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  std::string intPart(s.substr(0, dot));
  std::string frac(dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1));
  const auto keep = static_cast<std::size_t>(decimals);
  if (frac.size() > keep) {
    const bool up = frac[keep] >= '5';
    frac.resize(keep);
    if (up && IncrementDigits(frac) && IncrementDigits(intPart)) intPart.insert(intPart.begin(), '1');
  } else {
    frac.append(keep - frac.size(), '0');
  }
  std::string out;
  if (negative && !(AllZeros(intPart) && AllZeros(frac))) out += '-';
  out += intPart;
  if (decimals > 0) out += '.' + frac;
  return out;
}

// A finite value in the exponent form with `decimals` digits after the point,
// rounded half away from zero on its shortest round-trip text; the exponent
// has at least two digits ("1.50E+00", "1.5E+150").
std::string ExponentText(double value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  const auto keep = static_cast<std::size_t>(decimals) + 1;
  if (digits.size() > keep) {
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up && IncrementDigits(digits)) {
      digits[0] = '1';
      ++exponent;
    }
  } else {
    digits.append(keep - digits.size(), '0');
  }
  std::string out;
  if (negative && !AllZeros(digits)) out += '-';
  out += digits[0];
  if (decimals > 0) out += '.' + digits.substr(1);
  out += 'E';
  out += exponent < 0 ? '-' : '+';
  const std::string expDigits = std::to_string(exponent < 0 ? -exponent : exponent);
  if (expDigits.size() < 2) out += '0';
  out += expDigits;
  return out;
}

// An F field's text (20 characters in the form this writer makes the field
// in, more in a wider field a file already holds): as many mantissa digits as
// leave room for the sign and the whole exponent, so every finite double keeps
// its magnitude, and no more than the 17 that carry any double exactly.
std::string FloatFieldText(double value, std::size_t width) {
  for (int decimals = 16; decimals >= 0; --decimals) {
    const std::string text = ExponentText(value, decimals);
    if (text.size() <= width) return std::string(width - text.size(), ' ') + text;
  }
  return std::string(width, ' ');  // not reached: a double needs at most 9 characters without decimals
}

// The regional decimal separator is '.' while a record is built, so that
// numbers given as text take the file's separator; restored on every exit.
class DecimalPointScope {
 public:
  DecimalPointScope() : saved_(Regional().decimalSeparator) { Regional().decimalSeparator = '.'; }
  ~DecimalPointScope() { Regional().decimalSeparator = saved_; }
  DecimalPointScope(const DecimalPointScope&) = delete;
  DecimalPointScope& operator=(const DecimalPointScope&) = delete;

 private:
  char saved_;
};

// Text without bytes above 127 (eight at a time).
bool IsPlainAscii(std::string_view s) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t any = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    any |= word;
  }
  for (; n > 0; ++p, --n) any |= static_cast<unsigned char>(*p);
  return (any & kHighBits) == 0;
}

// A number field's text as a float: GisStrToFloat, without its general
// parser for the common spelling.
double FieldFloat(std::string_view text) {
  double value = 0;
  // The quick reading takes "." as the separator: only where it is one.
  if ((GisDecimalSeparator() == '.' || text.find('.') == std::string_view::npos) &&
      ReadPlainDecimal(text.data(), text.data() + text.size(), value)) {
    return value;
  }
  return GisStrToFloat(text);
}

// Other programs write a null number as asterisks and a null date as zeros.
bool IsOnly(std::string_view text, char c) { return !text.empty() && text.find_first_not_of(c) == std::string_view::npos; }

bool IsNullish(const Variant& v) { return v.IsNull() || v.IsEmpty(); }

// Whether two values read from a field are the same value: both none, the
// same number (an integer and a float only when the float is that very
// integer), or the same of any other kind.
bool SameValue(const Variant& a, const Variant& b) {
  if (IsNullish(a) || IsNullish(b)) return IsNullish(a) && IsNullish(b);
  const bool numbers = a.IsNumeric() && b.IsNumeric() && a.Type() != VarType::Boolean && b.Type() != VarType::Boolean;
  if (!numbers) return a.Identical(b);
  if (a.IsFloat() && b.IsFloat()) return a.ToDouble() == b.ToDouble();
  if (a.IsOrdinal() && b.IsOrdinal()) return a.ToInt64() == b.ToInt64();
  const Variant& whole = a.IsOrdinal() ? a : b;
  const double d = (a.IsOrdinal() ? b : a).ToDouble();
  // Within the 64-bit range, where the conversion is defined.
  return d >= -9.2e18 && d <= 9.2e18 && std::trunc(d) == d && static_cast<std::int64_t>(d) == whole.ToInt64();
}

// A value in words for a message: an integer's digits, a float's shortest
// text that reads back as it.
std::string ValueText(const Variant& value) {
  if (value.IsFloat()) return FloatToTextGeneral(value.ToDouble(), '.', 17);
  return value.ToString();
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TGIS_FileDBF::TGIS_FileDBF(const std::string& path, bool writeMode, TGIS_LayerVector* layer)
    : layer_(layer), writeMode_(writeMode), path_(path) {
  if (writeMode_) {
    const int rc = file_.Create(path_, fmOpenReadWrite | fmShareExclusive);
    if (rc != ioOk) RaiseWriteError(rc, std::string());
    return;
  }
  // Read through a link only where FollowLinks follows it: another user's
  // link leading where that user could not write is refused
  // (EByteSourceLinkRefused).
  source_ = OpenFileSourceBeside(path_);
  OpenForReading();
}

TGIS_FileDBF::TGIS_FileDBF(TNewFile&& file, TGIS_LayerVector* layer)
    : layer_(layer), writeMode_(true), path_(file.Path()) {
  const int rc = file_.Adopt(std::move(file), fmOpenReadWrite | fmShareExclusive);
  if (rc != ioOk) RaiseWriteError(rc, std::string());
}

TGIS_FileDBF::TGIS_FileDBF(std::unique_ptr<TByteSource> source, TGIS_LayerVector* layer)
    : layer_(layer), source_(std::move(source)) {
  path_ = source_->Name();
  OpenForReading();
}

TGIS_FileDBF::~TGIS_FileDBF() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor reports nothing; Close does
  }
}

void TGIS_FileDBF::OpenForReading() {
  ReadHeader();
  ReadFields();
  cache_.assign(static_cast<std::size_t>(std::max(layer_->FieldCount(), 0)), Variant());
  cacheOf_.assign(cache_.size(), 0);
  ++selection_;
  cachedRecord_ = -1;
  record_ = nullptr;
  blockCount_ = 0;
}

void TGIS_FileDBF::Close() {
  if (!writeMode_ || closed_) return;
  closed_ = true;
  int rc = WritePending();
  std::uint64_t size = 0;
  if (rc == ioOk) rc = file_.Size(size);
  if (rc == ioOk) rc = file_.Seek(size);
  if (rc == ioOk) rc = file_.Write(&kEndOfFile, 1);
  const int closeRc = file_.Close();
  if (rc == ioOk) rc = closeRc;
  if (rc != ioOk) RaiseWriteError(rc, std::string());
}

void TGIS_FileDBF::KeepStoredTextOf(TGIS_FileDBF* table) {
  storedTable_ = table != nullptr && !table->writeMode_ ? table : nullptr;
}

void TGIS_FileDBF::RaiseBadFormat() const { throw EGIS_Exception(GIS_RS_ERR_FILEBADFORMAT, path_); }

void TGIS_FileDBF::RaiseBadFormat(const std::string& detail) const { throw GisBadFormatWithWords(path_, detail); }

void TGIS_FileDBF::RaiseWriteError(int code, const std::string& detail) const { RaiseWriteError(code, detail, path_); }

void TGIS_FileDBF::RaiseWriteError(int code, const std::string& detail, const std::string& file) const {
  if (detail.empty()) throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, file, code);
  std::string message;
  if (!GisTryFormat(GIS_RS_ERR_FILEWRITE, {file, code}, message)) message = GIS_RS_ERR_FILEWRITE;
  // The words say why: the bare I/O code beside them tells the user nothing.
  const std::string bareCode = " (code " + std::to_string(code) + ")";
  if (const std::size_t at = message.find(bareCode); at != std::string::npos) message.erase(at, bareCode.size());
  throw GisFileErrorWithWords(message + ": " + detail, file, code);
}

void TGIS_FileDBF::RaiseValueTooWide(const OutField& field, std::int32_t record, const std::string& value) const {
  std::string detail = "field \"" + field.name + "\" (" + kTypeLetters[field.type] + " " + std::to_string(field.width) +
                       "." + std::to_string(field.decimals) + ")";
  if (record > 0) detail += " of record " + std::to_string(record);
  detail += " cannot hold the value " + value;
  RaiseWriteError(EOVERFLOW, detail, RefusalPath());
}

void TGIS_FileDBF::RaiseTextNotInCodePage(const OutField& field, const std::string& value,
                                          std::int32_t codePage) const {
  // The field's name as the map shows it (the descriptor holds it in the table's code page).
  const std::string name = field.fieldIndex >= 0
                               ? UpperAscii(layer_->Fields[static_cast<std::size_t>(field.fieldIndex)]->ExportName)
                               : field.name;
  RaiseWriteError(EILSEQ,
                  "field \"" + name + "\" (C " + std::to_string(field.width) + ") cannot hold the value " + value +
                      ": code page " + std::to_string(codePage) + " lacks some of its characters",
                  RefusalPath());
}

std::int32_t TGIS_FileDBF::LanguageDriverCodePage(TByteSource& source) {
  std::uint8_t driver = 0;
  if (!source.Holds(kLanguageDriverOffset, 1)) return 0;
  source.ReadExact(kLanguageDriverOffset, &driver, 1);
  return GisCodePageOfLanguageDriver(driver);
}

std::uint32_t TGIS_FileDBF::HeaderRecordCount() const { return Get32(&header_[4]); }
std::uint16_t TGIS_FileDBF::HeaderLength() const { return Get16(&header_[8]); }
std::uint16_t TGIS_FileDBF::RecordLength() const { return Get16(&header_[10]); }

// ---------------------------------------------------------------------------
// Reading the structure

void TGIS_FileDBF::ReadHeader() {
  layer_->Fields.clear();
  fileFields_.clear();
  if (!source_->Holds(0, kHeaderSize)) RaiseBadFormat();
  source_->ReadExact(0, header_.data(), kHeaderSize);
  // The header (with its descriptors) must be there, and must leave room for
  // the terminator. A table without fields (header 33 bytes, records of the
  // flag byte alone) is a table all the same: its shapes have no attributes.
  if (HeaderLength() < kHeaderSize + 1 || !source_->Holds(0, HeaderLength())) RaiseBadFormat();
  if (RecordLength() < 1) RaiseBadFormat();
  TDbfLengths lengths;
  lengths.headerLength = HeaderLength();
  lengths.recordLength = RecordLength();
  lengths.recordCount = HeaderRecordCount();
  lengths.fileSize = source_->Size();
  std::uint8_t last = 0;
  source_->ReadExact(lengths.fileSize - 1, &last, 1);
  lengths.endsWithEndMark = last == kDbfEndMark;
  for (std::uint64_t at = kHeaderSize; at < lengths.headerLength; at += kDescriptorSize) {
    std::uint8_t first = 0;
    source_->ReadExact(at, &first, 1);
    if (first == kTerminator) {
      lengths.descriptorsEnd = at + 1;
      break;
    }
  }
  if (lengths.fileSize > lengths.headerLength) {
    std::uint8_t flag = 0;
    source_->ReadExact(lengths.headerLength, &flag, 1);
    lengths.firstFlag = flag;
  }
  if (const std::string words = DbfLengthsDisagreement(lengths); !words.empty())
    RaiseBadFormat("its header disagrees with its size: " + words);
  const std::uint64_t held = (source_->Size() - HeaderLength()) / RecordLength();
  recordCount_ = static_cast<std::int32_t>(
      std::min<std::uint64_t>({HeaderRecordCount(), held, static_cast<std::uint64_t>(INT32_MAX)}));
}

void TGIS_FileDBF::ReadFields() {
  const std::uint32_t headerLength = HeaderLength();
  std::uint32_t offset = 1;  // after the record's flag byte
  describedLength_ = offset;
  std::int32_t descriptors = 0;
  bool terminated = false;
  for (;;) {
    const std::uint64_t at = kHeaderSize + kDescriptorSize * static_cast<std::uint64_t>(descriptors);
    // A list that runs to the end of the header without its terminator.
    if (at >= headerLength) RaiseBadFormat();
    std::uint8_t d[kDescriptorSize];
    source_->ReadExact(at, d, 1);
    if (d[0] == kTerminator) {
      terminated = true;
      break;
    }
    if (at + kDescriptorSize > headerLength) RaiseBadFormat();
    source_->ReadExact(at, d, kDescriptorSize);
    std::string name(Trim(UpToNul(std::string_view(reinterpret_cast<const char*>(d), kNameSize))));
    if (name.empty()) break;
    ++descriptors;

    TGIS_FieldType type;
    switch (d[11]) {
      case 'C': type = gisFieldTypeString; break;
      case 'N': type = gisFieldTypeNumber; break;
      case 'F': type = gisFieldTypeFloat; break;
      case 'L': type = gisFieldTypeBoolean; break;
      case 'D': type = gisFieldTypeDate; break;
      default: throw EGIS_Exception(GIS_RS_ERR_WRONGFIELD);
    }
    FileField field;
    field.type = static_cast<char>(d[11]);
    field.offset = offset;
    field.width = d[16];
    field.decimals = d[17];
    field.inFile = true;
    offset += field.width;
    // The fields must fit the records the header describes.
    if (offset > RecordLength()) RaiseBadFormat();
    describedLength_ = offset;

    name = ToMap(name);
    std::string taken = name;
    for (int counter = 1; layer_->FindFieldIndex(taken) >= 0; ++counter) {
      if (counter > 255) {
        taken.clear();
        break;
      }
      char suffix[3];
      std::snprintf(suffix, sizeof suffix, "%.2X", counter);
      taken = FirstCharacters(name, 9) + suffix;
    }
    if (taken.empty()) continue;  // 255 fields of this name already: left out
    const std::int32_t index =
        layer_->AddFieldFromFile(taken, type, static_cast<std::int32_t>(field.width),
                                 static_cast<std::int32_t>(field.decimals), true, 0);
    if (index < 0) continue;
    if (static_cast<std::size_t>(index) >= fileFields_.size()) fileFields_.resize(static_cast<std::size_t>(index) + 1);
    fileFields_[static_cast<std::size_t>(index)] = field;
  }
  // No descriptor is a table without fields only when the list ends with its
  // terminator; an unnamed first descriptor is damage.
  if (descriptors == 0 && !terminated) RaiseBadFormat();
  for (const auto& f : layer_->Fields)
    if (EqualsIgnoreCase(f->Name, kDummyName)) f->Deleted = true;
}

// ---------------------------------------------------------------------------
// Reading values

bool TGIS_FileDBF::SelectRecord(std::int32_t record) {
  if (record == cachedRecord_) return cachedHeld_;
  // The values of the record before stay where they are until replaced: an
  // entry counts only when it was decoded since this selection (cacheOf_).
  ++selection_;
  const std::int32_t previous = cachedRecord_;
  cachedRecord_ = record;
  record_ = nullptr;
  const std::uint64_t length = RecordLength();
  const std::uint64_t start = HeaderLength() + static_cast<std::uint64_t>(record - 1) * length;
  cachedHeld_ = source_->Holds(start, length);
  cachedDeleted_ = false;
  if (!cachedHeld_) return false;
  if (record < blockFirst_ || record >= blockFirst_ + blockCount_) LoadBlock(record, record == previous + 1);
  if (record >= blockFirst_ && record < blockFirst_ + blockCount_) {
    record_ = block_.data() + static_cast<std::size_t>(record - blockFirst_) * length;
    cachedDeleted_ = record_[0] == '*';
    return true;
  }
  // A record the block could not take (the file ends early, or cannot be
  // read there): read as it lies, which fails as a read of it fails.
  char flag = ' ';
  source_->ReadExact(start, &flag, 1);
  cachedDeleted_ = flag == '*';
  return true;
}

void TGIS_FileDBF::LoadBlock(std::int32_t record, bool sequential) {
  blockCount_ = 0;
  const std::size_t length = RecordLength();
  // A walk in record order takes the records ahead in one read; a record
  // asked for out of order is read alone.
  std::size_t count = 1;
  // (At least kReadBlock bytes, which the file source reads straight into
  // the block rather than through its own smaller window.)
  if (sequential)
    count = std::min<std::size_t>(kReadBlock / length + 1, static_cast<std::size_t>(recordCount_ - record) + 1);
  const std::uint64_t start = HeaderLength() + static_cast<std::uint64_t>(record - 1) * length;
  block_.resize(count * length);
  std::size_t got = 0;
  try {
    got = source_->ReadAt(start, block_.data(), block_.size());
  } catch (const EByteSourceError&) {
    return;  // the record is read alone, and fails there
  }
  blockFirst_ = record;
  blockCount_ = static_cast<std::int32_t>(got / length);
}

bool TGIS_FileDBF::IsRecordDeleted(std::int32_t record) {
  if (writeMode_ || record < 1 || record > recordCount_) return false;
  return SelectRecord(record) && cachedDeleted_;
}

void TGIS_FileDBF::ReadValue(std::int32_t record, const std::string& name, std::int32_t index, Variant& value) {
  // Every way out sets value; a read emptied it once, not twice.
  if (writeMode_ || record < 1 || record > recordCount_) {
    value = Variant();
    return;
  }
  try {
    const bool held = SelectRecord(record);
    if (!name.empty()) index = layer_->FindFieldIndexOriginal(name);
    if (index < 0) {
      value = Variant();
      return;
    }
    if (static_cast<std::size_t>(index) >= cache_.size()) throw std::out_of_range("field index");
    const TGIS_FieldInfo* info = layer_->FieldInfo(index);
    if (info == nullptr || info->Name.empty()) throw std::out_of_range("field");
    Variant& cached = cache_[static_cast<std::size_t>(index)];
    std::uint64_t& cachedOf = cacheOf_[static_cast<std::size_t>(index)];
    if (cachedOf == selection_ && !cached.IsEmpty()) {
      value = cached;
      return;
    }
    if (!held || static_cast<std::size_t>(index) >= fileFields_.size() ||
        !fileFields_[static_cast<std::size_t>(index)].inFile || !info->Saved) {
      value = Variant();  // the source no longer holds the record, or the field is not in the file
      return;
    }
    const FileField& field = fileFields_[static_cast<std::size_t>(index)];
    if (record_ != nullptr) {
      cached = DecodeValue(field, std::string_view(record_ + field.offset, field.width));
    } else {
      const std::uint64_t at = HeaderLength() +
                               static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(RecordLength()) +
                               field.offset;
      raw_.assign(field.width, '\0');
      const std::size_t got = source_->ReadAt(at, raw_.data(), raw_.size());
      raw_.resize(got);
      cached = DecodeValue(field, raw_);
    }
    cachedOf = selection_;
    value = cached;
  } catch (const std::exception&) {
    value = Variant();
    throw EGIS_Exception(GIS_RS_ERR_FIELDNOEXIST, name);
  }
}

Variant TGIS_FileDBF::DecodeValue(const FileField& field, std::string_view raw, bool* asStored) const {
  // A value standing in for a text it does not read.
  const auto standIn = [asStored](Variant v) {
    if (asStored != nullptr) *asStored = true;
    return v;
  };
  switch (field.type) {
    case 'C': {
      std::string_view text = UpToNul(raw);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return Variant(ToMap(text));
    }
    case 'N': {
      // Blank is no value, with decimals or without, as other readers have it.
      const std::string_view text = Trim(UpToNul(raw));
      if (text.empty() || IsOnly(text, '*')) return Variant::Null();
      if (field.decimals == 0 && field.width <= 6) {
        std::int32_t i = 0;
        if (ParseDecimalInteger(text, i)) return Variant::FromInteger(i);
      }
      // An integer a double cannot hold exactly (it takes 16 digits at least)
      // is read as the integer it is.
      if (text.size() >= 16) {
        std::int64_t whole = 0;
        if (GisWideInteger(Variant(std::string(text)), whole)) return Variant::FromInt64(whole);
      }
      try {
        return Variant(FieldFloat(text));  // a fraction in a field without decimals too
      } catch (const EConvertError&) {
        return standIn(Variant::FromInteger(0));
      }
    }
    case 'F': {
      const std::string_view text = Trim(UpToNul(raw));
      if (text.empty() || IsOnly(text, '*')) return Variant::Null();
      return Variant(FieldFloat(text));  // a text that is no number fails the read
    }
    case 'L': {
      const char c = raw.empty() ? ' ' : raw.front();
      if (c == 'T' || c == 'Y' || c == 't' || c == 'y') return Variant(true);
      if (c == 'F' || c == 'N' || c == 'f' || c == 'n') return Variant(false);
      // Unknown, as other programs write it.
      if (c == '?' || c == ' ' || c == '\0') return Variant::Null();
      if (c == '1') return standIn(Variant(true));
      return standIn(Variant(false));
    }
    case 'D': {
      const std::string_view text = Trim(UpToNul(raw));
      if (text.empty() || IsOnly(text, '0')) return Variant::Null();
      int y = 0, m = 0, d = 0;
      if (text.size() == 8 && ParseDigits(text.substr(0, 4), y) && ParseDigits(text.substr(4, 2), m) &&
          ParseDigits(text.substr(6, 2), d) && IsValidDate(y, m, d))
        return Variant::FromDate(EncodeDateSerial(y, m, d));
      return standIn(Variant::FromInteger(1900));
    }
    default:
      return Variant();
  }
}

// ---------------------------------------------------------------------------
// Writing

void TGIS_FileDBF::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  int rc = file_.Seek(offset);
  if (rc == ioOk) rc = file_.Write(data, size);
  if (rc != ioOk) RaiseWriteError(rc, std::string());
}

void TGIS_FileDBF::WriteHeader() {
  FlushRecords();
  const LocalDateTime now = CurrentClock().Now();
  header_[0] = 3;
  header_[1] = static_cast<std::uint8_t>((now.year - 1900) & 0xFF);
  header_[2] = static_cast<std::uint8_t>(now.month);
  header_[3] = static_cast<std::uint8_t>(now.day);
  // The language driver names the code page the text is written in (0 for
  // one it has no byte for, such as UTF-8: the ".cpg" beside it names that).
  header_[kLanguageDriverOffset] = GisLanguageDriverOfCodePage(layer_->GetCodePage());
  WriteAt(0, header_.data(), header_.size());
}

void TGIS_FileDBF::WriteFields() {
  // The layout first, so that nothing is written or changed for one the
  // format cannot hold.
  std::vector<OutField> out;
  // The shapefile layer makes the export names before it writes; a field
  // without one would get an empty name, which ends the list for any reader.
  for (const auto& f : layer_->Fields)
    if (!f->Deleted && f->ExportName.empty()) {
      layer_->MakeExportFieldNames(static_cast<std::int32_t>(kNameSize), false);
      break;
    }
  for (const auto& f : layer_->Fields)
    if (f->ExportName == kDummyName) f->Deleted = true;
  // A save writes records of its fields alone: bytes of the stored records
  // that no field describes (a reader taking a field narrower than the
  // program that wrote it) would be dropped from every row.
  if (const TGIS_FileDBF* own = OwnStoredTable(); own != nullptr && own->describedLength_ < own->RecordLength())
    RaiseWriteError(EOVERFLOW,
                    "its records hold " + std::to_string(own->RecordLength()) + " bytes, of which its fields describe " +
                        std::to_string(own->describedLength_) + ": a save would drop the other " +
                        std::to_string(own->RecordLength() - own->describedLength_) + " bytes of every record",
                    RefusalPath());
  for (std::size_t i = 0; i < layer_->Fields.size(); ++i) {
    const TGIS_FieldInfo& f = *layer_->Fields[i];
    if (f.Deleted) continue;
    OutField o;
    o.fieldIndex = static_cast<std::int32_t>(i);
    o.type = f.FieldType;
    o.askedDecimals = f.NewDecimal;
    const FileField* stored = StoredLayoutOf(o.fieldIndex);
    switch (f.FieldType) {
      case gisFieldTypeString: {
        // 254 for the fields this writer makes; a C 255 the file holds keeps
        // its last byte.
        constexpr std::uint32_t kStoredMaxText = 255;
        const bool stored255 = stored != nullptr && stored->type == 'C' && stored->width == kStoredMaxText;
        o.width = std::clamp(f.NewWidth, 0, stored255 ? 255 : 254);
        o.decimals = 0;
        break;
      }
      case gisFieldTypeNumber:
        o.width = std::clamp(f.NewWidth, 0, 20);
        o.decimals = f.NewDecimal;
        if (o.width - o.decimals < 2) o.decimals = o.width - 2;
        o.decimals = std::max(o.decimals, 0);
        break;
      case gisFieldTypeFloat:
        o.width = 20;
        o.decimals = 5;
        // A wider F field the file holds keeps its layout where the form of
        // 20 characters would change a value it holds.
        if (stored != nullptr && stored->type == 'F' && stored->width > 20 &&
            !FormKeepsStoredValues(o, *stored)) {
          o.width = static_cast<std::int32_t>(stored->width);
          o.decimals = static_cast<std::int32_t>(stored->decimals);
        }
        break;
      case gisFieldTypeBoolean:
        o.width = 1;
        o.decimals = 0;
        break;
      case gisFieldTypeDate:
        o.width = 8;
        o.decimals = 0;
        break;
      default:
        throw EGIS_Exception(GIS_RS_ERR_WRONGFIELD);
    }
    o.name = UpperAscii(f.ExportName);
    o.name = ToTable(o.name);
    o.name = CutBytes(o.name, kNameSize);
    out.push_back(std::move(o));
  }
  if (out.empty()) {
    OutField dummy;
    dummy.width = 1;
    dummy.name = kDummyName;
    out.push_back(std::move(dummy));
  }

  std::uint64_t recordLength = 1;
  for (const OutField& o : out) recordLength += static_cast<std::uint64_t>(o.width);
  const std::uint64_t headerLength = kHeaderSize + kDescriptorSize * out.size() + 1;
  if (headerLength > kMaxLength16)
    RaiseWriteError(EOVERFLOW, std::to_string(out.size()) + " fields need a header of " +
                                   std::to_string(headerLength) + " bytes; a table header holds at most " +
                                   std::to_string(kMaxLength16));
  if (recordLength > kMaxLength16)
    RaiseWriteError(EOVERFLOW, "the fields need a record of " + std::to_string(recordLength) +
                                   " bytes; a table record holds at most " + std::to_string(kMaxLength16));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(headerLength - kHeaderSize));
  for (const OutField& o : out) {
    if (o.fieldIndex >= 0) {
      TGIS_FieldInfo& f = *layer_->Fields[static_cast<std::size_t>(o.fieldIndex)];
      f.NewWidth = o.width;
      f.NewDecimal = o.decimals;
    }
    char d[kDescriptorSize] = {};
    std::memcpy(d, o.name.data(), o.name.size());
    d[11] = kTypeLetters[o.type];
    d[16] = static_cast<char>(o.width);
    d[17] = static_cast<char>(o.decimals);
    bytes.append(d, sizeof d);
  }
  bytes += static_cast<char>(kTerminator);
  WriteAt(kHeaderSize, bytes.data(), bytes.size());
  Put16(&header_[8], static_cast<std::uint32_t>(headerLength));
  Put16(&header_[10], static_cast<std::uint32_t>(recordLength));
  outFields_ = std::move(out);
}

void TGIS_FileDBF::FitTextFields(TGIS_Shape* shape) {
  constexpr std::int32_t kMaxTextWidth = 254;
  const std::int32_t tableCodePage = layer_->GetCodePage();
  const std::int32_t outCodePage = layer_->GetOutCodePage();
  for (std::size_t i = 0; i < layer_->Fields.size(); ++i) {
    TGIS_FieldInfo& f = *layer_->Fields[i];
    if (f.Deleted || f.FieldType != gisFieldTypeString || f.NewWidth >= kMaxTextWidth) continue;
    OutField o;
    o.fieldIndex = static_cast<std::int32_t>(i);
    const Variant value = ShapeValue(shape, o);
    if (IsNullish(value)) continue;
    const std::string text = value.ToString();
    const std::size_t bytes =
        tableCodePage == outCodePage ? text.size() : ToTable(text).size();
    f.NewWidth = std::max(f.NewWidth, static_cast<std::int32_t>(std::min<std::size_t>(bytes, kMaxTextWidth)));
  }
}

Variant TGIS_FileDBF::ShapeValue(TGIS_Shape* shape, const OutField& field) const {
  TGIS_LayerVector* owner = nullptr;
  const std::int32_t id = SourceField(shape, field, owner);
  return id < 0 ? Variant() : owner->GetFieldValue(shape, id);
}

std::int32_t TGIS_FileDBF::SourceField(TGIS_Shape* shape, const OutField& field, TGIS_LayerVector*& owner) const {
  if (shape == nullptr || field.fieldIndex < 0) return -1;
  // A shape of this very layer (a save) by the field's index; a shape of
  // another layer (an export) by the field's pending name in that layer.
  owner = shape->Layer();
  if (owner == nullptr || owner == layer_) {
    owner = layer_;
    return field.fieldIndex;
  }
  const std::string& name = layer_->Fields[static_cast<std::size_t>(field.fieldIndex)]->NewName;
  std::int32_t id = owner->FindField(name);
  if (id < 0 && name.empty()) {
    // No lookup finds a field without a name. The structure import added one
    // field here for each unnamed field of the source, in order: the k-th
    // unnamed field here takes the k-th unnamed one there.
    std::size_t k = 0;
    for (std::int32_t i = 0; i < field.fieldIndex; ++i)
      k += layer_->Fields[static_cast<std::size_t>(i)]->NewName.empty() ? 1 : 0;
    for (std::size_t i = 0; i < owner->Fields.size() && id < 0; ++i) {
      const TGIS_FieldInfo& f = *owner->Fields[i];
      if (!f.NewName.empty() || f.Hidden) continue;
      if (k == 0) id = static_cast<std::int32_t>(i);
      else --k;
    }
  }
  return id;
}

TGIS_FileDBF::StoredAt TGIS_FileDBF::StoredPlace(TGIS_Shape* shape, TGIS_LayerVector* owner,
                                                 std::int32_t field) const {
  // Only a stored record's value that nobody edited is kept as stored.
  if (storedTable_ == nullptr || owner != storedTable_->layer_ || shape->IsNewShape) return {};
  const TGIS_VariantList* edited = shape->EditedValues();
  if (edited != nullptr && field < edited->Count() && !edited->GetValue(field).IsEmpty()) return {};
  return {shape->Uid(), field};
}

bool TGIS_FileDBF::StoredBytes(const StoredAt& at, std::string& text, FileField& layout) {
  if (at.field < 0 || at.record < 1 || at.record > recordCount_) return false;
  const auto index = static_cast<std::size_t>(at.field);
  const TGIS_FieldInfo* info = layer_->FieldInfo(at.field);
  if (info == nullptr || !info->Saved || index >= fileFields_.size() || !fileFields_[index].inFile) return false;
  layout = fileFields_[index];
  if (!SelectRecord(at.record)) return false;
  if (record_ != nullptr) {
    text.assign(record_ + layout.offset, layout.width);
    return true;
  }
  const std::uint64_t start = HeaderLength() + static_cast<std::uint64_t>(at.record - 1) * RecordLength() + layout.offset;
  text.assign(layout.width, '\0');
  try {
    return source_->ReadAt(start, text.data(), text.size()) == text.size();
  } catch (const EByteSourceError&) {
    return false;
  }
}

Variant TGIS_FileDBF::StoredValue(std::int32_t uid, const OutField& field) const {
  if (field.fieldIndex < 0) return Variant();
  const TGIS_FieldInfo& info = *layer_->Fields[static_cast<std::size_t>(field.fieldIndex)];
  if (!info.Saved) return Variant();
  // A row that cannot be read fails the write: writing it empty would lose
  // the stored values, while a failed write keeps the old files.
  Variant value;
  layer_->ReadFieldByUid(uid, info.Name, value);
  return value;
}

TGIS_FileDBF* TGIS_FileDBF::OwnStoredTable() const {
  return storedTable_ != nullptr && storedTable_->layer_ == layer_ ? storedTable_ : nullptr;
}

const TGIS_FileDBF::FileField* TGIS_FileDBF::StoredLayoutOf(std::int32_t field) const {
  const TGIS_FileDBF* own = OwnStoredTable();
  if (own == nullptr || field < 0) return nullptr;
  const auto index = static_cast<std::size_t>(field);
  const TGIS_FieldInfo* info = layer_->FieldInfo(field);
  if (info == nullptr || !info->Saved || index >= own->fileFields_.size() || !own->fileFields_[index].inFile)
    return nullptr;
  return &own->fileFields_[index];
}

bool TGIS_FileDBF::FormKeepsStoredValues(const OutField& form, const FileField& stored) {
  FileField written;
  written.type = kTypeLetters[form.type];
  written.width = static_cast<std::uint32_t>(form.width);
  written.decimals = static_cast<std::uint32_t>(form.decimals);
  FileField layout;
  for (std::int32_t record = 1; record <= storedTable_->recordCount_; ++record) {
    if (!storedTable_->StoredBytes({record, form.fieldIndex}, storedText_, layout)) return false;
    // As WrittenText writes it: the new text where it reads back as the
    // same value, else the stored text where the field has room for it.
    bool asStored = false;
    try {
      const Variant value = storedTable_->DecodeValue(stored, storedText_, &asStored);
      if (!asStored) {
        const std::optional<std::string> text = EncodeValue(form, value);
        if (text && SameValue(DecodeValue(written, *text), value)) continue;
      }
    } catch (const std::exception&) {
      // No value reads from it: only its text can keep it.
    }
    if (Trim(UpToNul(storedText_)).size() > written.width) return false;
  }
  return true;
}

std::string TGIS_FileDBF::WrittenText(const OutField& field, const Variant& value, const StoredAt& at,
                                      std::int32_t record) {
  std::optional<std::string> text = EncodeValue(field, value);
  FileField stored;
  // Text keeps its characters whatever becomes of its blanks; the other
  // kinds are looked at where the new text differs from the stored one.
  // A number field whose decimals the user lowered has its values written
  // with the decimals asked for.
  if (field.type == gisFieldTypeString || storedTable_ == nullptr ||
      !storedTable_->StoredBytes(at, storedText_, stored) || (text && *text == storedText_) ||
      (stored.type == 'N' && static_cast<std::uint32_t>(std::max(field.askedDecimals, 0)) < stored.decimals)) {
    if (!text) RaiseValueTooWide(field, record, ValueText(value));
    return *std::move(text);
  }
  FileField written;
  written.type = kTypeLetters[field.type];
  written.width = static_cast<std::uint32_t>(field.width);
  written.decimals = static_cast<std::uint32_t>(field.decimals);
  // The new text when it reads back as the stored one reads (asterisks
  // become blanks, T becomes Y); else the stored text itself.
  bool asStored = !text.has_value();
  try {
    const Variant read = storedTable_->DecodeValue(stored, storedText_, &asStored);
    if (!asStored) asStored = !SameValue(DecodeValue(written, *text), read);
  } catch (const std::exception&) {
    asStored = true;  // no value reads from it: only the text keeps it
  }
  if (!asStored) return *std::move(text);
  const std::string_view kept = Trim(UpToNul(storedText_));
  if (stored.type == written.type) {
    if (stored.width == written.width) return storedText_;
    // In another width aligned as the writer aligns numbers and dates.
    if (kept.size() <= written.width) return std::string(written.width - kept.size(), ' ') + std::string(kept);
  }
  if (!text) RaiseValueTooWide(field, record, std::string(kept));
  return *std::move(text);
}

std::optional<std::string> TGIS_FileDBF::EncodeValue(const OutField& field, const Variant& value) const {
  const auto w = static_cast<std::size_t>(field.width);
  switch (field.type) {
    case gisFieldTypeString: {
      std::string text = IsNullish(value) ? std::string() : value.ToString();
      const std::int32_t tableCodePage = layer_->GetCodePage();
      const std::int32_t outCodePage = layer_->GetOutCodePage();
      if (tableCodePage != outCodePage) {
        std::string converted = ToTable(text);
        // A character the table's code page lacks would be stored as "?":
        // the value is refused rather than written changed. (Map text that is
        // no UTF-8 has no characters to keep; it goes as it converts.)
        // Only a text holding the replacement can have lost anything.
        if ((outCodePage != kUtf8CodePage || IsUtf8(text)) &&
            converted.find(ToTable("?")) != std::string::npos && ToMap(converted) != text)
          RaiseTextNotInCodePage(field, text, tableCodePage);
        // Cut on characters of the map text, so the stored text never ends in
        // half a character of its code page. Every character takes a byte at
        // least, so no more than w of them can fit.
        if (converted.size() > w && outCodePage == kUtf8CodePage && IsUtf8(text)) {
          text = FirstCharacters(text, w);
          converted = ToTable(text);
        }
        while (converted.size() > w) {
          DropLastCharacter(text);
          converted = ToTable(text);
        }
        text = std::move(converted);
      } else {
        text = CutBytes(text, w);
      }
      text.append(w - text.size(), ' ');
      return text;
    }
    case gisFieldTypeNumber: {
      std::string text;
      if (IsNullish(value)) return std::string(w, ' ');
      if (value.IsOrdinal()) {
        text = std::to_string(value.ToInt64());
      } else {
        double v = 0;
        bool converted = true;
        try {
          v = value.ToDouble();
        } catch (const std::exception&) {
          converted = false;  // a value that is no number is written as 0
        }
        if (!converted) {
          text = "0";
        } else {
          if (std::isnan(v)) return std::string(w, ' ');  // no number: an empty field
          if (std::isinf(v)) return std::nullopt;
          // Fewer decimals before a wrong number: the integer digits are kept.
          for (int d = field.decimals; d >= 0; --d) {
            text = FixedText(v, d);
            if (text.size() <= w) break;
          }
          if (text.size() > w) return std::nullopt;
        }
      }
      if (text.size() > w) return std::nullopt;
      return std::string(w - text.size(), ' ') + text;
    }
    case gisFieldTypeFloat: {
      if (IsNullish(value)) return std::string(w, ' ');
      double v = 0;
      try {
        v = value.ToDouble();
      } catch (const std::exception&) {
        v = 0;
      }
      if (std::isnan(v)) return std::string(w, ' ');
      if (std::isinf(v)) return std::nullopt;
      return FloatFieldText(v, w);
    }
    case gisFieldTypeBoolean: {
      if (IsNullish(value)) return " ";
      try {
        return value.ToBoolean() ? "Y" : "N";
      } catch (const std::exception&) {
        return " ";
      }
    }
    case gisFieldTypeDate: {
      std::string text;
      if (IsNullish(value)) {
        text = std::string(8, ' ');
      } else {
        text = "19000101";
        try {
          const double serial = value.ToDate();
          if (std::isfinite(serial) && std::fabs(serial) < 3.0e6) {
            int y = 0, m = 0, d = 0;
            DecodeDateSerial(serial, y, m, d);
            if (y >= 0 && y <= 9999) {
              char buf[16];
              std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
              text = buf;
            }
          }
        } catch (const std::exception&) {
          text = "19000101";
        }
      }
      if (text.size() > w) text.resize(w);
      return std::string(w - text.size(), ' ') + text;
    }
  }
  return std::string(w, ' ');
}

template <typename ValueOf>
void TGIS_FileDBF::AppendValues(std::int32_t record, const ValueOf& value) {
  const DecimalPointScope decimalPoint;
  if (HeaderRecordCount() == std::numeric_limits<std::uint32_t>::max())
    RaiseWriteError(EOVERFLOW, "a table holds at most " + std::to_string(HeaderRecordCount()) + " records");
  // The whole record first: a value that cannot be written leaves the file as it was.
  std::string bytes(1, ' ');
  for (const OutField& field : outFields_) {
    if (field.fieldIndex < 0) {
      bytes += ' ';  // "_DUMMY"
      continue;
    }
    StoredAt at;
    const Variant v = value(field, at);
    bytes += WrittenText(field, v, at, record);
  }
  if (pending_.empty()) {
    std::uint64_t size = 0;
    const int rc = file_.Size(size);
    if (rc != ioOk) RaiseWriteError(rc, std::string());
    pendingAt_ = size;
  }
  pending_ += bytes;
  Put32(&header_[4], HeaderRecordCount() + 1);
  if (pending_.size() >= kRecordBlock) FlushRecords();
}

int TGIS_FileDBF::WritePending() {
  if (pending_.empty()) return ioOk;
  std::string bytes;
  bytes.swap(pending_);  // a failed write leaves nothing to write again
  int rc = file_.Seek(pendingAt_);
  if (rc == ioOk) rc = file_.Write(bytes.data(), bytes.size());
  return rc;
}

void TGIS_FileDBF::FlushRecords() {
  if (const int rc = WritePending(); rc != ioOk) RaiseWriteError(rc, std::string());
}

namespace {

// Text through the conversion of a pair of code pages, kept in slot while the
// pair stays the same.
std::string ConvertKept(std::string_view text, std::int32_t from, std::int32_t to,
                        std::shared_ptr<const TCodePageConversion>& slot) {
  if (from == to || text.empty()) return std::string(text);
  if (!slot || slot->FromCodePage() != from || slot->ToCodePage() != to) {
    try {
      slot = CodePageConversionOf(from, to);
    } catch (const ECodePageError&) {
      slot.reset();
      return std::string(text);  // a code page this system does not know: the text as it is
    }
  }
  return slot->Convert(text);
}

}  // namespace

std::string TGIS_FileDBF::ToMap(std::string_view text) const {
  const std::int32_t from = layer_->GetCodePage();
  const std::int32_t to = layer_->GetOutCodePage();
  // Most stored text is plain ASCII, which the usual pages keep as it is.
  // (The text never holds a NUL: values end at the first, names too.)
  if (toMapKeepsAscii_ && toMap_ && toMap_->FromCodePage() == from && toMap_->ToCodePage() == to &&
      IsPlainAscii(text))
    return std::string(text);
  const TCodePageConversion* before = toMap_.get();
  std::string out = ConvertKept(text, from, to, toMap_);
  if (toMap_.get() != before) {
    toMapKeepsAscii_ = toMap_ != nullptr;
    for (int c = 1; c < 0x80 && toMapKeepsAscii_; ++c) {
      const char byte = static_cast<char>(c);
      toMapKeepsAscii_ = toMap_->Convert(std::string_view(&byte, 1)) == std::string_view(&byte, 1);
    }
  }
  return out;
}

std::string TGIS_FileDBF::ToTable(std::string_view text) const {
  return ConvertKept(text, layer_->GetOutCodePage(), layer_->GetCodePage(), toTable_);
}

void TGIS_FileDBF::AppendRecord(TGIS_Shape* shape) {
  AppendValues(shape != nullptr ? shape->Uid() : 0, [this, shape](const OutField& field, StoredAt& at) {
    TGIS_LayerVector* owner = nullptr;
    const std::int32_t id = SourceField(shape, field, owner);
    if (id < 0) return Variant();
    at = StoredPlace(shape, owner, id);
    return owner->GetFieldValue(shape, id);
  });
}

void TGIS_FileDBF::AppendStoredRecord(std::int32_t uid) {
  AppendValues(uid, [this, uid](const OutField& field, StoredAt& at) {
    if (storedTable_ != nullptr && storedTable_->layer_ == layer_) at = {uid, field.fieldIndex};
    return StoredValue(uid, field);
  });
}
