/*
 * A Variant holds a type tag with an integer, double or text payload. Conversions switch on that
 * tag and throw EVariantError when a value cannot be read. The operators first sort operands into
 * kinds, read text as numbers, and then choose an integer, floating or date result; Null passes
 * through arithmetic and sorts first. Numbers and dates are read and written as text by the
 * routines at the end, which use the Regional settings (decimal separator, short date picture,
 * date separator) rather than the process locale. A date is a count of days from 1899-12-30, with
 * the time of day as the fraction.
 */
#include "Variant.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Clock.h"
#include "Regional.h"

namespace {

// This value is exact as a double. A rounded value r fits int64 only when -2^63 <= r < 2^63, and
// NaN fails both tests.
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

// Every failed conversion ends here; the message carries the source type as its numeric VarType
// value and the target name.
[[noreturn]] void CastError(const Variant& v, const char* to) {
  throw EVariantError("Could not convert variant of type (" + std::to_string(static_cast<int>(v.Type())) +
                      ") into type (" + to + ")");
}

// Case folding covers ASCII only: bytes outside A-Z are compared as they are, so letters beyond
// ASCII must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Strips every byte at or below the space code from both ends, so tabs and line breaks count as
// blanks; an all-blank text becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A text as a boolean word; false when it is neither word.
bool TextAsBooleanWord(std::string_view s, bool& value) {
  // Case and surrounding blanks are ignored, so " True " and "FALSE" both match.
  s = TrimBlanks(s);
  if (EqualsNoCase(s, "true")) {
    value = true;
    return true;
  }
  if (EqualsNoCase(s, "false")) {
    value = false;
    return true;
  }
  return false;
}

// The whole text must be one integer. from_chars rejects a leading '+', so one is dropped first.
// Any leftover character, or a value beyond int64 such as "9223372036854775808", gives false.
bool TextAsInt64(std::string_view s, std::int64_t& value) {
  s = TrimBlanks(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// nearbyint rounds in the current floating mode, which by default is round half to even: 2.5 gives
// 2 and 3.5 gives 4. A result outside int64, or NaN, throws.
std::int64_t RoundToInt64(double d, const Variant& source) {
  const double r = std::nearbyint(d);
  if (!(r >= -kInt64Limit && r < kInt64Limit)) CastError(source, "Int64");
  return static_cast<std::int64_t>(r);
}

// The classes that arithmetic and comparison tell apart.
enum class Kind { Null, Ordinal, Float, Date, Text };

Kind KindOf(const Variant& v) {
  switch (v.Type()) {
    case VarType::Null:
      return Kind::Null;
    case VarType::Single:
    case VarType::Double:
      return Kind::Float;
    case VarType::Date:
      return Kind::Date;
    case VarType::String:
      return Kind::Text;
    default:
      return Kind::Ordinal;  // empty, booleans and the integer kinds
  }
}

// Integer results narrow to Integer when they fit: Int64 5 plus Int64 3 gives Integer 8, while
// 2^31 stays Int64.
Variant IntegerResult(std::int64_t v) {
  if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
    return Variant::FromInteger(static_cast<std::int32_t>(v));
  return Variant::FromInt64(v);
}

// A text operand of arithmetic is read as a number.
Variant AsArithmeticOperand(const Variant& v) {
  if (v.IsText()) return Variant::FromDouble(v.ToDouble());
  return v;
}

enum class ArithOp { Add, Sub, Mul };

// Null on either side gives Null. Two ordinals are combined exactly in int64 and then narrowed. On
// overflow, or when either side is a float or date, both sides are combined as doubles. Booleans
// enter as -1 or 0, so True + 1 gives Integer 0.
Variant Arith(const Variant& a0, const Variant& b0, ArithOp op) {
  if (a0.IsNull() || b0.IsNull()) return Variant::Null();
  const Variant a = AsArithmeticOperand(a0);
  const Variant b = AsArithmeticOperand(b0);
  const Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == Kind::Ordinal && kb == Kind::Ordinal) {
    const std::int64_t x = a.ToInt64(), y = b.ToInt64();
    std::int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case ArithOp::Add:
        overflow = __builtin_add_overflow(x, y, &r);
        break;
      case ArithOp::Sub:
        overflow = __builtin_sub_overflow(x, y, &r);
        break;
      case ArithOp::Mul:
        overflow = __builtin_mul_overflow(x, y, &r);
        break;
    }
    // Overflow falls through to the double path, so Int64 max + 1 yields Double
    // 9223372036854775808 instead of wrapping.
    if (!overflow) return IntegerResult(r);
  }
  const double x = a.ToDouble(), y = b.ToDouble();
  double r = 0;
  switch (op) {
    case ArithOp::Add:
      r = x + y;
      break;
    case ArithOp::Sub:
      r = x - y;
      break;
    case ArithOp::Mul:
      r = x * y;
      break;
  }
  // Date - Date is a Double count of days, and Date plus or minus any number stays a Date. A
  // product involving a date is a plain Double. Example: Date 45000.5 - Date 45000 gives Double
  // 0.5.
  if (op != ArithOp::Mul) {
    const bool da = ka == Kind::Date, db = kb == Kind::Date;
    if (op == ArithOp::Sub && da && db) return Variant::FromDouble(r);
    if (da || db) return Variant::FromDate(r);
  }
  return Variant::FromDouble(r);
}

// Operands of AND, OR and NOT as integers (texts may also be boolean words).
std::int64_t LogicalOperand(const Variant& v) {
  // True and False words in text map to -1 and 0, like Boolean values. Any other text must read as
  // a number and is rounded to int64, or ToInt64 throws.
  if (v.IsText()) {
    bool b = false;
    if (TextAsBooleanWord(v.ToString(), b)) return b ? -1 : 0;
  }
  return v.ToInt64();
}

// Decides whether a logical result comes back as Boolean. Only Boolean values and texts spelling
// true or false qualify.
bool IsBooleanLike(const Variant& v) {
  if (v.Type() == VarType::Boolean) return true;
  bool b = false;
  return v.IsText() && TextAsBooleanWord(v.ToString(), b);
}

enum class LogicOp { And, Or };

// AND and OR work bitwise on the int64 forms, so 6 AND 3 gives Integer 2. The result is Boolean
// only when both sides are boolean-like: True AND 3 gives Integer 3, because True is -1.
Variant Logic(const Variant& a, const Variant& b, LogicOp op) {
  if (a.IsNull() && b.IsNull()) return Variant::Null();
  if (a.IsNull() || b.IsNull()) {
    const Variant& other = a.IsNull() ? b : a;
    const std::int64_t x = LogicalOperand(other);
    // Three-valued logic: the other side alone may decide.
    if (op == LogicOp::And && x == 0) return IsBooleanLike(other) ? Variant(false) : IntegerResult(0);
    if (op == LogicOp::Or && x == -1) return IsBooleanLike(other) ? Variant(true) : IntegerResult(-1);
    // Null AND 2, Null AND True and Null OR 1 all stay Null. Only an exact 0 for AND or an exact
    // -1 for OR decides, and the decided result keeps the other side's boolean or integer form.
    return Variant::Null();
  }
  const std::int64_t x = LogicalOperand(a), y = LogicalOperand(b);
  const std::int64_t r = op == LogicOp::And ? (x & y) : (x | y);
  if (IsBooleanLike(a) && IsBooleanLike(b)) return Variant(r != 0);
  return IntegerResult(r);
}

VarCompareResult CompareDoubles(double x, double y) {
  const bool nx = std::isnan(x), ny = std::isnan(y);
  if (nx || ny) {
    if (nx && ny) return VarCompareResult::Equal;
    return nx ? VarCompareResult::Less : VarCompareResult::Greater;
  }
  if (x < y) return VarCompareResult::Less;
  if (x > y) return VarCompareResult::Greater;
  return VarCompareResult::Equal;
}

VarCompareResult CompareInt64s(std::int64_t i, std::int64_t j) {
  return i < j ? VarCompareResult::Less : i > j ? VarCompareResult::Greater : VarCompareResult::Equal;
}

// Used where the operands were swapped to reuse CompareInt64Double, which takes the integer first.
VarCompareResult Reversed(VarCompareResult r) {
  return r == VarCompareResult::Less ? VarCompareResult::Greater
         : r == VarCompareResult::Greater ? VarCompareResult::Less
                                           : VarCompareResult::Equal;
}

// An integer against a float by exact value: past 2^53 a 64-bit integer has
// no exact double, so converting it would call different values equal.
VarCompareResult CompareInt64Double(std::int64_t i, double d) {
  // NaN goes through CompareDoubles, so every integer is Greater than NaN. Doubles outside int64
  // are decided without converting. -2^63 itself is exact and passes on.
  if (std::isnan(d)) return CompareDoubles(0, d);
  if (d >= kInt64Limit) return VarCompareResult::Less;
  if (d < -kInt64Limit) return VarCompareResult::Greater;
  const double t = std::trunc(d);
  const auto ti = static_cast<std::int64_t>(t);
  // Differing integer parts decide. For i = 2^53 + 1 against d = 2^53, ti = 2^53 differs, so the
  // result is Greater, where converting i to double would round it to 2^53 and call the two Equal.
  if (i != ti) return CompareInt64s(i, ti);
  // With equal integer parts the fraction decides: -5 against -5.5 truncates to -5, and d < t
  // gives Greater.
  return d > t ? VarCompareResult::Less : d < t ? VarCompareResult::Greater : VarCompareResult::Equal;
}

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last, so January and February belong to the year
  // before. era is a 400-year cycle of 146097 days, and 719468 moves the origin from 0000-03-01 to
  // 1970-01-01. For 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse moves to the 0000-03-01 origin and splits off the 400-year era. The /1460, /36524
// and /146096 terms remove leap days so yoe stays right at cycle ends. mp counts months from March
// and is turned back to 1-12, with the year moved forward for January and February.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

constexpr std::int64_t kSerialEpoch = -25569;  // 1899-12-30 in days from 1970-01-01

// month must be 1-12, and TextToDate checks it first. Under the Gregorian rule February has 28
// days in 1900 and 29 in 2000.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// The order of year, month and day in a date picture: "M/d/yyyy" gives "mdy".
std::string DateOrder(const std::string& picture) {
  std::string order;
  for (char c : picture) {
    char k = 0;
    if (c == 'y' || c == 'Y') k = 'y';
    if (c == 'M' || c == 'm') k = 'm';
    if (c == 'd' || c == 'D') k = 'd';
    if (k && order.find(k) == std::string::npos) order += k;
  }
  // Each letter counts once, without regard to case, and 'm' is taken as month. A picture lacking
  // any of the three falls back to month-day-year; "d.MM.yyyy" gives "dmy".
  return order.size() == 3 ? order : "mdy";
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and kinds

Variant Variant::Null() {
  // A default Variant is Empty, so Null is built from one and retagged.
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

// The small integer kinds are built as an int Variant and then retagged with their own type.
Variant Variant::FromShortInt(std::int8_t v) {
  Variant r(static_cast<int>(v));
  r.type_ = VarType::ShortInt;
  return r;
}

Variant Variant::FromByte(std::uint8_t v) {
  Variant r(static_cast<int>(v));
  r.type_ = VarType::Byte;
  return r;
}

Variant Variant::FromSmallInt(std::int16_t v) {
  Variant r(static_cast<int>(v));
  r.type_ = VarType::SmallInt;
  return r;
}

Variant Variant::FromInteger(std::int32_t v) { return Variant(static_cast<int>(v)); }

Variant Variant::FromInt64(std::int64_t v) {
  Variant r;
  r.type_ = VarType::Int64;
  r.i_ = v;
  return r;
}

// Stored widened to double; only the tag keeps it a Single, which ToString uses to print 7
// significant digits.
Variant Variant::FromSingle(float v) {
  Variant r(static_cast<double>(v));
  r.type_ = VarType::Single;
  return r;
}

Variant Variant::FromDouble(double v) { return Variant(v); }
Variant Variant::FromBoolean(bool v) { return Variant(v); }

// days is a serial: whole days from 1899-12-30 plus the time of day as a fraction.
Variant Variant::FromDate(double days) {
  Variant r(days);
  r.type_ = VarType::Date;
  return r;
}

Variant Variant::FromString(std::string v) { return Variant(std::move(v)); }

// Empty and Boolean are not ordinal here, unlike KindOf, which groups them with the integers for
// arithmetic.
bool Variant::IsOrdinal() const {
  switch (type_) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Int64:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Conversions

bool Variant::ToBoolean() const {
  // Text is tried as a boolean word first, then as a number with the regional decimal separator:
  // "0.0" gives false, "2" gives true, and "yes" throws. Null throws, and every integer kind is
  // true when nonzero.
  switch (type_) {
    case VarType::Empty:
      return false;
    case VarType::Null:
      CastError(*this, "Boolean");
    case VarType::Boolean:
      return i_ != 0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return d_ != 0;
    case VarType::String: {
      bool b = false;
      if (TextAsBooleanWord(s_, b)) return b;
      double d = 0;
      if (TextToFloat(s_, Regional().decimalSeparator, d)) return d != 0;
      CastError(*this, "Boolean");
    }
    default:
      return i_ != 0;
  }
}

double Variant::ToDouble() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      CastError(*this, "Double");
    case VarType::Boolean:
      // True converts to -1, matching the bitwise logic operators.
      return i_ != 0 ? -1 : 0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return d_;
    case VarType::String: {
      double d = 0;
      // Text is read only as a number with the regional decimal separator, never as a date or a
      // boolean word, so "True" throws here.
      if (TextToFloat(s_, Regional().decimalSeparator, d)) return d;
      CastError(*this, "Double");
    }
    default:
      return static_cast<double>(i_);
  }
}

std::int64_t Variant::ToInt64() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      CastError(*this, "Int64");
    case VarType::Boolean:
      return i_ != 0 ? -1 : 0;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return RoundToInt64(d_, *this);
    case VarType::String: {
      std::int64_t v = 0;
      // Integer text is read exactly first, so values past 2^53 keep every digit. Other numeric
      // text such as "2.5" is read as a double and rounded to 2. "9223372036854775808" fails the
      // integer read and then throws in RoundToInt64.
      if (TextAsInt64(s_, v)) return v;
      double d = 0;
      if (TextToFloat(s_, Regional().decimalSeparator, d)) return RoundToInt64(d, *this);
      CastError(*this, "Int64");
    }
    default:
      return i_;
  }
}

std::int32_t Variant::ToInteger() const {
  // Goes through int64 with a range check, so "3000000000" or 3e9 throws instead of wrapping.
  const std::int64_t v = ToInt64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    CastError(*this, "Integer");
  return static_cast<std::int32_t>(v);
}

double Variant::ToDate() const {
  // Text is parsed as a date in the regional order, not as a number; "45000" has no separators and
  // throws. Other types use their double value as the serial, and Null throws.
  if (type_ == VarType::String) {
    double d = 0;
    if (TextToDate(s_, d)) return d;
    CastError(*this, "Date");
  }
  return ToDouble();
}

std::string Variant::ToString() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null:
      return {};
    case VarType::Boolean:
      return i_ != 0 ? "True" : "False";
    case VarType::Single:
      // Single keeps 7 significant digits and Double keeps 15, both with the regional decimal
      // separator. Empty and Null both give the empty text.
      return FloatToTextGeneral(d_, Regional().decimalSeparator, 7);
    case VarType::Double:
      return FloatToTextGeneral(d_, Regional().decimalSeparator, 15);
    case VarType::Date:
      return DateToText(d_);
    case VarType::String:
      return s_;
    default:
      return std::to_string(i_);
  }
}

Variant Variant::ChangeType(VarType type) const {
  // An equal type returns a copy, and Empty can be reached from anything, Null included. Any other
  // change from or to Null throws. Narrow integer targets are range-checked, so 300 to Byte
  // throws. Single rejects finite values beyond float range but lets infinities and NaN through.
  if (type == type_) return *this;
  if (type == VarType::Empty) return Variant();
  if (type_ == VarType::Null || type == VarType::Null) CastError(*this, "Null");
  auto ranged = [this](std::int64_t lo, std::int64_t hi, const char* name) {
    const std::int64_t v = ToInt64();
    if (v < lo || v > hi) CastError(*this, name);
    return v;
  };
  switch (type) {
    case VarType::ShortInt:
      return FromShortInt(static_cast<std::int8_t>(ranged(-128, 127, "ShortInt")));
    case VarType::Byte:
      return FromByte(static_cast<std::uint8_t>(ranged(0, 255, "Byte")));
    case VarType::SmallInt:
      return FromSmallInt(static_cast<std::int16_t>(ranged(-32768, 32767, "SmallInt")));
    case VarType::Integer:
      return FromInteger(ToInteger());
    case VarType::Int64:
      return FromInt64(ToInt64());
    case VarType::Single: {
      const double d = ToDouble();
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) CastError(*this, "Single");
      return FromSingle(static_cast<float>(d));
    }
    case VarType::Double:
      return FromDouble(ToDouble());
    case VarType::Date:
      return FromDate(ToDate());
    case VarType::Boolean:
      return FromBoolean(ToBoolean());
    case VarType::String:
      return FromString(ToString());
    default:
      CastError(*this, "unknown");
  }
}

bool Variant::Identical(const Variant& other) const {
  // Stricter than VarCompare: the types must match, and floats and dates compare bit patterns. So
  // 0.0 and -0.0 differ, a NaN matches the same NaN, and Integer 1 is not identical to Int64 1.
  if (type_ != other.type_) return false;
  switch (KindOf(*this)) {
    case Kind::Null:
      return true;
    case Kind::Float:
    case Kind::Date:
      return std::memcmp(&d_, &other.d_, sizeof d_) == 0;
    case Kind::Text:
      return s_ == other.s_;
    default:
      return i_ == other.i_;
  }
}

// ---------------------------------------------------------------------------
// Comparison and operators

VarCompareResult VarCompare(const Variant& a, const Variant& b) {
  // Null sorts below everything and equals Null. Two texts, or a text and Empty, compare as
  // strings by character codes, so Empty equals "" and "10" is Less than "9".
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return VarCompareResult::Equal;
    return a.IsNull() ? VarCompareResult::Less : VarCompareResult::Greater;
  }
  const Kind ka = KindOf(a), kb = KindOf(b);
  if ((ka == Kind::Text || a.IsEmpty()) && (kb == Kind::Text || b.IsEmpty())) {
    const int c = a.ToString().compare(b.ToString());
    return c < 0 ? VarCompareResult::Less : c > 0 ? VarCompareResult::Greater : VarCompareResult::Equal;
  }
  // A text meets a number or a date: read it as that kind.
  double x = 0, y = 0;
  // Against an ordinal, integer text compares exactly, so "10" against Integer 9 is Greater.
  // Otherwise the text is read as a double, or as a date when the other side is a date. Text that
  // reads as neither throws.
  if (ka == Kind::Text) {
    std::int64_t i = 0;
    if (kb == Kind::Ordinal && TextAsInt64(a.ToString(), i)) return CompareInt64s(i, b.ToInt64());
    x = kb == Kind::Date ? a.ToDate() : a.ToDouble();
    if (kb == Kind::Ordinal) return Reversed(CompareInt64Double(b.ToInt64(), x));
    y = b.ToDouble();
  } else if (kb == Kind::Text) {
    std::int64_t j = 0;
    if (ka == Kind::Ordinal && TextAsInt64(b.ToString(), j)) return CompareInt64s(a.ToInt64(), j);
    y = ka == Kind::Date ? b.ToDate() : b.ToDouble();
    if (ka == Kind::Ordinal) return CompareInt64Double(a.ToInt64(), y);
    x = a.ToDouble();
  } else if (ka == Kind::Ordinal && kb == Kind::Ordinal) {
    return CompareInt64s(a.ToInt64(), b.ToInt64());
  } else if (ka == Kind::Ordinal) {
    return CompareInt64Double(a.ToInt64(), b.ToDouble());
  } else if (kb == Kind::Ordinal) {
    return Reversed(CompareInt64Double(b.ToInt64(), a.ToDouble()));
  } else {
    x = a.ToDouble();
    y = b.ToDouble();
  }
  return CompareDoubles(x, y);
}

Variant VarAdd(const Variant& a, const Variant& b) {
  // Concatenates only when both sides are text or Empty and at least one is text. "a" + Empty
  // gives "a", Empty + Empty goes to Arith and gives Integer 0, and "1" + 2 gives Double 3.
  if ((a.IsText() || a.IsEmpty()) && (b.IsText() || b.IsEmpty()) && (a.IsText() || b.IsText()))
    return Variant(a.ToString() + b.ToString());
  return Arith(a, b, ArithOp::Add);
}

Variant VarSub(const Variant& a, const Variant& b) { return Arith(a, b, ArithOp::Sub); }
Variant VarMul(const Variant& a, const Variant& b) { return Arith(a, b, ArithOp::Mul); }

Variant VarDiv(const Variant& a, const Variant& b) {
  // The result is always a Double, even for 6 / 3. A zero divisor throws, 0 / 0 included, instead
  // of yielding infinity or NaN.
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  const double x = a.ToDouble(), y = b.ToDouble();
  if (y == 0) throw EVariantError("Division by zero");
  return Variant::FromDouble(x / y);
}

Variant VarNeg(const Variant& a) {
  // Null stays Null, a Single stays Single, a Date stays a Date, and text becomes a Double.
  // Ordinals narrow like other integer results, so -True gives Integer 1. The int64 minimum has no
  // int64 negation and becomes a Double.
  switch (KindOf(a)) {
    case Kind::Null:
      return a;
    case Kind::Float:
      return a.Type() == VarType::Single ? Variant::FromSingle(static_cast<float>(-a.ToDouble()))
                                         : Variant::FromDouble(-a.ToDouble());
    case Kind::Date:
      return Variant::FromDate(-a.ToDouble());
    case Kind::Text:
      return Variant::FromDouble(-a.ToDouble());
    case Kind::Ordinal: {
      const std::int64_t v = a.ToInt64();
      if (v == std::numeric_limits<std::int64_t>::min()) return Variant::FromDouble(-static_cast<double>(v));
      return IntegerResult(-v);
    }
  }
  return a;
}

Variant VarAnd(const Variant& a, const Variant& b) { return Logic(a, b, LogicOp::And); }
Variant VarOr(const Variant& a, const Variant& b) { return Logic(a, b, LogicOp::Or); }

Variant VarNot(const Variant& a) {
  // Boolean-like values flip. Anything else takes the bitwise complement: NOT 0 gives -1 and NOT 5
  // gives -6.
  if (a.IsNull()) return a;
  if (IsBooleanLike(a)) return Variant(LogicalOperand(a) == 0);
  return IntegerResult(~LogicalOperand(a));
}

// ---------------------------------------------------------------------------
// Number text

bool TextToFloat(std::string_view text, char decimalSeparator, double& value) {
  // Accepts optional spaces and a sign, digits with at most one decimal separator and at least one
  // digit, an optional exponent with at least one digit, then spaces. Anything else returns false
  // and leaves value untouched. Only the space character counts as padding, unlike TrimBlanks, so
  // a tab makes the text unreadable. ".5" is accepted.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  // The number goes to from_chars in its plain form ('.' as the separator,
  // no '+' sign), which is never longer than the text; short texts (every
  // field value) are spelled out on the stack instead of the heap.
  char small[64];
  std::string large;
  char* norm = small;
  if (n > sizeof small) {
    large.resize(n);
    norm = large.data();
  }
  std::size_t len = 0;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') {
      norm[len++] = '-';
      negative = true;
    }
    ++i;
  }
  // The digits as an integer while it stays exact in a double, and the count
  // of digits after the separator.
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  std::uint64_t mantissa = 0;
  bool exact = true;
  int fraction = 0;
  const auto digit = [&](char c) {
    norm[len++] = c;
    if (exact) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      // Once the mantissa passes 2^53 it stays inexact. While it is exact, mantissa * 10 + 9 stays
      // far below 2^64, so the multiply cannot wrap.
      exact = mantissa <= kExactLimit;
    }
  };
  int digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    digit(text[i++]);
    ++digits;
  }
  if (i < n && text[i] == decimalSeparator) {
    norm[len++] = '.';
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      digit(text[i++]);
      ++digits;
      ++fraction;
    }
  }
  if (digits == 0) return false;
  std::size_t ePos = 0;  // 0: no exponent (the mantissa holds a digit first)
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ePos = len;
    norm[len++] = 'e';
    ++i;
    // The exponent sign is copied as it is, since from_chars accepts a sign after 'e'.
    if (i < n && (text[i] == '+' || text[i] == '-')) norm[len++] = text[i++];
    int expDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      norm[len++] = text[i++];
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;
  // Without an exponent, an exact integer divided by an exact power of ten is
  // one correctly rounded operation: the same double from_chars gives.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Example: "12,5" with ',' gives mantissa 125 and fraction 1, so 125 / 1e1 = 12.5 without
  // calling from_chars. Powers up to 1e22 are exact doubles, which bounds fraction.
  if (ePos == 0 && exact && fraction <= 22) {
    const double v = static_cast<double>(mantissa) / kPowers[fraction];
    value = negative ? -v : v;
    return true;
  }
  double v = 0;
  const auto r = std::from_chars(norm, norm + len, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large is no number.
    if (ePos == 0 || norm[ePos + 1] != '-') return false;
    value = norm[0] == '-' ? -0.0 : 0.0;
    return true;
  }
  if (r.ec != std::errc() || r.ptr != norm + len) return false;
  value = v;
  return true;
}

std::string FloatToTextGeneral(double value, char decimalSeparator, int precision) {
  // Takes the shortest round-trip digits and rounds them half away from zero to precision
  // significant digits, with precision clamped to 1-17. Trailing zeros are dropped. Plain notation
  // is used when the exponent is from -5 to precision - 1; otherwise the form is d.ddd, then 'E',
  // then the exponent with '-' only when negative. Non-finite values and zero get fixed texts.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;

  // Shortest round-trip digits and decimal exponent: value = d.ddd x 10^exp.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c != '.') digits += c;
  int exp = 0;
  {
    std::string_view es = sci.substr(ePos + 1);
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);
  }

  // Round half away from zero to the precision.
  if (static_cast<int>(digits.size()) > precision) {
    // Rounding acts on the shortest digits, not on the exact binary value. For 0.99999995 at
    // precision 7 the digits are 99999995 and the eighth digit is 5, so the nines carry out. The
    // result "1000000", with exp raised to 0, prints as "1".
    const bool up = digits[static_cast<std::size_t>(precision)] >= '5';
    digits.resize(static_cast<std::size_t>(precision));
    if (up) {
      int k = precision - 1;
      while (k >= 0 && digits[static_cast<std::size_t>(k)] == '9') digits[static_cast<std::size_t>(k--)] = '0';
      if (k < 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exp;
      } else {
        ++digits[static_cast<std::size_t>(k)];
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  // At precision 15: 1234.5 has digits 12345 and exp 3 and prints "1234.5"; 0.00012 has exp -4 and
  // prints "0.00012"; 1e20 prints "1E20"; 1.5e-7 prints "1.5E-7".
  if (exp >= -5 && exp < precision) {
    if (exp >= 0) {
      const auto intLen = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
      } else {
        out += digits.substr(0, intLen);
        out += decimalSeparator;
        out += digits.substr(intLen);
      }
    } else {
      out += '0';
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    if (exp < 0) out += '-';
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Dates

double EncodeDateSerial(int year, int month, int day) {
  // The result counts days from 1899-12-30: 1970-01-01 gives 25569 and 1900-01-01 gives 2.
  // TextToDate checks month and day before calling.
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                             kSerialEpoch);
}

void DecodeDateSerial(double serial, int& year, int& month, int& day) {
  // Truncation toward zero drops the time on either side of zero, so serial -1.25 decodes day -1,
  // 1899-12-29.
  const auto days = static_cast<std::int64_t>(std::trunc(serial));
  CivilFromDays(days + kSerialEpoch, year, month, day);
}

std::string DateToText(double serial) {
  // Serials beyond a billion days, or not finite, are printed as a number with '.' instead of as a
  // date.
  if (!std::isfinite(serial) || std::fabs(serial) > 1e9) return FloatToTextGeneral(serial, '.');
  // Whole seconds first: a time that rounds up to midnight is the next day.
  auto day = static_cast<std::int64_t>(std::trunc(serial));
  // The time is the magnitude of the fraction, matching TextToDate, which subtracts it for
  // negative serials. So 2.75 gives 1900-01-01 at 18:00:00, and -1.25 gives 1899-12-29 at
  // 06:00:00.
  long secs = std::lround(std::fabs(serial - std::trunc(serial)) * 86400.0);
  if (secs >= 86400) {
    ++day;
    secs = 0;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(day + kSerialEpoch, y, m, d);
  const RegionalSettings& reg = Regional();
  const std::string& pic = reg.shortDateFormat;
  std::string out;
  // Walks the regional picture in runs of one letter. d or dd prints the day, M or MM the month.
  // One or two y print a two-digit year, and three or more print the full year. '/' becomes the
  // regional separator, and other characters are copied. "M/d/yyyy" on serial 2.75 prints
  // "1/1/1900".
  for (std::size_t i = 0; i < pic.size();) {
    const char c = pic[i];
    std::size_t run = 1;
    while (i + run < pic.size() && pic[i + run] == c) ++run;
    auto two = [&out](int v) {
      if (v < 10) out += '0';
      out += std::to_string(v);
    };
    if (c == 'd' || c == 'D') {
      if (run >= 2) two(d);
      else out += std::to_string(d);
    } else if (c == 'M' || c == 'm') {
      if (run >= 2) two(m);
      else out += std::to_string(m);
    } else if (c == 'y' || c == 'Y') {
      // The double modulo keeps two-digit years nonnegative for years before zero.
      if (run <= 2) two(((y % 100) + 100) % 100);
      else out += std::to_string(y);
    } else if (c == '/') {
      out.append(run, reg.dateSeparator);
    } else {
      out.append(run, c);
    }
    i += run;
  }
  // An exact midnight prints no time, so whole-day serials print the date alone.
  if (secs > 0) {
    char t[16];
    std::snprintf(t, sizeof t, " %02ld:%02ld:%02ld", secs / 3600, secs / 60 % 60, secs % 60);
    out += t;
  }
  return out;
}

bool TextToDate(std::string_view text, double& serial) {
  // Reads three numbers of one to four digits, joined by the regional date separator, and assigns
  // them in the order of the short date picture. An optional time may follow. On any failure it
  // returns false and leaves serial unchanged.
  std::string_view s = TrimBlanks(text);
  const RegionalSettings& reg = Regional();
  // Date part: three numbers with the regional separator.
  int parts[3] = {0, 0, 0};
  int digitsOf[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != reg.dateSeparator) return false;
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) parts[k] = parts[k] * 10 + (s[i++] - '0');
    digitsOf[k] = static_cast<int>(i - start);
    if (digitsOf[k] == 0) return false;
  }
  const std::string order = DateOrder(reg.shortDateFormat);
  int year = 0, month = 0, day = 0, yearDigits = 0;
  for (int k = 0; k < 3; ++k) {
    switch (order[static_cast<std::size_t>(k)]) {
      case 'y':
        year = parts[k];
        yearDigits = digitsOf[k];
        break;
      case 'm':
        month = parts[k];
        break;
      default:
        day = parts[k];
    }
  }
  // yearDigits counts the digits typed, so "0099" is year 99 while "99" is windowed. With a pivot
  // of 1976, 99 becomes 1999 and 10 becomes 2010.
  if (yearDigits <= 2) {
    // Two-digit years fall in the hundred years that begin 50 years ago.
    const int pivot = CurrentClock().Now().year - 50;
    year += pivot / 100 * 100;
    if (year < pivot) year += 100;
  }
  // Checked after windowing, because February 29 depends on the full year.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  double result = EncodeDateSerial(year, month, day);

  // Optional time of day.
  std::string_view rest = TrimBlanks(s.substr(i));
  if (!rest.empty()) {
    int hms[3] = {0, 0, 0};
    std::size_t j = 0;
    int fields = 0;
    // Up to three fields of one or two digits, separated by ':'. Hours and minutes are required;
    // seconds are optional.
    for (; fields < 3; ++fields) {
      if (fields > 0) {
        if (j >= rest.size() || rest[j] != ':') break;
        ++j;
      }
      const std::size_t start = j;
      while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9' && j - start < 2)
        hms[fields] = hms[fields] * 10 + (rest[j++] - '0');
      if (j == start) return false;
    }
    if (fields < 2) return false;
    std::string_view ampm = TrimBlanks(rest.substr(j));
    if (!ampm.empty()) {
      const bool pm = EqualsNoCase(ampm, "pm");
      if (!pm && !EqualsNoCase(ampm, "am")) return false;
      if (hms[0] < 1 || hms[0] > 12) return false;
      // 12 AM maps to 0, 12 PM stays 12, and 1 PM becomes 13. With AM or PM the hour must be 1-12.
      hms[0] = hms[0] % 12 + (pm ? 12 : 0);
    }
    if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59) return false;
    const double t = (hms[0] * 3600.0 + hms[1] * 60.0 + hms[2]) / 86400.0;
    // For negative serials the time is subtracted, so the magnitude of the fraction stays the time
    // of day, as DateToText reads it.
    result = result >= 0 ? result + t : result - t;
  }
  serial = result;
  return true;
}
