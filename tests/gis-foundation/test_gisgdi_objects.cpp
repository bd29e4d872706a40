// Pens, brushes and fonts: change tracking, object reuse and release, sizes.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <limits>
#include <string>

#include "gisgdi_test_support.h"

using namespace gdi_test;

// Select hands back the cached handle while Changed is false; writing values equal to the current
// ones must not raise Changed. A different colour raises it, and the next Select builds a new
// object and clears it again.
TEST(GisPenTest, SettingTheSameValueKeepsTheObject) {
  auto bitmap = MakeBitmap(20, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  TCanvas& dc = *gdi->GetCanvas();
  TGIS_Pen& pen = gdi->Pen();
  pen.SetColor(0x0000FF);
  const TGIS_Handle first = pen.Select(dc);
  pen.SetColor(0x0000FF);
  pen.SetWidth(1);
  pen.SetStyle(psSolid);
  EXPECT_FALSE(pen.Changed());
  EXPECT_EQ(first, pen.Select(dc));
  pen.SetColor(0x00FF00);
  EXPECT_TRUE(pen.Changed());
  const TGIS_Handle second = pen.Select(dc);
  EXPECT_NE(first, second);
  EXPECT_FALSE(pen.Changed());
}

TEST(GisPenTest, SwitchingBetweenSimpleAndGeometricMakesANewObject) {
  auto bitmap = MakeBitmap(20, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  TCanvas& dc = *gdi->GetCanvas();
  TGIS_Pen& pen = gdi->Pen();
  // The live object count taken here is the baseline. The count checked at the end shows that each
  // switch between Select and SelectExt released the object it replaced.
  const int base = GisGdiObjectCount();
  const TGIS_Handle simple = pen.Select(dc);
  EXPECT_FALSE(pen.Extended());
  const TGIS_Handle geometric = pen.SelectExt(dc);
  EXPECT_TRUE(pen.Extended());
  EXPECT_NE(simple, geometric);
  // A second SelectExt with nothing changed reuses the geometric object. Select afterwards drops
  // back to a simple pen and so needs yet another object.
  EXPECT_EQ(geometric, pen.SelectExt(dc));
  EXPECT_NE(geometric, pen.Select(dc));
  // The replaced objects were released: one pen object lives.
  EXPECT_EQ(base + 1, GisGdiObjectCount());
}

// A brush set on a fresh pen counts as a change. Once SelectExt has built the object, an identical
// brush does not. A difference in Hatch alone is enough to count.
TEST(GisPenTest, SetBrushComparesStyleColourAndHatch) {
  TGIS_Pen pen;
  TGIS_LogBrush lb;
  lb.Style = BS_HATCHED;
  lb.Color = 0x123456;
  lb.Hatch = 4;
  pen.SetBrush(lb);
  EXPECT_TRUE(pen.Changed());
  auto bitmap = MakeBitmap(4, 4);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  pen.SelectExt(*gdi->GetCanvas());
  pen.SetBrush(lb);
  EXPECT_FALSE(pen.Changed());
  lb.Hatch = 5;
  pen.SetBrush(lb);
  EXPECT_TRUE(pen.Changed());
  EXPECT_EQ(5u, pen.GetBrush().Hatch);
}

// Before the first Select the handle is 0 and nothing counts as changed.
TEST(GisPenTest, InitialValues) {
  TGIS_Pen pen;
  EXPECT_EQ(0u, pen.GetColor());
  EXPECT_EQ(1, pen.GetWidth());
  EXPECT_EQ(psSolid, pen.GetStyle());
  EXPECT_EQ(pmCopy, pen.GetMode());
  EXPECT_EQ(PS_GEOMETRIC, pen.GetPenType());
  EXPECT_EQ(PS_ENDCAP_FLAT, pen.GetEndCap());
  EXPECT_EQ(PS_JOIN_BEVEL, pen.GetJoin());
  EXPECT_FALSE(pen.Changed());
  EXPECT_EQ(0u, pen.Handle());
}

TEST(GisBrushTest, StylesMapToBrushStyleAndHatch) {
  struct Case {
    TBrushStyle style;
    std::uint32_t brushStyle;
    std::uint32_t hatch;
  };
  // bsClear maps to BS_NULL. The six hatched styles take hatch indices 0 to 5 in table order.
  const Case cases[] = {
      {bsSolid, BS_SOLID, 0},        {bsClear, BS_NULL, 0},      {bsHorizontal, BS_HATCHED, 0},
      {bsVertical, BS_HATCHED, 1},   {bsFDiagonal, BS_HATCHED, 2}, {bsBDiagonal, BS_HATCHED, 3},
      {bsCross, BS_HATCHED, 4},      {bsDiagCross, BS_HATCHED, 5},
  };
  for (const Case& c : cases) {
    TGIS_Brush brush;
    // A different style is set first so that setting c.style is a real change. For bsFDiagonal the
    // brush starts at bsCross instead.
    brush.SetStyle(bsFDiagonal == c.style ? bsCross : bsFDiagonal);
    brush.SetStyle(c.style);
    EXPECT_EQ(c.brushStyle, brush.GetBrushStyle()) << int(c.style);
    EXPECT_EQ(c.hatch, brush.GetHatch()) << int(c.style);
    EXPECT_EQ(c.style, brush.GetStyle()) << int(c.style);
  }
}

TEST(GisBrushTest, SameHatchIsUnchangedAndAPatternReadsAsThree) {
  auto bitmap = MakeBitmap(8, 8);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  TGIS_Brush& brush = gdi->Brush();
  brush.SetStyle(bsCross);
  const TGIS_Handle h = brush.Select(*gdi->GetCanvas());
  // Repeating the same hatched style leaves Changed false, so the handle from the earlier Select
  // is reused.
  brush.SetStyle(bsCross);
  EXPECT_FALSE(brush.Changed());
  EXPECT_EQ(bsCross, brush.GetStyle());
  EXPECT_EQ(h, brush.Select(*gdi->GetCanvas()));

  auto pattern = MakeBitmap(8, 8);
  brush.SetBitmap(pattern.get());
  EXPECT_EQ(3, static_cast<int>(brush.GetStyle()));
  EXPECT_EQ(BS_PATTERN, brush.GetBrushStyle());
  brush.Select(*gdi->GetCanvas());
  // Passing the same pattern bitmap again after a Select is not a change.
  brush.SetBitmap(pattern.get());
  EXPECT_FALSE(brush.Changed());
}

TEST(GisFontTest, SizeAndHeightFollowTheResolution) {
  struct Case {
    int ppi;
    int height;  // of 8 points
  };
  // Height is minus 8 points scaled to pixels with MulDiv. For example, 8*96/72 = 10.67 rounds to
  // 11, 8*120/72 = 13.33 rounds to 13, and 8*600/72 = 66.67 rounds to 67.
  for (const Case& c : {Case{96, -11}, Case{120, -13}, Case{300, -33}, Case{600, -67}}) {
    TGIS_Font font(c.ppi);
    EXPECT_EQ(c.height, font.GetHeight()) << c.ppi;
    EXPECT_EQ(8, font.GetSize()) << c.ppi;
  }
  TGIS_Font font(96);
  // Changing the resolution keeps the point size and recomputes the height, here 8*300/72 = 33.33
  // to -33. It also raises Changed.
  font.SetPixelsPerInch(300);
  EXPECT_EQ(8, font.GetSize());
  EXPECT_EQ(-33, font.GetHeight());
  EXPECT_TRUE(font.Changed());
  font.SetSize(12);
  // 12*300/72 is exactly 50.
  EXPECT_EQ(-50, font.GetHeight());
}

TEST(GisFontTest, InitialValuesAndNames) {
  TGIS_Font font(96);
  EXPECT_EQ("MS Sans Serif", font.GetName());
  EXPECT_EQ(1, font.GetCharset());
  EXPECT_EQ(0x80000008u, font.GetColor());
  EXPECT_EQ(fsBold, font.GetStyle());
  EXPECT_EQ(0, font.GetAngle());
  EXPECT_FALSE(font.Changed());
  // An empty name is ignored: the old name stays and nothing counts as changed.
  font.SetName("");
  EXPECT_EQ("MS Sans Serif", font.GetName());
  EXPECT_FALSE(font.Changed());
  font.SetName("ms sans serif");  // names compare with their case
  EXPECT_TRUE(font.Changed());
}

TEST(GisFontTest, AssignFontKeepsBlackNonBlackAndGetFontMirrors) {
  TGIS_Font font(120);
  TFont source;
  source.Name = "Arial";
  source.Size = 10;
  source.Color = 0;
  source.Style = fsItalic | fsUnderline;
  source.Orientation = 450;
  font.AssignFont(source);
  EXPECT_EQ("Arial", font.GetName());
  EXPECT_EQ(10, font.GetSize());
  // A black source colour of 0 is stored as 0x010101, not as 0.
  EXPECT_EQ(0x010101u, font.GetColor());
  EXPECT_EQ(450, font.GetAngle());
  const TFont& mirror = font.GetFont();
  EXPECT_EQ("Arial", mirror.Name);
  EXPECT_EQ(10, mirror.Size);
  // The mirror carries the font's own 120 pixels per inch, which the source never set.
  EXPECT_EQ(120, mirror.PixelsPerInch);
  EXPECT_EQ(fsItalic | fsUnderline, mirror.Style);
}

TEST(GisFontTest, FacesResolveThroughTheFontConfiguration) {
  auto bitmap = MakeBitmap(20, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->Font().SetName("Default");
  gdi->Font().Select(*gdi->GetCanvas());
  // The name "Default" selects the application's font family.
  EXPECT_EQ(QGuiApplication::font().family(), gdi->GetHandle()->font().family());

  gdi->Font().SetName("Arial");
  gdi->Font().Select(*gdi->GetCanvas());
  const QString resolved = QFontInfo(gdi->GetHandle()->font()).family();
  // The test compares against the family fontconfig's fc-match picks for Arial. It is skipped when
  // fc-match cannot be run or prints nothing, for example when the shell starts but the command is
  // missing.
  FILE* pipe = ::popen("fc-match -f '%{family[0]}' Arial 2>/dev/null", "r");
  if (!pipe) GTEST_SKIP() << "fc-match is not available";
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, pipe);
  ::pclose(pipe);
  if (n == 0) GTEST_SKIP() << "fc-match gave nothing";
  EXPECT_EQ(std::string(buf, n), resolved.toStdString());
}

TEST(GisGdiObjectsTest, UnchangedStyleMakesNoObjectPerShapeAndNothingLeaks) {
  const int base = GisGdiObjectCount();
  {
    auto bitmap = MakeBitmap(64, 64);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    gdi->PrepareBrush(0x00FF00, nullptr, bsSolid);
    gdi->Pen().SetColor(0x0000FF);
    const TPoint tri[3] = {{2, 2}, {30, 4}, {10, 30}};
    for (int i = 0; i < 1000; ++i) gdi->Polygon(tri, 3);
    // 1000 identical polygons leave only the brush and pen objects alive beyond the baseline.
    EXPECT_EQ(base + 2, GisGdiObjectCount());
    // A new colour per shape replaces the objects instead of piling them up.
    for (int i = 0; i < 100; ++i) {
      gdi->Pen().SetColor(static_cast<TColor>(0x010101 + i));
      // Sizes cycle through 8, 9 and 10, so the font changes every round. TextWidth then selects
      // it, which adds the third object.
      gdi->Font().SetSize(8 + i % 3);
      gdi->Polygon(tri, 3);
      gdi->TextWidth("x");
    }
    EXPECT_EQ(base + 3, GisGdiObjectCount());
  }
  // Destroying the surface at the end of the block releases all three objects.
  EXPECT_EQ(base, GisGdiObjectCount());
}

TEST(GisGdiObjectsTest, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  // Examples: 8*96/72 = 10.67 gives 11, 3/2 = 1.5 gives 2, and 5/-2 = -2.5 gives -3. A zero
  // divisor gives -1.
  const Case cases[] = {{8, 96, 72, 11}, {-11, 72, 96, -8}, {8, 300, 72, 33}, {3, 1, 2, 2},
                        {-3, 1, 2, -2},  {5, 1, -2, -3},   {1, 1, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
}

TEST(GisGdiObjectsTest, MulDivAtTheEndsOfTheRange) {
  constexpr int hi = std::numeric_limits<int>::max();
  constexpr int lo = std::numeric_limits<int>::min();
  struct Case {
    int a, b, c, expected;
  };
  // For hi*hi/hi to give hi, the product must be held wider than 32 bits. hi*3/6 = 1073741823.5
  // rounds up to 1073741824, while hi*96/72 and lo*-1 do not fit in an int.
  const Case cases[] = {
      {hi, hi, hi, hi}, {lo, lo, lo, lo}, {lo, hi, hi, lo}, {hi, 3, 6, 1073741824},
      // Results beyond 32 bits give -1, as the system call does.
      {hi, 96, 72, -1}, {lo, lo, 1, -1}, {lo, -1, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
}

TEST(GisGdiObjectsTest, SystemColoursResolve) {
  EXPECT_EQ(0xFFFFFFu, ColorToRGB(0x80000005));  // window
  EXPECT_EQ(0x000000u, ColorToRGB(0x80000008));  // window text
  EXPECT_EQ(0xF0F0F0u, ColorToRGB(0x8000000F));  // button face
  EXPECT_EQ(0x123456u, ColorToRGB(0x02123456));  // high byte dropped
  // Values with the high byte 0x80 are looked up as system colour indices. An index with no entry
  // gives 0.
  EXPECT_EQ(0u, ColorToRGB(0x800000FF));          // unknown system colour
}
