#include <string>

#include <gtest/gtest.h>

#include "CharsetConversion.h"

// A bad unit in a wide source (an unpaired surrogate, an out-of-range code
// point) is replaced as a whole unit: skipping a single byte would shift every
// later unit and garble the rest of the text.
TEST(ReviewCharset, BadUnitInAWideSourceSpoilsOnlyItself) {
  using namespace std::string_literals;
  EXPECT_EQ(CodePageToUtf8("A\0\0\xD8"s "B\0C\0"s, 1200), "A?BC");
  EXPECT_EQ(CodePageToUtf8("\0A\xDC\0\0B"s, 1201), "A?B");
  EXPECT_EQ(CodePageToUtf8("A\0\0\0\0\0\x11\0B\0\0\0"s, 12000), "A?B");
  // A truncated last unit becomes one "?".
  EXPECT_EQ(CodePageToUtf8("A\0B"s, 1200), "A?");
}
