#include <QGuiApplication>
#include <QPaintDevice>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "CanvasQt.h"

namespace {

// The classic system colours (index by the low byte), as RGB with red low.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr std::uint32_t kSystemColors[] = {
    Rgb(200, 200, 200),  // scroll bar
    Rgb(0, 0, 0),        // desktop
    Rgb(153, 180, 209),  // active caption
    Rgb(191, 205, 219),  // inactive caption
    Rgb(240, 240, 240),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(100, 100, 100),  // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(0, 0, 0),        // caption text
    Rgb(180, 180, 180),  // active border
    Rgb(244, 247, 252),  // inactive border
    Rgb(171, 171, 171),  // application workspace
    Rgb(51, 153, 255),   // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(240, 240, 240),  // button face
    Rgb(160, 160, 160),  // button shadow
    Rgb(109, 109, 109),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(67, 78, 84),     // inactive caption text
    Rgb(255, 255, 255),  // button highlight
    Rgb(105, 105, 105),  // 3-D dark shadow
    Rgb(227, 227, 227),  // 3-D light
    Rgb(0, 0, 0),        // tooltip text
    Rgb(255, 255, 225),  // tooltip background
    Rgb(0, 0, 0),        // (unused)
    Rgb(0, 102, 204),    // hot-tracked item
    Rgb(185, 209, 234),  // active caption gradient
    Rgb(215, 228, 242),  // inactive caption gradient
    Rgb(51, 153, 255),   // menu highlight
    Rgb(240, 240, 240),  // menu bar
};

void ApplyDefaults(TCanvas::Impl& d) {
  QPainter& p = *d.painter;
  if (!p.isActive()) return;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  // The canvas's background mode starts opaque (TCanvas::Impl::bkMode); the
  // painter stays transparent until drawing where that shows.
  p.setBackgroundMode(Qt::TransparentMode);
  p.setBackground(QBrush(Qt::white));
  p.setLayoutDirection(Qt::LeftToRight);
  p.setPen(QPen(Qt::black, 0));
  p.setBrush(QBrush(Qt::white));
}

}  // namespace

std::int32_t TFont::Height() const { return -MulDiv(Size, PixelsPerInch, 72); }

void TFont::SetHeight(std::int32_t height) { Size = -MulDiv(height, 72, PixelsPerInch); }

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const long long num = static_cast<long long>(a) * b;
  const long long den = c;
  const bool negative = (num < 0) != (den < 0);
  const long long an = num < 0 ? -num : num;
  const long long ad = den < 0 ? -den : den;
  // Rounded half away from zero, without doubling the product (which would
  // not fit 64 bits for the largest operands).
  const long long q = an / ad + (an % ad >= ad - an % ad ? 1 : 0);
  const long long result = negative ? -q : q;
  // As the system call: -1 when the result does not fit 32 bits.
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<std::int32_t>(result);
}

std::uint32_t ColorToRGB(std::uint32_t color) {
  if (color & 0x80000000u) {
    const std::uint32_t index = color & 0xFF;
    return index < std::size(kSystemColors) ? kSystemColors[index] : 0;
  }
  return color & 0x00FFFFFF;
}

bool InvalidateWindowArea(TWindowHandle window, const TRect* rect, bool /*erase*/) {
  auto* widget = static_cast<QWidget*>(window);
  if (!widget) return false;
  if (rect)
    widget->update(QRect(rect->Left, rect->Top, rect->Right - rect->Left, rect->Bottom - rect->Top));
  else
    widget->update();
  return true;
}

void CanvasEnsureApplication() {
  if (QCoreApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "orvane";
  static char* argv[] = {name, nullptr};
  // Lives until the process ends, as an application object does.
  new QGuiApplication(argc, argv);
}

TCanvas::TCanvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TCanvas::~TCanvas() {
  if (impl_->owned && impl_->owned->isActive()) impl_->owned->end();
}

bool TCanvas::Active() const { return impl_->painter && impl_->painter->isActive(); }

int TCanvas::PixelsPerInch() const {
  const QPaintDevice* device = Active() ? impl_->painter->device() : nullptr;
  return device ? device->logicalDpiY() : 96;
}

int TCanvas::Width() const {
  const QPaintDevice* device = Active() ? impl_->painter->device() : nullptr;
  return device ? device->width() : 0;
}

int TCanvas::Height() const {
  const QPaintDevice* device = Active() ? impl_->painter->device() : nullptr;
  return device ? device->height() : 0;
}

void TCanvas::Lock() { ++impl_->lockCount; }

void TCanvas::Unlock() {
  if (impl_->lockCount > 0) --impl_->lockCount;
}

int TCanvas::LockCount() const { return impl_->lockCount; }

std::unique_ptr<TCanvas> CanvasOnDevice(QPaintDevice* device) {
  auto impl = std::make_unique<TCanvas::Impl>();
  impl->owned = std::make_unique<QPainter>();
  // A null image has no engine: the canvas then stays inactive and draws nothing.
  if (device && device->paintEngine()) impl->owned->begin(device);
  impl->painter = impl->owned.get();
  impl->exclusive = true;
  ApplyDefaults(*impl);
  return std::make_unique<TCanvas>(std::move(impl));
}

std::unique_ptr<TCanvas> CanvasOnPainter(QPainter* painter) {
  auto impl = std::make_unique<TCanvas::Impl>();
  impl->painter = painter;
  if (painter) ApplyDefaults(*impl);
  return std::make_unique<TCanvas>(std::move(impl));
}
