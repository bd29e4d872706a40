/*
 * Converts between numbers and engine texts, and searches and edits texts. Integers and decimals
 * are written digit by digit with DecimalChar as the point. Number texts typed by users are
 * cleaned of currency signs, plus signs, thousands separators and trailing words before they are
 * read. The readers saturate or clamp instead of overflowing. The writers that fill a caller's
 * buffer return the length they need. TextToInt is the reader under the number-text parsers, and
 * At is the search RemoveWord walks with.
 */
#include "base/Utilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/EngineState.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Leading spaces and one sign are skipped, then digits are read; a value past the int64 maximum
// stays at that maximum, so a negative text saturates at minus it, one above the lowest int64.
std::int64_t TextToInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    const int d = s[i] - '0';
    // (kMax - d) / 10 is the largest value that can take one more digit d without passing kMax.
    value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
  }
  // A text that does not end after its digits keeps only their value.
  if (i < s.size()) return value;
  return negative ? -value : value;
}

// Counts non-overlapping matches, as each search starts past the whole match: "aa" occurs twice in
// "aaaa". An empty sub or text gives 0.
int Occurs(std::string_view sub, std::string_view s) {
  if (sub.empty() || s.empty()) return 0;
  int count = 0;
  for (auto p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++count;
  return count;
}

// Gives the 1-based position of the nth match, or 0 when there are fewer. Matches may overlap, as
// each search starts one past the previous match, so At(2, "aa", "aaa") is 2.
int At(int n, std::string_view sub, std::string_view s) {
  if (n < 1 || sub.empty() || s.empty()) return 0;
  std::size_t from = 0;
  for (;;) {
    const auto p = s.find(sub, from);
    if (p == std::string_view::npos) return 0;
    if (--n == 0) return static_cast<int>(p) + 1;
    from = p + 1;
  }
}

std::string Replicate(char c, int n) { return n <= 0 ? std::string() : std::string(static_cast<std::size_t>(n), c); }

std::string IfThenText(bool cond, std::string_view a, std::string_view b) { return std::string(cond ? a : b); }

// Right-aligns the number in width columns; a longer number is kept whole, and a width of 0 or
// less adds nothing.
std::string IntToText(std::int64_t v, int width) {
  char buf[kIntegerTextRoom];
  const std::size_t n = IntegerText(v, buf);
  std::string text;
  if (width > 0 && n < static_cast<std::size_t>(width)) text.assign(static_cast<std::size_t>(width) - n, ' ');
  text.append(buf, n);
  return text;
}

// Writes the digits, with a leading '-' for negatives, to out without a terminator and returns
// their count, which is at most kIntegerTextRoom.
std::size_t IntegerText(std::int64_t v, char* out) {
  // Digits from the last, on the magnitude as unsigned (the lowest value has
  // no positive twin).
  char digits[kIntegerTextRoom];
  char* p = digits + sizeof digits;
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (v < 0) *--p = '-';
  const auto n = static_cast<std::size_t>(digits + sizeof digits - p);
  std::memcpy(out, p, n);
  return n;
}

// Returns the length of the fixed-point text but writes it only when it fits in room, so a caller
// can measure first; a negative decimals count means none, and nothing is terminated.
std::size_t DecimalText(double x, int decimals, char point, char* out, std::size_t room) {
  if (decimals < 0) decimals = 0;
  // The shortest text that reads back as |x|: its digits d (no point) and
  // where the point goes: |x| = 0.d * 10^pointPos.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  char digits[24];
  int count = 0;
  const char* p = sci;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) digits[count++] = *p;
  }
  int exp10 = 0;
  ++p;  // past the 'e'
  if (p < res.ptr && *p == '+') ++p;
  std::from_chars(p, res.ptr, exp10);
  // For 0.125, to_chars gives "1.25e-01": digits "125", exp10 -1, pointPos 0.
  int pointPos = exp10 + 1;
  // Rounded half away from zero (we work on |x|) at the first digit dropped.
  const long long cut = static_cast<long long>(pointPos) + decimals;  // index of that digit
  // For example, 0.0004 with 2 decimals has pointPos -3 and cut -1, and prints "0.00".
  if (cut < 0) {
    count = 0;  // every kept digit is a leading zero, and so is the first dropped
  } else if (cut < count) {
    const bool roundUp = digits[cut] >= '5';
    count = static_cast<int>(cut);
    // For example, 9.96 with 1 decimal has digits "996", pointPos 1 and cut 2. The dropped '6'
    // rounds up, both 9s become 0, and the carry writes a 1 and moves pointPos to 2, giving
    // "10.0".
    if (roundUp) {
      int i = count;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i > 0) {
        ++digits[i - 1];
      } else {
        // carried past the first digit: a 1 before them (the 0s after it
        // stand beyond `count` as zeros anyway)
        digits[0] = '1';
        count = count > 0 ? count : 1;
        for (int j = 1; j < count; ++j) digits[j] = '0';
        ++pointPos;
      }
    }
  }
  bool zero = true;
  for (int i = 0; i < count; ++i) zero = zero && digits[i] == '0';
  // A value that rounds to zero prints without '-', so -0.001 with 2 decimals gives "0.00".
  const bool negative = std::signbit(x) && !zero;
  const std::size_t intDigits = pointPos > 0 ? static_cast<std::size_t>(pointPos) : 1;
  const std::size_t length = (negative ? 1u : 0u) + intDigits + (decimals > 0 ? 1 + static_cast<std::size_t>(decimals) : 0);
  if (length > room) return length;
  // Digit i of the rounded number (0 the first significant one); 0 outside them.
  const auto digit = [&](long long i) { return i >= 0 && i < count ? digits[i] : '0'; };
  char* o = out;
  if (negative) *o++ = '-';
  if (pointPos > 0) {
    for (int i = 0; i < pointPos; ++i) *o++ = digit(i);
  } else {
    *o++ = '0';
  }
  if (decimals > 0) {
    *o++ = point;
    for (long long i = pointPos, end = static_cast<long long>(pointPos) + decimals; i < end; ++i) *o++ = digit(i);
  }
  return length;
}

// A text too long for the 400-byte buffer is measured, then written again straight into the
// string. Padding reaches at most 30 columns, and a longer text is never cut.
std::string FloatToText(int width, int decimals, double x) {
  constexpr int kMaxWidth = 30;
  std::string text;
  if (std::isnan(x)) {
    text = "NAN";
  } else if (std::isinf(x)) {
    text = x < 0 ? "-INF" : "+INF";
  } else {
    char buf[400];
    const std::size_t n = DecimalText(x, decimals, DecimalChar, buf, sizeof buf);
    if (n <= sizeof buf) {
      text.assign(buf, n);
    } else {
      text.resize(n);
      DecimalText(x, decimals, DecimalChar, text.data(), n);
    }
  }
  const auto pad = static_cast<std::size_t>(std::min(width, kMaxWidth));
  if (width > 0 && text.size() < pad) text.insert(0, pad - text.size(), ' ');
  return text;
}

// Uppercases s, removes each match of word that is not followed by a digit, backslash, underscore
// or letter, and trims; only what follows a match is checked. After a removal the same n finds the
// next match, while a skipped match raises n. For example, word "DBF" turns "a.dbf dbf2" into "A.
// DBF2" and returns true.
bool RemoveWord(std::string_view word, std::string& s) {
  s = UpperStr(s);
  if (word.empty()) {
    s = AllTrim(s);
    return false;
  }
  bool removed = false;
  int n = 1;
  for (;;) {
    const int p = At(n, word, s);
    if (p == 0) break;
    const std::size_t after = static_cast<std::size_t>(p - 1) + word.size();
    if (after < s.size()) {
      const char c = s[after];
      if (IsDigit(c) || c == '\\' || c == '_' || StartsWithLetter(std::string_view(&c, 1))) {
        ++n;  // part of a longer name
        continue;
      }
    }
    s.erase(static_cast<std::size_t>(p - 1), word.size());
    removed = true;
  }
  s = AllTrim(s);
  return removed;
}

// With DecimalChar ',', "$ -1.234,5 kg" loses the '$', drops the '.' separator, turns ',' into
// '.', is cut at the space and becomes "-1234.5".
void CleanNumText(std::string& s) {
  std::erase(s, '$');
  s.erase(0, std::min(s.find_first_not_of(" +"), s.size()));
  if (!s.empty() && s.front() == '-') {
    // Signs and spaces after the '-' collapse into that one '-', and a decimal character right
    // after it gets a leading 0.
    s.erase(0, std::min(s.find_first_not_of(" +-"), s.size()));
    if (s.empty()) return;
    if (s.front() == DecimalChar) s.insert(0, 1, '0');
    s.insert(0, 1, '-');
  }
  if (DecimalChar == '.') {
    std::erase(s, ',');
  } else {
    std::erase(s, '.');
    if (const auto p = s.find(DecimalChar); p != std::string::npos) s[p] = '.';
  }
  if (!s.empty() && s.front() == '.') s.insert(0, 1, '0');
  if (const auto p = s.find(' '); p != std::string::npos) s.resize(p);
  // Only the prefix that looks like a number stays; '-' counts only at the front.
  std::size_t n = 0;
  while (n < s.size() && (IsDigit(s[n]) || s[n] == '.' || (s[n] == '-' && n == 0))) ++n;
  s.resize(n);
  if (!s.empty() && s.back() == '.') s.pop_back();
}

double NumTextToFloat(std::string_view text) {
  std::string s(text);
  CleanNumText(s);
  double value = 0.0;
  // from_chars reads the longest valid prefix, so with DecimalChar '.' a second '.' ends the
  // number.
  const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too many digits for a double: huge when the integer part is not zero.
    const bool negative = !s.empty() && s.front() == '-';
    const std::string_view intPart = std::string_view(s).substr(negative ? 1 : 0, s.find('.'));
    const bool huge = intPart.find_first_not_of('0') != std::string_view::npos;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  } else if (res.ec != std::errc()) {
    // Any other failure, such as a text left empty by the cleaning, reads as 0.
    value = 0.0;
  }
  return value;
}

// The fraction is dropped, not rounded, and the value is clamped to int32: "1,234.9" with
// DecimalChar '.' gives 1234.
std::int32_t NumTextToInt(std::string_view text) {
  std::string s(text);
  CleanNumText(s);
  if (const auto p = s.find('.'); p != std::string::npos) s.resize(p);
  const std::int64_t v = TextToInt(s);
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Cleans more lightly than CleanNumText: only one leading '+' and the first '$' are removed. The
// decimal character stays and ends the digits, and a '-' is kept anywhere in the prefix, though
// TextToInt stops at one after the digits. The result is clamped to int16.
std::int16_t NumTextToSmallInt(std::string_view text) {
  if (text.empty()) return 0;
  std::string s = LTrimStr(text);
  if (!s.empty() && s.front() == '+') s = LTrimStr(std::string_view(s).substr(1));
  std::erase(s, DecimalChar == '.' ? ',' : '.');
  if (const auto p = s.find('$'); p != std::string::npos) s.erase(p, 1);
  if (const auto p = s.find(' '); p != std::string::npos) s.resize(p);
  std::size_t n = 0;
  while (n < s.size() && (IsDigit(s[n]) || s[n] == '-')) ++n;
  s.resize(n);
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(TextToInt(s), -32768, 32767));
}
