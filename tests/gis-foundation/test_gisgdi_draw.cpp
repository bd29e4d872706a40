// The drawing surface on off-screen images: shapes, fills, raster operations,
// regions, clipping, transforms, pictures and the other targets.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "Assert.h"
#include "gisgdi_test_support.h"

using namespace gdi_test;

namespace {

// TColor keeps red in the low byte and blue in the high one, the reverse of a written RGB value;
// the yellow ground later (QColor 255,255,0 as 0x00FFFF) and the green stamp pixel read back as
// kGreen bear this out.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;

// A shape outline followed by its hole, wound the other way, as one polygon.
std::vector<TPoint> SquareWithHole() {
  // The outer square runs one way round and the hole the other, each ring returning to its first
  // point. The closing edge from (30,30) back to (10,10) is then crossed in both directions and
  // cancels. Under ALTERNATE the hole is crossed twice; under WINDING its +1 and -1 sum to zero,
  // so it stays empty in both fill modes.
  return {{10, 10}, {90, 10}, {90, 90}, {10, 90}, {10, 10},
          {30, 30}, {30, 70}, {70, 70}, {70, 30}, {30, 30}};
}

}  // namespace

TEST(GisGdiDrawTest, PolygonWithAHoleLeavesTheHoleUnpainted) {
  for (int mode : {ALTERNATE, WINDING}) {
    auto bitmap = MakeBitmap(100, 100);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    gdi->SetPolyFillMode(mode);
    // Solid blue brush with a clear pen, so only the fill reaches the pixels and the probes see no
    // outline colour along the edges.
    gdi->PrepareBrush(kBlue, nullptr, bsSolid);
    gdi->Pen().SetStyle(psClear);
    const auto points = SquareWithHole();
    gdi->PolygonArray(points);
    EXPECT_TRUE(Near(At(*bitmap, 20, 20), kBlue)) << mode;
    EXPECT_TRUE(Near(At(*bitmap, 80, 50), kBlue)) << mode;
    EXPECT_TRUE(Near(At(*bitmap, 50, 50), kWhite)) << mode;
    // The hole spans 30..70; counting only 32..68 keeps a two-pixel margin off its edges, so stray
    // edge pixels cannot make the count non-zero.
    EXPECT_EQ(0, CountNear(*bitmap, TRect{32, 32, 68, 68}, kBlue)) << mode;
    // (95,95) lies outside the outer square, so nothing beyond the shape is painted either.
    EXPECT_TRUE(Near(At(*bitmap, 95, 95), kWhite)) << mode;
  }
}

TEST(GisGdiDrawTest, HatchesRunTheirWay) {
  struct Case {
    TBrushStyle style;
    // For each hatch, (dx1,dy1) steps along a line and (dx2,dy2) steps to a pixel that must lie
    // between lines.
    int dx1, dy1;  // the next pixel of a hatch line
    int dx2, dy2;  // a pixel beside the line
  };
  const Case cases[] = {
      {bsHorizontal, 1, 0, 0, 1},
      {bsVertical, 0, 1, 1, 0},
      {bsFDiagonal, 1, 1, 1, -1},
      {bsBDiagonal, 1, -1, 1, 1},
  };
  for (const Case& c : cases) {
    auto bitmap = MakeBitmap(40, 40);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    // A transparent background leaves the gaps between hatch lines white, so only the hatch itself
    // is counted as red.
    gdi->SetBkMode(TRANSPARENT);
    gdi->PrepareBrush(kRed, nullptr, c.style);
    gdi->FillRect(TRect{0, 0, 40, 40});
    int along = 0, beside = 0, painted = 0;
    // Sampling only 8..31 keeps every neighbour probe (offsets of at most 1) inside the 40 by 40
    // image and away from its border.
    for (int y = 8; y < 32; ++y)
      for (int x = 8; x < 32; ++x) {
        if (!Near(At(*bitmap, x, y), kRed)) continue;
        ++painted;
        // Every painted pixel must have a painted next pixel along the line, so equality with
        // painted means the lines run unbroken in that direction.
        along += Near(At(*bitmap, x + c.dx1, y + c.dy1), kRed);
        // No painted pixel may have a painted neighbour across the line: the lines are one pixel
        // thick and never touch.
        beside += Near(At(*bitmap, x + c.dx2, y + c.dy2), kRed);
      }
    // One pixel in eight along each line: a line every 8 pixels.
    EXPECT_NEAR(painted, 24 * 24 / 8, 24) << int(c.style);
    EXPECT_EQ(painted, along) << int(c.style);
    EXPECT_EQ(0, beside) << int(c.style);
  }
}

TEST(GisGdiDrawTest, HatchKeepsItsPhaseWhenTheOriginMovesWithTheMap) {
  auto bitmap = MakeBitmap(120, 60);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->PrepareBrush(kRed, nullptr, bsDiagCross);
  gdi->Pen().SetStyle(psClear);
  // With the origin at (0,0) for the first square, the second square can be compared against it
  // after both origin and square move by the same offset.
  gdi->SetBrushOrigin(0, 0);
  gdi->Rectangle(0, 0, 41, 41);
  // The map moved by (61, 13): the origin moves with it.
  const TPoint previous = gdi->SetBrushOrigin(61, 13);
  EXPECT_EQ(0, previous.X);
  gdi->Rectangle(61, 13, 102, 54);
  // Counts pixels in the 40 by 40 corner whose red/not-red state differs from the pixel (ox,oy)
  // away. Zero means the two hatches are in the same phase.
  auto differing = [&](int ox, int oy) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        n += Near(At(*bitmap, x, y), kRed) != Near(At(*bitmap, x + ox, y + oy), kRed);
    return n;
  };
  // Up to 4 differing pixels are allowed; otherwise both squares must carry the same pattern.
  EXPECT_LE(differing(61, 13), 4);

  // Without moving the origin the pattern would slip.
  auto still = MakeBitmap(120, 60);
  // A fresh surface keeps its default brush origin while drawing the same square at (61,13), so
  // its hatch is compared against the first square of the moved-origin surface.
  auto other = TGIS_GDI::CreateOnBitmap(*still);
  other->PrepareBrush(kRed, nullptr, bsDiagCross);
  other->Pen().SetStyle(psClear);
  other->Rectangle(61, 13, 102, 54);
  int slipped = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      slipped += Near(At(*bitmap, x, y), kRed) != Near(At(*still, x + 61, y + 13), kRed);
  // More than 200 of the 1600 compared pixels must differ, showing the hatch is tied to the origin
  // and not to the shape.
  EXPECT_GT(slipped, 200);
}

TEST(GisGdiDrawTest, PenModesCombinePenAndScreenBitwise) {
  // d is the colour already on the screen and p the pen; each expected value below is the bitwise
  // formula of its mode on these two.
  const TColor d = 0x0F33CC;
  const TColor p = 0x5A5A0F;
  struct Case {
    TPenMode mode;
    TColor expected;
  };
  // Example: pmXor gives 0x5A5A0F ^ 0x0F33CC = 0x5569C3, byte by byte 5A^0F=55, 5A^33=69,
  // 0F^CC=C3.
  const Case cases[] = {
      {pmBlack, 0},           {pmWhite, 0xFFFFFF},          {pmNop, d},
      {pmNot, ~d},            {pmCopy, p},                  {pmNotCopy, ~p},
      {pmMergePenNot, p | ~d}, {pmMaskPenNot, p & ~d},      {pmMergeNotPen, ~p | d},
      {pmMaskNotPen, ~p & d}, {pmMerge, p | d},             {pmNotMerge, ~(p | d)},
      {pmMask, p & d},        {pmNotMask, ~(p & d)},        {pmXor, p ^ d},
      {pmNotXor, ~(p ^ d)},
  };
  for (const Case& c : cases) {
    auto bitmap = MakeBitmap(20, 5);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    // The whole strip is filled with d first, so the line at y 2 combines the pen with a known
    // screen colour.
    gdi->PrepareBrush(d, nullptr, bsSolid);
    gdi->FillRect(TRect{0, 0, 20, 5});
    gdi->Pen().SetColor(p);
    gdi->Pen().SetMode(c.mode);
    const TPoint line[2] = {{2, 2}, {18, 2}};
    gdi->Polyline(line, 2);
    // The ~ of a 32-bit TColor also sets the top byte, so the expected value is masked to 24 bits;
    // tolerance 0 demands the exact bitwise result.
    EXPECT_TRUE(Near(At(*bitmap, 10, 2), c.expected & 0xFFFFFF, 0))
        << "mode " << int(c.mode) << " got " << std::hex << At(*bitmap, 10, 2);
    // Row 0 lies off the one-pixel line at y 2 and must keep d, so the mode only touches the
    // line's pixels.
    EXPECT_TRUE(Near(At(*bitmap, 10, 0), d, 0)) << int(c.mode);
  }
}

TEST(GisGdiDrawTest, XorBandsDrawnTwiceRestoreTheImage) {
  auto bitmap = MakeBitmap(80, 60);
  QImage& image = bitmap->Image();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 3, y * 4, (x * y) & 0xFF));
  const QImage before = image.copy();
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  // PrepareRubberBand is called before SetXorColor so the XOR colour goes into the rubber-band
  // setup; DrawXorRectangle and DrawXorLine follow.
  gdi->PrepareRubberBand();
  gdi->SetXorColor(0x3C5A7E);

  auto differing = [&]() {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) != (before.pixel(x, y) & 0xFFFFFF);
    return n;
  };
  gdi->DrawXorRectangle(10, 8, 60, 50);
  EXPECT_GT(differing(), 40);
  // Once the XOR rectangle is drawn, the pen's mode is back to pmCopy, so later ordinary drawing
  // is not XORed.
  EXPECT_EQ(pmCopy, gdi->Pen().GetMode());
  // XORing the same pixels again undoes the first pass, so no pixel may differ from the copy taken
  // before.
  gdi->DrawXorRectangle(10, 8, 60, 50);
  EXPECT_EQ(0, differing());

  gdi->DrawXorLine(5, 5, 70, 40);
  EXPECT_GT(differing(), 10);
  gdi->DrawXorLine(5, 5, 70, 40);
  EXPECT_EQ(0, differing());

  gdi->DrawNotRectangle(20, 20, 40, 40);
  int inverted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb now = image.pixel(x, y) & 0xFFFFFF;
      if (now == (before.pixel(x, y) & 0xFFFFFF)) continue;
      // Each pixel DrawNotRectangle changes must become the bitwise complement of its original
      // colour, masked to 24 bits.
      EXPECT_EQ(~before.pixel(x, y) & 0xFFFFFF, now) << x << "," << y;
      ++inverted;
    }
  EXPECT_GT(inverted, 20);
  // Inverting twice restores every pixel, so the image again equals the saved copy.
  gdi->DrawNotRectangle(20, 20, 40, 40);
  EXPECT_EQ(0, differing());
}

TEST(GisGdiDrawTest, RectanglesAndEllipsesLeaveOutTheirRightAndBottomEdge) {
  auto bitmap = MakeBitmap(40, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  // A near-black pen (0x010101) is used and probed for the outline.
  gdi->Pen().SetColor(0x010101);
  gdi->PrepareBrush(kGreen, nullptr, bsSolid);
  // As with Windows GDI, Rectangle(10,10,20,20) covers pixels 10..19: the outline sits on 10 and
  // 19, and column and row 20 stay white.
  gdi->Rectangle(10, 10, 20, 20);
  EXPECT_TRUE(Near(At(*bitmap, 10, 10), 0x010101));
  EXPECT_TRUE(Near(At(*bitmap, 19, 19), 0x010101));
  EXPECT_TRUE(Near(At(*bitmap, 15, 15), kGreen));
  EXPECT_TRUE(Near(At(*bitmap, 20, 15), kWhite));
  EXPECT_TRUE(Near(At(*bitmap, 15, 20), kWhite));
  const TRect ink = InkBox(*bitmap, TRect{0, 0, 40, 40});
  EXPECT_EQ(10, ink.Left);
  // InkBox reports Right 20 while pixel 20 is white, so its right bound is one past the last inked
  // pixel.
  EXPECT_EQ(20, ink.Right);

  auto round = MakeBitmap(40, 40);
  auto g2 = TGIS_GDI::CreateOnBitmap(*round);
  g2->PrepareBrush(kGreen, nullptr, bsSolid);
  // The ellipse fills its 40 by 20 box to within a pixel, and the box corner (1,1) stays outside
  // the curve.
  g2->Ellipse(0, 0, 40, 20);
  const TRect box = InkBox(*round, TRect{0, 0, 40, 40});
  EXPECT_NEAR(0, box.Left, 1);
  EXPECT_NEAR(40, box.Right, 1);
  EXPECT_NEAR(20, box.Bottom, 1);
  EXPECT_TRUE(Near(At(*round, 20, 10), kGreen));
  EXPECT_TRUE(Near(At(*round, 1, 1), kWhite));
}

TEST(GisGdiDrawTest, PieRunsCounterClockwiseBetweenRadials) {
  auto bitmap = MakeBitmap(40, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->PrepareBrush(kRed, nullptr, bsSolid);
  gdi->Pen().SetStyle(psClear);
  // From three o'clock to twelve o'clock: the upper right quarter.
  gdi->Pie(0, 0, 40, 40, 40, 20, 20, 0);
  // Each probe lies inside one quarter of the disc, 8 pixels from the centre along both axes.
  EXPECT_TRUE(Near(At(*bitmap, 28, 12), kRed));
  EXPECT_TRUE(Near(At(*bitmap, 12, 12), kWhite));
  EXPECT_TRUE(Near(At(*bitmap, 12, 28), kWhite));
  EXPECT_TRUE(Near(At(*bitmap, 28, 28), kWhite));

  // Twelve o'clock to three o'clock: the other three quarters.
  auto rest = MakeBitmap(40, 40);
  auto g2 = TGIS_GDI::CreateOnBitmap(*rest);
  g2->PrepareBrush(kRed, nullptr, bsSolid);
  g2->Pen().SetStyle(psClear);
  // Swapping the radials runs counterclockwise from twelve round to three, covering the other
  // three quarters and leaving the upper right one white.
  g2->Pie(0, 0, 40, 40, 20, 0, 40, 20);
  EXPECT_TRUE(Near(At(*rest, 28, 12), kWhite));
  EXPECT_TRUE(Near(At(*rest, 12, 12), kRed));
  EXPECT_TRUE(Near(At(*rest, 28, 28), kRed));

  // The same radial twice: the whole ellipse.
  auto whole = MakeBitmap(40, 40);
  auto g3 = TGIS_GDI::CreateOnBitmap(*whole);
  g3->PrepareBrush(kRed, nullptr, bsSolid);
  // Equal start and end radials give the whole ellipse rather than an empty slice; the default pen
  // is kept here.
  g3->Pie(0, 0, 40, 40, 20, 0, 20, 0);
  EXPECT_TRUE(Near(At(*whole, 12, 28), kRed));
  EXPECT_TRUE(Near(At(*whole, 28, 12), kRed));
}

TEST(GisGdiDrawTest, PolyPolylineDrawsSeparateLines) {
  auto bitmap = MakeBitmap(40, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->Pen().SetColor(kBlue);
  const TPoint points[4] = {{2, 5}, {15, 5}, {25, 5}, {38, 5}};
  // Each entry in parts is the point count of one polyline, so the four points form two separate
  // 2-point lines.
  const int parts[2] = {2, 2};
  gdi->PolyPolyline(points, parts, 2);
  EXPECT_TRUE(Near(At(*bitmap, 8, 5), kBlue));
  EXPECT_TRUE(Near(At(*bitmap, 30, 5), kBlue));
  // x 20 lies between the end of the first line (15) and the start of the second (25): the parts
  // are not joined.
  EXPECT_TRUE(Near(At(*bitmap, 20, 5), kWhite));
}

TEST(GisGdiDrawTest, FillRectHatchLeavesTheBackgroundAndSolidFillsAll) {
  auto bitmap = MakeBitmap(24, 24);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->PrepareBrush(kRed, nullptr, bsHorizontal);
  gdi->FillRect(TRect{0, 0, 24, 24});
  const int red = CountNear(*bitmap, TRect{0, 0, 24, 24}, kRed);
  // Every pixel must be either the hatch red or the untouched white, so the hatch is drawn with no
  // blended colours.
  EXPECT_EQ(24 * 24, red + CountNear(*bitmap, TRect{0, 0, 24, 24}, kWhite));
  // A horizontal hatch with a line every 8 rows gives 24/8 = 3 lines of 24 pixels, 72 red, with a
  // tolerance of 24.
  EXPECT_NEAR(24 * 3, red, 24);
  gdi->PrepareBrush(kGreen, nullptr, bsSolid);
  gdi->FillRect(TRect{4, 4, 12, 12});
  // FillRect excludes the right and bottom edge: 4..12 covers 8 by 8 = 64 pixels.
  EXPECT_EQ(64, CountNear(*bitmap, TRect{0, 0, 24, 24}, kGreen));
  gdi->PrepareBrush(kBlue, nullptr, bsSolid);
  gdi->FrameRect(TRect{14, 14, 24, 24});
  // FrameRect draws only the one-pixel border of 14..24: a 10 by 10 square has 4*10-4 = 36 border
  // pixels.
  EXPECT_EQ(36, CountNear(*bitmap, TRect{0, 0, 24, 24}, kBlue));
}

TEST(GisGdiDrawTest, ToolPreparationsSetThePen) {
  auto bitmap = MakeBitmap(4, 4);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  struct Case {
    int width, outline;
    std::uint32_t type, cap;
    TPenStyle style;
  };
  // Width 1 gives a cosmetic flat-capped pen in the asked style; width 3 with outline 1 gives a
  // geometric square-capped one; width 0 gives a clear pen. In every case the pen carries a
  // hatched brush from bsCross.
  const Case cases[] = {
      {1, 0, PS_COSMETIC, PS_ENDCAP_FLAT, psDash},
      {3, 1, PS_GEOMETRIC, PS_ENDCAP_SQUARE, psDash},
      {0, 0, PS_GEOMETRIC, PS_ENDCAP_FLAT, psClear},
  };
  for (const Case& c : cases) {
    gdi->PrepareLinePen(0x00FF00, psDash, nullptr, bsCross, c.width, c.outline, false);
    EXPECT_EQ(c.type, gdi->Pen().GetPenType()) << c.width;
    EXPECT_EQ(c.cap, gdi->Pen().GetEndCap()) << c.width;
    EXPECT_EQ(c.style, gdi->Pen().GetStyle()) << c.width;
    EXPECT_EQ(BS_HATCHED, gdi->Pen().GetBrush().Style);
    EXPECT_EQ(4u, gdi->Pen().GetBrush().Hatch);
  }
  // With the last flag set, the line pen's brush is solid even though bsCross is passed, and a
  // system colour value is resolved to a plain colour.
  gdi->PrepareLinePen(0x80000005, psSolid, nullptr, bsCross, 2, 0, true);
  EXPECT_EQ(BS_SOLID, gdi->Pen().GetBrush().Style);
  EXPECT_EQ(0xFFFFFFu, gdi->Pen().GetBrush().Color);  // the system colour resolved
  gdi->PrepareOutlinePen(0x123456, psSolid, nullptr, bsSolid, 4, false);
  EXPECT_EQ(0x123456u, gdi->Pen().GetColor());
  EXPECT_EQ(PS_ENDCAP_FLAT, gdi->Pen().GetEndCap());
  gdi->PrepareSymbolPen(0x654321, 1, false);
  EXPECT_EQ(psClear, gdi->Pen().GetStyle());
  EXPECT_EQ(PS_COSMETIC, gdi->Pen().GetPenType());

  // A colour of 0 is rejected by each preparation with EAssertionFailed.
  EXPECT_THROW(gdi->PrepareLinePen(0, psSolid, nullptr, bsSolid, 1, 0, false), EAssertionFailed);
  EXPECT_THROW(gdi->PrepareOutlinePen(0, psSolid, nullptr, bsSolid, 1, false), EAssertionFailed);
  EXPECT_THROW(gdi->PrepareSymbolPen(0, 1, true), EAssertionFailed);
  EXPECT_THROW(gdi->PrepareBrush(0, nullptr, bsSolid), EAssertionFailed);
}

TEST(GisGdiDrawTest, WideGeometricLinesHaveFlatOrSquareEnds) {
  for (bool square : {false, true}) {
    auto bitmap = MakeBitmap(60, 20);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    // Width 6 with outline 0 gives flat ends; outline 1 gives square ends (as the cases above show
    // for width 3).
    gdi->PrepareLinePen(kRed, psSolid, nullptr, bsSolid, 6, square ? 1 : 0, false);
    const TPoint line[2] = {{20, 10}, {40, 10}};
    gdi->PolylineExt(line, 0, 2);
    const TRect ink = InkBox(*bitmap, TRect{0, 0, 60, 20});
    // Flat ends stop at the endpoints 20 and 40; square ends reach half the width, 3 pixels,
    // beyond them: 17 and 43.
    EXPECT_NEAR(square ? 17 : 20, ink.Left, 1) << square;
    EXPECT_NEAR(square ? 43 : 40, ink.Right, 1) << square;
    // The thickness across the line is the pen width, 6 pixels, within one pixel.
    EXPECT_NEAR(6, ink.Bottom - ink.Top, 1) << square;
  }
}

TEST(GisGdiDrawTest, RegionsCombineAndCollectSelections) {
  auto bitmap = MakeBitmap(100, 100);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  // Deleting a null region reports -1 instead of throwing.
  EXPECT_EQ(-1, gdi->DeleteRegion(nullptr));

  TGIS_Region a = gdi->CreateRectRegion(0, 0, 50, 50);
  TGIS_Region b = gdi->CreateRectRegion(25, 25, 75, 75);
  TGIS_Region r = gdi->CreateRectRegion(0, 0, 0, 0);
  // The union of two overlapping squares is not a rectangle, so it is COMPLEXREGION; its box still
  // spans 0..75.
  EXPECT_EQ(COMPLEXREGION, gdi->CombineRegions(r, a, b, RGN_OR));
  TRect box;
  gdi->GetRegionBox(r, box);
  EXPECT_EQ(0, box.Left);
  EXPECT_EQ(75, box.Right);
  // The intersection of 0..50 and 25..75 is the square 25..50, a single rectangle, hence
  // SIMPLEREGION.
  EXPECT_EQ(SIMPLEREGION, gdi->CombineRegions(r, a, b, RGN_AND));
  gdi->GetRegionBox(r, box);
  EXPECT_EQ(25, box.Left);
  EXPECT_EQ(50, box.Bottom);
  // A region minus itself is empty: NULLREGION.
  EXPECT_EQ(NULLREGION, gdi->CombineRegions(r, a, a, RGN_DIFF));

  // Without the area flag and with outlines off nothing is collected.
  gdi->AddSelectionRegion(false, a, false);
  EXPECT_EQ(nullptr, gdi->GetSelectionOutlineRegion());
  EXPECT_EQ(nullptr, gdi->GetSelectionRegion());
  gdi->AddSelectionRegion(true, a, false);
  ASSERT_NE(nullptr, gdi->GetSelectionOutlineRegion());
  // Area regions accumulate: a then b gives a selection whose box reaches b's bottom, 75.
  gdi->AddSelectionRegion(false, a, true);
  gdi->AddSelectionRegion(false, b, true);
  gdi->GetRegionBox(gdi->GetSelectionRegion(), box);
  EXPECT_EQ(75, box.Bottom);

  // The region of a recorded path: a polygon with a hole, nothing drawn meanwhile.
  gdi->BeginPath();
  const auto points = SquareWithHole();
  // Between BeginPath and EndPath the polygon is only recorded; the CountInk check below confirms
  // nothing reached the pixels.
  gdi->PolygonArray(points);
  gdi->EndPath();
  TGIS_Region path = gdi->PathToRegion();
  ASSERT_NE(nullptr, path);
  EXPECT_EQ(COMPLEXREGION, gdi->GetRegionBox(path, box));
  EXPECT_EQ(10, box.Left);
  EXPECT_EQ(90, box.Right);
  TGIS_Region hole = gdi->CreateRectRegion(40, 40, 60, 60);
  // The box 40..60 lies wholly inside the hole 30..70, so its intersection with the path region is
  // empty: the hole survived the conversion.
  EXPECT_EQ(NULLREGION, gdi->CombineRegions(r, path, hole, RGN_AND));
  EXPECT_EQ(0, CountInk(*bitmap, TRect{0, 0, 100, 100}));

  // A path given to the selection is used up and released.
  gdi->BeginPath();
  gdi->Rectangle(80, 80, 100, 100);
  gdi->EndPath();
  // A null region with the area flag takes the recorded path as the area; PathToRegion afterwards
  // returns nullptr because the path was used up.
  gdi->AddSelectionRegion(false, nullptr, true);
  gdi->GetRegionBox(gdi->GetSelectionRegion(), box);
  EXPECT_EQ(100, box.Right);
  EXPECT_EQ(nullptr, gdi->PathToRegion());

  // Each successful delete returns 1; deleting a again is an assertion failure, so every region is
  // deleted exactly once.
  for (TGIS_Region x : {a, b, r, path, hole}) EXPECT_EQ(1, gdi->DeleteRegion(x));
  EXPECT_THROW(gdi->DeleteRegion(a), EAssertionFailed);
  // ClearSelectionRegions drops the collected area, after which GetSelectionRegion is null again.
  gdi->ClearSelectionRegions();
  EXPECT_EQ(nullptr, gdi->GetSelectionRegion());
}

TEST(GisGdiDrawTest, ClippingLimitsDrawing) {
  auto bitmap = MakeBitmap(100, 60);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  TRect box;
  // With no clip selected, the clip box is the whole 100 by 60 surface.
  gdi->GetClipBox(box);
  EXPECT_EQ(100, box.Right);
  EXPECT_EQ(60, box.Bottom);
  TGIS_Region left = gdi->CreateRectRegion(0, 0, 50, 60);
  gdi->SelectClipRegion(left);
  // Intersecting the left-half region 0..50 with 10..100 leaves 10..50, the only band the fill
  // below may paint.
  gdi->IntersectClipRect(10, 0, 100, 60);
  gdi->GetClipBox(box);
  EXPECT_EQ(10, box.Left);
  EXPECT_EQ(50, box.Right);
  gdi->PrepareBrush(kRed, nullptr, bsSolid);
  gdi->FillRect(TRect{0, 0, 100, 60});
  EXPECT_TRUE(Near(At(*bitmap, 30, 30), kRed));
  EXPECT_TRUE(Near(At(*bitmap, 5, 30), kWhite));
  EXPECT_TRUE(Near(At(*bitmap, 60, 30), kWhite));
  // Selecting a null region removes the clip, so the second fill reaches x 60.
  gdi->SelectClipRegion(nullptr);
  gdi->FillRect(TRect{0, 0, 100, 60});
  EXPECT_TRUE(Near(At(*bitmap, 60, 30), kRed));
  gdi->DeleteRegion(left);
}

TEST(GisGdiDrawTest, WorldTransformNeedsTheAdvancedMode) {
  auto bitmap = MakeBitmap(60, 30);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  TXForm shift;
  shift.eDx = 30;
  // In the default GM_COMPATIBLE mode SetWorldTransform fails; SetGraphicsMode returns the
  // previous mode.
  EXPECT_FALSE(gdi->SetWorldTransform(shift));
  EXPECT_EQ(GM_COMPATIBLE, gdi->SetGraphicsMode(GM_ADVANCED));
  EXPECT_TRUE(gdi->SetWorldTransform(shift));
  TXForm scale;
  scale.eM11 = 2;
  // Left-multiplying by a scale applies it before the existing shift: x' = 2x + 30, so eM11 is 2
  // and eDx stays 30.
  EXPECT_TRUE(gdi->ModifyWorldTransform(scale, MWT_LEFTMULTIPLY));  // scaled first, then shifted
  TXForm now;
  gdi->GetWorldTransform(now);
  EXPECT_DOUBLE_EQ(2, now.eM11);
  EXPECT_DOUBLE_EQ(30, now.eDx);
  gdi->PrepareBrush(kRed, nullptr, bsSolid);
  gdi->Pen().SetStyle(psClear);
  // With x' = 2x + 30, the square's x 0..10 maps to 30..50 and y is unchanged, so (45,5) is red
  // and (5,5) stays white.
  gdi->Rectangle(0, 0, 10, 10);  // x 0..10 becomes 30..50
  EXPECT_TRUE(Near(At(*bitmap, 45, 5), kRed));
  EXPECT_TRUE(Near(At(*bitmap, 5, 5), kWhite));
  // MWT_IDENTITY resets the transform, so the same square is drawn at x 0..10.
  EXPECT_TRUE(gdi->ModifyWorldTransform(TXForm{}, MWT_IDENTITY));
  gdi->Rectangle(0, 0, 10, 10);
  EXPECT_TRUE(Near(At(*bitmap, 5, 5), kRed));
}

TEST(GisGdiDrawTest, BitmapCopiesAndPictures) {
  // CreateForBitmap makes its own 50 by 40 white bitmap, reachable through GetBitmap.
  auto gdi = TGIS_GDI::CreateForBitmap(50, 40);
  ASSERT_NE(nullptr, gdi->GetBitmap());
  EXPECT_EQ(50, gdi->GetBitmap()->Width());
  gdi->PrepareBrush(kRed, nullptr, bsSolid);
  gdi->FillRect(TRect{0, 0, 25, 40});
  EXPECT_TRUE(Near(At(*gdi->GetBitmap(), 10, 10), kRed));
  EXPECT_TRUE(Near(At(*gdi->GetBitmap(), 40, 10), kWhite));

  auto target = MakeBitmap(100, 40);
  auto g2 = TGIS_GDI::CreateOnBitmap(*target);
  // CopyRect takes the destination rectangle first and then the source surface and rectangle; the
  // red left half of the source lands at x 50..75.
  g2->CopyRect(TRect{50, 0, 100, 40}, *gdi, TRect{0, 0, 50, 40});
  EXPECT_TRUE(Near(At(*target, 60, 20), kRed));
  EXPECT_TRUE(Near(At(*target, 90, 20), kWhite));
  EXPECT_TRUE(Near(At(*target, 10, 20), kWhite));

  // Device-independent rows, bottom row first: blue on top, red below.
  const std::uint8_t bits[16] = {0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  TGIS_BitmapInfo info;
  info.Width = 2;
  info.Height = 2;
  // The 2 by 2 source is stretched to 20 by 20, so each source pixel covers 10 by 10, and the
  // probes at y 4 and y 15 fall in the top and bottom rows.
  EXPECT_EQ(2, g2->StretchDIBits(0, 0, 20, 20, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY));
  EXPECT_TRUE(Near(At(*target, 10, 4), kBlue));
  EXPECT_TRUE(Near(At(*target, 10, 15), kRed));

  // A picture with its bottom-left colour left out, over red.
  auto stamp = MakeBitmap(4, 4);
  // The stamp is white except one green pixel at (1,1); stretched 4 to 20, each stamp pixel covers
  // 5 by 5, so the green lands at 25..29, 5..9 and the probe (27,7) falls in it.
  stamp->Image().setPixel(1, 1, qRgb(0, 255, 0));
  g2->PrepareBrush(kRed, nullptr, bsSolid);
  g2->FillRect(TRect{20, 0, 40, 20});
  // With transparency on, the stamp's white pixels (the colour of its bottom-left pixel) leave the
  // red fill showing.
  g2->StretchDraw(TRect{20, 0, 40, 20}, *stamp, true);
  EXPECT_TRUE(Near(At(*target, 27, 7), kGreen));
  EXPECT_TRUE(Near(At(*target, 35, 15), kRed));
  // Without transparency the white stamp pixels replace the red underneath.
  g2->StretchDraw(TRect{20, 0, 40, 20}, *stamp, false);
  EXPECT_TRUE(Near(At(*target, 35, 15), kWhite));
}

TEST(GisGdiDrawTest, MetafileTargetRecordsTheDrawing) {
  CanvasEnsureApplication();
  TGIS_Metafile metafile;
  metafile.SetWidth(60);
  metafile.SetHeight(40);
  {
    // The drawing surface lives in its own scope, so it is destroyed before CloseCanvas ends the
    // recording.
    auto gdi = TGIS_GDI::CreateForMetafile(metafile);
    ASSERT_NE(nullptr, gdi->GetCanvas());
    gdi->PrepareBrush(kBlue, nullptr, bsSolid);
    gdi->Pen().SetStyle(psClear);
    const TPoint tri[3] = {{0, 0}, {60, 0}, {0, 40}};
    // The triangle fills the upper-left half of the 60 by 40 box: (10,10) lies inside it, and
    // (50,35) lies beyond its hypotenuse (50/60 + 35/40 > 1).
    gdi->Polygon(tri, 3);
  }
  metafile.CloseCanvas();
  auto bitmap = MakeBitmap(60, 40);
  auto out = TGIS_GDI::CreateOnBitmap(*bitmap);
  out->Draw(0, 0, metafile);
  EXPECT_TRUE(Near(At(*bitmap, 10, 10), kBlue));
  EXPECT_TRUE(Near(At(*bitmap, 50, 35), kWhite));
}

TEST(GisGdiDrawTest, LockNeedsACanvas) {
  auto bitmap = MakeBitmap(4, 4);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  // Lock and Unlock raise and lower the canvas lock count by one each.
  gdi->Lock();
  EXPECT_EQ(1, gdi->GetCanvas()->LockCount());
  gdi->Unlock();
  EXPECT_EQ(0, gdi->GetCanvas()->LockCount());
  auto none = TGIS_GDI::CreateForCanvas(nullptr);
  // A surface built on a null canvas rejects Lock with an assertion, while InvalidateWindow simply
  // returns false.
  EXPECT_THROW(none->Lock(), EAssertionFailed);
  EXPECT_FALSE(none->InvalidateWindow(nullptr, nullptr, false));
}

TEST(GisGdiDrawTest, ShapesWhoseBoxReachesFarOffTheSurfaceOnBothSides) {
  // Boxes wider than the 32-bit range must still cover the surface, not wrap
  // round to an empty box.
  constexpr int far = 1500000000;
  const std::function<void(TGIS_GDI&)> shapes[] = {
      [](TGIS_GDI& g) { g.FillRect(TRect{-far, -far, far, far}); },
      [](TGIS_GDI& g) { g.Rectangle(-far, -far, far, far); },
      [](TGIS_GDI& g) { g.Ellipse(-far, -far, far, far); },
      // The quarter from the bottom radial to the right one, where the surface lies.
      [](TGIS_GDI& g) { g.Pie(-far, -far, far, far, 0, far, far, 0); },
  };
  int k = 0;
  for (const auto& draw : shapes) {
    SCOPED_TRACE(k++);
    auto bitmap = MakeBitmap(20, 20);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    gdi->Brush().SetColor(0x0000FF);
    gdi->Pen().SetColor(0x0000FF);
    draw(*gdi);
    // All 20 * 20 = 400 pixels must be inked, showing each shape's far-off box still covers the
    // whole surface.
    EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 20, 20}), 400);
  }
}

namespace {

constexpr TColor kYellow = 0x00FFFF;

// An image in yellow, so that both white (the background colour) and the
// untouched ground show.
std::unique_ptr<TGIS_Bitmap> YellowBitmap(int width, int height) {
  auto bitmap = MakeBitmap(width, height);
  // Yellow, not the white background colour, so a gap painted with the background is told apart
  // from an untouched one.
  bitmap->Image().fill(QColor(255, 255, 0));
  return bitmap;
}

}  // namespace

// An opaque background shows in the gaps of hatches and of styled pens (in
// the background colour, white here); a transparent one leaves them as they
// were.
TEST(GisGdiDrawTest, OpaqueBackgroundFillsTheGapsOfHatchesAndStyledPens) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    auto bitmap = YellowBitmap(60, 40);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    gdi->SetBkMode(mode);
    gdi->PrepareBrush(kRed, nullptr, bsCross);
    gdi->Pen().SetStyle(psClear);
    gdi->Rectangle(0, 0, 30, 30);
    const TRect hatch{2, 2, 28, 28};
    EXPECT_GT(CountNear(*bitmap, hatch, kRed), 40);
    // A cross hatch over an opaque background shows white in its gaps; over a transparent one the
    // yellow ground shows through instead.
    EXPECT_EQ(CountNear(*bitmap, hatch, kWhite) > 0, mode == OPAQUE);
    EXPECT_EQ(CountNear(*bitmap, hatch, kYellow) > 0, mode == TRANSPARENT);

    gdi->Pen().SetStyle(psDot);
    gdi->Pen().SetColor(kBlue);
    const TPoint line[] = {{32, 35}, {58, 35}};
    gdi->Polyline(line, 2);
    // The one-row band 33..57 at y 35 leaves out the line's ends and covers only the dotted run.
    const TRect row{33, 35, 57, 36};
    EXPECT_GT(CountNear(*bitmap, row, kBlue), 6);
    EXPECT_EQ(CountNear(*bitmap, row, kWhite) > 0, mode == OPAQUE);
    EXPECT_EQ(CountNear(*bitmap, row, kYellow) > 0, mode == TRANSPARENT);
  }
}

// Solid shapes have no gaps: in either background mode they are the very
// pixels QPainter draws for them.
TEST(GisGdiDrawTest, SolidShapesAreThePaintersPixelsInEitherBackgroundMode) {
  const TPoint star[] = {{20, 2}, {25, 15}, {38, 15}, {28, 24}, {32, 38}, {20, 29}, {8, 38}, {12, 24}, {2, 15}, {15, 15}};
  QImage expected(120, 40, QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::white);
  {
    QPainter p(&expected);
    // Pen width 0 in QPainter draws a cosmetic one-pixel line, matching the default pen of the
    // surface.
    p.setPen(QPen(QBrush(QColor(255, 0, 0)), 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0, 255, 0));
    std::vector<QPoint> q;
    for (const TPoint& t : star) q.emplace_back(t.X, t.Y);
    p.drawPolygon(q.data(), static_cast<int>(q.size()));
    // The GDI box is one wider than the QRect width: Ellipse(42,3,73,24) spans 73-42-1 = 30 by
    // 24-3-1 = 20, the same as QRect(42,3,30,20).
    p.drawEllipse(QRect(42, 3, 30, 20));
    p.drawEllipse(QRect(45, 26, 7, 5));
    p.drawRect(QRect(80, 5, 30, 25));
  }
  for (int mode : {OPAQUE, TRANSPARENT}) {
    SCOPED_TRACE(mode);
    auto bitmap = MakeBitmap(120, 40);
    auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
    gdi->SetBkMode(mode);
    gdi->Pen().SetColor(kRed);
    gdi->PrepareBrush(kGreen, nullptr, bsSolid);
    gdi->Polygon(star, static_cast<int>(std::size(star)));
    gdi->Ellipse(42, 3, 73, 24);
    gdi->Ellipse(45, 26, 53, 32);
    gdi->Rectangle(80, 5, 111, 31);
    // The whole image must match the painter's pixels exactly, in both modes, so solid shapes are
    // untouched by the background mode.
    EXPECT_TRUE(bitmap->Image() == expected);
  }
}

// One surface draws shape after shape, each step changing one thing of the
// pen or brush from the step before (width, style, mix mode, colour, hatch):
// each shape is the very pixels a fresh surface draws for that style alone,
// so no change is lost and none outlives its shape (the gaps of a dotted pen
// or a hatch show the opaque background only while one is selected).
TEST(GisGdiDrawTest, AStyleChangedInOneThingDrawsAsAFreshSurfaceDoes) {
  struct Step {
    int width;
    TPenStyle style;
    TPenMode mode;
    TColor pen;
    TBrushStyle brush;
  };
  // Each step differs from the one before in a single field: width, style, mix mode, pen colour or
  // brush hatch, and back again.
  const Step steps[] = {
      {1, psSolid, pmCopy, kRed, bsSolid}, {5, psSolid, pmCopy, kRed, bsSolid},  {1, psSolid, pmCopy, kRed, bsSolid},
      {1, psDot, pmCopy, kRed, bsSolid},   {1, psSolid, pmCopy, kRed, bsSolid},  {1, psSolid, pmXor, kRed, bsSolid},
      {1, psSolid, pmCopy, kRed, bsSolid}, {1, psSolid, pmCopy, kBlue, bsSolid}, {1, psSolid, pmCopy, kBlue, bsCross},
      {1, psSolid, pmCopy, kBlue, bsSolid}, {3, psDash, pmCopy, kBlue, bsSolid}, {1, psDash, pmCopy, kBlue, bsSolid},
  };
  const auto draw = [](TGIS_GDI& gdi, const Step& s, int row) {
    gdi.Pen().SetWidth(s.width);
    gdi.Pen().SetStyle(s.style);
    gdi.Pen().SetMode(s.mode);
    gdi.Pen().SetColor(s.pen);
    gdi.PrepareBrush(kGreen, nullptr, s.brush);
    // Row k takes the band 12k..12k+11, with the rectangle inside it at 12k+3..12k+10, so each
    // step's band shows only its own shape.
    gdi.Rectangle(6, 12 * row + 3, 54, 12 * row + 10);
  };
  const int height = 12 * static_cast<int>(std::size(steps));
  auto together = YellowBitmap(60, height);
  auto gdi = TGIS_GDI::CreateOnBitmap(*together);
  gdi->SetBkMode(OPAQUE);
  for (std::size_t i = 0; i < std::size(steps); ++i) draw(*gdi, steps[i], static_cast<int>(i));
  // The shared surface is destroyed before the bands are compared, and each fresh surface likewise
  // below.
  gdi.reset();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const int row = static_cast<int>(i);
    auto alone = YellowBitmap(60, height);
    auto fresh = TGIS_GDI::CreateOnBitmap(*alone);
    fresh->SetBkMode(OPAQUE);
    draw(*fresh, steps[i], row);
    fresh.reset();
    const QRect band(0, 12 * row, 60, 12);
    // Each 12-row band drawn in sequence must equal the same band drawn alone on a fresh surface,
    // pixel for pixel.
    EXPECT_TRUE(together->Image().copy(band) == alone->Image().copy(band));
  }
}

// Text writes with a pen of its own colour and a plain copy: the pen, its
// colour and its mix mode are back for the next line.
TEST(GisGdiDrawTest, PenAndItsModeComeBackAfterText) {
  CanvasEnsureApplication();
  auto bitmap = MakeBitmap(80, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->SetBkMode(TRANSPARENT);
  gdi->Font().SetColor(kBlue);
  gdi->Pen().SetColor(kRed);
  const TPoint first[] = {{0, 2}, {80, 2}};
  gdi->Polyline(first, 2);
  // TextOut lies between the two lines, so the second line shows whether the pen, its colour and
  // its mode came back after text.
  gdi->TextOut(0, 10, "W");
  const TPoint second[] = {{0, 37}, {80, 37}};
  gdi->Polyline(second, 2);
  // All 80 pixels of the second line must be red, the pen as set before the text.
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 37, 80, 38}, kRed), 80);

  // A rubber band drawn twice with text between goes away again.
  gdi->SetXorColor(0x00FF00);
  gdi->DrawXorLine(0, 32, 79, 32);
  // The XOR line changes every white pixel of row 32, so none of them is still white.
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 32, 80, 33}, kWhite), 0);
  gdi->TextOut(40, 10, "W");
  gdi->DrawXorLine(0, 32, 79, 32);
  // A second XOR pass, after the text in between, restores all 80 pixels to white.
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 32, 80, 33}, kWhite), 80);
}

// Two surfaces over one open painter (a window's, say), drawing in turn:
// each draws with its own tools and background, whatever the other set.
TEST(GisGdiDrawTest, TwoSurfacesOverOnePainterEachDrawWithTheirOwnTools) {
  auto bitmap = MakeBitmap(60, 40);
  QPainter painter(&bitmap->Image());
  // Both surfaces wrap the same open painter; each must apply its own pen, brush and background
  // mode before drawing.
  auto a = TGIS_GDI::CreateForDC(&painter);
  auto b = TGIS_GDI::CreateForDC(&painter);
  a->Pen().SetColor(kRed);
  a->PrepareBrush(kRed, nullptr, bsSolid);
  b->Pen().SetColor(kBlue);
  b->PrepareBrush(kBlue, nullptr, bsCross);
  b->SetBkMode(OPAQUE);
  a->SetBkMode(TRANSPARENT);
  for (int k = 0; k < 3; ++k) {
    const TPoint line[] = {{0, 2 + 2 * k}, {60, 2 + 2 * k}};
    (k % 2 ? b : a)->Polyline(line, 2);
  }
  a->Rectangle(0, 10, 20, 30);
  b->Rectangle(20, 10, 40, 30);
  a->Rectangle(40, 10, 60, 30);
  painter.end();
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 2, 60, 3}, kRed), 60);
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 4, 60, 5}, kBlue), 60);
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 6, 60, 7}, kRed), 60);
  // The inside 1..19 by 11..29 of a's rectangle excludes the one-pixel border, leaving 18 by 18
  // pixels of solid red fill.
  EXPECT_EQ(CountNear(*bitmap, TRect{1, 11, 19, 29}, kRed), 18 * 18);
  EXPECT_EQ(CountNear(*bitmap, TRect{41, 11, 59, 29}, kRed), 18 * 18);
  const TRect hatch{21, 11, 39, 29};
  EXPECT_GT(CountNear(*bitmap, hatch, kBlue), 20);
  // b's cross hatch on an opaque background leaves every inner pixel blue or white, its background
  // colour, despite a having set TRANSPARENT.
  EXPECT_EQ(CountNear(*bitmap, hatch, kBlue) + CountNear(*bitmap, hatch, kWhite), 18 * 18);
}

// Text between recording a path and widening it leaves the selected pen the
// one that widens.
TEST(GisGdiDrawTest, PathIsWidenedWithTheSelectedPenAfterText) {
  CanvasEnsureApplication();
  auto bitmap = MakeBitmap(100, 60);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  gdi->Pen().SetColor(kRed);
  gdi->Pen().SetWidth(9);
  gdi->BeginPath();
  const TPoint line[] = {{10, 30}, {90, 30}};
  gdi->Polyline(line, 2);
  gdi->EndPath();
  gdi->SetBkMode(TRANSPARENT);
  // Text drawn after the path is recorded must not replace the 9-pixel pen used when the path is
  // widened.
  gdi->TextOut(0, 0, "x");
  ASSERT_TRUE(gdi->WidenPath());
  const TGIS_Region region = gdi->PathToRegion();
  TRect box;
  gdi->GetRegionBox(region, box);
  // A 9-pixel pen widens the horizontal line to about 9 pixels tall; 8..11 allows for rounding at
  // its edges.
  EXPECT_GE(box.Height(), 8);
  EXPECT_LE(box.Height(), 11);
  gdi->DeleteRegion(region);
}
