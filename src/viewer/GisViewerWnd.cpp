#include "GisViewerWnd.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

#include "Abort.h"
#include "CanvasQt.h"
#include "Dialogs.h"
#include "GisDefs.h"
#include "QtModal.h"

namespace {

// The scroll bars' scale: positions 0..15000 with a page of 600, so the
// thumb reaches at most 15000 - 600 + 1.
constexpr int kScrollRange = 15000;
constexpr int kScrollPage = 600;
// Thumb positions this close to an end snap to it (the thumb stops a page
// short of the far end).
constexpr double kScrollSnap = 0.042;
// The incremental paint's completion: the timer's period, the quiet time
// since the last paint, and how long a drag step postpones it.
constexpr int kIncrementalPeriodMs = 300;
constexpr std::int64_t kQuietMs = 200;
constexpr std::uint32_t kDragPostponeMs = 5000;

TMouseButton ButtonOf(Qt::MouseButton button, bool& known) {
  known = true;
  switch (button) {
    case Qt::LeftButton:
      return mbLeft;
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      known = false;
      return mbLeft;
  }
}

// The program's own cursors, drawn once: a magnifying glass for zooming
// (hot spot in the lens) and a pencil for editing (hot spot at the tip).
QCursor ZoomCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(17, 17, 27, 27);
  p.drawEllipse(QPointF(11, 11), 8, 8);
  p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(17, 17, 27, 27);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(QColor(255, 255, 255, 160));
  p.drawEllipse(QPointF(11, 11), 8, 8);
  p.end();
  return QCursor(pixmap, 11, 11);
}

QCursor EditCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPolygonF body({QPointF(1, 1), QPointF(5, 14), QPointF(22, 31), QPointF(31, 22), QPointF(14, 5)});
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(250, 220, 90));
  p.drawPolygon(body);
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygonF({QPointF(1, 1), QPointF(3, 7), QPointF(7, 3)}));
  p.end();
  return QCursor(pixmap, 1, 1);
}

void ReportError(const std::exception& e) {
  // What the application's default handler does with an error no one caught.
  ShowMessageBox(e.what(), "Orvane", MsgIcon::Error);
}

// Runs an event handler's work, ending silently on EAbort and reporting any
// other error, since no error may leave a Qt event handler.
template <typename F>
void Guarded(F&& work) {
  try {
    work();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ReportError(e);
  }
}

QRect BandRect(const TPoint& a, const TPoint& b) {
  // The outline a rectangle from a to b draws: right and bottom excluded.
  const int left = std::min(a.X, b.X);
  const int top = std::min(a.Y, b.Y);
  const int right = std::max(a.X, b.X);
  const int bottom = std::max(a.Y, b.Y);
  return QRect(QPoint(left, top), QPoint(std::max(left, right - 1), std::max(top, bottom - 1)));
}

}  // namespace

QCursor GisCursorOf(std::int16_t number) {
  switch (number) {
    case crGisDrag:
      return QCursor(Qt::ClosedHandCursor);
    case crGisSelect:
      return QCursor(Qt::PointingHandCursor);
    case crGisZoom: {
      static const QCursor zoom = ZoomCursor();
      return zoom;
    }
    case crGisEdit: {
      static const QCursor edit = EditCursor();
      return edit;
    }
    case -1:
      return QCursor(Qt::BlankCursor);
    case -3:
      return QCursor(Qt::CrossCursor);
    case -4:
      return QCursor(Qt::IBeamCursor);
    case -5:
    case -22:
      return QCursor(Qt::SizeAllCursor);
    case -6:
      return QCursor(Qt::SizeBDiagCursor);
    case -7:
      return QCursor(Qt::SizeVerCursor);
    case -8:
      return QCursor(Qt::SizeFDiagCursor);
    case -9:
      return QCursor(Qt::SizeHorCursor);
    case -10:
      return QCursor(Qt::UpArrowCursor);
    case -11:
    case -17:
      return QCursor(Qt::WaitCursor);
    case -12:
    case -16:
      return QCursor(Qt::DragCopyCursor);
    case -13:
    case -18:
      return QCursor(Qt::ForbiddenCursor);
    case -14:
      return QCursor(Qt::SplitHCursor);
    case -15:
      return QCursor(Qt::SplitVCursor);
    case -19:
      return QCursor(Qt::BusyCursor);
    case -20:
      return QCursor(Qt::WhatsThisCursor);
    case -21:
      return QCursor(Qt::PointingHandCursor);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

// ---------------------------------------------------------------------------
// Life

TGIS_ViewerWnd::TGIS_ViewerWnd(QWidget* parent) : QAbstractScrollArea(parent) {
  // The window paints every pixel itself and erases nothing: pixels a pan
  // moves stay, and only the uncovered strip is painted.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::TabFocus);
  resize(100, 100);

  CachedPaint = true;
  SetIncrementalPaint(true);
  SetColor(clWindow);

  TGIS_Viewer::OnExtentChange = [this](TGIS_Viewer*) { HandleExtentChange(); };

  incrementalTimer_ = new QTimer(this);
  incrementalTimer_->setInterval(kIncrementalPeriodMs);
  QObject::connect(incrementalTimer_, &QTimer::timeout, [this] { Guarded([this] { IncrementalTimer(); }); });

  QObject::connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered,
                   [this](int action) { OnScrollAction(false, action); });
  QObject::connect(verticalScrollBar(), &QAbstractSlider::actionTriggered,
                   [this](int action) { OnScrollAction(true, action); });
  QObject::connect(horizontalScrollBar(), &QAbstractSlider::sliderReleased, [this] {
    Guarded([this] { Scroll(horizontalScrollBar()->sliderPosition(), scPosition, false); });
  });
  QObject::connect(verticalScrollBar(), &QAbstractSlider::sliderReleased, [this] {
    Guarded([this] { Scroll(verticalScrollBar()->sliderPosition(), scPosition, true); });
  });

  ApplyBorderAndBars();
  SetMode(gisSelect);
  SyncClientSize();
}

TGIS_ViewerWnd::~TGIS_ViewerWnd() {
  incrementalTimer_->stop();
  // The viewer's destruction below closes its layers; it must not reach back
  // into the window being taken apart.
  TGIS_Viewer::OnExtentChange = nullptr;
}

// ---------------------------------------------------------------------------
// Settings

std::int32_t TGIS_ViewerWnd::GetWidth() {
  if (SizeMode() != gisViewerOutputWindow) return TGIS_Viewer::GetWidth();
  SyncClientSize();
  return clientWidth_;
}

std::int32_t TGIS_ViewerWnd::GetHeight() {
  if (SizeMode() != gisViewerOutputWindow) return TGIS_Viewer::GetHeight();
  SyncClientSize();
  return clientHeight_;
}

void TGIS_ViewerWnd::SyncClientSize() {
  // The viewer keeps the window's size for its cache; it follows the
  // viewport whenever anyone asks.
  const QSize size = ClientSize();
  SetClientSize(size.width(), size.height());
}

QSize TGIS_ViewerWnd::ClientSize() const {
  // A hidden scroll area lays its viewport out only when shown; until then
  // the viewport is the area inside the frame.
  if (isVisible()) return viewport()->size();
  return maximumViewportSize();
}

void TGIS_ViewerWnd::SetMode(TGIS_ViewerMode value) {
  mode_ = value;
  ApplyCursor();
}

void TGIS_ViewerWnd::ApplyCursor() {
  std::int16_t number = 0;
  switch (mode_) {
    case gisSelect:
      number = cursorForSelect_ != 0 ? cursorForSelect_ : crGisSelect;
      break;
    case gisDrag:
      number = cursorForDrag_ != 0 ? cursorForDrag_ : crGisDrag;
      break;
    case gisZoom:
    case gisZoomEx:
      number = cursorForZoom_ != 0 ? cursorForZoom_ : crGisZoom;
      break;
    case gisEdit:
      number = cursorForEdit_ != 0 ? cursorForEdit_ : crGisEdit;
      break;
    case gisUserDefined:
      return;
  }
  viewport()->setCursor(GisCursorOf(number));
}

void TGIS_ViewerWnd::SetBorderStyle(TBorderStyle value) {
  if (value == borderStyle_) return;
  borderStyle_ = value;
  ApplyBorderAndBars();
}

void TGIS_ViewerWnd::SetScrollBars(TScrollStyle value) {
  if (value == scrollBars_) return;
  scrollBars_ = value;
  ApplyBorderAndBars();
}

void TGIS_ViewerWnd::SetCtl3D(bool value) {
  if (value == ctl3D_) return;
  ctl3D_ = value;
  ApplyBorderAndBars();
}

void TGIS_ViewerWnd::ApplyBorderAndBars() {
  if (borderStyle_ == bsNone)
    setFrameStyle(QFrame::NoFrame);
  else if (ctl3D_)
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  else
    setFrameStyle(QFrame::Box | QFrame::Plain);
  // A bar shows while it has something to scroll.
  const bool horizontal = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
  const bool vertical = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TGIS_ViewerWnd::SetCursorForSelect(std::int16_t value) {
  cursorForSelect_ = value;
  if (mode_ == gisSelect) SetMode(mode_);
}

void TGIS_ViewerWnd::SetCursorForDrag(std::int16_t value) {
  cursorForDrag_ = value;
  if (mode_ == gisDrag) SetMode(mode_);
}

void TGIS_ViewerWnd::SetCursorForZoom(std::int16_t value) {
  cursorForZoom_ = value;
  if (mode_ == gisZoom || mode_ == gisZoomEx) SetMode(mode_);
}

void TGIS_ViewerWnd::SetCursorForEdit(std::int16_t value) {
  cursorForEdit_ = value;
  if (mode_ == gisEdit) SetMode(mode_);
}

bool TGIS_ViewerWnd::IsIncrementalTimerActive() const { return incrementalTimer_->isActive(); }

// ---------------------------------------------------------------------------
// Extent keeping

void TGIS_ViewerWnd::RememberVisibleExtent() {
  if (!(GetZoom() > 0) || GisExtentIsEmpty(Extent)) return;
  rememberedExtent_ = GetVisibleExtent();
}

void TGIS_ViewerWnd::FullExtent() {
  TGIS_Viewer::FullExtent();
  if (GetZoom() > 0) RememberVisibleExtent();
}

void TGIS_ViewerWnd::Recenter() {
  TGIS_Viewer::Recenter();
  RememberVisibleExtent();
}

void TGIS_ViewerWnd::SetRotationAngle(double angle) {
  TGIS_Viewer::SetRotationAngle(angle);
  RememberVisibleExtent();
}

void TGIS_ViewerWnd::SetTilePicture(const TGIS_Bitmap& picture) {
  TilePicture->Assign(picture);
  Update();
}

void TGIS_ViewerWnd::HandleExtentChange() {
  UpdateScrollBars();
  if (OnExtentChange) OnExtentChange(this);
}

void TGIS_ViewerWnd::HandleResize() {
  SyncClientSize();
  incremental_ = GetIncrementalPaint();
  if (OnResize) OnResize(this);
  // Refitting runs Recenter, which remembers what it shows: keep the area
  // the user chose, so that a later resize fits it again.
  const TGIS_Extent remembered = rememberedExtent_;
  Lock();
  try {
    lastExtent_ = GetVisibleExtent();
    SetVisibleExtent(remembered);
    lastZoom_ = GetZoom();
    incremental_ = GetIncrementalPaint();
  } catch (...) {
    Unlock();
    rememberedExtent_ = remembered;
    throw;
  }
  Unlock();
  rememberedExtent_ = remembered;
}

// ---------------------------------------------------------------------------
// Invalidation

void TGIS_ViewerWnd::InvalidateWindow(const QRect* rect) {
  if (rect != nullptr)
    viewport()->update(*rect);
  else
    viewport()->update();
}

void TGIS_ViewerWnd::InvalidateWindowArea(const TRect* rect, bool erase) {
  // An erasing invalidation is what lets the next paint be incremental.
  if (erase) incremental_ = GetIncrementalPaint();
  if (rect == nullptr) {
    InvalidateWindow(nullptr);
    return;
  }
  const QRect area(QPoint(rect->Left, rect->Top), QPoint(rect->Right - 1, rect->Bottom - 1));
  InvalidateWindow(&area);
}

QObject* TGIS_ViewerWnd::GetTopLevelWindow() const { return window(); }

// ---------------------------------------------------------------------------
// Painting

void TGIS_ViewerWnd::paintEvent(QPaintEvent* event) {
  if (inPaint_ || flashPainter_) {
    // Asked again while the paint lets events run, or while a flash draws
    // on its overlay through the window's surface: that area comes next.
    viewport()->update(event->region());
    return;
  }
  inPaint_ = true;
  Guarded([&] {
    if (previewShown_) {
      PaintPreview();
    } else {
      PaintWindow(event->region());
    }
    DrawOverlay();
    if (flashShown_ && flashImage_) QPainter(viewport()).drawImage(0, 0, *flashImage_);
  });
  inPaint_ = false;
}

// ---------------------------------------------------------------------------
// Flash

void TGIS_ViewerWnd::OpenFlashSurface() {
  const QSize size = viewport()->size();
  const qreal ratio = viewport()->devicePixelRatioF();
  if (!flashImage_ || flashImage_->size() != size * ratio) {
    flashImage_ = std::make_unique<QImage>(size * ratio, QImage::Format_ARGB32_Premultiplied);
    flashImage_->setDevicePixelRatio(ratio);
  }
  flashImage_->fill(Qt::transparent);
  flashPainter_ = std::make_unique<QPainter>(flashImage_.get());
  SetWindowSurface(flashPainter_.get(), TRect{0, 0, size.width(), size.height()});
}

void TGIS_ViewerWnd::CloseFlashSurface() {
  if (!flashPainter_) return;
  SetWindowSurface(nullptr, TRect{});
  flashPainter_.reset();
}

void TGIS_ViewerWnd::FlashBegin() {
  // Inside a paint the window's own surface is there already.
  if (inPaint_ || flashPainter_ || !viewport()->isVisible() || GetOutputMode() != gisViewerOutputWindow) return;
  OpenFlashSurface();
}

void TGIS_ViewerWnd::FlashPause(std::int32_t milliseconds) {
  if (!flashPainter_) {
    TGIS_Viewer::FlashPause(milliseconds);
    return;
  }
  CloseFlashSurface();
  flashShown_ = true;
  try {
    viewport()->repaint();
    // The window repaints while it waits, but takes no input: neither what
    // the window system has not handed over yet nor what a poll held back.
    TInputHold noInput;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
      TGIS_Viewer::FlashPause(static_cast<std::int32_t>(std::min<qint64>(10, milliseconds - waited.elapsed())));
    }
  } catch (...) {
    flashShown_ = false;
    throw;
  }
  flashShown_ = false;
  OpenFlashSurface();
}

void TGIS_ViewerWnd::FlashEnd() {
  CloseFlashSurface();
  flashShown_ = false;
  flashImage_.reset();
}

void TGIS_ViewerWnd::PaintPreview() {
  // The cache as painted last, stretched about the gradient's start point,
  // with the background colour where it does not reach.
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), QColorOf(GetColor()));
  const TGIS_Bitmap* cache = GetCacheBitmap();
  if (cache != nullptr && !cache->Empty()) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(previewRect_, cache->Image());
  }
}

void TGIS_ViewerWnd::PaintWindow(const QRegion& region) {
  if (IsLocked() || GetOutputMode() == gisViewerOutputDevice) return;
  if (GetWidth() < 4 || GetHeight() < 4) return;
  UpdateScrollBars();
  const bool empty = GisExtentIsEmpty(Extent) || !(GetZoom() > 0);
  const TGIS_Extent visible = empty ? TGIS_Extent{0, 0, 0, 0} : GetVisibleExtent();
  const bool full = !incremental_ || GisExtentsEqual(visible, lastExtent_) || GetZoom() != lastZoom_;
  QPainter painter(viewport());
  if (full) {
    HourglassPrepare();
    try {
      PaintOnWindow(painter, region, false);
    } catch (...) {
      HourglassRelease();
      incremental_ = false;
      throw;
    }
    HourglassRelease();
    incremental_ = false;
    ++fullPaints_;
  } else {
    PaintOnWindow(painter, region, true);
    const std::uint32_t now = GisTickCount();
    if (static_cast<std::int64_t>(lastPaintTick_) < static_cast<std::int64_t>(now)) lastPaintTick_ = now;
    incrementalTimer_->start();
    incremental_ = false;
    ++incrementalPaints_;
  }
  lastExtent_ = empty ? TGIS_Extent{0, 0, 0, 0} : GetVisibleExtent();
  lastZoom_ = GetZoom();
}

void TGIS_ViewerWnd::PaintOnWindow(QPainter& painter, const QRegion& region, bool incremental) {
  // The viewer draws on the window through this painter for one paint; the
  // invalid part is what the paint request covers (the strip a pan uncovered).
  const QRect area = region.boundingRect().intersected(viewport()->rect());
  painter.setClipRegion(region);
  SetWindowSurface(&painter, TRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
  try {
    if (incremental)
      PaintIncremental();
    else
      Paint();
  } catch (...) {
    SetWindowSurface(nullptr, TRect{});
    throw;
  }
  SetWindowSurface(nullptr, TRect{});
}

void TGIS_ViewerWnd::IncrementalTimer() {
  if (!GetFullPaint()) return;
  const std::uint32_t now = GisTickCount();
  if (static_cast<std::int64_t>(now) - static_cast<std::int64_t>(lastPaintTick_) < kQuietMs) return;
  if (GetOutputMode() == gisViewerOutputDevice) return;
  incrementalTimer_->stop();
  lastPaintTick_ = now;
  ResetLabelsArea();
  // A paint of the whole window now, which also drops what was pending.
  if (viewport()->isVisible()) viewport()->repaint();
}

void TGIS_ViewerWnd::DrawOverlay() {
  if (!IsBandShown() && !editLineShown_) return;
  QPainter painter(viewport());
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setBrush(Qt::NoBrush);
  if (IsBandShown() && !previewShown_) {
    painter.setPen(QPen(QColorOf(bandColor_), 0));
    painter.drawRect(BandRect(startPoint_, endPoint_));
  }
  if (editLineShown_) {
    painter.setPen(QPen(QColorOf(editLineColor_), 0));
    painter.drawLine(startPoint_.X, startPoint_.Y, editLineEnd_.X, editLineEnd_.Y);
  }
}

void TGIS_ViewerWnd::EraseBand() {
  // The band is an overlay: repainting its outline from the map takes it off.
  if (!IsBandShown()) return;
  const QRect band = BandRect(startPoint_, endPoint_).adjusted(-1, -1, 1, 1);
  endPoint_ = TPoint{kUnset, kUnset};
  viewport()->update(band);
}

void TGIS_ViewerWnd::EraseEditLine() {
  if (!editLineShown_) return;
  editLineShown_ = false;
  viewport()->update(QRect(QPoint(startPoint_.X, startPoint_.Y), QPoint(editLineEnd_.X, editLineEnd_.Y))
                         .normalized()
                         .adjusted(-1, -1, 1, 1));
}

// ---------------------------------------------------------------------------
// Panning

void TGIS_ViewerWnd::ScrollWindowBy(std::int32_t& dx, std::int32_t& dy) {
  ScrollByPixels(dx, dy);
  if (dx == 0 && dy == 0) return;
  incremental_ = GetIncrementalPaint();
  if (IsLocked() || (GetFullPaint() && !incremental_)) {
    Update();
  } else {
    // The pixels move; Qt invalidates the strip they uncover.
    viewport()->scroll(-dx, -dy, viewport()->rect());
  }
  if (!GisExtentIsEmpty(Extent)) Center = GisExtentCenter(GetVisibleExtent());
  RememberVisibleExtent();
}

bool TGIS_ViewerWnd::ScrollableSize(bool vertical, double& s) {
  s = 0;
  if (LayerCount() == 0 || GetZoom() == 0 || !GetRestrictedDrag()) return false;
  const double extentSize = vertical ? Extent.YMax - Extent.YMin : Extent.XMax - Extent.XMin;
  const double window = vertical ? GetHeight() : GetWidth();
  s = GetZoom() * (extentSize - window / GetZoom());
  return s >= 0 && s < 1073741824.0;
}

void TGIS_ViewerWnd::UpdateScrollBars() {
  const auto refresh = [this](bool vertical) {
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    double s = 0;
    bool scrollable = ScrollableSize(vertical, s) && s >= 1;
    double position = 0;
    if (scrollable) {
      const double offset = vertical ? OffsetY : OffsetX;
      position = std::round(offset * GetZoom() / (s / kScrollRange));
      if (!(position <= 2.0 * kScrollRange)) scrollable = false;
    }
    // Not silenced: the scroll area shows a bar by its range signal, and the
    // value's signal moves nothing (scrollContentsBy).
    if (scrollable) {
      bar->setRange(0, kScrollRange - kScrollPage + 1);
      bar->setPageStep(kScrollPage);
      bar->setValue(static_cast<int>(std::max(0.0, position)));
    } else {
      bar->setRange(0, 0);
      bar->setPageStep(1);
      bar->setValue(0);
    }
  };
  if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) refresh(false);
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) refresh(true);
}

void TGIS_ViewerWnd::OnScrollAction(bool vertical, int action) {
  QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
  TScrollCode code;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      code = scLineUp;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      code = scLineDown;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = scPageUp;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = scPageDown;
      break;
    case QAbstractSlider::SliderMove:
      code = scTrack;
      break;
    case QAbstractSlider::SliderToMinimum:
      code = scTop;
      break;
    case QAbstractSlider::SliderToMaximum:
      code = scBottom;
      break;
    default:
      return;
  }
  Guarded([&] { Scroll(bar->sliderPosition(), code, vertical); });
}

void TGIS_ViewerWnd::scrollContentsBy(int, int) {
  // The map pans through Scroll, from what the bars report; the bars' own
  // value changes move nothing.
}

void TGIS_ViewerWnd::Scroll(int position, TScrollCode code, bool vertical) {
  if (IsEmpty()) return;
  if (position <= kScrollSnap * kScrollRange) position = 0;
  if (position >= (1 - kScrollSnap) * kScrollRange) position = kScrollRange;
  const double c = vertical ? GetHeight() : GetWidth();
  double distance = 0;
  switch (code) {
    case scLineUp:
      distance = -c / 10;
      break;
    case scLineDown:
      distance = c / 10;
      break;
    case scPageUp:
      distance = -0.9 * c;
      break;
    case scPageDown:
      distance = 0.9 * c;
      break;
    case scPosition:
    case scTrack: {
      double s = 0;
      if (!ScrollableSize(vertical, s)) s = 0;
      const double offset = vertical ? OffsetY : OffsetX;
      distance = position * (s / kScrollRange) - offset * GetZoom();
      break;
    }
    default:
      return;
  }
  if (std::abs(distance) > 0.5) {
    const std::int32_t d = GisRoundClamped(distance);
    std::int32_t dx = vertical ? 0 : d;
    std::int32_t dy = vertical ? d : 0;
    ScrollWindowBy(dx, dy);
  }
  if (code == scPosition && GetIncrementalPaint()) {
    incremental_ = false;
    lastPaintTick_ = 0;
    IncrementalTimer();
  }
}

// ---------------------------------------------------------------------------
// Mouse

bool TGIS_ViewerWnd::DeferWhilePainting(QMouseEvent* event) {
  // A long paint lets pending events run so that Esc can stop it; the mouse
  // waits until the paint is over, as the map must not move under it.
  if (!IsPainting()) return false;
  QCoreApplication::postEvent(viewport(), event->clone());
  event->accept();
  return true;
}

void TGIS_ViewerWnd::mousePressEvent(QMouseEvent* event) {
  if (DeferWhilePainting(event)) return;
  suppressContextMenu_ = false;
  bool known = false;
  const TMouseButton button = ButtonOf(event->button(), known);
  event->accept();
  if (!known) return;
  const QPoint p = event->position().toPoint();
  Guarded([&] {
    if (OnMouseDown) OnMouseDown(this, button, event->modifiers(), p.x(), p.y());
    if (button == ModeMouseButton) {
      // The click that pans with the right button opens no context menu.
      if (button == mbRight) suppressContextMenu_ = true;
      MouseModeDown(event->modifiers(), p.x(), p.y());
    }
  });
}

void TGIS_ViewerWnd::mouseReleaseEvent(QMouseEvent* event) {
  if (DeferWhilePainting(event)) return;
  bool known = false;
  const TMouseButton button = ButtonOf(event->button(), known);
  event->accept();
  if (!known) return;
  const QPoint p = event->position().toPoint();
  Guarded([&] {
    if (button == ModeMouseButton) MouseModeUp(event->modifiers(), p.x(), p.y());
    if (OnMouseUp) OnMouseUp(this, button, event->modifiers(), p.x(), p.y());
  });
}

void TGIS_ViewerWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click is a press for the platform only; the gesture of its
  // first click is already under way.
  event->accept();
}

void TGIS_ViewerWnd::mouseMoveEvent(QMouseEvent* event) {
  if (DeferWhilePainting(event)) return;
  event->accept();
  const QPoint p = event->position().toPoint();
  Guarded([&] { MouseMove(event->buttons(), event->modifiers(), p.x(), p.y()); });
}

void TGIS_ViewerWnd::wheelEvent(QWheelEvent* event) {
  // The wheel does not pan or zoom the map.
  event->ignore();
}

void TGIS_ViewerWnd::keyPressEvent(QKeyEvent* event) {
  // Keys do not move the scroll bars; the owner handles them.
  QFrame::keyPressEvent(event);
}

bool TGIS_ViewerWnd::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize: {
      const bool handled = QAbstractScrollArea::viewportEvent(event);
      Guarded([this] { HandleResize(); });
      return handled;
    }
    case QEvent::ContextMenu:
      if (suppressContextMenu_ && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
        suppressContextMenu_ = false;
        event->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TGIS_ViewerWnd::MouseModeDown(Qt::KeyboardModifiers, int x, int y) {
  if (IsEmpty() || IsBusy()) return;
  switch (mode_) {
    case gisDrag:
      dragInProgress_ = true;
      startPoint_ = TPoint{x, y};
      endPoint_ = TPoint{kUnset, kUnset};
      dragOffsetX_ = OffsetX;
      dragOffsetY_ = OffsetY;
      break;
    case gisZoom:
    case gisZoomEx:
      bandInProgress_ = true;
      startPoint_ = TPoint{x, y};
      endPoint_ = TPoint{kUnset, kUnset};
      zoomExFactor_ = 1.0;
      break;
    case gisEdit:
      // The shape editor is outside this window: it would take the point
      // here ("add" unless Ctrl is held).
      editInProgress_ = true;
      startPoint_ = TPoint{x, y};
      break;
    case gisSelect:
    case gisUserDefined:
      break;
  }
}

void TGIS_ViewerWnd::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) {
  if (buttons == Qt::NoButton) {
    dragInProgress_ = false;
    bandInProgress_ = false;
    editInProgress_ = false;
  }
  const int w = GetWidth();
  const int h = GetHeight();
  if (dragInProgress_ && x >= 0 && x <= w && y >= 0 && y <= h) {
    std::int32_t dx = startPoint_.X - x;
    std::int32_t dy = startPoint_.Y - y;
    ScrollWindowBy(dx, dy);
    startPoint_ = TPoint{x, y};
    incremental_ = GetIncrementalPaint();
    // The full paint waits while the map is being dragged.
    lastPaintTick_ = GisTickCount() + kDragPostponeMs;
  }
  if (bandInProgress_ && (mode_ == gisZoom || (mode_ == gisZoomEx && !CachedPaint))) {
    x = std::clamp(x, 0, std::max(0, w - 1));
    y = std::clamp(y, 0, std::max(0, h - 1));
    EraseBand();
    const int minimum = TwipsToPixels(MinZoomSize);
    if (std::abs(startPoint_.X - x) >= minimum && std::abs(startPoint_.Y - y) >= minimum) {
      bandColor_ = static_cast<TColor>(QRandomGenerator::global()->bounded(0xFFFFFF));
      endPoint_ = TPoint{x, y};
      viewport()->update(BandRect(startPoint_, endPoint_).adjusted(-1, -1, 1, 1));
    }
  } else if (bandInProgress_ && mode_ == gisZoomEx && h > 0) {
    endPoint_ = TPoint{x, y};
    double f = std::pow(1.0 + std::abs(y - startPoint_.Y) / static_cast<double>(h), 10);
    if (y < startPoint_.Y) f = 1 / f;
    zoomExFactor_ = f;
    if (f != 1) {
      const double ox = (w * f - w) / 2;
      const double oy = (h * f - h) / 2;
      const double cx = 2 * std::round((startPoint_.X - w / 2.0) * ox / w);
      const double cy = 2 * std::round((startPoint_.Y - h / 2.0) * oy / h);
      previewRect_ = QRect(QPoint(GisRoundClamped(-ox - cx), GisRoundClamped(-oy - cy)),
                           QPoint(GisRoundClamped(w + ox - cx) - 1, GisRoundClamped(h + oy - cy) - 1));
      previewShown_ = true;
      viewport()->update();
    }
  }
  if (editInProgress_ && mode_ == gisEdit) {
    EraseEditLine();
    editLineColor_ = static_cast<TColor>(QRandomGenerator::global()->bounded(0xFFFFFF));
    editLineEnd_ = TPoint{x, y};
    editLineShown_ = true;
    viewport()->update(QRect(QPoint(startPoint_.X, startPoint_.Y), QPoint(x, y)).normalized().adjusted(-1, -1, 1, 1));
  }
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TGIS_ViewerWnd::MouseModeUp(Qt::KeyboardModifiers, int x, int y) {
  if (IsEmpty() || IsBusy()) return;
  switch (mode_) {
    case gisSelect:
      if (AutoCenter) CenterOn(ScreenToMap(TPoint{x, y}));
      break;
    case gisDrag:
      if (!dragInProgress_) break;
      dragInProgress_ = false;
      if (OffsetX == dragOffsetX_ && OffsetY == dragOffsetY_) break;
      Lock();
      try {
        CenterOn(ScreenToMapFloat(GetWidth() / 2.0, GetHeight() / 2.0));
        if (GetFullPaint()) Update();
        if (GetIncrementalPaint()) {
          incremental_ = false;
          lastPaintTick_ = 0;
          IncrementalTimer();
        }
      } catch (...) {
        Unlock();
        throw;
      }
      Unlock();
      dragOffsetX_ = OffsetX;
      dragOffsetY_ = OffsetY;
      break;
    case gisZoom:
    case gisZoomEx:
      if (!bandInProgress_) break;
      bandInProgress_ = false;
      if (mode_ == gisZoom || !CachedPaint)
        ApplyZoomBand();
      else
        ApplyZoomEx();
      break;
    case gisEdit:
      if (!editInProgress_) break;
      EraseEditLine();
      if (AutoCenter) CenterOn(ScreenToMap(TPoint{x, y}));
      editInProgress_ = false;
      break;
    case gisUserDefined:
      break;
  }
}

void TGIS_ViewerWnd::ApplyZoomBand() {
  if (!IsBandShown()) return;
  const TPoint start = startPoint_;
  const TPoint end = endPoint_;
  EraseBand();
  const double w = GetWidth();
  const double h = GetHeight();
  if (end.X < start.X || end.Y < start.Y) {
    // Drawn leftward or upward: zoom out by the band's share of the window,
    // about the band mirrored through the window's centre.
    const double bw = std::abs(end.X - start.X);
    const double bh = std::abs(end.Y - start.Y);
    const double d = std::hypot(bw, bh);
    const double diagonal = std::hypot(w, h);
    const double left = w - std::max(start.X, end.X);
    const double top = h - std::max(start.Y, end.Y);
    Center = ScreenToMapFloat(left + bw / 2, top + bh / 2);
    SetZoom(GetZoom() * d / diagonal);
    return;
  }
  const double angle = GetRotationAngle();
  SetRotationAngle(0);
  Lock();
  try {
    SetVisibleExtent(ScreenToMapRect(TRect{start.X, start.Y, end.X, end.Y}));
    SetZoom(GetZoom());
  } catch (...) {
    Unlock();
    SetRotationAngle(angle);
    throw;
  }
  Unlock();
  SetRotationAngle(angle);
}

void TGIS_ViewerWnd::ApplyZoomEx() {
  previewShown_ = false;
  if (!IsBandShown()) {
    viewport()->update();
    return;
  }
  double f = std::pow(1.0 + std::abs(endPoint_.Y - startPoint_.Y) / static_cast<double>(GetHeight()), 10);
  if (endPoint_.Y < startPoint_.Y) f = 1 / f;
  zoomExFactor_ = f;
  endPoint_ = TPoint{kUnset, kUnset};
  BusyPrepare(this);
  CommitZoomEx();
}

void TGIS_ViewerWnd::CommitZoomEx() {
  if (!zoomExCommitting_) {
    zoomExCommitting_ = true;
    const double angle = GetRotationAngle();
    bool locked = false;
    try {
      SetRotationAngle(0);
      const double f = zoomExFactor_;
      const double w = GetWidth();
      const double h = GetHeight();
      const TRect r = MapToScreenRect(GetVisibleExtent());
      const double ox = (r.Right * f - r.Right) / 2;
      const double oy = (r.Bottom * f - r.Bottom) / 2;
      std::int32_t dx = 2 * GisRoundClamped((startPoint_.X - w / 2) * ox / w);
      std::int32_t dy = 2 * GisRoundClamped((startPoint_.Y - h / 2) * oy / h);
      Lock();
      locked = true;
      SetZoom(GetZoom() * f);
      zoomExFactor_ = 1.0;
      // The start point keeps its place on the screen.
      ScrollWindowBy(dx, dy);
      Center = GisExtentCenter(GetVisibleExtent());
      SetRotationAngle(angle);
      locked = false;
      Unlock();
    } catch (...) {
      if (locked) Unlock();
      TGIS_Viewer::SetRotationAngle(angle);
      zoomExCommitting_ = false;
      BusyRelease(this);
      throw;
    }
    zoomExCommitting_ = false;
  }
  previewShown_ = false;
  BusyRelease(this);
}
