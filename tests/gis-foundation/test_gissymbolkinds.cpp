// The symbol kinds: CGM drawings, pictures, font characters and line
// patterns, made through the symbol list and drawn on off-screen images.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "GisResource.h"
#include "GisSymbol.h"
#include "common/TempDir.h"
#include "gisgdi_test_support.h"

using namespace gdi_test;

namespace {

// TColor is blue-green-red, so red is 0x0000FF and blue 0xFF0000.
constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kYellow = 0x00FFFF, kWhite = 0xFFFFFF;

// A viewer whose background and output mode the test chooses.
class Viewer : public FakeViewer {
 public:
  using FakeViewer::FakeViewer;
  // Line pattern gaps are painted in this colour, so the pattern cases set it to tell gaps from
  // untouched white.
  TColor GetColor() const override { return background; }
  // Device output changes how wide a font halo is drawn; see DeviceHaloScalesWithResolution.
  TGIS_ViewerOutputMode GetOutputMode() const override { return mode; }
  TColor background = kWhite;
  TGIS_ViewerOutputMode mode = gisViewerOutputBitmap;
};

class SymbolKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registers the real kinds and empties the process-wide list, so no symbol made in an earlier
    // test is found by name again.
    GisSymbolRegisterKinds();
    GisSymbolList().Clear();
    temp_.emplace("symkinds");
    dir_ = temp_->path();
  }
  void TearDown() override {
    // Cleared again before the folder goes, so no symbol outlives the files it came from.
    GisSymbolList().Clear();
    temp_.reset();
  }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    // Binary mode writes the content byte for byte, which the hand-built metafile needs.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A picture with a green background and a red square in its middle.
  std::string Picture(const std::string& name, int w, int h, const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(0, 255, 0));
    // The red square runs from a quarter to three quarters of each side: in a 40 x 40 picture that
    // is 20 x 20 = 400 pixels, from 10, 10.
    for (int y = h / 4; y < 3 * h / 4; ++y)
      for (int x = w / 4; x < 3 * w / 4; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    const std::string path = (dir_ / name).string();
    // EXPECT rather than ASSERT: a failed save is reported, but the path is still returned.
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return path;
  }

  std::optional<orvane_test::TempDir> temp_;
  std::filesystem::path dir_;
};

// The box of the pixels near a colour.
TRect ColourBox(const TGIS_Bitmap& bitmap, const TRect& r, TColor color) {
  // The box starts inside out, with left at the right edge and right at the left. The first match
  // sets it, and a colour not found leaves Left greater than Right.
  TRect box{r.Right, r.Bottom, r.Left, r.Top};
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (Near(At(bitmap, x, y), color, 40)) {
        box.Left = std::min(box.Left, x);
        box.Top = std::min(box.Top, y);
        // Right and Bottom end one past the last matching pixel.
        box.Right = std::max(box.Right, x + 1);
        box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

// A clear-text CGM: a red filled triangle over a 200 x 200 virtual extent, apex at y 100, which is
// the top once drawn.
const char* kTriangle =
    "BEGMF;\nCOLRMODE DIRECT;\nVDCEXT -100 -100 100 100;\nFILLCOLR 255 0 0;\n"
    "INTSTYLE SOLID;\nPOLYGON -100 -100 100 -100 0 100;\nENDMF;\n";

}  // namespace

// ---------------------------------------------------------------------------
// CGM drawings

using GisSymKindCgm = SymbolKinds;

TEST_F(GisSymKindCgm, TriangleDrawnTwentyPixelsHigh) {
  // Extensions are compared without case, so ".CGM" makes a CGM symbol.
  auto* symbol = dynamic_cast<TGIS_SymbolCGM*>(GisSymbolList().FindOrCreate(Write("tri.CGM", kTriangle)));
  ASSERT_NE(symbol, nullptr);
  EXPECT_TRUE(symbol->FileBased());
  EXPECT_TRUE(symbol->ClearText());
  // The native size is the 200 units of the extent.
  EXPECT_EQ(symbol->NativeSize(), 200);

  auto bitmap = MakeBitmap(100, 100);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(96, gdi.get());
  // Size -20 means 20 pixels, scale 20 / 200 = 0.1; GIS_RENDER_COLOR keeps the file's own colours.
  symbol->Prepare(&viewer, -20, GIS_RENDER_COLOR, GIS_RENDER_COLOR, 0, 0, gisSymbolMiddleCenter);
  EXPECT_EQ(symbol->Width(), 20);
  EXPECT_EQ(symbol->Height(), 20);
  symbol->Draw(50, 50);
  symbol->Unprepare();

  const TRect box = InkBox(*bitmap, TRect{0, 0, 100, 100});
  EXPECT_NEAR(box.Height(), 21, 1);  // 20 pixels between the outermost vertices, edges included
  EXPECT_NEAR(box.Width(), 21, 1);
  EXPECT_NEAR(box.Top, 40, 1);
  // Filled red in the file's own colour; the apex is at the top.
  EXPECT_TRUE(Near(At(*bitmap, 50, 52), kRed, 40));
  // (42, 42) lies beside the apex, outside the triangle; (42, 58) lies near the base, inside it.
  EXPECT_TRUE(Near(At(*bitmap, 42, 42), kWhite, 40));
  EXPECT_TRUE(Near(At(*bitmap, 42, 58), kRed, 40));
}

TEST_F(GisSymKindCgm, PreparedColoursReplaceTheFilesColours) {
  const std::string path = Write("line.cgm",
                                 "BEGMF;VDCEXT -10 -10 10 10;COLRMODE DIRECT;LINECOLR 255 0 0;LINEWIDTH 2;"
                                 "LINE -10 0 10 0;ENDMF;");
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate(path);
  ASSERT_NE(symbol, nullptr);
  struct Case {
    TColor fill;
    TColor expect;
  } cases[] = {{kBlue, kBlue}, {GIS_RENDER_COLOR, kRed}};
  for (const auto& c : cases) {
    auto bitmap = MakeBitmap(60, 60);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    Viewer viewer(96, gdi.get());
    symbol->Prepare(&viewer, -40, c.fill, kGreen, 0, 0, gisSymbolMiddleCenter);
    symbol->Draw(30, 30);
    symbol->Unprepare();
    EXPECT_TRUE(Near(At(*bitmap, 30, 30), c.expect, 40)) << std::hex << c.fill;
    EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 60, 60}, kGreen, 40), 0);
  }
  // Turned a quarter: the line stands upright, 40 pixels long (and the pen's
  // ends), 4 wide.
  auto bitmap = MakeBitmap(60, 60);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(96, gdi.get());
  // Size -40 over 20 units is scale 2, so the 20-unit line becomes 40 pixels long and its width of
  // 2 becomes 4.
  symbol->Prepare(&viewer, -40, GIS_RENDER_COLOR, GIS_RENDER_COLOR, std::numbers::pi / 2, 0, gisSymbolMiddleCenter);
  symbol->Draw(30, 30);
  symbol->Unprepare();
  const TRect box = InkBox(*bitmap, TRect{0, 0, 60, 60});
  EXPECT_GE(box.Height(), 40);
  EXPECT_LE(box.Height(), 45);
  EXPECT_NEAR(box.Width(), 4, 1);
}

TEST_F(GisSymKindCgm, AnchorsPutTheDrawingBesideThePoint) {
  const std::string path = Write("box.cgm",
                                 "BEGMF;VDCEXT -10 -10 10 10;COLRMODE DIRECT;FILLCOLR 0 0 255;INTSTYLE SOLID;"
                                 "EDGEVIS OFF;RECT -10 -10 10 10;ENDMF;");
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate(path);
  ASSERT_NE(symbol, nullptr);
  // Each case draws at (50, 50) with size -20, a 20-pixel square; only where it lies around the
  // point changes.
  struct Case {
    int position;
    TRect box;  // the ink's box for a drawing 20 pixels wide at (50, 50)
  } cases[] = {
      {gisSymbolMiddleCenter, {40, 40, 60, 60}},
      {gisSymbolDownCenter, {40, 50, 60, 70}},  // top edge at the point, centred
      {gisSymbolUpLeft, {30, 30, 50, 50}},      // bottom-right corner at the point
      {gisSymbolMiddleRight, {50, 40, 70, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    auto bitmap = MakeBitmap(100, 100);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    Viewer viewer(96, gdi.get());
    symbol->Prepare(&viewer, -20, GIS_RENDER_COLOR, GIS_RENDER_COLOR, 0, 0, c.position);
    symbol->Draw(50, 50);
    symbol->Unprepare();
    const TRect box = InkBox(*bitmap, TRect{0, 0, 100, 100});
    EXPECT_NEAR(box.Left, c.box.Left, 1);
    EXPECT_NEAR(box.Top, c.box.Top, 1);
    EXPECT_NEAR(box.Right, c.box.Right, 1);
    EXPECT_NEAR(box.Bottom, c.box.Bottom, 1);
  }
}

TEST_F(GisSymKindCgm, ReleasedCacheIsReadAgainAndBadFilesGiveNoSymbol) {
  const std::string path = Write("tri.cgm", kTriangle);
  auto* symbol = dynamic_cast<TGIS_SymbolCGM*>(GisSymbolList().FindOrCreate(path));
  ASSERT_NE(symbol, nullptr);
  // ReleaseCache drops what was read from the file; the next Draw reads it again and clears
  // Released.
  symbol->ReleaseCache();
  EXPECT_TRUE(symbol->Released());
  auto bitmap = MakeBitmap(100, 100);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(96, gdi.get());
  symbol->Prepare(&viewer, -20, GIS_RENDER_COLOR, GIS_RENDER_COLOR, 0, 0, gisSymbolMiddleCenter);
  symbol->Draw(50, 50);
  EXPECT_FALSE(symbol->Released());
  // More than 100 red pixels show the triangle was drawn from the reread file.
  EXPECT_GT(CountNear(*bitmap, TRect{0, 0, 100, 100}, kRed, 40), 100);

  // Released, then the file is gone: the drawing is silently skipped.
  symbol->ReleaseCache();
  std::filesystem::remove(path);
  // With the file gone the reread fails quietly: no exception, and no ink where the 20-pixel
  // drawing around (20, 20) would lie.
  EXPECT_NO_THROW(symbol->Draw(20, 20));
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 35, 35}), 0);
  symbol->Unprepare();

  // Content that is not CGM and a file that does not exist both give no symbol.
  EXPECT_EQ(GisSymbolList().FindOrCreate(Write("bad.cgm", "NOTCGM;")), nullptr);
  EXPECT_EQ(GisSymbolList().FindOrCreate((dir_ / "missing.cgm").string()), nullptr);
}

// ---------------------------------------------------------------------------
// Pictures

using GisSymKindPicture = SymbolKinds;

TEST_F(GisSymKindPicture, ScaleAndFormats) {
  // The same picture saved in three formats must load and scale alike.
  for (const char* format : {"BMP", "PNG", "JPG"}) {
    SCOPED_TRACE(format);
    const std::string path = Picture(std::string("house.") + format, 64, 32, format);
    auto* symbol = dynamic_cast<TGIS_SymbolPicture*>(GisSymbolList().FindOrCreate(path));
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->FileBased());
    // Native size 32 for a 64 x 32 picture; size -16 then gives scale 16 / 32 = 0.5 and an extent
    // of 32 x 16.
    EXPECT_EQ(symbol->NativeSize(), 32);
    auto bitmap = MakeBitmap(100, 100);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    Viewer viewer(96, gdi.get());
    symbol->Prepare(&viewer, -16, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
    EXPECT_DOUBLE_EQ(symbol->Scale(), 0.5);
    EXPECT_EQ(symbol->GetExtentWidth(), 32);
    EXPECT_EQ(symbol->GetExtentHeight(), 16);
    symbol->Draw(50, 50);
    symbol->Unprepare();
    const TRect box = InkBox(*bitmap, TRect{0, 0, 100, 100});
    EXPECT_NEAR(box.Width(), 32, 1);
    EXPECT_NEAR(box.Height(), 16, 1);
    // The centre lies in the red square; the tolerance of 60 allows for JPG's lossy colours.
    EXPECT_TRUE(Near(At(*bitmap, 50, 50), kRed, 60));
  }
}

TEST_F(GisSymKindPicture, TransparencyWordAndRotation) {
  // A 40 x 40 picture drawn at size -40, so scale 1.
  const std::string path = Picture("house.bmp", 40, 40, "BMP");
  struct Case {
    std::string suffix;
    bool transparent;
  } cases[] = {{"", false}, {"?NO", false}, {"?false", false}, {"?YES", true}, {"?x", true}, {"?1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    auto* symbol = dynamic_cast<TGIS_SymbolPicture*>(GisSymbolList().FindOrCreate(path + c.suffix));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->Transparent(), c.transparent);
    for (double angle : {0.0, std::numbers::pi / 3}) {
      auto bitmap = MakeBitmap(100, 100);
      auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
      Viewer viewer(96, gdi.get());
      symbol->Prepare(&viewer, -40, kRed, kRed, angle, 0, gisSymbolMiddleCenter);
      symbol->Draw(50, 50);
      symbol->Unprepare();
      const TRect all{0, 0, 100, 100};
      // Never turned: the red square stays an upright 20 x 20 square.
      EXPECT_NEAR(CountNear(*bitmap, all, kRed, 40), 400, 45);
      const TRect red = ColourBox(*bitmap, all, kRed);
      EXPECT_NEAR(red.Left, 40, 1);
      EXPECT_NEAR(red.Top, 40, 1);
      // Opaque keeps 40 * 40 - 400 = 1200 green pixels; transparent removes every one.
      const int green = CountNear(*bitmap, all, kGreen, 40);
      if (c.transparent)
        EXPECT_EQ(green, 0);
      else
        EXPECT_NEAR(green, 1200, 90);
    }
  }
}

TEST_F(GisSymKindPicture, UnreadablePicturesGiveNoSymbol) {
  // A missing file, a non-picture PNG and a non-metafile WMF all give no symbol.
  EXPECT_EQ(GisSymbolList().FindOrCreate((dir_ / "missing.bmp").string()), nullptr);
  EXPECT_EQ(GisSymbolList().FindOrCreate(Write("junk.png", "not a picture")), nullptr);
  EXPECT_EQ(GisSymbolList().FindOrCreate(Write("junk.wmf", "not a metafile")), nullptr);
  // Enhanced metafiles: a clear error that names the format.
  const std::string emf = Write("house.emf", std::string(88, '\0'));
  EXPECT_EQ(GisSymbolList().FindOrCreate(emf), nullptr);
  try {
    // Constructing directly lets the exception through where FindOrCreate gives null, so its text
    // can be checked for the format's name.
    TGIS_SymbolPicture symbol(emf, emf);
    ADD_FAILURE() << "an empty EMF was read";
  } catch (const EGIS_Exception& e) {
    EXPECT_NE(std::string(e.what()).find("EMF"), std::string::npos) << e.what();
  }
}

namespace {

// A placeable Windows metafile, 64 x 32 pixels at 96 per inch, holding a
// red rectangle over its middle half, without outline.
std::string HandBuiltWmf() {
  // Built as 16-bit words and written out low byte first.
  std::vector<std::uint16_t> w;
  // placeable header: key, handle, box 0 0 64 32, 96 units per inch, reserved
  w = {0xCDD7, 0x9AC6, 0, 0, 0, 64, 32, 96, 0, 0};
  // The placeable header's checksum is the XOR of its first ten words.
  std::uint16_t sum = 0;
  for (std::uint16_t v : w) sum ^= v;
  w.push_back(sum);
  // Each record is its size in words as a 32-bit count, low word first, then its function number
  // and parameters.
  std::vector<std::uint16_t> records = {
      5, 0, 0x020B, 0, 0,             // window origin 0, 0
      5, 0, 0x020C, 32, 64,           // window extent 64 x 32
      7, 0, 0x02FC, 0, 0x00FF, 0, 0,  // solid brush, red
      4, 0, 0x012D, 0,                // select it (object 0)
      8, 0, 0x02FA, 5, 0, 0, 0, 0,    // null pen
      4, 0, 0x012D, 1,                // select it (object 1)
      7, 0, 0x041B, 24, 48, 8, 16,    // rectangle: bottom, right, top, left
      3, 0, 0x0000,                   // end
  };
  // The standard header's file size counts its own 9 words plus all the records.
  const std::uint32_t words = 9 + static_cast<std::uint32_t>(records.size());
  // File size split into low and high words; 2 and 8 match the two objects made below and the
  // largest record, 8 words.
  const std::vector<std::uint16_t> header = {1, 9, 0x0300, static_cast<std::uint16_t>(words & 0xFFFF),
                                             static_cast<std::uint16_t>(words >> 16), 2, 8, 0, 0};
  w.insert(w.end(), header.begin(), header.end());
  w.insert(w.end(), records.begin(), records.end());
  std::string bytes;
  // Each word is written low byte first.
  for (std::uint16_t v : w) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  }
  return bytes;
}

}  // namespace

TEST_F(GisSymKindPicture, WindowsMetafileDrawsOrNamesItsFormat) {
  const std::string wmf = Write("house.wmf", HandBuiltWmf());
  std::unique_ptr<TGIS_SymbolPicture> symbol;
  try {
    // Built directly so a build without a metafile player shows as an exception naming WMF, and
    // the rest is skipped rather than failed.
    symbol = std::make_unique<TGIS_SymbolPicture>(wmf, wmf);
  } catch (const EGIS_Exception& e) {
    EXPECT_NE(std::string(e.what()).find("WMF"), std::string::npos) << e.what();
    GTEST_SKIP() << "no Windows metafile player on this build: " << e.what();
  }
  // The size comes from the header's 64 x 32 box.
  EXPECT_EQ(symbol->PictureWidth(), 64);
  EXPECT_EQ(symbol->PictureHeight(), 32);
  auto bitmap = MakeBitmap(100, 100);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(96, gdi.get());
  symbol->Prepare(&viewer, -64, kRed, kRed, 0, 0, gisSymbolMiddleCenter);  // twice the size
  symbol->Draw(50, 50);
  symbol->Unprepare();
  // The rectangle spans the middle half: 64 x 32 pixels around the point.
  const TRect red = ColourBox(*bitmap, TRect{0, 0, 100, 100}, kRed);
  EXPECT_NEAR(red.Left, 18, 2);
  EXPECT_NEAR(red.Right, 82, 2);
  EXPECT_NEAR(red.Top, 34, 2);
  EXPECT_NEAR(red.Bottom, 66, 2);
  // Rows 18 to 29 are inside the picture but outside the rectangle, so no ink there means no
  // background was painted.
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 100, 30}), 0);  // no background drawn
}

// ---------------------------------------------------------------------------
// Font characters

using GisSymKindFont = SymbolKinds;

TEST_F(GisSymKindFont, NamesGiveFaceCharacterAndStyle) {
  // Names split at colons into face, character and style words. Empty parts are skipped, style
  // words ignore case and spaces, "normal" adds nothing, and quotes keep a colon inside the face
  // name.
  struct Case {
    const char* name;
    const char* face;
    int character;
    TFontStyles style;
  } cases[] = {
      {"Wingdings:74:BOLD:ITALIC", "Wingdings", 74, fsBold | fsItalic},
      {"Arial:A", "Arial", 65, 0},
      {"Arial:65", "Arial", 65, 0},
      {"Arial:5", "Arial", '5', 0},           // one character stands for itself
      {"Arial:321", "Arial", 65, 0},          // the low byte of the code
      {"Arial:x1", "Arial", 0, 0},            // neither a character nor a number
      {"Arial::66:: underline :normal", "Arial", 66, fsUnderline},
      {"\"Odd:Face\":67:strikeout", "Odd:Face", 67, fsStrikeOut},
      {"Arial:\xE2\x82\xAC", "Arial", 0x80, 0},  // the euro sign, Windows-1252 code 128
      {"", "Arial", '?', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGIS_SymbolFont symbol(c.name);
    EXPECT_EQ(symbol.Font().Name, c.face);
    EXPECT_EQ(symbol.Character(), c.character);
    EXPECT_EQ(symbol.Font().Style, c.style);
    EXPECT_FALSE(symbol.FileBased());
  }
  // Arial:65 and Arial:A give separate symbols, since the list keys them by name.
  EXPECT_NE(GisSymbolList().FindOrCreate("Arial:65"), GisSymbolList().FindOrCreate("Arial:A"));
  EXPECT_NE(dynamic_cast<TGIS_SymbolFont*>(GisSymbolList().FindOrCreate("Wingdings:74")), nullptr);
}

TEST_F(GisSymKindFont, SizeInTwipsBecomesPoints) {
  // The image and viewer both at 120 pixels per inch.
  auto bitmap = MakeBitmap(100, 100, 120);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(120, gdi.get());
  TGIS_SymbolFont symbol("Arial:A");
  // 200 twips is 10 points at 20 twips per point, and becomes the surface's font size; the letter
  // measures taller than wide.
  symbol.Prepare(&viewer, 200, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  EXPECT_EQ(gdi->Font().GetSize(), 10);
  EXPECT_EQ(gdi->Font().GetName(), "Arial");
  EXPECT_GT(symbol.Width(), 5);
  EXPECT_GT(symbol.Height(), symbol.Width());
  // Without a surface the character measures 1 x 1.
  TGIS_SymbolFont alone("Arial:A");
  Viewer none(96);
  alone.Prepare(&none, -40, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  EXPECT_EQ(alone.GetExtentWidth(), 1);
  EXPECT_EQ(alone.GetExtentHeight(), 1);
}

TEST_F(GisSymKindFont, DrawnCentredHaloedAndTurned) {
  struct Case {
    const char* name;
    TColor outline;
    double angle;
  } cases[] = {
      {"Arial:I", kRed, 0},
      {"Arial:I", kBlue, 0},                      // a halo in the outline colour
      {"Arial:I", kRed, std::numbers::pi / 2},    // turned: lies across
      {"NoSuchFaceAnywhere:I", kRed, 0},          // the nearest installed face still draws
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.outline << " " << c.angle);
    auto bitmap = MakeBitmap(120, 120);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    Viewer viewer(96, gdi.get());
    TGIS_SymbolFont symbol(c.name);
    // 60 pixels high, filled red and outlined in the case's colour.
    symbol.Prepare(&viewer, -60, kRed, c.outline, c.angle, 0, gisSymbolMiddleCenter);
    symbol.Draw(60, 60);
    const TRect all{0, 0, 120, 120};
    const TRect box = InkBox(*bitmap, all);
    ASSERT_GT(box.Width(), 0);
    // Centred on the point within a few pixels (the glyph sits in its cell).
    EXPECT_NEAR((box.Left + box.Right) / 2.0, 60, 8);
    EXPECT_NEAR((box.Top + box.Bottom) / 2.0, 60, 12);
    // "I" is taller than wide; turned a quarter it lies across, so the box's proportions swap.
    if (c.angle == 0)
      EXPECT_GT(box.Height(), 2 * box.Width());
    else
      EXPECT_GT(box.Width(), 2 * box.Height());
    // A halo shows only when the outline colour differs from the fill; red on red leaves no blue.
    const int halo = CountNear(*bitmap, all, kBlue, 60);
    if (c.outline == kBlue) {
      EXPECT_GT(halo, 20);
      // One pixel in the four axis directions: the ink grows by one pixel on each side.
      TGIS_SymbolFont plain(c.name);
      auto bitmap2 = MakeBitmap(120, 120);
      auto gdi2 = TGIS_GDI::CreateOnBitmap(*bitmap2);
      Viewer viewer2(96, gdi2.get());
      plain.Prepare(&viewer2, -60, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
      plain.Draw(60, 60);
      const TRect plainBox = InkBox(*bitmap2, all);
      EXPECT_EQ(box.Left, plainBox.Left - 1);
      EXPECT_EQ(box.Right, plainBox.Right + 1);
      EXPECT_EQ(box.Top, plainBox.Top - 1);
    } else {
      EXPECT_EQ(halo, 0);
    }
  }
}

TEST_F(GisSymKindFont, DeviceHaloScalesWithResolution) {
  // At 600 pixels per inch on a device the halo is six pixels wide in eight directions.
  auto bitmap = MakeBitmap(300, 300, 600);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(600, gdi.get());
  viewer.mode = gisViewerOutputDevice;
  TGIS_SymbolFont haloed("Arial:I");
  // A 150-pixel "I" with a blue outline, compared with an unhaloed twin; the ink grows by 6 on the
  // left, right and bottom.
  haloed.Prepare(&viewer, -150, kRed, kBlue, 0, 0, gisSymbolMiddleCenter);
  haloed.Draw(150, 150);
  const TRect all{0, 0, 300, 300};
  const TRect box = InkBox(*bitmap, all);

  auto bitmap2 = MakeBitmap(300, 300, 600);
  auto gdi2 = TGIS_GDI::CreateOnBitmap(*bitmap2);
  Viewer viewer2(600, gdi2.get());
  TGIS_SymbolFont plain("Arial:I");
  plain.Prepare(&viewer2, -150, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  plain.Draw(150, 150);
  const TRect plainBox = InkBox(*bitmap2, all);
  EXPECT_EQ(box.Left, plainBox.Left - 6);
  EXPECT_EQ(box.Right, plainBox.Right + 6);
  EXPECT_EQ(box.Bottom, plainBox.Bottom + 6);
}

// ---------------------------------------------------------------------------
// Line patterns

TEST(GisLinePatternParse, Definitions) {
  // Numbers followed by T, or by nothing, stay positive; those followed by W become negative.
  // Spaces and lower case are ignored, as are a T without a number and 0W. Without "[" nothing is
  // read; other characters are skipped and only the first bracket is read. An overflowing number
  // is dropped, and a missing "]>" still parses.
  struct Case {
    const char* text;
    std::vector<std::int32_t> steps;
  } cases[] = {
      {"<[10T5W]>", {10, -5}},
      {"<[10T5W3T]>", {10, -5, 3}},
      {"<[10T5]>", {10, 5}},
      {"<[10TT0W]>", {10}},
      {"<10T5W>", {}},
      {"<[ 1 0 t 2 w ]>", {10, -2}},
      {"<[x-10T;5W]> and [7T]", {10, -5}},
      {"<[99999999999T4W]>", {-4}},
      {"<[10T5W", {10, -5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GisParseLinePattern(c.text), c.steps) << c.text;
  }
}

TEST(GisLinePatternWalk, RunLengthsAndCorners) {
  std::vector<std::pair<int, std::vector<TPoint>>> dashes;
  auto record = [&](int step, const std::vector<TPoint>& d) { dashes.emplace_back(step, d); };

  const TPoint line[] = {{0, 0}, {20, 0}};
  // Steps 6 and 3 on a 20-pixel line: runs start at 0, 6, 9, 15 and 18, the step index alternates
  // 0 and 1, and the last run is cut at 20.
  GisWalkLinePattern(line, 2, {6, 3}, record);
  const int starts[] = {0, 6, 9, 15, 18};
  ASSERT_EQ(dashes.size(), 5u);
  for (std::size_t k = 0; k < dashes.size(); ++k) {
    EXPECT_EQ(dashes[k].first, static_cast<int>(k % 2));
    EXPECT_EQ(dashes[k].second.front().X, starts[k]);
  }
  EXPECT_EQ(dashes[4].second.back().X, 20);  // the last dash ends with the line

  // A dash that starts 2 pixels before a corner runs on along the next segment.
  dashes.clear();
  const TPoint corner[] = {{0, 0}, {10, 0}, {10, 20}};
  // Steps 8 and 5 with a corner at (10, 0): the second run starts at 8 and carries its last 3
  // pixels down the next segment, giving (8, 0), (10, 0) and (10, 3).
  GisWalkLinePattern(corner, 3, {8, 5}, record);
  ASSERT_GE(dashes.size(), 2u);
  const auto& second = dashes[1].second;
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].X, 8);
  EXPECT_EQ(second[1].X, 10);
  EXPECT_EQ(second[1].Y, 0);
  EXPECT_EQ(second[2].X, 10);
  EXPECT_EQ(second[2].Y, 3);

  // A pattern walked while another is at a dash leaves that dash alone.
  dashes.clear();
  // A whole second walk inside the callback must leave the dash it was handed unchanged.
  GisWalkLinePattern(line, 2, {6, 3}, [&](int step, const std::vector<TPoint>& d) {
    const std::vector<TPoint> before = d;
    GisWalkLinePattern(corner, 3, {2, 2}, [](int, const std::vector<TPoint>&) {});
    ASSERT_EQ(d.size(), before.size());
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i].X, before[i].X);
    record(step, d);
  });
  EXPECT_EQ(dashes.size(), 5u);
}

using GisLinePatternDraw = SymbolKinds;

namespace {

// The lengths of the runs of equal colour along row Y from X0 to X1.
std::vector<std::pair<TColor, int>> Runs(const TGIS_Bitmap& bitmap, int y, int x0, int x1) {
  // Colours within 60 of red, yellow, green or white snap to that colour; any other colour stays
  // as read and forms runs of its own.
  std::vector<std::pair<TColor, int>> runs;
  for (int x = x0; x < x1; ++x) {
    TColor c = At(bitmap, x, y);
    for (TColor want : {kRed, kYellow, kGreen, kWhite})
      if (Near(c, want, 60)) c = want;
    if (!runs.empty() && runs.back().first == c)
      ++runs.back().second;
    else
      runs.emplace_back(c, 1);
  }
  return runs;
}

}  // namespace

TEST_F(GisLinePatternDraw, DashesInThePreparedColourAndGapsInTheBackground) {
  auto bitmap = MakeBitmap(120, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(96, gdi.get());
  viewer.background = kYellow;
  viewer.screenPoints = {{10, 10}, {100, 10}};
  gdi->Pen().SetColor(kGreen);  // left over from earlier drawing

  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate("<[2W1W]>");
  ASSERT_NE(dynamic_cast<TGIS_SymbolLine*>(symbol), nullptr);
  // Size -3 gives 3-pixel-wide strokes. 2W and 1W are twice and once that width, so dashes are 6
  // pixels and gaps 3.
  symbol->Prepare(&viewer, -3, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  EXPECT_EQ(symbol->Size(), 3);
  DrawSymbolAlongLine(&viewer, symbol, 2);
  symbol->Unprepare();

  const auto runs = Runs(*bitmap, 10, 10, 100);
  ASSERT_GE(runs.size(), 8u);
  // The last run is skipped because the line's end may cut it short; even runs are red dashes, odd
  // ones yellow gaps.
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(runs[k].first, k % 2 == 0 ? kRed : kYellow);
    EXPECT_NEAR(runs[k].second, k % 2 == 0 ? 6 : 3, 1);
  }
  // The leftover green pen is never used by the pattern.
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 120, 20}, kGreen, 60), 0);
  // 3 pixels wide.
  EXPECT_TRUE(Near(At(*bitmap, 12, 9), kRed, 60));
  EXPECT_TRUE(Near(At(*bitmap, 12, 11), kRed, 60));
  // Three pixels wide around row 10: rows 9 and 11 are red, row 13 is untouched.
  EXPECT_TRUE(Near(At(*bitmap, 12, 13), kWhite, 60));
}

TEST_F(GisLinePatternDraw, TwipStepsPlainLinesAndDefaultWidth) {
  // 150 twips at 96 pixels per inch are 10 pixels; 1 twip still one pixel.
  auto bitmap = MakeBitmap(120, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  Viewer viewer(96, gdi.get());
  viewer.background = kYellow;
  viewer.screenPoints = {{10, 10}, {100, 10}};
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate("<[150T1T]>");
  ASSERT_NE(symbol, nullptr);
  symbol->Prepare(&viewer, -1, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, symbol, 2);
  symbol->Unprepare();
  const auto runs = Runs(*bitmap, 10, 10, 100);
  ASSERT_GE(runs.size(), 4u);
  EXPECT_NEAR(runs[0].second, 10, 1);
  EXPECT_EQ(runs[1].first, kYellow);
  EXPECT_NEAR(runs[1].second, 1, 1);

  // One step: the plain line with the surface's current pen.
  auto bitmap2 = MakeBitmap(120, 20);
  auto gdi2 = TGIS_GDI::CreateOnBitmap(*bitmap2);
  Viewer viewer2(96, gdi2.get());
  viewer2.screenPoints = {{10, 10}, {100, 10}};
  gdi2->Pen().SetColor(kGreen);
  gdi2->Pen().SetWidth(1);
  gdi2->Pen().SetStyle(psSolid);
  // "<[10TT0W]>" parses to a single step, which is drawn as a plain line with the surface's own
  // pen: green, never red.
  TGIS_SymbolAbstract* plain = GisSymbolList().FindOrCreate("<[10TT0W]>");
  ASSERT_NE(plain, nullptr);
  plain->Prepare(&viewer2, -3, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer2, plain, 2);
  plain->Unprepare();
  EXPECT_GT(CountNear(*bitmap2, TRect{0, 0, 120, 20}, kGreen, 60), 85);
  EXPECT_EQ(CountNear(*bitmap2, TRect{0, 0, 120, 20}, kRed, 60), 0);

  // Prepared with a line width of 0: 280 pixels wide.
  plain->Prepare(&viewer2, 0, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  EXPECT_EQ(plain->Size(), 280);
  plain->Unprepare();
}

namespace {

// Row 10 of a line of the pattern <[2W1W]> 3 pixels wide, in red, along the points.
std::vector<TColor> PatternRow(const std::vector<TPoint>& line) {
  // A fresh image and viewer for each call, so rows from different lines can be compared pixel by
  // pixel.
  auto bitmap = MakeBitmap(120, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  viewer.screenPoints = line;
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate("<[2W1W]>");
  EXPECT_NE(symbol, nullptr);
  if (!symbol) return {};
  symbol->Prepare(&viewer, -3, kRed, kRed, 0, 0, gisSymbolMiddleCenter);
  // The count is the whole list of points, so every corner given is walked.
  DrawSymbolAlongLine(&viewer, symbol, static_cast<int>(line.size()));
  symbol->Unprepare();
  std::vector<TColor> row;
  for (int x = 0; x < 120; ++x) row.push_back(At(*bitmap, x, 10));
  return row;
}

}  // namespace

TEST_F(GisLinePatternDraw, DashPatternOnALineReachingFarOffTheSurface) {
  // A map zoomed far in gives screen points billions of pixels away: the
  // pattern must not walk every dash out there, and must keep its phase.
  const std::vector<TColor> near = PatternRow({{10, 10}, {110, 10}});
  // 9 pixels per cycle (6 dash, 3 gap): an exact number of cycles before x = 10.
  const std::int32_t far = 10 - 9 * 200000000;
  // This start lies 1,800,000,000 pixels left of x = 10. Only x 12 to 107 is compared, leaving out
  // the pixels where the near line begins and ends.
  const std::vector<TColor> reaching = PatternRow({{far, 10}, {2000000000, 10}});
  ASSERT_EQ(near.size(), reaching.size());
  for (int x = 12; x < 108; ++x) EXPECT_EQ(near[static_cast<std::size_t>(x)], reaching[static_cast<std::size_t>(x)]) << x;

  // Around a corner off the surface, and back.
  const std::vector<TColor> corner =
      PatternRow({{10, -2000000000}, {10, 10}, {2000000000, 10}, {2000000000, 2000000000}});
  // More than 40 red pixels on row 10 show the visible segment was drawn after the off-surface
  // ones.
  EXPECT_GT(std::count(corner.begin(), corner.end(), kRed), 40);
}
