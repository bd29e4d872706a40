#pragma once
// The Qt side of a canvas, for the .cpp files that draw with QPainter.
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>

#include <memory>

#include "Canvas.h"

struct TCanvas::Impl {
  QPainter* painter = nullptr;        // the open painter (owned or borrowed)
  std::unique_ptr<QPainter> owned;    // set when the canvas opened it
  int lockCount = 0;

  // Device-context state the painter does not hold. Background colour, brush
  // origin, clipping, world transform and raster operation live on the
  // painter itself.
  //
  // The background mode is kept here, not on the painter: an opaque
  // background shows only in the gaps of hatches and styled pens and behind
  // text, and a painter left in opaque mode leaves its fast paths for every
  // shape. The painter is switched to opaque just for drawing where it shows
  // (SetPainterBackground).
  int bkMode = OPAQUE;
  // What the tools last set on the painter, so that drawing in an unchanged
  // style asks nothing of the painter: the numbers (TGIS_Handle) of the pen
  // (with its raster operation), brush and font objects, whether that pen and
  // brush show an opaque background, and the painter's own background mode
  // and colour and layout direction. Text sets a pen of its own: penHandle is
  // then kTextPen, in the colour textPenRgb.
  //
  // These are trusted only while the canvas has the painter to itself
  // (Exclusive: it opened the painter on its device). Over a painter someone
  // else keeps open, other canvases or code may change it meanwhile: the
  // handles stay 0 and every drawing compares with the painter's own state,
  // still setting only what differs. Code that draws on an exclusive canvas's
  // painter directly must leave its state as it found it (save and restore).
  bool exclusive = false;
  static constexpr std::uint64_t kTextPen = ~std::uint64_t{0};
  std::uint64_t penHandle = 0;
  std::uint64_t brushHandle = 0;
  std::uint64_t fontHandle = 0;
  bool penShowsBackground = false;
  bool brushShowsBackground = false;
  bool painterOpaque = false;
  std::uint32_t backgroundRgb = 0xFFFFFF;
  std::uint32_t textPenRgb = 0;
  bool rightToLeft = false;           // the painter's layout direction
  // The vertical metrics of the font set by the tools (fontHandle), measured
  // on this device once per font rather than for every text.
  std::uint64_t metricsHandle = 0;
  int ascent = 0;
  int descent = 0;
  std::uint32_t textColor = 0;        // RGB
  int textAlign = TA_LEFT | TA_TOP;
  int polyFillMode = ALTERNATE;
  int graphicsMode = GM_COMPATIBLE;
  QPoint position;                    // MoveTo / LineTo
  bool pathOpen = false;              // between BeginPath and EndPath drawing records into path
  bool pathReady = false;             // a closed path waits for its use
  bool pathWidened = false;           // the path is a stroke outline (winding fill)
  QPainterPath path;
};

// The one conversion of a stored colour to a Qt colour: system colours are
// resolved, the high byte dropped, red taken from the low byte.
inline QColor QColorOf(std::uint32_t color) {
  const std::uint32_t rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

// Whether an opaque background shows with a brush (a hatch) or with a pen
// (dashed or dotted, or painted with a hatch).
inline bool BrushStyleShowsBackground(Qt::BrushStyle style) {
  return style >= Qt::Dense1Pattern && style <= Qt::DiagCrossPattern;
}
inline bool BrushShowsBackground(const QBrush& brush) { return BrushStyleShowsBackground(brush.style()); }
// The pen's brush style given where the caller knows it: the pen hands out
// only a copy of its brush, which costs a shared-data reference each way.
inline bool PenShowsBackground(const QPen& pen, Qt::BrushStyle brushStyle) {
  const Qt::PenStyle style = pen.style();
  return style != Qt::NoPen && (style != Qt::SolidLine || BrushStyleShowsBackground(brushStyle));
}
inline bool PenShowsBackground(const QPen& pen) {
  const Qt::PenStyle style = pen.style();
  return style != Qt::NoPen && (style != Qt::SolidLine || BrushShowsBackground(pen.brush()));
}

// Puts the painter in opaque mode when Opaque is asked, else transparent;
// the painter's state is touched only when it differs.
inline void SetPainterBackground(TCanvas::Impl& d, bool opaque) {
  if (d.exclusive && d.painterOpaque == opaque) return;
  const Qt::BGMode mode = opaque ? Qt::OpaqueMode : Qt::TransparentMode;
  if (d.exclusive || d.painter->backgroundMode() != mode) d.painter->setBackgroundMode(mode);
  d.painterOpaque = opaque;
}

// The number of a tool's object to remember as set on the painter: none
// where the painter is shared.
inline std::uint64_t Remembered(const TCanvas::Impl& d, std::uint64_t handle) { return d.exclusive ? handle : 0; }

// Before drawing with the selected tools (the pen alone for lines, pen and
// brush for shapes): the canvas's background mode where it shows,
// transparent elsewhere.
inline void ApplyBackgroundMode(TCanvas::Impl& d, bool fills) {
  const bool shows = d.penShowsBackground || (fills && d.brushShowsBackground);
  SetPainterBackground(d, d.bkMode == OPAQUE && shows);
}

// A canvas that opens a painter on the device (an image, a picture, a
// widget inside its paint event) and closes it when destroyed. The device
// must outlive the canvas and keep its size meanwhile. The canvas starts in
// the device-context defaults: opaque white background, no antialiasing.
std::unique_ptr<TCanvas> CanvasOnDevice(QPaintDevice* device);
// A canvas over a painter someone else keeps open (a metafile's, a widget's).
std::unique_ptr<TCanvas> CanvasOnPainter(QPainter* painter);
