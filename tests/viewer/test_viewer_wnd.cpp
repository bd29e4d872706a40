// The map window: creation defaults, mode cursors, the mouse gestures (zoom
// band, mirrored band, gradient zoom, drag, the right-button mode), resizing
// with the remembered extent, scroll bars and the incremental paint's
// scheduling on a fixed clock.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QScrollBar>

#include <cmath>
#include <vector>

#include "WndTestUtil.h"

namespace {

// Built once at namespace scope, so every test shares one widget application and asserts that it
// exists before creating any window.
const bool kApplication = orvane_test::EnsureWidgetApplication();

using orvane_test::Pump;

// A 400 x 300 map area over the square (0, 0)-(1000, 1000), no margin.
class MapWindow : public ::testing::Test, protected orvane_test::ClockedTest {
 protected:
  // No border, no scroll bars and a zero big-extent margin make the map area exactly 400 x 300
  // pixels, so window pixels feed straight into the arithmetic below. The first Pump lets the
  // shown window settle at its size before FullExtent fits the square. The second Pump flushes the
  // paints that fit causes, so later counts start from a quiet window.
  void SetUp() override {
    ASSERT_TRUE(kApplication);
    wnd = std::make_unique<TGIS_ViewerWnd>();
    wnd->SetBorderStyle(bsNone);
    wnd->SetScrollBars(ssNone);
    wnd->SetBigExtentMargin(0);
    wnd->resize(400, 300);
    wnd->Add(new FixedLayer("square", GisMakeExtent(0, 0, 1000, 1000)));
    wnd->show();
    Pump();
    wnd->FullExtent();
    Pump();
  }
  // Destroying the window here means each test builds its own window and never sees a previous
  // test's state.
  void TearDown() override { wnd.reset(); }

  // Mouse helpers target the viewport, so their coordinates are map-area pixels rather than frame
  // pixels.
  QWidget* view() { return wnd->viewport(); }
  void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(view(), b, {}, QPoint(x, y)); }
  void Move(int x, int y) { QTest::mouseMove(view(), QPoint(x, y)); }
  void Release(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(view(), b, {}, QPoint(x, y));
  }
  // Zoomed in 10 times about (500, 500).
  void ZoomIn10() {
    // Zoom is scaled first and the centre set afterwards, so (500, 500) ends up in the middle
    // whichever point SetZoom kept fixed. The result is ten times the full-extent zoom, the
    // starting point of most tests.
    wnd->SetZoom(wnd->GetZoom() * 10);
    wnd->SetCenter(GisMakePoint(500, 500));
    Pump();
  }

  std::unique_ptr<TGIS_ViewerWnd> wnd;
};

// The window is never resized or shown, so every value checked comes from construction alone.
TEST(MapWindowDefaults, CreatedAsThePublishedDefaultsSay) {
  ASSERT_TRUE(kApplication);
  TGIS_ViewerWnd w;
  EXPECT_EQ(w.width(), 100);
  EXPECT_EQ(w.height(), 100);
  EXPECT_EQ(w.GetBorderStyle(), bsSingle);
  EXPECT_EQ(w.GetScrollBars(), ssBoth);
  EXPECT_EQ(w.GetMode(), gisSelect);
  EXPECT_EQ(w.ModeMouseButton, mbLeft);
  EXPECT_EQ(w.MinZoomSize, -5);
  EXPECT_FALSE(w.AutoCenter);
  EXPECT_TRUE(w.GetCtl3D());
  EXPECT_TRUE(w.CachedPaint);
  EXPECT_TRUE(w.GetIncrementalPaint());
  EXPECT_TRUE(w.GetFullPaint());
  EXPECT_EQ(w.GetColor(), clWindow);
  EXPECT_TRUE(GisExtentIsEmpty(w.GetRememberedExtent()));
  EXPECT_FALSE(w.IsIncrementalTimerActive());
  EXPECT_EQ(w.viewport()->cursor().shape(), Qt::PointingHandCursor);
  // The map area lies inside the frame even before the window is shown.
  EXPECT_GT(w.GetWidth(), 90);
  // With the default single border, GetWidth reports the map area inside the frame, so it is less
  // than the 100-pixel widget but not by more than ten.
  EXPECT_LT(w.GetWidth(), 100);
}

TEST(MapWindowDefaults, ModeSetsItsCursorOrTheOneGiven) {
  ASSERT_TRUE(kApplication);
  TGIS_ViewerWnd w;
  struct Case {
    TGIS_ViewerMode mode;
    Qt::CursorShape shape;
  };
  // The zoom, gradient-zoom and edit cursors are custom pictures and all report BitmapCursor, so
  // the shape alone cannot tell them apart.
  const std::vector<Case> builtIn = {{gisSelect, Qt::PointingHandCursor},
                                     {gisDrag, Qt::ClosedHandCursor},
                                     {gisZoom, Qt::BitmapCursor},
                                     {gisZoomEx, Qt::BitmapCursor},
                                     {gisEdit, Qt::BitmapCursor}};
  for (const Case& c : builtIn) {
    w.SetMode(c.mode);
    EXPECT_EQ(w.viewport()->cursor().shape(), c.shape) << int(c.mode);
  }
  // The zoom glass and the pencil are different pictures.
  w.SetMode(gisZoom);
  // Because two of the modes share the BitmapCursor shape, their hot spots are compared instead.
  const QPoint zoomHot = w.viewport()->cursor().hotSpot();
  w.SetMode(gisEdit);
  EXPECT_NE(w.viewport()->cursor().hotSpot(), zoomHot);

  // A cursor property applies at once when its mode is on, later otherwise.
  w.SetMode(gisDrag);
  // Drag is the active mode, so the drag cursor changes at once. The zoom cursor set next leaves
  // the shown cursor alone. Switching to gisZoomEx then shows it, so the gradient zoom uses the
  // zoom cursor property.
  w.SetCursorForDrag(-3);
  EXPECT_EQ(w.viewport()->cursor().shape(), Qt::CrossCursor);
  w.SetCursorForZoom(-21);
  EXPECT_EQ(w.viewport()->cursor().shape(), Qt::CrossCursor);
  w.SetMode(gisZoomEx);
  EXPECT_EQ(w.viewport()->cursor().shape(), Qt::PointingHandCursor);
  // User-defined keeps whatever cursor the owner set.
  w.viewport()->setCursor(Qt::IBeamCursor);
  // Entering gisUserDefined does not install a cursor, so the one set directly on the viewport
  // stays.
  w.SetMode(gisUserDefined);
  EXPECT_EQ(w.viewport()->cursor().shape(), Qt::IBeamCursor);
}

// With the default MinZoomSize of -5, a negative value is a pixel count. A band starts on the
// press but is shown only once it reaches 5 pixels on both sides, so the 40-pixel height does not
// make up for a 4-pixel width. Releasing a band that was never shown changes neither zoom nor
// extent.
TEST_F(MapWindow, BandBelowTheMinimumIsNotDrawnAndReleaseDoesNothing) {
  ZoomIn10();
  wnd->SetMode(gisZoom);
  const double zoom = wnd->GetZoom();
  const TGIS_Extent before = wnd->GetVisibleExtent();
  Press(100, 100);
  Move(104, 140);  // 4 x 40: below 5 pixels across
  EXPECT_TRUE(wnd->IsBandInProgress());
  EXPECT_FALSE(wnd->IsBandShown());
  Release(104, 140);
  EXPECT_FALSE(wnd->IsBandInProgress());
  EXPECT_DOUBLE_EQ(wnd->GetZoom(), zoom);
  EXPECT_TRUE(GisExtentsEqual(wnd->GetVisibleExtent(), before));

  // 5 x 5 is enough; a band in twips is measured at the screen's resolution.
  Press(100, 100);
  Move(105, 105);
  EXPECT_TRUE(wnd->IsBandShown());
  // Shrinking the band back to 0 x 0 hides it again, so visibility is decided anew on every move,
  // not latched when the band first appears.
  Move(100, 100);
  EXPECT_FALSE(wnd->IsBandShown());
  Release(100, 100);
  // A positive MinZoomSize is in twips. TwipsToPixels converts the 1440 twips to the current
  // screen's pixels, so the band appears at exactly that displacement.
  wnd->MinZoomSize = 1440;  // an inch
  Press(100, 100);
  Move(150, 150);
  EXPECT_FALSE(wnd->IsBandShown());
  Move(100 + wnd->TwipsToPixels(1440), 100 + wnd->TwipsToPixels(1440));
  EXPECT_TRUE(wnd->IsBandShown());
  // This release only ends the gesture; its zoom is not checked.
  Release(300, 200);
}

TEST_F(MapWindow, BandDrawnDownRightZoomsToItsArea) {
  wnd->SetMode(gisZoom);
  Press(100, 100);
  // Only the last move sets the band's end, as GetEndPoint confirms; the earlier move point leaves
  // no trace.
  Move(180, 250);
  Move(300, 200);
  ASSERT_TRUE(wnd->IsBandShown());
  EXPECT_EQ(wnd->GetEndPoint(), QPoint(300, 200));
  // Converted before the release, because once the zoom changes these pixels cover a different
  // part of the map.
  const TGIS_Extent band = wnd->ScreenToMapRect(TRect{100, 100, 300, 200});
  Release(300, 200);
  EXPECT_FALSE(wnd->IsBandShown());
  // The band's 200 x 100 pixels fill the 400 x 300 window's width.
  const TGIS_Extent shown = wnd->GetVisibleExtent();
  EXPECT_NEAR((shown.XMin + shown.XMax) / 2, (band.XMin + band.XMax) / 2, 1e-6);
  EXPECT_NEAR((shown.YMin + shown.YMax) / 2, (band.YMin + band.YMax) / 2, 1e-6);
  EXPECT_NEAR(shown.XMax - shown.XMin, band.XMax - band.XMin, 1e-6);
  // The band is 2:1 and the window 4:3, so the width limits the fit. The visible width equals the
  // band's width and the height grows past the band's.
  EXPECT_GT(shown.YMax - shown.YMin, band.YMax - band.YMin);
}

TEST_F(MapWindow, MirroredBandZoomsOutByTheDiagonalsAboutTheMirroredCentre) {
  ZoomIn10();
  wnd->SetMode(gisZoom);
  const double zoom = wnd->GetZoom();
  // From bottom-right (300, 250) to top-left (200, 200): 100 x 50, mirrored
  // about the window centre to (100, 50)-(200, 100).
  const TGIS_Point mirroredCentre = wnd->ScreenToMapFloat(150, 75);
  Press(300, 250);
  Move(200, 200);
  ASSERT_TRUE(wnd->IsBandShown());
  Release(200, 200);
  // A band drawn up and to the left zooms out. The zoom is multiplied by the ratio of the band's
  // and the window's diagonals: hypot(100, 50) / hypot(400, 300) is about 111.8 / 500, or 0.2236,
  // a zoom-out of about 4.47 times.
  EXPECT_NEAR(wnd->GetZoom(), zoom * std::hypot(100, 50) / std::hypot(400, 300), 1e-12);
  const TGIS_Point centre = wnd->ScreenToMapFloat(200, 150);
  EXPECT_NEAR(centre.X, mirroredCentre.X, 1e-6);
  EXPECT_NEAR(centre.Y, mirroredCentre.Y, 1e-6);

  // Up and right is mirrored too.
  const double zoom2 = wnd->GetZoom();
  Press(100, 200);
  Move(200, 150);
  Release(200, 150);
  EXPECT_NEAR(wnd->GetZoom(), std::max(zoom2 * std::hypot(100, 50) / std::hypot(400, 300), wnd->GetFullExtentZoom()),
              1e-12);
}

TEST_F(MapWindow, GradientZoomByHalfTheHeightMultipliesOrDividesByOnePointFiveToTheTenth) {
  ZoomIn10();
  wnd->SetZoom(wnd->GetZoom() * 10);  // 100 times the full extent
  wnd->SetCenter(GisMakePoint(500, 500));
  wnd->SetMode(gisZoomEx);
  // A drag of half the window height gives a factor of (1 + 150 / 300) to the tenth, 1.5^10 or
  // about 57.67.
  const double factor = std::pow(1.5, 10);
  const double zoom = wnd->GetZoom();
  const TGIS_Point under = wnd->ScreenToMapFloat(200, 100);
  Press(200, 100);
  Move(200, 175);
  // The factor depends only on the total displacement from the press point, so the intermediate
  // move at 75 pixels leaves no trace.
  Move(200, 250);
  // The preview: the last picture stretched about the start point.
  EXPECT_NEAR(wnd->GetZoomExFactor(), factor, 1e-9);
  const QRect preview = wnd->GetZoomExPreviewRect();
  ASSERT_FALSE(preview.isEmpty());
  // The preview is the last picture scaled about the press point. Its left edge sits at 200 - 200
  // * factor, so pixel (200, 100) stays where it was. The two-pixel tolerance allows for integer
  // rounding of the rectangle.
  EXPECT_NEAR(preview.left() + 200 * factor, 200, 2);
  EXPECT_NEAR(preview.top() + 100 * factor, 100, 2);
  // During the drag only the preview changes; the zoom is committed on release.
  EXPECT_DOUBLE_EQ(wnd->GetZoom(), zoom);  // nothing applied yet
  Release(200, 250);
  EXPECT_NEAR(wnd->GetZoom() / zoom, factor, 1e-9);
  EXPECT_TRUE(wnd->GetZoomExPreviewRect().isEmpty());
  EXPECT_FALSE(wnd->IsBusy());
  // The start point keeps its map point (within the rounding of the shift).
  const TGIS_Point after = wnd->ScreenToMapFloat(200, 100);
  // Two pixels of tolerance, expressed in map units at the new zoom.
  EXPECT_NEAR(after.X, under.X, 2 / wnd->GetZoom());
  EXPECT_NEAR(after.Y, under.Y, 2 / wnd->GetZoom());

  // Dragged up by the same amount it divides.
  const double zoomed = wnd->GetZoom();
  Press(200, 250);
  Move(200, 100);
  // An upward drag of the same 150 pixels gives exactly the reciprocal factor, not (1 - 0.5)^10,
  // so the gradient zoom is symmetric.
  EXPECT_NEAR(wnd->GetZoomExFactor(), 1 / factor, 1e-12);
  Release(200, 100);
  EXPECT_NEAR(zoomed / wnd->GetZoom(), factor, 1e-9);
}

// With CachedPaint off there is no picture to stretch, so gisZoomEx behaves as the plain zoom
// band: the band is shown, there is no preview, and the release fits the band's width.
TEST_F(MapWindow, GradientZoomWithoutCachedPaintIsTheZoomBand) {
  wnd->CachedPaint = false;
  wnd->SetMode(gisZoomEx);
  Press(100, 100);
  Move(300, 200);
  EXPECT_TRUE(wnd->IsBandShown());
  EXPECT_TRUE(wnd->GetZoomExPreviewRect().isEmpty());
  const TGIS_Extent band = wnd->ScreenToMapRect(TRect{100, 100, 300, 200});
  Release(300, 200);
  const TGIS_Extent shown = wnd->GetVisibleExtent();
  EXPECT_NEAR(shown.XMax - shown.XMin, band.XMax - band.XMin, 1e-6);
  EXPECT_NEAR((shown.XMin + shown.XMax) / 2, (band.XMin + band.XMax) / 2, 1e-6);
}

TEST_F(MapWindow, DragPansByThePixelsMovedAndReleaseInPlaceDoesNothing) {
  ZoomIn10();
  wnd->SetMode(gisDrag);
  const double zoom = wnd->GetZoom();
  const double ox = wnd->OffsetX;
  const double oy = wnd->OffsetY;

  // Pressed and released at one point: no pan, nothing repainted.
  Pump();
  const auto fullBefore = wnd->FullPaintCount();
  const auto incrementalBefore = wnd->IncrementalPaintCount();
  Press(200, 150);
  Release(200, 150);
  Pump();
  EXPECT_EQ(wnd->FullPaintCount(), fullBefore);
  EXPECT_EQ(wnd->IncrementalPaintCount(), incrementalBefore);
  EXPECT_DOUBLE_EQ(wnd->OffsetX, ox);

  Press(200, 150);
  Move(150, 120);
  // Moving the pointer 50 pixels left and 30 up raises OffsetX by 50 / zoom and OffsetY by 30 /
  // zoom. The offsets are in map units and the zoom in pixels per map unit.
  EXPECT_NEAR(wnd->OffsetX - ox, 50 / zoom, 1e-9);
  EXPECT_NEAR(wnd->OffsetY - oy, 30 / zoom, 1e-9);
  EXPECT_TRUE(wnd->GetIncrementalState());
  // Each drag step moves the last-paint tick 5000 ticks ahead of the fixed clock. This holds back
  // the timer's full paint while the drag goes on.
  EXPECT_EQ(wnd->GetLastPaintTick(), GisTickCount() + 5000);
  // A point outside the window does not drag.
  Move(150, 400);
  EXPECT_NEAR(wnd->OffsetY - oy, 30 / zoom, 1e-9);
  // The release is at the last accepted point, so it adds no further pan.
  Release(150, 120);
  EXPECT_FALSE(wnd->IsDragInProgress());
  EXPECT_NEAR(wnd->OffsetX - ox, 50 / zoom, 1e-9);
  // The remembered extent follows the pan.
  EXPECT_TRUE(GisExtentsEqual(wnd->GetRememberedExtent(), wnd->GetVisibleExtent()));
}

TEST_F(MapWindow, AMoveWithNoButtonHeldEndsTheGesture) {
  wnd->SetMode(gisZoom);
  Press(100, 100);
  Move(200, 200);
  ASSERT_TRUE(wnd->IsBandInProgress());
  // The event is built by hand so that it reports Qt::NoButton held. The window ends the band on
  // this move, and the release that follows finds no gesture to complete.
  QMouseEvent move(QEvent::MouseMove, QPointF(210, 210), QPointF(210, 210), Qt::NoButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(view(), &move);
  EXPECT_FALSE(wnd->IsBandInProgress());
  const double zoom = wnd->GetZoom();
  Release(210, 210);
  EXPECT_DOUBLE_EQ(wnd->GetZoom(), zoom);
}

TEST_F(MapWindow, RightButtonModePansAndOpensNoContextMenu) {
  ZoomIn10();
  int menus = 0;
  // With CustomContextMenu, menu requests surface as customContextMenuRequested, so the lambda
  // counts every menu the owner would open.
  wnd->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(wnd.get(), &QWidget::customContextMenuRequested, [&menus](const QPoint&) { ++menus; });
  wnd->SetMode(gisDrag);

  // With the left button as the mode's, a right click is the owner's menu.
  Press(200, 150, Qt::RightButton);
  Release(200, 150, Qt::RightButton);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(200, 150), QPoint(200, 150));
  QCoreApplication::sendEvent(view(), &menuEvent);
  Pump();
  const int baseline = menus;
  // The count is only bounded below, since the right press and release may also raise a request
  // besides the event that is sent. Later checks compare against this baseline.
  EXPECT_GE(baseline, 1);

  // With mbRight as the mode button, a right press starts the drag. The context event sent during
  // that drag raises no request, and the 40-pixel move left pans by 40 / zoom.
  wnd->ModeMouseButton = mbRight;
  const double ox = wnd->OffsetX;
  Press(200, 150, Qt::RightButton);
  QContextMenuEvent pressMenu(QContextMenuEvent::Mouse, QPoint(200, 150), QPoint(200, 150));
  QCoreApplication::sendEvent(view(), &pressMenu);
  Move(160, 150);
  Release(160, 150, Qt::RightButton);
  Pump();
  EXPECT_EQ(menus, baseline);
  EXPECT_NEAR(wnd->OffsetX - ox, 40 / wnd->GetZoom(), 1e-9);
  // The left button no longer drags.
  const double ox2 = wnd->OffsetX;
  Press(200, 150);
  Move(150, 150);
  Release(150, 150);
  EXPECT_DOUBLE_EQ(wnd->OffsetX, ox2);
  // The menu key still opens it.
  QContextMenuEvent keyMenu(QContextMenuEvent::Keyboard, QPoint(10, 10), QPoint(10, 10));
  QCoreApplication::sendEvent(view(), &keyMenu);
  EXPECT_EQ(menus, baseline + 1);
}

TEST_F(MapWindow, ResizeKeepsTheVisibleAreaRefittedToTheNewSize) {
  ZoomIn10();
  int resized = 0;
  wnd->OnResize = [&resized](TGIS_Viewer*) { ++resized; };
  const TGIS_Extent before = wnd->GetVisibleExtent();
  ASSERT_TRUE(GisExtentsEqual(wnd->GetRememberedExtent(), before));
  struct Size {
    int w, h;
  };
  // The first size is wider, so the height limits the fit. The second is taller, so the width
  // limits it. The third restores the original shape and so the original extent exactly.
  for (const Size s : std::vector<Size>{{600, 300}, {300, 450}, {400, 300}}) {
    wnd->resize(s.w, s.h);
    Pump();
    ASSERT_EQ(wnd->GetWidth(), s.w);
    const TGIS_Extent now = wnd->GetVisibleExtent();
    EXPECT_NEAR((now.XMin + now.XMax) / 2, (before.XMin + before.XMax) / 2, 1e-6) << s.w;
    EXPECT_NEAR((now.YMin + now.YMax) / 2, (before.YMin + before.YMax) / 2, 1e-6) << s.w;
    // The remembered area fits inside, touching on one axis.
    EXPECT_TRUE(GisExtentInside(before, GisMakeExtent(now.XMin - 1e-6, now.YMin - 1e-6, now.XMax + 1e-6,
                                                       now.YMax + 1e-6)))
        << s.w;
    const bool widthFits = std::abs((now.XMax - now.XMin) - (before.XMax - before.XMin)) < 1e-6;
    const bool heightFits = std::abs((now.YMax - now.YMin) - (before.YMax - before.YMin)) < 1e-6;
    EXPECT_TRUE(widthFits || heightFits) << s.w;
    // Resizing reads the remembered extent but never overwrites it, so a series of resizes refits
    // to the same area instead of drifting.
    EXPECT_TRUE(GisExtentsEqual(wnd->GetRememberedExtent(), before));
  }
  // OnResize fires once per resize, three in all.
  EXPECT_EQ(resized, 3);
  EXPECT_TRUE(GisExtentsEqual(wnd->GetVisibleExtent(), before));
}

TEST_F(MapWindow, FullExtentRecenterAndRotationRememberTheVisibleExtent) {
  ZoomIn10();
  wnd->CenterOn(GisMakePoint(400, 600));
  // CenterOn, FullExtent and SetRotationAngle each leave the remembered extent equal to the
  // visible one. After SetZoom, the check follows the rotation call.
  EXPECT_TRUE(GisExtentsEqual(wnd->GetRememberedExtent(), wnd->GetVisibleExtent()));
  wnd->FullExtent();
  EXPECT_TRUE(GisExtentsEqual(wnd->GetRememberedExtent(), wnd->GetVisibleExtent()));
  wnd->SetZoom(wnd->GetZoom() * 4);
  wnd->SetRotationAngle(0);
  EXPECT_TRUE(GisExtentsEqual(wnd->GetRememberedExtent(), wnd->GetVisibleExtent()));
}

TEST_F(MapWindow, AutoCenterCentresOnTheClickInSelectMode) {
  ZoomIn10();
  const TGIS_Point target = wnd->ScreenToMapFloat(250, 180);
  Press(250, 180);
  Release(250, 180);
  // Pixel 250 is 50 pixels right of the centre pixel 200, so without AutoCenter the centre's X
  // cannot equal the click's X.
  EXPECT_NE(wnd->Center.X, target.X);
  wnd->AutoCenter = true;
  Press(250, 180);
  Release(250, 180);
  const TGIS_Point centre = wnd->ScreenToMapFloat(200, 150);
  // One pixel of tolerance, in map units.
  EXPECT_NEAR(centre.X, target.X, 1 / wnd->GetZoom());
  EXPECT_NEAR(centre.Y, target.Y, 1 / wnd->GetZoom());
}

TEST_F(MapWindow, GesturesDoNothingOnAnEmptyOrBusyViewer) {
  ZoomIn10();
  wnd->SetMode(gisDrag);
  // BusyPrepare makes the viewer busy, so the whole drag leaves OffsetX untouched. BusyRelease
  // balances it before the empty viewer is tried.
  wnd->BusyPrepare(nullptr);
  const double ox = wnd->OffsetX;
  Press(200, 150);
  Move(100, 150);
  Release(100, 150);
  EXPECT_DOUBLE_EQ(wnd->OffsetX, ox);
  wnd->BusyRelease(nullptr);

  // A viewer with no layers ignores the press, so the move starts no band. The release only closes
  // the press sequence.
  TGIS_ViewerWnd empty;
  empty.SetMode(gisZoom);
  empty.show();
  QTest::mousePress(empty.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(empty.viewport(), QPoint(60, 60));
  EXPECT_FALSE(empty.IsBandInProgress());
  QTest::mouseRelease(empty.viewport(), Qt::LeftButton, {}, QPoint(60, 60));
}

TEST_F(MapWindow, EventsOfTheWindowFire) {
  int extentChanges = 0;
  int downs = 0, ups = 0, moves = 0;
  wnd->OnExtentChange = [&](TGIS_Viewer* sender) {
    EXPECT_EQ(sender, wnd.get());
    ++extentChanges;
  };
  wnd->OnMouseDown = [&](TGIS_ViewerWnd*, TMouseButton b, Qt::KeyboardModifiers, int x, int y) {
    EXPECT_EQ(b, mbMiddle);
    EXPECT_EQ(QPoint(x, y), QPoint(20, 30));
    ++downs;
  };
  wnd->OnMouseUp = [&](TGIS_ViewerWnd*, TMouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
  wnd->OnMouseMove = [&](TGIS_ViewerWnd*, Qt::KeyboardModifiers, int, int) { ++moves; };
  // A layer reaching past the square widens the project's extent, and that change fires
  // OnExtentChange once.
  wnd->Add(new FixedLayer("wider", GisMakeExtent(-500, 0, 1000, 1000)));
  EXPECT_EQ(extentChanges, 1);
  // The middle button is not the mode button, yet the handlers still see it as mbMiddle at
  // viewport coordinates. Moves are only bounded below, as more than one move event may arrive.
  Press(20, 30, Qt::MiddleButton);
  Move(25, 30);
  Release(25, 30, Qt::MiddleButton);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_GE(moves, 1);
}

// ---- Scroll bars ----

class MapWindowBars : public MapWindow {
 protected:
  void SetUp() override {
    MapWindow::SetUp();
    // Bars are switched on after the base setup; the Pump lets the scroll area lay them out before
    // a test reads them.
    wnd->SetScrollBars(ssBoth);
    Pump();
  }
};

TEST_F(MapWindowBars, BarsFollowTheOffsetsAndPositionsPanTheMap) {
  ZoomIn10();
  // A synchronous repaint comes before each read of the bars, because the test relies on painting
  // to bring them up to date.
  wnd->viewport()->repaint();
  QScrollBar* h = wnd->horizontalScrollBar();
  QScrollBar* v = wnd->verticalScrollBar();
  EXPECT_EQ(h->maximum(), 14401);
  EXPECT_EQ(h->pageStep(), 600);
  // A bar shows while it has something to scroll, and the map area shrinks.
  EXPECT_TRUE(h->isVisible());
  EXPECT_TRUE(v->isVisible());
  // The vertical bar takes its width out of the map area.
  EXPECT_EQ(wnd->GetWidth(), 400 - v->width());
  const double zoom = wnd->GetZoom();
  // s is the scrollable span in pixels: the map's width at this zoom minus the visible width. The
  // bar position is the pixel offset scaled from s onto 0..15000.
  const double s = zoom * 1000 - wnd->GetWidth();
  EXPECT_EQ(h->value(), std::lround(wnd->OffsetX * zoom / (s / 15000)));

  // A thumb position puts the offset at its share of the scrollable size.
  wnd->Scroll(3000, scPosition, false);
  // Position 3000 is a fifth of 15000, so the pixel offset should be s / 5, within half a pixel.
  EXPECT_NEAR(wnd->OffsetX * zoom, 3000 * s / 15000, 0.5);
  // Near the ends it snaps to them.
  wnd->Scroll(200, scTrack, false);
  // A track position of 200 counts as near the start, so the offset snaps exactly to zero.
  EXPECT_NEAR(wnd->OffsetX, 0, 1e-9);
  // The bar's maximum lands exactly on the far end, an offset of s pixels.
  wnd->Scroll(14401, scPosition, false);
  EXPECT_NEAR(wnd->OffsetX * zoom, s, 0.5);
  // Lines are a tenth of the window, pages nine tenths.
  const double oy = wnd->OffsetY;
  // The final argument selects the vertical bar, as the OffsetY changes show. A line is
  // round(height / 10) pixels down; the page up then moves round(0.9 * height) back.
  wnd->Scroll(0, scLineDown, true);
  EXPECT_NEAR((wnd->OffsetY - oy) * zoom, std::round(wnd->GetHeight() / 10.0), 1e-6);
  wnd->Scroll(0, scPageUp, true);
  EXPECT_NEAR((wnd->OffsetY - oy) * zoom,
              std::round(wnd->GetHeight() / 10.0) - std::round(0.9 * wnd->GetHeight()), 1e-6);
  wnd->viewport()->repaint();
  const double sv = zoom * 1000 - wnd->GetHeight();
  EXPECT_EQ(v->value(), std::lround(wnd->OffsetY * zoom / (sv / 15000)));

  // At the full extent there is nothing to scroll.
  wnd->FullExtent();
  // Called explicitly, so the maximums are checked right after the full extent without waiting for
  // a paint.
  wnd->UpdateScrollBars();
  EXPECT_EQ(h->maximum(), 0);
  EXPECT_EQ(v->maximum(), 0);
  Pump();  // the scroll area hides a bar from a queued signal
  EXPECT_FALSE(h->isVisible());
  EXPECT_EQ(wnd->GetWidth(), 400);
}

// ---- Incremental paint scheduling ----

TEST_F(MapWindow, PanPaintsIncrementallyAndTheTimerCompletesItAfterAQuietTime) {
  ZoomIn10();
  wnd->viewport()->repaint();
  const auto full = wnd->FullPaintCount();
  const auto incremental = wnd->IncrementalPaintCount();
  std::int32_t dx = 30, dy = 0;
  wnd->ScrollWindowBy(dx, dy);
  // dx and dy are passed by reference and the call may change them; an unchanged 30 shows the
  // shift was applied in full.
  ASSERT_EQ(dx, 30);
  EXPECT_TRUE(wnd->GetIncrementalState());
  Pump();
  EXPECT_EQ(wnd->IncrementalPaintCount(), incremental + 1);
  EXPECT_EQ(wnd->FullPaintCount(), full);
  EXPECT_TRUE(wnd->IsIncrementalTimerActive());
  EXPECT_EQ(wnd->GetLastPaintTick(), GisTickCount());

  // After 199 ticks the timer is still waiting and no full paint happens. At 200 ticks the quiet
  // time is reached: one full paint, the timer stops, and the last-paint tick moves to now.
  Advance(199);
  wnd->IncrementalTimer();
  EXPECT_TRUE(wnd->IsIncrementalTimerActive());
  EXPECT_EQ(wnd->FullPaintCount(), full);
  Advance(1);
  wnd->IncrementalTimer();
  EXPECT_FALSE(wnd->IsIncrementalTimerActive());
  EXPECT_EQ(wnd->FullPaintCount(), full + 1);
  EXPECT_EQ(wnd->GetLastPaintTick(), GisTickCount());
  Pump();
  // The timer's full paint leaves nothing queued, so pumping does not paint again.
  EXPECT_EQ(wnd->FullPaintCount(), full + 1);  // nothing left pending
}

TEST_F(MapWindow, DragStepsPostponeTheFullPaintAndMouseUpPaintsAtOnce) {
  ZoomIn10();
  wnd->SetMode(gisDrag);
  wnd->viewport()->repaint();
  const auto full = wnd->FullPaintCount();
  Press(200, 150);
  Move(180, 150);
  Pump();
  EXPECT_TRUE(wnd->IsIncrementalTimerActive());
  // 4000 ticks after the first step is still inside its 5000-tick hold.
  Advance(4000);
  wnd->IncrementalTimer();
  EXPECT_EQ(wnd->FullPaintCount(), full);
  Move(170, 150);
  Pump();
  // The second step restarted the hold from the new time, so 4999 ticks later, 8999 after the
  // first step, there is still no full paint.
  Advance(4999);
  wnd->IncrementalTimer();
  EXPECT_EQ(wnd->FullPaintCount(), full);
  // Mouse up: the full paint comes now, whatever the clock says.
  Release(170, 150);
  Pump();
  EXPECT_EQ(wnd->FullPaintCount(), full + 1);
  EXPECT_FALSE(wnd->IsIncrementalTimerActive());
}

TEST_F(MapWindow, WithoutFullPaintTheTimerDoesNothing) {
  ZoomIn10();
  wnd->viewport()->repaint();
  std::int32_t dx = 20, dy = 10;
  wnd->ScrollWindowBy(dx, dy);
  Pump();
  // Turned off after the incremental paint, so the timer is already running.
  wnd->SetFullPaint(false);
  const auto full = wnd->FullPaintCount();
  Advance(1000);
  // 1000 ticks is well past the quiet time, yet with full paint off the timer paints nothing and
  // stays active.
  wnd->IncrementalTimer();
  EXPECT_EQ(wnd->FullPaintCount(), full);
  EXPECT_TRUE(wnd->IsIncrementalTimerActive());
}

TEST_F(MapWindow, LockedOrTinyWindowsPaintNothing) {
  wnd->viewport()->repaint();
  const auto full = wnd->FullPaintCount();
  // While locked, a synchronous repaint does no full paint; Unlock comes before the size test so
  // the lock plays no part there.
  wnd->Lock();
  wnd->viewport()->repaint();
  EXPECT_EQ(wnd->FullPaintCount(), full);
  wnd->Unlock();
  // A 3-pixel-wide map area is also too small to paint.
  wnd->resize(3, 300);
  Pump();
  wnd->viewport()->repaint();
  EXPECT_EQ(wnd->FullPaintCount(), full);
  wnd->resize(400, 300);
  Pump();
  // Restoring the size leads to some paint, full or incremental; the sum allows either.
  EXPECT_GT(wnd->FullPaintCount() + wnd->IncrementalPaintCount(), full);
}

}  // namespace

namespace {

// Calls the commit again from inside it, as message processing during a
// paint could.
class ReenteringWnd : public TGIS_ViewerWnd {
 public:
  // Armed by the test just before the release, and cleared before the nested call, so the re-entry
  // happens exactly once.
  bool reenter = false;
  int reentered = 0;
  // The commit reaches SetRotationAngle, as the single recorded re-entry shows. The override uses
  // that point to mark the viewer busy and run CommitZoomEx again from inside the first commit.
  void SetRotationAngle(double angle) override {
    TGIS_ViewerWnd::SetRotationAngle(angle);
    if (!reenter) return;
    reenter = false;
    ++reentered;
    BusyPrepare(this);
    CommitZoomEx();
  }
};

TEST(MapWindowZoomEx, ACommitEnteredAgainAppliesTheFactorOnce) {
  ASSERT_TRUE(kApplication);
  ReenteringWnd w;
  w.SetBorderStyle(bsNone);
  w.SetScrollBars(ssNone);
  w.resize(400, 300);
  w.Add(new FixedLayer("square", GisMakeExtent(0, 0, 1000, 1000)));
  w.show();
  Pump();
  // This window has not been zoomed in, so the factor is applied to the full-extent zoom.
  w.FullExtent();
  w.SetMode(gisZoomEx);
  const double zoom = w.GetZoom();
  QTest::mousePress(w.viewport(), Qt::LeftButton, {}, QPoint(200, 150));
  // A 150-pixel drag on the 300-pixel height gives 1.5^10.
  QTest::mouseMove(w.viewport(), QPoint(200, 300));
  w.reenter = true;
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, QPoint(200, 300));
  EXPECT_EQ(w.reentered, 1);
  // The nested commit must not apply the factor a second time: the ratio is 1.5^10, not its
  // square. The viewer must also end up no longer busy.
  EXPECT_NEAR(w.GetZoom() / zoom, std::pow(1.0 + 150.0 / 300.0, 10), 1e-9);
  EXPECT_FALSE(w.IsBusy());
}

}  // namespace
