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

// A character a stateful target lacks: the "?" must be written after the
// target's shift back to ASCII, or a reader takes it, and what follows, as
// part of a two-byte character. The system's iconv reads the result back.
TEST(ReviewCharset, ReplacementInAStatefulTargetStaysReadable) {
  if (!IsCodePageSupported(50220)) GTEST_SKIP() << "iconv lacks ISO-2022-JP";
  const std::string text = "\xE6\x97\xA5\xE2\x82\xAC" "ab";  // a kanji, the euro sign (absent), "ab"
  EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(text, 50220), 50220), "\xE6\x97\xA5?ab");
}
