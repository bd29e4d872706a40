// Point and multipoint shapes drawn on an off-screen image: markers of every
// style where their points are, symbols, the selection frame, the editor's
// marks, the label, degenerate shapes that draw nothing, and a real point
// layer whose markers land on the pixels GDAL's coordinates give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GisGDI.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "GisSymbol.h"
#include "gis-foundation/gisgdi_test_support.h"
#include "test_layer_shp_support.h"
#include "test_layer_vector_support.h"
#include "test_map_image_support.h"

using namespace gdi_test;

namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x008000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kMagenta = 0xFF00FF;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A symbol that records how it was prepared and where it was drawn, and
// paints a 5 x 5 square there.
class RecordingSymbol : public TGIS_SymbolAbstract {
 public:
  RecordingSymbol() : TGIS_SymbolAbstract("no-such-folder/recording-symbol") {}
  int GetExtentWidth() override { return 10; }
  int GetExtentHeight() override { return 10; }
  void Prepare(IGIS_Viewer* viewer, std::int32_t size, TColor fill, TColor outline, double angle, std::int32_t gap,
               int position, TGIS_GDI* gdi) override {
    ++Prepared;
    Size = size;
    Fill = fill;
    Outline = outline;
    Angle = angle;
    Position = position;
    TGIS_SymbolAbstract::Prepare(viewer, size, fill, outline, angle, gap, position, gdi);
  }
  void Unprepare() override {
    ++Unprepared;
    TGIS_SymbolAbstract::Unprepare();
  }
  void Draw(int x, int y) override {
    Drawn.push_back(TPoint{x, y});
    GDI()->PrepareBrush(kMagenta, nullptr, bsSolid);
    GDI()->Pen().SetColor(kMagenta);
    GDI()->Rectangle(x - 2, y - 2, x + 3, y + 3);
  }
  int Prepared = 0;
  int Unprepared = 0;
  std::int32_t Size = 0;
  TColor Fill = 0;
  TColor Outline = 0;
  double Angle = 0;
  int Position = -1;
  std::vector<TPoint> Drawn;
};

struct PointDraw : vtest::MapImage {
  // The layer's marker params (asked anew each time: a shape's drawing tags
  // the section, and a change through a tagged section goes to that shape).
  TGIS_ParamsMarker* M() { return layer.GetParams()->GetMarker(); }
  void SetUp() override {
    MapImage::SetUp();
    M()->SetSize(-20);
    M()->SetColor(kBlue);
    M()->SetPattern(bsSolid);
    M()->SetOutlineColor(kBlue);
    M()->SetOutlineWidth(-1);
  }
  TGIS_Shape* Multi(const std::vector<TGIS_Point>& points) {
    TGIS_Shape* s = layer.CreateShape(gisShapeTypeMultiPoint);
    s->Lock(2);
    s->AddPart();
    for (const TGIS_Point& p : points) s->AddPoint(p);
    s->Unlock();
    return s;
  }
  int Ink() const { return CountInk(*bitmap, TRect{0, 0, 200, 200}); }
};

TEST_F(PointDraw, EveryMarkerStyleLandsOnItsPoint) {
  struct Case {
    TGIS_MarkerStyle style;
    int dx, dy;  // a pixel of the style's ink off the centre
  };
  // Size 20 pixels: half sides of 10 (y downwards on the image).
  const Case cases[] = {
      {gisMarkerStyleBox, -8, -8},       {gisMarkerStyleCircle, 0, -8},     {gisMarkerStyleCross, 0, -8},
      {gisMarkerStyleDiagCross, 7, 7},   {gisMarkerStyleTriangleUp, 0, 6},  {gisMarkerStyleTriangleDown, 0, -6},
      {gisMarkerStyleTriangleLeft, 6, 0}, {gisMarkerStyleTriangleRight, -6, 0},
  };
  TGIS_Shape* point = vtest::AddPoint(layer, 60, 140);  // pixel (60, 60)
  TGIS_Shape* multi = Multi({{140, 140}, {140, 40}});  // pixels (140, 60), (140, 160)
  for (const Case& c : cases) {
    Fresh();
    M()->SetStyle(c.style);
    point->Draw();
    multi->Draw();
    const std::string what = MarkerStyleToParam(c.style);
    for (TPoint at : {TPoint{60, 60}, TPoint{140, 60}, TPoint{140, 160}}) {
      EXPECT_TRUE(Near(Pixel(at.X, at.Y), kBlue, 40)) << what << " at " << at.X << "," << at.Y;
      EXPECT_TRUE(Near(Pixel(at.X + c.dx, at.Y + c.dy), kBlue, 40)) << what << " off " << at.X << "," << at.Y;
      // Nothing beyond the marker's half size plus its outline.
      EXPECT_EQ(CountInk(*bitmap, TRect{at.X - 20, at.Y - 20, at.X + 20, at.Y - 12}), 0) << what;
    }
    // Only the three markers.
    EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 45, 200}), 0) << what;
    EXPECT_EQ(CountInk(*bitmap, TRect{80, 0, 120, 200}), 0) << what;
    EXPECT_EQ(CountInk(*bitmap, TRect{0, 85, 200, 140}), 0) << what;
  }
}

TEST_F(PointDraw, TheMarkerSizeFollowsTheViewersPixelsAndZeroDrawsNothing) {
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 100);
  M()->SetStyle(gisMarkerStyleBox);
  M()->SetSize(300);  // 300 twips at 96 pixels an inch: 20 pixels
  point->Draw();
  const TRect box = InkBox(*bitmap, TRect{0, 0, 200, 200});
  EXPECT_NEAR(box.Left, 90, 1);
  EXPECT_NEAR(box.Right, 111, 1);
  EXPECT_NEAR(box.Top, 90, 1);
  EXPECT_NEAR(box.Bottom, 111, 1);

  for (bool selected : {false, true}) {
    Fresh();
    M()->SetSize(0);
    point->IsSelected = selected;
    point->Draw();
    Multi({{50, 50}, {150, 150}})->Draw();
    EXPECT_EQ(Ink(), 0) << selected;
    EXPECT_EQ(gdi->GetSelectionRegion(), nullptr);
  }
}

TEST_F(PointDraw, HiddenDeletedAndDegenerateShapesDrawNothing) {
  M()->SetStyle(gisMarkerStyleBox);
  TGIS_Shape* hidden = vtest::AddPoint(layer, 100, 100);
  hidden->IsHidden = true;
  TGIS_Shape* deleted = Multi({{50, 50}});
  deleted->IsDeleted = true;
  TGIS_Shape* nan = vtest::AddPoint(layer, kNaN, kNaN);
  TGIS_Shape* multiNaN = Multi({{kNaN, 10}, {kNaN, kNaN}});
  TGIS_Shape* farAway = vtest::AddPoint(layer, 1e300, -1e300);
  std::unique_ptr<TGIS_Shape> empty = GisCreateShape(gisShapeTypeMultiPoint, &layer, 99);
  empty->AddPart();
  for (TGIS_Shape* s : {hidden, deleted, nan, multiNaN, farAway, empty.get()}) {
    s->Draw();
    s->DrawEditing();
    s->DrawLabel();
  }
  EXPECT_EQ(Ink(), 0);

  // A multipoint with one bad point draws the good ones.
  Multi({{kNaN, kNaN}, {100, 100}})->Draw();
  EXPECT_TRUE(Near(Pixel(100, 100), kBlue, 40));
}

TEST_F(PointDraw, AMultipointSpanningFarBeyondTheScreenDrawsItsVisiblePoints) {
  M()->SetStyle(gisMarkerStyleBox);
  // 1e7 pixels wide at zoom 1: drawn through its clipped copy.
  TGIS_Shape* multi = Multi({{-5e6, 100}, {100, 100}, {5e6, 100}, {60, 30}});
  multi->Draw();
  EXPECT_TRUE(Near(Pixel(100, 100), kBlue, 40));
  EXPECT_TRUE(Near(Pixel(60, 170), kBlue, 40));
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 40, 200}), 0);
  EXPECT_EQ(CountInk(*bitmap, TRect{120, 0, 200, 200}), 0);
  // The shape itself is unchanged.
  EXPECT_EQ(multi->GetNumPoints(), 4);
}

TEST_F(PointDraw, ASelectedMarkerGetsItsFrame) {
  M()->SetStyle(gisMarkerStyleCircle);
  TGIS_Shape* point = vtest::AddPoint(layer, 50, 150);  // pixel (50, 50)
  point->Draw();
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 200, 200}, kRed, 60), 0);
  point->IsSelected = true;
  point->Draw();
  // Frame half side: 10 + px(100 twips) div 2 = 13; white selection colour draws red.
  EXPECT_GT(CountNear(*bitmap, TRect{37, 37, 64, 38}, kRed, 60), 3);
  ASSERT_NE(gdi->GetSelectionRegion(), nullptr);

  // A selected multipoint: a frame around each of its points.
  Fresh();
  TGIS_Shape* multi = Multi({{150, 150}, {150, 50}});
  multi->IsSelected = true;
  multi->Draw();
  EXPECT_GT(CountNear(*bitmap, TRect{137, 37, 164, 38}, kRed, 60), 3);
  EXPECT_GT(CountNear(*bitmap, TRect{137, 137, 164, 138}, kRed, 60), 3);
}

TEST_F(PointDraw, ASymbolIsPreparedOnceAndDrawnAtEveryPoint) {
  RecordingSymbol symbol;
  M()->SetSymbol(&symbol);
  M()->SetSymbolRotate(0.5);
  M()->SetColor(kGreen);
  M()->SetOutlineColor(kRed);
  TGIS_Shape* multi = Multi({{20, 180}, {100, 100}, {180, 20}});
  multi->Draw();
  EXPECT_EQ(symbol.Prepared, 1);
  EXPECT_EQ(symbol.Unprepared, 1);
  EXPECT_EQ(symbol.Size, -20);
  EXPECT_EQ(symbol.Fill, kGreen);
  EXPECT_EQ(symbol.Outline, kRed);
  EXPECT_DOUBLE_EQ(symbol.Angle, 0.5);
  EXPECT_EQ(symbol.Position, 4);  // centred on the point
  ASSERT_EQ(symbol.Drawn.size(), 3u);
  EXPECT_EQ(symbol.Drawn[0].X, 20);
  EXPECT_EQ(symbol.Drawn[0].Y, 20);
  EXPECT_EQ(symbol.Drawn[2].X, 180);
  EXPECT_EQ(symbol.Drawn[2].Y, 180);
  EXPECT_TRUE(Near(Pixel(100, 100), kMagenta, 40));
  // The symbol stands for the marker: no marker of the style is drawn.
  EXPECT_EQ(CountNear(*bitmap, TRect{0, 0, 200, 200}, kGreen, 40), 0);

  // A selected point: the symbol, then the frame of the marker size.
  Fresh();
  symbol.Drawn.clear();
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 100);
  point->IsSelected = true;
  point->Draw();
  ASSERT_EQ(symbol.Drawn.size(), 1u);
  EXPECT_TRUE(Near(Pixel(100, 100), kMagenta, 40));
  EXPECT_GT(CountNear(*bitmap, TRect{87, 87, 114, 88}, kRed, 60), 3);
  EXPECT_EQ(symbol.Prepared, 2);
  EXPECT_EQ(symbol.Unprepared, 2);
  M()->SetSymbol(nullptr);
}

TEST_F(PointDraw, AHatchedMarkerKeepsItsPhaseWhenTheMapPans) {
  M()->SetStyle(gisMarkerStyleBox);
  M()->SetSize(-40);
  M()->SetPattern(bsFDiagonal);
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 100);
  // The hatch inside the marker, relative to the marker's centre.
  auto hatch = [&] {
    const TPoint c = viewer.MapToScreen(GisMakePoint(100, 100));
    std::vector<bool> ink;
    for (int dy = -12; dy < 12; ++dy)
      for (int dx = -12; dx < 12; ++dx) ink.push_back(Near(Pixel(c.X + dx, c.Y + dy), kBlue, 60));
    return ink;
  };
  point->Draw();
  const std::vector<bool> before = hatch();
  const auto lines = std::count(before.begin(), before.end(), true);
  ASSERT_GT(lines, 24);  // hatched, not filled
  ASSERT_LT(lines, 24 * 24 / 2);
  // (Adding the point widened the viewer's extent, which moved the offsets to keep the view.)
  const double x0 = viewer.OffsetX;
  const double y0 = viewer.OffsetY;
  for (double pan : {1.0, 3.0, 5.0, -2.0}) {
    Fresh();
    viewer.OffsetX = x0 + pan;
    viewer.OffsetY = y0 + pan / 2 + 1;
    point->Draw();
    EXPECT_EQ(hatch(), before) << "panned " << pan;
  }
}

TEST_F(PointDraw, AFlashDrawsTheShapeHighlightedOnAnOutputThatIsNoWindow) {
  viewer.OutputMode = gisViewerOutputBitmap;
  TGIS_Shape* multi = Multi({{50, 50}, {150, 150}});
  multi->Flash(1, 0);
  EXPECT_FALSE(Near(Pixel(50, 150), kWhite, 40));
  EXPECT_FALSE(Near(Pixel(150, 50), kWhite, 40));
  // The layer's styling is left alone.
  EXPECT_EQ(layer.GetParams()->GetMarker()->Color(), kBlue);
}

TEST_F(PointDraw, TheDrawExtentCoversWhatADrawnMarkerPaints) {
  M()->SetStyle(gisMarkerStyleBox);
  M()->SetOutlineWidth(-3);
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 100);
  point->Draw();
  const TRect ink = InkBox(*bitmap, TRect{0, 0, 200, 200});
  const TRect drawn = viewer.MapToScreenRect(point->GetDrawExtent());
  EXPECT_LE(drawn.Left, ink.Left);
  EXPECT_LE(drawn.Top, ink.Top);
  EXPECT_GE(drawn.Right, ink.Right);
  EXPECT_GE(drawn.Bottom, ink.Bottom);
}

TEST_F(PointDraw, EditingMarksEveryPointAndTheCurrentOne) {
  TGIS_Shape* multi = Multi({{50, 150}, {150, 50}});
  viewer.CurrentPart = 0;
  viewer.CurrentPoint = 1;
  multi->DrawEditing();
  EXPECT_TRUE(Near(Pixel(50, 50), kGreen, 40));     // the current part's colour
  EXPECT_TRUE(Near(Pixel(150, 150), kRed, 40));     // the current point
  Fresh();
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 100);
  viewer.CurrentPoint = -1;
  point->DrawEditing();
  EXPECT_TRUE(Near(Pixel(100, 100), kGreen, 40));
  EXPECT_EQ(CountInk(*bitmap, TRect{0, 0, 90, 200}), 0);
}

TEST_F(PointDraw, APointsLabelIsPlacedByThePoint) {
  M()->SetSize(-6);
  layer.GetParams()->GetLabel()->SetValue("WWWW");
  layer.GetParams()->GetLabel()->SetWidth(-100);
  layer.GetParams()->GetLabel()->SetHeight(-30);
  TGIS_Shape* point = vtest::AddPoint(layer, 100, 100);
  point->DrawLabel();
  const TRect ink = InkBox(*bitmap, TRect{0, 0, 200, 200});
  ASSERT_GT(CountInk(*bitmap, TRect{0, 0, 200, 200}), 0);
  // Near the point: within the label box around it.
  EXPECT_GT(ink.Right, 100 - 100);
  EXPECT_LT(ink.Left, 100 + 100);
  EXPECT_LT(std::abs((ink.Top + ink.Bottom) / 2 - 100), 40);
}

// The point layer of the fixtures: every point's marker where the
// coordinates GDAL reads for it put it.
TEST(PointLayerDraw, BaltimoreMarkersLandWhereGdalPutsThePoints) {
  constexpr int kW = 640;
  constexpr int kH = 400;
  orvane_test::TestViewer viewer;
  viewer.Width = kW;
  viewer.Height = kH;
  auto layer = shplayer_test::OpenLayer(shplayer_test::FixturePath("baltim.shp"), &viewer);
  viewer.ShowExtent(GisMakeExtent(850, 495, 1000, 590));
  auto bitmap = MakeBitmap(kW, kH);
  auto gdi = TGIS_GDI::CreateOnBitmap(*bitmap);
  viewer.Gdi = gdi.get();
  TGIS_ParamsMarker* marker = layer->GetParams()->GetMarker();
  marker->SetStyle(gisMarkerStyleCircle);
  marker->SetSize(-5);
  marker->SetColor(kRed);
  marker->SetOutlineColor(kRed);
  marker->SetOutlineWidth(-1);
  int drawn = 0;
  for (TGIS_Shape* s = layer->FindFirst(GisWorldExtent()); s != nullptr; s = layer->FindNext()) {
    s->Draw();
    ++drawn;
  }
  EXPECT_EQ(drawn, 211);
  bitmap->SaveToFile(std::string(std::filesystem::current_path() / "shape_point_baltim.png"));

  std::ifstream csv(std::string(ORVANE_FIXTURES_DIR) + "/shape-point/baltim_xy.csv");
  ASSERT_TRUE(csv.good());
  std::string line;
  std::getline(csv, line);  // X,Y,STATION
  int probed = 0;
  while (std::getline(csv, line)) {
    std::stringstream fields(line);
    std::string x, y;
    std::getline(fields, x, ',');
    std::getline(fields, y, ',');
    const TPoint at = viewer.MapToScreen(GisMakePoint(std::stod(x), std::stod(y)));
    ASSERT_GE(at.X, 3);
    ASSERT_LT(at.X, kW - 3);
    EXPECT_TRUE(Near(At(*bitmap, at.X, at.Y), kRed, 40)) << line;
    ++probed;
  }
  EXPECT_EQ(probed, 211);
  // Markers stay small: most of the image is untouched.
  EXPECT_LT(CountInk(*bitmap, TRect{0, 0, kW, kH}), 211 * 40);
}

}  // namespace
