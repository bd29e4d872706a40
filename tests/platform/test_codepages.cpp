#include <iconv.h>

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CharsetConversion.h"
#include "CodePages.h"

namespace {

// The UTF-8 text glibc's iconv gives for one byte of a code page; empty when
// iconv has no character there.
std::string IconvToUtf8(const char* page, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* pin = in;
  char* pout = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t rc = iconv(cd, &pin, &inLeft, &pout, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return {};
  return std::string(out, sizeof out - outLeft);
}

std::string Utf8Of(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

}  // namespace

TEST(CodePages, OemAnsiTablesAreABijection) {
  std::set<unsigned char> seen;
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(c)), c) << b;
    EXPECT_EQ(AnsiToOemChar(OemToAnsiChar(c)), c) << b;
    seen.insert(AnsiToOemChar(c));
  }
  EXPECT_EQ(seen.size(), 256u);
}

TEST(CodePages, SharedCharactersMapToTheSameCharacter) {
  // e acute: 0xE9 in 1252, 0x82 in 437; digits, letters and blanks unchanged.
  EXPECT_EQ(AnsiToOemChar(0xE9), 0x82);
  EXPECT_EQ(AnsiToOemChar(0xFC), 0x81);  // u diaeresis
  EXPECT_EQ(AnsiToOemChar(0xE4), 0x84);  // a diaeresis
  for (int b = 0; b < 128; ++b) EXPECT_EQ(AnsiToOemChar(static_cast<unsigned char>(b)), b);
  for (int a = 128; a < 256; ++a) {
    const auto o = AnsiToOemChar(static_cast<unsigned char>(a));
    const char32_t ua = Cp1252ToUnicode(static_cast<unsigned char>(a));
    for (int p = 128; p < 256; ++p) {
      if (Cp437ToUnicode(static_cast<unsigned char>(p)) == ua) {
        EXPECT_EQ(o, p) << a;
      }
    }
  }
}

TEST(CodePages, TablesAgreeWithIconv) {
  for (int b = 128; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    EXPECT_EQ(Utf8Of(Cp437ToUnicode(c)), IconvToUtf8("CP437", c)) << "CP437 byte " << b;
    const std::string ansi = IconvToUtf8("CP1252", c);
    if (!ansi.empty()) {
      EXPECT_EQ(Utf8Of(Cp1252ToUnicode(c)), ansi) << "CP1252 byte " << b;
    }
  }
}

TEST(CodePages, CaseFollowsWindows1252) {
  struct Case {
    const char* in;
    const char* upper;
  } cases[] = {
      {"abc xyz", "ABC XYZ"},
      {"\xE9\xE8\xFF\x9A\x9C\x9E", "\xC9\xC8\x9F\x8A\x8C\x8E"},
      {"\xDF\xF7\xB5", "\xDF\xF7\xB5"},  // sharp s, division sign and micro stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiUpper(c.in), c.upper) << c.in;
    EXPECT_EQ(AnsiLower(c.upper), AnsiLower(c.in));
  }
  EXPECT_TRUE(AnsiIsAlpha(0xE9));
  EXPECT_FALSE(AnsiIsAlpha(0xD7));
  EXPECT_FALSE(AnsiIsAlpha('1'));
}

TEST(CodePages, Utf8Border) {
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  EXPECT_EQ(Utf8ToAnsi("\xD0\x96"), "?");   // Cyrillic Zhe has no place in 1252
  EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");  // invalid byte
}

// Malformed UTF-8 that a lenient decoder turns into real characters: overlong
// forms of "/" and of NUL, encoded surrogates, and code points past U+10FFFF.
// None of them may come out as a character; a NUL or "/" smuggled into a field
// or a path would change what the text means.
TEST(CodePages, MalformedUtf8NeverDecodesToACharacter) {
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
