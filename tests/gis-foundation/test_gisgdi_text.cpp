// Text on the drawing surface: wrapping, alignment, rotation and halo.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <string>

#include "gisgdi_test_support.h"

using namespace gdi_test;

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

struct TextSurface {
  std::unique_ptr<TGIS_Bitmap> bitmap;
  std::unique_ptr<TGIS_GDI> gdi;

  explicit TextSurface(int width = 320, int height = 200, int ppi = 96) {
    bitmap = MakeBitmap(width, height, ppi);
    gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    gdi->Font().SetName("Arial");
    gdi->Font().SetSize(12);
    gdi->Font().SetStyle(0);
    gdi->Font().SetColor(kBlue);
  }

  // The rectangle the text measures to from a rectangle at (10, 20).
  TRect Measure(const std::string& text, int width, int alignment) {
    TRect r{10, 20, 10 + width, 20};
    gdi->DrawText(text, r, alignment, 0, 0, 0, false, false);
    return r;
  }
};

}  // namespace

TEST(GisGdiTextTest, ThreeWordsInANarrowBoxGiveThreeLines) {
  TextSurface s;
  const int wa = s.gdi->TextWidth("alpha");
  const int wb = s.gdi->TextWidth("beta");
  const int wc = s.gdi->TextWidth("gamma");
  const int widest = std::max({wa, wb, wc});
  const int limit = widest + 1;
  ASSERT_LT(limit, s.gdi->TextWidth("alpha beta"));
  ASSERT_LT(limit, s.gdi->TextWidth("beta gamma"));
  const int lh = s.gdi->TextHeight("alpha");
  for (int alignment : {GIS_TEXT_LEFT, GIS_TEXT_CENTER, GIS_TEXT_RIGHT}) {
    const TRect r = s.Measure("alpha beta gamma", limit, alignment);
    EXPECT_EQ(20 + 3 * lh, r.Bottom) << alignment;
    EXPECT_EQ(10 + widest, r.Right) << alignment;
  }
  // Measured as a single line the box is not a limit.
  const TRect one = s.Measure("alpha beta gamma", limit, GIS_TEXT_SINGLELINE);
  EXPECT_EQ(20 + lh, one.Bottom);
  EXPECT_EQ(10 + s.gdi->TextWidth("alpha beta gamma"), one.Right);
}

TEST(GisGdiTextTest, LineBreaksEndLines) {
  TextSurface s;
  const int lh = s.gdi->TextHeight("x");
  struct Case {
    const char* text;
    int lines;
    const char* widest;
  };
  const Case cases[] = {
      {"northern\r\nsouth", 2, "northern"},  // the line feed after the return starts no third line
      {"northern\rsouth", 2, "northern"},
      {"northern\nsouth", 2, "northern"},
      {"northern\n\nsouth", 3, "northern"},  // an empty line between
      {"\nsouth", 2, "south"},         // a leading line break gives an empty first line
      {"\r\n", 1, ""},
      {"north  \t south", 1, "north  \t south"},
  };
  for (const Case& c : cases)
    for (int alignment : {GIS_TEXT_LEFT, GIS_TEXT_CENTER, GIS_TEXT_RIGHT}) {
      const TRect r = s.Measure(c.text, 300, alignment);
      EXPECT_EQ(20 + c.lines * lh, r.Bottom) << c.text << " " << alignment;
      EXPECT_EQ(10 + s.gdi->TextWidth(c.widest), r.Right) << c.text << " " << alignment;
    }
}

TEST(GisGdiTextTest, EveryLineTakesAtLeastOneCharacter) {
  TextSurface s;
  const int lh = s.gdi->TextHeight("x");
  // A box narrower than one character: one character per line.
  const TRect narrow = s.Measure("abc", 1, GIS_TEXT_LEFT);
  EXPECT_EQ(20 + 3 * lh, narrow.Bottom);
  const int widestChar = std::max({s.gdi->TextWidth("a"), s.gdi->TextWidth("b"), s.gdi->TextWidth("c")});
  EXPECT_EQ(10 + widestChar, narrow.Right);
  const TRect empty = s.Measure("ab", 0, GIS_TEXT_CENTER);
  EXPECT_EQ(20 + 2 * lh, empty.Bottom);
  // A word longer than the box breaks before the first character that does not fit.
  const int four = s.gdi->TextWidth("nnnn");
  ASSERT_LT(four + 1, s.gdi->TextWidth("nnnnn"));
  const TRect broken = s.Measure("nnnnnnnn", four + 1, GIS_TEXT_LEFT);
  EXPECT_EQ(20 + 2 * lh, broken.Bottom);
  EXPECT_EQ(10 + four, broken.Right);
  // Drawing in a narrow box finishes too.
  TRect r{10, 20, 11, 190};
  s.gdi->DrawText("\nwrap me", r, GIS_TEXT_LEFT, 0, 0, 0, false, true);
  EXPECT_GT(CountInk(*s.bitmap, TRect{0, 0, 320, 200}), 0);
}

TEST(GisGdiTextTest, SingleLineDrawsTheFirstLineCutAtTheLastBlankThatFits) {
  TextSurface s;
  const int lh = s.gdi->TextHeight("x");
  const int two = s.gdi->TextWidth("one two");
  TRect r{10, 20, 10 + two + 4, 20 + 5 * lh};
  s.gdi->DrawText("one two three", r, GIS_TEXT_SINGLELINE, 0, 0, 0, false, true);
  const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
  EXPECT_GE(ink.Left, 10);
  EXPECT_LE(ink.Right, 10 + two + 1);
  EXPECT_GT(ink.Right, 10 + s.gdi->TextWidth("one ") );
  EXPECT_LE(ink.Bottom, 20 + lh);
  EXPECT_EQ(10, r.Left);  // drawing leaves the rectangle alone
  EXPECT_EQ(20 + 5 * lh, r.Bottom);
}

TEST(GisGdiTextTest, FollowingLineDrawsUpToTheFirstBreakWhateverTheBox) {
  TextSurface s;
  const int lh = s.gdi->TextHeight("x");
  TRect r{10, 20, 15, 22};
  s.gdi->DrawText("one two three\nfour", r, GIS_TEXT_FOLLOW, 0, 0, 0, false, true);
  const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
  EXPECT_NEAR(10 + s.gdi->TextWidth("one two three"), ink.Right, 2);
  EXPECT_LE(ink.Bottom, 20 + lh);
}

TEST(GisGdiTextTest, ABoxLowerThanALineDrawsNothing) {
  for (int alignment : {GIS_TEXT_SINGLELINE, GIS_TEXT_LEFT, GIS_TEXT_CENTER, GIS_TEXT_RIGHT}) {
    TextSurface s;
    const int lh = s.gdi->TextHeight("x");
    TRect r{10, 20, 300, 20 + lh - 1};
    s.gdi->DrawText("text", r, alignment, 0, 0, 0, false, true);
    EXPECT_EQ(0, CountInk(*s.bitmap, TRect{0, 0, 320, 200})) << alignment;
  }
}

TEST(GisGdiTextTest, LinesAreAlignedInTheBox) {
  struct Case {
    int alignment;
    double expectedCentre;  // of the ink, for a box from 10 to 210
  };
  for (const Case& c : {Case{GIS_TEXT_LEFT, -1}, Case{GIS_TEXT_CENTER, 110}, Case{GIS_TEXT_RIGHT, -2}}) {
    TextSurface s;
    const int w = s.gdi->TextWidth("HH");
    TRect r{10, 20, 210, 120};
    s.gdi->DrawText("HH", r, c.alignment, 0, 0, 0, false, true);
    const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
    const double centre = (ink.Left + ink.Right) / 2.0;
    const double expected = c.alignment == GIS_TEXT_LEFT    ? 10 + w / 2.0
                            : c.alignment == GIS_TEXT_CENTER ? c.expectedCentre
                                                             : 210 - w / 2.0;
    EXPECT_NEAR(expected, centre, 3) << c.alignment;
  }
}

TEST(GisGdiTextTest, QuarterTurnRunsDownwards) {
  TextSurface s;
  const int w = s.gdi->TextWidth("Hello");
  const int lh = s.gdi->TextHeight("Hello");
  TRect r{150, 10, 400, 100};
  s.gdi->DrawText("Hello", r, GIS_TEXT_FOLLOW, 0, 0, M_PI / 2, false, true);
  EXPECT_EQ(-900, s.gdi->Font().GetAngle());
  const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
  EXPECT_LE(ink.Right, 151);
  EXPECT_GE(ink.Left, 150 - lh - 1);
  EXPECT_GE(ink.Top, 9);
  EXPECT_NEAR(w, ink.Bottom - 10, 3);
  EXPECT_GT(ink.Bottom - ink.Top, 2 * (ink.Right - ink.Left));
}

TEST(GisGdiTextTest, HaloScalesWithTheResolution) {
  struct Case {
    int ppi;
    int penWidth;
  };
  for (const Case& c : {Case{96, 3}, Case{120, 3}, Case{300, 9}}) {
    TextSurface s(320, 200, c.ppi);
    s.gdi->Pen().SetColor(kRed);
    s.gdi->Pen().SetWidth(1);
    TRect r{20, 20, 300, 190};
    s.gdi->DrawText("Halo", r, GIS_TEXT_LEFT, 0, 0, 0, true, true);
    EXPECT_EQ(c.penWidth, s.gdi->Pen().GetWidth()) << c.ppi;
    EXPECT_EQ(psSolid, s.gdi->Pen().GetStyle());
    const int red = CountNear(*s.bitmap, TRect{0, 0, 320, 200}, kRed, 40);
    const int blue = CountNear(*s.bitmap, TRect{0, 0, 320, 200}, kBlue, 40);
    EXPECT_GT(red, blue / 2) << c.ppi;
    EXPECT_GT(blue, 20) << c.ppi;
    // The halo surrounds the letters: a red pixel left of the first stroke.
    const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
    EXPECT_EQ(0, CountNear(*s.bitmap, TRect{ink.Left, ink.Top, ink.Left + 1, ink.Bottom}, kBlue, 40)) << c.ppi;
  }
  // Measuring draws no halo and leaves the pen.
  TextSurface s;
  s.gdi->Pen().SetWidth(1);
  TRect r{20, 20, 300, 190};
  s.gdi->DrawText("Halo", r, GIS_TEXT_LEFT, 0, 0, 0, true, false);
  EXPECT_EQ(1, s.gdi->Pen().GetWidth());
  EXPECT_EQ(0, CountInk(*s.bitmap, TRect{0, 0, 320, 200}));
}

// A halo is the text's glyph outlines stroked with the three-pixel pen, under
// the text: the same pixels wherever the text goes, also when it is written
// again elsewhere and when it reaches past the picture's edges, on the
// 32-bit pictures of bitmaps and the 24-bit one of the map window's cache.
TEST(GisGdiTextTest, HaloIsTheStrokeOfTheGlyphOutlinesWhereverTheTextGoes) {
  const std::string text = "Halo 42, Wg";
  const TPoint places[] = {{20, 20}, {137, 91}, {20, 20}, {-9, 150}, {250, -6}, {291, 187}, {3, 60}};
  for (const QImage::Format format :
       {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_RGB32})
  for (const TPoint& at : places) {
    TextSurface s;
    s.gdi.reset();
    s.bitmap->Image() = s.bitmap->Image().convertToFormat(format);
    s.gdi = TGIS_GDI::CreateOnBitmap(*s.bitmap);
    s.gdi->Font().SetName("Arial");
    s.gdi->Font().SetSize(12);
    s.gdi->Font().SetStyle(0);
    s.gdi->Font().SetColor(kBlue);
    s.gdi->Pen().SetColor(kRed);
    TRect r{at.X, at.Y, at.X + 300, at.Y + 100};
    s.gdi->DrawText(text, r, GIS_TEXT_SINGLELINE, 0, 0, 0, true, true);

    // The same, drawn straight with the painter's font and hints.
    QPainter* drawn = s.gdi->GetHandle();
    ASSERT_NE(drawn, nullptr);
    const QFont font = drawn->font();
    const QPainter::RenderHints hints = drawn->renderHints();
    QImage expected(s.bitmap->Width(), s.bitmap->Height(), format);
    expected.fill(Qt::white);
    expected.setDotsPerMeterX(s.bitmap->Image().dotsPerMeterX());
    expected.setDotsPerMeterY(s.bitmap->Image().dotsPerMeterY());
    {
      QPainter e(&expected);
      e.setRenderHints(hints);
      const QPointF base(at.X, at.Y + QFontMetrics(font, &expected).ascent());
      QPainterPath outlines;
      outlines.addText(base, font, QString::fromStdString(text));
      e.strokePath(outlines, QPen(QBrush(QColor(255, 0, 0)), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      e.setFont(font);
      e.setPen(QColor(0, 0, 255));
      e.drawText(base, QString::fromStdString(text));
    }
    s.gdi.reset();
    const QImage got = s.bitmap->Image();
    ASSERT_EQ(got.format(), format);
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) differing += got.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0) << "at " << at.X << ", " << at.Y << " in format " << format;
    EXPECT_GT(CountNear(*s.bitmap, TRect{0, 0, 320, 200}, kRed, 40), 20) << "at " << at.X << ", " << at.Y;
  }
}

// Halos one surface kept serve another that takes them over (the label
// buffer is made anew for every paint): the same pixels as a surface that
// strokes them itself, also at another resolution, in another pen colour or
// with another text.
TEST(GisGdiTextTest, HalosTakenOverFromAnotherSurfaceDrawTheSamePixels) {
  const auto draw = [](TextSurface& s, const std::string& text, TColor pen) {
    s.gdi->Pen().SetColor(pen);
    TRect r{15, 30, 315, 130};
    s.gdi->DrawText(text, r, GIS_TEXT_SINGLELINE, 0, 0, 0, true, true);
  };
  const struct {
    int ppi;
    TColor pen;
    const char* text;
  } cases[] = {{96, kRed, "Halo 42, Wg"}, {192, kRed, "Halo 42, Wg"}, {96, 0x00FF00, "Halo 42, Wg"},
               {96, kRed, "Other text"}};
  for (const auto& c : cases) {
    TextSurface first(320, 200, 96);
    draw(first, "Halo 42, Wg", kRed);
    TextSurface taking(320, 200, c.ppi);
    taking.gdi->TakeTextCacheOf(*first.gdi);
    draw(taking, c.text, c.pen);
    draw(taking, c.text, c.pen);  // again, from what it now keeps
    TextSurface own(320, 200, c.ppi);
    draw(own, c.text, c.pen);
    draw(own, c.text, c.pen);
    taking.gdi.reset();
    own.gdi.reset();
    EXPECT_TRUE(taking.bitmap->Image() == own.bitmap->Image()) << c.ppi << " " << c.text;
    EXPECT_GT(CountNear(*own.bitmap, TRect{0, 0, 320, 200}, c.pen, 40), 20) << c.ppi << " " << c.text;
  }
}

TEST(GisGdiTextTest, TextOutFillsTheBackgroundWithTheBrushColourWhenOpaque) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    TextSurface s;
    s.gdi->Brush().SetColor(0x00FF00);
    s.gdi->SetBkMode(mode);
    s.gdi->TextOut(10, 10, "M i");
    const int green = CountNear(*s.bitmap, TRect{0, 0, 320, 200}, 0x00FF00);
    if (mode == OPAQUE)
      EXPECT_GT(green, s.gdi->TextWidth("M i") * s.gdi->TextHeight("M") / 3);
    else
      EXPECT_EQ(0, green);
    EXPECT_GT(CountNear(*s.bitmap, TRect{0, 0, 320, 200}, kBlue, 40), 10);
    const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
    EXPECT_GE(ink.Left, 10);
    EXPECT_GE(ink.Top, 10);
  }
}

TEST(GisGdiTextTest, BottomAlignedTextSitsAboveTheReferencePoint) {
  TextSurface s;
  s.gdi->SetBkMode(TRANSPARENT);
  s.gdi->SetTextAlign(TA_BOTTOM | TA_LEFT);
  s.gdi->TextOut(20, 100, "Hg");
  const TRect ink = InkBox(*s.bitmap, TRect{0, 0, 320, 200});
  EXPECT_LE(ink.Bottom, 101);
  EXPECT_GE(ink.Bottom, 100 - 2);
  EXPECT_GE(ink.Top, 100 - s.gdi->TextHeight("Hg") - 1);
}
