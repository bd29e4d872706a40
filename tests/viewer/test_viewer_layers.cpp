// The viewer with layers: adding, naming and freeing them, the full extent,
// zooming, fitting, panning within the restricted area and the map scale.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Assert.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "Variant.h"
#include "ViewerTestUtil.h"

namespace {

// A 400 x 300 window.
class ViewerWithLayers : public ::testing::Test {
 protected:
  void SetUp() override { v.SetClientSize(400, 300); }
  // Each layer reports its destruction through the fixture's counter, so a test can tell when the
  // viewer frees it; after Add the viewer holds the layer, and the returned pointer is only for
  // looking at it.
  FixedLayer* AddLayer(const std::string& name, const TGIS_Extent& e) {
    auto* layer = new FixedLayer(name, e, &destroyed);
    v.Add(layer);
    return layer;
  }
  ExposedViewer v;
  // Counts FixedLayer destructions; tests compare it with how many layers Delete, Close or the
  // viewer's destructor should have freed.
  int destroyed = 0;
};

// With no layers before it, the first Add sets the offsets from the layer's extent: OffsetX takes
// XMin 100 and OffsetY the negated YMax, -400. The change is reported by exactly one
// OnExtentChange, with the viewer as sender.
TEST_F(ViewerWithLayers, FirstLayerSetsTheOffsetsAndFiresOnExtentChangeOnce) {
  int changes = 0;
  v.OnExtentChange = [&](TGIS_Viewer* sender) {
    EXPECT_EQ(sender, &v);
    ++changes;
  };
  AddLayer("roads", GisMakeExtent(100, 200, 300, 400));
  EXPECT_EQ(changes, 1);
  EXPECT_DOUBLE_EQ(v.OffsetX, 100);
  EXPECT_DOUBLE_EQ(v.OffsetY, -400);
  EXPECT_TRUE(GisExtentsEqual(v.Extent, GisMakeExtent(100, 200, 300, 400)));
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_TRUE(v.GetLayersChanged());
  // Nothing changed: no event.
  v.RecalcExtent();
  EXPECT_EQ(changes, 1);
}

// p0 is taken after zooming to three times the full-extent zoom. Each new layer extent below must
// leave pixel (0, 0) on p0, so RecalcExtent has to make up for the moved extent corner instead of
// resetting the view.
TEST_F(ViewerWithLayers, RecalcExtentKeepsTheMapPointUnderTheTopLeftPixel) {
  int changes = 0;
  v.OnExtentChange = [&](TGIS_Viewer*) { ++changes; };
  FixedLayer* a = AddLayer("a", GisMakeExtent(0, 0, 100, 100));
  v.FullExtent();
  v.SetZoom(v.GetZoom() * 3);
  const TGIS_Point p0 = v.ScreenToMap(TPoint{0, 0});
  struct Case {
    TGIS_Extent e;
  };
  // The three extents reach past the old one at the lower left, grow it to 500 x 900 and shrink it
  // inside; each differs from the one before, so each RecalcExtent fires exactly one event.
  for (const TGIS_Extent& e : {GisMakeExtent(-50, -50, 10, 10), GisMakeExtent(0, 0, 500, 900),
                               GisMakeExtent(40, 40, 60, 60)}) {
    a->SetFixedExtent(e);
    const int before = changes;
    v.RecalcExtent();
    EXPECT_EQ(changes, before + 1);
    const TGIS_Point p1 = v.ScreenToMap(TPoint{0, 0});
    EXPECT_NEAR(p1.X, p0.X, 1e-9);
    EXPECT_NEAR(p1.Y, p0.Y, 1e-9);
  }
}

TEST_F(ViewerWithLayers, SetZoomIsCappedAndRefusesZoomingOutMoreThanOnePercent) {
  AddLayer("a", GisMakeExtent(0, 0, 200, 100));
  // With margin 0 the full-extent zoom is the smaller fit of the 200 x 100 extent in 400 x 300
  // pixels: min(400/200, 300/100) = 2.
  v.SetBigExtentMargin(0);
  const double full = v.GetFullExtentZoom();
  EXPECT_DOUBLE_EQ(full, 2.0);
  struct Case {
    bool restricted;
    double asked, expected;
  };
  // Restricted, a zoom 0.5% below the full-extent zoom is kept, while 2% below, zero or negative
  // snaps back to it; unrestricted, 2% below stands. Either way the zoom is capped at 1e10.
  for (const Case& c : std::vector<Case>{{true, 5e10, 1e10},
                                          {true, 0.995 * full, 0.995 * full},
                                          {true, 0.98 * full, full},
                                          {true, 0, full},
                                          {true, -3, full},
                                          {false, 0.98 * full, 0.98 * full},
                                          {false, 5e10, 1e10}}) {
    v.SetRestrictedDrag(c.restricted);
    v.SetZoom(c.asked);
    EXPECT_DOUBLE_EQ(v.GetZoom(), c.expected) << c.restricted << " " << c.asked;
  }
}

TEST_F(ViewerWithLayers, FullExtentFitsTheExtentIntoTheWindowLessTheMargin) {
  AddLayer("a", GisMakeExtent(100, 200, 300, 300));  // 200 x 100 in a 400 x 300 window
  struct Case {
    std::int32_t margin;
    double zoom;
    TRect rect;  // the full extent on screen
  };
  // Negative margins shrink the window: -10 leaves 360 pixels, 360/200 = 1.8, and the
  // 180-pixel-high picture is centred at (300 - 180)/2 = 60. A positive margin widens the extent
  // instead: 10 makes it 220 wide, so zoom is 400/220 and the 200 units span 363.6 pixels, rounded
  // to 18..382.
  for (const Case& c : std::vector<Case>{{0, 2.0, {0, 50, 400, 250}},
                                          {-10, 1.8, {20, 60, 380, 240}},
                                          {-50, 1.0, {100, 100, 300, 200}},
                                          {10, 400 / 220.0, {18, 59, 382, 241}}}) {
    v.SetBigExtentMargin(c.margin);
    v.FullExtent();
    EXPECT_DOUBLE_EQ(v.GetZoom(), c.zoom) << c.margin;
    const TRect r = v.MapToScreenRect(v.Extent);
    EXPECT_EQ(r.Left, c.rect.Left) << c.margin;
    EXPECT_EQ(r.Top, c.rect.Top) << c.margin;
    EXPECT_EQ(r.Right, c.rect.Right) << c.margin;
    EXPECT_EQ(r.Bottom, c.rect.Bottom) << c.margin;
  }
}

TEST_F(ViewerWithLayers, SetVisibleExtentOutsideOrDegenerate) {
  AddLayer("a", GisMakeExtent(0, 0, 1000, 1000));
  v.SetBigExtentMargin(0);
  v.FullExtent();
  v.SetZoom(2);
  // After FullExtent (zoom 0.3, the height fit of 1000 units into 300 pixels) the zoom is set to
  // 2; the refused calls below must leave exactly this zoom and these offsets.
  const double zoom = v.GetZoom();
  const double ox = v.OffsetX, oy = v.OffsetY;

  // Wholly outside, or no number: nothing changes.
  for (const TGIS_Extent& e : {GisMakeExtent(2000, 2000, 3000, 3000), GisMakeExtent(-10, 0, -1, 5),
                               GisMakeExtent(std::nan(""), 0, 10, 10)}) {
    // Covers an extent far beyond the data, one just left of it, and one with a NaN corner.
    v.SetVisibleExtent(e);
    EXPECT_EQ(v.GetZoom(), zoom);
    EXPECT_EQ(v.OffsetX, ox);
    EXPECT_EQ(v.OffsetY, oy);
  }

  struct Case {
    TGIS_Extent e;
    double zoom;
  };
  // Each fit takes 400/width and 300/height: 100 x 0 gives 4, 0 x 150 gives 2, 200 x 300 gives
  // min(2, 1) = 1 and 200 x 200 gives min(2, 1.5) = 1.5. The point has neither size, so the 1.5
  // from the case before stays.
  for (const Case& c : std::vector<Case>{{GisMakeExtent(100, 500, 200, 500), 4.0},   // zero height: width alone
                                          {GisMakeExtent(500, 100, 500, 250), 2.0},   // zero width: height alone
                                          {GisMakeExtent(100, 100, 300, 400), 1.0},   // the smaller fit
                                          {GisMakeExtent(1000, 1000, 1200, 1200), 1.5},  // touching the corner
                                          {GisMakeExtent(400, 400, 400, 400), 1.5}}) {   // a point: zoom kept
    v.SetVisibleExtent(c.e);
    EXPECT_DOUBLE_EQ(v.GetZoom(), c.zoom);
  }
  // Fitting centres on the extent when the window may go there.
  v.SetVisibleExtent(GisMakeExtent(400, 500, 600, 600));
  // Pixel (200, 150) is the middle of the 400 x 300 window, so it must land on the extent's centre
  // (500, 550).
  const TGIS_Point c = v.ScreenToMapFloat(200, 150);
  EXPECT_NEAR(c.X, 500, 1e-9);
  EXPECT_NEAR(c.Y, 550, 1e-9);
}

TEST_F(ViewerWithLayers, ScrollingStaysWithinTheExtentWhenRestricted) {
  AddLayer("a", GisMakeExtent(0, 0, 1000, 1000));
  v.SetBigExtentMargin(0);
  v.SetZoom(1);  // the window shows 400 x 300 map units
  v.SetOffsets(100, 100);

  // At zoom 1 the restricted offsets run from 0 to 1000 - 400 = 600 in X and from 0 to 1000 - 300
  // = 700 in Y. From (100, 100) only 500 and 600 are left, and the distance actually moved is
  // written back into dx and dy.
  std::int32_t dx = 5000, dy = 5000;
  v.ScrollByPixels(dx, dy);
  EXPECT_EQ(dx, 500);
  EXPECT_EQ(dy, 600);
  EXPECT_DOUBLE_EQ(v.OffsetX, 600);
  EXPECT_DOUBLE_EQ(v.OffsetY, 700);
  double mx = -5000, my = -5000;
  // Map units scroll under the same limits: -600 and -700 bring both offsets back to 0.
  v.ScrollByMapUnits(mx, my);
  EXPECT_DOUBLE_EQ(mx, -600);
  EXPECT_DOUBLE_EQ(my, -700);
  EXPECT_DOUBLE_EQ(v.OffsetX, 0);
  EXPECT_DOUBLE_EQ(v.OffsetY, 0);
  // A distance that is no number does not move.
  mx = std::nan("");
  my = 10;
  // The NaN X distance is written back as 0, while the Y distance of 10 still applies.
  v.ScrollByMapUnits(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_DOUBLE_EQ(v.OffsetX, 0);
  EXPECT_DOUBLE_EQ(v.OffsetY, 10);

  // A positive margin lets the window go beyond the extent by half of it per side.
  v.SetBigExtentMargin(20);
  mx = -5000;
  my = 0;
  // Margin 20 is 20% of the 1000-unit extent. Half of it, 100 units, is the reach past each side,
  // so OffsetX stops at -100.
  v.ScrollByMapUnits(mx, my);
  EXPECT_DOUBLE_EQ(v.OffsetX, -100);

  // A window wider than the extent centres it.
  v.SetBigExtentMargin(0);
  v.SetZoom(0.2);  // refused: the full-extent zoom 0.3 shows 1333 x 1000 map units
  EXPECT_DOUBLE_EQ(v.GetZoom(), 0.3);
  // At zoom 0.3, 400 pixels cover 1333.3 units, so the 1000-unit extent is centred with OffsetX =
  // -(1333.3 - 1000)/2, about -166.7. The height fits exactly, leaving OffsetY at 0.
  EXPECT_NEAR(v.OffsetX, -(400 / 0.3 - 1000) / 2, 1e-9);
  EXPECT_NEAR(v.OffsetY, 0, 1e-9);

  // Unrestricted: the whole distance applies, and the cached picture goes stale.
  v.SetRestrictedDrag(false);
  v.SetZoom(1);
  v.SetOffsets(0, 0);
  dx = -5000;
  dy = 7;
  // Unrestricted, neither distance is cut down: dx comes back as -5000 and both offsets take the
  // full move.
  v.ScrollByPixels(dx, dy);
  EXPECT_EQ(dx, -5000);
  EXPECT_DOUBLE_EQ(v.OffsetX, -5000);
  EXPECT_DOUBLE_EQ(v.OffsetY, 7);
  EXPECT_TRUE(v.IsCacheStale());
}

TEST_F(ViewerWithLayers, SetCenterBringsThePointToTheMiddle) {
  AddLayer("a", GisMakeExtent(0, 0, 1000, 1000));
  // Restricted drag is turned off so the third point, far outside the data, can be centred without
  // being clamped.
  v.SetRestrictedDrag(false);
  v.SetZoom(2);
  for (TGIS_Point p : {GisMakePoint(500, 500), GisMakePoint(10, 990), GisMakePoint(-300, 4000)}) {
    v.SetCenter(p);
    const TGIS_Point c = v.ScreenToMapFloat(200, 150);
    EXPECT_NEAR(c.X, p.X, 1e-9);
    EXPECT_NEAR(c.Y, p.Y, 1e-9);
  }
  const double ox = v.OffsetX;
  // A NaN coordinate is refused, so the offsets stay as they were.
  v.SetCenter(GisMakePoint(std::nan(""), 1));
  EXPECT_EQ(v.OffsetX, ox);
}

TEST_F(ViewerWithLayers, RotatingAboutAPointKeepsTheCentreWhereItIsDrawn) {
  AddLayer("a", GisMakeExtent(0, 0, 1000, 1000));
  v.SetRestrictedDrag(false);
  v.SetZoom(1);
  v.SetCenter(GisMakePoint(500, 500));
  v.SetRotationAngle(0.4);
  // Moving the rotation point must not move the pixel where the rotated centre is drawn by more
  // than one.
  const TPoint before = v.MapToScreen(v.RotatePoint(v.Center));
  v.SetRotationPoint(GisMakePoint(100, 800));
  const TPoint after = v.MapToScreen(v.RotatePoint(v.Center));
  EXPECT_NEAR(after.X, before.X, 1);
  EXPECT_NEAR(after.Y, before.Y, 1);
}

TEST_F(ViewerWithLayers, ScaleAsTextBothWays) {
  v.Units.SetType(gisUnitsTypeMeter);
  AddLayer("a", GisMakeExtent(0, 0, 1e6, 1e6));
  v.FullExtent();

  struct Case {
    double scale;
    const char* text;
  };
  // A scale above 1 is printed as n:1, so 2 gives "2:1"; a scale below 1 is printed as 1:n.
  for (const Case& c : std::vector<Case>{{1 / 24000.0, "1:24000"}, {2, "2:1"}, {1 / 1e5, "1:100000"}}) {
    v.SetScale(c.scale);
    EXPECT_NEAR(v.GetScale() / c.scale, 1, 1e-6) << c.text;
    EXPECT_EQ(v.GetScaleAsText(), c.text);
  }
  // Ten pixels at 96 per inch are 2.6458 mm.
  v.SetScale(1 / 24000.0);
  // At 1:24000 one pixel, 0.0254/96 m, covers 24000 × 0.0254/96 = 6.35 m of ground, so the zoom is
  // 1/6.35 pixels per metre.
  EXPECT_NEAR(v.GetZoom(), 1 / (24000 * 0.0254 / 96), 1e-6);

  v.SetScaleAsText("1:50000");
  const double colon = v.GetScale();
  EXPECT_NEAR(colon * 50000, 1, 1e-6);
  v.SetScale(1);
  v.SetScaleAsText("1/50000");
  // The slash form reads as the same ratio as the colon form, and the text comes back in colon
  // form.
  EXPECT_NEAR(v.GetScale() / colon, 1, 3e-7);
  EXPECT_EQ(v.GetScaleAsText(), "1:50000");
  v.SetScale(1);
  // The decimal separator is saved and restored around the call, so later tests see it unchanged;
  // 0,00002 is 1/50000 written with a comma.
  const char separator = GisDecimalSeparator();
  v.SetScaleAsText("0,00002");
  GisSetDecimalSeparator(separator);
  EXPECT_NEAR(v.GetScale() / colon, 1, 3e-7);

  // No usable scale: nothing changes; no number: the reader's error.
  const double zoom = v.GetZoom();
  // A zero or negative term gives no usable scale and leaves the zoom as it was; a term that is
  // not a number throws EConvertError from the number reader.
  for (const char* text : {"1:0", "0", "-1:100", "0:5"}) {
    v.SetScaleAsText(text);
    EXPECT_EQ(v.GetZoom(), zoom) << text;
  }
  EXPECT_THROW(v.SetScaleAsText("one:100"), EConvertError);
}

TEST_F(ViewerWithLayers, ScaleInDegreesMeasuresOnTheEllipsoid) {
  RegisterProjections();
  v.Units.SetType(gisUnitsTypeDegreeDecimal);
  // The extent spans latitudes 30 to 40, so the expected value is measured along the 35th
  // parallel, its middle.
  AddLayer("a", GisMakeExtent(-100, 30, -90, 40));
  v.FullExtent();
  // Ten pixels along the parallel of 35 degrees on WGS 84.
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double phi = 35 * std::numbers::pi / 180;
  const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  // Ten pixels cover 10/zoom degrees. One degree of longitude at latitude phi is pi/180 × N × cos
  // phi, where N is the prime-vertical radius computed from the WGS 84 semi-major axis and
  // flattening.
  const double ground = 10 / v.GetZoom() * std::numbers::pi / 180 * n * std::cos(phi);
  // The scale is the screen length of ten pixels at 96 per inch divided by that ground length.
  const double expected = 10 * 0.0254 / 96 / ground;
  EXPECT_NEAR(v.GetScale() / expected, 1, 1e-5);
}

TEST_F(ViewerWithLayers, UniqueLayerNameCountsPastTakenNames) {
  AddLayer("roads", GisMakeExtent(0, 0, 1, 1));
  AddLayer("roads [1]", GisMakeExtent(0, 0, 1, 1));
  // Names compare without regard to case. "roads" and "roads [1]" are taken, so the count moves on
  // to 2, and "ROADS" keeps the case it was given.
  EXPECT_EQ(v.UniqueLayerName("roads"), "roads [2]");
  EXPECT_EQ(v.UniqueLayerName("ROADS"), "ROADS [2]");
  EXPECT_EQ(v.UniqueLayerName("rivers"), "rivers");
  EXPECT_EQ(v.Get("RoAdS"), v.LayerAt(0));
  EXPECT_EQ(v.Get("roads [1]"), v.LayerAt(1));
  EXPECT_EQ(v.Get("roads [2]"), nullptr);
}

TEST_F(ViewerWithLayers, AddNamesTheLayerFromItsFileAndRefusesDuplicates) {
  // An empty name becomes "unnamed", which also fills the caption; a second empty name is numbered
  // past it.
  FixedLayer* first = AddLayer("", GisMakeExtent(0, 0, 1, 1));
  EXPECT_EQ(first->Name(), "unnamed");
  EXPECT_EQ(first->Caption, "unnamed");
  EXPECT_EQ(first->Viewer, &v);
  FixedLayer* second = AddLayer("", GisMakeExtent(0, 0, 1, 1));
  EXPECT_EQ(second->Name(), "unnamed [1]");

  // "UNNAMED" clashes with "unnamed" when case is ignored. Add throws error number 8 with the name
  // in its message, and leaves the layer unlisted and bound to no viewer.
  auto* dup = new FixedLayer("UNNAMED", GisMakeExtent(0, 0, 1, 1), &destroyed);
  try {
    v.Add(dup);
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(e.Number, 8);
    EXPECT_NE(std::string(e.what()).find("UNNAMED"), std::string::npos);
  }
  EXPECT_EQ(v.LayerCount(), 2);
  EXPECT_EQ(v.IndexOfLayer(dup), -1);
  EXPECT_EQ(dup->Viewer, nullptr);  // the caller keeps it, bound to nothing
  // The refused layer still belongs to the caller; deleting it here is the only destruction
  // counted.
  delete dup;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(v.LayerCount(), 2);
}

TEST_F(ViewerWithLayers, AddingAListedLayerAgainChangesNothing) {
  FixedLayer* a = AddLayer("a", GisMakeExtent(0, 0, 1, 1));
  // Adding a layer that is already listed fails an assertion and leaves it listed once and still
  // bound; a null layer is ignored without an error.
  EXPECT_THROW(v.Add(a), EAssertionFailed);
  EXPECT_EQ(v.LayerCount(), 1);
  EXPECT_EQ(a->Viewer, &v);
  v.Add(nullptr);
  EXPECT_EQ(v.LayerCount(), 1);
}

TEST_F(ViewerWithLayers, LayerListOrderAndPlainRemoval) {
  FixedLayer* a = AddLayer("a", GisMakeExtent(0, 0, 1, 1));
  FixedLayer* b = AddLayer("b", GisMakeExtent(0, 0, 1, 1));
  FixedLayer* c = AddLayer("c", GisMakeExtent(0, 0, 1, 1));
  EXPECT_EQ(v.LayerAt(0), a);
  EXPECT_EQ(v.LayerAt(2), c);
  // LayerAt returns null for an index past the end or below zero.
  EXPECT_EQ(v.LayerAt(3), nullptr);
  EXPECT_EQ(v.LayerAt(-1), nullptr);
  EXPECT_EQ(v.GetLayer(1), static_cast<IGIS_Layer*>(b));
  // RemoveLayer only unlists the layer, so it can be reinserted and nothing is destroyed. An
  // InsertLayer index past the end appends; an index below zero inserts at the front.
  v.RemoveLayer(a);
  v.InsertLayer(99, a);
  EXPECT_EQ(v.LayerAt(2), a);
  v.RemoveLayer(c);
  v.InsertLayer(-4, c);
  EXPECT_EQ(v.LayerAt(0), c);
  EXPECT_EQ(destroyed, 0);
}

TEST_F(ViewerWithLayers, DeleteCloseAndDestructionFreeTheLayers) {
  AddLayer("a", GisMakeExtent(0, 0, 10, 10));
  AddLayer("b", GisMakeExtent(50, 50, 100, 100));
  // Delete finds the layer by name ignoring case, frees it and recomputes the extent from the
  // layers that remain; an unknown name does nothing.
  v.Delete("B");
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(v.LayerCount(), 1);
  EXPECT_TRUE(GisExtentsEqual(v.Extent, GisMakeExtent(0, 0, 10, 10)));
  v.Delete("missing");
  EXPECT_EQ(destroyed, 1);

  // Close frees every layer and empties the viewer.
  v.Close();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(v.LayerCount(), 0);
  EXPECT_TRUE(v.IsEmpty());

  {
    // A viewer going out of scope frees the layers it still holds, which brings the count to 4.
    TGIS_Viewer other;
    other.Add(new FixedLayer("x", GisMakeExtent(0, 0, 1, 1), &destroyed));
    other.Add(new FixedLayer("y", GisMakeExtent(0, 0, 1, 1), &destroyed));
  }
  EXPECT_EQ(destroyed, 4);
}

TEST_F(ViewerWithLayers, TheRestrictedExtentClipsTheFullExtent) {
  AddLayer("a", GisMakeExtent(0, 0, 1000, 1000));
  v.SetZoom(2);
  v.SetRestrictedExtent(GisMakeExtent(100, 100, 200, 200));
  // The restricted extent comes back half a unit larger on each side than the one given, and the
  // full extent is clipped to it.
  EXPECT_TRUE(GisExtentsEqual(v.GetRestrictedExtent(), GisMakeExtent(99.5, 99.5, 200.5, 200.5)));
  EXPECT_TRUE(GisExtentsEqual(v.Extent, GisMakeExtent(99.5, 99.5, 200.5, 200.5)));
  // Data wholly outside leaves nothing to show, not a point at the origin.
  v.SetRestrictedExtent(GisMakeExtent(5000, 5000, 6000, 6000));
  EXPECT_TRUE(GisExtentIsEmpty(v.Extent));
  EXPECT_TRUE(v.IsEmpty());
}

TEST_F(ViewerWithLayers, LayersWithoutDataLeaveTheViewerEmpty) {
  // A layer with an empty extent adds no data: the full-extent zoom and the fitted zoom stay at 1,
  // and the scale reads 0.
  AddLayer("a", GisEmptyExtent());
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.GetFullExtentZoom(), 1.0);
  v.FullExtent();
  EXPECT_EQ(v.GetZoom(), 1.0);
  EXPECT_EQ(v.GetScale(), 0);
}

}  // namespace
