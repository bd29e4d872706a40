// The map window's pixels: what a full paint shows, the pan that moves the
// pixels and paints only the uncovered strip (and the full paint that
// completes it), the XOR zoom band and the gradient-zoom preview. Pixels are
// read from the window's backing store, which reading does not repaint.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <vector>

#include "CanvasQt.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisShape.h"
#include "WndTestUtil.h"

namespace {

const bool kApplication = orvane_test::EnsureWidgetApplication();

using orvane_test::Pump;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

// A filled square layer of one colour, without outline.
TGIS_LayerVector* SquareLayer(const std::string& name, const TGIS_Extent& e, TColor color) {
  auto* layer = new TGIS_LayerVector;
  layer->UseConfig = false;
  layer->SetName(name);
  layer->Setup();
  TGIS_Shape* shape = layer->CreateShape(gisShapeTypePolygon);
  shape->Lock(2);
  shape->AddPart();
  shape->AddPoint(GisMakePoint(e.XMin, e.YMin));
  shape->AddPoint(GisMakePoint(e.XMin, e.YMax));
  shape->AddPoint(GisMakePoint(e.XMax, e.YMax));
  shape->AddPoint(GisMakePoint(e.XMax, e.YMin));
  shape->AddPoint(GisMakePoint(e.XMin, e.YMin));
  shape->Unlock();
  layer->RecalcExtent();
  TGIS_ParamsArea* area = layer->GetParams()->GetArea();
  area->SetColor(color);
  area->SetPattern(bsSolid);
  area->SetOutlineStyle(psClear);
  area->SetOutlineColor(color);
  return layer;
}

// Two squares, red (0, 0)-(400, 1000) and blue (600, 0)-(1000, 1000), in a
// 400 x 300 window zoomed to 0.6 about (500, 500): red covers x 0..140,
// the gap 140..260, blue 260..400.
class MapWindowPixels : public ::testing::Test, protected orvane_test::ClockedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kApplication);
    wnd = std::make_unique<TGIS_ViewerWnd>();
    wnd->SetBorderStyle(bsNone);
    wnd->SetScrollBars(ssNone);
    wnd->SetBigExtentMargin(0);
    wnd->SetColor(0xFFFFFF);
    wnd->resize(400, 300);
    red = SquareLayer("red", GisMakeExtent(0, 0, 400, 1000), kRed);
    blue = SquareLayer("blue", GisMakeExtent(600, 0, 1000, 1000), kBlue);
    wnd->Add(red);
    wnd->Add(blue);
    wnd->show();
    Pump();
    wnd->SetZoom(0.6);
    wnd->SetCenter(GisMakePoint(500, 500));
    Pump();
    CompletePaint();
  }
  void TearDown() override { wnd.reset(); }

  // The incremental paint's completion, as the timer would run it.
  void CompletePaint() {
    Advance(1000);
    wnd->IncrementalTimer();
    Pump();
  }
  QImage Shown() {
    QWidget* v = wnd->viewport();
    const QPoint o = v->mapTo(v->window(), QPoint(0, 0));
    return v->screen()->grabWindow(v->window()->winId(), o.x(), o.y(), v->width(), v->height()).toImage();
  }
  static QRgb Rgb(TColor c) { return QColorOf(c).rgb(); }
  static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

  std::unique_ptr<TGIS_ViewerWnd> wnd;
  TGIS_LayerVector* red = nullptr;
  TGIS_LayerVector* blue = nullptr;
};

TEST_F(MapWindowPixels, FullPaintShowsTheLayersOverTheBackground) {
  const QImage shown = Shown();
  EXPECT_EQ(At(shown, 70, 150), Rgb(kRed));
  EXPECT_EQ(At(shown, 200, 150), Rgb(0xFFFFFF));
  EXPECT_EQ(At(shown, 330, 150), Rgb(kBlue));
  // The window shows its cache.
  const QImage cache = wnd->GetCacheBitmap()->Image();
  ASSERT_EQ(cache.size(), QSize(400, 300));
  for (const int x : {70, 200, 330}) EXPECT_EQ(At(cache, x, 150), At(shown, x, 150)) << x;
}

TEST_F(MapWindowPixels, PanMovesThePixelsAndPaintsOnlyTheUncoveredStrip) {
  struct Case {
    bool layersIncremental;
    TColor strip;  // what the strip x 300..400 shows before the full paint
  };
  for (const Case c : std::vector<Case>{{false, 0xFFFFFF}, {true, kBlue}}) {
    red->IncrementalPaint = c.layersIncremental;
    blue->IncrementalPaint = c.layersIncremental;
    wnd->SetCenter(GisMakePoint(500, 500));
    Pump();
    CompletePaint();
    const auto full = wnd->FullPaintCount();
    std::int32_t dx = 100, dy = 0;
    wnd->ScrollWindowBy(dx, dy);
    ASSERT_EQ(dx, 100);
    Pump();
    EXPECT_EQ(wnd->FullPaintCount(), full);
    // Moved left by 100: red 0..40, the gap 40..160, blue from 160.
    QImage shown = Shown();
    EXPECT_EQ(At(shown, 20, 150), Rgb(kRed)) << c.layersIncremental;
    EXPECT_EQ(At(shown, 100, 150), Rgb(0xFFFFFF)) << c.layersIncremental;
    EXPECT_EQ(At(shown, 250, 150), Rgb(kBlue)) << c.layersIncremental;
    EXPECT_EQ(At(shown, 350, 150), Rgb(c.strip)) << c.layersIncremental;
    // The timer's full paint completes the strip.
    CompletePaint();
    EXPECT_EQ(wnd->FullPaintCount(), full + 1);
    shown = Shown();
    EXPECT_EQ(At(shown, 350, 150), Rgb(kBlue)) << c.layersIncremental;
    EXPECT_EQ(At(shown, 20, 150), Rgb(kRed)) << c.layersIncremental;
  }
}

TEST_F(MapWindowPixels, FlashShowsOnTheWindowAndLeavesTheMapAsItWas) {
  // The window is drawn on only while it paints: each phase of the flash
  // (red, then yellow) must reach the screen during its pause, and the map
  // must come back afterwards.
  TGIS_Shape* shape = blue->GetShape(blue->GetLastUid());
  ASSERT_NE(shape, nullptr);
  std::vector<QRgb> seen;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const QRgb now = At(Shown(), 330, 150);
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  });
  probe.start();
  shape->Flash(2, 120);
  probe.stop();
  EXPECT_EQ(seen, (std::vector<QRgb>{Rgb(kRed), Rgb(0x00FFFF), Rgb(kRed), Rgb(0x00FFFF)}));
  Pump();
  CompletePaint();
  const QImage after = Shown();
  EXPECT_EQ(At(after, 330, 150), Rgb(kBlue));
  EXPECT_EQ(At(after, 70, 150), Rgb(kRed));
}

TEST_F(MapWindowPixels, ZoomBandIsDrawnOverTheMapAndTakenOffAgain) {
  wnd->SetMode(gisZoom);
  const QImage before = Shown();
  QTest::mousePress(wnd->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(wnd->viewport(), QPoint(150, 120));
  Pump();
  ASSERT_TRUE(wnd->IsBandShown());
  QImage shown = Shown();
  // The outline runs along y 50 from x 50 to 149; inside stays as it was.
  int changed = 0;
  for (int x = 50; x < 150; ++x) changed += At(shown, x, 50) != At(before, x, 50) ? 1 : 0;
  EXPECT_GT(changed, 90);
  EXPECT_EQ(At(shown, 100, 90), At(before, 100, 90));
  EXPECT_EQ(At(shown, 100, 40), At(before, 100, 40));
  // Too small again: the band goes.
  QTest::mouseMove(wnd->viewport(), QPoint(52, 52));
  Pump();
  EXPECT_FALSE(wnd->IsBandShown());
  shown = Shown();
  for (int x = 50; x < 150; x += 7) EXPECT_EQ(At(shown, x, 50), At(before, x, 50)) << x;
  QTest::mouseRelease(wnd->viewport(), Qt::LeftButton, {}, QPoint(52, 52));
}

TEST_F(MapWindowPixels, GradientPreviewStretchesTheLastPictureAboutTheStartPoint) {
  wnd->SetMode(gisZoomEx);
  const double zoom = wnd->GetZoom();
  QTest::mousePress(wnd->viewport(), Qt::LeftButton, {}, QPoint(70, 150));
  QTest::mouseMove(wnd->viewport(), QPoint(70, 225));
  Pump();
  // About 9.3 times: the red square under the start point covers the window.
  const QImage shown = Shown();
  EXPECT_EQ(At(shown, 70, 150), Rgb(kRed));
  EXPECT_EQ(At(shown, 300, 150), Rgb(kRed));
  EXPECT_DOUBLE_EQ(wnd->GetZoom(), zoom);
  QTest::mouseRelease(wnd->viewport(), Qt::LeftButton, {}, QPoint(70, 225));
  Pump();
  CompletePaint();
  EXPECT_NEAR(wnd->GetZoom() / zoom, std::pow(1.25, 10), 1e-9);
  EXPECT_EQ(At(Shown(), 300, 150), Rgb(kRed));
}

}  // namespace

namespace {

TEST_F(MapWindowPixels, EditLineIsDrawnFromThePressAndTakenOffOnRelease) {
  wnd->SetMode(gisEdit);
  const QImage before = Shown();
  QTest::mousePress(wnd->viewport(), Qt::LeftButton, {}, QPoint(20, 100));
  QTest::mouseMove(wnd->viewport(), QPoint(380, 100));
  Pump();
  QImage shown = Shown();
  int changed = 0;
  for (int x = 20; x < 380; ++x) changed += At(shown, x, 100) != At(before, x, 100) ? 1 : 0;
  EXPECT_GT(changed, 300);
  EXPECT_EQ(At(shown, 200, 110), At(before, 200, 110));
  QTest::mouseRelease(wnd->viewport(), Qt::LeftButton, {}, QPoint(380, 100));
  Pump();
  shown = Shown();
  for (int x = 20; x < 380; x += 9) EXPECT_EQ(At(shown, x, 100), At(before, x, 100)) << x;
}

TEST_F(MapWindowPixels, MouseEventsArrivingDuringAPaintWaitForItsEnd) {
  wnd->SetMode(gisDrag);
  const double ox = wnd->OffsetX;
  bool sent = false;
  double offsetInPaint = 0;
  // The owner's drawing runs inside the paint.
  wnd->OnPaint = [&](TGIS_Viewer*) {
    if (sent) return;
    sent = true;
    // What the hourglass's poll would deliver in the middle of a paint.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 150), QPointF(200, 150), Qt::LeftButton,
                      Qt::LeftButton, {});
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 150), QPointF(150, 150), Qt::NoButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 150), QPointF(150, 150), Qt::LeftButton,
                        Qt::NoButton, {});
    EXPECT_TRUE(wnd->IsPainting());
    QCoreApplication::sendEvent(wnd->viewport(), &press);
    QCoreApplication::sendEvent(wnd->viewport(), &move);
    QCoreApplication::sendEvent(wnd->viewport(), &release);
    offsetInPaint = wnd->OffsetX;
  };
  wnd->Update();
  Pump();
  ASSERT_TRUE(sent);
  Pump();
  EXPECT_DOUBLE_EQ(offsetInPaint, ox);
  EXPECT_NEAR(wnd->OffsetX - ox, 50 / wnd->GetZoom(), 1e-9);
}

}  // namespace
