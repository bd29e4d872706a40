#pragma once
// The number that plain decimal text writes, read without building text or
// calling the general parser: an optional "-", digits with at most one ".",
// and nothing else. With at most 15 digits the digits are an exact integer,
// and one division by an exact power of ten rounds as a correctly rounded
// conversion (std::from_chars) does, so the quick way gives the very same
// double. Number fields of tables are nearly always spelled so, and a walk
// reads millions of them.
#include <cstddef>
#include <cstdint>

// Gives false, and leaves value alone, for any other text (an exponent, a
// "+", blanks, more than 15 digits, leading zeros counted): the caller then
// takes its general reader.
inline bool ReadPlainDecimal(const char* p, const char* end, double& value) {
  static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  // The digits as one integer (wrapping past 19 digits, when the count
  // below refuses the text anyway).
  std::uint64_t digits = 0;
  const char* const first = p;
  for (unsigned d; p < end && (d = static_cast<unsigned char>(*p - '0')) < 10; ++p) digits = digits * 10 + d;
  std::ptrdiff_t count = p - first;
  std::ptrdiff_t decimals = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p - '0')) < 10; ++p) digits = digits * 10 + d;
    decimals = p - fraction;
    count += decimals;
  }
  if (p != end || count == 0 || count > 15) return false;
  const double v = static_cast<double>(digits) / kTens[decimals];
  value = negative ? -v : v;
  return true;
}
