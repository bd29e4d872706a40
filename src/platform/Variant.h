#pragma once
// The variant value that attribute queries, layer fields and the value lists
// share: empty, null, the integer kinds, the float kinds, boolean, date and
// text, with OLE-style conversions, comparison and arithmetic.
//
// Conventions (documented here because callers rely on them):
// - Dates are doubles: days since 1899-12-30, the fraction is the time of day.
// - Text is UTF-8.
// - Boolean true is -1 as a number (and false 0); a number is true when it is
//   not 0. As text a boolean is "True" or "False"; the text "true"/"false" in
//   any letter case reads back as a boolean.
// - Numbers and dates are read from and written to text by the regional
//   settings (platform/Regional.h: decimal separator, short date picture and
//   date separator), never by the process locale. Times are written 24-hour.
// - Floats become integers rounded to nearest, ties to even.
// - Empty acts as 0, "" or false; null makes arithmetic null, and AND/OR
//   follow three-valued logic (null AND false is false, null OR true is true).
// - Comparison: null equals null and lies below every other value; numbers
//   (integers, floats, dates, booleans) compare by value; texts compare byte by
//   byte, case-sensitively; a text against a number or date is first converted
//   to that kind. Values that cannot be brought together raise EVariantError.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A text that does not hold the number (or date) asked of it.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A variant that cannot be converted or combined as asked (null to a number,
// a text that is no number, an integer out of range, a division by zero).
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The kinds, numbered as OLE numbers its variant types.
enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  SmallInt = 2,   // 16-bit
  Integer = 3,    // 32-bit
  Single = 4,
  Double = 5,
  Date = 7,
  Boolean = 11,
  ShortInt = 16,  // 8-bit signed
  Byte = 17,      // 8-bit unsigned
  Int64 = 20,
  String = 256,
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(int v) : type_(VarType::Integer), i_(v) {}
  Variant(double v) : type_(VarType::Double), d_(v) {}
  Variant(bool v) : type_(VarType::Boolean), i_(v ? 1 : 0) {}
  Variant(const char* v) : type_(VarType::String), s_(v) {}
  Variant(std::string v) : type_(VarType::String), s_(std::move(v)) {}

  // The text member is used by texts alone (it stays empty for every other
  // kind), so copies and moves of the other kinds leave it alone: a walk
  // over a table's numbers copies them by the million.
  Variant(const Variant& other) : type_(other.type_), i_(other.i_), d_(other.d_) {
    if (other.type_ == VarType::String) s_ = other.s_;
  }
  Variant(Variant&& other) noexcept : type_(other.type_), i_(other.i_), d_(other.d_) {
    if (other.type_ == VarType::String) s_ = std::move(other.s_);
  }
  Variant& operator=(const Variant& other) {
    if (this == &other) return *this;
    type_ = other.type_;
    i_ = other.i_;
    d_ = other.d_;
    if (other.type_ == VarType::String)
      s_ = other.s_;
    else
      s_.clear();
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    if (this == &other) return *this;
    type_ = other.type_;
    i_ = other.i_;
    d_ = other.d_;
    if (other.type_ == VarType::String)
      s_ = std::move(other.s_);
    else
      s_.clear();
    return *this;
  }
  ~Variant() = default;

  static Variant Null();
  static Variant FromShortInt(std::int8_t v);
  static Variant FromByte(std::uint8_t v);
  static Variant FromSmallInt(std::int16_t v);
  static Variant FromInteger(std::int32_t v);
  static Variant FromInt64(std::int64_t v);
  static Variant FromSingle(float v);
  static Variant FromDouble(double v);
  static Variant FromBoolean(bool v);
  static Variant FromDate(double days);
  static Variant FromString(std::string v);

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsText() const { return type_ == VarType::String; }
  bool IsOrdinal() const;  // the integer kinds
  bool IsFloat() const { return type_ == VarType::Single || type_ == VarType::Double; }
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }

  // Conversions; each raises EVariantError when the value has no such form.
  bool ToBoolean() const;
  double ToDouble() const;
  std::int64_t ToInt64() const;
  std::int32_t ToInteger() const;
  double ToDate() const;
  // Never raises: empty and null give "".
  std::string ToString() const;

  // The same value as another kind; raises EVariantError when it does not fit.
  // Null converts only to null or empty; empty converts to the kind's zero.
  Variant ChangeType(VarType type) const;

  // Same kind and same stored value (bit for bit for floats, byte for byte for text).
  bool Identical(const Variant& other) const;

 private:
  VarType type_ = VarType::Empty;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
};

enum class VarCompareResult { Less = -1, Equal = 0, Greater = 1 };

// See the conventions above; raises EVariantError for values that cannot be compared.
VarCompareResult VarCompare(const Variant& a, const Variant& b);

// Arithmetic: "+" joins two texts; otherwise texts are read as numbers.
// Integers stay integers while they fit (32-bit, then 64-bit, then double);
// any float makes a double; "/" always divides as doubles and raises
// EVariantError on a zero divisor. Date plus or minus a number is a date,
// date minus date a double.
Variant VarAdd(const Variant& a, const Variant& b);
Variant VarSub(const Variant& a, const Variant& b);
Variant VarMul(const Variant& a, const Variant& b);
Variant VarDiv(const Variant& a, const Variant& b);
Variant VarNeg(const Variant& a);
// Logical for two booleans, bitwise on integers otherwise (true is -1).
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);

// Number text without the process locale.
// Reads optional blanks, an optional sign, digits with at most one decimal
// separator (at least one digit in all), an optional exponent ("E" or "e",
// optional sign, digits) and optional blanks. False when the text is not such
// a number or is out of the double range.
bool TextToFloat(std::string_view text, char decimalSeparator, double& value);
// The general format: at most `precision` significant digits, rounded half
// away from zero on the shortest round-trip text; no trailing zeros; no
// separator for whole numbers; the exponent form (1E20, 1.5E-7) when the
// integer part needs more than `precision` digits or the magnitude is below
// 0.00001. NaN and infinities are "NAN", "INF" and "-INF".
std::string FloatToTextGeneral(double value, char decimalSeparator, int precision = 15);

// Date serials (days since 1899-12-30) and calendar dates.
double EncodeDateSerial(int year, int month, int day);
void DecodeDateSerial(double serial, int& year, int& month, int& day);
// Date text in the regional short date picture ("M/d/yyyy" by default), with
// " hh:mm:ss" when the serial has a time of day.
std::string DateToText(double serial);
// Reads a date (in the order of the regional picture, regional separator, two-digit
// years within 50 years of today) with an optional time "h:mm[:ss]" and optional
// AM/PM. False when the text is no valid date.
bool TextToDate(std::string_view text, double& serial);
