#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PlainDecimal.h"

namespace {

// Numbers read straight from field text give what the general conversion
// (the standard library's, correctly rounded) gives, bit for bit; text the
// quick reading does not take (an exponent, more than 15 digits, blanks
// inside) is left to the general one.
TEST(PlainDecimal, ReadsWhatTheGeneralConversionReads) {
  std::vector<std::string> texts = {"0",      "-0",       "0.0",    "1.",        ".5",       "-.5",
                                    "12.50",  "-1234.56", "007",    "0.1",       "0.3",      "2.675",
                                    "1e5",    "1.5.2",    "-",      ".",         "",         "12 3",
                                    "+5",     "999999999999999", "1234567890123456", "0.0000000000000000000001",
                                    "123456789.012345",    "4503599627370497", "9007199254740993"};
  std::uint64_t seed = 42;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (int i = 0; i < 20000; ++i) {
    const int decimals = static_cast<int>(next() % 9);
    const int digits = 1 + static_cast<int>(next() % 17);
    std::string t = (next() % 3 == 0) ? "-" : "";
    for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + next() % 10);
    if (decimals > 0) t.insert(t.size() - std::min<std::size_t>(decimals, t.size() - (t[0] == '-')), ".");
    texts.push_back(t);
  }
  int quick = 0;
  for (const std::string& t : texts) {
    double got = 0;
    if (!ReadPlainDecimal(t.data(), t.data() + t.size(), got)) continue;
    ++quick;
    double want = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), want);
    ASSERT_TRUE(ec == std::errc() && end == t.data() + t.size()) << t << " was read quickly but is no number";
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << got << " instead of " << want;
  }
  EXPECT_GT(quick, 10000);
  for (const char* t : {"1e5", "1.5.2", "-", ".", "", "12 3", "+5", "1234567890123456"}) {
    double v = 7;
    EXPECT_FALSE(ReadPlainDecimal(t, t + std::strlen(t), v)) << t;
    EXPECT_EQ(v, 7) << t;
  }
}

}  // namespace
