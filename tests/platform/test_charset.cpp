#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CharsetConversion.h"
#include "CodePages.h"
#include "common/TempDir.h"
#include "common/Shell.h"

namespace {

using orvane_test::RunCommand;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// One line per byte 0..255: the hex of the UTF-8 text the tool gives, or "-"
// when it has no character there.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The iconv tool, one run per byte (a run fails where the page has no character).
// Every byte of a page on a line of its own, converted by a tool in one run;
// a byte the tool drops ("-c") leaves its line empty, so it reads as "-".
std::vector<std::string> ToolTable(const std::string& command, const std::string& page) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    all += '\n';
  }
  const orvane_test::TempDir dir("charset_tool");
  const std::string file = dir.Write("all.bin", all);
  const std::string out = RunCommand(command + " -f " + page + " -t UTF-8 " + file + " 2>/dev/null");
  // The line feed itself (byte 10) is read from its own line.
  std::vector<std::string> table;
  std::size_t pos = 0;
  for (int b = 0; b < 256; ++b) {
    const std::size_t end = out.find('\n', b == 10 ? pos + 1 : pos);
    if (end == std::string::npos) return {};
    table.push_back(end == pos ? "-" : Hex(out.substr(pos, end - pos)));
    pos = end + 1;
  }
  return table;
}

std::vector<std::string> IconvTable(const std::string& page) { return ToolTable("iconv -c", page); }

std::vector<std::string> PythonTable(const std::string& page) {
  return Lines(RunCommand("/usr/bin/python3 -c \"\nfor i in range(256):\n  try: print(bytes([i]).decode('" + page +
                          "').encode('utf-8').hex())\n  except UnicodeDecodeError: print('-')\n\""));
}

// ICU's converter (uconv), which gives every byte of windows-1252 a character:
// the five bytes the page leaves undefined become the C1 controls of their value.
std::vector<std::string> UconvTable(const std::string& page) { return ToolTable("uconv", page); }

bool HaveTool(const char* command) { return std::system(command) == 0; }

// The bytes Windows-1252 leaves undefined.
constexpr unsigned char kHolesOf1252[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

}  // namespace

TEST(Charset, EveryByteOf437_850_1252MatchesIconvAndPython) {
  const bool haveIconv = HaveTool("command -v iconv >/dev/null 2>&1");
  const bool havePython = HaveTool("/usr/bin/python3 -c 'import codecs' >/dev/null 2>&1");
  if (!haveIconv && !havePython) GTEST_SKIP() << "neither iconv nor /usr/bin/python3 is installed";
  for (int page : {437, 850, 1252}) {
    const std::string name = "CP" + std::to_string(page);
    const auto iconvTable = haveIconv ? IconvTable(name) : std::vector<std::string>();
    const auto pythonTable = havePython ? PythonTable("cp" + std::to_string(page)) : std::vector<std::string>();
    if (haveIconv) {
      ASSERT_EQ(iconvTable.size(), 256u) << name;
    }
    if (havePython) {
      ASSERT_EQ(pythonTable.size(), 256u) << name;
    }
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::string ours = CodePageToUtf8(byte, page);
      for (const auto* table : {&iconvTable, &pythonTable}) {
        if (table->empty()) continue;
        const std::string& expected = (*table)[static_cast<std::size_t>(b)];
        // Where the oracle has no character, ours gives "?", except for the
        // holes of 1252, which keep their byte as the C1 control of that value.
        if (expected == "-" && page == 1252) {
          EXPECT_EQ(Hex(ours), Hex(std::string("\xC2") + static_cast<char>(b))) << name << " byte " << b;
        } else {
          EXPECT_EQ(Hex(ours), expected == "-" ? "3f" : expected) << name << " byte " << b;
        }
      }
      // Every character the page holds goes back to its byte.
      if (ours != "?" || b == '?') {
        EXPECT_EQ(Utf8ToCodePage(ours, page), byte) << name << " byte " << b;
      }
    }
  }
}

TEST(Charset, UnmappableAndInvalidInputBecomeQuestionMarks) {
  struct Case {
    std::string text;
    int from, to;
    std::string expected;
  } cases[] = {
      {"\x82", 437, 1252, "\xE9"},                          // e acute
      {"caf\xC3\xA9 \xE2\x82\xAC", 65001, 1252, "caf\xE9 \x80"},
      {"\xE2\x82\xAC", 65001, 437, "?"},                    // the euro sign is not in 437
      {"a\xFF" "b", 65001, 1252, "a?b"},                    // invalid UTF-8 byte
      {"a\xE2\x82", 65001, 1252, "a?"},                     // truncated UTF-8 at the end
      {"\x81", 1252, 65001, "\xC2\x81"},                     // a hole of 1252 keeps its byte
      {"\xC2\x9D", 65001, 1252, "\x9D"},                     // and comes back to it
      {"\xC2\x80", 65001, 1252, "?"},                         // U+0080 is no character of 1252
      {"\x93\xFA\x96\x7B", 932, 65001, "\xE6\x97\xA5\xE6\x9C\xAC"},  // two kanji
      {"\x93", 932, 65001, "?"},                             // half a double-byte character
      {"\xE6\x97\xA5", 65001, 932, "\x93\xFA"},
      {"\xD0\x96", 65001, 866, "\x86"},                      // Cyrillic Zhe
      {"abc", 0, 65001, "abc"},
      {"", 437, 1252, ""},
      {"same \xFF", 1252, 1252, "same \xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(ConvertCodePage(c.text, c.from, c.to)), Hex(c.expected)) << c.from << "->" << c.to;
  EXPECT_EQ(Utf16ToCodePage(u"\u00e9\u20ac\U0001F600", 1252), "\xE9\x80?");
  EXPECT_EQ(Utf16ToCodePage(std::u16string(1, char16_t(0xD800)) + u"x", 65001), "?x");
  EXPECT_EQ(Utf8ToCodePage("a\xFF", 1200), std::string("a\0?\0", 4));  // "?" in the target's own form
}

TEST(Charset, UnknownCodePagesAreReported) {
  EXPECT_TRUE(IsCodePageSupported(1252));
  EXPECT_TRUE(IsCodePageSupported(0));
  EXPECT_FALSE(IsCodePageSupported(12345));
  EXPECT_THROW(CodePageToUtf8("x", 12345), ECodePageError);
  EXPECT_THROW(Utf8ToCodePage("x", -1), ECodePageError);
  EXPECT_EQ(ConvertCodePage("x", 12345, 12345), "x");
}

// The five holes of Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) convert by one
// rule in the engine's tables and here: the byte <-> the C1 control of its
// value, as ICU has it. A byte of engine text is then never lost when it
// meets the map side, in either direction.
TEST(Charset, HolesOf1252KeepTheirByteAsTheEngineDoes) {
  for (unsigned char b : kHolesOf1252) {
    const std::string byte(1, static_cast<char>(b));
    const std::string unicode = AnsiToUtf8(byte);
    EXPECT_EQ(Hex(CodePageToUtf8(byte, 1252)), Hex(unicode)) << int(b);
    EXPECT_EQ(Hex(Utf8ToCodePage(unicode, 1252)), Hex(byte)) << int(b);
    EXPECT_EQ(Hex(Utf8ToAnsi(CodePageToUtf8(byte, 1252))), Hex(byte)) << int(b);
    EXPECT_EQ(Hex(ConvertCodePage("a" + byte + "b", 1252, 65001)), Hex("a" + unicode + "b")) << int(b);
    EXPECT_EQ(Hex(Utf16ToCodePage(std::u16string(1, char16_t(b)), 1252)), Hex(byte)) << int(b);
  }
  // Every byte of engine text survives the trip through the map side's converter.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Hex(CodePageToUtf8(all, 1252)), Hex(AnsiToUtf8(all)));
  EXPECT_EQ(Hex(Utf8ToCodePage(AnsiToUtf8(all), 1252)), Hex(all));
}

TEST(Charset, Every1252ByteMatchesIcu) {
  if (!HaveTool("command -v uconv >/dev/null 2>&1")) GTEST_SKIP() << "uconv (ICU) is not installed";
  const auto icu = UconvTable("windows-1252");
  ASSERT_EQ(icu.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(Hex(CodePageToUtf8(std::string(1, static_cast<char>(b)), 1252)), icu[static_cast<std::size_t>(b)])
        << "byte " << b;
  }
}

// A bad unit in a wide source (an unpaired surrogate, an out-of-range code
// point) is replaced as a whole unit: skipping a single byte would shift every
// later unit and garble the rest of the text.
TEST(Charset, BadUnitInAWideSourceSpoilsOnlyItself) {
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
TEST(Charset, ReplacementInAStatefulTargetStaysReadable) {
  if (!IsCodePageSupported(50220)) GTEST_SKIP() << "iconv lacks ISO-2022-JP";
  const std::string text = "\xE6\x97\xA5\xE2\x82\xAC" "ab";  // a kanji, the euro sign (absent), "ab"
  EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage(text, 50220), 50220), "\xE6\x97\xA5?ab");
}

// A pair's prepared conversion gives what the two steps through UTF-8 give,
// byte for byte: every byte alone, bytes in pairs, random bytes, and texts of
// UTF-8 both well formed and broken (cut at the end, overlong, surrogates,
// a replacement character already there), between single-byte pages, UTF-8
// and pages that take the converter's own way (combining, multi-byte, wide).
TEST(Charset, PreparedConversionMatchesTheTwoSteps) {
  const std::pair<int, int> pairs[] = {{1252, 65001}, {65001, 1252}, {437, 1252}, {1252, 437}, {437, 65001},
                                       {65001, 437},  {0, 65001},    {65001, 0},  {1251, 65001}, {65001, 1251},
                                       {20127, 65001}, {65001, 20127}, {37, 65001}, {65001, 37}, {1255, 65001},
                                       {65001, 1258}, {932, 65001},  {65001, 932}, {1200, 65001}, {65001, 1200},
                                       {850, 1250},   {28591, 65001}, {65001, 28605}};
  std::vector<std::string> texts = {"",
                                    "Alamance County",
                                    "caf\xC3\xA9 \xE2\x82\xAC \xC3\x91o\xC3\xB1o",
                                    "ab\xC3",
                                    "ab\xE2\x82",
                                    "\xC0\xAF",
                                    "\xED\xA0\x80z",
                                    "x\xEF\xBF\xBDy",
                                    "\xF0\x9F\x98\x80 smile",
                                    "\xC2\x81\xC2\x8D\xC2\x9D",
                                    "\xEF\xBF\xBE\xEF\xBB\xBF\xF4\x8F\xBF\xBF",
                                    std::string("nul\0inside", 10),
                                    "+AGE- ~\\"};
  for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
  for (int b = 0; b < 256; b += 7)
    for (int c = 0; c < 256; c += 5) texts.push_back(std::string{static_cast<char>(b), static_cast<char>(c)});
  unsigned seed = 12345;
  for (int i = 0; i < 200; ++i) {
    std::string t;
    for (int k = 0; k < 1 + i % 17; ++k) {
      seed = seed * 1103515245u + 12345u;
      t += static_cast<char>((seed >> 16) & 0xFF);
    }
    texts.push_back(t);
  }
  for (const auto& [from, to] : pairs) {
    const auto conversion = CodePageConversionOf(from, to);
    for (const std::string& text : texts) {
      const std::string expected = text.empty() ? std::string() : Utf8ToCodePage(CodePageToUtf8(text, from), to);
      ASSERT_EQ(Hex(conversion->Convert(text)), Hex(expected)) << from << " -> " << to << " of " << Hex(text);
      ASSERT_EQ(Hex(ConvertCodePage(text, from, to)), Hex(expected)) << from << " -> " << to << " of " << Hex(text);
    }
  }
  // The same page on both sides, known or not, leaves the text alone.
  EXPECT_EQ(CodePageConversionOf(99999, 99999)->Convert("\xFF\xFE"), "\xFF\xFE");
  EXPECT_TRUE(CodePageConversionOf(1252, 1252)->Identity());
  EXPECT_THROW(CodePageConversionOf(99999, 1252), ECodePageError);
}
