#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "Regional.h"
#include "Variant.h"

// 64-bit integers beyond 2^53 have no exact double: comparing them through
// doubles calls different values equal. Integer against float, and integer
// against a text holding an integer, must compare by exact value.
TEST(ReviewVariant, HugeIntegersCompareExactly) {
  ResetRegional();
  const std::int64_t big = (std::int64_t{1} << 53) + 1;  // 9007199254740993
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
TEST(ReviewVariant, DateTextRoundsUpToTheNextDay) {
  ResetRegional();
  const double jan1 = EncodeDateSerial(2020, 1, 1);
  EXPECT_EQ(DateToText(jan1 - 1e-9), "1/1/2020");
  EXPECT_EQ(DateToText(jan1 + 1.0 / 3 + 2.0 / 3 - 1e-12), "1/2/2020");
  EXPECT_EQ(DateToText(jan1 + 0.5), "1/1/2020 12:00:00");
  // Before the epoch the fraction is the time of the day named by the whole part.
  EXPECT_EQ(DateToText(-1.25), "12/29/1899 06:00:00");
  EXPECT_EQ(DateToText(-1.9999999999), "12/30/1899");
}
