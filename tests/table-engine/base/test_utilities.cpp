/*
 * Tests the engine's text and number helpers: reading integers, searching for substrings, removing
 * keywords, building texts, cleaning and reading numeric text, and formatting floats. The number
 * helpers read the global DecimalChar, so each case sets it through DecimalCharScope, which
 * restores the old value when the case ends. The last test compares FloatToText with Python's
 * decimal module on about twelve thousand values. The script runs as a child process over files in
 * a temporary folder.
 */
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "base/EngineState.h"
#include "base/Utilities.h"

namespace fs = std::filesystem;

namespace {

// Sets DecimalChar for one scope.
class DecimalCharScope {
 public:
  // Saves DecimalChar before replacing it, so the destructor can restore it even when a fatal
  // assertion leaves the scope early.
  explicit DecimalCharScope(char c) : saved_(DecimalChar) { DecimalChar = c; }
  ~DecimalCharScope() { DecimalChar = saved_; }

 private:
  char saved_;
};

}  // namespace

// TextToInt skips leading spaces but not a tab, and ignores any text after the digits. A lone sign
// or a leading non-digit gives 0. Overflow saturates at the int64 maximum.
TEST(TextUtil, IntegerReading) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"", 0},        {"   ", 0},  {"42", 42},   {"  -42", -42}, {"+7", 7},
      {"-12x", 12},  // a malformed text keeps its leading digits, without the sign
      {"12 ", 12},    {"-", 0},    {"x5", 0},    {"\t5", 0},     {"99999999999999999999999", kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

// Occurs counts non-overlapping matches, and an empty needle or haystack gives 0. At(n, sub, text)
// returns the 1-based start of the nth match. It gives 0 when there are fewer matches, when n is 0
// or negative, or when either string is empty. Unlike Occurs, At counts overlapping matches: the
// second "aa" in "aaaa" starts at 2, and the second "ana" in "banana" at 4.
TEST(TextUtil, OccursAndAt) {
  EXPECT_EQ(Occurs("aa", "aaaa"), 2);
  EXPECT_EQ(Occurs("ana", "banana"), 1);  // not overlapping
  EXPECT_EQ(Occurs("", "abc"), 0);
  EXPECT_EQ(Occurs("a", ""), 0);
  const struct {
    int n;
    const char* sub;
    const char* text;
    int pos;
  } cases[] = {
      {2, "aa", "aaaa", 2}, {3, "a", "banana", 6}, {4, "a", "banana", 0}, {2, "ana", "banana", 4},
      {1, "na", "banana", 3}, {1, "x", "banana", 0}, {1, "", "banana", 0}, {1, "a", "", 0},
      {0, "a", "banana", 0},  {-1, "a", "banana", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(At(c.n, c.sub, c.text), c.pos) << c.n << " " << c.sub << " in " << c.text;
}

// RemoveWord upper-cases the text, removes each occurrence of the word that is not followed by a
// word character, trims the ends and reports whether anything was removed. Digits, letters,
// underscore and backslash all count as word characters. Only the character after a match is
// checked, so the tail of "exclusiveexclusive" goes. A leading space in the word takes the
// separating space with it, as " EXACT", removed twice, shows.
TEST(TextUtil, RemoveWordTakesOnlyWholeKeywords) {
  const struct {
    const char* word;
    const char* text;
    bool removed;
    const char* result;
  } cases[] = {
      {"EXCLUSIVE", "people.dbf exclusive alias p", true, "PEOPLE.DBF  ALIAS P"},
      {"EXCLUSIVE", "exclusive2.dbf", false, "EXCLUSIVE2.DBF"},
      {"EXCLUSIVE", "EXCLUSIVE.DBF", true, ".DBF"},
      {"EXCLUSIVE", "exclusive_a exclusive\\b", false, "EXCLUSIVE_A EXCLUSIVE\\B"},
      {"EXCLUSIVE", "exclusiveexclusive", true, "EXCLUSIVE"},
      {"EXCLUSIVE", "exclusive\xE9", false, "EXCLUSIVE\xC9"},  // an accented letter runs on too
      {" EXCLUSIVE", "a.dbf exclusive_x exclusive", true, "A.DBF EXCLUSIVE_X"},
      {" NOCASE", "name nocase exact", true, "NAME EXACT"},
      {" EXACT", "name exact nocase exact", true, "NAME NOCASE"},
      {"", "  abc ", false, "ABC"},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(RemoveWord(c.word, s), c.removed) << c.word << " / " << c.text;
    EXPECT_EQ(s, c.result) << c.word << " / " << c.text;
  }
}

// Replicate gives an empty string for zero or negative counts. IntToText right-aligns in the
// width, never cuts a longer number, and prints the int64 minimum, whose magnitude no positive
// int64 can hold.
TEST(TextUtil, BuildingTexts) {
  EXPECT_EQ(Replicate('*', 3), "***");
  EXPECT_EQ(Replicate('*', 0), "");
  EXPECT_EQ(Replicate('*', -2), "");
  EXPECT_EQ(IfThenText(true, "a", "b"), "a");
  EXPECT_EQ(IfThenText(false, "a", "b"), "b");
  EXPECT_EQ(IntToText(42, 5), "   42");
  EXPECT_EQ(IntToText(-42, 0), "-42");
  EXPECT_EQ(IntToText(123456, 3), "123456");
  EXPECT_EQ(IntToText(std::numeric_limits<std::int64_t>::min(), 0), "-9223372036854775808");
}

// CleanNumText leaves a plain number with '.' as its point. Grouping marks, currency signs and
// spaces before the digits go, a leading point gains a 0 and a trailing point goes. A space or a
// sign after the digits ends the number. With ',' as DecimalChar the roles swap, so "1.234,5"
// becomes "1234.5".
TEST(NumText, CleanNumText) {
  const struct {
    char decimal;
    const char* text;
    const char* result;
  } cases[] = {
      {'.', "$1,234.50", "1234.50"}, {'.', "- .5", "-0.5"},  {'.', "+12 kg", "12"},   {'.', "12-3", "12"},
      {',', "1.234,5", "1234.5"},    {'.', "  ++7", "7"},    {'.', "-", ""},          {'.', "- - +3", "-3"},
      {'.', ".5", "0.5"},            {'.', "12.", "12"},     {'.', "abc", ""},        {',', "-,5", "-0.5"},
      {',', "1,2,3", "1.2"},         {'.', "1.2.3", "1.2.3"}, {'.', "$ 5", "5"},       {'.', "-$12", "-12"},
      {'.', "12 345", "12"},         {',', "12.345", "12345"}, {',', "-1.234,99", "-1234.99"},
  };
  for (const auto& c : cases) {
    DecimalCharScope dc(c.decimal);
    std::string s = c.text;
    CleanNumText(s);
    EXPECT_EQ(s, c.result) << "'" << c.decimal << "' \"" << c.text << '"';
  }
}

// The integer readers truncate toward zero ("- .5" gives 0) and clamp to their type's range:
// 99999999999 gives 2147483647 and 32767. With '.' as the decimal character, ',' is a grouping
// mark, so "-1,5" reads as -15.
TEST(NumText, ReadingNumbers) {
  const struct {
    char decimal;
    const char* text;
    double asFloat;
    std::int32_t asInt;
    std::int16_t asSmall;
  } cases[] = {
      {'.', "1,234.99", 1234.99, 1234, 1234},      {',', "1.234,99", 1234.99, 1234, 1234},
      {',', "-1.234,99", -1234.99, -1234, -1234},
      {'.', "$1,234.50", 1234.5, 1234, 1234},      {'.', "- .5", -0.5, 0, 0},
      {'.', "", 0, 0, 0},                          {'.', "abc", 0, 0, 0},
      {'.', "70000", 70000, 70000, 32767},         {'.', "-70000", -70000, -70000, -32768},
      {'.', "-1,5", -15, -15, -15},                {'.', "  + 12", 12, 12, 12},
      {'.', "$12", 12, 12, 12},                    {'.', "12 34", 12, 12, 12},
      {'.', "1.2.3", 1.2, 1, 1},                   {'.', "99999999999", 99999999999.0, 2147483647, 32767},
      {'.', "-99999999999", -99999999999.0, -2147483647 - 1, -32768},
      {'.', "-12-3", -12, -12, 12},  // the small form drops the sign of a malformed text
  };
  for (const auto& c : cases) {
    DecimalCharScope dc(c.decimal);
    SCOPED_TRACE(testing::Message() << "'" << c.decimal << "' \"" << c.text << '"');
    EXPECT_DOUBLE_EQ(NumTextToFloat(c.text), c.asFloat);
    EXPECT_EQ(NumTextToInt(c.text), c.asInt);
    EXPECT_EQ(NumTextToSmallInt(c.text), c.asSmall);
  }
  DecimalCharScope dc('.');
  // Beyond the double range the reading gives an infinity with the sign of the text. A value below
  // the smallest positive double gives 0.
  EXPECT_EQ(NumTextToFloat("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumTextToFloat("-1" + std::string(400, '0')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(NumTextToFloat("0." + std::string(400, '0') + "1"), 0.0);
}

// FloatToText rounds the shortest decimal text of the value half away from zero, rather than its
// binary value, so 1.005 gives 1.01. A result that rounds to zero loses its minus sign, and a
// negative decimal count acts as 0. The width pads on the left, and NaN prints as NAN.
TEST(NumText, FloatToTextRoundsTheDecimalText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int width, decimals;
    double x;
    char decimal;
    const char* text;
  } cases[] = {
      {0, 2, 2.675, '.', "2.68"},  // binary 2.67499999..., decimal text 2.675
      {0, 2, 1.005, '.', "1.01"},
      {0, 2, -2.675, '.', "-2.68"},
      {0, 0, -0.5, '.', "-1"},
      {0, 0, 0.5, '.', "1"},
      {0, 0, 2.5, '.', "3"},
      {0, 1, 0.35, '.', "0.4"},
      {0, 2, 9.995, '.', "10.00"},
      {0, 2, 123456789.125, '.', "123456789.13"},
      {8, 2, 3.14159, '.', "    3.14"},
      {8, 2, 3.14159, ',', "    3,14"},
      {0, 0, 3.7, ',', "4"},
      {3, 2, 1234.5, '.', "1234.50"},  // too wide: the number is never cut
      {5, 0, -42.0, '.', "  -42"},
      {0, 2, 1e20, '.', "100000000000000000000.00"},
      {0, 0, 1e23, '.', "100000000000000000000000"},  // not the binary 99999999999999991611392
      {0, 3, 0.0, '.', "0.000"},
      {0, 2, -0.001, '.', "0.00"},  // rounds to zero: no minus sign
      {0, 0, -0.0, '.', "0"},
      {0, 4, 1e-5, '.', "0.0000"},
      {0, 5, 1e-5, '.', "0.00001"},
      {0, 2, 1e-300, '.', "0.00"},
      {0, 1, 0.05, '.', "0.1"},
      {0, -1, 2.5, '.', "3"},
      {6, 2, nan, '.', "   NAN"},
  };
  for (const auto& c : cases) {
    DecimalCharScope dc(c.decimal);
    EXPECT_EQ(FloatToText(c.width, c.decimals, c.x), c.text) << c.width << ":" << c.decimals << " " << c.x;
  }
  // Padding stops at 30 characters.
  EXPECT_EQ(FloatToText(40, 1, 1.0), std::string(27, ' ') + "1.0");
}

// Python's decimal module, fed with the shortest text of each value (repr),
// rounds half away from zero (ROUND_HALF_UP): the behaviour we want.
TEST(NumText, FloatToTextAgreesWithPythonDecimal) {
  const char* python = "/usr/bin/python3";
  if (access(python, X_OK) != 0) GTEST_SKIP() << "needs " << python << " for its decimal module";
  // The value file and the script live in a temporary folder that the test creates for this run.
  const orvane_test::TempDir tmp("numtext");
  const fs::path& dir = tmp.path();

  std::vector<std::pair<double, int>> cases;
  for (int k = -3000; k <= 3000; ++k) cases.emplace_back(k / 1000.0, 2);     // the x.xx5 ties
  for (int k = 0; k <= 2000; ++k) cases.emplace_back(k / 200.0 + 0.0025, 2);  // more near-ties
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> exp10(-8, 15), dec(0, 6);
  // The random values span about 1e-8 to 1e16 in magnitude, with 0 to 6 decimals. The fixed seed
  // gives the same set on every run.
  for (int i = 0; i < 4000; ++i) cases.emplace_back(mant(rng) * std::pow(10.0, exp10(rng)), dec(rng));

  {
    std::ofstream in(dir / "values.txt");
    for (const auto& [x, d] : cases) {
      char buf[64];
      // Hex float text is an exact form of the double, which float.fromhex reads back bit for bit.
      const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::hex);
      in << std::string(buf, res.ptr) << ' ' << d << '\n';
    }
    // The script quantizes the repr of each value with 400 digits of precision and turns a
    // negative zero into 0. It prints each result in fixed notation, one line per input line.
    std::ofstream(dir / "round.py") << "import sys\n"
                                       "from decimal import Decimal, ROUND_HALF_UP, getcontext\n"
                                       "getcontext().prec = 400\n"
                                       "for line in open(sys.argv[1]):\n"
                                       "    h, d = line.split()\n"
                                       "    q = Decimal(repr(float.fromhex(h))).quantize(Decimal(1).scaleb(-int(d)),"
                                       " rounding=ROUND_HALF_UP)\n"
                                       "    if q == 0: q = abs(q)\n"
                                       "    print('{:f}'.format(q))\n";
  }
  const std::string command =
      std::string(python) + " " + (dir / "round.py").string() + " " + (dir / "values.txt").string();
  // The script's stdout is read line by line; a failing script shows as a non-zero pclose status.
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::vector<std::string> expected;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    expected.push_back(s);
  }
  const int status = pclose(out);
  ASSERT_EQ(status, 0);
  // The same count as the input, so line i pairs with case i.
  ASSERT_EQ(expected.size(), cases.size());

  DecimalCharScope dc('.');
  int mismatches = 0;
  // The loop stops after 10 mismatches to keep the failure output short.
  for (std::size_t i = 0; i < cases.size() && mismatches < 10; ++i) {
    const auto& [x, d] = cases[i];
    const std::string ours = FloatToText(0, d, x);
    if (ours != expected[i]) ++mismatches;
    EXPECT_EQ(ours, expected[i]) << "x=" << x << " decimals=" << d;
  }
}
