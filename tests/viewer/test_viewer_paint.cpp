// The viewer's paint of a window: the cache and the layers kept outside it,
// per-layer blending, the selection overlay, a failing layer, invalidation.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "GisGDI.h"
#include "PaintTestUtil.h"

using namespace paint_test;

namespace {

const TGIS_Extent kMap = GisMakeExtent(0, 0, 200, 200);

// ---- Blending ----

TEST(ViewerPaintBlend, HalfTransparentLayerEndsHalfwayToWhiteAndPureBlackIsNotDrawn) {
  WindowMap m;
  BoxLayer* layer = m.Add(new BoxLayer("boxes", kMap,
                                       {{GisMakeExtent(0, 100, 100, 200), kRed},
                                        {GisMakeExtent(100, 100, 200, 200), 0x000000},
                                        {GisMakeExtent(0, 0, 100, 100), 0x010101}}));
  layer->SetTransparency(50);
  m.Paint();
  // Red over white at 50%: red stays, green and blue halve.
  EXPECT_TRUE(Near(m.Pixel(50, 50), GisRGB(255, 128, 128), 2)) << std::hex << m.Pixel(50, 50);
  // Pure black is "nothing drawn": the background stays.
  EXPECT_TRUE(Near(m.Pixel(150, 50), kWhite, 0)) << std::hex << m.Pixel(150, 50);
  // The styling's black ($010101) is drawn: halfway between black and white.
  EXPECT_TRUE(Near(m.Pixel(50, 150), GisRGB(128, 128, 128), 2)) << std::hex << m.Pixel(50, 150);
  // White where the layer drew nothing.
  EXPECT_TRUE(Near(m.Pixel(150, 150), kWhite, 0));
}

TEST(ViewerPaintBlend, AdditionAddsTheLayersColourAndSaturates) {
  WindowMap m;
  m.v.SetColor(GisRGB(64, 64, 64));
  BoxLayer* layer = m.Add(new BoxLayer("boxes", kMap, {{GisMakeExtent(0, 0, 100, 200), GisRGB(200, 100, 30)}}));
  layer->SetAddition(100);
  m.Paint();
  EXPECT_TRUE(Near(m.Pixel(50, 100), GisRGB(255, 164, 94), 1)) << std::hex << m.Pixel(50, 100);
  EXPECT_TRUE(Near(m.Pixel(150, 100), GisRGB(64, 64, 64), 0));
}

TEST(ViewerPaintBlend, OpaqueLayersDrawStraightOverTheBackground) {
  WindowMap m;
  m.Add(new BoxLayer("boxes", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}}));
  m.Paint();
  EXPECT_TRUE(Near(m.Pixel(50, 100), kBlue, 0));
  EXPECT_TRUE(Near(m.Pixel(150, 100), kWhite, 0));
  // The cache holds the same picture for the next paint.
  EXPECT_EQ(m.v.GetCacheBitmap()->Width(), 200);
  EXPECT_FALSE(m.v.IsCacheStale());
}

// ---- The cache and the layers above it ----

TEST(ViewerPaintCache, ALayerOutsideTheCacheIsRedrawnAloneAfterItsOwnInvalidation) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  BoxLayer* b = m.Add(new BoxLayer("b", kMap, {{GisMakeExtent(0, 0, 100, 200), kGreen}}));
  BoxLayer* c = m.Add(new BoxLayer("c", kMap, {{GisMakeExtent(50, 50, 150, 150), kRed}}));
  c->CachedPaint = false;

  m.Paint();
  EXPECT_EQ(a->Paints, 1);
  EXPECT_EQ(b->Paints, 1);
  EXPECT_EQ(c->Paints, 1);
  EXPECT_TRUE(Near(m.Pixel(100, 100), kRed, 0));
  EXPECT_TRUE(Near(m.Pixel(20, 100), kGreen, 0));
  EXPECT_TRUE(Near(m.Pixel(180, 100), kBlue, 0));

  // The top layer changes: only it is drawn again, over the kept cache.
  c->Boxes = {{GisMakeExtent(0, 0, 20, 20), kRed}};
  m.v.InvalidateExtent(GisMakeExtent(0, 0, 150, 150), false);
  m.Window.fill(Qt::gray);
  m.Paint();
  EXPECT_EQ(a->Paints, 1);
  EXPECT_EQ(b->Paints, 1);
  EXPECT_EQ(c->Paints, 2);
  EXPECT_TRUE(Near(m.Pixel(100, 100), kBlue, 0));
  EXPECT_TRUE(Near(m.Pixel(10, 190), kRed, 0));

  // A full invalidation redraws the cache too.
  m.v.InvalidateExtent(kMap, true);
  m.Paint();
  EXPECT_EQ(a->Paints, 2);
  EXPECT_EQ(b->Paints, 2);
  EXPECT_EQ(c->Paints, 3);
}

TEST(ViewerPaintCache, APanRedrawsTheCacheAndAResizeMakesItTheWindowsSize) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}}));
  m.Paint();
  m.Paint();
  EXPECT_EQ(a->Paints, 1);
  m.v.SetOffsets(m.v.OffsetX + 10, m.v.OffsetY);
  m.Paint();
  EXPECT_EQ(a->Paints, 2);
  // Ten pixels to the left now.
  EXPECT_TRUE(Near(m.Pixel(85, 100), kBlue, 0));
  EXPECT_TRUE(Near(m.Pixel(95, 100), kWhite, 0));
  m.v.SetClientSize(150, 120);
  m.Paint();
  EXPECT_EQ(a->Paints, 3);
  EXPECT_EQ(m.v.GetCacheBitmap()->Width(), 150);
  EXPECT_EQ(m.v.GetCacheBitmap()->Height(), 120);
}

TEST(ViewerPaintCache, IncrementalPaintDrawsOnlyIncrementalLayersAndKeepsTheCacheStale) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}}));
  BoxLayer* b = m.Add(new BoxLayer("b", kMap, {{GisMakeExtent(100, 0, 200, 200), kGreen}}));
  b->IncrementalPaint = true;
  m.v.PaintIncremental();  // no surface: nothing reaches a window, but the layers draw
  QPainter painter(&m.Window);
  m.v.SetWindowSurface(&painter, TRect{0, 0, 200, 200});
  m.v.PaintIncremental();
  m.v.SetWindowSurface(nullptr, TRect{});
  painter.end();
  EXPECT_EQ(a->Paints, 0);
  EXPECT_GE(b->Paints, 1);
  EXPECT_FALSE(m.v.IsIncrementalPaintUnderWay());
  // The full paint that follows draws everything.
  const int before = b->Paints;
  m.Paint();
  EXPECT_EQ(a->Paints, 1);
  EXPECT_EQ(b->Paints, before + 1);
}

// ---- Paint events ----

TEST(ViewerPaintEvents, ZoomChangeThenPanThenNothing) {
  WindowMap m;
  m.Add(new BoxLayer("a", kMap, {}));
  int zooms = 0, pans = 0, befores = 0, afters = 0;
  m.v.OnZoomChange = [&](TGIS_Viewer*) { ++zooms; };
  m.v.OnVisibleExtentChange = [&](TGIS_Viewer*) { ++pans; };
  m.v.OnBeforePaint = [&](TGIS_Viewer*) { ++befores; };
  m.v.OnAfterPaint = [&](TGIS_Viewer* sender) {
    ++afters;
    EXPECT_FALSE(sender->IsPainting());
  };
  m.Paint();
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(pans, 0);
  m.v.SetOffsets(m.v.OffsetX + 5, m.v.OffsetY);
  m.Paint();
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(pans, 1);
  m.Paint();
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(pans, 1);
  EXPECT_EQ(befores, 3);
  EXPECT_EQ(afters, 3);
}

// ---- Selection ----

TEST(ViewerPaintSelection, TheSelectionColourFillsTheSelectedAreaWithTheCache) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  a->Selected = {GisMakeExtent(0, 0, 100, 100)};
  m.v.SelectionColor = kGreen;
  m.Paint();
  EXPECT_TRUE(Near(m.Pixel(50, 150), kGreen, 0));
  EXPECT_TRUE(Near(m.Pixel(150, 50), kBlue, 0));
  // The selection is drawn once: the regions are gone after the paint.
  m.v.InvalidateAll();
  a->Selected.clear();
  m.Paint();
  EXPECT_TRUE(Near(m.Pixel(50, 150), kBlue, 0));
}

TEST(ViewerPaintSelection, WhiteSelectionColourShowsTheHatchAnchoredToTheMap) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  a->Selected = {GisMakeExtent(0, 0, 100, 100)};
  ASSERT_EQ(m.v.SelectionColor, kWhite);
  m.Paint();
  int hatch = 0, layer = 0;
  for (int y = 110; y < 190; ++y)
    for (int x = 10; x < 90; ++x) {
      if (Near(m.Pixel(x, y), kRed, 0)) ++hatch;
      if (Near(m.Pixel(x, y), kBlue, 0)) ++layer;
    }
  // Diagonal lines every fourth pixel: a quarter hatch, the rest the layer.
  EXPECT_EQ(hatch, 80 * 80 / 4);
  EXPECT_EQ(layer, 80 * 80 - hatch);
  // Outside the selection nothing is hatched.
  for (int x = 110; x < 190; ++x) EXPECT_TRUE(Near(m.Pixel(x, 50), kBlue, 0));
  // The lines run along x + y = 0 mod 4 from the map's top-left corner.
  EXPECT_TRUE(Near(m.Pixel(12, 112), kRed, 0));
  EXPECT_TRUE(Near(m.Pixel(13, 112), kBlue, 0));
}

TEST(ViewerPaintSelection, TheSelectionOfATransparentLayerIsNotLost) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  a->SetTransparency(50);
  a->Selected = {GisMakeExtent(0, 0, 100, 100)};
  m.v.SelectionColor = kGreen;
  m.Paint();
  EXPECT_TRUE(Near(m.Pixel(50, 150), kGreen, 0));
  EXPECT_TRUE(Near(m.Pixel(150, 50), GisRGB(128, 128, 255), 2)) << std::hex << m.Pixel(150, 50);
}

// ---- A layer that fails ----

TEST(ViewerPaintFailure, AFailingLayerIsSwitchedOffAndTheNextPaintRedrawsTheCacheWithoutIt) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  BoxLayer* b = m.Add(new BoxLayer("b", kMap, {{GisMakeExtent(0, 0, 100, 200), kGreen}}));
  BoxLayer* c = m.Add(new BoxLayer("c", kMap, {{GisMakeExtent(100, 0, 200, 200), kRed}}));
  b->SetTransparency(50);  // it fails while drawing into its buffer
  b->Fail = true;
  EXPECT_THROW(m.Paint(), std::runtime_error);
  EXPECT_FALSE(b->Active);
  EXPECT_TRUE(a->Active);
  EXPECT_FALSE(m.v.IsPainting());
  EXPECT_EQ(m.v.GetOutputMode(), gisViewerOutputWindow);
  EXPECT_EQ(c->Paints, 0);
  // The half-drawn cache is not taken for a finished one.
  EXPECT_TRUE(m.v.IsCacheStale());

  m.Paint();
  EXPECT_EQ(a->Paints, 2);
  EXPECT_EQ(b->Paints, 1);
  EXPECT_EQ(c->Paints, 1);
  EXPECT_TRUE(Near(m.Pixel(50, 100), kBlue, 0));
  EXPECT_TRUE(Near(m.Pixel(150, 100), kRed, 0));
  // And the cache now serves again.
  m.Paint();
  EXPECT_EQ(a->Paints, 2);
}

TEST(ViewerPaintFailure, AFailingLayerAboveTheCacheLeavesTheCacheValid) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  BoxLayer* top = m.Add(new BoxLayer("top", kMap, {{GisMakeExtent(0, 0, 20, 20), kRed}}));
  top->CachedPaint = false;
  top->Fail = true;
  EXPECT_THROW(m.Paint(), std::runtime_error);
  EXPECT_FALSE(top->Active);
  EXPECT_FALSE(m.v.IsCacheStale());
  m.Paint();
  EXPECT_EQ(a->Paints, 1);
  EXPECT_TRUE(Near(m.Pixel(10, 190), kBlue, 0));
}

// ---- Invalidation reaching the window ----

class RecordingViewer : public ExposedViewer {
 public:
  struct Call {
    bool whole;
    TRect rect;
    bool erase;
  };
  std::vector<Call> Calls;

 protected:
  void InvalidateWindowArea(const TRect* rect, bool erase) override {
    Calls.push_back(Call{rect == nullptr, rect != nullptr ? *rect : TRect{}, erase});
  }
};

TEST(ViewerPaintInvalidate, AnExtentReachesTheWindowAsItsPixelsWithAMargin) {
  RecordingViewer v;
  v.SetClientSize(200, 200);
  v.SetBigExtentMargin(0);
  v.Add(new FixedLayer("a", kMap));
  v.FullExtent();
  v.Calls.clear();
  v.InvalidateExtent(GisMakeExtent(10, 20, 30, 40), false);
  ASSERT_EQ(v.Calls.size(), 1u);
  EXPECT_FALSE(v.Calls[0].whole);
  EXPECT_EQ(v.Calls[0].rect.Left, 8);
  EXPECT_EQ(v.Calls[0].rect.Top, 158);
  EXPECT_EQ(v.Calls[0].rect.Right, 32);
  EXPECT_EQ(v.Calls[0].rect.Bottom, 182);
  EXPECT_TRUE(v.Calls[0].erase);
  EXPECT_FALSE(v.IsCacheStale());

  // Full with FullPaint: the whole window, no erasing, the cache stale.
  v.SetFullPaint(true);
  v.Calls.clear();
  v.InvalidateExtent(GisMakeExtent(10, 20, 30, 40), true);
  ASSERT_EQ(v.Calls.size(), 1u);
  EXPECT_TRUE(v.Calls[0].whole);
  EXPECT_FALSE(v.Calls[0].erase);
  EXPECT_TRUE(v.IsCacheStale());

  // Outputs without a window ignore it.
  v.Calls.clear();
  v.SetOutputModes(gisViewerOutputDevice, gisViewerOutputNone);
  v.InvalidateExtent(GisMakeExtent(10, 20, 30, 40), true);
  EXPECT_TRUE(v.Calls.empty());
}

// ---- Drawing rectangle ----

TEST(ViewerPaintRect, WithoutFullPaintOnlyTheInvalidPartOfTheWindowIsDrawn) {
  WindowMap m;
  m.v.SetFullPaint(false);
  m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  m.Paint(TRect{0, 0, 50, 60});
  EXPECT_TRUE(Near(m.Pixel(10, 10), kBlue, 0));
  // The rest of the window keeps what it showed (the grey it started with).
  EXPECT_TRUE(Near(m.Pixel(100, 100), GisRGB(160, 160, 164), 2)) << std::hex << m.Pixel(100, 100);
}

}  // namespace

namespace {

TEST(ViewerPaintRect, TheDrawingRectangleFollowsTheOutput) {
  WindowMap m;
  m.v.SetDeviceSize(300, 100);
  m.v.SetDrawingShift(10, 20);
  struct Case {
    TGIS_ViewerOutputMode mode;
    bool withShift;
    TRect expected;
  };
  for (const Case& c : {Case{gisViewerOutputWindow, false, {0, 0, 200, 200}},
                        Case{gisViewerOutputDevice, false, {0, 0, 300, 100}},
                        Case{gisViewerOutputDevice, true, {10, 20, 310, 120}},
                        Case{gisViewerOutputBitmap, false, {0, 0, 0, 0}},
                        Case{gisViewerOutputCache, false, {0, 0, 0, 0}}}) {
    m.v.SetOutputModes(c.mode, gisViewerOutputNone);
    TRect r;
    m.v.GetDrawingRect(c.withShift, r);
    EXPECT_EQ(r.Left, c.expected.Left) << int(c.mode);
    EXPECT_EQ(r.Top, c.expected.Top) << int(c.mode);
    EXPECT_EQ(r.Right, c.expected.Right) << int(c.mode);
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << int(c.mode);
  }
  // The window while it paints: its invalid part.
  m.v.SetOutputModes(gisViewerOutputWindow, gisViewerOutputNone);
  QPainter painter(&m.Window);
  m.v.SetWindowSurface(&painter, TRect{5, 6, 50, 260});
  TRect r;
  m.v.GetDrawingRect(false, r);
  EXPECT_EQ(r.Left, 5);
  EXPECT_EQ(r.Top, 6);
  EXPECT_EQ(r.Right, 50);
  EXPECT_EQ(r.Bottom, 200);
  m.v.SetWindowSurface(nullptr, TRect{});
}

TEST(ViewerPaintCache, APaintEventDuringThePaintLeavesTheSurfaceAlone) {
  WindowMap m;
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  a->CachedPaint = false;  // drawn straight onto the window
  QImage other(200, 200, QImage::Format_ARGB32);
  a->OnPaint = [&](IGIS_LayerViewer*) {
    // What the window's paint handler would do if the Esc poll let a paint event in.
    QPainter nested(&other);
    m.v.SetWindowSurface(&nested, TRect{0, 0, 200, 200});
    m.v.Paint();
    m.v.SetWindowSurface(nullptr, TRect{});
  };
  m.Paint();
  EXPECT_EQ(a->Paints, 1);
  EXPECT_TRUE(Near(m.Pixel(100, 100), kBlue, 0));
}

}  // namespace
