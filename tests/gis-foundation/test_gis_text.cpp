/*
 * Checks how numbers turn into text and back, with a remembered decimal separator that ignores
 * both the regional setting and the process locale. It also covers code page conversion and
 * charsets, the code page a shapefile table declares in a .cpg name or a language-driver byte, the
 * wrapping tick counter, path expansion and relativisation, and file-name helpers. The decimal
 * separator, the regional settings and the clock are process-wide, so the fixtures and tests set
 * them up and put them back. The path tests build a real folder tree because expansion checks
 * which folders exist.
 */
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Clock.h"
#include "GisDefs.h"
#include "Regional.h"
#include "common/TempDir.h"

namespace {

class GisNumberText : public ::testing::Test {
 protected:
  // The separator persists between calls, so every test starts from ".".
  void SetUp() override { GisSetDecimalSeparator('.'); }
  void TearDown() override {
    GisSetDecimalSeparator('.');
    // StrToFloatRemembersTheSeparatorThatWorked changes the regional separator, and ResetRegional
    // keeps that change out of later tests.
    ResetRegional();
  }
};

// A fresh folder with maps/proj and maps/data, removed at the end.
class GisPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The return values are ignored. A missing folder would show up later as a failed expansion.
    for (const char* d : {"/maps", "/maps/proj", "/maps/data"}) ::mkdir((root_ + d).c_str(), 0755);
  }
  // tmp_ must be declared before root_, because members are initialised in declaration order and
  // root_ reads tmp_'s path.
  orvane_test::TempDir tmp_{"gis_paths"};
  const std::string root_ = tmp_.path().string();
};

// Doubles every backslash, so "a\b" becomes "a\\b", the way a writer escapes a value it saves.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

}  // namespace

TEST_F(GisNumberText, StrToFloatRemembersTheSeparatorThatWorked) {
  // The remembered separator is tried first, then the other one. Whichever parses is kept for the
  // next call.
  EXPECT_EQ(GisStrToFloat("1.5"), 1.5);
  EXPECT_EQ(GisDecimalSeparator(), '.');
  EXPECT_EQ(GisStrToFloat("2,5"), 2.5);
  EXPECT_EQ(GisDecimalSeparator(), ',');  // so the next value is tried with "," first
  EXPECT_EQ(GisStrToFloat("3,5"), 3.5);
  EXPECT_EQ(GisDecimalSeparator(), ',');
  // A value with no separator works either way, so the remembered "," stays.
  EXPECT_EQ(GisStrToFloat(" -4 "), -4);
  EXPECT_EQ(GisDecimalSeparator(), ',');
  EXPECT_EQ(GisStrToFloat("1E3"), 1000);
  EXPECT_THROW(GisStrToFloat("abc"), EConvertError);
  EXPECT_EQ(GisDecimalSeparator(), '.');  // the swapped one stays after a failure
  // Grouping separators are not accepted, so a string holding both "." and "," fails.
  EXPECT_THROW(GisStrToFloat("1.000,5"), EConvertError);
  EXPECT_THROW(GisStrToFloat(""), EConvertError);

  // Another remembered separator is switched to "." on a retry.
  GisSetDecimalSeparator(';');
  // ";" cannot parse "0.25", so "." is tried next and then kept.
  EXPECT_EQ(GisStrToFloat("0.25"), 0.25);
  EXPECT_EQ(GisDecimalSeparator(), '.');
  // The regional setting plays no part.
  Regional().decimalSeparator = ',';
  // The regional "," is neither read nor changed by either direction.
  EXPECT_EQ(GisStrToFloat("7.5"), 7.5);
  EXPECT_EQ(GisFloatToStr(7.5), "7.5");
  EXPECT_EQ(Regional().decimalSeparator, ',');
}

// At most 15 significant digits are printed, so 1/3 gives fifteen threes and 0.1 + 0.7 prints as
// "0.8". Exponent form starts at 1e15 and applies to 1e-7 but not to 0.00001, with no "+" and no
// leading zeros in the exponent.
TEST_F(GisNumberText, FloatToStrCases) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},          {100, "100"},           {1e-7, "1E-7"},      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},    {-123.456, "-123.456"}, {0, "0"},            {1e14, "100000000000000"},
      {1e15, "1E15"},        {0.00001, "0.00001"},   {2.675, "2.675"},    {1.0 / 3, "0.333333333333333"},
      {-8.5e307, "-8.5E307"}, {0.1 + 0.7, "0.8"},
  };
  for (const auto& c : cases) EXPECT_EQ(GisFloatToStr(c.value), c.text) << c.value;
}

TEST_F(GisNumberText, RoundTripsWithinFifteenDigits) {
  // A fixed seed makes the 2000 values the same on every run.
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 2000; ++i) {
    // The values reach from about 1e-30 to 1e31 in magnitude, with either sign.
    const double v = mantissa(random) * std::pow(10.0, exponent(random));
    const std::string text = GisFloatToStr(v);
    const double back = GisStrToFloat(text);
    // Fifteen printed digits allow a relative error of up to about 1e-14.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << text;
    EXPECT_EQ(GisFloatToStr(back), text);  // the text is stable
  }
  // Values with at most 15 significant digits come back exactly.
  for (double v : {0.1, 1234.5678, -0.000123, 4.84813681109536e-06, 123456789012345.0, 1e-300})
    EXPECT_EQ(GisStrToFloat(GisFloatToStr(v)), v) << GisFloatToStr(v);
}

TEST_F(GisNumberText, IgnoresTheProcessLocale) {
  // uselocale changes this thread only (setlocale is never called).
  locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  // The locale may be installed under either name; without one the test is skipped, not failed.
  if (german == static_cast<locale_t>(0)) german = newlocale(LC_NUMERIC_MASK, "de_DE", static_cast<locale_t>(0));
  if (german == static_cast<locale_t>(0)) GTEST_SKIP() << "no de_DE locale installed";
  const locale_t previous = uselocale(german);
  EXPECT_EQ(GisFloatToStr(1.5), "1.5");
  EXPECT_EQ(GisStrToFloat("2.25"), 2.25);
  // The thread's previous locale goes back before the German one is freed, because freeing the
  // locale in use is undefined.
  uselocale(previous);
  freelocale(german);
}

TEST(GisCodePage, ConversionsAndCharsets) {
  const std::string text = "caf\xC3\xA9";
  // Converting a code page to itself leaves the bytes unchanged.
  EXPECT_EQ(GisConvertCodePage(text, 65001, 65001), text);
  EXPECT_EQ(GisConvertCodePage("\x82", 437, 1252), "\xE9");
  EXPECT_EQ(GisConvertCodePage("\xE9", 1252, 65001), "\xC3\xA9");
  // Code page 0 stands for the system code page, which GisSystemCodePage reports as 65001.
  EXPECT_EQ(GisConvertCodePage("\x82", 437, 0), "\xC3\xA9");  // 0: the system code page, UTF-8
  EXPECT_EQ(GisConvertCodePage(text, 65001, 437), "caf\x82");
  // A character the target code page lacks becomes "?".
  EXPECT_EQ(GisConvertCodePage("\xE2\x82\xAC", 65001, 437), "?");
  EXPECT_EQ(GisConvertCodePage("", 437, 1252), "");
  // An unknown code page leaves the bytes alone.
  EXPECT_EQ(GisConvertCodePage("\xFF\xFE", 99999, 1252), "\xFF\xFE");  // unknown: left alone
  // The bytes 1252 leaves undefined keep their value both ways, as in the engine's tables.
  EXPECT_EQ(GisConvertCodePage("a\x81\x8D\x8F\x90\x9D", 1252, 65001), "a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(GisConvertCodePage("a\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", 65001, 1252), "a\x81\x8D\x8F\x90\x9D");
  EXPECT_EQ(GisWideToAnsi(u"\u00e9\u20ac", 1252), "\xE9\x80");
  EXPECT_EQ(GisWideToAnsi(u"\u00e9\u20ac", 437), "\x82?");
  // A wide string converted to an unknown code page comes out as UTF-8.
  EXPECT_EQ(GisWideToAnsi(u"\u00e9", 99999), "\xC3\xA9");
  EXPECT_EQ(GisSystemCodePage(), 65001);

  struct Case {
    int codePage, charset;
  } cases[] = {{1252, 0}, {1250, 238}, {1251, 204}, {932, 128}, {950, 136}, {437, 1}, {65001, 1}, {0, 1}};
  // UTF-8, 0 and code pages without their own entry give 1.
  for (const auto& c : cases) EXPECT_EQ(GisCharsetOfCodePage(c.codePage), c.charset) << c.codePage;
}

// What a shapefile's table declares of its text, in the spellings other
// programs write; a name of no code page this system converts is none.
TEST(GisCodePage, TableDeclarations) {
  const struct {
    const char* cpg;
    int codePage;
  } cpgs[] = {
      {"UTF-8", 65001},      {"utf8", 65001},         {" UTF-8\r\n", 65001}, {"65001", 65001},
      {"ISO-8859-1", 28591}, {"ISO 88591", 28591},    {"88591", 28591},     {"8859-1", 28591},
      {"iso8859_15", 28605}, {"latin1", 28591},       {"1252", 1252},       {"CP1252", 1252},
      {"windows-1252", 1252}, {"ANSI 1252", 1252},    {"ANSI", 1252},       {"OEM", 437},
      {"437", 437},          {"850", 850},            {"1250", 1250},       {"LDID/87", 1252},
      {"LDID/1", 437},       {"", 0},                 {"bogus", 0},         {"99999", 0},
      {"LDID/999", 0},       {"0", 0},                {"\xEF\xBB\xBFUTF-8", 65001},
  };
  // Names are matched case-insensitively, surrounding blanks and line ends are trimmed, and a
  // leading UTF-8 byte-order mark is skipped. Unknown names, "0" and unknown numbers give 0.
  for (const auto& c : cpgs) EXPECT_EQ(GisCodePageOfCpg(c.cpg), c.codePage) << '"' << c.cpg << '"';

  const struct {
    std::uint8_t driver;
    int codePage;
  } drivers[] = {{0x57, 1252}, {0x03, 1252}, {0x01, 437}, {0x1B, 437}, {0x02, 850},
                 {0x64, 852},  {0xC8, 1250}, {0xC9, 1251}, {0x00, 0},  {0xFF, 0}};
  // Bytes missing from the table give 0.
  for (const auto& d : drivers) EXPECT_EQ(GisCodePageOfLanguageDriver(d.driver), d.codePage) << int(d.driver);

  // What a writer declares reads back as the same code page, by both means
  // where the table has a byte for it.
  for (int codePage : {1252, 437, 850, 852, 1250, 1251, 28591, 65001}) {
    // Writing a .cpg name and reading it back must give the same code page.
    EXPECT_EQ(GisCodePageOfCpg(GisCpgOfCodePage(codePage)), codePage) << codePage;
    const std::uint8_t driver = GisLanguageDriverOfCodePage(codePage);
    if (codePage == 65001) {
      // UTF-8 has no language-driver byte, so 0 is written.
      EXPECT_EQ(driver, 0);
    } else if (codePage == 28591) {
      EXPECT_EQ(driver, 0x57);  // the byte other programs write for Latin-1
    } else {
      EXPECT_EQ(GisCodePageOfLanguageDriver(driver), codePage) << codePage;
    }
  }
  EXPECT_EQ(GisCpgOfCodePage(65001), "UTF-8");
  EXPECT_EQ(GisCpgOfCodePage(28591), "ISO-8859-1");
  EXPECT_EQ(GisCpgOfCodePage(1252), "1252");
  // An unknown code page gives an empty name.
  EXPECT_EQ(GisCpgOfCodePage(99999), "");
}

TEST(GisTime, TickCountWrapsBelowTheSignBit) {
  auto clock = std::make_shared<FixedClock>(LocalDateTime{2026, 1, 1});
  // The injected fixed clock makes the tick count depend only on Advance.
  SetClock(clock);
  clock->Advance(2147483646);
  EXPECT_EQ(GisTickCount(), 2147483646u);
  clock->Advance(1);
  // The count wraps modulo 2147483647, so after 2147483647 ms it reads 0.
  EXPECT_EQ(GisTickCount(), 0u);
  clock->Advance(4294967296ull);
  EXPECT_LT(GisTickCount(), 2147483647u);
  // 4294967296 mod 2147483647 is 2, and the 2147483647 ms already counted add nothing.
  EXPECT_EQ(GisTickCount(), 4294967296ull % 2147483647ull);
  // Drops the fixed clock so that later tests are not held to it.
  SetClock(nullptr);
}

TEST_F(GisPaths, ExpandPath) {
  const std::string proj = root_ + "/maps/proj";
  EXPECT_EQ(GisExpandPath(""), "");
  // An empty path stays empty even when a base is given.
  EXPECT_EQ(GisExpandPath(proj, ""), "");
  EXPECT_EQ(GisExpandPath("http://example.org/a.shp"), "http://example.org/a.shp");
  // A path containing "://" is returned as it stands, backslashes included.
  EXPECT_EQ(GisExpandPath(proj, "a\\b://c"), "a\\b://c");
  EXPECT_EQ(GisExpandPath(proj, "../data/a.shp"), root_ + "/maps/data/a.shp");
  // Backslashes count as separators, and a trailing separator on the base makes no difference.
  EXPECT_EQ(GisExpandPath(proj + "/", "..\\data\\a.shp"), root_ + "/maps/data/a.shp");
  EXPECT_EQ(GisExpandPath(proj, "./x/./y/../z.shp"), proj + "/x/z.shp");
  // Repeated separators collapse into one, and a trailing one is kept.
  EXPECT_EQ(GisExpandPath(proj, "/abs//dir/"), "/abs/dir/");
  // ".." at the root stays at the root.
  EXPECT_EQ(GisExpandPath(proj, "/../../a"), "/a");
  // A base that is not an existing folder resolves against the current folder.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // When the current folder is "/", the expected path must not start with "//".
  const std::string here = std::string(cwd) == "/" ? "" : std::string(cwd);
  EXPECT_EQ(GisExpandPath(root_ + "/missing", "a.shp"), here + "/a.shp");
  // A base that names a file is not taken as its folder here, unlike in GisRelativePath.
  EXPECT_EQ(GisExpandPath(root_ + "/maps/proj/file.gpr", "a.shp"), here + "/a.shp");
  EXPECT_EQ(GisExpandPath("a.shp"), here + "/a.shp");
  // The current folder is never changed.
  char after[4096];
  ASSERT_NE(::getcwd(after, sizeof after), nullptr);
  // Expansion must resolve without changing the current folder, which other code may rely on.
  EXPECT_STREQ(cwd, after);
}

// The path is compared with the base one component at a time, so "pro" does not match the start of
// "proj". Output always uses "/", and an empty base returns the path unchanged. These paths do not
// exist, so the work is done on the text alone.
TEST_F(GisPaths, RelativePath) {
  struct Case {
    std::string base, path, relative;
  } cases[] = {
      {"/maps/proj/", "/maps/data/a.shp", "../data/a.shp"},
      {"/maps/proj/", "/maps/proj/a.shp", "a.shp"},
      {"/maps/proj/", "/maps/proj/sub/a.shp", "sub/a.shp"},
      {"/maps/proj/", "/other/a.shp", "../../other/a.shp"},
      {"/maps/pro/", "/maps/proj/a.shp", "../proj/a.shp"},
      {"/maps/proj/file.gpr", "/maps/data/a.shp", "../data/a.shp"},  // a file's name counts as its folder
      {"\\maps\\proj\\", "\\maps\\data\\a.shp", "../data/a.shp"},
      {"/Maps/proj/", "/maps/proj/a.shp", "../../maps/proj/a.shp"},  // letter case counts here
      {"", "/maps/a.shp", "/maps/a.shp"},
  };
  for (const auto& c : cases) EXPECT_EQ(GisRelativePath(c.base, c.path), c.relative) << c.base << " " << c.path;
}

TEST_F(GisPaths, RelativeAndExpandedRoundTrip) {
  const std::string base = root_ + "/maps/proj/";
  for (const std::string& p : {root_ + "/maps/data/a.shp", root_ + "/maps/proj/b.shp", root_ + "/c.shp",
                               std::string("/usr/share/d.shp")}) {
    // "/usr/share/d.shp" shares only the root with the base, so its relative form climbs all the
    // way up, yet it must still expand back to the same path.
    const std::string rel = GisRelativePath(base, p);
    EXPECT_EQ(GisExpandPath(base, rel), p) << rel;
  }
}

TEST_F(GisPaths, EscapedBackslashesDoNotGrowOverSaveAndLoad) {
  const std::string base = root_ + "/maps/proj/";
  const std::string layer = root_ + "/maps/data/roads.shp";
  // A value as an older file stored it, with "\" separators, escaped on writing
  // ("\\") and read back without unescaping.
  std::string stored = Escaped("..\\data\\roads.shp");
  // A doubled backslash reads as one separator, so the escaped value still finds the file.
  EXPECT_EQ(GisExpandPath(base, stored), layer);
  for (int round = 0; round < 3; ++round) {
    const std::string path = GisExpandPath(base, stored);  // load
    EXPECT_EQ(path, layer) << "round " << round;
    // The saved form uses "/" only, so escaping it again adds nothing and the value stops growing
    // with each save.
    stored = Escaped(GisRelativePath(base, path));  // save
    EXPECT_EQ(stored, "../data/roads.shp") << "round " << round;
  }
  // A full path with doubled backslashes names the same file.
  EXPECT_EQ(GisExpandPath(Escaped(base) + "..\\\\data\\\\roads.shp"), layer);
}

// Blanks around the path are trimmed. Only the last dot of the last component starts the
// extension, so a dot in a folder name is kept. A trailing separator gives an empty base name.
TEST(GisFileNames, NoExtBaseNameBackupTemp) {
  struct Case {
    std::string path, noExt, baseName;
  } cases[] = {
      {" C:\\a\\b.shp ", "C:\\a\\b", "b"},
      {"C:\\a.b\\c", "C:\\a.b\\c", "c"},
      {"data/roads.shp", "data/roads", "roads"},
      {"/x/y.tar.gz", "/x/y.tar", "y.tar"},
      {"noext", "noext", "noext"},
      {"dir.d/", "dir.d/", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GisPathNoExt(c.path), c.noExt) << c.path;
    EXPECT_EQ(GisFileBaseName(c.path), c.baseName) << c.path;
  }
  EXPECT_EQ(GisBackupFileName("/p/a.gpr"), "/p/a.gpr~");
  // Backup and temporary names append a suffix to the whole name and keep the extension.
  EXPECT_EQ(GisTempFileName("/p/a.shp"), "/p/a.shp~tmp");
}
