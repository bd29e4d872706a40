// The viewer on its own: coordinate mapping, sizes, rotation, settings,
// locking and busy reporting, none of which needs a layer.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "Abort.h"
#include "Assert.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "ViewerTestUtil.h"

namespace {

// Extent (100, 200)-(300, 400), zoom 2, offsets (10, 20), a 400 x 300 window.
class MappedViewer : public ::testing::Test {
 protected:
  // With no layers, SetZoom stores the value as given, so the fixture can place the extent, zoom
  // and offsets directly; the expected pixels below are all derived from these numbers.
  void SetUp() override {
    v.Extent = GisMakeExtent(100, 200, 300, 400);
    v.SetZoom(2);
    v.OffsetX = 10;
    v.OffsetY = 20;
    v.SetClientSize(400, 300);
  }
  ExposedViewer v;
};

// X: 150 is 50 right of XMin 100; less OffsetX 10 leaves 40, and times zoom 2 gives 80. Y runs
// down from YMax: 400 - 350 = 50; less OffsetY 20 leaves 30, and times 2 gives 60.
TEST_F(MappedViewer, PointsMapByExtentCornerOffsetsZoomAndShift) {
  TPoint p = v.MapToScreen(GisMakePoint(150, 350));
  EXPECT_EQ(p.X, 80);
  EXPECT_EQ(p.Y, 60);
  TGIS_Point m = v.ScreenToMap(TPoint{80, 60});
  EXPECT_DOUBLE_EQ(m.X, 150);
  EXPECT_DOUBLE_EQ(m.Y, 350);

  // The drawing shift is added after scaling: (80 + 5, 60 - 7) = (85, 53).
  v.SetDrawingShift(5, -7);
  p = v.MapToScreen(GisMakePoint(150, 350));
  EXPECT_EQ(p.X, 85);
  EXPECT_EQ(p.Y, 53);
  double x = 0, y = 0;
  // Unrounded: (150.25 - 110) × 2 + 5 = 85.5 and (400 - 349.5 - 20) × 2 - 7 = 54; ScreenToMapFloat
  // inverts this exactly.
  v.MapToScreenFloat(GisMakePoint(150.25, 349.5), x, y);
  EXPECT_DOUBLE_EQ(x, 85.5);
  EXPECT_DOUBLE_EQ(y, 54);
  m = v.ScreenToMapFloat(85.5, 54);
  EXPECT_DOUBLE_EQ(m.X, 150.25);
  EXPECT_DOUBLE_EQ(m.Y, 349.5);
}

// A part's points converted in one call are the pixels MapToScreen gives
// each, the drawing shift, far points and no numbers included; a zoom not
// above 0 aborts the call as it does the single one.
TEST_F(MappedViewer, PartsMapInOneCallAsPointByPoint) {
  v.SetDrawingShift(5, -7);
  const double nan = std::nan("");
  // Covers an exact point, a fractional one, the extent's top-left corner, a point far beyond the
  // int range, a NaN and a point near the lower-right corner.
  const TGIS_Point points[] = {{150, 350}, {150.25, 349.5}, {100, 400}, {-1e300, 1e300}, {nan, 250}, {299.75, 200.5}};
  TPoint out[std::size(points)] = {};
  v.MapToScreenPoints(points, static_cast<std::int32_t>(std::size(points)), out);
  for (std::size_t i = 0; i < std::size(points); ++i) {
    const TPoint one = v.MapToScreen(points[i]);
    EXPECT_EQ(out[i].X, one.X) << i;
    EXPECT_EQ(out[i].Y, one.Y) << i;
  }
  // With zoom 0 the batch call throws EAbort, even for a single point.
  v.SetZoom(0);
  EXPECT_THROW(v.MapToScreenPoints(points, 1, out), EAbort);
}

TEST_F(MappedViewer, RoundTripStaysWithinHalfAPixel) {
  struct Case {
    double zoom, ox, oy;
    std::int32_t sx, sy;
    TGIS_Point p;
  };
  const std::vector<Case> cases = {
      {2, 10, 20, 0, 0, {150.3, 350.7}},        {0.37, -5, 3, 4, -9, {123.456, 201.789}},
      {13.1, 0.5, -0.25, -3, 17, {299.99, 200.01}}, {1e-3, 0, 0, 0, 250, {-1e5, 1e5}},
      {7, 33.3, 11.1, 40, 0, {100, 400}},
  };
  for (const Case& c : cases) {
    v.SetZoom(c.zoom);
    v.OffsetX = c.ox;
    v.OffsetY = c.oy;
    v.SetDrawingShift(c.sx, c.sy);
    const TGIS_Point back = v.ScreenToMap(v.MapToScreen(c.p));
    // MapToScreen rounds to whole pixels, so the round-trip error, scaled to pixels by the zoom,
    // must be at most half a pixel; the cases include a tiny zoom and large coordinates.
    EXPECT_LE(std::fabs(back.X - c.p.X) * c.zoom, 0.5 + 1e-9) << c.zoom << " " << c.sx << "," << c.sy;
    EXPECT_LE(std::fabs(back.Y - c.p.Y) * c.zoom, 0.5 + 1e-9) << c.zoom << " " << c.sx << "," << c.sy;
  }
}

TEST_F(MappedViewer, RectanglesTakeTopFromYMaxAndBottomFromYMin) {
  // Top comes from YMax 380: (400 - 380 - 20) × 2 = 0. Bottom comes from YMin 250: (400 - 250 -
  // 20) × 2 = 260. Left and Right are (120 - 110) × 2 = 20 and (200 - 110) × 2 = 180.
  const TRect r = v.MapToScreenRect(GisMakeExtent(120, 250, 200, 380));
  EXPECT_EQ(r.Left, 20);
  EXPECT_EQ(r.Right, 180);
  EXPECT_EQ(r.Top, 0);
  EXPECT_EQ(r.Bottom, 260);
  const TGIS_Extent e = v.ScreenToMapRect(r);
  EXPECT_DOUBLE_EQ(e.XMin, 120);
  EXPECT_DOUBLE_EQ(e.XMax, 200);
  EXPECT_DOUBLE_EQ(e.YMin, 250);
  EXPECT_DOUBLE_EQ(e.YMax, 380);
}

TEST_F(MappedViewer, FarPointsAndPointsThatAreNoNumberMapWithoutOverflow) {
  v.SetDrawingShift(5, -7);
  const double nan = std::nan("");
  // A NaN X maps to pixel 0, with no shift added. A Y far above the extent maps far up the screen
  // and is clamped to -2147483647, one above the int minimum.
  const TPoint p = v.MapToScreen(GisMakePoint(nan, 1e300));
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, -2147483647);
  // Each side of a huge rectangle is clamped to ±2147483647 instead of overflowing.
  const TRect r = v.MapToScreenRect(GisMakeExtent(-1e300, -1e300, 1e300, 1e300));
  EXPECT_EQ(r.Left, -2147483647);
  EXPECT_EQ(r.Top, -2147483647);
  EXPECT_EQ(r.Right, 2147483647);
  EXPECT_EQ(r.Bottom, 2147483647);
}

TEST_F(MappedViewer, ZoomNotAboveZeroAbortsEveryConversionSilently) {
  for (double zoom : {0.0, -2.0}) {
    v.SetZoom(zoom);  // no layers: stored as given
    ASSERT_EQ(v.GetZoom(), zoom);
    // Every map-to-screen and screen-to-map conversion throws EAbort; MapToScreenFloat sets its
    // outputs to 0 first.
    EXPECT_THROW(v.MapToScreen(GisMakePoint(1, 1)), EAbort);
    double x = 5, y = 5;
    EXPECT_THROW(v.MapToScreenFloat(GisMakePoint(1, 1), x, y), EAbort);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_THROW(v.ScreenToMap(TPoint{1, 1}), EAbort);
    EXPECT_THROW(v.ScreenToMapFloat(1, 1), EAbort);
    EXPECT_THROW(v.MapToScreenRect(GisMakeExtent(0, 0, 1, 1)), EAbort);
    EXPECT_THROW(v.ScreenToMapRect(TRect{0, 0, 1, 1}), EAbort);
    // GetScreenExtent and scrolling fail an assertion instead, and the message and file name of
    // that assertion are checked below.
    EXPECT_THROW(v.GetScreenExtent(false), EAssertionFailed);
    std::int32_t dx = 1, dy = 1;
    try {
      v.ScrollByPixels(dx, dy);
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.Message(), "Zoom must be > 0");
      EXPECT_EQ(e.File(), "GisViewer");
    }
  }
}

TEST(ViewerMapping, EmptyExtentFailsTheAssertionOfItsKind) {
  TGIS_Viewer v;
  v.SetClientSize(10, 10);
  auto messageOf = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EAssertionFailed& e) {
      return e.Message();
    }
    return "no assertion";
  };
  // With an empty extent the point conversions fail the generic assertion, while the rectangle
  // conversions fail with "Empty viewer".
  EXPECT_EQ(messageOf([&] { v.MapToScreen(GisMakePoint(0, 0)); }), "Assertion failure");
  EXPECT_EQ(messageOf([&] { v.ScreenToMap(TPoint{0, 0}); }), "Assertion failure");
  EXPECT_EQ(messageOf([&] { v.ScreenToMapFloat(0, 0); }), "Assertion failure");
  EXPECT_EQ(messageOf([&] {
              double x, y;
              v.MapToScreenFloat(GisMakePoint(0, 0), x, y);
            }),
            "Assertion failure");
  EXPECT_EQ(messageOf([&] { v.MapToScreenRect(GisMakeExtent(0, 0, 1, 1)); }), "Empty viewer");
  EXPECT_EQ(messageOf([&] { v.ScreenToMapRect(TRect{0, 0, 1, 1}); }), "Empty viewer");
  // Asking what is visible is no error.
  const TGIS_Extent e = v.GetVisibleExtent();
  // The visible extent of an empty viewer is the zero extent; its scale is 0 and its scale text is
  // empty.
  EXPECT_TRUE(GisExtentsEqual(e, GisMakeExtent(0, 0, 0, 0)));
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.GetScale(), 0);
  EXPECT_EQ(v.GetScaleAsText(), "");
}

TEST(ViewerMapping, TwipsAndPixelsAtNinetySixPixelsPerInch) {
  TGIS_Viewer v;
  struct Case {
    std::int32_t twips, pixels;
  };
  // At 96 pixels per inch a pixel is 1440/96 = 15 twips. Positive twips round to the nearest pixel
  // but give at least 1: 22/15 ≈ 1.47 gives 1 and 23/15 ≈ 1.53 gives 2. A negative value comes
  // back as its magnitude, and the int minimum is clamped to 2147483647.
  for (const Case& c : std::vector<Case>{{-5, 5}, {0, 0}, {1, 1}, {15, 1}, {16, 1}, {22, 1}, {23, 2},
                                          {30, 2}, {1440, 96}, {-2147483647 - 1, 2147483647}})
    EXPECT_EQ(v.TwipsToPixels(c.twips), c.pixels) << c.twips;
  // PixelsToTwips multiplies by 15, keeping the sign.
  EXPECT_EQ(v.PixelsToTwips(10), 150);
  EXPECT_EQ(v.PixelsToTwips(96), 1440);
  EXPECT_EQ(v.PixelsToTwips(-1), -15);
  v.SetZoom(3);
  // ZoomEx is the zoom in twips: 3/96 × 1440 = 45. Setting 1440 gives back a zoom of 96.
  EXPECT_DOUBLE_EQ(v.GetZoomEx(), 3.0 / 96 * 1440);
  v.SetZoomEx(1440);
  EXPECT_DOUBLE_EQ(v.GetZoom(), 96);
}

TEST(ViewerRotation, RotateTurnsByMinusTheAngleAndUnrotateUndoesIt) {
  TGIS_Viewer v;
  // A quarter turn sends (1, 0) to (0, -1), so the rotation runs by minus the angle, that is
  // clockwise.
  v.SetRotationAngle(std::acos(-1.0) / 2);
  const TGIS_Point r = v.RotatePoint(GisMakePoint(1, 0));
  EXPECT_NEAR(r.X, 0, 1e-12);
  EXPECT_NEAR(r.Y, -1, 1e-12);

  // For each angle, including one past pi/2 and a negative one, UnrotatePoint undoes RotatePoint
  // about (7, -3), within a tolerance that grows with the size of the coordinate.
  for (double angle : {0.0, 0.3, -1.2, 3.0}) {
    v.SetRotationAngle(angle);
    v.SetRotationPoint(GisMakePoint(7, -3));
    for (TGIS_Point p : {GisMakePoint(0, 0), GisMakePoint(123.5, -45.25), GisMakePoint(-1e6, 2e6)}) {
      const TGIS_Point back = v.UnrotatePoint(v.RotatePoint(p));
      EXPECT_NEAR(back.X, p.X, 1e-9 * (1 + std::fabs(p.X))) << angle;
      EXPECT_NEAR(back.Y, p.Y, 1e-9 * (1 + std::fabs(p.Y))) << angle;
    }
  }
  // RotatePoint3D carries Z and M through unchanged.
  const TGIS_Point3D p3 = v.RotatePoint3D(TGIS_Point3D{1, 2, 3, 4});
  EXPECT_EQ(p3.Z, 3);
  EXPECT_EQ(p3.M, 4);

  // An angle or point that is no number is refused; the rotation stays usable.
  v.SetRotationAngle(0.5);
  // A NaN angle and a NaN rotation point are both ignored, so the angle stays 0.5 and rotated
  // points stay valid numbers.
  v.SetRotationAngle(std::nan(""));
  v.SetRotationPoint(GisMakePoint(std::nan(""), 0));
  EXPECT_EQ(v.GetRotationAngle(), 0.5);
  EXPECT_TRUE(GisPointIsValid(v.RotatePoint(GisMakePoint(1, 1))));
}

TEST(ViewerSettings, InitialValues) {
  TGIS_Viewer v;
  // These are the defaults a new viewer starts with; the banner is not empty, and SetBanner does
  // not change it.
  EXPECT_TRUE(v.InterruptByEsc);
  EXPECT_TRUE(v.GetRestrictedDrag());
  EXPECT_TRUE(v.CachedPaint);
  EXPECT_TRUE(v.GetIncrementalPaint());
  EXPECT_FALSE(v.GetFullPaint());
  EXPECT_FALSE(v.IsPainting());
  EXPECT_FALSE(v.IsBusy());
  EXPECT_FALSE(v.IsLocked());
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_TRUE(GisExtentIsEmpty(v.Extent));
  EXPECT_TRUE(GisIsWorldExtent(v.GetRestrictedExtent()));
  EXPECT_EQ(v.GetBigExtentMargin(), -10);
  EXPECT_EQ(v.GetRotationAngle(), 0);
  EXPECT_EQ(v.GetUnits().UnitsType(), gisUnitsTypeUndefined);
  EXPECT_EQ(v.GetUnits().Factor(), 1);
  EXPECT_EQ(v.GetZoom(), 1.0);
  EXPECT_EQ(v.GetColor(), 0xFFFFFFu);
  EXPECT_EQ(v.SelectionWidth, 100);
  EXPECT_FALSE(v.SelectionOutlineOnly);
  EXPECT_EQ(v.SelectionColor, 0xFFFFFFu);
  EXPECT_EQ(v.GetSelectionTransparency(), 100);
  EXPECT_EQ(v.GetProjection(), nullptr);
  EXPECT_FALSE(v.UseRTree);
  EXPECT_EQ(v.GetPrinterTileSize(), 512);
  EXPECT_EQ(v.GetCodePage(), 0);
  EXPECT_EQ(v.GetOutCodePage(), 0);
  EXPECT_EQ(v.GetOutputMode(), gisViewerOutputWindow);
  EXPECT_EQ(v.PrintTitleFont.Name, "Arial");
  EXPECT_EQ(v.PrintTitleFont.Size, 18);
  EXPECT_EQ(v.PrintTitleFont.Style, fsBold);
  EXPECT_EQ(v.PrintSubtitleFont.Size, 14);
  EXPECT_EQ(v.PrintSubtitleFont.Style, fsBold);
  EXPECT_EQ(v.PrintFooterFont.Size, 10);
  EXPECT_EQ(v.PrintFooterFont.Style, 0);
  EXPECT_EQ(v.ProjectFile, nullptr);
  EXPECT_TRUE(v.ProjectPath.empty());
  EXPECT_FALSE(v.GetBanner().empty());
  v.SetBanner("changed");
  EXPECT_NE(v.GetBanner(), "changed");
}

TEST(ViewerSettings, SettersClampTheirRanges) {
  TGIS_Viewer v;
  struct Case {
    std::int32_t in, margin, transparency, tile;
  };
  // Each input goes to all three setters: the margin is clamped to -50..50, the selection
  // transparency to 0..100 and the printer tile size to 128..8192.
  for (const Case& c : std::vector<Case>{{-1000, -50, 0, 128},
                                          {-51, -50, 0, 128},
                                          {-50, -50, 0, 128},
                                          {0, 0, 0, 128},
                                          {50, 50, 50, 128},
                                          {100, 50, 100, 128},
                                          {101, 50, 100, 128},
                                          {128, 50, 100, 128},
                                          {8192, 50, 100, 8192},
                                          {8193, 50, 100, 8192}}) {
    v.SetBigExtentMargin(c.in);
    v.SetSelectionTransparency(c.in);
    v.SetPrinterTileSize(c.in);
    EXPECT_EQ(v.GetBigExtentMargin(), c.margin) << c.in;
    EXPECT_EQ(v.GetSelectionTransparency(), c.transparency) << c.in;
    EXPECT_EQ(v.GetPrinterTileSize(), c.tile) << c.in;
  }
}

TEST(ViewerSettings, PaintFlagsPullEachOther) {
  TGIS_Viewer v;
  // Turning full paint off also turns incremental paint off. Setting incremental paint either way
  // turns full paint on, and turning full paint on turns incremental paint off.
  v.SetFullPaint(false);
  EXPECT_FALSE(v.GetIncrementalPaint());
  v.SetIncrementalPaint(true);
  EXPECT_TRUE(v.GetFullPaint());
  v.SetIncrementalPaint(false);
  EXPECT_TRUE(v.GetFullPaint());
  v.SetFullPaint(true);
  EXPECT_FALSE(v.GetIncrementalPaint());
}

TEST(ViewerSettings, RestrictedDragNeverHoldsForDeviceOutput) {
  ExposedViewer v;
  // With device output as either the current or the previous mode, restricted drag reads false;
  // with window output behind the cache it reads true again.
  v.SetOutputModes(gisViewerOutputDevice, gisViewerOutputWindow);
  EXPECT_FALSE(v.GetRestrictedDrag());
  v.SetOutputModes(gisViewerOutputCache, gisViewerOutputDevice);
  EXPECT_FALSE(v.GetRestrictedDrag());
  v.SetOutputModes(gisViewerOutputCache, gisViewerOutputWindow);
  EXPECT_TRUE(v.GetRestrictedDrag());
  v.SetRestrictedDrag(false);
  EXPECT_FALSE(v.GetRestrictedDrag());
}

TEST(ViewerSettings, OutCodePageSetsTheCharsetOnlyWhenItChanges) {
  TGIS_Viewer v;
  EXPECT_EQ(v.GetCharset(), 0);
  // Code page 1250 has a charset of its own, taken from GisCharsetOfCodePage. 4242 has none and
  // falls back to 1, and SetCharset(77) leaves it at 1.
  v.SetOutCodePage(1250);
  EXPECT_EQ(v.GetOutCodePage(), 1250);
  EXPECT_EQ(v.GetCharset(), GisCharsetOfCodePage(1250));
  v.SetOutCodePage(4242);  // no charset of its own
  EXPECT_EQ(v.GetCharset(), 1);
  v.SetCharset(77);
  EXPECT_EQ(v.GetCharset(), 1);
  // Setting 0 twice leaves the charset of code page 0.
  v.SetOutCodePage(0);
  v.SetOutCodePage(0);
  EXPECT_EQ(v.GetCharset(), GisCharsetOfCodePage(0));
}

TEST(ViewerOutput, SizesComeFromTheOutputTheModeStandsFor) {
  ExposedViewer v;
  v.SetClientSize(640, 480);
  v.SetDeviceSize(2000, 1000);
  struct Case {
    TGIS_ViewerOutputMode mode, previous;
    std::int32_t w, h;
  };
  // Window and device modes report their own sizes. Cache and labels modes report the size of the
  // mode before them, and cache after cache has no size.
  for (const Case& c : std::vector<Case>{{gisViewerOutputWindow, gisViewerOutputNone, 640, 480},
                                          {gisViewerOutputDevice, gisViewerOutputWindow, 2000, 1000},
                                          {gisViewerOutputCache, gisViewerOutputWindow, 640, 480},
                                          {gisViewerOutputCache, gisViewerOutputDevice, 2000, 1000},
                                          {gisViewerOutputLabels, gisViewerOutputWindow, 640, 480},
                                          {gisViewerOutputCache, gisViewerOutputCache, 0, 0}}) {
    v.SetOutputModes(c.mode, c.previous);
    EXPECT_EQ(v.GetWidth(), c.w) << int(c.mode) << "/" << int(c.previous);
    EXPECT_EQ(v.GetHeight(), c.h) << int(c.mode) << "/" << int(c.previous);
  }
  // A negative client size is reported as 0.
  v.SetClientSize(-4, -1);
  v.SetOutputModes(gisViewerOutputWindow, gisViewerOutputNone);
  EXPECT_EQ(v.GetWidth(), 0);
  EXPECT_EQ(v.GetHeight(), 0);
  // Reserved fails an assertion.
  EXPECT_THROW(v.Reserved(), EAssertionFailed);
}

TEST(ViewerOutput, DeviceOutputSeesItsRectangleThroughTheShift) {
  ExposedViewer v;
  v.Extent = GisMakeExtent(0, 0, 1000, 1000);
  v.SetZoom(1);
  v.OffsetX = 0;
  v.OffsetY = 0;
  v.SetOutputModes(gisViewerOutputDevice, gisViewerOutputWindow);
  v.SetDeviceSize(200, 100);
  v.SetDrawingShift(50, 30);
  // The shifted rectangle starts at the shift, which maps back to the corner.
  const TGIS_Extent e = v.GetVisibleExtentNow();
  // The device is 200 x 100 at zoom 1, so x spans 0..200 and y runs 100 units down from YMax 1000.
  EXPECT_DOUBLE_EQ(e.XMin, 0);
  EXPECT_DOUBLE_EQ(e.XMax, 200);
  EXPECT_DOUBLE_EQ(e.YMax, 1000);
  EXPECT_DOUBLE_EQ(e.YMin, 900);
  const TGIS_Extent u = v.GetVisibleExtentUnshifted();
  // Without the shift the rectangle starts at pixel 0, which lies 50 units left of and 30 units
  // above the corner.
  EXPECT_DOUBLE_EQ(u.XMin, -50);
  EXPECT_DOUBLE_EQ(u.YMax, 1030);
  // While painting, the extent captured at the start answers.
  v.SetPaintExtent(GisMakeExtent(1, 2, 3, 4));
  v.SetPainting(true);
  // While painting, the extent stored by SetPaintExtent is returned instead of a computed one.
  EXPECT_TRUE(GisExtentsEqual(v.GetVisibleExtent(), GisMakeExtent(1, 2, 3, 4)));
}

TEST(ViewerOutput, ScreenExtentForDrawingIsClippedDuringAFullPaint) {
  ExposedViewer v;
  v.Extent = GisMakeExtent(0, 0, 100, 100);
  v.SetZoom(1);
  v.OffsetX = -50;
  v.OffsetY = -50;
  v.SetClientSize(400, 300);
  // At zoom 1 with offsets of -50: XMin = 0 - 50 and XMax = -50 + 400; YMax = 100 + 50 = 150 and
  // YMin = 150 - 300.
  const TGIS_Extent window = GisMakeExtent(-50, -150, 350, 150);
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(false), window));
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(true), window));  // not painting
  v.SetPainting(true);
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(false), window));
  // Asked for drawing during a paint that is not incremental, the extent is clipped to the full
  // extent (0, 0, 100, 100). Outside a paint, or during an incremental one, the whole window comes
  // back.
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(true), GisMakeExtent(0, 0, 100, 100)));
  v.SetIncrementalUnderWay(true);
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(true), window));
  // Drawing the cache for a device: the extent captured when the paint began.
  v.SetPaintExtent(GisMakeExtent(1, 2, 3, 4));
  v.SetOutputModes(gisViewerOutputCache, gisViewerOutputDevice);
  v.SetDeviceSize(400, 300);
  // Cache output for a device answers with the paint extent, unclipped.
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(true), GisMakeExtent(1, 2, 3, 4)));
  // An empty full extent has nothing on screen.
  v.Extent = GisEmptyExtent();
  // An empty full extent gives the zero extent.
  EXPECT_TRUE(GisExtentsEqual(v.GetScreenExtent(false), GisMakeExtent(0, 0, 0, 0)));
}

TEST(ViewerLock, UnlockBelowZeroKeepsTheCounterAtZero) {
  TGIS_Viewer v;
  // Unlocking at zero does nothing, so one Lock still locks and one Unlock releases it.
  v.Unlock();
  v.Unlock();
  v.Lock();
  EXPECT_TRUE(v.IsLocked());
  v.Unlock();
  EXPECT_FALSE(v.IsLocked());
}

TEST(ViewerLock, InvalidationsWhileLockedReachTheWindowOnceAtTheLastUnlock) {
  TGIS_Viewer v;
  std::vector<std::pair<TGIS_Extent, bool>> calls;
  v.InvalidateHook = [&](const TGIS_Extent& e, bool full) { calls.emplace_back(e, full); };

  // Dirty extents added while unlocked are not kept for a later unlock.
  v.AddDirtyExtent(GisMakeExtent(0, 0, 1, 1), true);  // not locked: nothing collected
  v.Lock();
  v.Lock();
  v.InvalidateExtent(GisMakeExtent(0, 0, 10, 10), false);
  v.InvalidateExtent(GisMakeExtent(5, -5, 20, 8), false);
  v.Unlock();
  // The inner unlock delivers nothing. The last unlock sends one call with the union of the two
  // extents: x 0..20 and y -5..10.
  EXPECT_TRUE(calls.empty());
  v.Unlock();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(GisExtentsEqual(calls[0].first, GisMakeExtent(0, -5, 20, 10)));
  EXPECT_FALSE(calls[0].second);

  // The full flag is or-ed over the collected calls and marks the cache stale.
  calls.clear();
  v.Lock();
  v.InvalidateExtent(GisMakeExtent(0, 0, 1, 1), true);
  v.InvalidateExtent(GisMakeExtent(2, 2, 3, 3), false);
  v.Unlock();
  ASSERT_EQ(calls.size(), 1u);
  // A single full invalidation among the collected ones makes the merged call full and marks the
  // cache stale.
  EXPECT_TRUE(calls[0].second);
  EXPECT_TRUE(v.IsCacheStale());
  // Nothing pending afterwards.
  calls.clear();
  v.Lock();
  v.Unlock();
  // A lock with no invalidations sends nothing on unlock.
  EXPECT_TRUE(calls.empty());

  // Unlocked: at once.
  v.InvalidateExtent(GisMakeExtent(0, 0, 1, 1), false);
  EXPECT_EQ(calls.size(), 1u);
}

TEST(ViewerLock, OutputsWithoutAWindowIgnoreInvalidation) {
  ExposedViewer v;
  int calls = 0;
  v.InvalidateHook = [&](const TGIS_Extent&, bool) { ++calls; };
  // Device, bitmap and metafile output have no window, so invalidating never reaches the hook.
  for (TGIS_ViewerOutputMode mode : {gisViewerOutputDevice, gisViewerOutputBitmap, gisViewerOutputMetafile}) {
    v.SetOutputModes(mode, gisViewerOutputNone);
    v.InvalidateExtent(GisMakeExtent(0, 0, 1, 1), true);
  }
  EXPECT_EQ(calls, 0);
}

TEST(ViewerBusy, BusyCallsPassTheirArgumentsAndEndWithMinusOne) {
  TGIS_Viewer v;
  struct Call {
    void* sender;
    std::int64_t position, end;
  };
  std::vector<Call> calls;
  int sender = 0;
  v.OnBusy = [&](void* s, std::int64_t position, std::int64_t end, bool& abort) {
    calls.push_back({s, position, end});
    // The handler asks to abort from position 50 on, so the second shake returns true.
    abort = position >= 50;
  };
  v.BusyPrepare(&sender);
  EXPECT_TRUE(v.IsBusy());
  bool abort = false;
  v.BusyShake(&sender, 10, 90, abort);
  EXPECT_FALSE(abort);
  v.BusyShake(&sender, 60, 90, abort);
  EXPECT_TRUE(abort);
  v.BusyRelease(&sender);
  EXPECT_FALSE(v.IsBusy());
  // There are four calls. BusyPrepare sends position 0 of 100 with the caller's sender, each shake
  // passes its own arguments, and BusyRelease sends -1, -1 with the viewer itself as sender.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].sender, &sender);
  EXPECT_EQ(calls[0].position, 0);
  EXPECT_EQ(calls[0].end, 100);
  EXPECT_EQ(calls[1].position, 10);
  EXPECT_EQ(calls[1].end, 90);
  EXPECT_EQ(calls[3].sender, static_cast<void*>(&v));
  EXPECT_EQ(calls[3].position, -1);
  EXPECT_EQ(calls[3].end, -1);
}

TEST(ViewerBusy, WithoutAHandlerTheInterruptFlagAborts) {
  TGIS_Viewer v;
  v.BusyPrepare(nullptr);
  bool abort = false;
  // Without an OnBusy handler, the abort from BusyShake follows only the interrupt flag, which
  // SetInterrupted sets and HourglassShake reports.
  v.BusyShake(nullptr, 1, 2, abort);
  EXPECT_FALSE(abort);
  EXPECT_FALSE(v.HourglassShake());
  v.SetInterrupted();
  EXPECT_TRUE(v.HourglassShake());
  v.BusyShake(nullptr, 1, 2, abort);
  EXPECT_TRUE(abort);
  v.BusyRelease(nullptr);
  // The last release clears the flag for the next work.
  EXPECT_FALSE(v.HourglassShake());
}

TEST(ViewerBusy, NestedWaitsKeepTheInterruptUntilTheOutermostRelease) {
  TGIS_Viewer v;
  // Hourglass and busy waits nest together, so releasing the inner busy wait keeps the interrupt.
  v.HourglassPrepare();
  v.BusyPrepare(nullptr);
  v.SetInterrupted();
  v.BusyRelease(nullptr);
  EXPECT_TRUE(v.HourglassShake());
  // An inner prepare does not clear the flag either.
  v.HourglassPrepare();
  EXPECT_TRUE(v.HourglassShake());
  v.HourglassRelease();
  // The outermost release clears the interrupt; a release beyond that throws.
  v.HourglassRelease();
  EXPECT_FALSE(v.HourglassShake());
  EXPECT_THROW(v.HourglassRelease(), EGIS_Exception);
}

TEST(ViewerBusy, CallsWithoutPrepareAreRefusedByName) {
  TGIS_Viewer v;
  bool abort = false;
  auto textOf = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EGIS_Exception& e) {
      return e.what();
    }
    return "no error";
  };
  // Shake and release with nothing prepared throw EGIS_Exception; its text holds "0006" and the
  // method's name, and the viewer stays not busy.
  EXPECT_NE(textOf([&] { v.BusyShake(nullptr, 0, 1, abort); }).find("0006"), std::string::npos);
  EXPECT_NE(textOf([&] { v.BusyShake(nullptr, 0, 1, abort); }).find("BusyShake"), std::string::npos);
  EXPECT_NE(textOf([&] { v.BusyRelease(nullptr); }).find("BusyRelease"), std::string::npos);
  EXPECT_NE(textOf([&] { v.HourglassRelease(); }).find("HourglassRelease"), std::string::npos);
  EXPECT_FALSE(v.IsBusy());
}

TEST(ViewerProjection, TheRegistryPrototypeIsNeverFreedAClonedOneIs) {
  RegisterProjections();
  TGIS_ProjectionAbstract* prototype = GisProjectionList().FindByCode("MER");
  ASSERT_NE(prototype, nullptr);
  {
    TGIS_Viewer v;
    // A clone handed to the viewer is freed when it is replaced. The registry prototype set
    // afterwards survives both SetProjection(nullptr) and the viewer's destruction.
    v.SetProjection(prototype->Clone().release());
    v.SetProjection(prototype);  // the clone is freed (leak checkers see it)
    EXPECT_EQ(v.GetProjection(), prototype);
    v.SetProjection(nullptr);
    v.SetProjection(prototype);
  }
  // After the viewer is gone, the registry still returns the prototype.
  EXPECT_EQ(GisProjectionList().FindByCode("MER")->GetCode(), "MER");
}

TEST(ViewerZoom, WithoutLayersTheZoomIsStoredCapped) {
  TGIS_Viewer v;
  // Without layers the zoom is capped at 1e10, other positive values stand, and NaN is ignored.
  v.SetZoom(5e10);
  EXPECT_EQ(v.GetZoom(), 1e10);
  v.SetZoom(0.25);
  EXPECT_EQ(v.GetZoom(), 0.25);
  v.SetZoom(std::nan(""));
  EXPECT_EQ(v.GetZoom(), 0.25);
}

}  // namespace
