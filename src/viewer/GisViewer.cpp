/*
 * Keeps the link between map coordinates and the pixels of the current output, and the layers,
 * invalidation and busy state around it. Extent is the union of the layers' projected extents
 * clipped to the restricted extent; a screen point comes from a map point through zoom_ (pixels
 * per map unit), OffsetX/OffsetY (map units measured from Extent's left and top) and
 * drawShiftX_/drawShiftY_. Zoom, scale, centre and visible-extent setters all end in zoom_ and the
 * offsets, through Recenter and ScrollBy, and then invalidate. Invalidations made between Lock and
 * the outermost Unlock are gathered and replayed once. Layers freed during a layer walk are
 * deleted only when the outermost walk ends, and hourglass and busy calls nest, with only the
 * outermost prepare and release doing the setup and teardown.
 */
#include "GisViewer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include "Abort.h"
#include "Assert.h"
#include "GisGDI.h"
#include "GisIni.h"
#include "GisLabelsArea.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "GisSqlQuery.h"
#include "QtModal.h"

namespace {

// kUnit names this unit in assertion reports, kMaxZoom is the most SetZoom accepts, and
// kDefaultPPI stands in when the GDI reports no resolution.
constexpr const char* kUnit = "GisViewer";
constexpr double kMaxZoom = 1e10;
constexpr std::int32_t kDefaultPPI = 96;

// Only NaN compares unequal to itself, so this is false just for NaN; infinities count as numbers.
bool IsNumber(double v) { return v == v; }

TFont MakeFont(const char* name, std::int32_t size, TFontStyles style) {
  TFont font;
  font.Name = name;
  font.Size = size;
  font.Style = style;
  return font;
}

// The selection fill: red diagonal lines, every fourth pixel, on a
// transparent ground, so that the selected shapes show through.
QImage SelectionHatch() {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Since 8 is a multiple of 4, the lines run on across the tile's edges when the 8x8 tile is
  // repeated.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 4 == 0) image.setPixel(x, y, qRgb(255, 0, 0));
  return image;
}

// The hourglass shows, and the keyboard is polled, at most this often.
constexpr std::uint32_t kHourglassDelayMs = 500;

// Milliseconds from one tick to a later one; the counter wraps at 2^31 - 1.
std::uint32_t TicksBetween(std::uint32_t from, std::uint32_t to) {
  // Example: from 2147483600 and to 100 give 100 + (2147483647 - 2147483600) = 147 ms.
  constexpr std::uint32_t kWrap = 2147483647u;
  return to >= from ? to - from : to + (kWrap - from);
}

// Puts the windows' pictures, as they were last painted, back on the screen.
// A poll holds what the window system hands a window, so a window that a
// menu or form closing meanwhile uncovered would keep that menu's picture
// until the work ends; this runs no handler of the user's (nothing is
// painted anew, the stored pixels are only shown again). A window with a
// paint under way is left as it is.
void ShowWindowsAsPainted() {
  // Without a QApplication there are no widgets to show again.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    QWindow* window = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (!top->isVisible() || window == nullptr || !window->isExposed() || store == nullptr) continue;
    if (top->paintingActive()) continue;
    const QList<QWidget*> inside = top->findChildren<QWidget*>();
    if (std::any_of(inside.begin(), inside.end(), [](const QWidget* w) { return w->paintingActive(); })) continue;
    // flush copies the whole top-level rectangle from the backing store to the window; no
    // paintEvent runs.
    store->flush(QRegion(top->rect()), window);
  }
}

// The three modes for which InvalidateExtent returns at once.
bool IsRealOutput(TGIS_ViewerOutputMode mode) {
  return mode == gisViewerOutputDevice || mode == gisViewerOutputBitmap || mode == gisViewerOutputMetafile;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

TGIS_Viewer::TGIS_Viewer()
    : PrintTitleFont(MakeFont("Arial", 18, fsBold)),
      PrintSubtitleFont(MakeFont("Arial", 14, fsBold)),
      PrintFooterFont(MakeFont("Arial", 10, 0)),
      banner_("Orvane map viewer") {
  // The bitmaps are owned here. SetRotationAngle(0) fills the sine and cosine fields, so rotation
  // starts as the identity, and computes the extent through RecalcExtent.
  TilePicture = std::make_unique<TGIS_Bitmap>();
  cacheBitmap_ = std::make_unique<TGIS_Bitmap>();
  SelectionPattern = std::make_unique<TGIS_Bitmap>();
  SelectionPattern->Assign(SelectionHatch());
  labelsArea_ = std::make_unique<TGIS_LabelsArea>(this);
  SetRotationAngle(0);
}

TGIS_Viewer::~TGIS_Viewer() {
  // Set first, so that Close skips its closing Update on a viewer that is being torn down.
  destroying_ = true;
  // Work that never released its hourglass must not leave the wait cursor.
  if (waitCursorSet_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    QGuiApplication::restoreOverrideCursor();
  Close();
  // Forcing one open walk lets EndLayerWalk take it to zero and delete every layer still deferred,
  // including those Close queued while a walk was open.
  walkNesting_ = 1;
  EndLayerWalk();
  // Deletes the projection held unless it is the projection list's own entry for its code.
  SetProjection(nullptr);
}

// ---------------------------------------------------------------------------
// Output

void TGIS_Viewer::SetClientSize(std::int32_t width, std::int32_t height) {
  // A negative size counts as 0.
  clientWidth_ = std::max(0, width);
  clientHeight_ = std::max(0, height);
}

std::int32_t TGIS_Viewer::PixelsPerInch() {
  TGIS_GDI* gdi = GetGDI();
  // The GDI font's resolution is used only while it is positive.
  if (gdi != nullptr && gdi->Font().GetPixelsPerInch() > 0) return gdi->Font().GetPixelsPerInch();
  return kDefaultPPI;
}

// Example: a cache buffer over a window resolves to the window; a transparency buffer saved over a
// cache buffer takes two steps, transparency to cache to previous mode. Three steps at most, so a
// chain that points back at itself still ends.
TGIS_ViewerOutputMode TGIS_Viewer::SizeMode() const {
  // Buffers borrow the size of the output they stand in for; follow the
  // chain a few steps at most, so that a mode never loops on itself.
  TGIS_ViewerOutputMode mode = outputMode_;
  for (int step = 0; step < 3; ++step) {
    switch (mode) {
      case gisViewerOutputCache:
        mode = previousOutputMode_;
        break;
      case gisViewerOutputLabels:
      case gisViewerOutputCharts:
        // A target bitmap has no previous mode: the buffers then stand in
        // for the output they were switched from.
        mode = previousOutputMode_ != gisViewerOutputNone ? previousOutputMode_ : labelsSavedMode_;
        break;
      case gisViewerOutputTransparency:
        mode = transparencySavedMode_;
        break;
      default:
        return mode;
    }
  }
  return mode;
}

// The width of the output the size mode resolves to; 0 when its bitmap or metafile is missing or
// the mode has no size.
std::int32_t TGIS_Viewer::GetWidth() {
  switch (SizeMode()) {
    case gisViewerOutputWindow:
      return clientWidth_;
    case gisViewerOutputDevice:
      return deviceWidth_;
    case gisViewerOutputBitmap:
      return targetBitmap_ != nullptr ? targetBitmap_->Width() : 0;
    case gisViewerOutputMetafile:
      return targetMetafile_ != nullptr ? targetMetafile_->PendingWidth() : 0;
    case gisViewerOutputTile:
      return tileRect_.Width();
    default:
      return 0;
  }
}

std::int32_t TGIS_Viewer::GetHeight() {
  switch (SizeMode()) {
    case gisViewerOutputWindow:
      return clientHeight_;
    case gisViewerOutputDevice:
      return deviceHeight_;
    case gisViewerOutputBitmap:
      return targetBitmap_ != nullptr ? targetBitmap_->Height() : 0;
    case gisViewerOutputMetafile:
      return targetMetafile_ != nullptr ? targetMetafile_->PendingHeight() : 0;
    case gisViewerOutputTile:
      return tileRect_.Height();
    default:
      return 0;
  }
}

// Every call raises an assertion.
void TGIS_Viewer::Reserved() { RaiseAssertion("Assertion failure", kUnit, __LINE__); }

// ---------------------------------------------------------------------------
// Properties

void TGIS_Viewer::SetBanner(const std::string&) {}

// Keeps the rule that incremental paint implies full paint: turning incremental on turns full
// paint on as well.
void TGIS_Viewer::SetIncrementalPaint(bool value) {
  incrementalPaint_ = value;
  if (value) fullPaint_ = true;
}

// Turning full paint off turns incremental paint off with it.
void TGIS_Viewer::SetFullPaint(bool value) {
  fullPaint_ = value;
  if (!value) incrementalPaint_ = false;
}

void TGIS_Viewer::SetColor(TColor value) { color_ = value; }

// The restriction holds only while neither the current nor the previous output is a device.
bool TGIS_Viewer::GetRestrictedDrag() const {
  return restrictedDrag_ && outputMode_ != gisViewerOutputDevice && previousOutputMode_ != gisViewerOutputDevice;
}

// A percentage held within -50..50; 80 becomes 50.
void TGIS_Viewer::SetBigExtentMargin(std::int32_t value) { bigExtentMargin_ = std::clamp(value, -50, 50); }

void TGIS_Viewer::SetSelectionTransparency(std::int32_t value) { selectionTransparency_ = std::clamp(value, 0, 100); }

// Blocks the calling thread; a negative time sleeps 0 ms.
void TGIS_Viewer::FlashPause(std::int32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 0)));
}

void TGIS_Viewer::SetPrinterTileSize(std::int32_t value) { printerTileSize_ = std::clamp(value, 128, 8192); }

// The charset is derived from the code page only when the code page actually changes.
void TGIS_Viewer::SetOutCodePage(std::int32_t value) {
  if (value == outCodePage_) return;
  outCodePage_ = value;
  charset_ = static_cast<std::uint8_t>(GisCharsetOfCodePage(value));
}

void TGIS_Viewer::SetCharset(std::uint8_t) {}

// Empty when there are no layers or their extent is empty.
bool TGIS_Viewer::IsEmpty() const { return layers_.empty() || GisExtentIsEmpty(Extent); }

// ---------------------------------------------------------------------------
// Mapping

void TGIS_Viewer::CheckScreenMapping() {
  // The preconditions of every screen-map conversion: a zoom that is not positive (NaN too)
  // aborts, an empty extent asserts.
  if (!(zoom_ > 0)) Abort();
  if (GisExtentIsEmpty(Extent)) RaiseAssertion("Assertion failure", kUnit, __LINE__);
}

// Screen x grows from Extent.XMin; screen y is flipped and grows downward from Extent.YMax.
// Example: XMin 0, YMax 100, offsets 0, zoom 2, no shift: map (10, 90) gives pixel (20, 20).
inline TPoint TGIS_Viewer::ScreenPointOf(const TGIS_Point& p) const {
  // The shift is added before rounding, so that a far point cannot overflow.
  return TPoint{GisRoundClamped((p.X - Extent.XMin - OffsetX) * zoom_ + drawShiftX_),
                GisRoundClamped((Extent.YMax - p.Y - OffsetY) * zoom_ + drawShiftY_)};
}

TPoint TGIS_Viewer::MapToScreen(const TGIS_Point& p) {
  CheckScreenMapping();
  return ScreenPointOf(p);
}

// A count of 0 or less converts nothing and checks nothing.
void TGIS_Viewer::MapToScreenPoints(const TGIS_Point* points, std::int32_t count, TPoint* out) {
  if (count <= 0) return;
  CheckScreenMapping();
  for (std::int32_t i = 0; i < count; ++i) out[i] = ScreenPointOf(points[i]);
}

// The outputs are set to 0 before Abort so that they are never left unset.
void TGIS_Viewer::MapToScreenFloat(const TGIS_Point& p, double& x, double& y) {
  if (!(zoom_ > 0)) {
    x = 0;
    y = 0;
    Abort();
  }
  if (GisExtentIsEmpty(Extent)) RaiseAssertion("Assertion failure", kUnit, __LINE__);
  x = (p.X - Extent.XMin - OffsetX) * zoom_ + drawShiftX_;
  y = (Extent.YMax - p.Y - OffsetY) * zoom_ + drawShiftY_;
}

TGIS_Point TGIS_Viewer::ScreenToMap(const TPoint& p) {
  return ScreenToMapFloat(static_cast<double>(p.X), static_cast<double>(p.Y));
}

// The inverse of ScreenPointOf without rounding: with XMin 0, YMax 100, zoom 2, pixel (20, 20)
// gives back map (10, 90).
TGIS_Point TGIS_Viewer::ScreenToMapFloat(double x, double y) {
  if (!(zoom_ > 0)) Abort();
  if (GisExtentIsEmpty(Extent)) RaiseAssertion("Assertion failure", kUnit, __LINE__);
  return TGIS_Point{(x - drawShiftX_) / zoom_ + OffsetX + Extent.XMin,
                    Extent.YMax - ((y - drawShiftY_) / zoom_ + OffsetY)};
}

// The flip swaps the vertical sides: the screen top comes from e.YMax and the screen bottom from
// e.YMin.
TRect TGIS_Viewer::MapToScreenRect(const TGIS_Extent& e) {
  if (!(zoom_ > 0)) Abort();
  if (GisExtentIsEmpty(Extent)) RaiseAssertion("Empty viewer", kUnit, __LINE__);
  return TRect{GisRoundClamped((e.XMin - Extent.XMin - OffsetX) * zoom_ + drawShiftX_),
               GisRoundClamped((Extent.YMax - e.YMax - OffsetY) * zoom_ + drawShiftY_),
               GisRoundClamped((e.XMax - Extent.XMin - OffsetX) * zoom_ + drawShiftX_),
               GisRoundClamped((Extent.YMax - e.YMin - OffsetY) * zoom_ + drawShiftY_)};
}

// The screen bottom row gives the extent's YMin and the top row its YMax.
TGIS_Extent TGIS_Viewer::ScreenToMapRect(const TRect& r) {
  if (!(zoom_ > 0)) Abort();
  if (GisExtentIsEmpty(Extent)) RaiseAssertion("Empty viewer", kUnit, __LINE__);
  return TGIS_Extent{(r.Left - drawShiftX_) / zoom_ + OffsetX + Extent.XMin,
                     Extent.YMax - ((r.Bottom - drawShiftY_) / zoom_ + OffsetY),
                     (r.Right - drawShiftX_) / zoom_ + OffsetX + Extent.XMin,
                     Extent.YMax - ((r.Top - drawShiftY_) / zoom_ + OffsetY)};
}

// A negative size is already in pixels and comes back positive, with INT32_MIN mapped to INT32_MAX
// because its negation would overflow. A positive size gives at least 1 pixel: at 96 ppi, 1440
// twips give 96, while 15 twips (15 * 96 = 1440) give 1.
std::int32_t TGIS_Viewer::TwipsToPixels(std::int32_t size) {
  if (size < 0) return size == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -size;
  if (size == 0) return 0;
  const double ppi = PixelsPerInch();
  if (static_cast<double>(size) * ppi <= 1440) return 1;
  return GisRoundClamped(static_cast<double>(size) * ppi / 1440);
}

std::int32_t TGIS_Viewer::PixelsToTwips(std::int32_t pixels) {
  // Example: 10 pixels at 96 ppi give 150 twips.
  return GisRoundClamped(static_cast<double>(pixels) * 1440 / PixelsPerInch());
}

// ---------------------------------------------------------------------------
// Zoom and scale

void TGIS_Viewer::SetZoom(double value) {
  // NaN is ignored and the value is capped at kMaxZoom. Without layers the zoom is only stored,
  // with no recentring.
  if (!IsNumber(value)) return;
  double z = std::min(value, kMaxZoom);
  if (layers_.empty()) {
    zoom_ = z;
    return;
  }
  // Under restricted drag the zoom cannot drop more than 1% below the full-extent zoom: with a
  // full zoom of 0.5, 0.49 becomes 0.5 (0.49 * 1.01 < 0.5), while 0.496 is kept.
  if (GetRestrictedDrag()) {
    const double full = GetFullExtentZoom();
    if (full > z * 1.01) z = full;
  }
  // The offsets are cleared and Recenter then scrolls until Center lies at the middle of the
  // output.
  OffsetX = 0;
  OffsetY = 0;
  zoom_ = z;
  ResetLabelsArea();
  Recenter();
}

void TGIS_Viewer::ResetLabelsArea() {
  if (labelsArea_) labelsArea_->Reset();
}

// zoom_ is pixels per map unit; this gives twips per map unit. Example: zoom 2 at 96 ppi gives 30.
// SetZoomEx is the inverse.
double TGIS_Viewer::GetZoomEx() { return zoom_ / PixelsPerInch() * 1440; }

void TGIS_Viewer::SetZoomEx(double value) { SetZoom(PixelsPerInch() / 1440.0 * value); }

double TGIS_Viewer::GetFullExtentZoom() {
  if (GisExtentIsEmpty(Extent)) return 1.0;
  double ew = std::fabs(Extent.XMax - Extent.XMin);
  double eh = std::fabs(Extent.YMax - Extent.YMin);
  double w = GetWidth();
  double h = GetHeight();
  const std::int32_t m = bigExtentMargin_;
  // A positive margin enlarges the extent, a negative one shrinks the output. Example: output
  // 800x600, extent 400x200: margin 0 gives min(2, 3) = 2; margin 10 gives min(800/440, 600/220) =
  // 1.818; margin -10 gives min(720/400, 540/200) = 1.8.
  if (m >= 1) {
    ew *= 1 + m / 100.0;
    eh *= 1 + m / 100.0;
  } else if (m < 0) {
    w = std::nearbyint(w - std::abs(m) / 100.0 * w);
    h = std::nearbyint(h - std::abs(m) / 100.0 * h);
  }
  // Any case without layers, output or extent size gives 1.0.
  if (!layers_.empty() && w >= 1 && h >= 1 && ew > 0 && eh > 0) return std::min(w / ew, h / eh);
  return 1.0;
}

// Measures the map distance that 10 pixels cover at the output's centre, in map units times
// Units.Factor().
double TGIS_Viewer::GetScale() {
  if (IsEmpty()) return 0;
  const double w = GetWidth();
  const double h = GetHeight();
  TGIS_Point a = ScreenToMapFloat(w / 2, h / 2);
  TGIS_Point b = ScreenToMapFloat(w / 2 + 10, h / 2);
  const double factor = static_cast<double>(Units.Factor());
  TGIS_Point3 pa{a.X * factor, a.Y * factor, 0};
  TGIS_Point3 pb{b.X * factor, b.Y * factor, 0};
  // The angular branch runs only when both scaled coordinates are below 2 pi; the points are then
  // projected with the list's projection of that code, and on a projection error the unprojected
  // points are used.
  if (Units.UnitsType() >= gisUnitsTypeAngular && pa.X < 2 * std::numbers::pi && pa.Y < 2 * std::numbers::pi) {
    // Angular units: measure the ground distance on the ellipsoid's surface.
    if (TGIS_ProjectionAbstract* gec = GisProjectionList().FindByCode("GEC")) {
      try {
        TGIS_Point3 qa, qb;
        gec->Project(pa, qa);
        gec->Project(pb, qb);
        pa = qa;
        pb = qb;
      } catch (const EGIS_Exception&) {
        // The points stay as they are.
      }
    }
  }
  const double d = std::sqrt((pb.X - pa.X) * (pb.X - pa.X) + (pb.Y - pa.Y) * (pb.Y - pa.Y) +
                             (pb.Z - pa.Z) * (pb.Z - pa.Z));
  if (d == 0 || !IsNumber(d)) return 0;
  // The numerator turns 10 pixels into metres of screen: twips / 1440 gives inches, * 2.54 gives
  // centimetres, / 100 gives metres. Example at 96 ppi: 150 twips = 0.002646 m; over a distance of
  // 26.46 the scale is 0.0001, that is 1:10000.
  return (PixelsToTwips(10) / 1440.0 * 2.54 / 100) / d;
}

void TGIS_Viewer::SetScale(double value) {
  if (!(value > 0) || std::isinf(value)) return;
  // Zoom is rescaled by the ratio of wanted to current scale and measured again, up to 10 times,
  // until the relative error is at most 1e-7; this settles where scale is not proportional to
  // zoom. Example: at 1:20000, asking for 1:10000 doubles the zoom.
  for (int i = 0; i < 10; ++i) {
    const double current = GetScale();
    if (!(current > 0)) return;
    if (std::fabs(current - value) / current <= 1e-7) return;
    SetZoom(value * zoom_ / current);
  }
}

std::string TGIS_Viewer::GetScaleAsText() {
  const double scale = GetScale();
  // No text for a zero scale or one above 1e300.
  if (scale == 0 || scale > 1e300) return std::string();
  char buffer[400];
  // Below 1 the scale is written 1:N, else N:1, both rounded by %.0f: 0.0001 gives "1:10000" and
  // 2.5 gives "2:1" (%.0f rounds half to even).
  if (scale < 1)
    std::snprintf(buffer, sizeof buffer, "1:%.0f", 1 / scale);
  else
    std::snprintf(buffer, sizeof buffer, "%.0f:1", scale);
  return buffer;
}

void TGIS_Viewer::SetScaleAsText(const std::string& text) {
  // ':' is looked for first, then '/'; text with neither is read as a plain ratio. "1:5000" gives
  // 1/5000 = 0.0002. "1:0" gives infinity and "0:0" NaN, both of which SetScale ignores.
  std::size_t sep = text.find(':');
  if (sep == std::string::npos) sep = text.find('/');
  if (sep == std::string::npos) {
    SetScale(GisStrToFloat(text));
    return;
  }
  const double a = GisStrToFloat(std::string_view(text).substr(0, sep));
  const double b = GisStrToFloat(std::string_view(text).substr(sep + 1));
  SetScale(a / b);
}

// A NaN coordinate leaves the centre as it was.
void TGIS_Viewer::SetCenter(const TGIS_Point& point) {
  if (!IsNumber(point.X) || !IsNumber(point.Y)) return;
  Center = point;
  Recenter();
}

void TGIS_Viewer::CenterOn(const TGIS_Point& point) {
  if (!IsNumber(point.X) || !IsNumber(point.Y)) return;
  Center = point;
  Recenter();
}

// Finds the map point now at the output's middle and scrolls by the difference. dy is negated
// because OffsetY grows downward: a Center above the current middle needs a smaller OffsetY. Under
// restricted drag ScrollByMapUnits may shorten the move.
void TGIS_Viewer::Recenter() {
  if (!(zoom_ > 0) || GisExtentIsEmpty(Extent)) return;
  const TGIS_Point c = ScreenToMapFloat(GetWidth() / 2.0, GetHeight() / 2.0);
  double dx = Center.X - c.X;
  double dy = -(Center.Y - c.Y);
  if (dx != 0 || dy != 0) {
    ScrollByMapUnits(dx, dy);
    Update();
  }
}

// Centres the layers' extent and fits it through GetFullExtentZoom, margin included.
void TGIS_Viewer::FullExtent() {
  if (layers_.empty()) return;
  OffsetX = 0;
  OffsetY = 0;
  Center = GisExtentCenter(Extent);
  SetZoom(GetFullExtentZoom());
}

// ---------------------------------------------------------------------------
// Extents

TGIS_Extent TGIS_Viewer::GetBigExtent() {
  // A positive margin widens each side by m/200 of the extent's size, m percent in all: 1000 units
  // wide with m = 10 gives 50 on each side. A negative margin widens each side by |m|/200 of the
  // output's size in map units.
  TGIS_Extent e = Extent;
  const std::int32_t m = bigExtentMargin_;
  if (m >= 1) {
    const double dx = (e.XMax - e.XMin) * m / 200.0;
    const double dy = (e.YMax - e.YMin) * m / 200.0;
    e.XMin -= dx;
    e.XMax += dx;
    e.YMin -= dy;
    e.YMax += dy;
  } else if (m < 0 && zoom_ > 0) {
    const double dx = std::abs(m) / 200.0 * GetWidth() / zoom_;
    const double dy = std::abs(m) / 200.0 * GetHeight() / zoom_;
    e.XMin -= dx;
    e.XMax += dx;
    e.YMin -= dy;
    e.YMax += dy;
  }
  return e;
}

// Widened by one pixel's size in map units (1/zoom) on each side before RecalcExtent clips the
// layers' extent to it.
void TGIS_Viewer::SetRestrictedExtent(const TGIS_Extent& extent) {
  TGIS_Extent e = extent;
  if (zoom_ > 0) {
    const double d = 1 / zoom_;
    e.XMin -= d;
    e.YMin -= d;
    e.XMax += d;
    e.YMax += d;
  }
  restrictedExtent_ = e;
  RecalcExtent();
}

// A device output uses its drawing rectangle with the shift; any other output uses its full size.
TGIS_Extent TGIS_Viewer::GetVisibleExtentNow() {
  if (GisExtentIsEmpty(Extent)) return TGIS_Extent{0, 0, 0, 0};
  TRect r;
  if (SizeMode() == gisViewerOutputDevice)
    GetDrawingRect(true, r);
  else
    r = TRect{0, 0, GetWidth(), GetHeight()};
  return ScreenToMapRect(r);
}

// While painting, the extent fixed for that paint is returned, so that it stays constant during
// the paint.
TGIS_Extent TGIS_Viewer::GetVisibleExtent() {
  if (IsPainting()) return paintExtent_;
  return GetVisibleExtentNow();
}

// Like GetVisibleExtentNow, with the device rectangle taken without the shift.
TGIS_Extent TGIS_Viewer::GetVisibleExtentUnshifted() {
  if (GisExtentIsEmpty(Extent)) return TGIS_Extent{0, 0, 0, 0};
  TRect r;
  if (SizeMode() == gisViewerOutputDevice)
    GetDrawingRect(false, r);
  else
    r = TRect{0, 0, GetWidth(), GetHeight()};
  return ScreenToMapRect(r);
}

void TGIS_Viewer::SetVisibleExtent(const TGIS_Extent& e) {
  // Ignored for a NaN side, an empty viewer or an extent that misses the layers' extent.
  if (!IsNumber(e.XMin) || !IsNumber(e.YMin) || !IsNumber(e.XMax) || !IsNumber(e.YMax)) return;
  if (IsEmpty() || !GisExtentsOverlap(e, Extent)) return;
  Center = GisExtentCenter(e);
  const double width = e.XMax - e.XMin;
  const double height = e.YMax - e.YMin;
  const double zx = width != 0 ? GetWidth() / width : 0;
  const double zy = height != 0 ? GetHeight() / height : 0;
  // The smaller zoom makes both sides fit; a zero side uses the other side alone. Example: output
  // 800x600, extent 400x100: zx 2, zy 6, so 2.
  double z;
  if (height == 0)
    z = zx;
  else if (width == 0)
    z = zy;
  else
    z = zx < zy ? zx : zy;
  // zoom_ is set directly, so SetZoom's cap and restricted-drag floor do not apply; a zoom that is
  // not positive leaves the old one.
  if (z > 0) zoom_ = z;
  Recenter();
}

TGIS_Extent TGIS_Viewer::GetScreenExtent(bool forDrawing) {
  if (!(zoom_ > 0)) RaiseAssertion("Zoom must be > 0", kUnit, __LINE__);
  if (GisExtentIsEmpty(Extent)) return TGIS_Extent{0, 0, 0, 0};
  TRect r;
  GetDrawingRect(true, r);
  // While drawing tiles the rectangle grows by its own width and height on each side, which makes
  // three by three rectangles.
  if (forDrawing && drawingTiles_) {
    const std::int32_t tw = r.Width();
    const std::int32_t th = r.Height();
    r.Left -= tw;
    r.Right += tw;
    r.Top -= th;
    r.Bottom += th;
  }
  TGIS_Extent e = ScreenToMapRect(r);
  if (!forDrawing) return e;
  // During a paint the extent is clipped to the layers' extent, except during an incremental
  // paint.
  if (IsPainting() && !incrementalPaintUnderWay_) e = GisExtentIntersection(e, Extent);
  const TGIS_ViewerOutputMode base = SizeMode();
  // A cache or transparency buffer standing in for a device or tile output takes the paint's fixed
  // extent.
  if (IsPainting() && (outputMode_ == gisViewerOutputCache || outputMode_ == gisViewerOutputTransparency) &&
      (base == gisViewerOutputDevice || base == gisViewerOutputTile))
    e = paintExtent_;
  return e;
}

void TGIS_Viewer::RecalcExtent() {
  // The map point under the top-left pixel stays there; a zoom that allows no
  // conversion leaves only the offsets' shift by the extent's change.
  const bool keepCorner = zoom_ > 0;
  TGIS_Point p0;
  if (keepCorner && !GisExtentIsEmpty(Extent)) p0 = ScreenToMap(TPoint{0, 0});

  // The offsets count from Extent's left and top, so when Extent moves they move by the same
  // amount and each map point keeps its pixel. Example: XMin going from 0 to -100 lowers OffsetX
  // by 100.
  const TGIS_Extent old = Extent;
  TGIS_Extent e = GisEmptyExtent();
  for (TGIS_LayerAbstract* layer : layers_) {
    const TGIS_Extent le = layer->GetProjectedExtent();
    if (!GisExtentIsEmpty(le)) e = GisExtentUnion(e, le);
  }
  // Data wholly outside the restricted extent leaves nothing to show (the
  // plain intersection would give a point at the origin).
  Extent = GisExtentIsEmpty(e) || !GisExtentsOverlap(restrictedExtent_, e) ? GisEmptyExtent()
                                                                            : GisExtentIntersection(restrictedExtent_, e);

  if (!GisExtentsEqual(Extent, old)) {
    if (GisExtentIsEmpty(old)) {
      OffsetX = Extent.XMin;
      OffsetY = -Extent.YMax;
    } else {
      OffsetX += Extent.XMin - old.XMin;
      OffsetY += old.YMax - Extent.YMax;
    }
    // The handler runs only when the extent really changed.
    if (OnExtentChange) OnExtentChange(this);
  }
  if (GisExtentIsEmpty(Extent)) return;
  // Any difference left between the map point now under pixel (0, 0) and p0 is folded into the
  // offsets; SetOffsets invalidates only if they change.
  if (keepCorner && !GisExtentIsEmpty(old)) {
    const TGIS_Point p1 = ScreenToMap(TPoint{0, 0});
    SetOffsets(p0.X - p1.X + OffsetX, p1.Y - p0.Y + OffsetY);
  }
}

// ---------------------------------------------------------------------------
// Rotation

void TGIS_Viewer::SetRotationAngle(double angle) {
  // Infinite or NaN angles are ignored. Rotation uses -angle and unrotation +angle, so they undo
  // each other around rotationPoint_; the extent is then recomputed.
  if (!std::isfinite(angle)) return;
  rotationAngle_ = angle;
  rotateSin_ = std::sin(-angle);
  rotateCos_ = std::cos(-angle);
  unrotateSin_ = std::sin(angle);
  unrotateCos_ = std::cos(angle);
  RecalcExtent();
}

void TGIS_Viewer::SetRotationPoint(const TGIS_Point& point) {
  if (!IsNumber(point.X) || !IsNumber(point.Y)) return;
  // Where Center lands under rotation is taken before and after the pivot changes, and the offsets
  // absorb the difference so that the centre keeps its place. The y difference is reversed because
  // OffsetY grows downward.
  const TGIS_Point q = UnrotatePoint(point);
  const TGIS_Point a = RotatePoint(Center);
  rotationPoint_ = q;
  const TGIS_Point b = RotatePoint(Center);
  SetOffsets(b.X - a.X + OffsetX, a.Y - b.Y + OffsetY);
  SetRotationAngle(rotationAngle_);
}

// Rotation about rotationPoint_ by -angle. Example: angle pi/2 (sin -1, cos 0) turns the offset
// (1, 0) into (0, -1).
TGIS_Point TGIS_Viewer::RotatePoint(const TGIS_Point& p) const {
  const double x = p.X - rotationPoint_.X;
  const double y = p.Y - rotationPoint_.Y;
  return TGIS_Point{rotationPoint_.X + x * rotateCos_ - y * rotateSin_,
                    rotationPoint_.Y + x * rotateSin_ + y * rotateCos_};
}

TGIS_Point3D TGIS_Viewer::RotatePoint3D(const TGIS_Point3D& p) const {
  const TGIS_Point r = RotatePoint(TGIS_Point{p.X, p.Y});
  return TGIS_Point3D{r.X, r.Y, p.Z, p.M};
}

TGIS_Point TGIS_Viewer::UnrotatePoint(const TGIS_Point& p) const {
  const double x = p.X - rotationPoint_.X;
  const double y = p.Y - rotationPoint_.Y;
  return TGIS_Point{rotationPoint_.X + x * unrotateCos_ - y * unrotateSin_,
                    rotationPoint_.Y + x * unrotateSin_ + y * unrotateCos_};
}

// ---------------------------------------------------------------------------
// Projection

void TGIS_Viewer::SetProjection(TGIS_ProjectionAbstract* projection) {
  // The same projection again changes nothing.
  if (projection == projection_) return;
  // The old projection is deleted only when it is not the list's entry for its code.
  if (projection_ != nullptr && GisProjectionList().FindByCode(projection_->GetCode()) != projection_)
    delete projection_;
  projection_ = projection;
}

// ---------------------------------------------------------------------------
// Panning

void TGIS_Viewer::ScrollByPixels(std::int32_t& dx, std::int32_t& dy) {
  double x = dx;
  double y = dy;
  ScrollBy(x, y, true);
  dx = static_cast<std::int32_t>(x);
  dy = static_cast<std::int32_t>(y);
}

void TGIS_Viewer::ScrollByMapUnits(double& dx, double& dy) { ScrollBy(dx, dy, false); }

void TGIS_Viewer::ScrollBy(double& dx, double& dy, bool pixels) {
  if (!(zoom_ > 0)) RaiseAssertion("Zoom must be > 0", kUnit, __LINE__);
  // A non-finite distance is taken as 0.
  if (!std::isfinite(dx)) dx = 0;
  if (!std::isfinite(dy)) dy = 0;
  const double w = GetWidth() / zoom_;
  const double h = GetHeight() / zoom_;
  if (GetRestrictedDrag()) {
    const TGIS_Extent b = GetBigExtent();
    const TGIS_Extent& e = Extent;
    // The target offset along one axis: the window stays inside the big
    // extent when that is larger, else the full extent is centred.
    auto target = [](double offset, double lo, double hi, double bigSize, double window, double fullSize) {
      // Example on x: big extent -50..1050 around an extent 0..1000, window 500 map units wide:
      // the offset is clamped to -50..550. When the big extent (1100) is no wider than the window
      // (1200), the offset is -(1200 - 1000) / 2 = -100, which centres the data.
      if (bigSize > window) return std::clamp(offset, lo, std::max(lo, hi));
      return -(window - fullSize) / 2;
    };
    const double distX = pixels ? dx / zoom_ : dx;
    const double distY = pixels ? dy / zoom_ : dy;
    const double tx = target(OffsetX + distX, b.XMin - e.XMin, b.XMax - e.XMin - w, b.XMax - b.XMin, w,
                             e.XMax - e.XMin);
    const double ty = target(OffsetY + distY, e.YMax - b.YMax, e.YMax - b.YMin - h, b.YMax - b.YMin, h,
                             e.YMax - e.YMin);
    // dx and dy are rewritten to the distance that reaches the target, so that callers learn the
    // scroll really made.
    if (pixels) {
      dx = GisRoundClamped((tx - OffsetX) * zoom_);
      dy = GisRoundClamped((ty - OffsetY) * zoom_);
    } else {
      dx = tx - OffsetX;
      dy = ty - OffsetY;
    }
  }
  OffsetX += pixels ? dx / zoom_ : dx;
  OffsetY += pixels ? dy / zoom_ : dy;
  // Only a window with cached painting needs its picture thrown away here.
  if (outputMode_ == gisViewerOutputWindow && CachedPaint) InvalidateAll();
}

void TGIS_Viewer::SetOffsets(double x, double y) {
  // NaN is ignored, and unchanged offsets invalidate nothing.
  if (!IsNumber(x) || !IsNumber(y)) return;
  if (x == OffsetX && y == OffsetY) return;
  OffsetX = x;
  OffsetY = y;
  InvalidateAll();
}

// ---------------------------------------------------------------------------
// Lock and invalidation

void TGIS_Viewer::Lock() { ++lockNesting_; }

void TGIS_Viewer::Unlock() {
  // An Unlock without a Lock is ignored.
  if (lockNesting_ == 0) return;
  --lockNesting_;
  if (lockNesting_ > 0 || !dirtyPending_) return;
  // Only the outermost Unlock replays, and the pending state is cleared before the replay runs.
  const TGIS_Extent extent = dirtyExtent_;
  const bool full = dirtyFull_;
  dirtyPending_ = false;
  dirtyExtent_ = GisEmptyExtent();
  dirtyFull_ = false;
  InvalidateExtent(extent, full);
}

void TGIS_Viewer::AddDirtyExtent(const TGIS_Extent& extent, bool full) {
  // Collects only while locked; the first extent replaces the old one, later ones are united, and
  // a full request stays full until the replay.
  if (!IsLocked()) return;
  dirtyExtent_ = dirtyPending_ ? GisExtentUnion(dirtyExtent_, extent) : extent;
  dirtyFull_ = dirtyFull_ || full;
  dirtyPending_ = true;
}

void TGIS_Viewer::InvalidateAll() {
  // A full marker with an empty extent is recorded while locked.
  AddDirtyExtent(GisEmptyExtent(), true);
  // No offsets equal a NaN: the cached picture is redrawn at the next paint.
  cacheOffsetX_ = std::numeric_limits<double>::quiet_NaN();
  cacheOffsetY_ = std::numeric_limits<double>::quiet_NaN();
}

// Stale whenever the offsets differ from those the cache was drawn at; a NaN never compares equal.
bool TGIS_Viewer::IsCacheStale() const { return !(cacheOffsetX_ == OffsetX && cacheOffsetY_ == OffsetY); }

void TGIS_Viewer::InvalidateExtent(const TGIS_Extent& extent, bool full) {
  if (IsRealOutput(outputMode_)) return;
  if (full) InvalidateAll();
  // A full invalidation with full paint repaints everything; otherwise only a window output has an
  // area to mark.
  if (full && fullPaint_) {
    Invalidate();
  } else if (outputMode_ == gisViewerOutputWindow) {
    // The extent's pixels and a margin for outlines and rounding; without a
    // mapping the whole window.
    const bool mapped = !IsEmpty() && zoom_ > 0 && !GisExtentIsEmpty(extent) && IsNumber(extent.XMin) &&
                        IsNumber(extent.YMin) && IsNumber(extent.XMax) && IsNumber(extent.YMax);
    if (mapped) {
      TRect r = MapToScreenRect(extent);
      // A 2-pixel margin on each side, skipped near the int32 limits so that the sum cannot
      // overflow.
      r.Left = r.Left > std::numeric_limits<std::int32_t>::min() + 2 ? r.Left - 2 : r.Left;
      r.Top = r.Top > std::numeric_limits<std::int32_t>::min() + 2 ? r.Top - 2 : r.Top;
      r.Right = r.Right < std::numeric_limits<std::int32_t>::max() - 2 ? r.Right + 2 : r.Right;
      r.Bottom = r.Bottom < std::numeric_limits<std::int32_t>::max() - 2 ? r.Bottom + 2 : r.Bottom;
      InvalidateWindowArea(&r, true);
    } else {
      InvalidateWindowArea(nullptr, true);
    }
  }
  // While locked the window area above is still marked at once, and the extent is also recorded
  // for the replay at Unlock.
  AddDirtyExtent(extent, full);
  // The hook is called only while unlocked; locked calls reach it through Unlock's replay.
  if (!IsLocked() && InvalidateHook) InvalidateHook(extent, full);
}

void TGIS_Viewer::Invalidate() {
  if (outputMode_ == gisViewerOutputBitmap || outputMode_ == gisViewerOutputMetafile) return;
  // The second argument is false during full or incremental painting.
  InvalidateWindowArea(nullptr, !(fullPaint_ || incrementalPaintUnderWay_));
  if (!IsEmpty()) AddDirtyExtent(GisEmptyExtent(), false);
}

void TGIS_Viewer::Update() {
  // Labels are placed anew, and the visible extent, or an empty one without a mapping, is
  // invalidated in full.
  ResetLabelsArea();
  const bool visible = zoom_ > 0 && !GisExtentIsEmpty(Extent);
  InvalidateExtent(visible ? GetVisibleExtent() : GisEmptyExtent(), true);
}

// ---------------------------------------------------------------------------
// Layers

IGIS_Layer* TGIS_Viewer::GetLayer(int index) const { return LayerAt(index); }

TGIS_LayerAbstract* TGIS_Viewer::LayerAt(int index) const {
  // An index outside 0..count-1 gives nullptr.
  if (index < 0 || index >= LayerCount()) return nullptr;
  return layers_[static_cast<std::size_t>(index)];
}

int TGIS_Viewer::IndexOfLayer(const TGIS_LayerAbstract* layer) const {
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  return it == layers_.end() ? -1 : static_cast<int>(it - layers_.begin());
}

void TGIS_Viewer::RemoveLayer(TGIS_LayerAbstract* layer) {
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  if (it != layers_.end()) layers_.erase(it);
}

void TGIS_Viewer::InsertLayer(int index, TGIS_LayerAbstract* layer) {
  if (layer == nullptr) return;
  // An index out of range is clamped: -5 inserts at the front, a too large index at the end.
  const int at = std::clamp(index, 0, LayerCount());
  layers_.insert(layers_.begin() + at, layer);
}

TGIS_LayerAbstract* TGIS_Viewer::Get(const std::string& name) const {
  // The first layer whose name matches, compared without regard to case.
  for (TGIS_LayerAbstract* layer : layers_)
    if (GisSqlCompareTextNoCase(layer->Name(), name) == 0) return layer;
  return nullptr;
}

std::string TGIS_Viewer::UniqueLayerName(const std::string& name) const {
  if (Get(name) == nullptr) return name;
  // Numbers are tried from 1: with "Roads" taken, "Roads [1]", then "Roads [2]" and so on.
  for (int i = 1;; ++i) {
    std::string candidate = name + " [" + std::to_string(i) + "]";
    if (Get(candidate) == nullptr) return candidate;
  }
}

void TGIS_Viewer::Add(TGIS_LayerAbstract* layer) {
  if (layer == nullptr) return;
  ORV_ASSERT(IndexOfLayer(layer) < 0, "Layer already in the viewer");
  layer->Viewer = this;
  try {
    // An unnamed layer gets a unique name from its file's base name, is opened if it is closed and
    // gets its name as a caption; a name that still clashes, for example one set by Open, throws.
    if (layer->Name().empty()) layer->SetName(UniqueLayerName(GisFileBaseName(layer->Path())));
    if (!layer->IsOpened) layer->Open();
    if (layer->Caption.empty()) layer->Caption = layer->Name();
    if (Get(layer->Name()) != nullptr) throw EGIS_Exception(GIS_RS_ERR_LAYEREXIST, layer->Name());
  } catch (...) {
    // Not listed: the caller keeps the layer, and it must not point at a
    // viewer that may be gone before it.
    layer->Viewer = nullptr;
    throw;
  }
  // The layer is listed only after the checks pass, and before its project section and
  // configuration are read.
  layers_.push_back(layer);
  try {
    if (ProjectFile) {
      ProjectFile->AttachLayer(layer);
      layer->ReadCoordinateSystem(*ProjectFile);
    }
    RecalcExtent();
    layer->ReadConfig();
    if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer)) vector->SetUseRTree(vector->GetUseRTree());
  } catch (...) {
    // A section that cannot be read (bad projection keys, a query that does
    // not compile): the layer goes back to the caller as if never added, and
    // the full extent no longer counts it.
    RemoveLayer(layer);
    layer->Viewer = nullptr;
    RecalcExtent();
    throw;
  }
  // Set only after every step has succeeded.
  layersChanged_ = true;
}

void TGIS_Viewer::BeginLayerWalk() {
  // The outermost walk copies the layer list, so a walk runs over a list that Add, Delete and
  // Close do not change.
  if (walkNesting_++ == 0) walkLayers_ = layers_;
}

void TGIS_Viewer::EndLayerWalk() {
  // An unbalanced End is ignored; only the outermost End frees layers.
  if (walkNesting_ <= 0 || --walkNesting_ > 0) return;
  walkLayers_.clear();
  std::vector<TGIS_LayerAbstract*> doomed;
  // The list is emptied before any layer is deleted, so that a FreeLayer made while they are
  // deleted, with no walk open, deletes at once.
  doomed.swap(doomedLayers_);
  for (TGIS_LayerAbstract* layer : doomed) delete layer;
}

void TGIS_Viewer::FreeLayer(TGIS_LayerAbstract* layer) {
  // While a walk is open the layer is kept alive for the walk and deleted when the walk ends.
  if (walkNesting_ > 0)
    doomedLayers_.push_back(layer);
  else
    delete layer;
}

// Unlists the named layer and deletes it, at once or at the end of the walk; an unknown name does
// nothing.
void TGIS_Viewer::Delete(const std::string& name) {
  TGIS_LayerAbstract* layer = Get(name);
  if (layer == nullptr) return;
  RemoveLayer(layer);
  FreeLayer(layer);
  layersChanged_ = true;
  RecalcExtent();
}

void TGIS_Viewer::Close() {
  // The shape editor ends any edit here; the viewer core has none running.
  // A project's background colour and code pages go with it.
  if (savedBackgroundColor_) SetColor(*savedBackgroundColor_);
  RestoreCodePagesBeforeOpen();
  // Layers are freed from the last to the first.
  while (!layers_.empty()) {
    TGIS_LayerAbstract* layer = layers_.back();
    layers_.pop_back();
    FreeLayer(layer);
  }
  ProjectPath.clear();
  ProjectFile.reset();
  if (!destroying_) Update();
}

// ---------------------------------------------------------------------------
// Busy and hourglass

void TGIS_Viewer::HourglassPrepare() {
  // Only the outermost prepare starts the clock, clears the interruption and puts an Esc watch on
  // the top-level window that sets interrupted_.
  if (hourglassNesting_ == 0) {
    hourglassStart_ = GisTickCount();
    hourglassLastPoll_ = hourglassStart_;
    hourglassShown_ = false;
    interrupted_ = false;
    QObject* top = GetTopLevelWindow();
    if (top != nullptr && QCoreApplication::instance() != nullptr)
      escWatch_ = std::make_unique<TEscWatch>(top, &interrupted_);
  }
  ++hourglassNesting_;
}

bool TGIS_Viewer::HourglassShake() {
  // Outside any hourglass the last interruption flag is returned unchanged.
  if (hourglassNesting_ <= 0) return interrupted_;
  const std::uint32_t now = GisTickCount();
  // The wait cursor appears once the work has run more than 500 ms, and only where there is a GUI
  // application.
  if (!hourglassShown_ && TicksBetween(hourglassStart_, now) > kHourglassDelayMs) {
    hourglassShown_ = true;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
      QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      waitCursorSet_ = true;
    }
  }
  // Events are polled at most every 500 ms and only while Esc can interrupt.
  if (TicksBetween(hourglassLastPoll_, now) > kHourglassDelayMs) {
    hourglassLastPoll_ = now;
    // The pending events run so that the watch sees an Esc typed meanwhile;
    // everything else the user does waits for the work to yield. A window
    // that polls in the middle of its paint is not repainted, resized or
    // handed input before the paint ends, also by a form that opens meanwhile.
    if (InterruptByEsc && escWatch_) {
      {
        // While this viewer paints, its top-level window is held for the poll; otherwise nothing
        // is held.
        TEventHold hold(IsPainting() ? GetTopLevelWindow() : nullptr);
        if (HourglassPollHook)
          HourglassPollHook();
        else
          QCoreApplication::processEvents();
      }
      // Work other than this map's paint (a save, an export, a wait for
      // another program's save) shows the windows as they were painted,
      // where the menu or form that started it left its picture.
      if (!IsPainting()) ShowWindowsAsPainted();
    }
  }
  return interrupted_;
}

void TGIS_Viewer::HourglassRelease() {
  // A release without a prepare throws.
  if (hourglassNesting_ <= 0) throw EGIS_Exception(GIS_RS_ERR_BAD_CALL, "HourglassRelease");
  --hourglassNesting_;
  if (hourglassNesting_ == 0) {
    // The cursor is restored only if this hourglass set it, which keeps Qt's override cursor stack
    // balanced.
    if (waitCursorSet_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
      QGuiApplication::restoreOverrideCursor();
    waitCursorSet_ = false;
    escWatch_.reset();
    hourglassShown_ = false;
    interrupted_ = false;
  }
}

// Busy work nests inside an hourglass; OnBusy is told the start as 0 of 100, and an abort it sets
// there is ignored.
void TGIS_Viewer::BusyPrepare(void* sender) {
  HourglassPrepare();
  ++busyNesting_;
  if (OnBusy) {
    bool abort = false;
    OnBusy(sender, 0, 100, abort);
  }
}

void TGIS_Viewer::BusyShake(void* sender, std::int64_t position, std::int64_t end, bool& abort) {
  // A shake outside busy work throws.
  if (busyNesting_ <= 0) throw EGIS_Exception(GIS_RS_ERR_BAD_CALL, "BusyShake");
  const bool interrupted = HourglassShake();
  // With a handler, the handler decides on abort; without one an Esc sets it. abort is never
  // cleared here.
  if (OnBusy)
    OnBusy(sender, position, end, abort);
  else if (interrupted)
    abort = true;
}

void TGIS_Viewer::BusyRelease(void*) {
  // The busy count is checked before the hourglass is released, so that an unbalanced call changes
  // nothing; the end is reported as -1 of -1.
  if (busyNesting_ <= 0) throw EGIS_Exception(GIS_RS_ERR_BAD_CALL, "BusyRelease");
  HourglassRelease();
  --busyNesting_;
  if (OnBusy) {
    bool abort = false;
    OnBusy(this, -1, -1, abort);
  }
}
