/*
 * Tests the text vocabularies used for parameters. Each ParamToX reader turns a word or number
 * into a value and falls back to the caller's default, and each XToParam writer turns a value back
 * into its canonical word. AllWordLists pairs every reader with its writer in one lambda, so the
 * round-trip tests can walk all vocabularies the same way. The other tests pin single parse and
 * write rules with worked inputs. Two pieces of global state are touched: the decimal separator,
 * which is set to '.' around float and units checks, and GIS_RS_CHARSET, which is saved and
 * restored around the charset checks.
 */
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Assert.h"
#include "GisDefs.h"
#include "GisParams.h"
#include "GisResource.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// One vocabulary seen through texts: read a text over a fixed default, write the value back.
struct Vocabulary {
  // Only labels failures, and picks out "text", the one vocabulary exempt from the lower-case
  // check.
  const char* name;
  // For size, float and text the default's written form ("7", "7", "x") is not among the words, so
  // a word the reader rejects shows up as a mismatch rather than passing silently.
  std::function<std::string(const std::string&)> readWrite;  // write(read(text))
  // Each entry must be the exact spelling the writer produces, for example "$10101" rather than
  // "$010101", since the test compares write(read(w)) with w character for character.
  std::vector<std::string> words;
};

// Builds a fresh list on every call; none of the lambdas captures anything, so the entries share
// no state.
std::vector<Vocabulary> AllWordLists() {
  return {
      {"boolean", [](const std::string& t) { return BooleanToParam(ParamToBoolean(t, false)); }, {"YES", "NO"}},
      {"size", [](const std::string& t) { return SizeToParam(ParamToSize(t, 7)); }, {"-268435455", "0", "-20", "2147483647", "-2147483648"}},
      {"float", [](const std::string& t) { return FloatToParam(ParamToFloat(t, 7)); }, {"0.1", "100", "1E-7", "-2.5", "1E20"}},
      {"text", [](const std::string& t) { return TextToParam(ParamToText(t, "x")); }, {"a\\nb", "c:\\\\d", "\\\\", "plain"}},
      {"color", [](const std::string& t) { return ColorToParam(ParamToColor(t, 0x123456)); },
       {"AQUA", "GRAY", "NAVY", "SILVER", "GREEN", "OLIVE", "TEAL", "LIME", "PURPLE", "WHITE", "FUCHSIA", "MAROON",
        "RED", "YELLOW", "BLUE", "RENDER", "$10101", "$ABCDEF", "$FFFFFFFF"}},
      {"pen style", [](const std::string& t) { return PenStyleToParam(ParamToPenStyle(t, psSolid)); },
       {"SOLID", "DASH", "DOT", "DASHDOT", "DASHDOTDOT", "CLEAR"}},
      {"pattern", [](const std::string& t) { return PatternToParam(ParamToPattern(t, bsSolid)); },
       {"SOLID", "TRANSPARENT", "HORIZONTAL", "VERTICAL", "FDIAGONAL", "BDIAGONAL", "CROSS", "DIAGCROSS"}},
      {"marker style", [](const std::string& t) { return MarkerStyleToParam(ParamToMarkerStyle(t, gisMarkerStyleBox)); },
       {"BOX", "CIRCLE", "CROSS", "DIAGCROSS", "TRIANGLEUP", "TRIANGLEDOWN", "TRIANGLELEFT", "TRIANGLERIGHT"}},
      {"alignment", [](const std::string& t) { return LabelAlignmentToParam(ParamToLabelAlignment(t, gisLabelAlignmentSingle)); },
       {"SINGLE", "LEFTJUSTIFY", "CENTER", "RIGHTJUSTIFY", "FOLLOW"}},
      {"chart style", [](const std::string& t) { return ChartStyleToParam(ParamToChartStyle(t, gisChartStylePie)); }, {"PIE", "BAR"}},
      {"dormant", [](const std::string& t) { return DormantModeToParam(ParamToDormantMode(t, gisDormantOff)); },
       {"OFF", "STANDARD", "AGRESSIVE"}},
      {"font style", [](const std::string& t) { return FontStyleToParam(ParamToFontStyle(t, fsBold)); },
       {"NORMAL", "BOLD", "ITALIC", "UNDERLINE", "STRIKEOUT", "BOLD:ITALIC:UNDERLINE:STRIKEOUT"}},
      {"label position", [](const std::string& t) { return LabelPositionToParam(ParamToLabelPosition(t, 4)); },
       {"UPLEFT", "UPCENTER", "UPRIGHT", "MIDDLELEFT", "MIDDLECENTER", "MIDDLERIGHT", "DOWNLEFT", "DOWNCENTER",
        "DOWNRIGHT", "FLOW", "UPLEFT:FLOW"}},
      {"units",
       [](const std::string& t) {
         // ParamToUnits changes u in place and returns its address. A default TGIS_Units writes as
         // "" (see UnitsChangeInPlace), so an unread word would fail the comparison.
         TGIS_Units u;
         return UnitsToParam(*ParamToUnits(t, &u));
       },
       {"METER", "KILOMETER", "FOOT", "FOOTUS", "FOOTMODIFIEDAMERICAN", "FOOTCLARKES", "FOOTINDIAN", "LINK",
        "LINKBENOIT", "LINKSERAS", "CHAINBENOIT", "CHAINSEARS", "YARDINDIAN", "YARDSEARS", "FATHOM",
        "MILENAUTICAL", "RADIAN", "DEGREEDECIMAL", "MINUTEDECIMAL", "SECONDDECIMAL", "GON", "GRAD", "0.3048",
        "-0.5"}},
  };
}

// Lowers ASCII letters only, without any locale, so digits, '$', ':' and backslashes pass through
// unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Every word of every vocabulary reads back to itself when written, in any
// letter case, and a second write gives the same text.
TEST(GisVocabRoundTrip, EveryWordWritesBackAsItself) {
  for (const Vocabulary& v : AllWordLists()) {
    for (const std::string& word : v.words) {
      // One pass must give back the word itself, and a second pass over that result must change
      // nothing.
      const std::string once = v.readWrite(word);
      EXPECT_EQ(once, word) << v.name;
      EXPECT_EQ(v.readWrite(once), once) << v.name << " " << word;
      // The text vocabulary keeps letters as given (ParamToText("NIL") returns "NIL"), so
      // case-folding is not one of its rules.
      if (std::string(v.name) != "text") {
        EXPECT_EQ(v.readWrite(Lower(word)), word) << v.name << " lower case";
      }
    }
  }
}

// Four font style bits give 16 sets. The default 0xF0 lies outside 0..15, so a fallback to the
// default cannot look like a correct read.
TEST(GisVocabRoundTrip, EverySetOfFontStylesAndLabelPositions) {
  for (unsigned s = 0; s < 16; ++s) {
    const std::string text = FontStyleToParam(static_cast<TFontStyles>(s));
    EXPECT_EQ(ParamToFontStyle(text, 0xF0), s) << text;
  }
  // Ten bits: the nine position words plus FLOW (512), as the 511 and 512 + 256 results further
  // down show. The default 0x8000 is again outside the range.
  for (unsigned s = 0; s < 1024; ++s) {
    const std::string text = LabelPositionToParam(static_cast<TGIS_LabelPositions>(s));
    // The empty set is written as the empty text, which reads back as Default.
    EXPECT_EQ(ParamToLabelPosition(text, 0x8000), s == 0 ? 0x8000 : s) << text;
  }
}

// "nil" is the absent value for every vocabulary; "NIL" is just an unknown word.
TEST(GisVocabNil, KeepsTheDefaultEverywhere) {
  EXPECT_TRUE(ParamToBoolean("nil", true));
  EXPECT_EQ(ParamToSize("nil", 42), 42);
  EXPECT_EQ(ParamToFloat("nil", 2.5), 2.5);
  EXPECT_EQ(ParamToText("nil", "keep"), "keep");
  // "0" and "black" normally read as 0x010101, but "nil" returns the default 0 untouched.
  EXPECT_EQ(ParamToColor("nil", 0), 0u);  // not even the non-black rule
  EXPECT_EQ(ParamToPenStyle("nil", psDashDot), psDashDot);
  EXPECT_EQ(ParamToPattern("nil", bsCross), bsCross);
  EXPECT_EQ(ParamToMarkerStyle("nil", gisMarkerStyleCross), gisMarkerStyleCross);
  EXPECT_EQ(ParamToLabelAlignment("nil", gisLabelAlignmentFollow), gisLabelAlignmentFollow);
  EXPECT_EQ(ParamToChartStyle("nil", gisChartStyleBar), gisChartStyleBar);
  EXPECT_EQ(ParamToDormantMode("nil", gisDormantAgressive), gisDormantAgressive);
  EXPECT_EQ(ParamToFontStyle("nil", 5), 5);
  EXPECT_EQ(ParamToLabelPosition("nil", 33), 33);
  EXPECT_EQ(ParamToCharset("nil", 9), 9);
  TGIS_Units u(gisUnitsTypeFoot);
  ParamToUnits("nil", &u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeFoot);
  EXPECT_EQ(ParamToBitmap("nil", nullptr), nullptr);

  // Upper-case NIL goes through ordinary parsing. For booleans it is an unknown word, so the
  // default is kept. For colours the default 0 is unknown too, so the non-black rule turns it into
  // 0x010101.
  EXPECT_TRUE(ParamToBoolean("NIL", true));
  EXPECT_EQ(ParamToColor("NIL", 0), 0x010101u);
  EXPECT_EQ(ParamToText("NIL", "keep"), "NIL");
}

TEST(GisVocabParse, BooleansAndSizes) {
  struct {
    const char* text;
    bool Default;
    bool expected;
  } booleans[] = {{"yes", false, true}, {"True", false, true}, {"1", false, true}, {"no", true, false},
                  {"FALSE", true, false}, {"0", true, false}, {"2", true, true}, {"2", false, false},
                  {"", true, true}, {" yes", false, false}};
  for (const auto& c : booleans) EXPECT_EQ(ParamToBoolean(c.text, c.Default), c.expected) << c.text;

  struct {
    const char* text;
    std::int32_t expected;
  } sizes[] = {{"render", GIS_RENDER_SIZE}, {"Render", GIS_RENDER_SIZE}, {"12x", 7}, {"", 7}, {"-20", -20},
               {"+15", 15}, {"$10", 16}, {"-$10", -16}, {"$F0000001", GIS_RENDER_SIZE}, {"  8", 8}, {"8 ", 7},
               {"2147483648", 7}, {"-2147483648", INT32_MIN}, {"$100000000", 7}, {"$", 7}, {"-", 7}, {"1.5", 7}};
  for (const auto& c : sizes) EXPECT_EQ(ParamToSize(c.text, 7), c.expected) << c.text;
  EXPECT_EQ(SizeToParam(-20), "-20");
  EXPECT_EQ(SizeToParam(GIS_RENDER_SIZE), "-268435455");
}

TEST(GisVocabParse, FloatsInEitherSeparator) {
  GisSetDecimalSeparator('.');
  EXPECT_EQ(ParamToFloat("1.5", 0), 1.5);
  // A comma is read as the separator even while '.' is set.
  EXPECT_EQ(ParamToFloat("2,5", 0), 2.5);
  EXPECT_EQ(ParamToFloat("3,5", 0), 3.5);
  EXPECT_EQ(ParamToFloat("abc", 9), 9);
  EXPECT_EQ(ParamToFloat("", 9), 9);
  // Sets '.' again before the written forms are checked. 1e-7 is written in exponent form "1E-7",
  // and 100 is written with no fractional part.
  GisSetDecimalSeparator('.');
  EXPECT_EQ(FloatToParam(0.1), "0.1");
  EXPECT_EQ(FloatToParam(1e-7), "1E-7");
  EXPECT_EQ(FloatToParam(100), "100");
}

TEST(GisVocabParse, TextEscapes) {
  // "\\n" becomes CR LF and "\\\\" becomes one backslash. An unknown escape "\\d" and a trailing
  // lone backslash are both kept as they stand.
  EXPECT_EQ(ParamToText("a\\nb\\\\c\\d\\", ""), "a\r\nb\\c\\d\\");
  EXPECT_EQ(ParamToText("", "dflt"), "dflt");
  EXPECT_EQ(TextToParam("\r\n"), "\\n");
  // Only the CR LF pair has an escape, so a bare LF is dropped on writing.
  EXPECT_EQ(TextToParam("a\nb"), "ab");  // a lone line feed is lost
  EXPECT_EQ(TextToParam("C:\\maps\\new"), "C:\\\\maps\\\\new");
  EXPECT_EQ(ParamToText(TextToParam("x\r\ny\\z"), ""), "x\r\ny\\z");
}

TEST(GisVocabParse, Colours) {
  struct {
    const char* text;
    TColor Default;
    TColor expected;
  } cases[] = {
      {"red", 0x777777, 0x0000FF},      {"ReD", 0x777777, 0x0000FF},      {"255:0:0", 0x777777, 0x0000FF},
      {"300:0:0", 0x777777, 0x00002C},  {"255:0", 0x777777, 0x777777},    {"255:0", 0, 0x010101},
      {"1::3", 0x777777, 0x777777},     {"1:2:3:junk", 0, 0x030201},      {"-1:0:0", 0, 0x0000FF},
      {"$8000000D", 0, GIS_RENDER_COLOR}, {"$0100000D", 0, GIS_RENDER_COLOR}, {"$0000000D", 0, 0x0D},
      {"$FF00000E", 0, 0xFF00000E},     {"0", 0x777777, 0x010101},        {"black", 0x777777, 0x010101},
      {"render", 0, GIS_RENDER_COLOR},  {" 255 ", 0, 0x0000FF},           {"16777215", 0, 0xFFFFFF},
      {"-1", 0, 0xFFFFFFFF},            {"teal blue", 0x777777, 0x777777}, {"", 0x777777, 0x777777},
      {"4294967296", 0x777777, 0x777777},
  };
  for (const auto& c : cases) EXPECT_EQ(ParamToColor(c.text, c.Default), c.expected) << c.text;

  // Near-black is written in hex without leading zeros, while 0 itself is written as the word
  // BLACK.
  EXPECT_EQ(ColorToParam(0x010101), "$10101");
  EXPECT_EQ(ColorToParam(GIS_RENDER_COLOR), "RENDER");
  EXPECT_EQ(ColorToParam(0), "BLACK");
  EXPECT_EQ(ColorToParam(0x0000FF), "RED");
  EXPECT_EQ(ColorToParam(0x00ABCD), "$ABCD");
}

TEST(GisVocabParse, StyleSetsWithResetAndDefaultWords) {
  const TFontStyles dflt = fsUnderline;
  EXPECT_EQ(ParamToFontStyle("bold:italic", dflt), fsBold | fsItalic);
  // A trailing empty item rejects the whole text, so the default comes back.
  EXPECT_EQ(ParamToFontStyle("BOLD:", dflt), dflt);
  EXPECT_EQ(ParamToFontStyle("NORMAL", dflt), 0);
  EXPECT_EQ(ParamToFontStyle("", dflt), dflt);
  EXPECT_EQ(ParamToFontStyle("foo:italic", dflt), dflt | fsItalic);
  EXPECT_EQ(ParamToFontStyle("bold:normal:strikeout", dflt), fsStrikeOut);
  EXPECT_EQ(FontStyleToParam(0), "NORMAL");
  EXPECT_EQ(FontStyleToParam(fsStrikeOut | fsBold), "BOLD:STRIKEOUT");

  // Order matters: ANY then UPLEFT gives all nine bits (511), while UPLEFT then ANY gives 510. For
  // positions, an unknown word rejects the whole text and yields the default 4.
  EXPECT_EQ(ParamToLabelPosition("ANY:UPLEFT", 4), 511);
  EXPECT_EQ(ParamToLabelPosition("UPLEFT:ANY", 4), 510);
  EXPECT_EQ(ParamToLabelPosition("UPLEFT:FOO", 4), 4);
  EXPECT_EQ(ParamToLabelPosition("flow:downright", 4), 512 + 256);
  // Bits 1 and 4 are UPLEFT and UPRIGHT; an empty set is written as "".
  EXPECT_EQ(LabelPositionToParam(5), "UPLEFT:UPRIGHT");
  EXPECT_EQ(LabelPositionToParam(0), "");
}

TEST(GisVocabParse, ClosedWordListsKeepTheDefaultForOtherTexts) {
  EXPECT_EQ(ParamToPenStyle("dashdot", psSolid), psDashDot);
  // Each list is closed: INSIDEFRAME, CLEAR as a pattern word, a bare number, a variant spelling
  // and a leading space all keep the default.
  EXPECT_EQ(ParamToPenStyle("INSIDEFRAME", psDash), psDash);
  EXPECT_EQ(ParamToPattern("transparent", bsSolid), bsClear);
  EXPECT_EQ(ParamToPattern("CLEAR", bsFDiagonal), bsFDiagonal);
  EXPECT_EQ(ParamToMarkerStyle("TriangleRight", gisMarkerStyleBox), gisMarkerStyleTriangleRight);
  EXPECT_EQ(ParamToMarkerStyle("3", gisMarkerStyleBox), gisMarkerStyleBox);
  EXPECT_EQ(ParamToDormantMode("aggressive", gisDormantStandard), gisDormantStandard);
  EXPECT_EQ(ParamToChartStyle(" PIE", gisChartStyleBar), gisChartStyleBar);
}

TEST(GisVocabWrite, OutOfListValuesFailTheAssertion) {
  // Passes only when f throws EAssertionFailed with the message "Unsupported Case". Returning
  // normally records a failure, and any other exception type escapes and fails the test.
  const auto expectUnsupported = [](const std::function<void()>& f, const char* what) {
    try {
      f();
      ADD_FAILURE() << what << " did not fail";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), "Unsupported Case") << what;
    }
  };
  expectUnsupported([] { PenStyleToParam(psInsideFrame); }, "pen style 6");
  expectUnsupported([] { PatternToParam(static_cast<TBrushStyle>(8)); }, "pattern 8");
  expectUnsupported([] { MarkerStyleToParam(static_cast<TGIS_MarkerStyle>(8)); }, "marker 8");
  expectUnsupported([] { LabelAlignmentToParam(static_cast<TGIS_LabelAlignment>(5)); }, "alignment 5");
  expectUnsupported([] { ChartStyleToParam(static_cast<TGIS_ChartStyle>(2)); }, "chart 2");
  expectUnsupported([] { DormantModeToParam(static_cast<TGIS_LayerDormantMode>(3)); }, "dormant 3");
}

TEST(GisVocabParse, CharsetsAsWordsOrExactNumbers) {
  EXPECT_EQ(ParamToCharset("russian", 1), 204);
  EXPECT_EQ(ParamToCharset("204", 1), 204);
  // Numbers must be spelled exactly: a leading zero makes "077" fall back to the default.
  EXPECT_EQ(ParamToCharset("077", 1), 1);
  EXPECT_EQ(ParamToCharset("77", 1), 77);
  EXPECT_EQ(ParamToCharset("EastEurope", 1), 238);
  EXPECT_EQ(ParamToCharset("", 3), 3);

  // GisResourceCharset reads this global. Unknown names give 1, the same value as DEFAULT, and the
  // original is put back so later tests see it unchanged.
  const std::string saved = GIS_RS_CHARSET;
  GIS_RS_CHARSET = "DEFAULT";
  EXPECT_EQ(GisResourceCharset(), 1);
  GIS_RS_CHARSET = "EASTEUROPE";
  EXPECT_EQ(GisResourceCharset(), 238);
  GIS_RS_CHARSET = "KLINGON";
  EXPECT_EQ(GisResourceCharset(), 1);
  GIS_RS_CHARSET = saved;
}

TEST(GisVocabParse, UnitsChangeInPlace) {
  TGIS_Units u(gisUnitsTypeMeter);
  // A negative factor selects angular units with its magnitude, 0.5. Then "0" and an unknown word
  // leave u as it was, and a comma-separated positive number selects linear units.
  EXPECT_EQ(ParamToUnits("-0.5", &u), &u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeAngular);
  EXPECT_DOUBLE_EQ(static_cast<double>(u.Factor()), 0.5);
  ParamToUnits("0", &u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeAngular);
  ParamToUnits("furlong", &u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeAngular);
  ParamToUnits("1609,344", &u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeLinear);
  EXPECT_DOUBLE_EQ(static_cast<double>(u.Factor()), 1609.344);
  ParamToUnits("degreedecimal", &u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeDegreeDecimal);
  GisSetDecimalSeparator('.');

  EXPECT_EQ(UnitsToParam(TGIS_Units()), "");
  EXPECT_EQ(UnitsToParam(TGIS_Units(gisUnitsTypeLinkSears)), "LINKSERAS");
  // A null target raises the assertion rather than being skipped.
  EXPECT_THROW(ParamToUnits("METER", nullptr), EAssertionFailed);
}

TEST(GisVocabParse, BitmapsFromFilesOrACopyOfTheDefault) {
  const orvane_test::TempDir tmp("vocab");
  const fs::path dir = tmp.path();
  const std::string file = (dir / "swatch.bmp").string();
  TGIS_Bitmap source;
  source.SetSize(3, 2);
  source.SaveToFile(file);

  // With no default, a readable file gives a bitmap that remembers the path it came from.
  auto loaded = ParamToBitmap(file, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 3);
  EXPECT_EQ(loaded->Path(), file);

  TGIS_Bitmap dflt;
  dflt.SetSize(5, 5);
  // An empty text and a missing file both give a new bitmap with the default's width, not the
  // default object itself. A missing file with no default gives null.
  for (const std::string& text : {std::string(), (dir / "missing.bmp").string()}) {
    auto copy = ParamToBitmap(text, &dflt);
    ASSERT_NE(copy, nullptr) << text;
    EXPECT_NE(copy.get(), &dflt);
    EXPECT_EQ(copy->Width(), 5);
  }
  EXPECT_EQ(ParamToBitmap((dir / "missing.bmp").string(), nullptr), nullptr);
}
