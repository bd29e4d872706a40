// Index key forms and their comparators, Julian day numbers and the date
// texts built on them, SOUNDEX, the byte helpers and the block rings.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/EngineState.h"
#include "index/IndexKeys.h"

namespace {

// Renders each key byte as two uppercase hex digits, so the 24-character strings in the tables
// stand for 12-byte keys; snprintf needs three bytes of the four-byte buffer.
std::string Hex(const NumericKey& k) {
  std::string s;
  char b[4];
  for (std::uint8_t c : k) {
    std::snprintf(b, sizeof b, "%02X", c);
    s += b;
  }
  return s;
}

// Starts from a zeroed key and passes the whole text length, unlike the direct call at the end of
// the first test, which passes a shorter length.
NumericKey FromText(const std::string& text, int decimals) {
  NumericKey k{};
  NumKeyFromText(k, text, text.size(), decimals);
  return k;
}

// Reduces any comparator result to -1, 0 or 1, so a test holds for any magnitude the comparators
// return.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(IndexKey, NumericKeyBytes) {
  struct Case {
    const char* text;
    int decimals;
    const char* hex;
  };
  // Negative zero, zero with or without decimals, an empty text and blanks all give one key. Pairs
  // such as "123.45" with 2 and with 0 show that the decimals argument alone changes the key
  // bytes.
  const Case cases[] = {
      {"-0", 2, "340100000000000000000000"},
      {"0", 0, "340100000000000000000000"},
      {"0.00", 2, "340100000000000000000000"},
      {"", 0, "340100000000000000000000"},
      {"   ", 0, "340100000000000000000000"},
      {"123.45", 2, "371512345000000000000000"},  // exponent 0x37, five digits
      {"123.45", 0, "372912345000000000000000"},  // at least ten digits
      {"1.50", 2, "350D15000000000000000000"},    // three digits
      {"1.00", 2, "352910000000000000000000"},
      {"123", 0, "372912300000000000000000"},
      {"0.05", 2, "330550000000000000000000"},
      {"0.05", 0, "332950000000000000000000"},
      {"0.5", 1, "340550000000000000000000"},
      {"-5", 0, "35A950000000000000000000"},
      {"  +42", 0, "362942000000000000000000"},
      {"  -  007.25", 2, "358D72500000000000000000"},
      {"12x34", 0, "362912000000000000000000"},   // the scan ends at the letter
      {"12345678901234567890", 0, "484D12345678901234567890"},   // its trailing zero does not count
      {"123456789012345678901", 0, "484D12345678901234567890"},  // the 21st digit is dropped
      {"123456789012345678919", 0, "485112345678901234567891"},  // not rounded
      {"99999999999999999999.9", 1, "485199999999999999999999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(FromText(c.text, c.decimals)), c.hex) << c.text << " / " << c.decimals;
  }
  // Only the first `length` characters count.
  NumericKey k{};
  // A length of 2 keeps only "12", so the key equals the one for "12x34" above.
  NumKeyFromText(k, "12345", 2, 0);
  EXPECT_EQ(Hex(k), "362912000000000000000000");
}

TEST(IndexKey, PackedKeysCompareAsTheNumbers) {
  // The values cover both signs, tiny fractions, whole numbers and magnitudes near 1e19, in
  // ascending order.
  const std::vector<double> values = {-9.5e18, -1e15, -123456.78, -100, -5, -1, -0.5, -0.05, -0.001, -1e-6, 0,
                                      1e-6,    0.001, 0.05,       0.5,  1,  1.5, 5,    10,    99.99,  100, 123456.78,
                                      1e15,    9.5e18};
  std::vector<NumericKey> keys;
  for (double v : values) {
    NumericKey k{};
    // All values are packed with 6 decimals, so only the numbers differ between keys.
    NumKeyFromFloat(k, 6, v);
    keys.push_back(k);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      // The expected sign comes from comparing the doubles themselves; i == j gives 0, which
      // checks that a key equals itself.
      const int expected = (values[i] > values[j]) - (values[i] < values[j]);
      EXPECT_EQ(Sign(CompareNumKeys(keys[i].data(), keys[j].data())), expected)
          << values[i] << " vs " << values[j] << ": " << Hex(keys[i]) << " " << Hex(keys[j]);
    }
  }
  // Texts of one number with different decimals give keys that compare equal.
  const NumericKey a = FromText("1.5", 1);
  const NumericKey b = FromText("1.50", 2);
  const NumericKey c = FromText("  1.5", 0);
  EXPECT_EQ(CompareNumKeys(a.data(), b.data()), 0);
  EXPECT_EQ(CompareNumKeys(b.data(), c.data()), 0);
  // A national decimal character does not reach the key text.
  const char saved = DecimalChar;
  // DecimalChar is global state, and it is restored before the assertion so later tests see the
  // original value even if the check fails.
  DecimalChar = ',';
  NumericKey d{};
  NumKeyFromFloat(d, 2, 1.5);
  DecimalChar = saved;
  EXPECT_EQ(CompareNumKeys(a.data(), d.data()), 0) << Hex(d);
}

TEST(IndexKey, ByteAndFloatComparators) {
  // A length of 0 compares nothing, and a length of 2 stops before the first differing byte, so
  // both give 0.
  EXPECT_EQ(CompareBytes("abc", "abd", 0), 0);
  EXPECT_EQ(CompareBytes("abc", "abd", 2), 0);
  // The result is the difference of the first differing bytes: 'c' - 'd' = -1.
  EXPECT_EQ(CompareBytes("abc", "abd", 3), 'c' - 'd');
  // 0x80 - 0x7F = 1; with signed chars, 0x80 would compare as negative.
  EXPECT_EQ(CompareBytes("\x80", "\x7F", 1), 1);  // bytes are unsigned
  EXPECT_EQ(CompareBytes("\xFF", "\x00", 1), 255);
  // Long keys: the first difference decides, wherever it lies, by the
  // difference of its unsigned bytes; bytes past the length do not count.
  const std::string base = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t at = 0; at < base.size(); ++at) {
    // The replacement bytes cover zero, 'A', a high-bit byte and 255.
    for (const unsigned char to : {'\x00', '\x41', '\x80', '\xFF'}) {
      std::string other = base;
      other[at] = static_cast<char>(to);
      // For example, at 0 'A' (65) replaced by 0xFF gives 65 - 255 = -190, and -190 is the result
      // expected.
      const int expected = int{static_cast<unsigned char>(base[at])} - int{to};
      // Only 'A' at position 0 equals its replacement, so that is the one skipped pair.
      if (expected == 0) continue;
      const auto n = static_cast<std::uint16_t>(base.size());
      EXPECT_EQ(CompareBytes(base.data(), other.data(), n), expected) << at;
      EXPECT_EQ(CompareBytes(other.data(), base.data(), n), -expected) << at;
      // With length `at`, the compare stops just before the changed byte.
      EXPECT_EQ(CompareBytes(base.data(), other.data(), static_cast<std::uint16_t>(at)), 0) << at;
      // a later difference does not hide an earlier one
      other[base.size() - 1] = '\x01';
      if (at + 1 < base.size()) {
        EXPECT_EQ(CompareBytes(base.data(), other.data(), n), expected) << at;
      }
    }
  }
  const double blank = BlankDateValue;
  const double day = 2451545;
  const double next = 2451546;
  EXPECT_EQ(CompareFloatKeys(&day, &day), 0);
  EXPECT_EQ(CompareFloatKeys(&next, &day), 1);
  EXPECT_EQ(CompareFloatKeys(&day, &next), -1);
  // BlankDateValue compares greater than a real day number, so blank dates sort after every date.
  EXPECT_EQ(CompareFloatKeys(&blank, &next), 1);  // a blank date sorts last
}

// Each day of years 1 to 9999 in the calendar of std::chrono, which is the proleptic Gregorian
// calendar, is checked against all four date functions.
TEST(Julian, DatesAgainstTheStandardCalendar) {
  using namespace std::chrono;
  // The Julian day number of the Unix epoch day: 1 January 1970.
  constexpr int kEpochJulian = 2440588;
  const sys_days first = year_month_day{year{1}, January, day{1}};
  const sys_days last = year_month_day{year{9999}, December, day{31}};
  int checked = 0;
  // The loop runs about 3.65 million times; ASSERT stops at the first mismatch rather than
  // reporting millions of them.
  for (sys_days d = first; d <= last; d += days{1}) {
    const year_month_day ymd{d};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // sys_days counts days from 1970-01-01, negative before it, so adding the epoch's day number
    // gives the Julian day number.
    const double julian = static_cast<double>(d.time_since_epoch().count() + kEpochJulian);
    ASSERT_EQ(JulianFromYMD(y, m, dd), julian) << y << "-" << m << "-" << dd;
    char text[16];
    // Years are zero-padded to four digits, so year 1 gives "00010101".
    std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, dd);
    ASSERT_EQ(JulianToDtos(julian), text);
    ASSERT_EQ(DtosToJulian(text), julian);
    ASSERT_EQ(IsLeapYear(y), ymd.year().is_leap()) << y;
    ++checked;
  }
  // The days from day number 1721426 to 5373484 inclusive: 3,652,058 + 1 = 3,652,059.
  EXPECT_EQ(checked, 5373484 - 1721426 + 1);
  EXPECT_EQ(JulianFromYMD(1, 1, 1), FirstJulianDay);
  EXPECT_EQ(JulianFromYMD(9999, 12, 31), LastJulianDay);
}

TEST(Julian, EdgeCases) {
  // DayOfYear returns -1 for any invalid date. For 2000, 31 + 29 = 60.
  EXPECT_EQ(DayOfYear(2000, 2, 29), 60);
  // 1900 is divisible by 100 but not by 400, so it has no 29 February.
  EXPECT_EQ(DayOfYear(1900, 2, 29), -1);
  EXPECT_EQ(DayOfYear(2001, 12, 31), 365);
  EXPECT_EQ(DayOfYear(2000, 12, 31), 366);
  EXPECT_EQ(DayOfYear(2000, 13, 1), -1);
  EXPECT_EQ(DayOfYear(2000, 4, 31), -1);
  EXPECT_EQ(DayOfYear(2000, 1, 0), -1);
  EXPECT_EQ(DayOfYear(-1, 1, 1), -1);
  EXPECT_EQ(DaysBeforeYear(1), 0);
  // Year 1 is not a leap year, so 365 days lie before year 2.
  EXPECT_EQ(DaysBeforeYear(2), 365);
  // Day 60 is 29 February in a leap year and 1 March otherwise.
  EXPECT_EQ(MonthDayOfYear(60, true).Month, 2);
  EXPECT_EQ(MonthDayOfYear(60, true).Day, 29);
  EXPECT_EQ(MonthDayOfYear(60, false).Month, 3);
  EXPECT_EQ(MonthDayOfYear(60, false).Day, 1);
  EXPECT_EQ(MonthDayOfYear(366, true).Day, 31);
  EXPECT_EQ(JulianFromYMD(2000, 1, 1), 2451545);
  // An impossible date gives BlankDateValue rather than rolling into March.
  EXPECT_EQ(JulianFromYMD(2001, 2, 29), BlankDateValue);
  EXPECT_EQ(JulianToDtos(2451545), "20000101");
  // The fractional part is dropped, so 2451545.9 is still 1 January 2000.
  EXPECT_EQ(JulianToDtos(2451545.9), "20000101");
  EXPECT_EQ(JulianToDtos(1721426), "00010101");
  // 5373485 is one day past 9999-12-31 and 1721425 one day before 0001-01-01; out-of-range and
  // blank values give eight blanks.
  EXPECT_EQ(JulianToDtos(5373485), "        ");
  EXPECT_EQ(JulianToDtos(1721425), "        ");
  EXPECT_EQ(JulianToDtos(BlankDateValue), "        ");
  EXPECT_EQ(DtosToJulian("        "), BlankDateValue);
  // An impossible day, non-digits and a text shorter than eight characters all give
  // BlankDateValue.
  EXPECT_EQ(DtosToJulian("20230231"), BlankDateValue);
  EXPECT_EQ(DtosToJulian("2023AB01"), BlankDateValue);
  EXPECT_EQ(DtosToJulian("2023"), BlankDateValue);
  // Only the first eight characters are read.
  EXPECT_EQ(DtosToJulian("20000101trailing"), 2451545);
}

// The fixture saves the three global date settings and restores them in TearDown, so no test's
// changes leak. YearBase 1956 fixes the window for two-digit years.
class JulianDateText : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = {DateFormat, CenturyOn, YearBase}; YearBase = 1956; }
  void TearDown() override {
    DateFormat = saved_.format;
    CenturyOn = saved_.century;
    YearBase = saved_.base;
  }
  struct {
    std::uint8_t format;
    bool century;
    std::uint16_t base;
  } saved_{};
};

// 2451604 is 2451545 + 59, which is day 60 of 2000, 29 February.
TEST_F(JulianDateText, JulianToDateTextByPicture) {
  struct Case {
    int format;
    bool century;
    const char* valid;  // 29 February 2000
    const char* blank;
  };
  // A blank date keeps the picture's separators and blanks each digit, and the century setting
  // widens the year field by two.
  const Case cases[] = {
      {0, false, "02/29/00", "  /  /  "},     {0, true, "02/29/2000", "  /  /    "},
      {1, false, "00.02.29", "  .  .  "},     {1, true, "2000.02.29", "    .  .  "},
      {2, false, "29/02/00", "  /  /  "},     {3, true, "29-02-2000", "  -  -    "},
      {4, false, "29.02.00", "  .  .  "},     {5, true, "29.02.2000", "  .  .    "},
      {6, false, "29.02.00", "  .  .  "},     {7, false, "29.02.00", "  .  .  "},
      {8, false, "29/02/00", "  /  /  "},     {8, true, "29/02/2000", "  /  /    "},
  };
  for (const Case& c : cases) {
    DateFormat = static_cast<std::uint8_t>(c.format);
    CenturyOn = c.century;
    EXPECT_EQ(JulianToDateText(2451604), c.valid) << c.format << "/" << c.century;
    EXPECT_EQ(JulianToDateText(BlankDateValue), c.blank) << c.format << "/" << c.century;
  }
}

TEST_F(JulianDateText, CtodAndDateTextToDtos) {
  struct Case {
    int format;
    const char* text;
    const char* dtos;      // of CtodToJulian
    const char* unchecked; // DateTextToDtos
  };
  const Case cases[] = {
      {0, "12/31/99", "19991231", "19991231"},
      {0, "12/31/55", "20551231", "20551231"},   // the year window starts at 1956
      {0, "1/2/2003", "20030102", "20030102"},
      {0, "02/30/2000", "        ", "20000230"}, // not validated by DateTextToDtos
      {0, "  /  /  ", "        ", "        "},
      {0, "", "        ", "        "},
      {1, "2000.02.29", "20000229", "20000229"},
      {2, "29/02/00", "20000229", "20000229"},
      {3, "31-12-1999", "19991231", "19991231"},
      {5, "01.03.2024", "20240301", "20240301"},
      {0, "12/31/1999 and more", "19991231", "19991231"},  // ten characters are read
  };
  for (const Case& c : cases) {
    DateFormat = static_cast<std::uint8_t>(c.format);
    CenturyOn = false;
    EXPECT_EQ(JulianToDtos(CtodToJulian(c.text)), c.dtos) << c.format << " " << c.text;
    EXPECT_EQ(DateTextToDtos(c.text), c.unchecked) << c.format << " " << c.text;
    EXPECT_FALSE(CenturyOn);  // forced on only for the call
  }
}

TEST(IndexKey, SoundexCodes) {
  struct Case {
    const char* text;
    const char* code;
  };
  // Robert and Rupert share R163. A lowercase first letter is uppercased, an empty text gives
  // "0000", and a leading digit or blank is kept as the first character.
  const Case cases[] = {
      {"Tymczak", "T522"}, {"Ashcraft", "A226"},  // H separates
      {"Lee", "L000"},     {"Robert", "R163"},    {"Rupert", "R163"}, {"Rubin", "R150"},
      {"Pfister", "P236"}, {"Honeyman", "H555"},  {"tymczak", "T522"}, {"O'Hara", "O600"},
      {"", "0000"},        {"1abc", "1120"},      {" Smith", " 253"},
  };
  for (const Case& c : cases) EXPECT_EQ(Soundex(c.text), c.code) << c.text;
  // Only the first 100 characters count.
  EXPECT_EQ(Soundex(std::string(100, 'A') + "BCD"), "A000");
}

TEST(IndexKey, TextAndByteHelpers) {
  // 70000 - 65536 = 4464; texts already as wide as the width or wider are not padded.
  EXPECT_EQ(ZeroPadInt(70000, 2), "4464");  // taken modulo 65536
  EXPECT_EQ(ZeroPadInt(5, 4), "0005");
  EXPECT_EQ(ZeroPadInt(12345, 2), "12345");
  // Only ASCII letters are uppercased; the byte 0xE9 passes through unchanged.
  EXPECT_EQ(UpperAscii("ab\xE9z"), "AB\xE9Z");
  EXPECT_TRUE(IsUpperLetter('Q'));
  EXPECT_FALSE(IsUpperLetter('q'));
  char text[] = "ab  cd";
  RotateBytes(text + 2, 2, 2);  // the blanks of the first run move behind the second
  EXPECT_STREQ(text, "abcd  ");
  char rot[] = "12345";
  // The first 2 bytes, "12", move behind the next 3, "345", giving "34512"; a first run of 0
  // leaves the bytes as they are.
  RotateBytes(rot, 2, 3);
  EXPECT_STREQ(rot, "34512");
  RotateBytes(rot, 0, 3);
  EXPECT_STREQ(rot, "34512");
  // All 5 bytes are reversed: "34512" becomes "21543".
  ReverseBytes(rot, 5);
  EXPECT_STREQ(rot, "21543");
  // StrFromZ stops at the first NUL or at the given length, whichever comes first.
  EXPECT_EQ(StrFromZ("abc\0def", 10), "abc");
  EXPECT_EQ(StrFromZ("abcdef", 4), "abcd");
  char buffer[8];
  // ZFromStr writes a terminated copy, so StrLenZ counts 3 bytes before the NUL.
  ZFromStr(buffer, "xyz");
  EXPECT_EQ(StrLenZ(buffer), 3u);
  char copy[8];
  EXPECT_STREQ(StrCopyZ(copy, buffer), "xyz");
  // PtrAdd moves the pointer by bytes, so buffer + 1 points at 'y'.
  EXPECT_EQ(PtrAdd(buffer, 1)[0], 'y');
}

TEST(IndexKey, BlockRings) {
  void* ring = nullptr;
  // An empty ring is a null pointer: popping it and walking it both give nullptr.
  EXPECT_EQ(RingPop(ring), nullptr);
  EXPECT_EQ(RingNext(ring, nullptr), nullptr);
  std::vector<void*> blocks;
  // The sizes include an odd one, 3, and each block is checked to report its own size.
  for (std::uint16_t size : {16, 100, 3}) {
    void* b = PoolAlloc(ring, size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ring, b);  // the new block is the head
    EXPECT_EQ(PoolBlockSize(b), size);
    const auto* bytes = static_cast<const unsigned char*>(b);
    // Every byte of a new block's data part starts at zero.
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](unsigned char c) { return c == 0; }));
    std::memset(b, 0xAB, size);  // the whole data part is the caller's
    blocks.push_back(b);
  }
  // A walk goes from the oldest to the head.
  std::vector<void*> walk;
  // A null position starts the walk at the oldest block, and RingNext returns nullptr after the
  // head.
  for (void* b = RingNext(ring, nullptr); b != nullptr; b = RingNext(ring, b)) walk.push_back(b);
  EXPECT_EQ(walk, blocks);
  // Popping gives the newest first.
  std::vector<void*> popped;
  while (void* b = RingPop(ring)) popped.push_back(b);
  EXPECT_EQ(popped, std::vector<void*>(blocks.rbegin(), blocks.rend()));
  EXPECT_EQ(ring, nullptr);
  // Each block is freed only after it has left the ring.
  for (void* b : popped) PoolFree(b);
  // A ring of one walks to its head and stops.
  void* one = PoolAlloc(ring, 1);
  EXPECT_EQ(RingNext(ring, nullptr), one);
  EXPECT_EQ(RingNext(ring, one), nullptr);
  // Popping and pushing back the single block leaves it as the head.
  RingPush(ring, RingPop(ring));
  EXPECT_EQ(ring, one);
  // The pop empties the ring before its only block is freed.
  PoolFree(RingPop(ring));
}

}  // namespace
