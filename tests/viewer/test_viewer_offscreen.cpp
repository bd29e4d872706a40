// The off-screen viewers (bitmap and metafile targets) and the device output
// that draws a map into a painter of the caller's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <memory>
#include <stdexcept>

#include "GisViewerBmp.h"
#include "GisViewerWMF.h"
#include "PaintTestUtil.h"

using namespace paint_test;

namespace {

// kMap is the 200 x 200 map extent the tests share. On a 200 x 200 target with no big-extent
// margin, the tests expect one map unit per pixel, so a box from x 0 to 100 covers pixels 0 to 99.
const TGIS_Extent kMap = GisMakeExtent(0, 0, 200, 200);

TEST(ViewerBmp, ANewViewerHasAWhite320By240TargetAndPaintsItWhite) {
  CanvasEnsureApplication();
  TGIS_ViewerBmp v;
  EXPECT_EQ(v.Bitmap().Width(), 320);
  EXPECT_EQ(v.Bitmap().Height(), 240);
  EXPECT_EQ(v.Bitmap().Image().depth(), 24);
  EXPECT_EQ(v.GetOutputMode(), gisViewerOutputBitmap);
  EXPECT_FALSE(v.CachedPaint);
  EXPECT_FALSE(v.GetIncrementalPaint());
  EXPECT_TRUE(v.GetFullPaint());
  EXPECT_EQ(v.GetColor(), kWhite);
  EXPECT_EQ(v.GetWidth(), 320);
  EXPECT_EQ(v.GetHeight(), 240);
  // Each Paint must fire OnBeforePaint and OnAfterPaint exactly once, and the counters check that.
  int befores = 0, afters = 0;
  v.OnBeforePaint = [&](TGIS_Viewer*) { ++befores; };
  v.OnAfterPaint = [&](TGIS_Viewer*) { ++afters; };
  v.Paint();
  EXPECT_EQ(befores, 1);
  EXPECT_EQ(afters, 1);
  // The four corners and the centre of the 320 x 240 target are probed, so the paint must cover
  // the whole bitmap and not only a part of it.
  for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {160, 120}, {0, 239}, {319, 239}})
    EXPECT_TRUE(Near(At(v.Bitmap().Image(), x, y), kWhite, 0));
  // The border style is no part of the picture.
  v.BorderStyle = gisBorderNone;
  // After a repaint with the border style changed, pixel (0,0) is still white, so no border is
  // drawn into the bitmap.
  v.Paint();
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 0, 0), kWhite, 0));
}

TEST(ViewerBmp, FirstPaintReportsTheZoomNotAPanAndASecondReportsNothing) {
  CanvasEnsureApplication();
  TGIS_ViewerBmp v(nullptr, 200, 200);
  // With no margin, FullExtent fits kMap exactly to the 200-pixel bitmap, and the pixel probes at
  // x 50 and 150 rely on that fit.
  v.SetBigExtentMargin(0);
  v.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}}));
  v.FullExtent();
  int zooms = 0, pans = 0;
  v.OnZoomChange = [&](TGIS_Viewer*) { ++zooms; };
  v.OnVisibleExtentChange = [&](TGIS_Viewer*) { ++pans; };
  // The first paint moves from no zoom to the fitted zoom and counts as a zoom change only. An
  // unchanged second paint reports nothing.
  v.Paint();
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(pans, 0);
  v.Paint();
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(pans, 0);
  // A pan at the same zoom is reported as one.
  v.SetOffsets(v.OffsetX + 3, v.OffsetY);
  v.Paint();
  EXPECT_EQ(zooms, 1);
  EXPECT_EQ(pans, 1);
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 50, 100), kBlue, 0));
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 150, 100), kWhite, 0));
}

TEST(ViewerBmp, TheTilePictureMovesWithTheMap) {
  CanvasEnsureApplication();
  // A 64 x 32 target holds exactly 4 x 2 whole 16-pixel tiles.
  TGIS_ViewerBmp v(nullptr, 64, 32);
  // A 16 x 16 tile, white but for a black top-left pixel.
  QImage tile(16, 16, QImage::Format_RGB32);
  tile.fill(Qt::white);
  tile.setPixel(0, 0, qRgb(0, 0, 0));
  v.TilePicture->Assign(tile);
  v.Paint();
  const QImage& out = v.Bitmap().Image();
  // The tile's black origin pixel repeats every 16 pixels in both directions, starting at the
  // target's (0,0).
  EXPECT_TRUE(Near(At(out, 0, 0), 0, 0));
  EXPECT_TRUE(Near(At(out, 16, 0), 0, 0));
  EXPECT_TRUE(Near(At(out, 16, 16), 0, 0));
  EXPECT_TRUE(Near(At(out, 1, 0), kWhite, 0));
  // One pixel to the right on the map: the tiles one pixel to the left.
  v.OffsetX += 1 / v.GetZoom();
  v.Paint();
  EXPECT_TRUE(Near(At(out, 15, 0), 0, 0));
  EXPECT_TRUE(Near(At(out, 31, 16), 0, 0));
  EXPECT_TRUE(Near(At(out, 16, 0), kWhite, 0));
  // Panning left of the full extent leaves no gap at the left edge.
  v.OffsetX = -1 / v.GetZoom();
  // The green fill shows that pixel 0 is painted again and is not left over from before. The
  // reference `out` sees this same image.
  v.Bitmap().Image().fill(Qt::green);
  v.Paint();
  EXPECT_TRUE(Near(At(out, 1, 0), 0, 0));
  EXPECT_TRUE(Near(At(out, 0, 0), kWhite, 0));
}

TEST(ViewerBmp, ALayerBlendsIntoTheTargetAndAFailingOneIsSwitchedOff) {
  CanvasEnsureApplication();
  TGIS_ViewerBmp v(nullptr, 200, 200);
  v.SetBigExtentMargin(0);
  BoxLayer* a = new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kRed}});
  // At 50% transparency, red over white gives (255, 128, 128): each of green and blue is 0 * 0.5 +
  // 255 * 0.5 = 127.5, hence the tolerance of 2.
  a->SetTransparency(50);
  v.Add(a);
  BoxLayer* b = new BoxLayer("b", kMap, {{GisMakeExtent(100, 0, 200, 200), kBlue}});
  v.Add(b);
  v.FullExtent();
  v.Paint();
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 50, 100), GisRGB(255, 128, 128), 2));
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 150, 100), kBlue, 0));
  // Fail makes layer b throw while drawing. Paint passes the runtime_error on, switches b off, and
  // returns the output mode to bitmap.
  b->Fail = true;
  EXPECT_THROW(v.Paint(), std::runtime_error);
  EXPECT_FALSE(b->Active);
  EXPECT_EQ(v.GetOutputMode(), gisViewerOutputBitmap);
  // The next paint draws without b, so b's right half shows the white background.
  v.Paint();
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 150, 100), kWhite, 0));
}

TEST(ViewerBmp, TheTargetMayBeResizedBetweenPaints) {
  CanvasEnsureApplication();
  TGIS_ViewerBmp v(nullptr, 20, 20);
  v.Paint();
  // The viewer's width follows the resized bitmap. The new bottom-right pixel (39,29) gets the new
  // colour, so the whole new size is painted.
  v.Bitmap().SetSize(40, 30);
  v.SetColor(kGreen);
  v.Paint();
  EXPECT_EQ(v.GetWidth(), 40);
  EXPECT_TRUE(Near(At(v.Bitmap().Image(), 39, 29), kGreen, 0));
}

TEST(ViewerWMF, PaintRecordsTheMapIntoTheMetafile) {
  CanvasEnsureApplication();
  TGIS_ViewerWMF v(nullptr, 200, 200);
  EXPECT_EQ(v.GetOutputMode(), gisViewerOutputMetafile);
  EXPECT_EQ(v.GetWidth(), 200);
  v.SetBigExtentMargin(0);
  BoxLayer* a = new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}});
  a->SetTransparency(50);  // a metafile cannot blend: drawn opaque
  v.Add(a);
  v.FullExtent();
  int befores = 0;
  v.OnBeforePaint = [&](TGIS_Viewer*) { ++befores; };
  // Every Paint records the map again, so both calls fire OnBeforePaint.
  v.Paint();
  v.Paint();
  EXPECT_EQ(befores, 2);
  EXPECT_EQ(v.Metafile().Width(), 200);
  // The picture is played over black. White at x 150 proves the metafile records the background,
  // and pure blue at x 50 proves the transparency was ignored.
  QImage played(200, 200, QImage::Format_RGB32);
  played.fill(Qt::black);
  QPainter painter(&played);
  painter.drawPicture(0, 0, v.Metafile().Picture());
  painter.end();
  EXPECT_TRUE(Near(At(played, 50, 100), kBlue, 0));
  EXPECT_TRUE(Near(At(played, 150, 100), kWhite, 0));
}

TEST(ViewerWMF, TheDefaultSizeIs320By240) {
  CanvasEnsureApplication();
  TGIS_ViewerWMF v;
  EXPECT_EQ(v.GetWidth(), 320);
  EXPECT_EQ(v.GetHeight(), 240);
}

// ---- Device output ----

TEST(ViewerDevice, DrawToDCDrawsTheExtentIntoTheRectangleAndRestoresTheView) {
  WindowMap m;
  m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}}));
  // Zoom and offset are saved so the test can check that DrawToDC returns the window's view
  // unchanged.
  const double zoom = m.v.GetZoom();
  const double ox = m.v.OffsetX;
  QImage page(300, 300, QImage::Format_RGB32);
  page.fill(Qt::black);
  QPainter painter(&page);
  double scale = 0;
  // At 96 ppi, kMap is fitted into the 200-pixel rectangle from 50 to 250. The box from 0 to 100
  // lands on page x 50 to 150, and the scale out-parameter is set above zero.
  m.v.DrawToDC(&painter, 96, scale, kMap, TRect{50, 50, 250, 250});
  painter.end();
  EXPECT_GT(scale, 0);
  EXPECT_TRUE(Near(At(page, 100, 150), kBlue, 0));
  EXPECT_TRUE(Near(At(page, 200, 150), kWhite, 0));
  // Nothing outside the rectangle.
  EXPECT_TRUE(Near(At(page, 20, 150), 0, 0));
  EXPECT_TRUE(Near(At(page, 270, 150), 0, 0));
  EXPECT_EQ(m.v.GetOutputMode(), gisViewerOutputWindow);
  EXPECT_DOUBLE_EQ(m.v.GetZoom(), zoom);
  EXPECT_DOUBLE_EQ(m.v.OffsetX, ox);
}

TEST(ViewerDevice, BlendedLayersGoThroughTheCacheInTilesThatJoinSeamlessly) {
  WindowMap m;
  // A 300-pixel page with 128-pixel tiles needs ceil(300 / 128) = 3 tiles per side, which makes 9
  // tiles.
  m.v.SetPrinterTileSize(128);
  BoxLayer* a = m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kRed}}));
  a->SetTransparency(50);
  int busy = 0;
  // Calls with position 0 are skipped, so only progress calls are counted. Each of these calls
  // must report an end of 9.
  m.v.OnBusy = [&](void*, std::int64_t position, std::int64_t end, bool&) {
    if (position > 0) {
      EXPECT_EQ(end, 9);
      ++busy;
    }
  };
  QImage page(300, 300, QImage::Format_RGB32);
  page.fill(Qt::black);
  QPainter painter(&page);
  double scale = 0;
  m.v.DrawToDC(&painter, 96, scale, kMap, TRect{0, 0, 300, 300});
  painter.end();
  EXPECT_EQ(busy, 9);  // 3 x 3 tiles of 128 pixels
  EXPECT_FALSE(m.v.IsBusy());
  // The layer is blended over white in every tile, and the map stays whole
  // across the tiles' edges (the map is 300 pixels wide now).
  for (const auto& [x, y] : {std::pair{10, 10}, {127, 127}, {128, 128}, {200, 140}, {290, 290}})
    EXPECT_TRUE(Near(At(page, x, y), GisRGB(255, 128, 128), 2)) << x << "," << y << " " << std::hex << At(page, x, y);
  // A cache bitmap of width zero shows that the tile drawing leaves no cache behind.
  EXPECT_EQ(m.v.GetCacheBitmap()->Width(), 0);
}

TEST(ViewerDevice, PrintBmpSizesAnEmptyBitmapToTheViewer) {
  WindowMap m;
  m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 100, 200), kBlue}}));
  TGIS_Bitmap bitmap;
  // An empty bitmap is sized to the viewer's 200 x 200 before the map is drawn into it.
  m.v.PrintBmp(&bitmap);
  ASSERT_EQ(bitmap.Width(), 200);
  EXPECT_TRUE(Near(At(bitmap.Image(), 50, 100), kBlue, 0));
  EXPECT_TRUE(Near(At(bitmap.Image(), 150, 100), kWhite, 0));
  // With a null bitmap, the test only requires that the call returns without throwing.
  m.v.PrintBmp(nullptr);
}

// PagePrinter prints onto one 400 x 500 image at 96 ppi. NewPage only counts and keeps drawing on
// the same image, so a later page draws over an earlier one.
class PagePrinter : public TGIS_Printer {
 public:
  QImage Page{400, 500, QImage::Format_RGB32};
  std::unique_ptr<QPainter> Painter;
  std::string Title;
  int Pages = 0;
  bool Ended = false;
  void BeginDoc(const std::string& title) override {
    Title = title;
    Page.fill(Qt::white);
    // The painter exists only between BeginDoc and EndDoc, so Canvas returns null outside a
    // document.
    Painter = std::make_unique<QPainter>(&Page);
    Pages = 1;
  }
  void NewPage() override { ++Pages; }
  void EndDoc() override {
    Painter.reset();
    Ended = true;
  }
  bool Aborted() const override { return false; }
  QPainter* Canvas() override { return Painter.get(); }
  std::int32_t PageWidth() const override { return 400; }
  std::int32_t PageHeight() const override { return 500; }
  std::int32_t PixelsPerInch() const override { return 96; }
};

TEST(ViewerDevice, PrintPutsTheTitleAboveTheMapAndRestoresTheView) {
  WindowMap m;
  m.Add(new BoxLayer("a", kMap, {{GisMakeExtent(0, 0, 200, 200), kBlue}}));
  m.v.PrintTitle = "Counties";
  m.v.PrintSubtitle = "2020";
  PagePrinter printer;
  int before = 0, after = 0;
  m.v.OnBeforePrint = [&](TGIS_Viewer*, TGIS_Printer* p) {
    EXPECT_EQ(p, &printer);
    ++before;
  };
  m.v.OnAfterPrint = [&](TGIS_Viewer*, TGIS_Printer*) { ++after; };
  const double zoom = m.v.GetZoom();
  m.v.Print(&printer);
  // The document title is built as "title [subtitle]".
  EXPECT_EQ(printer.Title, "Counties [2020]");
  EXPECT_TRUE(printer.Ended);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // The map fills the page's middle; the top band holds the title, not map.
  EXPECT_TRUE(Near(At(printer.Page, 200, 250), kBlue, 0));
  // Row 2 lies in the title band above the map, so it must not be blue.
  EXPECT_FALSE(Near(At(printer.Page, 200, 2), kBlue, 0));
  EXPECT_EQ(m.v.GetOutputMode(), gisViewerOutputWindow);
  // EXPECT_NEAR is used because printing changes the zoom and the restored zoom only needs to
  // match within rounding.
  EXPECT_NEAR(m.v.GetZoom(), zoom, 1e-9);
  // Pages of the owner's own.
  int asked = 0;
  // Pages are printed until the handler sets last on its third call. BeginDoc's page plus two
  // NewPage calls makes 3 pages.
  m.v.OnPrintPage = [&](TGIS_Viewer*, TGIS_Printer*, bool& last) { last = ++asked == 3; };
  m.v.Print(&printer);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(printer.Pages, 3);
}

}  // namespace
