// The drawing surface: construction, device-context state, lines and shapes,
// tool preparation, pictures, paths, regions, clipping and rubber bands.
// Text is in GisGDI_text.cpp.
#include <QImage>
#include <QPainterPathStroker>
#include <QPicture>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_set>

#include "Assert.h"
#include "CanvasQt.h"
#include "GisGDI.h"
#include "GisGDI_impl.h"

// Region handles are pointers to this wrapper. NewRegion creates them and registers them in
// LiveRegions, and DeleteRegion unregisters and frees them.
struct TGIS_RegionData {
  QRegion region;
};

namespace {

// This message goes with every ORV_ASSERT in the file.
constexpr const char* kAssertion = "Assertion failure";

// Every region alive, so that deleting one twice or a stranger is caught.
std::unordered_set<TGIS_RegionData*>& LiveRegions() {
  // A function-local static, so the set is built on first use, whichever caller comes first.
  static std::unordered_set<TGIS_RegionData*> regions;
  return regions;
}

// Every region handed out passes through here, so IsRegion and DeleteRegion recognise it.
TGIS_Region NewRegion(QRegion region = QRegion()) {
  auto* r = new TGIS_RegionData{std::move(region)};
  LiveRegions().insert(r);
  return r;
}

// A null pointer, or one never registered (or already erased), counts as no region. The public
// region calls then return RGN_ERROR.
bool IsRegion(TGIS_Region r) { return r && LiveRegions().count(r) != 0; }

// An empty region gives NULLREGION, a single rectangle gives SIMPLEREGION, and anything more gives
// COMPLEXREGION. For example, an L shape stored as two rectangles is COMPLEXREGION.
int Complexity(const QRegion& r) {
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// QRect::right() is the last pixel inside, so the exclusive right is left plus width. For example,
// QRect(2, 3, 4, 5) becomes {2, 3, 6, 8}.
TRect ToTRect(const QRect& r) { return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Rectangles wider or higher than the 32-bit range (ends far off the surface
// on both sides) are cut to a box far beyond any surface, which covers the
// same pixels; their width would not fit otherwise.
constexpr std::int64_t kFar = std::int64_t{1} << 29;

// The sides are held in 64 bits so that right minus left cannot overflow, even for ends at INT_MIN
// and INT_MAX.
struct TBox {
  std::int64_t left, top, right, bottom;
};

// Swaps reversed sides. For example, (10, 0, 2, 5) becomes (2, 0, 10, 5).
TBox Ordered(int left, int top, int right, int bottom) {
  TBox b{left, top, right, bottom};
  if (b.left > b.right) std::swap(b.left, b.right);
  if (b.top > b.bottom) std::swap(b.top, b.bottom);
  return b;
}

// True when either extent exceeds kFar (2^29).
bool Huge(const TBox& b) { return b.right - b.left > kFar || b.bottom - b.top > kFar; }

// A box that is not huge passes through untouched. Otherwise every side, in both axes, is clamped
// to the range from -kFar to kFar.
TBox Cut(TBox b) {
  if (Huge(b)) {
    b.left = std::clamp(b.left, -kFar, kFar);
    b.top = std::clamp(b.top, -kFar, kFar);
    b.right = std::clamp(b.right, -kFar, kFar);
    b.bottom = std::clamp(b.bottom, -kFar, kFar);
  }
  return b;
}

// The pixels a rectangle covers; its right and bottom lie outside.
QRect ToQRect(int left, int top, int right, int bottom) {
  // For example, (10, 20, 4, 8) is ordered to (4, 8, 10, 20) and gives QRect(4, 8, 6, 12), which
  // covers x from 4 to 9 and y from 8 to 19.
  const TBox b = Cut(Ordered(left, top, right, bottom));
  return QRect(static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(b.right - b.left),
               static_cast<int>(b.bottom - b.top));
}

// Whether a box lies within the range where its width fits (the common case).
inline bool Plain(int left, int top, int right, int bottom) {
  // The casts to 64 bits keep the subtraction from overflowing. A reversed box is never plain, so
  // it takes the slower path.
  return left <= right && top <= bottom && static_cast<std::int64_t>(right) - left <= kFar &&
         static_cast<std::int64_t>(bottom) - top <= kFar;
}

// The outline box of rectangles and ellipses: the right and bottom pixel rows stay out.
QRect OutlineBox(int left, int top, int right, int bottom) {
  // A one-pixel pen outlines a QRect one pixel wider and higher than its size. So (0, 0, 10, 10)
  // becomes QRect(0, 0, 9, 9), whose outline touches columns 0 to 9 and leaves column 10 out.
  if (Plain(left, top, right, bottom)) return QRect(left, top, right - left - 1, bottom - top - 1);
  // A reversed or huge box is ordered and cut exactly as in ToQRect, then shrunk by one in the
  // same way.
  const TBox b = Cut(Ordered(left, top, right, bottom));
  return QRect(static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(b.right - b.left - 1),
               static_cast<int>(b.bottom - b.top - 1));
}

// The same in floating point, for the curves, whose shape a cut box would change.
QRectF OutlineBoxF(int left, int top, int right, int bottom) {
  // The box is ordered but never cut. Doubles hold the full extent, so the centre and radii stay
  // true even far beyond the surface.
  const TBox b = Ordered(left, top, right, bottom);
  return QRectF(static_cast<double>(b.left), static_cast<double>(b.top), static_cast<double>(b.right - b.left - 1),
                static_cast<double>(b.bottom - b.top - 1));
}

// WINDING gives Qt::WindingFill, and every other value, ALTERNATE included, gives odd-even
// filling.
Qt::FillRule FillRuleOf(int mode) { return mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }

// The pixels whose centres the path covers, as a region (device pixels).
QRegion RegionOfPath(const QPainterPath& path) {
  // The box grows by one pixel on each side, so that pixels reached by rounding at the edges still
  // land inside the mask.
  const QRect box = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
  // An empty path, or one more than 32768 pixels across, yields an empty region instead of a huge
  // mask image.
  if (box.isEmpty() || box.width() > 32768 || box.height() > 32768) return QRegion();
  // The mask starts fully transparent, so any pixel the fill touches ends up with non-zero alpha.
  QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(0);
  {
    QPainter p(&mask);
    // With antialiasing off, each pixel is either fully painted or untouched. This is what lets
    // the scan below test for alpha equal to zero.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Shifts the path so that the box's top-left corner lands on mask pixel (0, 0).
    p.translate(-box.left(), -box.top());
    p.fillPath(path, Qt::black);
  }
  // Each horizontal run of painted pixels becomes a one-pixel-high rectangle, moved back by the
  // box origin. For example, alpha at x 3 to 7 on row y gives QRect(box.left() + 3, box.top() + y,
  // 5, 1).
  QList<QRect> rects;
  for (int y = 0; y < mask.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    int x = 0;
    while (x < mask.width()) {
      while (x < mask.width() && qAlpha(line[x]) == 0) ++x;
      const int start = x;
      while (x < mask.width() && qAlpha(line[x]) != 0) ++x;
      if (x > start) rects.append(QRect(box.left() + start, box.top() + y, x - start, 1));
    }
  }
  QRegion region;
  // Builds the region from the whole run list in one call; with no runs the region stays empty.
  if (!rects.isEmpty()) region.setRects(rects.constData(), static_cast<int>(rects.size()));
  return region;
}

// Keeps the painter's raster operation aside for operations that copy pixels
// or write text, which the pen's mix mode does not touch.
class TPlainCopy {
 public:
  // Sets the composition mode for the lifetime of the object and puts the earlier one back on
  // destruction. The default is SourceOver; CopyRect and StretchDIBits pass Source, so copied
  // pixels, alpha included, replace the target's.
  explicit TPlainCopy(QPainter& p, QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver)
      : p_(p), saved_(p.compositionMode()) {
    // The painter is touched only when the mode actually differs, and the destructor checks the
    // same way.
    if (saved_ != mode) p_.setCompositionMode(mode);
  }
  ~TPlainCopy() {
    if (p_.compositionMode() != saved_) p_.setCompositionMode(saved_);
  }
  // Copying is disabled, so the saved mode is restored exactly once.
  TPlainCopy(const TPlainCopy&) = delete;
  TPlainCopy& operator=(const TPlainCopy&) = delete;

 private:
  QPainter& p_;
  QPainter::CompositionMode saved_;
};

// An opaque background in a colour of its own for the length of one
// operation; the painter's background colour comes back afterwards.
class TOpaqueBackground {
 public:
  // Saves the painter's background brush, then switches the opaque background on in the given
  // colour.
  TOpaqueBackground(TCanvas::Impl& d, const QColor& color) : d_(d), brush_(d.painter->background()) {
    SetPainterBackground(d_, true);
    d_.painter->setBackground(QBrush(color));
  }
  // Switches the opaque background off and hands the saved brush back to the painter. It does not
  // restore whatever mode was active before construction.
  ~TOpaqueBackground() {
    SetPainterBackground(d_, false);
    d_.painter->setBackground(brush_);  // backgroundRgb holds again
  }
  TOpaqueBackground(const TOpaqueBackground&) = delete;
  TOpaqueBackground& operator=(const TOpaqueBackground&) = delete;

 private:
  TCanvas::Impl& d_;
  QBrush brush_;
};

// Returns an ARGB32 copy in which every pixel whose RGB equals the key's RGB becomes fully
// transparent. Both sides are forced to full alpha first, so alpha plays no part in the match. For
// example, the key 0x00FF0000 and the pixel 0x80FF0000 both read as 0xFFFF0000 and match.
QImage WithoutColor(const QImage& source, QRgb key) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  key |= 0xFF000000u;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  return image;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TGIS_GDI::TGIS_GDI() : impl_(std::make_unique<Impl>()) {}

// The selection regions go through DeleteRegion, so they also leave LiveRegions. The tools go
// next, then the canvases, and the owned bitmap last.
TGIS_GDI::~TGIS_GDI() {
  ClearSelectionRegions();
  pen_.reset();
  brush_.reset();
  font_.reset();
  // The painters close before the bitmap they paint goes.
  impl_->metaCanvas.reset();
  impl_->ownCanvas.reset();
  impl_->ownBitmap.reset();
}

// Every factory calls this, so the Pen, Brush and Font accessors can dereference without a check.
// The font alone takes the resolution.
void TGIS_GDI::CreateTools(int pixelsPerInch) {
  pen_ = std::make_unique<TGIS_Pen>();
  brush_ = std::make_unique<TGIS_Brush>();
  font_ = std::make_unique<TGIS_Font>(pixelsPerInch);
}

// The canvas is borrowed, not owned. A null canvas is accepted, and the tools then assume 96
// pixels per inch.
std::unique_ptr<TGIS_GDI> TGIS_GDI::CreateForCanvas(TCanvas* canvas) {
  std::unique_ptr<TGIS_GDI> gdi(new TGIS_GDI());
  gdi->canvas_ = canvas;
  gdi->CreateTools(canvas ? canvas->PixelsPerInch() : 96);
  return gdi;
}

// The canvas wraps the given painter and belongs to impl_. canvas_ only points into it, and
// ownsCanvas_ records that ownership.
std::unique_ptr<TGIS_GDI> TGIS_GDI::CreateForDC(QPainter* dc) {
  std::unique_ptr<TGIS_GDI> gdi(new TGIS_GDI());
  gdi->impl_->ownCanvas = CanvasOnPainter(dc);
  gdi->canvas_ = gdi->impl_->ownCanvas.get();
  gdi->ownsCanvas_ = true;
  gdi->CreateTools(gdi->canvas_->PixelsPerInch());
  return gdi;
}

// The bitmap is sized before the canvas is built on its image, so the painter opens on an image of
// the final size.
std::unique_ptr<TGIS_GDI> TGIS_GDI::CreateForBitmap(int width, int height) {
  std::unique_ptr<TGIS_GDI> gdi(new TGIS_GDI());
  gdi->impl_->ownBitmap = std::make_unique<TGIS_Bitmap>();
  gdi->bitmap_ = gdi->impl_->ownBitmap.get();
  gdi->ownsBitmap_ = true;
  gdi->bitmap_->SetSize(width, height);
  gdi->impl_->ownCanvas = CanvasOnDevice(&gdi->bitmap_->Image());
  gdi->canvas_ = gdi->impl_->ownCanvas.get();
  gdi->ownsCanvas_ = true;
  gdi->CreateTools(gdi->canvas_->PixelsPerInch());
  return gdi;
}

// Only a pointer to the caller's bitmap is kept and ownsBitmap_ stays unset. The bitmap must
// therefore outlive this object.
std::unique_ptr<TGIS_GDI> TGIS_GDI::CreateOnBitmap(TGIS_Bitmap& bitmap) {
  std::unique_ptr<TGIS_GDI> gdi(new TGIS_GDI());
  gdi->bitmap_ = &bitmap;
  gdi->impl_->ownCanvas = CanvasOnDevice(&bitmap.Image());
  gdi->canvas_ = gdi->impl_->ownCanvas.get();
  gdi->CreateTools(gdi->canvas_->PixelsPerInch());
  return gdi;
}

// No canvas is stored. Current builds one on the metafile's painter, and that may be null, in
// which case the tools fall back to 96 pixels per inch.
std::unique_ptr<TGIS_GDI> TGIS_GDI::CreateForMetafile(TGIS_Metafile& metafile) {
  std::unique_ptr<TGIS_GDI> gdi(new TGIS_GDI());
  gdi->metafile_ = &metafile;
  TCanvas* canvas = gdi->Current();
  gdi->CreateTools(canvas ? canvas->PixelsPerInch() : 96);
  return gdi;
}

// A metafile takes precedence over canvas_. Its wrapper canvas is rebuilt whenever the metafile
// returns a different painter from the one last wrapped, and is reused otherwise. Without a
// metafile the result is canvas_, which may be null.
TCanvas* TGIS_GDI::Current() {
  if (metafile_) {
    QPainter* painter = metafile_->GetCanvas();
    if (!impl_->metaCanvas || painter != impl_->metaPainter) {
      impl_->metaCanvas = CanvasOnPainter(painter);
      impl_->metaPainter = painter;
    }
    return impl_->metaCanvas.get();
  }
  return canvas_;
}

TCanvas* TGIS_GDI::GetCanvas() { return Current(); }

// Gives nullptr when there is no canvas.
QPainter* TGIS_GDI::GetHandle() {
  TCanvas* c = Current();
  return c ? c->Data().painter : nullptr;
}

TFont& TGIS_GDI::GetFont() { return font_->GetFont(); }
TGIS_Bitmap* TGIS_GDI::GetBitmap() { return bitmap_; }
TGIS_Metafile* TGIS_GDI::GetMetafile() { return metafile_; }
TGIS_Pen& TGIS_GDI::Pen() { return *pen_; }
TGIS_Brush& TGIS_GDI::Brush() { return *brush_; }
TGIS_Font& TGIS_GDI::Font() { return *font_; }

// ---------------------------------------------------------------------------
// Device-context state

namespace {

// The pen and the brush go through their selection only when the painter
// does not hold them already: drawing many shapes in one style then costs no
// call at all.
inline void UsePen(TGIS_Pen& pen, TCanvas& c, bool geometric) {
  // The pen is selected again when it has changed, when its kind (extended or plain) differs from
  // the one asked for, when it was never selected (handle 0), or when the painter holds another
  // pen's handle.
  if (pen.Changed() || pen.Extended() != geometric || pen.Handle() == 0 || pen.Handle() != c.Data().penHandle) {
    if (geometric)
      pen.SelectExt(c);
    else
      pen.Select(c);
  }
}

// The same rule as UsePen, without the pen-kind check.
inline void UseBrush(TGIS_Brush& brush, TCanvas& c) {
  if (brush.Changed() || brush.Handle() == 0 || brush.Handle() != c.Data().brushHandle) brush.Select(c);
}

// Yields a canvas only when it has a painter and that painter is active. The drawing calls use
// this to return silently otherwise.
TCanvas* ActiveOrNull(TCanvas* c) { return c && c->Data().painter && c->Data().painter->isActive() ? c : nullptr; }

}  // namespace

// The mode is the canvas's; each drawing puts the painter in it where it shows.
int TGIS_GDI::SetBkMode(int mode) {
  // Values other than OPAQUE and TRANSPARENT leave the mode as it was. The previous mode is still
  // returned, and 0 when there is no active painter.
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return 0;
  const int previous = c->Data().bkMode;
  if (mode == OPAQUE || mode == TRANSPARENT) c->Data().bkMode = mode;
  return previous;
}

// The flags are stored unchecked. Only a canvas is needed, not an active painter.
int TGIS_GDI::SetTextAlign(int flags) {
  TCanvas* c = Current();
  if (!c) return 0;
  const int previous = c->Data().textAlign;
  c->Data().textAlign = flags;
  return previous;
}

// Only ALTERNATE and WINDING are kept. The mode takes effect at the next polygon or path fill.
int TGIS_GDI::SetPolyFillMode(int mode) {
  TCanvas* c = Current();
  if (!c) return 0;
  const int previous = c->Data().polyFillMode;
  if (mode == ALTERNATE || mode == WINDING) c->Data().polyFillMode = mode;
  return previous;
}

// GM_ADVANCED is the gate that SetWorldTransform and ModifyWorldTransform check.
int TGIS_GDI::SetGraphicsMode(int mode) {
  TCanvas* c = Current();
  if (!c) return 0;
  const int previous = c->Data().graphicsMode;
  if (mode == GM_COMPATIBLE || mode == GM_ADVANCED) c->Data().graphicsMode = mode;
  return previous;
}

// Returns the earlier origin, or the zero point when there is no active painter.
TPoint TGIS_GDI::SetBrushOrigin(int x, int y) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return TPoint{};
  QPainter& p = *c->Data().painter;
  const QPoint previous = p.brushOrigin();
  p.setBrushOrigin(x, y);
  return TPoint{previous.x(), previous.y()};
}

// The six fields are copied across in the same order on both sides: m11, m12, m21, m22, dx, dy.
bool TGIS_GDI::GetWorldTransform(TXForm& xform) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return false;
  const QTransform t = c->Data().painter->worldTransform();
  xform = TXForm{t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
  return true;
}

// Outside GM_ADVANCED the call returns false and leaves the painter's transform unchanged.
bool TGIS_GDI::SetWorldTransform(const TXForm& xform) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || c->Data().graphicsMode != GM_ADVANCED) return false;
  c->Data().painter->setWorldTransform(QTransform(xform.eM11, xform.eM12, xform.eM21, xform.eM22, xform.eDx, xform.eDy));
  return true;
}

// Qt maps row vectors, so t * world applies xform before the existing transform, while the right
// multiply applies it after. Unknown modes return false and change nothing.
bool TGIS_GDI::ModifyWorldTransform(const TXForm& xform, int mode) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || c->Data().graphicsMode != GM_ADVANCED) return false;
  QPainter& p = *c->Data().painter;
  const QTransform t(xform.eM11, xform.eM12, xform.eM21, xform.eM22, xform.eDx, xform.eDy);
  switch (mode) {
    case MWT_IDENTITY: p.resetTransform(); return true;
    case MWT_LEFTMULTIPLY: p.setWorldTransform(t * p.worldTransform()); return true;
    case MWT_RIGHTMULTIPLY: p.setWorldTransform(p.worldTransform() * t); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Lines and shapes

namespace {

// A device point and Qt's point hold the same two integers in the same
// order, so a point list is copied as a block.
struct TwoInts {
  std::int32_t first, second;
};
// Checked at compile time: sizes match, both types are trivially copyable, and a bit_cast of (1,
// 2) puts 1 first and 2 second in each type.
constexpr bool kSameLayout = sizeof(QPoint) == sizeof(TPoint) && std::is_trivially_copyable_v<QPoint> &&
                             std::is_trivially_copyable_v<TPoint> &&
                             std::bit_cast<TwoInts>(QPoint(1, 2)).first == 1 &&
                             std::bit_cast<TwoInts>(QPoint(1, 2)).second == 2 &&
                             std::bit_cast<TwoInts>(TPoint{1, 2}).first == 1 &&
                             std::bit_cast<TwoInts>(TPoint{1, 2}).second == 2;

// The buffer grows but never shrinks, and impl_->points is shared by every call. The returned
// pointer therefore stays valid only until the next conversion. Callers pass a count of at least
// 2.
const QPoint* ToQPoints(std::vector<QPoint>& buffer, const TPoint* points, int count) {
  if (buffer.size() < static_cast<std::size_t>(count)) buffer.resize(static_cast<std::size_t>(count));
  if constexpr (kSameLayout) {
    if (count > 0)
      std::memcpy(static_cast<void*>(buffer.data()), points, sizeof(QPoint) * static_cast<std::size_t>(count));
  } else {
    for (int i = 0; i < count; ++i) buffer[static_cast<std::size_t>(i)] = QPoint(points[i].X, points[i].Y);
  }
  return buffer.data();
}

// Starts a new subpath at the first point, so it needs at least one point.
void AddPolyline(QPainterPath& path, const QPoint* q, int count) {
  path.moveTo(q[0]);
  for (int i = 1; i < count; ++i) path.lineTo(q[i]);
}

// Closing the subpath adds the edge from the last point back to the first.
void AddPolygon(QPainterPath& path, const QPoint* q, int count) {
  AddPolyline(path, q, count);
  path.closeSubpath();
}

}  // namespace

// With a path open, the points join the path and nothing is painted until StrokePath or FillPath
// runs. Otherwise they are drawn at once with the background mode for lines.
void TGIS_GDI::Polyline(const TPoint* points, int count) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !points || count < 2) return;
  UsePen(*pen_, *c, false);
  const QPoint* q = ToQPoints(impl_->points, points, count);
  auto& d = c->Data();
  if (d.pathOpen) {
    AddPolyline(d.path, q, count);
  } else {
    ApplyBackgroundMode(d, false);
    d.painter->drawPolyline(q, count);
  }
}

// Reads count points starting at points plus first, and selects the pen in its extended, geometric
// form.
void TGIS_GDI::PolylineExt(const TPoint* points, int first, int count) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !points || first < 0 || count < 2) return;
  UsePen(*pen_, *c, true);
  const QPoint* q = ToQPoints(impl_->points, points + first, count);
  auto& d = c->Data();
  if (d.pathOpen) {
    AddPolyline(d.path, q, count);
  } else {
    ApplyBackgroundMode(d, false);
    d.painter->drawPolyline(q, count);
  }
}

// partSizes splits points into consecutive runs. Parts with fewer than 2 points are skipped but
// still use up their points, and a negative size counts as 0. For example, sizes {3, 1, 2} draw
// points 0 to 2, skip point 3, and draw points 4 and 5.
void TGIS_GDI::PolyPolyline(const TPoint* points, const int* partSizes, int partCount) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !points || !partSizes || partCount <= 0) return;
  UsePen(*pen_, *c, false);
  UseBrush(*brush_, *c);
  auto& d = c->Data();
  // The gaps of styled pens in the brush colour, whatever the canvas's mode.
  std::optional<TOpaqueBackground> background;
  // When the pen shows background, the opaque background in the brush colour lasts for the whole
  // loop and ends when the optional is destroyed at return.
  if (!d.pathOpen) {
    if (d.penShowsBackground)
      background.emplace(d, QColorOf(brush_->GetColor()));
    else
      SetPainterBackground(d, false);
  }
  int offset = 0;
  for (int part = 0; part < partCount; ++part) {
    const int n = partSizes[part];
    if (n >= 2) {
      const QPoint* q = ToQPoints(impl_->points, points + offset, n);
      if (d.pathOpen)
        AddPolyline(d.path, q, n);
      else
        d.painter->drawPolyline(q, n);
    }
    offset += std::max(0, n);
  }
}

// The fill rule follows polyFillMode. Two points are accepted and close into a degenerate shape.
void TGIS_GDI::Polygon(const TPoint* points, int count) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !points || count < 2) return;
  UsePen(*pen_, *c, false);
  UseBrush(*brush_, *c);
  const QPoint* q = ToQPoints(impl_->points, points, count);
  auto& d = c->Data();
  if (d.pathOpen) {
    AddPolygon(d.path, q, count);
  } else {
    ApplyBackgroundMode(d, true);
    d.painter->drawPolygon(q, count, FillRuleOf(d.polyFillMode));
  }
}

// The span's size is narrowed to int.
void TGIS_GDI::PolygonArray(std::span<const TPoint> points) {
  Polygon(points.data(), static_cast<int>(points.size()));
}

void TGIS_GDI::PolygonExt(const TPoint* points, int first, int count) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !points || first < 0 || count < 2) return;
  UsePen(*pen_, *c, true);
  UseBrush(*brush_, *c);
  const QPoint* q = ToQPoints(impl_->points, points + first, count);
  auto& d = c->Data();
  if (d.pathOpen) {
    AddPolygon(d.path, q, count);
  } else {
    ApplyBackgroundMode(d, true);
    d.painter->drawPolygon(q, count, FillRuleOf(d.polyFillMode));
  }
}

// The path receives the full pixel box, while direct drawing uses the outline box one pixel
// smaller, so the right and bottom rows stay out.
void TGIS_GDI::Rectangle(int left, int top, int right, int bottom) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  UsePen(*pen_, *c, false);
  UseBrush(*brush_, *c);
  auto& d = c->Data();
  if (d.pathOpen) {
    d.path.addRect(QRectF(ToQRect(left, top, right, bottom)));
  } else {
    ApplyBackgroundMode(d, true);
    d.painter->drawRect(OutlineBox(left, top, right, bottom));
  }
}

void TGIS_GDI::RectangleRect(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }

void TGIS_GDI::Ellipse(int left, int top, int right, int bottom) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  UsePen(*pen_, *c, false);
  UseBrush(*brush_, *c);
  auto& d = c->Data();
  if (d.pathOpen) {
    d.path.addEllipse(QRectF(ToQRect(left, top, right, bottom)));
    return;
  }
  ApplyBackgroundMode(d, true);
  // Ordinary boxes take the integer outline box. Huge ones take the uncut floating box, since
  // clamping would move the centre and change the curve.
  if (Plain(left, top, right, bottom) || !Huge(Ordered(left, top, right, bottom)))
    d.painter->drawEllipse(OutlineBox(left, top, right, bottom));
  else
    d.painter->drawEllipse(OutlineBoxF(left, top, right, bottom));
}

void TGIS_GDI::Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  UsePen(*pen_, *c, false);
  UseBrush(*brush_, *c);
  // The integer outline box is used unless the box is huge; the centre and half-axes come from the
  // unreduced box in doubles.
  const QRect box = OutlineBox(left, top, right, bottom);
  const double cx = (static_cast<double>(left) + right) / 2.0;
  const double cy = (static_cast<double>(top) + bottom) / 2.0;
  // The half-axes are at least 1, so a flat box never divides by zero in angleOf.
  const double a = std::max(1.0, std::abs(static_cast<double>(right) - left) / 2.0);
  const double b = std::max(1.0, std::abs(static_cast<double>(bottom) - top) / 2.0);
  // Angles on the ellipse's own circle, counter-clockwise with y upwards.
  auto angleOf = [&](int x, int y) {
    // Each point is scaled onto a unit circle and y is flipped. For the box (0, 0, 100, 50), the
    // point (100, 25) gives 0 degrees and (50, 0) gives 90 degrees.
    return std::atan2((cy - y) / b, (x - cx) / a) * 180.0 / M_PI;
  };
  // The span runs counter-clockwise from the first radial to the second, and is normalised into
  // the range above 0 and up to 360 degrees. From 0 to 90 gives 90; from 90 to 0 gives 270.
  const double start = angleOf(x1, y1);
  double span = angleOf(x2, y2) - start;
  while (span <= 1e-9) span += 360.0;  // the same radial twice gives the whole ellipse
  while (span > 360.0) span -= 360.0;
  auto& d = c->Data();
  if (d.pathOpen) {
    // Inside a path the wedge starts at the centre, follows the arc and closes back to the centre.
    const QRectF r(ToQRect(left, top, right, bottom));
    d.path.moveTo(r.center());
    d.path.arcTo(r, start, span);
    d.path.closeSubpath();
  } else {
    ApplyBackgroundMode(d, true);
    // QPainter takes pie angles in sixteenths of a degree, so 90 degrees becomes 1440.
    const int a16 = static_cast<int>(std::lrint(start * 16));
    const int s16 = static_cast<int>(std::lrint(span * 16));
    if (Huge(Ordered(left, top, right, bottom)))
      d.painter->drawPie(OutlineBoxF(left, top, right, bottom), a16, s16);
    else
      d.painter->drawPie(box, a16, s16);
  }
}

// Needs only a canvas, not an active painter. With a path open, it also starts a new subpath at
// this point.
void TGIS_GDI::MoveTo(int x, int y) {
  TCanvas* c = Current();
  if (!c) return;
  auto& d = c->Data();
  d.position = QPoint(x, y);
  if (d.pathOpen) d.path.moveTo(d.position);
}

// When the open path is still empty, it first moves to the current position, so the first segment
// starts where MoveTo left off. The position advances in both branches.
void TGIS_GDI::LineTo(int x, int y) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  UsePen(*pen_, *c, true);
  auto& d = c->Data();
  const QPoint to(x, y);
  if (d.pathOpen) {
    if (d.path.elementCount() == 0) d.path.moveTo(d.position);
    d.path.lineTo(to);
  } else {
    ApplyBackgroundMode(d, false);
    d.painter->drawLine(d.position, to);
  }
  d.position = to;
}

// Fills the pixels from left to right-1 and top to bottom-1 with the brush selected by UseBrush,
// using plain SourceOver composition.
void TGIS_GDI::FillRect(const TRect& rect) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  UseBrush(*brush_, *c);
  QPainter& p = *c->Data().painter;
  // A solid brush covers everything; a hatch leaves its gaps as they were.
  SetPainterBackground(c->Data(), false);
  TPlainCopy copy(p);
  p.fillRect(ToQRect(rect.Left, rect.Top, rect.Right, rect.Bottom), p.brush());
}

// Draws four one-pixel strips along the rectangle's inner edges. For example, (0, 0, 5, 3) paints
// row 0, row 2, column 0 and column 4. An empty rectangle draws nothing, though the background
// mode has already been set.
void TGIS_GDI::FrameRect(const TRect& rect) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  UseBrush(*brush_, *c);
  QPainter& p = *c->Data().painter;
  // The gaps of a hatch in the background colour, whatever the canvas's mode.
  SetPainterBackground(c->Data(), c->Data().brushShowsBackground);
  TPlainCopy copy(p);
  const QRect r = ToQRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  // The background setting and the composition guard above are already in place when this early
  // return happens, and the guard still restores the mode.
  if (r.isEmpty()) return;
  const QBrush brush = p.brush();
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), brush);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), brush);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), brush);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), brush);
}

// ---------------------------------------------------------------------------
// Tool preparation

namespace {

// A bitmap wins over the style, bsClear gives BS_NULL, and the hatch styles become hatch indices
// offset by 2 from the style value. Other styles keep the default Style of TGIS_LogBrush. solid
// overrides only Style, leaving the Bitmap and Hatch fields as set.
TGIS_LogBrush LineBrush(TColor color, const TGIS_Bitmap* bitmap, TBrushStyle brushStyle, bool solid) {
  TGIS_LogBrush lb;
  if (bitmap) {
    lb.Style = BS_PATTERN;
    lb.Bitmap = bitmap;
  } else if (brushStyle == bsClear) {
    lb.Style = BS_NULL;
  } else if (brushStyle >= bsHorizontal && brushStyle <= bsDiagCross) {
    lb.Style = BS_HATCHED;
    lb.Hatch = static_cast<std::uint32_t>(brushStyle) - 2;
  }
  lb.Color = ColorToRGB(color);
  if (solid) lb.Style = BS_SOLID;
  return lb;
}

}  // namespace

// A width of 1 gives a cosmetic pen and any other width a geometric one. A positive outlineWidth
// squares the caps. A width of 0 ends with psClear, overriding penStyle.
void TGIS_GDI::PrepareLinePen(TColor color, TPenStyle penStyle, const TGIS_Bitmap* bitmap, TBrushStyle brushStyle,
                              int width, int outlineWidth, bool solid) {
  ORV_ASSERT(color != 0, kAssertion);
  pen_->SetStyle(penStyle);
  pen_->SetBrush(LineBrush(color, bitmap, brushStyle, solid));
  pen_->SetWidth(width);
  pen_->SetPenType(width == 1 ? PS_COSMETIC : PS_GEOMETRIC);
  pen_->SetEndCap(outlineWidth > 0 ? PS_ENDCAP_SQUARE : PS_ENDCAP_FLAT);
  if (width == 0) pen_->SetStyle(psClear);
}

// Unlike the line pen, this also sets the pen colour, and its caps are always flat.
void TGIS_GDI::PrepareOutlinePen(TColor color, TPenStyle penStyle, const TGIS_Bitmap* bitmap,
                                 TBrushStyle brushStyle, int width, bool solid) {
  ORV_ASSERT(color != 0, kAssertion);
  pen_->SetStyle(penStyle);
  pen_->SetColor(color);
  pen_->SetBrush(LineBrush(color, bitmap, brushStyle, solid));
  pen_->SetWidth(width);
  pen_->SetPenType(width == 1 ? PS_COSMETIC : PS_GEOMETRIC);
  pen_->SetEndCap(PS_ENDCAP_FLAT);
  if (width == 0) pen_->SetStyle(psClear);
}

// Leaves the colour and brush as they were; it changes only the width, style, pen type and caps.
void TGIS_GDI::PrepareGeometricPen(int width, TPenStyle penStyle) {
  pen_->SetWidth(width);
  pen_->SetStyle(penStyle);
  pen_->SetPenType(PS_GEOMETRIC);
  pen_->SetEndCap(PS_ENDCAP_FLAT);
}

// The colour is masked to its low 24 bits directly rather than through ColorToRGB. visible chooses
// between psSolid and psClear.
void TGIS_GDI::PrepareSymbolPen(TColor color, int width, bool visible) {
  ORV_ASSERT(color != 0, kAssertion);
  TGIS_LogBrush lb;
  lb.Style = BS_SOLID;
  lb.Color = color & 0xFFFFFF;
  pen_->SetBrush(lb);
  pen_->SetWidth(width);
  pen_->SetPenType(width == 1 ? PS_COSMETIC : PS_GEOMETRIC);
  pen_->SetEndCap(PS_ENDCAP_FLAT);
  pen_->SetStyle(visible ? psSolid : psClear);
}

// The colour is set whether a bitmap or a style was given.
void TGIS_GDI::PrepareBrush(TColor color, const TGIS_Bitmap* bitmap, TBrushStyle brushStyle) {
  ORV_ASSERT(color != 0, kAssertion);
  if (bitmap)
    brush_->SetBitmap(bitmap);
  else
    brush_->SetStyle(brushStyle);
  brush_->SetColor(color);
}

// The pen mode and colour are left alone; the DrawXor and DrawNot calls set the mode themselves.
void TGIS_GDI::PrepareRubberBand() {
  brush_->SetColor(0);
  pen_->SetWidth(1);
  pen_->SetStyle(psDot);
}

// ---------------------------------------------------------------------------
// Pictures

void TGIS_GDI::Draw(int x, int y, const TGIS_Bitmap& graphic) {
  TCanvas* c = ActiveOrNull(Current());
  // Empty bitmaps are skipped; others are drawn at their natural size with the top-left corner at
  // (x, y).
  if (!c || graphic.Empty()) return;
  QPainter& p = *c->Data().painter;
  SetPainterBackground(c->Data(), false);  // pictures in colour have no gaps
  TPlainCopy copy(p);
  p.drawImage(x, y, graphic.Image());
}

void TGIS_GDI::Draw(int x, int y, TGIS_Metafile& graphic) {
  TCanvas* c = ActiveOrNull(Current());
  // Drawing the metafile being recorded into itself is skipped.
  if (!c || &graphic == metafile_) return;
  QPainter& p = *c->Data().painter;
  // A picture's hatches and dashes meet the canvas's background mode.
  SetPainterBackground(c->Data(), c->Data().bkMode == OPAQUE);
  TPlainCopy copy(p);
  p.drawPicture(x, y, graphic.Picture());
}

void TGIS_GDI::StretchDraw(const TRect& rect, const TGIS_Bitmap& graphic, bool transparent) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || graphic.Empty()) return;
  QPainter& p = *c->Data().painter;
  SetPainterBackground(c->Data(), false);  // pictures in colour have no gaps
  TPlainCopy copy(p);
  const QRect target = ToQRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  const QImage& image = graphic.Image();
  // The key colour for transparency is the bottom-left pixel. The image is then scaled into the
  // target box.
  if (transparent)
    p.drawImage(target, WithoutColor(image, image.pixel(0, image.height() - 1)));
  else
    p.drawImage(target, image);
}

void TGIS_GDI::StretchDraw(const TRect& rect, TGIS_Metafile& graphic) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || &graphic == metafile_) return;
  const QPicture& picture = graphic.Picture();
  // The picture's bounding box is scaled onto the target. For example, a 100 by 50 box at (10, 10)
  // with target (0, 0, 200, 100) gets a scale of 2 in each axis and is drawn at (-10, -10), so its
  // corner lands on the target's corner.
  const QRect box = picture.boundingRect();
  if (box.isEmpty()) return;
  QPainter& p = *c->Data().painter;
  SetPainterBackground(c->Data(), c->Data().bkMode == OPAQUE);
  TPlainCopy copy(p);
  const QRect target = ToQRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  const QTransform saved = p.worldTransform();
  p.translate(target.left(), target.top());
  p.scale(static_cast<double>(target.width()) / box.width(), static_cast<double>(target.height()) / box.height());
  p.drawPicture(-box.left(), -box.top(), picture);
  // Putting the saved transform back undoes the translate and scale, so later drawing is
  // unaffected.
  p.setWorldTransform(saved);
}

void TGIS_GDI::CopyRect(const TRect& target, TGIS_GDI& source, const TRect& sourceRect) {
  TCanvas* c = ActiveOrNull(Current());
  TCanvas* s = ActiveOrNull(source.Current());
  if (!c || !s) return;
  QPaintDevice* device = s->Data().painter->device();
  // Copies happen only when the source painter draws on a QImage; any other device leaves the
  // target untouched.
  if (!device || device->devType() != QInternal::Image) return;
  // A copy first: the source may be this very image.
  const QImage part = static_cast<QImage*>(device)->copy(
      ToQRect(sourceRect.Left, sourceRect.Top, sourceRect.Right, sourceRect.Bottom));
  QPainter& p = *c->Data().painter;
  SetPainterBackground(c->Data(), false);  // pictures in colour have no gaps
  TPlainCopy copy(p, QPainter::CompositionMode_Source);
  // Source composition replaces the target pixels, alpha included, and the part is scaled when the
  // two boxes differ in size.
  p.drawImage(ToQRect(target.Left, target.Top, target.Right, target.Bottom), part);
}

int TGIS_GDI::StretchDIBits(int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                            const void* bits, const TGIS_BitmapInfo& info, std::uint32_t usage, std::uint32_t rop) {
  TCanvas* c = ActiveOrNull(Current());
  // Only DIB_RGB_COLORS with SRCCOPY, a positive width, a non-zero height and 24 or 32 bits per
  // pixel are drawn. Anything else returns 0.
  if (!c || !bits || usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
  if (info.Width <= 0 || info.Height == 0 || (info.BitCount != 24 && info.BitCount != 32)) return 0;
  const int rows = std::abs(info.Height);
  // Rows are padded to whole four-byte words. At 24 bits, a width of 3 gives (72 + 31) / 32 * 4 =
  // 12 bytes per row, of which 9 hold pixels.
  const qsizetype stride = ((static_cast<qsizetype>(info.Width) * info.BitCount + 31) / 32) * 4;
  const QImage::Format format = info.BitCount == 32 ? QImage::Format_RGB32 : QImage::Format_BGR888;
  // This QImage reads the caller's bits in place; mirrored below produces a separate copy.
  QImage image(static_cast<const uchar*>(bits), info.Width, rows, stride, format);
  // Bottom-up rows: the source rectangle counts from the bottom row.
  if (info.Height > 0) {
    image = image.mirrored(false, true);
    // For example, with 100 rows, srcY 10 and srcHeight 20, the flipped image's source rectangle
    // starts at row 70.
    srcY = rows - srcY - srcHeight;
  }
  QPainter& p = *c->Data().painter;
  SetPainterBackground(c->Data(), false);  // pictures in colour have no gaps
  TPlainCopy copy(p, QPainter::CompositionMode_Source);
  p.drawImage(QRect(x, y, width, height), image, QRect(srcX, srcY, srcWidth, srcHeight));
  return std::abs(srcHeight);
}

// ---------------------------------------------------------------------------
// Paths, regions and clipping

bool TGIS_GDI::BeginPath() {
  // Discards any earlier path. Until EndPath, the drawing calls add to d.path instead of painting.
  TCanvas* c = Current();
  if (!c) return false;
  auto& d = c->Data();
  d.path = QPainterPath();
  d.pathOpen = true;
  d.pathReady = false;
  d.pathWidened = false;
  return true;
}

// Fails unless a path is open. Afterwards the path is ready for WidenPath, StrokePath, FillPath or
// PathToRegion.
bool TGIS_GDI::EndPath() {
  TCanvas* c = Current();
  if (!c || !c->Data().pathOpen) return false;
  c->Data().pathOpen = false;
  c->Data().pathReady = true;
  return true;
}

// The pen is selected again only when it was selected once and has not changed since. The path is
// replaced by its outline, at least one pixel wide, and stays ready. It is marked widened so that
// PathToRegion fills it with the winding rule.
bool TGIS_GDI::WidenPath() {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !c->Data().pathReady) return false;
  auto& d = c->Data();
  // The painter holds the selected pen again should text have been written
  // since (text writes with a pen of its own).
  if (pen_->Handle() != 0 && !pen_->Changed()) {
    if (pen_->Extended())
      pen_->SelectExt(*c);
    else
      pen_->Select(*c);
  }
  const QPen pen = d.painter->pen();
  QPainterPathStroker stroker(pen);
  stroker.setWidth(std::max<qreal>(1, pen.widthF()));
  d.path = stroker.createStroke(d.path);
  d.pathWidened = true;
  return true;
}

// Consumes the ready path. It is mapped through the world transform into device pixels when the
// painter is active, and used untransformed otherwise. The caller owns the new region.
TGIS_Region TGIS_GDI::PathToRegion() {
  TCanvas* c = Current();
  if (!c || !c->Data().pathReady) return nullptr;
  auto& d = c->Data();
  QPainterPath path = d.path;
  path.setFillRule(d.pathWidened ? Qt::WindingFill : FillRuleOf(d.polyFillMode));
  if (d.painter && d.painter->isActive()) path = d.painter->worldTransform().map(path);
  d.path = QPainterPath();
  d.pathReady = false;
  return NewRegion(RegionOfPath(path));
}

// Strokes with whatever pen the painter holds at this point, then discards the path.
bool TGIS_GDI::StrokePath() {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !c->Data().pathReady) return false;
  auto& d = c->Data();
  ApplyBackgroundMode(d, false);
  d.painter->strokePath(d.path, d.painter->pen());
  d.path = QPainterPath();
  d.pathReady = false;
  return true;
}

// Selects the brush as needed, fills with the current fill rule and discards the path.
bool TGIS_GDI::FillPath() {
  TCanvas* c = ActiveOrNull(Current());
  if (!c || !c->Data().pathReady) return false;
  UseBrush(*brush_, *c);
  auto& d = c->Data();
  ApplyBackgroundMode(d, true);
  d.path.setFillRule(FillRuleOf(d.polyFillMode));
  d.painter->fillPath(d.path, d.painter->brush());
  d.path = QPainterPath();
  d.pathReady = false;
  return true;
}

TGIS_Region TGIS_GDI::CreateRectRegion(int left, int top, int right, int bottom) {
  return NewRegion(QRegion(ToQRect(left, top, right, bottom)));
}

// The target may be the same handle as first or second, since each Qt operation builds its result
// before the assignment. RGN_COPY ignores second, which may then be null.
int TGIS_GDI::CombineRegions(TGIS_Region target, TGIS_Region first, TGIS_Region second, int mode) {
  if (!IsRegion(target) || !IsRegion(first)) return RGN_ERROR;
  if (mode != RGN_COPY && !IsRegion(second)) return RGN_ERROR;
  const QRegion& a = first->region;
  switch (mode) {
    case RGN_AND: target->region = a.intersected(second->region); break;
    case RGN_OR: target->region = a.united(second->region); break;
    case RGN_XOR: target->region = a.xored(second->region); break;
    case RGN_DIFF: target->region = a.subtracted(second->region); break;
    case RGN_COPY: target->region = a; break;
    default: return RGN_ERROR;
  }
  return Complexity(target->region);
}

// An empty region gives a zero rectangle together with NULLREGION.
int TGIS_GDI::GetRegionBox(TGIS_Region region, TRect& rect) {
  if (!IsRegion(region)) return RGN_ERROR;
  rect = region->region.isEmpty() ? TRect{} : ToTRect(region->region.boundingRect());
  return Complexity(region->region);
}

// A null handle returns -1. Otherwise the handle leaves the registry before it is freed, and 1 is
// returned.
int TGIS_GDI::DeleteRegion(TGIS_Region region) {
  if (!region) return -1;
  const bool deleted = LiveRegions().erase(region) != 0;
  ORV_ASSERT(deleted, kAssertion);
  delete region;
  return 1;
}

// A null region switches clipping off and reports SIMPLEREGION.
int TGIS_GDI::SelectClipRegion(TGIS_Region region) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return RGN_ERROR;
  QPainter& p = *c->Data().painter;
  if (!region) {
    p.setClipping(false);
    return SIMPLEREGION;
  }
  if (!IsRegion(region)) return RGN_ERROR;
  // Clip regions are device pixels, whatever the world transform.
  const QTransform saved = p.worldTransform();
  p.resetTransform();
  p.setClipRegion(region->region);
  p.setWorldTransform(saved);
  return Complexity(region->region);
}

int TGIS_GDI::IntersectClipRect(int left, int top, int right, int bottom) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return RGN_ERROR;
  QPainter& p = *c->Data().painter;
  const QRect r = ToQRect(left, top, right, bottom);
  // An existing clip is narrowed. Without one, the rectangle is first cut to the canvas's size
  // before it becomes the clip.
  if (p.hasClipping())
    p.setClipRect(r, Qt::IntersectClip);
  else
    p.setClipRect(r.intersected(QRect(0, 0, c->Width(), c->Height())), Qt::ReplaceClip);
  return Complexity(p.clipRegion());
}

// Asserts an active canvas. Without clipping, the device rectangle is mapped back through the
// inverse world transform, and SIMPLEREGION is returned.
int TGIS_GDI::GetClipBox(TRect& rect) {
  TCanvas* c = ActiveOrNull(Current());
  ORV_ASSERT(c != nullptr, kAssertion);
  QPainter& p = *c->Data().painter;
  if (p.hasClipping()) {
    const QRegion clip = p.clipRegion();
    rect = clip.isEmpty() ? TRect{} : ToTRect(clip.boundingRect());
    return Complexity(clip);
  }
  const QRect device(0, 0, c->Width(), c->Height());
  rect = ToTRect(p.worldTransform().inverted().mapRect(device));
  return SIMPLEREGION;
}

// area selects the area region; otherwise outlineOnly selects the outline region, and with neither
// the call does nothing. The target is created empty on first use. A null region takes the current
// path through PathToRegion, consuming it, and that temporary region is freed afterwards. A region
// passed in stays the caller's.
void TGIS_GDI::AddSelectionRegion(bool outlineOnly, TGIS_Region region, bool area) {
  TGIS_Region* target = area ? &selectionRegion_ : (outlineOnly ? &selectionOutlineRegion_ : nullptr);
  if (!target) return;
  if (!*target) *target = NewRegion();
  TGIS_Region source = region;
  if (!source) source = PathToRegion();
  if (!IsRegion(source)) return;
  (*target)->region = (*target)->region.united(source->region);
  if (!region) DeleteRegion(source);
}

// The pointers are reset to null after deleting, so a second call finds nothing to delete.
void TGIS_GDI::ClearSelectionRegions() {
  if (selectionRegion_) DeleteRegion(selectionRegion_);
  if (selectionOutlineRegion_) DeleteRegion(selectionOutlineRegion_);
  selectionRegion_ = nullptr;
  selectionOutlineRegion_ = nullptr;
}

// ---------------------------------------------------------------------------
// Window, locking, rubber bands

bool TGIS_GDI::InvalidateRect(TWindowHandle window, const TRect& rect, bool erase) {
  // Passes the rectangle by address; InvalidateWindow may pass null instead.
  return InvalidateWindowArea(window, &rect, erase);
}

bool TGIS_GDI::InvalidateWindow(TWindowHandle window, const TRect* rect, bool erase) {
  return InvalidateWindowArea(window, rect, erase);
}

// Asserts that a canvas exists; Unlock simply does nothing without one.
void TGIS_GDI::Lock() {
  TCanvas* c = Current();
  ORV_ASSERT(c != nullptr, kAssertion);
  c->Lock();
}

void TGIS_GDI::Unlock() {
  if (TCanvas* c = Current()) c->Unlock();
}

// The pen and brush are selected unconditionally, so a mode set just before, such as xor or not,
// takes effect. Five points close the frame back at its first corner.
void TGIS_GDI::DrawFrame(int x1, int y1, int x2, int y2) {
  TCanvas* c = ActiveOrNull(Current());
  if (!c) return;
  pen_->Select(*c);
  brush_->Select(*c);
  QPainter& p = *c->Data().painter;
  SetPainterBackground(c->Data(), false);
  const QPoint corners[5] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
  p.drawPolyline(corners, 5);
}

// The pen colour is set from xorColor_ and is left that way afterwards. Only the mode is restored.
void TGIS_GDI::DrawXorRectangle(int x1, int y1, int x2, int y2) {
  pen_->SetColor(ColorToRGB(xorColor_));
  const TPenMode previous = pen_->GetMode();
  pen_->SetMode(pmXor);
  DrawFrame(x1, y1, x2, y2);
  pen_->SetMode(previous);
}

// Unlike the xor form, this leaves the pen colour untouched.
void TGIS_GDI::DrawNotRectangle(int x1, int y1, int x2, int y2) {
  const TPenMode previous = pen_->GetMode();
  pen_->SetMode(pmNot);
  DrawFrame(x1, y1, x2, y2);
  pen_->SetMode(previous);
}

// The previous pen mode is restored even when there is no active canvas and nothing is drawn.
void TGIS_GDI::DrawXorLine(int x1, int y1, int x2, int y2) {
  pen_->SetColor(ColorToRGB(xorColor_));
  const TPenMode previous = pen_->GetMode();
  pen_->SetMode(pmXor);
  TCanvas* c = ActiveOrNull(Current());
  if (c) {
    pen_->Select(*c);
    brush_->Select(*c);
    QPainter& p = *c->Data().painter;
    SetPainterBackground(c->Data(), false);
    p.drawLine(x1, y1, x2, y2);
  }
  pen_->SetMode(previous);
}
