/*
 * Draws a map viewer's scale bar into its own panel, into any painter, into a metafile or onto the
 * clipboard. GisScaleRoundDown and GisScaleBarLayout work out the bar with no canvas: the ground
 * length that the usable width covers, a round length of one digit per section, and the bar's
 * pixel width. The widget listens to the application's idle signal, and InitiateAction repaints
 * only when the viewer's zoom or offsets differ from the remembered ones. Every drawing path ends
 * in DrawScaleAt. DrawToDC sets transparentOutput_ around that call so that no background is
 * filled.
 */
#include "GisControlScale.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <exception>

#include "CanvasQt.h"
#include "GisViewer.h"

namespace {

constexpr std::int32_t kDefaultPixelsPerInch = 96;

// The device's logical horizontal resolution, or 96 when the painter has no device or the device
// reports none.
std::int32_t DeviceResolution(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  return device != nullptr && device->logicalDpiX() > 0 ? device->logicalDpiX() : kDefaultPixelsPerInch;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Works on the decimal text. Dots and zeros are passed over, the first other digit is kept, and
// every later digit becomes 0. For "0.0987" the leading "0.0" is passed, 9 is kept, and 8 and 7
// become 0, giving "0.0900", which reads back as 0.09.
double GisScaleRoundDown(double value) {
  // Zero, negatives, NaN and infinities all give 0, which GisScaleBarLayout treats as no bar.
  if (!(value > 0) || !std::isfinite(value)) return 0;
  std::string text = GisFloatToStr(value);
  bool leading = true;
  for (char& c : text) {
    // A non-digit before the first significant digit is skipped. After that digit it ends the
    // walk, so "1.56E-7" becomes "1.00E-7".
    if (!IsDigit(c) && c != '.') {
      // The exponent, if any, stays as it is.
      if (!leading) break;
      continue;
    }
    if (c == '.' || c == '0') continue;
    if (leading)
      leading = false;
    else
      c = '0';
  }
  return GisStrToFloat(text);
}

TGIS_ScaleBarLayout GisScaleBarLayout(double scale, std::int32_t usableWidth, std::int32_t pixelsPerInch,
                                      long double unitsFactor, std::int32_t dividers, const std::string& unitsTxt) {
  TGIS_ScaleBarLayout layout;
  if (!(scale > 0) || !std::isfinite(scale) || usableWidth <= 0 || pixelsPerInch <= 0 || dividers <= 0 ||
      !(unitsFactor > 0))
    return layout;
  // The size of a pixel is taken in whole twips, as the screen measures it.
  const double twipsPerPixel = std::nearbyint(1440.0 / pixelsPerInch);
  // Twips to inches, inches to centimetres, centimetres to metres.
  const double metresPerPixel = twipsPerPixel / 1440.0 * 2.54 / 100;
  // The screen length of the width divided by the scale is its ground length in metres, and
  // dividing by metres per unit gives units. Example: at 96 ppi a pixel is 15 twips, about
  // 0.00026458 m. With scale 1/1000, a width of 400 and metres, ground is about 105.83.
  const double ground = metresPerPixel * (1 / scale * usableWidth) / static_cast<double>(unitsFactor);
  if (!(ground > 0) || !std::isfinite(ground)) return layout;
  // Continuing the example with 5 dividers: 105.83 / 5 = 21.17 rounds down to 20, so length is
  // 100. The bar width is lrint(400 * 100 / 105.83) = 378 and a section is 75 pixels.
  const double section = GisScaleRoundDown(ground / dividers);
  const double length = section * dividers;
  if (!(length > 0) || !std::isfinite(length)) return layout;
  layout.Valid = true;
  layout.Ground = ground;
  layout.Length = length;
  layout.Label = GisFloatToStr(length) + unitsTxt;
  // The round length is never above the ground length, so the bar fits.
  layout.BarWidth = static_cast<std::int32_t>(std::lrint(std::min<double>(usableWidth, usableWidth * length / ground)));
  // Integer division, so the drawn sections can come up to dividers - 1 pixels short of BarWidth.
  layout.SectionWidth = layout.BarWidth / dividers;
  return layout;
}

TGIS_ControlScale::TGIS_ControlScale(QWidget* parent) : QFrame(parent) {
  // A panel: its own colour under whatever it draws, also with no viewer.
  setAutoFillBackground(true);
  // The platform calls InitiateAction whenever the application runs out of
  // events to process.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { InitiateAction(); });
}

// Drops the link to the viewer's destroyed signal. A default connection disconnects nothing.
TGIS_ControlScale::~TGIS_ControlScale() { disconnect(viewerDestroyed_); }

// With nothing remembered, the next InitiateAction on a non-empty viewer always counts as a change
// and repaints.
void TGIS_ControlScale::Forget() {
  remembered_ = false;
  lastZoom_ = 0;
  lastOffsetX_ = 0;
  lastOffsetY_ = 0;
}

void TGIS_ControlScale::SetGIS_Viewer(TGIS_Viewer* viewer) {
  // The previous viewer's destroyed handler goes first, so only the current viewer can reset
  // viewer_.
  disconnect(viewerDestroyed_);
  viewer_ = viewer;
  // A viewer that is not also a QObject gets no destroyed handler.
  if (auto* object = dynamic_cast<QObject*>(viewer)) {
    // By the time a window's QObject part goes, its viewer part is gone:
    // the bar only lets go of the pointer.
    viewerDestroyed_ = connect(object, &QObject::destroyed, this, [this] {
      viewer_ = nullptr;
      Forget();
      Update();
    });
  }
  Forget();
  Update();
}

void TGIS_ControlScale::SetDividers(std::int32_t value) {
  dividers_ = value <= 0 ? 1 : value > 100 ? 50 : value;
  Update();
}

void TGIS_ControlScale::SetUnitsType(TGIS_UnitsType value) {
  units_.SetType(value);
  Update();
}

void TGIS_ControlScale::SetUnitsFactor(TGIS_UnitsType type, long double factor) {
  units_.SetFactor(type, factor);
  Update();
}

void TGIS_ControlScale::SetUnitsTxt(const std::string& value) {
  unitsTxt_ = value;
  Update();
}

// QWidget::update only schedules a paint, so several calls before the next paint give one repaint.
void TGIS_ControlScale::Update() { update(); }

void TGIS_ControlScale::InitiateAction() {
  if (viewer_ == nullptr) return;
  if (viewer_->IsEmpty()) {
    // A bar drawn for a view that has since been closed would keep showing
    // its length: once, it goes back to the bare panel.
    if (remembered_) {
      Forget();
      Update();
    }
    return;
  }
  const double zoom = viewer_->GetZoom();
  const double x = viewer_->OffsetX;
  const double y = viewer_->OffsetY;
  // Exact comparison, so any change in zoom or offsets repaints. Units, dividers and font changes
  // repaint through their own Update calls.
  if (remembered_ && zoom == lastZoom_ && x == lastOffsetX_ && y == lastOffsetY_) return;
  remembered_ = true;
  lastZoom_ = zoom;
  lastOffsetX_ = x;
  lastOffsetY_ = y;
  Update();
}

void TGIS_ControlScale::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) Update();
}

void TGIS_ControlScale::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  const QRect r = contentsRect();
  // Nothing may leave a paint event: a viewer that cannot give its scale
  // now (no zoom yet) leaves the bare panel.
  try {
    double scale = 0;
    if (viewer_ != nullptr && !viewer_->IsEmpty()) scale = viewer_->GetScale();
    // TRect is built as left, top, right, bottom, with right and bottom one past the last pixel.
    DrawScale(&painter, TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}, scale);
  } catch (const std::exception&) {
    // Covers any partial drawing with the plain panel colour.
    painter.fillRect(r, palette().color(QPalette::Window));
  }
}

void TGIS_ControlScale::DrawScale(QPainter* canvas, const TRect& rect, double scale) {
  if (canvas == nullptr) return;
  DrawScaleAt(*canvas, rect, scale, DeviceResolution(*canvas));
}

void TGIS_ControlScale::DrawToDC(QPainter* dc, std::int32_t pixelsPerInch, double scale, const TRect& rect) {
  if (dc == nullptr) return;
  // Cleared on both the normal and the throwing path, so a failed export leaves later panel paints
  // opaque.
  transparentOutput_ = true;
  try {
    // A resolution of 0 or less means the device's own.
    DrawScaleAt(*dc, rect, scale, pixelsPerInch > 0 ? pixelsPerInch : DeviceResolution(*dc));
  } catch (...) {
    transparentOutput_ = false;
    throw;
  }
  transparentOutput_ = false;
}

void TGIS_ControlScale::PrintMetafile(TGIS_Metafile* metafile, double scale) {
  if (metafile == nullptr) return;
  const QRect r = contentsRect();
  metafile->SetWidth(r.width());
  metafile->SetHeight(r.height());
  QPainter* canvas = metafile->GetCanvas();
  // The bar is drawn from the metafile's origin at the control's contents size. CloseCanvas runs
  // even when there is no canvas.
  if (canvas != nullptr) DrawToDC(canvas, DeviceResolution(*canvas), scale, TRect{0, 0, r.width(), r.height()});
  metafile->CloseCanvas();
}

void TGIS_ControlScale::CopyToClipboard(double scale) {
  // The clipboard needs a running GUI application.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  TGIS_Metafile metafile;
  PrintMetafile(&metafile, scale);
  metafile.SaveToClipboard();
}

void TGIS_ControlScale::DrawScaleAt(QPainter& canvas, const TRect& rect, double scale, std::int32_t pixelsPerInch) {
  if (viewer_ == nullptr || viewer_->IsEmpty()) return;
  const QRect area(rect.Left, rect.Top, rect.Width(), rect.Height());
  if (area.isEmpty()) return;

  // save and restore bracket the clip, font, pen, brush and background changes below, so the
  // caller gets its painter state back.
  canvas.save();
  canvas.setClipRect(area, Qt::IntersectClip);
  QFont textFont = font();
  // A device of another resolution than the painter's gets the same size in
  // points, counted in its own pixels.
  if (pixelsPerInch != DeviceResolution(canvas) && textFont.pointSizeF() > 0)
    textFont.setPixelSize(std::max(1, static_cast<int>(std::lrint(textFont.pointSizeF() * pixelsPerInch / 72.0))));
  canvas.setFont(textFont);
  // Metrics are taken for the target device, so the heights below are in its pixels.
  const QFontMetrics metrics(textFont, canvas.device());

  const QColor background = palette().color(QPalette::Window);
  if (!transparentOutput_) canvas.fillRect(area, background);

  if (!(scale > 0)) scale = viewer_->GetScale();
  const std::int32_t textHeight = metrics.height();
  // One text height is kept free at each side of the bar.
  const TGIS_ScaleBarLayout layout = GisScaleBarLayout(scale, rect.Width() - 2 * textHeight, pixelsPerInch,
                                                       units_.Factor(), dividers_, unitsTxt_);
  if (!layout.Valid) {
    canvas.restore();
    return;
  }

  std::int32_t x = rect.Left + (rect.Width() - layout.BarWidth) / 2;
  const std::int32_t h = metrics.height();
  // Bar thickness t and gap q are fractions of the text height, never under 2. For h = 16, t = 4,
  // q = 2 and the block is 22. The block is centred vertically but never starts above the
  // rectangle's top.
  const std::int32_t t = std::max(2, h / 4);
  const std::int32_t q = std::max(2, h / 8);
  const std::int32_t block = q + t + h;
  const std::int32_t y = std::max(rect.Top, rect.Top + rect.Height() / 2 - block / 2);

  canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  const std::int32_t d = layout.SectionWidth;
  for (std::int32_t k = 1; k <= dividers_; ++k) {
    // Odd sections take DividerColor1 and even ones DividerColor2, so with the defaults the first
    // section uses 0.
    canvas.setBrush(QBrush(QColorOf(k % 2 == 1 ? DividerColor1 : DividerColor2), Qt::SolidPattern));
    const QPoint corners[] = {{x, y}, {x + d, y}, {x + d, y + t}, {x, y + t}, {x, y}};
    canvas.drawPolygon(corners, 5);
    x += d;
  }

  const QString label = QString::fromStdString(layout.Label);
  if (transparentOutput_) {
    canvas.setBackgroundMode(Qt::TransparentMode);
  } else {
    // Opaque mode fills the label's box with the panel colour.
    canvas.setBackgroundMode(Qt::OpaqueMode);
    canvas.setBackground(background);
  }
  canvas.setPen(palette().color(QPalette::WindowText));
  // The label is centred on the rectangle, not on the bar.
  const std::int32_t textX = rect.Left + rect.Width() / 2 - metrics.horizontalAdvance(label) / 2;
  const std::int32_t textY = y + t + std::max(2, h / 8);
  // drawText takes the baseline, hence the ascent added to the label's top.
  canvas.drawText(QPoint(textX, textY + metrics.ascent()), label);
  canvas.restore();
}
