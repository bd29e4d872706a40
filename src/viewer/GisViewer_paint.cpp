// Painting of the viewer: outputs and their surfaces, the paint sequence
// with its passes, per-layer blending, the label and chart buffers and the
// selection overlay.
#include <QImage>
#include <QObject>
#include <QBrush>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "GisGDI.h"
#include "GisLayer.h"
#include "GisViewer.h"

namespace {

// Pictures the buffers blend: 24 bits (3 bytes a pixel) or 32 bits (4).
bool Blendable(const QImage& image) { return !image.isNull() && (image.depth() == 24 || image.depth() == 32); }

// Only the first three bytes are tested, so in a 32-bit picture the fourth byte plays no part in
// whether a pixel counts as black, the empty mark of every buffer here.
bool IsBlack(const uchar* pixel) { return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0; }

// A picture of the size and pixel format of another, black (empty).
QImage BlackLike(const QImage& model) {
  // The new picture takes the model's size, format and dots per metre, so a surface made on it
  // measures text as one made on the model would.
  QImage image(model.size(), model.format());
  image.setDotsPerMeterX(model.dotsPerMeterX());
  image.setDotsPerMeterY(model.dotsPerMeterY());
  image.fill(Qt::black);
  return image;
}

// Floor division and its non-negative remainder: tiles left of 0 stay aligned.
std::int32_t FloorMod(std::int64_t value, std::int32_t modulus) {
  // C++ `%` keeps the sign of the dividend, so a negative remainder is lifted by one modulus. For
  // example, -5 mod 4 gives r = -1, which becomes 3. For a positive modulus the result lies in [0,
  // modulus).
  const std::int64_t r = value % modulus;
  return static_cast<std::int32_t>(r < 0 ? r + modulus : r);
}

// The remainder is taken off first, so the division is exact and rounds toward minus infinity. For
// example, -5 div 4 gives (-5 - 3) / 4 = -2, where plain `/` would give -1. The 64-bit sum keeps
// values near the int32 minimum from overflowing.
std::int32_t FloorDiv(std::int32_t value, std::int32_t divisor) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(value) - FloorMod(value, divisor)) / divisor);
}

// When the rectangles do not overlap, the result collapses to zero width or height at its left or
// top edge, never a negative size.
TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}

// Copies every non-black pixel of the source onto the target (same size).
void CopyNonBlack(const QImage& source, QImage& target) {
  // A size mismatch or a target that is not 24 or 32 bits makes this do nothing at all. The source
  // is converted to the target's format so both share one byte layout.
  if (source.size() != target.size() || !Blendable(target)) return;
  const QImage src = source.format() == target.format() ? source : source.convertToFormat(target.format());
  // After the Blendable test, bpp is 3 or 4.
  const int bpp = target.depth() / 8;
  const int width = target.width();
  const int height = target.height();
  if (bpp == 4) {
    // A pixel as one word: its colour bytes are the first three in memory.
    constexpr std::uint32_t kColour = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;
    for (int y = 0; y < height; ++y) {
      const uchar* s = src.constScanLine(y);
      uchar* d = target.scanLine(y);
      for (int x = 0; x < width; ++x) {
        std::uint32_t v;
        std::memcpy(&v, s + 4 * x, 4);
        // A non-black pixel is copied with all four bytes, its fourth byte included.
        if ((v & kColour) != 0) std::memcpy(d + 4 * x, &v, 4);
      }
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    const uchar* s = src.constScanLine(y);
    uchar* d = target.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const uchar* ps = s + x * bpp;
      if (IsBlack(ps)) continue;
      std::copy(ps, ps + bpp, d + x * bpp);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Outputs and surfaces

TGIS_GDI* TGIS_Viewer::GdiOfMode(TGIS_ViewerOutputMode mode) const {
  // Bitmap and metafile outputs share the one target surface. Any other mode, gisViewerOutputNone
  // among them, yields nullptr, which the drawing methods test before using it.
  switch (mode) {
    case gisViewerOutputWindow:
      return windowGdi_.get();
    case gisViewerOutputDevice:
      return deviceGdi_.get();
    case gisViewerOutputBitmap:
    case gisViewerOutputMetafile:
      return targetGdi_.get();
    case gisViewerOutputCache:
      return cacheGdi_.get();
    case gisViewerOutputLabels:
      return labelsGdi_.get();
    case gisViewerOutputCharts:
      return chartsGdi_.get();
    case gisViewerOutputTransparency:
      return transparencyGdi_.get();
    case gisViewerOutputTile:
      return tileGdi_.get();
    default:
      return nullptr;
  }
}

// Window, device, tile and metafile outputs have no picture here. For them BeginTransparency and
// PrepareLabelBuffers find nothing to blend and draw plainly. The target bitmap is held as a plain
// pointer, while the others live in the viewer's unique_ptrs.
TGIS_Bitmap* TGIS_Viewer::BitmapOfMode(TGIS_ViewerOutputMode mode) const {
  switch (mode) {
    case gisViewerOutputBitmap:
      return targetBitmap_;
    case gisViewerOutputCache:
      return cacheBitmap_.get();
    case gisViewerOutputLabels:
      return labelsBitmap_.get();
    case gisViewerOutputCharts:
      return chartsBitmap_.get();
    case gisViewerOutputTransparency:
      return transparencyBitmap_.get();
    default:
      return nullptr;
  }
}

// Every drawing call goes through this, so changing outputMode_ redirects all later drawing, as
// the cache, transparency and label passes do.
TGIS_GDI* TGIS_Viewer::GetGDI() { return GdiOfMode(outputMode_); }

void TGIS_Viewer::SetWindowSurface(QPainter* painter, const TRect& invalidRect) {
  // A paint event let through while the map paints (the Esc poll runs the
  // pending events) must not pull the surface from under the layers drawing
  // on it; its own Paint returns at once anyway.
  if (paintNesting_ > 0) return;
  // A null painter drops the window surface and forgets the invalid area, so later window paints
  // have nowhere to draw.
  if (painter == nullptr) {
    windowGdi_.reset();
    windowInvalidRect_ = TRect{};
    return;
  }
  // A fresh surface is made for each paint event. GetDrawingRect later clips window and cache
  // drawing to the area stored here.
  windowGdi_ = TGIS_GDI::CreateForDC(painter);
  windowInvalidRect_ = invalidRect;
}

void TGIS_Viewer::InvalidateWindowArea(const TRect*, bool) {}

// Dropping the old target surface makes the next OpenTargetSurface build one on this bitmap. A
// bitmap and a metafile target exclude each other.
void TGIS_Viewer::AttachTargetBitmap(TGIS_Bitmap* bitmap) {
  targetGdi_.reset();
  targetBitmap_ = bitmap;
  targetMetafile_ = nullptr;
  outputMode_ = gisViewerOutputBitmap;
  previousOutputMode_ = gisViewerOutputNone;
}

void TGIS_Viewer::AttachTargetMetafile(TGIS_Metafile* metafile) {
  targetGdi_.reset();
  targetMetafile_ = metafile;
  targetBitmap_ = nullptr;
  outputMode_ = gisViewerOutputMetafile;
  previousOutputMode_ = gisViewerOutputNone;
}

void TGIS_Viewer::OpenTargetSurface() {
  targetGdi_.reset();
  if (targetBitmap_ != nullptr) {
    QImage& image = targetBitmap_->Image();
    // With a null image no surface is made. GetGDI then returns nullptr, and the background and
    // layer drawing return at once.
    if (image.isNull()) return;
    // The buffers blend 24-bit pixels.
    if (image.format() != QImage::Format_RGB888) image = image.convertToFormat(QImage::Format_RGB888);
    targetGdi_ = TGIS_GDI::CreateOnBitmap(*targetBitmap_);
  } else if (targetMetafile_ != nullptr) {
    // Every paint records a new picture rather than drawing over the last.
    targetMetafile_->CloseCanvas();
    targetGdi_ = TGIS_GDI::CreateForMetafile(*targetMetafile_);
  }
}

// Closing the metafile's canvas ends the recording that OpenTargetSurface began.
void TGIS_Viewer::CloseTargetSurface() {
  targetGdi_.reset();
  if (targetMetafile_ != nullptr) targetMetafile_->CloseCanvas();
}

void TGIS_Viewer::ResizeCache(std::int32_t width, std::int32_t height) {
  // A non-positive size frees the cache. PaintTiles and the failure path of Paint use this to drop
  // the tile buffer.
  if (width <= 0 || height <= 0) {
    cacheGdi_.reset();
    cacheBitmap_->Image() = QImage();
    return;
  }
  const QImage& current = cacheBitmap_->Image();
  // An existing surface is kept when size and format already match, so repeated window paints
  // reuse one picture.
  if (cacheGdi_ && current.width() == width && current.height() == height && current.format() == QImage::Format_RGB888)
    return;
  // The surface lets go of the old picture before it goes.
  cacheGdi_.reset();
  QImage image(width, height, QImage::Format_RGB888);
  // The new cache starts white, not black.
  image.fill(Qt::white);
  cacheBitmap_->Image() = image;
  cacheGdi_ = TGIS_GDI::CreateOnBitmap(*cacheBitmap_);
}

void TGIS_Viewer::GetDrawingRect(bool withShift, TRect& rect) {
  const auto whole = [](const TGIS_Bitmap* bitmap) {
    return bitmap != nullptr ? TRect{0, 0, bitmap->Width(), bitmap->Height()} : TRect{};
  };
  const auto clipBox = [this](TGIS_GDI* gdi, const TRect& fallback) {
    TRect r = fallback;
    if (gdi != nullptr && gdi->GetCanvas() != nullptr) gdi->GetClipBox(r);
    return r;
  };
  switch (outputMode_) {
    case gisViewerOutputWindow:
      // The client area is cut down to the invalid area of the current paint event, but only while
      // a window surface exists.
      rect = TRect{0, 0, clientWidth_, clientHeight_};
      if (windowGdi_) rect = Intersect(rect, windowInvalidRect_);
      return;
    case gisViewerOutputLabels:
    case gisViewerOutputCharts:
      // Label and chart buffers use their surface's clip box, or the whole buffer when there is no
      // canvas.
      rect = clipBox(GetGDI(), whole(BitmapOfMode(outputMode_)));
      return;
    case gisViewerOutputDevice:
      rect = TRect{0, 0, deviceWidth_, deviceHeight_};
      // PaintBackground asks with the shift, so on a device the drawing lands offset by the draw
      // shift. PaintTiles sets the shift to zero while it fills the cache and applies it in
      // PaintTile instead.
      if (withShift) {
        rect.Left += drawShiftX_;
        rect.Right += drawShiftX_;
        rect.Top += drawShiftY_;
        rect.Bottom += drawShiftY_;
      }
      return;
    case gisViewerOutputBitmap:
      rect = whole(targetBitmap_);
      return;
    case gisViewerOutputCache:
      rect = whole(cacheBitmap_.get());
      // Only the invalid part of the window is redrawn when that is all it needs.
      if (!drawingTiles_ && windowGdi_ && (incrementalPaintUnderWay_ || !fullPaint_))
        rect = Intersect(rect, windowInvalidRect_);
      return;
    case gisViewerOutputTransparency:
      // While tiles are drawn, the transparency buffer has the cache's size, so the full tile is
      // its area.
      if (drawingTiles_)
        rect = whole(cacheBitmap_.get());
      else
        rect = clipBox(transparencyGdi_.get(), whole(transparencyBitmap_.get()));
      return;
    case gisViewerOutputTile:
      // A tile's drawing area starts at 0,0 and has the size of tileRect_, whatever that
      // rectangle's own position.
      rect = TRect{0, 0, tileRect_.Width(), tileRect_.Height()};
      return;
    case gisViewerOutputMetafile:
      rect = TRect{0, 0, GetWidth(), GetHeight()};
      return;
    default:
      rect = TRect{0, 0, GetWidth(), GetHeight()};
      return;
  }
}

// ---------------------------------------------------------------------------
// The paint sequence

bool TGIS_Viewer::AnyBlendedLayer() const {
  // Transparency 100 with addition 0 is plain drawing. It is the same case in which
  // BeginTransparency's token is 100 and nothing gets blended.
  for (const TGIS_LayerAbstract* layer : layers_)
    if (layer->Active && (layer->GetTransparency() != 100 || layer->GetAddition() != 0)) return true;
  return false;
}

void TGIS_Viewer::PaintIncremental() {
  // The flag set here is cleared by FinishPaint, or by Paint's early return for a zero-sized
  // viewer.
  if (IsPainting() || IsBusy()) return;
  incrementalPaintUnderWay_ = true;
  Paint();
}

// It undoes what Paint and PaintTiles set up. The mode is restored to the one Paint started with,
// the offsets are restored because PaintTiles moves them for each tile, and the nesting count and
// layer walk are matched with their openings in Paint.
void TGIS_Viewer::FinishPaint(TGIS_ViewerOutputMode mode) {
  outputMode_ = mode;
  previousOutputMode_ = gisViewerOutputNone;
  incrementalPaintUnderWay_ = false;
  redrawNeeded_ = false;
  labelBuffersInUse_ = false;
  drawingTiles_ = false;
  paintPass_ = 0;
  OffsetX = paintOffsetX_;
  OffsetY = paintOffsetY_;
  --paintNesting_;
  EndLayerWalk();
}

void TGIS_Viewer::Paint() {
  // A paint started from within a paint does nothing, so layers are never drawn twice into one
  // surface at once.
  if (paintNesting_ > 0) return;
  paintExtent_ = zoom_ > 0 ? GetVisibleExtentNow() : TGIS_Extent{0, 0, 0, 0};
  // Only a full, non-incremental paint resets the label area, so incremental paints keep the label
  // placement they found.
  if (fullPaint_ && !incrementalPaintUnderWay_) ResetLabelsArea();
  // A zero-sized viewer returns before any event or nesting change. The incremental flag is
  // cleared so the next paint is a normal one.
  if (GetWidth() <= 0 || GetHeight() <= 0) {
    incrementalPaintUnderWay_ = false;
    return;
  }

  const TGIS_Extent visible = paintExtent_;
  // When the zoom changed, only OnZoomChange fires, even if the extent changed too. The extent
  // event is for pans at an unchanged zoom.
  if (zoom_ != lastPaintZoom_) {
    if (OnZoomChange) OnZoomChange(this);
  } else if (!GisExtentsEqual(visible, lastPaintExtent_)) {
    if (OnVisibleExtentChange) OnVisibleExtentChange(this);
  }
  if (OnBeforePaint) OnBeforePaint(this);
  lastPaintZoom_ = zoom_;
  lastPaintExtent_ = visible;

  const TGIS_ViewerOutputMode mode = outputMode_;
  // The target surface is opened here only when the caller has not opened one, and only then is it
  // closed at the end.
  const bool ownTarget = (mode == gisViewerOutputBitmap || mode == gisViewerOutputMetafile) && !targetGdi_;
  if (ownTarget) OpenTargetSurface();
  const std::int32_t ppi = PixelsPerInch();
  ++paintNesting_;
  BeginLayerWalk();
  // PaintTiles moves OffsetX and OffsetY for every tile. The values saved here are the base for
  // each tile and are restored by FinishPaint.
  paintOffsetX_ = OffsetX;
  paintOffsetY_ = OffsetY;
  const std::int32_t shiftX = drawShiftX_;
  const std::int32_t shiftY = drawShiftY_;

  bool windowCache = false;
  bool cacheDrawing = false;
  try {
    // A reusable cache skips the layer drawing (redrawNeeded_ stays as it was). The window then
    // gets only the cache copy and pass 2.
    if (mode == gisViewerOutputWindow && CachedPaint) {
      const QImage& cache = cacheBitmap_->Image();
      const bool reusable = cacheGdi_ && cache.format() == QImage::Format_RGB888 && cache.width() == clientWidth_ &&
                            cache.height() == clientHeight_ && !IsCacheStale();
      if (!reusable) {
        ResizeCache(clientWidth_, clientHeight_);
        redrawNeeded_ = true;
      }
      // Setting the previous mode to window makes PaintBackground choose pass 1, the layers kept
      // in the cache.
      previousOutputMode_ = gisViewerOutputWindow;
      outputMode_ = gisViewerOutputCache;
      if (!incrementalPaintUnderWay_) {
        cacheOffsetX_ = OffsetX;
        cacheOffsetY_ = OffsetY;
      } else if (redrawNeeded_) {
        // Only some layers go into it now: the full paint that follows must
        // not take it for the whole map.
        cacheOffsetX_ = std::numeric_limits<double>::quiet_NaN();
        cacheOffsetY_ = std::numeric_limits<double>::quiet_NaN();
      }
      windowCache = true;
    } else if ((mode == gisViewerOutputDevice && CachedPaint && AnyBlendedLayer()) || mode == gisViewerOutputTile) {
      // Blending needs pixels to read back: draw through the cache in tiles.
      if (mode == gisViewerOutputTile)
        ResizeCache(tileRect_.Width(), tileRect_.Height());
      else
        ResizeCache(printerTileSize_, printerTileSize_);
      previousOutputMode_ = mode;
      outputMode_ = gisViewerOutputCache;
      drawingTiles_ = true;
      redrawNeeded_ = true;
    } else {
      // Every other output is drawn directly and in full at each paint.
      redrawNeeded_ = true;
    }
    // The cache's font takes the output's pixels per inch, so text drawn into the cache has the
    // size it would have on the output itself.
    if (cacheGdi_ && outputMode_ == gisViewerOutputCache) cacheGdi_->Font().SetPixelsPerInch(ppi);

    if (redrawNeeded_) {
      if (!drawingTiles_) {
        // cacheDrawing is true only during this call, so the catch below can tell a half-drawn
        // window cache from other failures.
        cacheDrawing = windowCache;
        PaintBackground();
        cacheDrawing = false;
      } else {
        PaintTiles();
      }
    }

    if (windowCache) {
      outputMode_ = gisViewerOutputWindow;
      if (windowGdi_ && cacheGdi_) {
        TRect r;
        GetDrawingRect(false, r);
        // Only the drawing rectangle, the invalid part of the window, is copied from the cache
        // onto the window.
        windowGdi_->CopyRect(r, *cacheGdi_, r);
      }
      // The layers that stay outside the cache go straight onto the window.
      paintPass_ = 2;
      if (OnPaint)
        OnPaint(this);
      else
        DrawLayers();
    }
  } catch (...) {
    // A cache left half drawn must not pass for a finished one: the next
    // paint draws it again (without the layer that failed, now off).
    if (cacheDrawing) {
      cacheOffsetX_ = std::numeric_limits<double>::quiet_NaN();
      cacheOffsetY_ = std::numeric_limits<double>::quiet_NaN();
    }
    // PaintTiles zeroes the draw shift while it fills a tile. The values saved on entry are
    // restored here in case the failure came from there.
    drawShiftX_ = shiftX;
    drawShiftY_ = shiftY;
    // A tile cache exists only for this paint, so it is freed here even on failure.
    if (drawingTiles_) ResizeCache(0, 0);
    FinishPaint(mode);
    if (ownTarget) CloseTargetSurface();
    throw;
  }
  FinishPaint(mode);
  if (ownTarget) CloseTargetSurface();
  if (OnAfterPaint) OnAfterPaint(this);
}

void TGIS_Viewer::PaintTiles() {
  // The device's rectangle, cut into tiles of the cache's size, row by row.
  const std::int32_t width = previousOutputMode_ == gisViewerOutputTile ? tileRect_.Width() : deviceWidth_;
  const std::int32_t height = previousOutputMode_ == gisViewerOutputTile ? tileRect_.Height() : deviceHeight_;
  const std::int32_t tw = cacheBitmap_->Width();
  const std::int32_t th = cacheBitmap_->Height();
  const std::int32_t shiftX = drawShiftX_;
  const std::int32_t shiftY = drawShiftY_;
  if (tw <= 0 || th <= 0 || width <= 0 || height <= 0) return;
  // This is a ceiling division. For example, a width of 1000 with 256-pixel tiles gives 4 columns,
  // and the last one runs past the edge.
  const std::int64_t columns = (width + tw - 1) / tw;
  const std::int64_t count = columns * ((height + th - 1) / th);
  BusyPrepare(this);
  try {
    std::int64_t done = 0;
    bool abort = false;
    for (std::int32_t y = 0; y < height && !abort; y += th) {
      for (std::int32_t x = 0; x < width && !abort; x += tw) {
        // Each tile moves the map origin by its pixel position divided by the zoom. At a zoom of
        // 2, the tile at x = 512 starts 256 map units right of the paint's offset.
        OffsetX = paintOffsetX_ + x / zoom_;
        OffsetY = paintOffsetY_ + y / zoom_;
        drawShiftX_ = 0;
        drawShiftY_ = 0;
        PaintBackground();
        drawShiftX_ = shiftX;
        drawShiftY_ = shiftY;
        PaintTile(TRect{x, y, x + tw, y + th});
        ++done;
        // BusyShake reports the progress as done of count and may set abort, which stops the walk
        // after the current tile.
        BusyShake(this, done, count, abort);
      }
    }
  } catch (...) {
    drawShiftX_ = shiftX;
    drawShiftY_ = shiftY;
    BusyRelease(this);
    throw;
  }
  // Only a run that ends normally restores the mode and frees the cache here. After a failure
  // Paint's catch does both.
  outputMode_ = previousOutputMode_;
  ResizeCache(0, 0);
  BusyRelease(this);
}

void TGIS_Viewer::PaintTile(const TRect& tile) {
  TGIS_GDI* device = GdiOfMode(previousOutputMode_);
  if (device == nullptr || !cacheGdi_) return;
  // The full tile size is copied, so edge tiles copy cache pixels beyond the device's width or
  // height as well.
  const TRect target{tile.Left + drawShiftX_, tile.Top + drawShiftY_, tile.Right + drawShiftX_,
                     tile.Bottom + drawShiftY_};
  device->CopyRect(target, *cacheGdi_, TRect{0, 0, tile.Width(), tile.Height()});
}

void TGIS_Viewer::PaintBackground() {
  if (GetGDI() == nullptr) return;
  TRect r;
  GetDrawingRect(true, r);
  FillBackground(r);
  // Pass 1, the cached layers, applies only to a cached window paint. The device, tile and other
  // outputs use pass 0, which draws every layer.
  paintPass_ = CachedPaint && previousOutputMode_ == gisViewerOutputWindow ? 1 : 0;
  if (OnPaint)
    OnPaint(this);
  else
    DrawLayers();
}

void TGIS_Viewer::FillBackground(const TRect& rect) {
  TGIS_GDI* gdi = GetGDI();
  if (gdi == nullptr) return;
  // With an empty tile picture the whole rectangle is filled with the viewer's colour.
  if (TilePicture->Empty()) {
    gdi->Brush().SetStyle(bsSolid);
    gdi->Brush().SetColor(GetColor());
    gdi->FillRect(rect);
    return;
  }
  // The tiles move with the map: their phase is the offsets in pixels.
  const std::int32_t w = TilePicture->Width();
  const std::int32_t h = TilePicture->Height();
  const std::int32_t ox = GisRoundClamped(OffsetX * zoom_);
  const std::int32_t oy = GisRoundClamped(OffsetY * zoom_);
  // The start lies on the tile grid at or left of the rectangle and is then moved back by the
  // map's phase. For example, with rect.Left 10, w 64 and ox 100: FloorDiv gives 0 and FloorMod
  // gives 36, so x0 = -36 and the tile there covers 10.
  const std::int32_t x0 = FloorDiv(rect.Left, w) * w - FloorMod(ox, w);
  const std::int32_t y0 = FloorDiv(rect.Top, h) * h - FloorMod(oy, h);
  // Lock and Unlock bracket the whole run of tile draws.
  gdi->Lock();
  // Columns stop before rect.Right, while rows run up to and including rect.Bottom.
  for (std::int64_t x = x0; x < rect.Right; x += w)
    for (std::int64_t y = y0; y <= rect.Bottom; y += h)
      gdi->Draw(static_cast<int>(x), static_cast<int>(y), *TilePicture);
  gdi->Unlock();
}

// ---------------------------------------------------------------------------
// Layers and selection

void TGIS_Viewer::DrawLayers() {
  // A zoom that is not positive, including NaN, draws nothing.
  if (!(zoom_ > 0) || IsEmpty() || GetGDI() == nullptr) return;
  struct Walk {
    TGIS_Viewer& viewer;
    // Begin and EndLayerWalk stay paired even when a layer throws, because the destructor runs
    // during unwinding.
    explicit Walk(TGIS_Viewer& v) : viewer(v) { viewer.BeginLayerWalk(); }
    ~Walk() { viewer.EndLayerWalk(); }
  } walk(*this);
  // The layers as the paint found them; one taken out since is passed over
  // (without being touched: its owner may have freed it).
  const std::vector<TGIS_LayerAbstract*> layers = walkLayers_;
  const auto listed = [this](TGIS_LayerAbstract* layer) { return IndexOfLayer(layer) >= 0; };

  // The topmost layer drawn into the cache; the layers above it are drawn
  // over the cache at every paint.
  const int count = static_cast<int>(layers.size());
  int top = -1;
  // top is the highest listed layer with CachedPaint, or -1 when there is none.
  for (int i = 0; i < count; ++i)
    if (listed(layers[static_cast<std::size_t>(i)]) && layers[static_cast<std::size_t>(i)]->CachedPaint) top = i;
  const bool above = top < count - 1;
  int first = 0;
  int last = count - 1;
  // For example, with 5 layers and top 2, pass 1 draws 0 to 2 and pass 2 draws 3 to 4. With top
  // -1, pass 1 draws nothing and pass 2 draws all. Pass 0 always draws all.
  if (paintPass_ == 1) {
    if (above) last = top;
  } else if (paintPass_ == 2) {
    if (!above) return;
    first = top + 1;
  }

  const TGIS_Extent visible = GetVisibleExtent();
  const TGIS_ViewerOutputMode entryMode = outputMode_;
  std::vector<TGIS_LayerAbstract*> shown;
  try {
    // The buffers exist only for cache or bitmap output outside tiles. Elsewhere labels and charts
    // draw straight onto the output.
    labelBuffersInUse_ = PrepareLabelBuffers();
    for (int i = first; i <= last; ++i) {
      TGIS_LayerAbstract* layer = layers[static_cast<std::size_t>(i)];
      if (!listed(layer)) continue;
      const TGIS_Extent extent = layer->GetProjectedExtent();
      const bool isVisible = layer->Active && !GisExtentIsEmpty(extent) && GisExtentsOverlap(extent, visible);
      // Visible layers are collected even when the incremental paint skips them, so charts and
      // labels are drawn for every visible layer.
      if (isVisible) shown.push_back(layer);
      // Layers that are off screen, or that take no part in an incremental paint, are told to go
      // dormant instead of drawn.
      if (!isVisible || (incrementalPaintUnderWay_ && !layer->IncrementalPaint)) {
        layer->GoDormant();
        continue;
      }
      const std::int32_t token = BeginTransparency(layer->GetTransparency(), layer->GetAddition());
      try {
        layer->Paint();
      } catch (...) {
        // A layer that throws is switched off, so the next paint passes over it. Abandoning
        // restores the output without blending the part-drawn buffer.
        layer->Active = false;
        AbandonTransparency(token);
        throw;
      }
      // The layer's buffer is blended onto the cache or bitmap beneath. When the token is 100
      // nothing happens.
      EndTransparency(token);
      if (layer->DormantMode == gisDormantAgressive) layer->GoDormant();
    }

    // The selection is drawn after this pass's layers have collected their regions on the surface.
    DrawSelection();

    if (labelBuffersInUse_) {
      // Labels and charts went into their buffers while the layers drew.
      MergeLabelBuffers(true);
      labelBuffersInUse_ = false;
      return;
    }
    // Incremental paints draw no charts or labels.
    if (incrementalPaintUnderWay_) return;
    // All charts are drawn before any label, so labels end up above charts.
    for (TGIS_LayerAbstract* layer : shown) {
      if (!listed(layer)) continue;
      try {
        layer->PaintCharts();
      } catch (...) {
        layer->Active = false;
        throw;
      }
    }
    for (TGIS_LayerAbstract* layer : shown) {
      if (!listed(layer)) continue;
      try {
        layer->PaintLabels();
      } catch (...) {
        layer->Active = false;
        throw;
      }
    }
  } catch (...) {
    // Whatever a failing layer switched to, the output returns to where the
    // layers began, and no selection collected so far outlives this paint.
    outputMode_ = entryMode;
    labelBuffersInUse_ = false;
    if (TGIS_GDI* gdi = GetGDI()) gdi->ClearSelectionRegions();
    throw;
  }
}

void TGIS_Viewer::DrawSelection() {
  TGIS_GDI* gdi = GetGDI();
  // Without a selection region there is nothing to draw and nothing to clear.
  if (gdi == nullptr || gdi->GetSelectionRegion() == nullptr) return;
  const std::int32_t token = BeginTransparency(selectionTransparency_, 0);
  // BeginTransparency may have switched the output to its buffer and moved the selection regions
  // there. So the surface and region are read again after it.
  gdi = GetGDI();
  TGIS_Region region = gdi->GetSelectionRegion();
  // With an outline the region becomes their XOR: areas in only one of the two are painted, and
  // areas in both are left out.
  if (TGIS_Region outline = gdi->GetSelectionOutlineRegion()) gdi->CombineRegions(region, region, outline, RGN_XOR);
  TRect r;
  GetDrawingRect(true, r);
  QPainter* painter = gdi->GetHandle();
  // Saving the painter lets restore undo the clip, transform, composition mode and brush origin
  // set below.
  if (painter != nullptr) painter->save();
  gdi->SelectClipRegion(region);
  gdi->IntersectClipRect(r.Left, r.Top, r.Right, r.Bottom);
  // Pixels left black are skipped when a transparency buffer is blended back, so the fill colour
  // goes through GisNonBlackColor.
  if (SelectionColor != 0xFFFFFF && CachedPaint) {
    gdi->Brush().SetStyle(bsSolid);
    gdi->Brush().SetColor(GisNonBlackColor(SelectionColor));
    gdi->FillRect(r);
  } else if (!SelectionPattern->Empty()) {
    // The hatch is anchored at the visible extent's top-left corner, so it
    // moves with the map.
    const TGIS_Extent visible = GetVisibleExtent();
    const TPoint anchor = MapToScreen(TGIS_Point{visible.XMin, visible.YMax});
    const std::int32_t w = SelectionPattern->Width();
    const std::int32_t h = SelectionPattern->Height();
    if (painter != nullptr) {
      // One textured fill: the brush origin carries the anchor.
      painter->resetTransform();
      painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter->setBrushOrigin(anchor.X, anchor.Y);
      painter->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), QBrush(SelectionPattern->Image()));
    } else {
      // x0 is the first pattern column at or left of r.Left on the anchor's grid. For example,
      // with r.Left 10, anchor 3 and w 8: FloorMod(7, 8) = 7, so x0 = 3.
      const std::int64_t x0 =
          static_cast<std::int64_t>(r.Left) - FloorMod(static_cast<std::int64_t>(r.Left) - anchor.X, w);
      const std::int64_t y0 =
          static_cast<std::int64_t>(r.Top) - FloorMod(static_cast<std::int64_t>(r.Top) - anchor.Y, h);
      for (std::int64_t y = y0; y < r.Bottom; y += h)
        for (std::int64_t x = x0; x < r.Right; x += w)
          gdi->Draw(static_cast<int>(x), static_cast<int>(y), *SelectionPattern);
    }
  }
  if (painter != nullptr)
    painter->restore();
  else
    gdi->SelectClipRegion(nullptr);
  // Blending happens here, so the selection takes selectionTransparency_ as one piece.
  EndTransparency(token);
  // Clearing the regions makes the next paint's selection start empty.
  if (TGIS_GDI* out = GetGDI()) out->ClearSelectionRegions();
}

// ---------------------------------------------------------------------------
// Transparency

std::int32_t TGIS_Viewer::BeginTransparency(std::int32_t transparency, std::int32_t addition) {
  // The token packs both values as transparency + 256 * addition. For example, 60 and 20 give
  // 5180. 100 means "draw plainly", and every early return gives it, so the End and Abandon calls
  // that follow do nothing.
  const std::int32_t token = transparency + 256 * addition;
  if (token == 100) return 100;
  // Only cache and bitmap outputs have pixels to read back. Other outputs draw the layer without
  // blending.
  if (outputMode_ != gisViewerOutputCache && outputMode_ != gisViewerOutputBitmap) return 100;
  TGIS_GDI* source = GetGDI();
  TGIS_Bitmap* bitmap = BitmapOfMode(outputMode_);
  if (source == nullptr || bitmap == nullptr || !Blendable(bitmap->Image())) return 100;

  // Each call starts a new black buffer of the target's size and format. Black marks pixels the
  // layer did not touch.
  transparencyGdi_.reset();
  if (!transparencyBitmap_) transparencyBitmap_ = std::make_unique<TGIS_Bitmap>();
  transparencyBitmap_->Image() = BlackLike(bitmap->Image());
  transparencyGdi_ = TGIS_GDI::CreateOnBitmap(*transparencyBitmap_);
  transparencyGdi_->Font().SetPixelsPerInch(source->Font().GetPixelsPerInch());
  // The selection collected so far travels with the drawing.
  if (TGIS_Region region = source->GetSelectionRegion()) transparencyGdi_->AddSelectionRegion(false, region, true);
  if (TGIS_Region outline = source->GetSelectionOutlineRegion())
    transparencyGdi_->AddSelectionRegion(true, outline, false);
  // The regions now live on the buffer's surface. AbandonTransparency hands them back.
  source->ClearSelectionRegions();
  // One saved mode is kept, so a begin is closed by its own End or Abandon before the next begin.
  transparencySavedMode_ = outputMode_;
  outputMode_ = gisViewerOutputTransparency;
  return token;
}

void TGIS_Viewer::EndTransparency(std::int32_t token) {
  if (token == 100 || outputMode_ != gisViewerOutputTransparency) return;
  // Decoding 5180 gives 5180 % 256 = 60 for transparency and 5180 / 256 = 20 for addition. Both
  // are clamped to 0..100.
  const std::int32_t t = std::clamp(token % 256, 0, 100);
  const std::int32_t a = std::clamp(token / 256, 0, 100);
  std::array<std::int32_t, 256> tt{};
  std::array<std::int32_t, 256> at{};
  for (std::int32_t i = 0; i < 256; ++i) {
    tt[static_cast<std::size_t>(i)] = t * i / 100;
    at[static_cast<std::size_t>(i)] = a * i / 100;
  }
  TGIS_Bitmap* target = BitmapOfMode(transparencySavedMode_);
  const QImage& src = transparencyBitmap_->Image();
  // When size or format differ, nothing is blended, but the mode and selection are still restored
  // below.
  if (target != nullptr && target->Image().size() == src.size() && target->Image().format() == src.format() &&
      Blendable(src)) {
    QImage& dst = target->Image();
    const int bpp = src.depth() / 8;
    for (int y = 0; y < src.height(); ++y) {
      const uchar* s = src.constScanLine(y);
      uchar* d = dst.scanLine(y);
      for (int x = 0; x < src.width(); ++x) {
        const uchar* ps = s + x * bpp;
        if (IsBlack(ps)) continue;
        uchar* pd = d + x * bpp;
        // Only the three colour bytes change, and the target's fourth byte is kept.
        for (int c = 0; c < 3; ++c) {
          const std::int32_t sv = ps[c];
          const std::int32_t dv = pd[c];
          // Without addition, the target moves t percent toward the source. For example, with t
          // 60, source 200 and target 100: 100 + 120 - 60 = 160. With addition, the result is a
          // percent of the source plus t percent of the target. For example, with a 20: 40 + 60 =
          // 100.
          const std::int32_t v = a == 0 ? dv + tt[static_cast<std::size_t>(sv)] - tt[static_cast<std::size_t>(dv)]
                                        : at[static_cast<std::size_t>(sv)] + tt[static_cast<std::size_t>(dv)];
          pd[c] = static_cast<uchar>(std::clamp(v, 0, 255));
        }
      }
    }
  }
  AbandonTransparency(token);
}

void TGIS_Viewer::AbandonTransparency(std::int32_t token) {
  // The buffer is not freed. The next BeginTransparency replaces its picture.
  if (token == 100 || outputMode_ != gisViewerOutputTransparency) return;
  // The selection the layer collected in the buffer is handed back to the surface beneath, so
  // DrawSelection still finds it.
  if (TGIS_GDI* back = GdiOfMode(transparencySavedMode_)) {
    if (TGIS_Region region = transparencyGdi_->GetSelectionRegion()) back->AddSelectionRegion(false, region, true);
    if (TGIS_Region outline = transparencyGdi_->GetSelectionOutlineRegion())
      back->AddSelectionRegion(true, outline, false);
  }
  transparencyGdi_->ClearSelectionRegions();
  outputMode_ = transparencySavedMode_;
}

// ---------------------------------------------------------------------------
// Label and chart buffers

bool TGIS_Viewer::PrepareLabelBuffers() {
  // Tile paints draw labels directly, because each tile's buffers would cover only that tile.
  if ((outputMode_ != gisViewerOutputCache && outputMode_ != gisViewerOutputBitmap) || drawingTiles_) return false;
  TGIS_Bitmap* target = BitmapOfMode(outputMode_);
  TGIS_GDI* source = GetGDI();
  if (target == nullptr || source == nullptr || !Blendable(target->Image())) return false;
  const auto prepare = [&](std::unique_ptr<TGIS_Bitmap>& bitmap, std::unique_ptr<TGIS_GDI>& gdi) {
    // A new picture and surface for this paint; the halos the last paint's
    // labels stroked serve this one's too. The old surface ends before its
    // picture goes.
    auto fresh = std::make_unique<TGIS_Bitmap>();
    fresh->Image() = BlackLike(target->Image());
    // The old surface is held until the new one has taken its text cache, then ends before its
    // picture is replaced.
    std::unique_ptr<TGIS_GDI> previous = std::move(gdi);
    gdi = TGIS_GDI::CreateOnBitmap(*fresh);
    if (previous) gdi->TakeTextCacheOf(*previous);
    previous.reset();
    bitmap = std::move(fresh);
    gdi->Font().SetPixelsPerInch(source->Font().GetPixelsPerInch());
  };
  // Both buffers are rebuilt at every layer drawing that uses them, so nothing from the last
  // paint's labels stays in them.
  prepare(labelsBitmap_, labelsGdi_);
  prepare(chartsBitmap_, chartsGdi_);
  return true;
}

void TGIS_Viewer::MergeLabelBuffers(bool used) {
  if (!used) return;
  TGIS_Bitmap* target = BitmapOfMode(outputMode_);
  // The merge needs the target's pixels, so only cache and bitmap outputs take part.
  if (target == nullptr || (outputMode_ != gisViewerOutputCache && outputMode_ != gisViewerOutputBitmap)) return;
  // Charts first, labels over them.
  if (chartsBitmap_) CopyNonBlack(chartsBitmap_->Image(), target->Image());
  if (labelsBitmap_) CopyNonBlack(labelsBitmap_->Image(), target->Image());
}

TGIS_ViewerOutputMode TGIS_Viewer::BeginLabelsOutput() {
  // The caller passes the returned mode to RestoreOutput once the label is drawn.
  const TGIS_ViewerOutputMode previous = outputMode_;
  // Without buffers the label goes where the shape went.
  if (labelBuffersInUse_ && labelsGdi_) {
    labelsSavedMode_ = previous;
    outputMode_ = gisViewerOutputLabels;
  }
  return previous;
}

TGIS_ViewerOutputMode TGIS_Viewer::BeginChartsOutput() {
  const TGIS_ViewerOutputMode previous = outputMode_;
  if (labelBuffersInUse_ && chartsGdi_) {
    // Labels and charts share one saved mode, so their outputs are not nested.
    labelsSavedMode_ = previous;
    outputMode_ = gisViewerOutputCharts;
  }
  return previous;
}

void TGIS_Viewer::RestoreOutput(TGIS_ViewerOutputMode mode) {
  // A viewer whose output is gisViewerOutputNone stays that way.
  if (outputMode_ != gisViewerOutputNone) outputMode_ = mode;
}

// ---------------------------------------------------------------------------
// The off-screen viewers' paint

void TGIS_Viewer::PaintPlain(double& lastPaintedZoom, TGIS_Extent& lastPaintedExtent) {
  // The caller keeps the last zoom and extent, and this updates them. As in Paint, the extent
  // event fires only at an unchanged zoom.
  if (OnZoomChange && zoom_ != lastPaintedZoom) OnZoomChange(this);
  if (OnVisibleExtentChange) {
    const TGIS_Extent visible = GetVisibleExtent();
    if (!GisExtentsEqual(visible, lastPaintedExtent) && zoom_ == lastPaintedZoom) OnVisibleExtentChange(this);
  }
  if (OnBeforePaint) OnBeforePaint(this);

  // Unlike Paint, this always opens a fresh target surface, draws all of it and resets the label
  // area each time.
  OpenTargetSurface();
  try {
    ResetLabelsArea();
    FillBackground(TRect{0, 0, GetWidth(), GetHeight()});
    DrawLayers();
  } catch (...) {
    CloseTargetSurface();
    throw;
  }
  CloseTargetSurface();

  lastPaintedZoom = zoom_;
  // The extent is recorded as all zeros when the zoom is not positive, as Paint does.
  lastPaintedExtent = zoom_ > 0 ? GetVisibleExtent() : TGIS_Extent{0, 0, 0, 0};
  if (OnAfterPaint) OnAfterPaint(this);
}
