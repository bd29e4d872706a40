// Drawing with extreme input: lines reaching far off the surface.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "GisGDI.h"
#include "GisSymbol.h"
#include "gisgdi_test_support.h"

using namespace gdi_test;

namespace {

// The colours of one pixel row.
std::vector<TColor> Row(const TGIS_Bitmap& bitmap, int y, int from, int to) {
  std::vector<TColor> row;
  for (int x = from; x < to; ++x) row.push_back(At(bitmap, x, y));
  return row;
}

std::vector<TColor> DrawPattern(const std::vector<TPoint>& line) {
  auto bitmap = MakeBitmap(120, 20);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  viewer.screenPoints = line;
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate("<[2W1W]>");
  EXPECT_NE(symbol, nullptr);
  if (!symbol) return {};
  symbol->Prepare(&viewer, -3, 0x0000FF, 0x0000FF, 0, 0, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, symbol, static_cast<int>(line.size()));
  symbol->Unprepare();
  return Row(*bitmap, 10, 0, 120);
}

}  // namespace

TEST(GisReviewDrawing, DashPatternOnALineReachingFarOffTheSurface) {
  // A map zoomed far in gives screen points billions of pixels away: the
  // pattern must not walk every dash out there, and must keep its phase.
  const std::vector<TColor> near = DrawPattern({{10, 10}, {110, 10}});
  // 9 pixels per cycle (6 dash, 3 gap): an exact number of cycles before x = 10.
  const std::int32_t far = 10 - 9 * 200000000;
  const std::vector<TColor> reaching = DrawPattern({{far, 10}, {2000000000, 10}});
  ASSERT_EQ(near.size(), reaching.size());
  for (int x = 12; x < 108; ++x) EXPECT_EQ(near[static_cast<std::size_t>(x)], reaching[static_cast<std::size_t>(x)]) << x;

  // Around a corner off the surface, and back.
  const std::vector<TColor> corner =
      DrawPattern({{10, -2000000000}, {10, 10}, {2000000000, 10}, {2000000000, 2000000000}});
  EXPECT_GT(std::count(corner.begin(), corner.end(), TColor{0x0000FF}), 40);
}

TEST(GisReviewDrawing, SymbolsAlongALineReachingFarOffTheSurface) {
  // Ends more than the 32-bit range apart: the direction and the spacing must
  // not wrap round, and the symbols off the surface must not be walked one by one.
  auto bitmap = MakeBitmap(120, 40);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  FakeViewer viewer(96, gdi.get());
  viewer.screenPoints = {{-1500000000, 20}, {1500000000, 20}};
  TGIS_SymbolAbstract* symbol = GisSymbolList().FindOrCreate("Arial:108");  // "l", a bar
  ASSERT_NE(symbol, nullptr);
  symbol->Prepare(&viewer, -16, 0x0000FF, 0x0000FF, 0, 2, gisSymbolMiddleCenter);
  DrawSymbolAlongLine(&viewer, symbol, 2);
  symbol->Unprepare();
  // Symbols all across the surface.
  EXPECT_GT(CountInk(*bitmap, TRect{0, 0, 40, 40}), 0);
  EXPECT_GT(CountInk(*bitmap, TRect{40, 0, 80, 40}), 0);
  EXPECT_GT(CountInk(*bitmap, TRect{80, 0, 120, 40}), 0);
}

TEST(GisReviewDrawing, ShapesWhoseBoxReachesFarOffTheSurfaceOnBothSides) {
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
    EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 20, 20}), 400);
  }
}

TEST(GisReviewDrawing, MulDivAtTheEndsOfTheRange) {
  constexpr int hi = std::numeric_limits<int>::max();
  constexpr int lo = std::numeric_limits<int>::min();
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {
      {hi, hi, hi, hi}, {lo, lo, lo, lo}, {lo, hi, hi, lo}, {hi, 3, 6, 1073741824},
      // Results beyond 32 bits give -1, as the system call does.
      {hi, 96, 72, -1}, {lo, lo, 1, -1}, {lo, -1, 1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, MulDiv(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
}
