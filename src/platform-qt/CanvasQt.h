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

  // Device-context state the painter does not hold. Background mode and
  // colour, brush origin, clipping, world transform and raster operation live
  // on the painter itself.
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

// A canvas that opens a painter on the device (an image, a picture, a
// widget inside its paint event) and closes it when destroyed. The device
// must outlive the canvas and keep its size meanwhile. The painter starts in
// the device-context defaults: opaque white background, no antialiasing.
std::unique_ptr<TCanvas> CanvasOnDevice(QPaintDevice* device);
// A canvas over a painter someone else keeps open (a metafile's, a widget's).
std::unique_ptr<TCanvas> CanvasOnPainter(QPainter* painter);
