// Polygons drawn on an off-screen image and probed pixel by pixel: holes stay
// unpainted, hatches and bitmap tiles keep their phase on the shape when the
// map is panned, outlines land on the rings, degenerate rings draw nothing
// harmful; and one picture of the sids counties is written for a look.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisSymbol.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_vector_support.h"
#include "test_map_image_support.h"

using namespace gdi_test;

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kWhite = 0xFFFFFF;

using vtest::Ring;

struct PolygonDraw : vtest::MapImage {
  void SetUp() override {
    MapImage::SetUp();
    TGIS_ParamsArea* area = Area();
    area->SetColor(kRed);
    area->SetPattern(bsSolid);
    area->SetOutlineColor(kBlue);
    area->SetOutlineWidth(-1);
    area->SetOutlineStyle(psSolid);
    area->SetOutlinePattern(bsSolid);
  }
  TGIS_ParamsArea* Area() { return layer.GetParams()->GetArea(); }
  // Back to the map square, panned by (dx, dy) map units (adding shapes may
  // have moved the viewer's full extent).
  void Show(double dx, double dy) {
    viewer.ShowExtent(GisMakeExtent(0, 0, 200, 200));
    viewer.OffsetX = dx;
    viewer.OffsetY = dy;
  }
};

TEST_F(PolygonDraw, AHoleStaysUnpaintedWhicheverWayItIsWound) {
  const Ring outer = vtest::RectRing(20, 20, 180, 180);
  const Ring holeSame = vtest::RectRing(80, 80, 120, 120);
  const Ring holeAgainst = {{80, 80}, {120, 80}, {120, 120}, {80, 120}, {80, 80}};
  for (const Ring& hole : {holeSame, holeAgainst}) {
    Fresh();
    TGIS_Shape* s = vtest::AddPolygon(layer, {outer, hole});
    s->Draw();
    EXPECT_TRUE(Near(Pixel(100, 100), kWhite)) << std::hex << Pixel(100, 100);  // the hole
    EXPECT_TRUE(Near(Pixel(50, 100), kRed));                                     // the ring between
    EXPECT_TRUE(Near(Pixel(150, 60), kRed));
    EXPECT_TRUE(Near(Pixel(10, 10), kWhite));                                    // outside
    EXPECT_TRUE(Near(Pixel(20, 100), kBlue));                                    // outer outline
    EXPECT_TRUE(Near(Pixel(80, 100), kBlue));                                    // the hole's outline
    s->Delete();
  }
}

TEST_F(PolygonDraw, OutlineOnlyWithAClearBrush) {
  Area()->SetPattern(bsClear);
  Area()->SetOutlineWidth(-3);
  vtest::AddRect(layer, 40, 40, 160, 160)->Draw();
  EXPECT_TRUE(Near(Pixel(40, 100), kBlue));
  EXPECT_TRUE(Near(Pixel(100, 40), kBlue));
  EXPECT_TRUE(Near(Pixel(100, 100), kWhite));
  EXPECT_TRUE(Near(Pixel(30, 100), kWhite));
}

// A ring lands where the viewer shows its points after the layer's
// conversion (unit factors, rotation), and where they are stored only when
// that conversion changes nothing.
TEST_F(PolygonDraw, RingsAreDrawnWhereTheirConvertedPointsLie) {
  struct Case {
    const char* what;
    TGIS_UnitsType layerUnits;
    TGIS_UnitsType viewerUnits;
    double rotation;
    Ring ring;
    int insideX, insideY;  // a pixel inside the ring as shown
    int storedX, storedY;  // a pixel inside it as stored, outside it as shown
  };
  const Case cases[] = {
      {"metres in metres", gisUnitsTypeMeter, gisUnitsTypeMeter, 0, vtest::RectRing(40, 40, 80, 80), 60, 140, 150, 50},
      // 100..200 feet show at 30.48..60.96 metres.
      {"feet in metres", gisUnitsTypeFoot, gisUnitsTypeMeter, 0, vtest::RectRing(100, 100, 200, 200), 45, 155, 150,
       50},
      // Turned a quarter about (100, 100): x 120..160, y 80..120 show at
      // x 80..120, y 40..80.
      {"raw, turned", gisUnitsTypeUndefined, gisUnitsTypeUndefined, std::acos(0.0),
       vtest::RectRing(120, 80, 160, 120), 100, 140, 140, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    layer.Units = TGIS_Units(c.layerUnits);
    viewer.Units = TGIS_Units(c.viewerUnits);
    viewer.RotationPoint = {100, 100};
    viewer.SetRotationAngle(c.rotation);
    TGIS_Shape* s = vtest::AddPolygon(layer, {c.ring});
    Show(0, 0);
    s->Draw();
    EXPECT_TRUE(Near(Pixel(c.insideX, c.insideY), kRed)) << std::hex << Pixel(c.insideX, c.insideY);
    EXPECT_TRUE(Near(Pixel(c.storedX, c.storedY), kWhite)) << std::hex << Pixel(c.storedX, c.storedY);
    s->Delete();
  }
}

// The ink pattern of a window relative to the shape's top-left pixel.
std::vector<bool> Pattern(const TGIS_Bitmap& b, int x0, int y0) {
  std::vector<bool> out;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) out.push_back(!Near(At(b, x0 + x, y0 + y), kWhite, 40));
  return out;
}

TEST_F(PolygonDraw, HatchKeepsItsPhaseWhenTheMapPans) {
  Area()->SetPattern(bsDiagCross);
  Area()->SetOutlineWidth(0);
  TGIS_Shape* s = vtest::AddRect(layer, 40, 40, 160, 160);
  Show(0, 0);
  s->Draw();
  // Pixel (50, 50) is 10 pixels right of and below the shape's corner (40, 40).
  const std::vector<bool> before = Pattern(*bitmap, 50, 50);
  int ink = 0;
  for (bool b : before) ink += b;
  EXPECT_GT(ink, 10);
  EXPECT_LT(ink, 16 * 16 - 10);  // a hatch, not a solid fill
  for (double pan : {3.0, 5.0, 13.0}) {
    SCOPED_TRACE(pan);
    Fresh();
    Show(pan, -pan);  // the shape moves left and down on the screen
    s->Draw();
    const int shift = static_cast<int>(pan);
    EXPECT_EQ(Pattern(*bitmap, 50 - shift, 50 + shift), before);
  }
}

TEST_F(PolygonDraw, BitmapTilesStartAtTheShapesCorner) {
  // A 10 x 10 tile: green left half, blue right half.
  TGIS_Bitmap tile;
  tile.SetSize(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) tile.Image().setPixel(x, y, x < 5 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
  Area()->SetBitmap(&tile);
  Area()->SetOutlineWidth(0);
  TGIS_Shape* s = vtest::AddRect(layer, 33, 33, 167, 167);
  for (double pan : {0.0, 7.0}) {
    SCOPED_TRACE(pan);
    Fresh();
    Show(pan, 0);
    s->Draw();
    const int left = 33 - static_cast<int>(pan);  // the shape's left edge on the screen
    for (int k = 0; k < 5; ++k) {
      EXPECT_TRUE(Near(Pixel(left + 10 * k + 2, 100), kGreen)) << k << std::hex << " " << Pixel(left + 10 * k + 2, 100);
      EXPECT_TRUE(Near(Pixel(left + 10 * k + 7, 100), kBlue)) << k;
    }
    EXPECT_TRUE(Near(Pixel(left - 3, 100), kWhite));  // nothing outside the ring
  }
}

// A symbol that records how the drawing asks for it: a 10 x 10 box.
class RecordingSymbol : public TGIS_SymbolAbstract {
 public:
  RecordingSymbol() : TGIS_SymbolAbstract("polygon-test-symbol") {}
  void Prepare(IGIS_Viewer*, std::int32_t size, TColor fill, TColor outline, double angle, std::int32_t gap,
               int position, TGIS_GDI*) override {
    ++prepared;
    preparedSize = size;
    fillColor = fill;
    outlineColor = outline;
    preparedGap = gap;
    anchor = position;
  }
  void Unprepare() override { ++unprepared; }
  int GetWidth() override { return size; }
  int GetHeight() override { return size; }
  int GetExtentWidth() override { return 10; }
  int GetExtentHeight() override { return 10; }
  void Draw(int x, int y) override { at.push_back({x, y}); }
  void DrawAlongLine(const TPoint* points, int count) override { lines.push_back(count); }

  int size = 10;
  int prepared = 0, unprepared = 0, preparedSize = 0, preparedGap = 0, anchor = -1;
  TColor fillColor = 0, outlineColor = 0;
  std::vector<TPoint> at;
  std::vector<int> lines;
};

TEST_F(PolygonDraw, SymbolsTileTheShapeFromItsCorner) {
  RecordingSymbol symbol;
  Area()->SetSymbol(&symbol);
  Area()->SetSymbolSize(-10);
  Area()->SetSymbolGap(-4);  // 4 pixels between symbols: a step of 14
  TGIS_Shape* s = vtest::AddRect(layer, 40, 40, 160, 160);
  Show(0, 0);
  s->Draw();
  EXPECT_EQ(symbol.prepared, 1);
  EXPECT_EQ(symbol.unprepared, 1);
  EXPECT_EQ(symbol.anchor, 4);
  EXPECT_EQ(symbol.preparedSize, -10);
  EXPECT_EQ(symbol.fillColor, kRed);
  EXPECT_EQ(symbol.outlineColor, kRed);
  ASSERT_FALSE(symbol.at.empty());
  EXPECT_EQ(symbol.at.front().X, 40);
  EXPECT_EQ(symbol.at.front().Y, 40);
  // Columns 40, 54, ..., up to the right edge plus half a step (160 + 7).
  int columns = 0;
  for (const TPoint& p : symbol.at) columns += p.Y == 40;
  EXPECT_EQ(columns, 10);
  EXPECT_EQ(symbol.at.size(), 100u);
  EXPECT_TRUE(Near(Pixel(40, 100), kBlue));  // outlined after the symbols
  Area()->SetSymbol(nullptr);
}

// A symbol that prepares to no size (a picture that failed to load) with no
// gap would never step forward: the fill still ends.
TEST_F(PolygonDraw, ASymbolOfNoSizeEndsTheFill) {
  RecordingSymbol symbol;
  symbol.size = 0;
  Area()->SetSymbol(&symbol);
  Area()->SetSymbolGap(0);
  TGIS_Shape* s = vtest::AddRect(layer, 40, 40, 60, 60);
  Show(0, 0);
  s->Draw();
  EXPECT_EQ(symbol.unprepared, 1);
  EXPECT_LE(symbol.at.size(), 21u * 21u);  // one per pixel at most
  Area()->SetSymbol(nullptr);
}

// A polygon within one pixel has no inside on the screen: no symbol and no
// hatch spill over its box.
TEST_F(PolygonDraw, APolygonWithinOnePixelFillsNothing) {
  RecordingSymbol symbol;
  Area()->SetSymbol(&symbol);
  TGIS_Shape* s = vtest::AddRect(layer, 100.1, 100.1, 100.4, 100.4);
  Show(0, 0);
  s->Draw();
  EXPECT_TRUE(symbol.at.empty());
  Area()->SetSymbol(nullptr);
}

TEST_F(PolygonDraw, HatchWinsOverASymbolAndAnEmptyBitmapFillsPlain) {
  RecordingSymbol symbol;
  Area()->SetSymbol(&symbol);
  Area()->SetPattern(bsCross);
  TGIS_Shape* s = vtest::AddRect(layer, 40, 40, 160, 160);
  s->Draw();
  EXPECT_TRUE(symbol.at.empty());
  EXPECT_EQ(symbol.prepared, 0);
  Area()->SetSymbol(nullptr);
  // A bitmap of no size leaves the plain fill.
  Fresh();
  TGIS_Bitmap none;
  Area()->SetBitmap(&none);
  Area()->SetPattern(bsSolid);
  s->Draw();
  EXPECT_TRUE(Near(Pixel(100, 100), kRed));
}

TEST_F(PolygonDraw, OutlineSymbolRunsAlongEveryRingInsteadOfThePen) {
  RecordingSymbol symbol;
  Area()->SetOutlineSymbol(&symbol);
  Area()->SetOutlineGap(-2);
  Area()->SetOutlineWidth(-6);
  TGIS_Shape* s = vtest::AddPolygon(layer, {vtest::RectRing(40, 40, 160, 160), vtest::RectRing(80, 80, 120, 120)});
  Show(0, 0);
  s->Draw();
  EXPECT_EQ(symbol.anchor, 5);
  EXPECT_EQ(symbol.preparedSize, -6);
  EXPECT_EQ(symbol.preparedGap, -2);
  EXPECT_EQ(symbol.outlineColor, kBlue);
  EXPECT_EQ(symbol.lines, (std::vector<int>{5, 5}));
  EXPECT_EQ(symbol.unprepared, 1);
  EXPECT_TRUE(Near(Pixel(41, 100), kRed));    // no pen outline
  EXPECT_TRUE(Near(Pixel(100, 100), kWhite));  // the hole
  Area()->SetOutlineSymbol(nullptr);
}

TEST_F(PolygonDraw, DegenerateRingsDrawWithoutHarm) {
  const std::vector<std::vector<Ring>> shapes = {
      {{{50, 50}, {50, 50}}},
      {{{0, 0}, {100, 100}, {0, 0}}},
      {{{10, 10}, {190, 10}, {10, 10}}},
  };
  for (const auto& rings : shapes) {
    TGIS_Shape* s = vtest::AddPolygon(layer, rings);
    s->IsSelected = true;
    EXPECT_NO_THROW(s->Draw());
  }
  EXPECT_TRUE(Near(Pixel(150, 50), kWhite));
}

TEST_F(PolygonDraw, SelectionCollectsTheAreaAndItsBorder) {
  TGIS_Shape* s = vtest::AddRect(layer, 40, 40, 160, 160);
  s->IsSelected = true;
  s->Draw();
  TGIS_Region region = gdi->GetSelectionRegion();
  ASSERT_NE(region, nullptr);
  TRect box{};
  gdi->GetRegionBox(region, box);
  // The area itself, widened by the selection border.
  EXPECT_LT(box.Left, 40);
  EXPECT_GT(box.Right, 160);
  EXPECT_LT(box.Top, 40);
  EXPECT_GT(box.Bottom, 160);
  gdi->ClearSelectionRegions();
}

TEST_F(PolygonDraw, EditingMarksOnlyForShownShapes) {
  TGIS_Shape* s = vtest::AddRect(layer, 40, 40, 160, 160);
  Show(0, 0);
  s->IsHidden = true;
  s->DrawEditing();
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 200, 200}), 0);
  s->IsHidden = false;
  s->DrawEditing();
  EXPECT_GT(CountInk(*bitmap, TRect{30, 30, 170, 170}), 0);
  EXPECT_TRUE(Near(Pixel(100, 100), kWhite));  // marks, no fill
}

TEST(PolygonDrawCounties, WritesAPictureOfTheCounties) {
  orvane_test::TestViewer viewer;
  TGIS_LayerSHP layer;
  layer.SetPath(std::string(ORVANE_FIXTURES_DIR) + "/layers/sids.shp");
  layer.Open();
  viewer.Width = 1000;
  viewer.Height = 400;
  viewer.AddLayer(&layer);
  viewer.ShowExtent(layer.Extent);
  auto bitmap = MakeBitmap(1000, 400);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  viewer.Gdi = gdi.get();
  TGIS_ParamsArea* area = layer.GetParams()->GetArea();
  area->SetColor(0x80C0FF);
  area->SetOutlineColor(0x404040);
  area->SetOutlineWidth(-1);
  int drawn = 0;
  TGIS_Point inside{};
  for (TGIS_Shape* s = layer.FindFirst(GisWorldExtent()); s != nullptr; s = layer.FindNext()) {
    s->Draw();
    if (drawn++ == 0) inside = s->GetLabelPoint();
  }
  EXPECT_EQ(drawn, 100);
  const TPoint p = viewer.MapToScreen(inside);
  EXPECT_TRUE(Near(At(*bitmap, p.X, p.Y), 0x80C0FF, 16)) << std::hex << At(*bitmap, p.X, p.Y);
  viewer.Gdi = nullptr;
  gdi.reset();
  bitmap->SaveToFile((std::filesystem::current_path() / "shape_polygon_counties.png").string());
}

}  // namespace
