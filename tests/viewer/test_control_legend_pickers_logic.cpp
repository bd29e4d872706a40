// The rules behind the symbol, font and bitmap pickers, without their forms:
// the faces and characters the font picker offers (checked against
// fontconfig's own listing), what a typed character code means, the name of
// a chosen font symbol, the sample's size and the file a symbol came from.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "CodePages.h"
#include "GisControlLegendBMP.h"
#include "GisControlLegendFnt.h"
#include "GisControlLegendSYM.h"
#include "GisDefs.h"
#include "GisSymbol.h"
#include "common/Shell.h"

namespace {

// fontconfig's answer for a face: the code points of the best match, read
// from fc-match's charset ranges ("20-7e a0 a2-ff").
std::optional<std::set<char32_t>> FcCharset(const std::string& face) {
  const std::string out = orvane_test::RunCommand("fc-match -f '%{charset}' " + orvane_test::Quote(face) + " 2>/dev/null");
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

bool FcKnowsAsTrueType(const std::string& face) {
  return !orvane_test::RunCommand("fc-list " + orvane_test::Quote(":family=" + face + ":fontformat=TrueType") +
                                  " family 2>/dev/null")
              .empty();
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
  for (const TGIS_FontFace& f : faces) {
    EXPECT_TRUE(FcKnowsAsTrueType(f.Name)) << f.Name;
    EXPECT_EQ(f.Charset, 0) << f.Name;  // no symbol font is installed here
  }
}

TEST(PickerFontFaces, TheCharactersOfAFaceAreTheOnesFontconfigLists) {
  int faces = 0;
  for (const TGIS_FontFace& f : GisTrueTypeFaces()) {
    const auto points = FcCharset(f.Name);
    if (!points) GTEST_SKIP() << "fc-match is not installed";
    const std::bitset<256> has = GisFontFaceCharacters(f.Name);
    for (int code = 0; code < 256; ++code) {
      const bool expected = code >= 32 && points->count(Cp1252ToUnicode(static_cast<unsigned char>(code))) > 0;
      EXPECT_EQ(has.test(static_cast<std::size_t>(code)), expected) << f.Name << " code " << code;
    }
    ++faces;
  }
  EXPECT_GT(faces, 2);
  // A face with gaps: no superscript two or three, no vulgar fractions, no soft hyphen.
  const std::bitset<256> math = GisFontFaceCharacters("DejaVu Math TeX Gyre");
  EXPECT_TRUE(math.test('A'));
  EXPECT_TRUE(math.test(0x80));  // the euro sign
  for (int code : {0xAD, 0xB2, 0xB3, 0xB9, 0xBC, 0xBD, 0xBE}) EXPECT_FALSE(math.test(static_cast<std::size_t>(code)));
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
