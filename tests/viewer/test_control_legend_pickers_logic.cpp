// The rules behind the symbol, font and bitmap pickers, without their forms:
// the faces and characters the font picker offers (checked against
// fontconfig's own listing, the characters on the faces the tests ship), what
// a typed character code means, the name of a chosen font symbol, the
// sample's size and the file a symbol came from.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "CodePages.h"
#include "FixtureFontsTestUtil.h"
#include "GisControlLegendBMP.h"
#include "GisControlLegendFnt.h"
#include "GisControlLegendSYM.h"
#include "GisDefs.h"
#include "GisSymbol.h"
#include "common/Shell.h"

namespace {

using fixture_fonts::kGaps;
using fixture_fonts::kSymbols;

// fontconfig's answer for a face, read from a charset listing of its tools
// ("20-7e a0 a2-ff").
std::optional<std::set<char32_t>> ParseCharset(const std::string& out) {
  if (out.empty()) return std::nullopt;
  std::set<char32_t> points;
  std::istringstream words(out);
  std::string w;
  while (words >> w) {
    const auto dash = w.find('-');
    const unsigned long lo = std::strtoul(w.substr(0, dash).c_str(), nullptr, 16);
    const unsigned long hi = dash == std::string::npos ? lo : std::strtoul(w.substr(dash + 1).c_str(), nullptr, 16);
    if (hi > 0x2FFFF) continue;  // no code page character lies that high
    for (unsigned long c = lo; c <= hi; ++c) points.insert(static_cast<char32_t>(c));
  }
  return points;
}

// The characters fontconfig reads from a font file.
std::optional<std::set<char32_t>> FcFileCharset(const std::string& file) {
  return ParseCharset(orvane_test::RunCommand("fc-query -f '%{charset}' " + orvane_test::Quote(file) + " 2>/dev/null"));
}

// What fontconfig says of a font file: "True" when it is symbol-encoded.
std::string FcFileSymbol(const std::string& file) {
  return orvane_test::RunCommand("fc-query -f '%{symbol}' " + orvane_test::Quote(file) + " 2>/dev/null");
}

// fontconfig's listing of the TrueType files of a face as the picker names
// it: a family that more than one foundry makes is named "Family [foundry]".
std::string FcListTrueType(const std::string& face, const std::string& format) {
  std::string pattern = ":family=" + face;
  const auto open = face.rfind(" [");
  if (open != std::string::npos && face.back() == ']')
    pattern = ":family=" + face.substr(0, open) + ":foundry=" + face.substr(open + 2, face.size() - open - 3);
  return orvane_test::RunCommand("fc-list " + orvane_test::Quote(pattern + ":fontformat=TrueType") + " -f " +
                                 orvane_test::Quote(format) + " 2>/dev/null");
}

TEST(PickerFontFaces, TheTrueTypeFacesSortedAsFontconfigKnowsThem) {
  const std::vector<TGIS_FontFace> faces = GisTrueTypeFaces();
  std::set<std::string> names;
  for (const TGIS_FontFace& f : faces) names.insert(f.Name);
  // The two families this machine is set up with.
  EXPECT_TRUE(names.count("DejaVu Sans"));
  EXPECT_TRUE(names.count("Liberation Sans"));
  EXPECT_TRUE(names.count("Liberation Serif"));
  for (std::size_t i = 1; i < faces.size(); ++i)
    EXPECT_LT(QString::compare(QString::fromStdString(faces[i - 1].Name), QString::fromStdString(faces[i].Name),
                               Qt::CaseInsensitive),
              0);
  // Whatever else is installed: each face is TrueType to fontconfig, and the
  // symbol charset goes with what fontconfig calls a symbol-encoded face.
  for (const TGIS_FontFace& f : faces) {
    const std::string symbolFlags = FcListTrueType(f.Name, "%{symbol}\n");
    EXPECT_FALSE(symbolFlags.empty()) << f.Name << " is not TrueType to fontconfig";
    EXPECT_NE(symbolFlags.find(f.Charset == 2 ? "True" : "False"), std::string::npos)
        << f.Name << " charset " << int{f.Charset} << ", fontconfig: " << symbolFlags;
  }
}

TEST(PickerFontFaces, TheShippedFacesAreListedWithTheCharsetOfTheirMap) {
  const fixture_fonts::TLoaded loaded;
  // fontconfig, reading the files, knows which one is symbol-encoded.
  EXPECT_EQ(FcFileSymbol(fixture_fonts::Path("gaps.ttf")), "False");
  EXPECT_EQ(FcFileSymbol(fixture_fonts::Path("symbol_encoded.ttf")), "True");
  const std::vector<TGIS_FontFace> faces = GisTrueTypeFaces();
  std::map<std::string, int> charset;
  for (const TGIS_FontFace& f : faces) charset[f.Name] = f.Charset;
  ASSERT_TRUE(charset.count(kGaps));
  ASSERT_TRUE(charset.count(kSymbols));
  EXPECT_EQ(charset[kGaps], 0);
  EXPECT_EQ(charset[kSymbols], 2);
  for (std::size_t i = 1; i < faces.size(); ++i)
    EXPECT_LT(QString::compare(QString::fromStdString(faces[i - 1].Name), QString::fromStdString(faces[i].Name),
                               Qt::CaseInsensitive),
              0);
}

TEST(PickerFontFaces, TheCharactersOfAFaceAreTheOnesFontconfigLists) {
  const fixture_fonts::TLoaded loaded;
  struct Case {
    const char* face;
    const char* file;
    std::vector<int> has;
    std::vector<int> lacks;
    std::size_t count;
  };
  const Case cases[] = {
      // The soft hyphen is drawn as nothing, yet the face has it. It lacks B
      // (mapped to the missing glyph), "a" (only at U+F061, which in a letter
      // face is no letter) and the no-break space (it has only a space).
      {kGaps, "gaps.ttf", {' ', '0', '9', 'A', 'C', 'Z', 0x80, 0xAD, 0xE9}, {'B', 'a', '~', 0x81, 0xA0, 0xB2}, 39},
      // A symbol-encoded face: its characters at F000 + code, and "$" at
      // its own code. The euro sign (128) is not looked for at F080.
      {kSymbols, "symbol_encoded.ttf", {' ', '$', 'A', 'C', 'Z', 0xE9}, {'B', 'a', 0x80, 0xA0}, 28},
  };
  for (const Case& c : cases) {
    const std::bitset<256> has = GisFontFaceCharacters(c.face);
    for (int code : c.has) EXPECT_TRUE(has.test(static_cast<std::size_t>(code))) << c.face << " code " << code;
    for (int code : c.lacks) EXPECT_FALSE(has.test(static_cast<std::size_t>(code))) << c.face << " code " << code;
    EXPECT_EQ(has.count(), c.count) << c.face;
    const auto points = FcFileCharset(fixture_fonts::Path(c.file));
    if (!points) GTEST_SKIP() << "fc-query is not installed";
    for (int code = 0; code < 256; ++code) {
      const bool expected = code >= 32 && points->count(Cp1252ToUnicode(static_cast<unsigned char>(code))) > 0;
      EXPECT_EQ(has.test(static_cast<std::size_t>(code)), expected) << c.face << " code " << code;
    }
  }
}

TEST(PickerFontRules, CharacterCodesAsTyped) {
  struct Case {
    const char* text;
    std::optional<int> code;
  };
  for (const Case& c : {Case{"65", 65}, Case{"0", 0}, Case{"255", 255}, Case{"007", 7}, Case{"256", std::nullopt},
                        Case{"300", std::nullopt}, Case{"", std::nullopt}, Case{"-1", std::nullopt},
                        Case{"+5", std::nullopt}, Case{"6a", std::nullopt}, Case{" 65", std::nullopt},
                        Case{"99999999999999999999", std::nullopt}})
    EXPECT_EQ(GisFontCharCode(c.text), c.code) << c.text;
  for (char32_t c = 0; c < 128; ++c)
    EXPECT_EQ(GisFontCharCodeKeyAllowed(c), (c >= U'0' && c <= U'9') || c == U'\b') << static_cast<int>(c);
}

TEST(PickerFontRules, TheCharactersAreWindows1252Codes) {
  EXPECT_EQ(GisFontCharText(65), "A");
  EXPECT_EQ(GisFontCharText(38), "&");
  EXPECT_EQ(GisFontCharText(0x80), "\u20AC");
  EXPECT_EQ(GisFontCharText(0xE9), "\u00E9");
  EXPECT_EQ(GisFontCharText(0), "");
  EXPECT_EQ(GisFontCharText(256), "");
}

TEST(PickerFontRules, TheSymbolNameIsFaceCodeAndStyles) {
  EXPECT_EQ(GisFontSymbolName("Wingdings", 74, 0), "Wingdings:74:NORMAL");
  EXPECT_EQ(GisFontSymbolName("Arial", 65, fsBold | fsItalic), "Arial:65:BOLD:ITALIC");
  EXPECT_EQ(GisFontSymbolName("Arial", 65, fsStrikeOut | fsUnderline | fsBold | fsItalic),
            "Arial:65:BOLD:ITALIC:UNDERLINE:STRIKEOUT");
  // The name makes the very symbol back through the list.
  GisSymbolRegisterKinds();
  auto* s = dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate(GisFontSymbolName("DejaVu Sans", 200, fsBold)));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Character(), 200);
  EXPECT_EQ(s->Font().Style, fsBold);
  EXPECT_EQ(s->Font().Name, "DejaVu Sans");
}

TEST(PickerSymbolRules, TheSampleIsHalfTheViewerWideRoundedDown) {
  EXPECT_EQ(GisSymbolSampleSize(151), -76);
  EXPECT_EQ(GisSymbolSampleSize(150), -75);
  EXPECT_EQ(GisSymbolSampleSize(1), -1);
  EXPECT_EQ(GisSymbolSampleSize(0), 0);
}

TEST(PickerSymbolRules, TheFileOfASymbolIsItsPathInItsOwnCase) {
  GisSymbolRegisterKinds();
  const std::string path = GisExpandPath(std::string(ORVANE_FIXTURES_DIR) + "/pickers/triangle.cgm");
  TGIS_SymbolAbstract* cgm = GisSymbolList().FindOrCreate(path);
  ASSERT_NE(cgm, nullptr);
  EXPECT_EQ(GisSymbolFileName(cgm), path);
  EXPECT_EQ(GisSymbolFileName(GisSymbolList().FindOrCreate("DejaVu Sans:65")), "");
  EXPECT_EQ(GisSymbolFileName(nullptr), "");
}

TEST(PickerBitmapRules, OnlyAReadablePictureLoads) {
  const std::string dir = std::string(ORVANE_FIXTURES_DIR) + "/pickers/";
  const auto red = GisLoadPickerBitmap(dir + "red_square.bmp");
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->Path(), GisExpandPath(dir + "red_square.bmp"));
  EXPECT_EQ(red->Width(), 24);
  for (const char* bad : {"", "truncated_header.bmp", "no_such_file.bmp", "triangle.cgm"})
    EXPECT_EQ(GisLoadPickerBitmap(*bad ? dir + bad : std::string()), nullptr) << bad;
  EXPECT_EQ(GisLoadPickerBitmap(dir), nullptr);  // a folder
}

}  // namespace
