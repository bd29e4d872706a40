#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "CharsetConversion.h"
#include "CodePages.h"

// Malformed UTF-8 that a lenient decoder turns into real characters: overlong
// forms of "/" and of NUL, encoded surrogates, and code points past U+10FFFF.
// None of them may come out as a character; a NUL or "/" smuggled into a field
// or a path would change what the text means.
TEST(ReviewCodePages, MalformedUtf8NeverDecodesToACharacter) {
  const std::string cases[] = {"\xC0\xAF", "\xC0\x80", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",
                               "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC1\xBF"};
  for (const std::string& bad : cases) {
    const std::string in = "a" + bad + "b";
    const std::string ansi = Utf8ToAnsi(in);
    EXPECT_EQ(ansi.find('/'), std::string::npos) << "input bytes " << bad.size();
    EXPECT_EQ(ansi.find('\0'), std::string::npos) << "input bytes " << bad.size();
    EXPECT_EQ(ansi.find('\x7F'), std::string::npos) << "input bytes " << bad.size();
    EXPECT_EQ(ansi.front(), 'a');
    EXPECT_EQ(ansi.back(), 'b');
    // The system's iconv (glibc) is the reference for what is malformed.
    EXPECT_EQ(ansi, Utf8ToCodePage(in, 1252)) << "input bytes " << bad.size();
  }
  // Well-formed text is untouched at the edges of each length.
  EXPECT_EQ(Utf8ToAnsi("\xC2\xA0\xE2\x82\xAC"), std::string("\xA0\x80"));
}
