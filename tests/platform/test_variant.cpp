/*
 * Checks the Variant value type and the helpers beneath it against fixed expectations. The tests
 * cover ordering by VarCompare across null, empty, numbers, dates and texts, conversions and
 * ChangeType range checks, and the result kinds of the arithmetic and logic operators. They also
 * cover reading and writing numbers and dates as text. Regional separators and formats, and the
 * program clock, are global state that some tests change; the fixture restores them after each
 * test, so the tests do not depend on the order they run in. Number reading is checked bit for bit
 * against std::from_chars over fixed and generated texts.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Clock.h"
#include "Regional.h"
#include "Variant.h"

namespace {

// Regional settings back to their defaults after each test.
class VariantTest : public ::testing::Test {
 protected:
  // Runs after every test in the suite, including one that failed midway, so a changed separator
  // or a fixed clock does not leak into the next test.
  void TearDown() override {
    ResetRegional();
    // Clears any FixedClock a test installed, such as the one DateSerialsAndText uses to pin the
    // two-digit year window.
    SetClock(nullptr);
  }
};

// Used only to print a comparison result in a failure message; any value other than Less or Equal
// prints as '>'.
const char* Name(VarCompareResult r) {
  switch (r) {
    case VarCompareResult::Less:
      return "<";
    case VarCompareResult::Equal:
      return "=";
    default:
      return ">";
  }
}

}  // namespace

// Null sorts below everything, including zero and empty text, and two Nulls are equal; Empty
// compares equal both to 0 and to "". Numbers of different kinds compare by value, so SmallInt 2
// equals 2.0.
TEST_F(VariantTest, CompareOrdersNullNumbersAndTexts) {
  struct Case {
    Variant a, b;
    VarCompareResult expected;
  } cases[] = {
      {Variant::Null(), Variant::Null(), VarCompareResult::Equal},
      {Variant::Null(), Variant(0), VarCompareResult::Less},
      {Variant(""), Variant::Null(), VarCompareResult::Greater},
      {Variant(1), Variant(2.5), VarCompareResult::Less},
      {Variant::FromSmallInt(2), Variant(2.0), VarCompareResult::Equal},
      {Variant::FromInt64(1LL << 40), Variant(1), VarCompareResult::Greater},
      {Variant("abc"), Variant("abd"), VarCompareResult::Less},
      {Variant("B"), Variant("a"), VarCompareResult::Less},  // byte by byte, case-sensitive
      {Variant("Smith"), Variant("smith"), VarCompareResult::Less},
      {Variant("10"), Variant(9), VarCompareResult::Greater},  // the text is read as a number
      {Variant::FromDate(2.0), Variant(1.5), VarCompareResult::Greater},
      {Variant(true), Variant(false), VarCompareResult::Less},  // true is -1
      {Variant(), Variant(0), VarCompareResult::Equal},
      {Variant(), Variant(""), VarCompareResult::Equal},
  };
  // On failure, the message prints both operands and the result actually given, which is computed
  // a second time for the message.
  for (const auto& c : cases)
    EXPECT_EQ(VarCompare(c.a, c.b), c.expected)
        << c.a.ToString() << " vs " << c.b.ToString() << " gave " << Name(VarCompare(c.a, c.b));
  // Text that does not read as a number has no order against a number and throws, whereas "10"
  // against 9 above compares as numbers.
  EXPECT_THROW(VarCompare(Variant("abc"), Variant(1)), EVariantError);
}

// Under the default regional settings the separator is '.', so "1,5" is rejected rather than read
// as 15 or 1.5. Null refuses conversion to double, while Empty gives 0.
TEST_F(VariantTest, ConversionsFollowTheDocumentedRules) {
  EXPECT_DOUBLE_EQ(Variant("1.5").ToDouble(), 1.5);
  EXPECT_THROW(Variant("1,5").ToDouble(), EVariantError);
  EXPECT_THROW(Variant("abc").ToDouble(), EVariantError);
  EXPECT_THROW(Variant::Null().ToDouble(), EVariantError);
  EXPECT_EQ(Variant().ToDouble(), 0);
  EXPECT_EQ(Variant(true).ToInteger(), -1);
  EXPECT_EQ(Variant(2.5).ToInteger(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).ToInteger(), 4);
  // -2.5 goes to -2, its even neighbour, not away from zero.
  EXPECT_EQ(Variant(-2.5).ToInteger(), -2);
  // 1e20 is beyond the integer range, so ToInteger throws instead of wrapping.
  EXPECT_THROW(Variant(1e20).ToInteger(), EVariantError);
  // Surrounding spaces are allowed, and "2.6" is read as a double and then rounded, giving 3.
  EXPECT_EQ(Variant(" 42 ").ToInteger(), 42);
  EXPECT_EQ(Variant("2.6").ToInteger(), 3);
  EXPECT_TRUE(Variant("TRUE").ToBoolean());
  EXPECT_FALSE(Variant("false").ToBoolean());
  // Boolean words are matched regardless of letter case, and numeric text is true when nonzero;
  // "yes" is neither and throws.
  EXPECT_TRUE(Variant("2").ToBoolean());
  EXPECT_FALSE(Variant(0.0).ToBoolean());
  EXPECT_THROW(Variant("yes").ToBoolean(), EVariantError);

  EXPECT_EQ(Variant(0.1).ToString(), "0.1");
  // Widening 0.1f to double would show extra digits, so a Single's text must be made at the
  // Single's own precision to give 0.1.
  EXPECT_EQ(Variant::FromSingle(0.1f).ToString(), "0.1");
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant::Null().ToString(), "");
  EXPECT_EQ(Variant::FromInt64(-9000000000LL).ToString(), "-9000000000");
  // Serial 0 is 30 Dec 1899, so serial 2 is 1 Jan 1900. The time is omitted when the fraction is
  // zero, and .75 of a day shows as 18:00:00.
  EXPECT_EQ(Variant::FromDate(2.0).ToString(), "1/1/1900");
  EXPECT_EQ(Variant::FromDate(36526.75).ToString(), "1/1/2000 18:00:00");

  // From here on, a comma separator and a day-first dotted format apply to both reading and
  // writing; TearDown puts the defaults back.
  Regional().decimalSeparator = ',';
  Regional().shortDateFormat = "dd.MM.yyyy";
  Regional().dateSeparator = '.';
  EXPECT_DOUBLE_EQ(Variant("1,5").ToDouble(), 1.5);
  EXPECT_EQ(Variant(2.25).ToString(), "2,25");
  EXPECT_EQ(Variant::FromDate(36527).ToString(), "02.01.2000");
  // The text written above reads back to the same serial, so the dd.MM.yyyy order holds in both
  // directions.
  EXPECT_DOUBLE_EQ(Variant("02.01.2000").ToDate(), 36527);
}

// ChangeType converts and then range-checks the target kind: Byte takes 255 but not 256, -129 is
// below ShortInt, 40000 is above SmallInt, and 1e300 is beyond a Single.
TEST_F(VariantTest, ChangeTypeChecksRanges) {
  EXPECT_EQ(Variant("12").ChangeType(VarType::Integer).Type(), VarType::Integer);
  EXPECT_EQ(Variant("12").ChangeType(VarType::Integer).ToInteger(), 12);
  EXPECT_EQ(Variant(255).ChangeType(VarType::Byte).Type(), VarType::Byte);
  EXPECT_THROW(Variant(256).ChangeType(VarType::Byte), EVariantError);
  EXPECT_THROW(Variant(-129).ChangeType(VarType::ShortInt), EVariantError);
  EXPECT_THROW(Variant(40000).ChangeType(VarType::SmallInt), EVariantError);
  EXPECT_THROW(Variant(1e300).ChangeType(VarType::Single), EVariantError);
  // Null cannot become a number, but it can become Empty. Empty in turn becomes an empty string or
  // a zero double.
  EXPECT_THROW(Variant::Null().ChangeType(VarType::Integer), EVariantError);
  EXPECT_TRUE(Variant::Null().ChangeType(VarType::Empty).IsEmpty());
  EXPECT_EQ(Variant().ChangeType(VarType::String).ToString(), "");
  EXPECT_EQ(Variant().ChangeType(VarType::Double).ToDouble(), 0);
  EXPECT_EQ(Variant(1.0).ChangeType(VarType::String).ToString(), "1");
  // The text is read as a date in the default month/day/year format, giving serial 2.
  EXPECT_DOUBLE_EQ(Variant("1/1/1900").ChangeType(VarType::Date).ToDouble(), 2.0);
}

// The result kind follows the operands. Two texts concatenate, while "1" + 2 adds as doubles.
// Integer overflow at 2147483647 + 1 widens to Int64, Int64 overflow widens to Double, and 7/2 is
// a Double 3.5. Null propagates through addition, Date plus a number stays a Date, and Date minus
// Date is a plain Double count of days.
TEST_F(VariantTest, ArithmeticKeepsKindsAndFailsCleanly) {
  struct Case {
    Variant result;
    VarType type;
    std::string text;
  } cases[] = {
      {VarAdd(Variant("a"), Variant("b")), VarType::String, "ab"},
      {VarAdd(Variant("1"), Variant(2)), VarType::Double, "3"},
      {VarAdd(Variant(2147483647), Variant(1)), VarType::Int64, "2147483648"},
      {VarMul(Variant::FromInt64(std::numeric_limits<std::int64_t>::max()), Variant(2)), VarType::Double,
       "1.84467440737096E19"},
      {VarSub(Variant(10), Variant(2)), VarType::Integer, "8"},
      {VarDiv(Variant(7), Variant(2)), VarType::Double, "3.5"},
      {VarAdd(Variant::Null(), Variant(1)), VarType::Null, ""},
      {VarAdd(Variant::FromDate(2.0), Variant(1)), VarType::Date, "1/2/1900"},
      {VarSub(Variant::FromDate(5.0), Variant::FromDate(2.0)), VarType::Double, "3"},
      {VarAdd(Variant(), Variant(1.5)), VarType::Double, "1.5"},
      {VarNeg(Variant(5)), VarType::Integer, "-5"},
      {VarNeg(Variant(std::numeric_limits<int>::min())), VarType::Int64, "2147483648"},
      {VarNeg(Variant(true)), VarType::Integer, "1"},
      // Logic: boolean with boolean stays boolean, true is -1 against integers.
      {VarAnd(Variant(true), Variant(false)), VarType::Boolean, "False"},
      {VarAnd(Variant(true), Variant(3)), VarType::Integer, "3"},
      {VarAnd(Variant(false), Variant(3)), VarType::Integer, "0"},
      {VarOr(Variant(4), Variant(1)), VarType::Integer, "5"},
      {VarNot(Variant(true)), VarType::Boolean, "False"},
      {VarNot(Variant(0)), VarType::Integer, "-1"},
      // Null in three-valued logic.
      {VarAnd(Variant::Null(), Variant(false)), VarType::Boolean, "False"},
      {VarAnd(Variant::Null(), Variant(true)), VarType::Null, ""},
      {VarOr(Variant(true), Variant::Null()), VarType::Boolean, "True"},
      {VarOr(Variant::Null(), Variant(false)), VarType::Null, ""},
      {VarNot(Variant::Null()), VarType::Null, ""},
  };
  // The expected text is also the message of the kind check, so a failing row is identified by its
  // expected output.
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.Type(), c.type) << c.text;
    EXPECT_EQ(c.result.ToString(), c.text);
  }
  // Division by zero throws for integers and for 0.0/0.0 alike instead of yielding infinity or
  // NaN, and non-numeric text in arithmetic throws.
  EXPECT_THROW(VarDiv(Variant(1), Variant(0)), EVariantError);
  EXPECT_THROW(VarDiv(Variant(0.0), Variant(0.0)), EVariantError);
  EXPECT_THROW(VarAdd(Variant("abc"), Variant(1)), EVariantError);
}

// Accepted: an optional single sign, digits with at most one separator sep and at least one digit,
// an optional exponent that has digits, and surrounding spaces. A tab, a digit group space, hex,
// words and trailing letters are refused. Underflow such as 1e-999 reads as 0, while overflow such
// as 1e999 fails.
TEST_F(VariantTest, TextToFloatAcceptsOnlyThePlatformSyntax) {
  struct Case {
    const char* text;
    char sep;
    bool ok;
    double value;
  } cases[] = {
      {" 1.5 ", '.', true, 1.5},   {"1.", '.', true, 1},        {".5", '.', true, 0.5},
      {"-2,25", ',', true, -2.25}, {"+3", '.', true, 3},        {"1e3", '.', true, 1000},
      {"1E-3", '.', true, 0.001},  {"1e-999", '.', true, 0},     {"", '.', false, 0},
      {".", '.', false, 0},        {"1e", '.', false, 0},        {"1.2.3", '.', false, 0},
      {"1,5", '.', false, 0},      {"1e999", '.', false, 0},     {"--1", '.', false, 0},
      {"\t1", '.', false, 0},      {"1 000", '.', false, 0},     {"0x10", '.', false, 0},
      {"nan", '.', false, 0},      {"12abc", '.', false, 0},
  };
  for (const auto& c : cases) {
    // v starts at -1 so that a success which left v unwritten shows up as a mismatch.
    double v = -1;
    EXPECT_EQ(TextToFloat(c.text, c.sep, v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

// Number texts read to the very double that std::from_chars gives for their
// plain form, also where a quicker reading is taken (few digits, no exponent).
TEST_F(VariantTest, TextToFloatGivesFromCharsDouble) {
  // Makes the form std::from_chars takes, since from_chars refuses a leading '+' and knows only
  // '.' as the decimal point.
  const auto plain = [](std::string s, char sep) {
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    for (char& c : s)
      if (c == sep) c = '.';
    return s;
  };
  // Compares bit patterns rather than values, so a sign of zero or a last-bit rounding difference
  // counts as a failure.
  const auto check = [&](const std::string& text, char sep) {
    double ours = 0;
    ASSERT_TRUE(TextToFloat(text, sep, ours)) << text;
    const std::string p = plain(text, sep);
    double expected = 0;
    const auto r = std::from_chars(p.data(), p.data() + p.size(), expected);
    // The plain form must be consumed to its end, so the reference is a complete reading of the
    // same text.
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == p.data() + p.size()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ours), std::bit_cast<std::uint64_t>(expected)) << text;
  };
  // Among them are 2^53 and its neighbours halfway between doubles, fractions longer than 17
  // digits, long leading zeros, integers too long for 64 bits, and forms with no digit on one side
  // of the point.
  for (const char* text :
       {"0", "-0", "-0.0", "0.1", "0.3", "2.675", "123456.789012", "-99999.999999", "9007199254740992",
        "9007199254740993", "9007199254740992.5", "18446744073709551616", "0.0000000000000000000001",
        "0.00000000000000000000001", "1.0000000000000000000001", "4503599627370497.5", "000000000000000000000001.5",
        "1234567890123456789012345", "3.14159265358979323846", "-.5", "7.", "1e22", "1e23", "2.5e-3"})
    check(text, '.');
  check("-1234,5678", ',');
  // Generated texts: 1 to 20 digits before and 0 to 24 after the separator.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  // A linear congruential step whose high bits, reduced modulo bound, give each draw; the fixed
  // start state makes every run generate the same texts.
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int k = 0; k < 20000; ++k) {
    // One text in three is negative, with 1 to 20 whole digits and 0 to 24 fraction digits.
    std::string text = next(3) == 0 ? "-" : "";
    const auto whole = 1 + next(20), fraction = next(25);
    for (std::uint64_t d = 0; d < whole; ++d) text += static_cast<char>('0' + next(10));
    // With no fraction digits the separator is still added half the time, which exercises the "7."
    // form.
    if (fraction > 0 || next(2) == 0) text += '.';
    for (std::uint64_t d = 0; d < fraction; ++d) text += static_cast<char>('0' + next(10));
    check(text, '.');
  }
}

// At most 15 significant digits are shown, so 1/3 prints as 0.333333333333333 and 0.1 + 0.2 as
// 0.3. Plain notation is used from 0.00001 up to below 1E15, with exponent form outside;
// 999999999999999.9 rounds at 15 digits to 1E15. The exponent has no '+' and no leading zeros, and
// -0 prints as 0.
TEST_F(VariantTest, FloatToTextGeneralFormat) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {100, "100"},
      {1e-7, "1E-7"},
      {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.0000099, "9.9E-6"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {999999999999999.9, "1E15"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.5, "-2.5"},
      {2.675, "2.675"},
      {-0.0, "0"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "5E-324"},
      {std::nan(""), "NAN"},
      {-INFINITY, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToTextGeneral(c.value, '.'), c.text) << c.value;
  EXPECT_EQ(FloatToTextGeneral(1234.5, ','), "1234,5");
  // With 7 digits, the float 0.1f widened to double still prints as 0.1.
  EXPECT_EQ(FloatToTextGeneral(0.1f, '.', 7), "0.1");
}

// Dates before the epoch of 30 Dec 1899 have negative serials, as 1 Jan 1800 is -36522. Decoding
// ignores the time fraction, so 36526.9 is still 1 Jan 2000.
TEST_F(VariantTest, DateSerialsAndText) {
  EXPECT_EQ(EncodeDateSerial(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDateSerial(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDateSerial(2000, 1, 1), 36526);
  EXPECT_EQ(EncodeDateSerial(1800, 1, 1), -36522);
  int y = 0, m = 0, d = 0;
  DecodeDateSerial(36526.9, y, m, d);
  // Packs the parts into one number such as 20000101, so that a mismatch shows the whole date at
  // once.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
  DecodeDateSerial(-36522, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18000101);

  // A fixed clock in June 2026 pins the two-digit year window used below: 03 reads as 2003, 80 as
  // 1980 and 75 as 2075.
  SetClock(std::make_shared<FixedClock>(LocalDateTime{2026, 6, 1}));
  struct Case {
    const char* text;
    bool ok;
    double serial;
  } cases[] = {
      {"12/31/1999", true, 36525},
      {" 1/1/2000 ", true, 36526},
      {"2/29/2000", true, 36585},
      {"2/29/1900", false, 0},
      {"2/30/2000", false, 0},
      {"13/1/2000", false, 0},
      {"1/2/03", true, EncodeDateSerial(2003, 1, 2)},
      {"1/2/80", true, EncodeDateSerial(1980, 1, 2)},
      {"1/2/75", true, EncodeDateSerial(2075, 1, 2)},
      {"1/1/2000 12:00", true, 36526.5},
      {"1/1/2000 6:00 PM", true, 36526.75},
      {"1/1/2000 12:00 AM", true, 36526},
      {"1/1/2000 25:00", false, 0},
      {"1/1/2000 x", false, 0},
      {"2000-01-01", false, 0},
      {"", false, 0},
  };
  // 2/29/1900 fails because 1900 is not a leap year, and 12:00 AM is midnight, giving a zero
  // fraction. ISO year-first text and empty text are refused.
  for (const auto& c : cases) {
    double s = -1;
    EXPECT_EQ(TextToDate(c.text, s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(s, c.serial, 1e-9) << c.text;
    }
  }
}

// 64-bit integers beyond 2^53 have no exact double: comparing them through
// doubles calls different values equal. Integer against float, and integer
// against a text holding an integer, must compare by exact value.
TEST_F(VariantTest, HugeIntegersCompareExactly) {
  const std::int64_t big = (std::int64_t{1} << 53) + 1;  // 9007199254740993
  // INT64_MAX converts to the double 9223372036854775808.0, one above it, so only an exact
  // comparison finds it Less rather than Equal.
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  struct Case {
    Variant a, b;
    VarCompareResult expected;
  } cases[] = {
      {Variant::FromInt64(big), Variant(9007199254740992.0), VarCompareResult::Greater},
      {Variant(9007199254740992.0), Variant::FromInt64(big), VarCompareResult::Less},
      {Variant::FromInt64(top), Variant(9223372036854775808.0), VarCompareResult::Less},
      {Variant::FromInt64(top - 1), Variant("9223372036854775807"), VarCompareResult::Less},
      {Variant("9007199254740993"), Variant::FromInt64(big - 1), VarCompareResult::Greater},
      {Variant::FromInt64(big), Variant("9007199254740993"), VarCompareResult::Equal},
      {Variant::FromInt64(-big), Variant(-9007199254740992.0), VarCompareResult::Less},
      {Variant::FromInt64(3), Variant(2.5), VarCompareResult::Greater},
      {Variant::FromInt64(-3), Variant(-2.5), VarCompareResult::Less},
      {Variant::FromInt64(2), Variant("2.5"), VarCompareResult::Less},
      {Variant::FromInt64(5), Variant(5.0), VarCompareResult::Equal},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VarCompare(c.a, c.b), c.expected) << c.a.ToString() << " vs " << c.b.ToString();
}

// A serial a hair before midnight (as sums of fractions give) is the next day
// at 00:00:00, not the day before at 23:59:59: the text of the date must not
// fall back a day.
TEST_F(VariantTest, DateTextOfASerialJustBeforeMidnightIsTheNextDay) {
  // Serials a hair below a midnight round to that midnight. For example, jan1 + 1/3 + 2/3 - 1e-12
  // shows as 1/2/2020 with no time.
  const double jan1 = EncodeDateSerial(2020, 1, 1);
  EXPECT_EQ(DateToText(jan1 - 1e-9), "1/1/2020");
  EXPECT_EQ(DateToText(jan1 + 1.0 / 3 + 2.0 / 3 - 1e-12), "1/2/2020");
  EXPECT_EQ(DateToText(jan1 + 0.5), "1/1/2020 12:00:00");
  // Before the epoch the fraction is the time of the day named by the whole part.
  EXPECT_EQ(DateToText(-1.25), "12/29/1899 06:00:00");
  // This is the day of -1 plus almost a whole day, which rounds up to the next midnight, 30 Dec
  // 1899, with no time shown.
  EXPECT_EQ(DateToText(-1.9999999999), "12/30/1899");
}
