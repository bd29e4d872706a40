/*
 * The legend control lists the viewer's layers as rows, each with optional expand and active
 * boxes, a caption and the row's items below. Update rebuilds the rows from the viewer's layer
 * list, resets the scroll range and repaints. While the control is shown, an idle timer sums a
 * checksum of the layers and compares it and the zoom with the last seen values, rebuilding when
 * either differs. Mouse and key handlers select, toggle, expand and reorder layers through the
 * shared selected_ pointer, scroll offset and drag state. Each change restarts the change timer,
 * which updates the map only after a quiet spell.
 */
#include "GisControlLegend.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CanvasQt.h"
#include "GisControlLegendForm.h"
#include "GisLayer.h"
#include "GisViewer.h"

namespace {

// Side in pixels of every box image; Draw and HitTest also use it as the width each box takes in
// the header.
constexpr int kImageSize = 16;
// The change timer ticks this often in milliseconds, and each tick checks for kChangeQuiet of
// quiet, so the map update follows the last change by up to one extra interval.
constexpr int kChangeInterval = 500;
// A change reaches the map after this much quiet.
constexpr std::uint32_t kChangeQuiet = 1000;
// The idle check is cheap (it only sums numbers), so it may run often.
constexpr int kIdleInterval = 200;

}  // namespace

// ===========================================================================
// Rows
// ===========================================================================

T_LegendLayer::T_LegendLayer(TGIS_ControlLegend* legend, TGIS_LayerAbstract* layer) : Legend(legend), Layer(layer) {
  // Rebuilding here sets Caption, Items and both heights before the first Draw or Height call.
  Rebuild();
}

T_LegendLayer::~T_LegendLayer() = default;

// The layer is returned only while the viewer still lists it, because a row can outlive its layer
// until the next rebuild; callers go through here rather than reading Layer.
TGIS_LayerAbstract* T_LegendLayer::GetLayer() const {
  TGIS_Viewer* viewer = Legend->GetGIS_Viewer();
  if (viewer == nullptr || viewer->IndexOfLayer(Layer) < 0) return nullptr;
  return Layer;
}

// A layer that is gone or collapsed shows only its header.
std::int32_t T_LegendLayer::Height() const {
  const TGIS_LayerAbstract* layer = GetLayer();
  if (layer == nullptr || layer->Collapsed) return HeaderHeight;
  return FullHeight;
}

// The caption keeps its old text when the layer is gone. For example, a title font 13 px high
// gives HeaderHeight max(16, 13) + 1 = 17, and two items of 20 px give FullHeight 17 + 4 + 40 =
// 61.
void T_LegendLayer::Rebuild() {
  Items.clear();
  TGIS_LayerAbstract* layer = GetLayer();
  if (layer != nullptr) Caption = layer->Caption;
  BuildItems();
  const QFontMetrics title(Legend->TitleFont());
  HeaderHeight = std::max(kImageSize, title.height()) + 1;
  FullHeight = HeaderHeight + 4;
  for (const auto& item : Items) FullHeight += item->Height;
}

// floating draws the dragged copy at the pointer; device draws to another device, without boxes
// and on a transparent background.
void T_LegendLayer::Draw(QPainter& painter, const QRect& clip, std::int32_t top, bool floating) {
  const bool device = Legend->IsDrawingToDevice();
  const TGIS_LayerAbstract* layer = GetLayer();
  const std::int32_t height = Height();

  painter.save();
  painter.setClipRect(clip);
  const QColor background =
      QColorOf(layer != nullptr && layer == Legend->SelectedLayer() ? Legend->ColorSelected : Legend->GetColor());
  // Floating and device draws leave the background unfilled so what lies beneath shows through.
  if (!floating && !device) painter.fillRect(QRect(clip.left(), top, clip.width(), height), background);
  painter.setBackground(background);
  painter.setBackgroundMode(floating || device ? Qt::TransparentMode : Qt::OpaqueMode);

  // x moves along the header: expand box, a 1 px gap, active box, then the spacing, and the
  // caption last.
  std::int32_t x = clip.left();
  const std::int32_t y = top + 1;
  bool image = false;
  if (!device) {
    const TGIS_ControlLegendOptionsSet options = Legend->GetOptions();
    if (options & gisControlLegendAllowExpand) {
      const bool collapsed = layer == nullptr || layer->Collapsed;
      painter.drawImage(x, y, Legend->Image(collapsed ? 2 : 3));
      x += kImageSize;
      image = true;
    }
    x += 1;
    if (options & gisControlLegendAllowActive) {
      const bool active = layer != nullptr && layer->Active;
      // The active box is centred in the header height, while the expand box sits at the row top
      // plus one.
      painter.drawImage(x, y + (HeaderHeight - kImageSize) / 2, Legend->Image(active ? 0 : 1));
      x += kImageSize;
      image = true;
    }
    x += Legend->SpacingPixels();
  }

  const QFont font = Legend->TitleFont();
  const QFontMetrics metrics(font);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // The caption is centred in the header; drawText takes a baseline, hence the added ascent.
  const std::int32_t captionTop = top + 1 + (HeaderHeight - metrics.height()) / 2;
  painter.drawText(x, captionTop + metrics.ascent(), QString::fromStdString(Caption));

  // Items start under the last box drawn (one box and gap back from the caption), at the caption
  // when no box is drawn, and on a device at the width of "aW" from the left edge.
  std::int32_t itemX = image ? x - (kImageSize + 1) : x;
  if (device) itemX = clip.left() + metrics.horizontalAdvance(QStringLiteral("aW"));
  if (layer != nullptr && !layer->Collapsed) {
    std::int32_t itemTop = captionTop + HeaderHeight;
    for (const auto& item : Items) {
      item->Draw(painter, itemX, itemTop, clip);
      itemTop += item->Height;
    }
  }
  painter.restore();
}

// top is the row's top in viewport coordinates. The expand box spans x 1 to 17 inclusive; the
// check box starts at 18 when the expand box is allowed, else at 1, and spans 16 px. Any other
// point in the row is hitRow, items included.
T_LegendLayer::THit T_LegendLayer::HitTest(std::int32_t top, const QPoint& point) const {
  const std::int32_t x = point.x();
  const std::int32_t y = point.y();
  // The row spans top to top + Height inclusive, so a point on a shared edge hits the upper row,
  // which callers scan first.
  if (x < 0 || x > Legend->viewport()->width() || y < top || y > top + Height()) return hitNone;
  const TGIS_ControlLegendOptionsSet options = Legend->GetOptions();
  std::int32_t checkLeft = 1;
  if (options & gisControlLegendAllowExpand) {
    if (x >= 1 && x <= 1 + kImageSize && y >= top + 1 && y <= top + 1 + kImageSize) return hitExpand;
    checkLeft = 1 + kImageSize + 1;
  }
  if (options & gisControlLegendAllowActive) {
    const std::int32_t checkTop = top + (HeaderHeight - kImageSize) / 2;
    if (x >= checkLeft && x < checkLeft + kImageSize && y >= checkTop && y < checkTop + kImageSize) return hitCheck;
  }
  return hitRow;
}

// ===========================================================================
// The control
// ===========================================================================

TGIS_ControlLegend::TGIS_ControlLegend(QWidget* parent)
    : QAbstractScrollArea(parent), sampleViewer_(std::make_unique<T_LegendSampleViewer>()) {
  // This object name is what F1 hands to OnHelp.
  setObjectName(QStringLiteral("GIS_ControlLegend"));
  fontTitle_ = QFont(QStringLiteral("Arial"));
  fontTitle_.setPointSize(8);
  fontSubtitle_ = QFont(QStringLiteral("Arial"));
  fontSubtitle_.setPointSize(7);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetBorderStyle(bsSingle);
  // No auto fill because paintEvent covers the whole viewport: rows first, then the rest in
  // color_.
  viewport()->setAutoFillBackground(false);
  // Images 0 and 1 are the ticked and empty check boxes, 2 and 3 the plus and minus expand boxes.
  BuildImages();

  // The change timer is started only by RestartChangeTimer; the idle timer runs only between
  // showEvent and hideEvent.
  changeTimer_ = new QTimer(this);
  changeTimer_->setInterval(kChangeInterval);
  connect(changeTimer_, &QTimer::timeout, this, [this] { ChangeTimerTick(); });
  idleTimer_ = new QTimer(this);
  idleTimer_->setInterval(kIdleInterval);
  connect(idleTimer_, &QTimer::timeout, this, [this] { InitiateAction(); });
}

// The timers and the viewer link are cut before the rows and the sample viewer are released.
TGIS_ControlLegend::~TGIS_ControlLegend() {
  changeTimer_->stop();
  idleTimer_->stop();
  if (viewerDestroyed_) disconnect(viewerDestroyed_);
  rows_.clear();
  sampleViewer_.reset();
}

void TGIS_ControlLegend::BuildImages() {
  const auto blank = [] {
    QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
  };
  // The check boxes: a sunken white square, ticked or empty.
  for (int i = 0; i < 2; ++i) {
    QImage image = blank();
    QPainter p(&image);
    p.fillRect(QRect(2, 2, 12, 12), Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(QRect(2, 2, 11, 11));
    if (i == 0) {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygon({QPoint(5, 8), QPoint(7, 10), QPoint(11, 5)}));
    }
    p.end();
    images_[static_cast<std::size_t>(i)] = image;
  }
  // The expand boxes: a small framed square with a plus or a minus.
  for (int i = 2; i < 4; ++i) {
    QImage image = blank();
    QPainter p(&image);
    p.fillRect(QRect(3, 3, 10, 10), Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(QRect(3, 3, 9, 9));
    p.setPen(Qt::black);
    p.drawLine(5, 8, 10, 8);
    if (i == 2) p.drawLine(8, 5, 8, 10);
    p.end();
    images_[static_cast<std::size_t>(i)] = image;
  }
}

// The destroyed link is made only when the viewer is a QObject; otherwise the legend is not told
// when it goes.
void TGIS_ControlLegend::SetGIS_Viewer(TGIS_Viewer* viewer) {
  if (viewerDestroyed_) disconnect(viewerDestroyed_);
  viewerDestroyed_ = {};
  viewer_ = viewer;
  // A map window tells when it goes; the link is then cleared (the rows stay
  // inert until the next rebuild).
  if (auto* object = dynamic_cast<QObject*>(viewer); object != nullptr)
    viewerDestroyed_ = connect(object, &QObject::destroyed, this, [this] { ViewerDestroyed(); });
  Update();
}

// Everything that points into the old viewer is dropped, and the change timer is stopped so no
// tick calls Update on a viewer that is gone.
void TGIS_ControlLegend::ViewerDestroyed() {
  viewerDestroyed_ = {};
  viewer_ = nullptr;
  selected_ = nullptr;
  dragging_ = false;
  changeTimer_->stop();
  Invalidate();
}

// Moving and opening params both act on the selection, so either turns AllowSelect on; passing
// only AllowMove stores AllowMove | AllowSelect.
void TGIS_ControlLegend::SetOptions(TGIS_ControlLegendOptionsSet options) {
  if (options & (gisControlLegendAllowMove | gisControlLegendAllowParams)) options |= gisControlLegendAllowSelect;
  options_ = options;
  Update();
}

void TGIS_ControlLegend::SetReverseOrder(bool value) {
  reverseOrder_ = value;
  Update();
}

void TGIS_ControlLegend::SetSpacing(std::int32_t value) {
  spacing_ = value;
  Invalidate();
}

void TGIS_ControlLegend::SetFontTitle(const QFont& font) {
  fontTitle_ = font;
  Update();
}

void TGIS_ControlLegend::SetFontSubtitle(const QFont& font) {
  fontSubtitle_ = font;
  Update();
}

void TGIS_ControlLegend::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  if (value == bsSingle) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  } else {
    setFrameStyle(QFrame::NoFrame);
  }
}

void TGIS_ControlLegend::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  // The samples are drawn on this colour.
  redoSamples_ = true;
  Update();
}

// Nothing happens without AllowSelect or for the layer already selected. OnLayerSelect runs before
// selected_ changes, so the handler still sees the old selection; null clears it.
void TGIS_ControlLegend::SelectLayer(TGIS_LayerAbstract* layer) {
  if (!(options_ & gisControlLegendAllowSelect) || layer == selected_) return;
  if (OnLayerSelect) OnLayerSelect(this, layer);
  selected_ = layer;
  Invalidate();
}

// ---------------------------------------------------------------------------
// Sizes

std::int32_t TGIS_ControlLegend::PixelsPerInch() const {
  // While drawing to a device its resolution is used, so fonts and spacing scale to it; 96 stands
  // in when the screen reports none.
  if (drawingToDevice_) return devicePpi_;
  const int ppi = viewport()->logicalDpiY();
  return ppi > 0 ? ppi : 96;
}

// spacing_ is in points: 6 points at 96 ppi give 576 / 72 = 8 pixels, with integer division.
std::int32_t TGIS_ControlLegend::SpacingPixels() const { return PixelsPerInch() * spacing_ / 72; }

namespace {

// The point size wins, then a pixel size converted at ppi (12 px at 96 ppi is 9 points), then 8
// points.
double PointsOf(const QFont& font, std::int32_t ppi) {
  if (font.pointSizeF() > 0) return font.pointSizeF();
  if (font.pixelSize() > 0) return font.pixelSize() * 72.0 / ppi;
  return 8;
}

// Fixing the pixel size makes the font follow ppi: 8 points at 300 ppi give lrint(33.3) = 33 px,
// never below 1.
QFont FontAt(const QFont& font, std::int32_t ppi) {
  QFont sized = font;
  sized.setPixelSize(std::max(1, static_cast<int>(std::lrint(std::fabs(PointsOf(font, ppi)) * ppi / 72.0))));
  return sized;
}

}  // namespace

QFont TGIS_ControlLegend::TitleFont() const { return FontAt(fontTitle_, PixelsPerInch()); }
QFont TGIS_ControlLegend::SubtitleFont() const { return FontAt(fontSubtitle_, PixelsPerInch()); }

// One and a half times the subtitle font's pixel height: 7 points at 96 ppi give lrint(9.33 * 1.5)
// = 14.
std::int32_t TGIS_ControlLegend::SampleHeight() const {
  const std::int32_t ppi = PixelsPerInch();
  return static_cast<std::int32_t>(std::lrint(std::fabs(PointsOf(fontSubtitle_, ppi)) * ppi / 72.0 * 1.5));
}

// The total follows the collapse state of each row.
std::int32_t TGIS_ControlLegend::ContentHeight() const {
  std::int32_t height = 0;
  for (const auto& row : rows_) height += row->Height();
  return height;
}

// ---------------------------------------------------------------------------
// Rows

void TGIS_ControlLegend::BuildRows() {
  // By default rows list the layers from last to first; ReverseOrder keeps the viewer's order.
  // Hidden layers get no row, so row and layer indexes differ once any layer is hidden.
  rows_.clear();
  if (viewer_ == nullptr) return;
  const std::vector<TGIS_LayerAbstract*> layers = viewer_->Layers();
  const auto add = [this](TGIS_LayerAbstract* layer) {
    if (layer->HideFromLegend) return;
    rows_.push_back(std::make_unique<T_LegendLayer>(this, layer));
  };
  if (reverseOrder_) {
    for (TGIS_LayerAbstract* layer : layers) add(layer);
  } else {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) add(*it);
  }
}

// Rows are recreated here, so a T_LegendLayer pointer held across this call no longer points at a
// live row.
void TGIS_ControlLegend::Update() {
  BuildRows();
  UpdateScrollRange();
  Invalidate();
}

void TGIS_ControlLegend::Invalidate() { viewport()->update(); }

// -1 both when nothing is selected and when the selected layer has no row.
std::int32_t TGIS_ControlLegend::IndexOfSelectedRow() const {
  if (selected_ == nullptr) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->Layer == selected_) return static_cast<std::int32_t>(i);
  return -1;
}

// ---------------------------------------------------------------------------
// Painting and scrolling

void TGIS_ControlLegend::paintEvent(QPaintEvent*) {
  // Screen painting waits while a device draw is in progress, because the size functions then
  // report the device's resolution.
  if (drawingToDevice_) return;
  QPainter painter(viewport());
  const QRect client = viewport()->rect();
  // scrollOffset_ is zero or negative, so rows above the viewport start at negative y.
  std::int32_t top = scrollOffset_;
  // No rows are painted without a viewer, and none past the viewer's current layer count.
  const std::size_t count = viewer_ != nullptr ? std::min<std::size_t>(rows_.size(), viewer_->Layers().size()) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t height = rows_[i]->Height();
    if (top + height >= 0 && top <= client.bottom()) rows_[i]->Draw(painter, client, top, false);
    top += height;
  }
  // The area below the last row is filled with the control colour.
  if (top <= client.bottom()) painter.fillRect(QRect(0, std::max(top, 0), client.width(), client.height()), QColorOf(color_));
  // The floating copy of the selected row is drawn last, so it lies over the rows at floatTop_.
  if (dragging_ && floatShown_) {
    for (std::size_t i = 0; i < count; ++i)
      if (rows_[i]->Layer == selected_) rows_[i]->Draw(painter, client, floatTop_, true);
  }
  painter.end();
  UpdateScrollRange();
}

// The maximum is the content beyond the viewport: 500 of content in 300 gives 200. When content
// fits but the offset is not zero, 1 keeps a range so the offset can still scroll back. The line
// step client / 10 + 1 (31 for 300) matches Scroll's.
void TGIS_ControlLegend::UpdateScrollRange() {
  const std::int32_t client = viewport()->height();
  std::int32_t maximum = std::max(0, ContentHeight() - client);
  if (maximum == 0 && scrollOffset_ != 0) maximum = 1;
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(client / 10 + 1);
  bar->setPageStep(std::max(1, client));
  if (bar->maximum() != maximum || bar->minimum() != 0) bar->setRange(0, maximum);
}

void TGIS_ControlLegend::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

// The offset is the negated bar value, so the content moves up as the bar goes down.
void TGIS_ControlLegend::scrollContentsBy(int, int) {
  scrollOffset_ = -verticalScrollBar()->value();
  Invalidate();
}

// position counts only for scPosition and scTrack. With 500 of content in 300, every result is
// clamped to 0..200; scBottom's 99999 thus lands on 200. The bar is set with its signals blocked,
// so scrollContentsBy is not called back for an offset already set.
void TGIS_ControlLegend::Scroll(TScrollCode code, std::int32_t position) {
  const std::int32_t client = viewport()->height();
  std::int32_t pos = -scrollOffset_;
  switch (code) {
    case scLineUp:
      pos -= client / 10 + 1;
      break;
    case scLineDown:
      pos += client / 10 + 1;
      break;
    case scPageUp:
      pos -= client;
      break;
    case scPageDown:
      pos += client;
      break;
    case scPosition:
    case scTrack:
      pos = position;
      break;
    case scTop:
      pos = 0;
      break;
    case scBottom:
      pos = 99999;
      break;
    default:
      return;
  }
  pos = std::clamp(pos, 0, std::max(0, ContentHeight() - client));
  scrollOffset_ = -pos;
  UpdateScrollRange();
  {
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(pos);
  }
  Invalidate();
}

// The scroll is proportional to the height above the selected row: content 1000, viewport 400 and
// 500 above give 600 * 0.5 = 300. When the content fits, the negative result is clamped to 0.
void TGIS_ControlLegend::ScrollSelectionIntoView() {
  const std::int32_t index = IndexOfSelectedRow();
  const std::int32_t content = ContentHeight();
  if (index < 0 || content <= 0) return;
  std::int32_t above = 0;
  for (std::int32_t i = 0; i < index; ++i) above += rows_[static_cast<std::size_t>(i)]->Height();
  const double position =
      static_cast<double>(content - viewport()->height()) * (static_cast<double>(above) / content);
  Scroll(scPosition, static_cast<std::int32_t>(std::lrint(position)));
}

void TGIS_ControlLegend::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  idleTimer_->start();
}

void TGIS_ControlLegend::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  idleTimer_->stop();
}

// ---------------------------------------------------------------------------
// Changes reach the map after a quiet second

void TGIS_ControlLegend::RestartChangeTimer() {
  changeTick_ = GisTickCount();
  changeTimer_->start();
}

bool TGIS_ControlLegend::IsChangeTimerActive() const { return changeTimer_->isActive(); }

// The isActive check drops a tick queued before a stop. The difference of unsigned ticks also
// stays right when the count wraps.
void TGIS_ControlLegend::ChangeTimerTick() {
  if (!changeTimer_->isActive()) return;
  if (GisTickCount() - changeTick_ < kChangeQuiet) return;
  changeTimer_->stop();
  if (viewer_ != nullptr) viewer_->Update();
}

// The checksum adds 1 per layer and, for each shown layer, its params change count times its
// address times its position plus one times 4 if active else 3. A change in layer count, order,
// activity or params changes it. Two layers with no params list give 2.
void TGIS_ControlLegend::InitiateAction() {
  if (viewer_ == nullptr) return;
  const std::vector<TGIS_LayerAbstract*>& layers = viewer_->Layers();
  double checksum = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    TGIS_LayerAbstract* layer = layers[i];
    checksum += 1;
    if (layer->HideFromLegend) continue;
    const double changes = layer->ParamsList ? layer->ParamsList->GetChangeCount() : 0;
    const double identity = static_cast<double>(reinterpret_cast<std::uintptr_t>(layer));
    checksum += changes * identity * static_cast<double>(i + 1) * (layer->Active ? 4 : 3);
  }

  // A selected layer gone from the viewer is deselected, which fires OnLayerSelect.
  if (selected_ != nullptr && viewer_->IndexOfLayer(selected_) < 0) SelectLayer(nullptr);
  // The viewer may have gone in the selection event.
  if (viewer_ == nullptr) return;

  const double zoom = viewer_->GetZoom();
  // A change of the layers, not of the zoom: the project keeps the viewer's state.
  if (checksum != lastChecksum_ && checksum != 0 && lastChecksum_ != 0 && zoom == lastZoom_)
    viewer_->WriteProjectSettings();
  if (checksum == lastChecksum_ && zoom == lastZoom_) return;
  lastZoom_ = zoom;
  // A layer change rebuilds every row; a zoom change alone keeps the rows and rebuilds only their
  // items.
  if (checksum != lastChecksum_) {
    lastChecksum_ = checksum;
    Update();
    return;
  }
  // Only the zoom: the items shown depend on zoom and scale.
  for (auto& row : rows_) row->Rebuild();
  UpdateScrollRange();
  Invalidate();
}

// ---------------------------------------------------------------------------
// Mouse

void TGIS_ControlLegend::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Marks a press that becomes OnClick if released inside the viewport.
  leftPressed_ = true;
  LeftButtonDown(event->position().toPoint(), false);
}

void TGIS_ControlLegend::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  // The second press of a double click gives no click of its own.
  leftPressed_ = false;
  LeftButtonDown(event->position().toPoint(), true);
}

// Two 16 px squares at each right-hand corner: the outer ones scroll by half a viewport, the inner
// ones move the selection as Ctrl+Up and Ctrl+Down do. With width 200 the top inner square covers
// x 166 to 181 and the outer one x 184 to 199.
void TGIS_ControlLegend::LeftButtonDown(const QPoint& point, bool doubleClick) {
  setFocus(Qt::MouseFocusReason);

  // The corners at the right edge: move the selection, or scroll by half a page.
  const std::int32_t w = width();
  const std::int32_t h = height();
  const auto inCorner = [&point](std::int32_t left, std::int32_t top) {
    return point.x() >= left && point.x() < left + kImageSize && point.y() >= top && point.y() < top + kImageSize;
  };
  if (inCorner(w - 34, 0)) {
    KeyStep(-1, Qt::ControlModifier);
    return;
  }
  if (inCorner(w - 34, h - 16)) {
    KeyStep(1, Qt::ControlModifier);
    return;
  }
  if (inCorner(w - 16, 0)) {
    Scroll(scPosition, -scrollOffset_ - viewport()->height() / 2);
    return;
  }
  if (inCorner(w - 16, h - 16)) {
    Scroll(scPosition, -scrollOffset_ + viewport()->height() / 2);
    return;
  }

  if (viewer_ == nullptr || viewer_->LayerCount() == 0) return;
  // Rows are scanned from the top; on a hit, top holds the hit row's top, used below for the drag
  // anchor.
  std::int32_t top = scrollOffset_;
  T_LegendLayer* row = nullptr;
  T_LegendLayer::THit hit = T_LegendLayer::hitNone;
  for (const auto& r : rows_) {
    hit = r->HitTest(top, point);
    if (hit != T_LegendLayer::hitNone) {
      row = r.get();
      break;
    }
    top += r->Height();
  }
  if (row == nullptr) return;

  // The events below may rebuild the rows: only the layer is used after them.
  TGIS_LayerAbstract* layer = row->GetLayer();
  row = nullptr;
  bool openParams = false;
  if (hit == T_LegendLayer::hitExpand) {
    if ((options_ & gisControlLegendAllowExpand) && layer != nullptr) {
      // Collapsing changes the row height, so the scroll range is refreshed.
      layer->Collapsed = !layer->Collapsed;
      UpdateScrollRange();
      Invalidate();
    }
  } else if (hit == T_LegendLayer::hitCheck) {
    if ((options_ & gisControlLegendAllowActive) && layer != nullptr) {
      layer->Active = !layer->Active;
      Invalidate();
      if (OnLayerActiveChange) OnLayerActiveChange(this, layer);
      // The map is redrawn only after the change timer's quiet spell.
      RestartChangeTimer();
    }
  } else {
    // A double click on the row outside its boxes opens the params after the layer is selected.
    openParams = doubleClick;
  }
  // An event may have taken the layer out of the viewer.
  if (viewer_ == nullptr) return;
  if (layer != nullptr && viewer_->IndexOfLayer(layer) < 0) layer = nullptr;
  SelectLayer(layer);
  // The anchor is the row top minus the press y, so floatTop_ = y + anchor keeps the grab offset:
  // a row at 40 pressed at 55 gives -15, and moving to 100 draws the copy at 85.
  dragAnchor_ = top - point.y();
  floatShown_ = false;
  // A drag starts on any press with AllowMove, even on a box.
  if (options_ & gisControlLegendAllowMove) dragging_ = true;

  if (openParams && selected_ != nullptr && (options_ & gisControlLegendAllowParams)) {
    // Opening the params cancels the drag, so the release moves nothing.
    dragging_ = false;
    OpenParams(selected_);
  }
}

void TGIS_ControlLegend::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  // Dragging beyond the viewport scrolls one line per move event.
  const QPoint point = event->position().toPoint();
  if (point.y() < 0)
    Scroll(scLineUp);
  else if (point.y() > viewport()->height())
    Scroll(scLineDown);
  floatShown_ = true;
  floatTop_ = point.y() + dragAnchor_;
  Invalidate();
  // A pending change waits while the drag goes on, so the map is not redrawn mid-drag.
  if (changeTimer_->isActive()) changeTick_ = GisTickCount();
}

void TGIS_ControlLegend::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  const QPoint point = event->position().toPoint();
  if (leftPressed_) {
    leftPressed_ = false;
    if (viewport()->rect().contains(point) && OnClick) OnClick(this);
  }
  if (dragging_) {
    dragging_ = false;
    floatShown_ = false;
    // A drop onto a row moves the selection to that row's index, and a drop on the selected row
    // does nothing. A drop outside every row goes to the first row when above the viewport, else
    // to the end (9999); a drop outside the viewport's width is ignored.
    if (point.x() >= 0 && point.x() <= viewport()->width() && viewer_ != nullptr && viewer_->LayerCount() > 0) {
      std::int32_t top = scrollOffset_;
      std::int32_t target = -1;
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->HitTest(top, point) != T_LegendLayer::hitNone) {
          target = static_cast<std::int32_t>(i);
          break;
        }
        top += rows_[i]->Height();
      }
      if (target >= 0) {
        if (rows_[static_cast<std::size_t>(target)]->Layer != selected_) MoveSelectedTo(target);
      } else {
        MoveSelectedTo(point.y() < 0 ? 0 : 9999);
      }
    }
  }
  Invalidate();
}

// The row is taken out and put back at position in rows_; an index at or past the size appends.
// With 4 rows and position 1, SetZOrder gets 1 by default and 4 - 1 - 1 = 2 with ReverseOrder.
void TGIS_ControlLegend::MoveSelectedTo(std::int32_t position) {
  const std::int32_t from = IndexOfSelectedRow();
  if (from < 0 || position < 0) return;
  std::unique_ptr<T_LegendLayer> row = std::move(rows_[static_cast<std::size_t>(from)]);
  rows_.erase(rows_.begin() + from);
  TGIS_LayerAbstract* layer = row->Layer;
  const auto at = static_cast<std::size_t>(position);
  if (at >= rows_.size())
    rows_.push_back(std::move(row));
  else
    rows_.insert(rows_.begin() + position, std::move(row));
  const auto count = static_cast<std::int32_t>(rows_.size());
  // Past the end: the last row, which is the bottom of the drawing order, or
  // with ReverseOrder its top.
  if (viewer_ != nullptr && viewer_->IndexOfLayer(layer) >= 0)
    layer->SetZOrder(reverseOrder_ ? count - position - 1 : position);
  if (OnOrderChange) OnOrderChange(this);
  RestartChangeTimer();
  Invalidate();
}

// ---------------------------------------------------------------------------
// Keys

void TGIS_ControlLegend::keyPressEvent(QKeyEvent* event) {
  // Only these four modifiers count, so the keypad flag does not turn a plain arrow into a
  // modified one.
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (selected_ != nullptr && (options_ & gisControlLegendAllowParams)) OpenParams(selected_);
      break;
    case Qt::Key_Space:
      if (selected_ != nullptr && (options_ & gisControlLegendAllowActive)) {
        selected_->Active = !selected_->Active;
        RestartChangeTimer();
        Invalidate();
      }
      break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
      // Keypad keys only: minus collapses and plus expands, setting the state rather than toggling
      // it.
      if (keypad && selected_ != nullptr && (options_ & gisControlLegendAllowExpand)) {
        selected_->Collapsed = event->key() == Qt::Key_Minus;
        UpdateScrollRange();
        Invalidate();
      }
      break;
    case Qt::Key_F1:
      if (OnHelp) OnHelp(this, objectName().toStdString());
      break;
    case Qt::Key_Up:
      KeyStep(-1, modifiers);
      break;
    case Qt::Key_Down:
      KeyStep(1, modifiers);
      break;
    case Qt::Key_PageUp:
      KeyStep(-5, modifiers);
      break;
    case Qt::Key_PageDown:
      KeyStep(5, modifiers);
      break;
    case Qt::Key_Home:
      KeyStep(-99999, modifiers);
      break;
    case Qt::Key_End:
      KeyStep(99999, modifiers);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  // Handled keys are accepted; all others went to the base class above.
  event->accept();
}

// Without modifiers the selection moves to row index + step clamped to the rows; with nothing
// selected the start is -1, so Down picks row 0 and Home's -99999 also row 0. With Ctrl and
// AllowMove, the selected layer's z-order moves by step (negated with ReverseOrder), then the rows
// are rebuilt. Any other modifier does nothing.
void TGIS_ControlLegend::KeyStep(std::int32_t step, Qt::KeyboardModifiers modifiers) {
  if (modifiers == Qt::NoModifier) {
    if (rows_.empty()) return;
    const std::int32_t last = static_cast<std::int32_t>(rows_.size()) - 1;
    const std::int64_t wanted = static_cast<std::int64_t>(IndexOfSelectedRow()) + step;
    const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, last));
    // Selecting through the row gives null for a row whose layer left the viewer, which clears the
    // selection.
    SelectLayer(rows_[index]->GetLayer());
    ScrollSelectionIntoView();
    return;
  }
  if (modifiers != Qt::ControlModifier || !(options_ & gisControlLegendAllowMove)) return;
  if (selected_ == nullptr || viewer_ == nullptr || viewer_->IndexOfLayer(selected_) < 0) return;
  selected_->MoveZOrder(reverseOrder_ ? -step : step);
  Update();
  ScrollSelectionIntoView();
  if (OnOrderChange) OnOrderChange(this);
  RestartChangeTimer();
}

// ---------------------------------------------------------------------------
// The layer properties dialog

void TGIS_ControlLegend::OpenParams(TGIS_LayerAbstract* layer) {
  // OnShowDialog replaces the built-in dialog entirely.
  if (OnShowDialog) {
    OnShowDialog(this, layer);
    return;
  }
  ShowParamsDialog(layer);
}

int TGIS_ControlLegend::ShowParamsDialog(TGIS_LayerAbstract* layer) {
  // The modal form lives on the stack for the call, which returns its Execute result.
  TGIS_ControlLegendForm form(this);
  // The dialog reports its write-backs here: the owner's event (the dialog
  // is the sender), then the rows show the new styling.
  form.OnLayerParamsChange = OnLayerParamsChange;
  form.OnLegendUpdate = [this] { Update(); };
  return form.Execute(layer, this, OnHelp);
}
