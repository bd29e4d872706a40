#include "base/Utilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/EngineState.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The shortest decimal text that reads back as |x|, as digits and the
// position of the decimal point: |x| = 0.<digits> * 10^pointPos.
void ShortestDigits(double x, std::string& digits, int& pointPos) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto e = text.find('e');
  digits.clear();
  for (char c : text.substr(0, e))
    if (IsDigit(c)) digits += c;
  int exp10 = 0;
  std::string_view expText = text.substr(e + 1);
  if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  pointPos = exp10 + 1;
}

}  // namespace

std::int64_t TextToInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    const int d = s[i] - '0';
    value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
  }
  // A text that does not end after its digits keeps only their value.
  if (i < s.size()) return value;
  return negative ? -value : value;
}

int Occurs(std::string_view sub, std::string_view s) {
  if (sub.empty() || s.empty()) return 0;
  int count = 0;
  for (auto p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++count;
  return count;
}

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

std::string IntToText(std::int64_t v, int width) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, res.ptr);
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

std::string FloatToText(int width, int decimals, double x) {
  constexpr int kMaxWidth = 30;
  if (decimals < 0) decimals = 0;
  std::string text;
  if (std::isnan(x)) {
    text = "NAN";
  } else if (std::isinf(x)) {
    text = x < 0 ? "-INF" : "+INF";
  } else {
    std::string digits;
    int pointPos = 0;
    ShortestDigits(x, digits, pointPos);
    // Line the digits up so that the first intLen of them are the integer part.
    int intLen = pointPos;
    if (pointPos <= 0) {
      digits.insert(0, static_cast<std::size_t>(-pointPos), '0');
      intLen = 0;
    } else if (static_cast<std::size_t>(pointPos) > digits.size()) {
      digits.append(static_cast<std::size_t>(pointPos) - digits.size(), '0');
    }
    const auto keep = static_cast<std::size_t>(intLen) + static_cast<std::size_t>(decimals);
    if (digits.size() > keep) {
      const bool roundUp = digits[keep] >= '5';  // half away from zero: we work on |x|
      digits.resize(keep);
      if (roundUp) {
        std::size_t i = keep;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i > 0) {
          ++digits[i - 1];
        } else {
          digits.insert(0, 1, '1');
          ++intLen;
        }
      }
    } else {
      digits.append(keep - digits.size(), '0');
    }
    std::string intPart = digits.substr(0, static_cast<std::size_t>(intLen));
    const auto firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (std::signbit(x) && !zero) text = "-";
    text += intPart;
    if (decimals > 0) {
      text += DecimalChar;
      text += digits.substr(static_cast<std::size_t>(intLen));
    }
  }
  const auto pad = static_cast<std::size_t>(std::min(width, kMaxWidth));
  if (width > 0 && text.size() < pad) text.insert(0, pad - text.size(), ' ');
  return text;
}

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

void CleanNumText(std::string& s) {
  std::erase(s, '$');
  s.erase(0, std::min(s.find_first_not_of(" +"), s.size()));
  if (!s.empty() && s.front() == '-') {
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
  std::size_t n = 0;
  while (n < s.size() && (IsDigit(s[n]) || s[n] == '.' || (s[n] == '-' && n == 0))) ++n;
  s.resize(n);
  if (!s.empty() && s.back() == '.') s.pop_back();
}

double NumTextToFloat(std::string_view text) {
  std::string s(text);
  CleanNumText(s);
  double value = 0.0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Too many digits for a double: huge when the integer part is not zero.
    const bool negative = !s.empty() && s.front() == '-';
    const std::string_view intPart = std::string_view(s).substr(negative ? 1 : 0, s.find('.'));
    const bool huge = intPart.find_first_not_of('0') != std::string_view::npos;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) value = -value;
  } else if (res.ec != std::errc()) {
    value = 0.0;
  }
  return value;
}

std::int32_t NumTextToInt(std::string_view text) {
  std::string s(text);
  CleanNumText(s);
  if (const auto p = s.find('.'); p != std::string::npos) s.resize(p);
  const std::int64_t v = TextToInt(s);
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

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
