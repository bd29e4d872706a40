// The main window's map tools: the navigation buttons (full extent, zoom
// box, gradient zoom, pan, zoom in and out by 2), Identify (the map's mouse
// down in select mode) and the Information window that shows what Identify
// found.
#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "map-tools/InformationWindow.h"
#include "main-window/MainWindow.h"
#include "SharedState.h"
#include "OrvaneApplication.h"

namespace {

// Identify takes the nearest shape within this many pixels of the click.
constexpr double kIdentifyPixels = 5;
// How a found shape flashes: times, and the pause in milliseconds.
constexpr std::int32_t kFlashCount = 4;
constexpr std::int32_t kFlashPause = 100;

// The tool pictures, drawn in 24 x 24 pixels.
enum class ToolPicture { Identify, ZoomGradient, ZoomBox, Pan, FullExtent, ZoomIn, ZoomOut };

void DrawLens(QPainter& p, double cx, double cy, double r) {
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(cx + r * 0.7, cy + r * 0.7), QPointF(22, 22));
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
  p.setBrush(QColor(0xDD, 0xEE, 0xFF));
  p.drawEllipse(QPointF(cx, cy), r, r);
}

QIcon ToolIcon(ToolPicture picture) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(0x20, 0x50, 0xA0);
  switch (picture) {
    case ToolPicture::Identify:
      p.setPen(Qt::NoPen);
      p.setBrush(blue);
      p.drawEllipse(QRectF(2, 2, 20, 20));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(10.5, 5, 3, 3));
      p.drawRect(QRectF(10.5, 10, 3, 9));
      break;
    case ToolPicture::ZoomGradient: {
      DrawLens(p, 10, 10, 7);
      p.setPen(QPen(blue, 2));
      p.drawLine(QPointF(10, 5), QPointF(10, 15));
      QPainterPath up;
      up.moveTo(7, 7.5);
      up.lineTo(10, 4.5);
      up.lineTo(13, 7.5);
      p.setBrush(Qt::NoBrush);
      p.drawPath(up);
      break;
    }
    case ToolPicture::ZoomBox:
      DrawLens(p, 10, 10, 7);
      p.setPen(QPen(blue, 1.5, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(6, 6.5, 8, 7));
      break;
    case ToolPicture::Pan: {
      p.setPen(QPen(QColor(0x50, 0x35, 0x20), 1.2));
      p.setBrush(QColor(0xF2, 0xD0, 0xA8));
      QPainterPath hand;
      hand.addRoundedRect(QRectF(5, 10, 14, 12), 4, 4);
      for (int i = 0; i < 4; ++i) hand.addRoundedRect(QRectF(5 + i * 3.5, 3 + (i == 0 || i == 3 ? 2 : 0), 3.5, 10), 1.7, 1.7);
      p.drawPath(hand.simplified());
      break;
    }
    case ToolPicture::FullExtent:
      p.setPen(QPen(blue, 1.5));
      p.setBrush(QColor(0xB9, 0xD7, 0xA8));
      p.drawRect(QRectF(5, 5, 14, 14));
      p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
      for (const auto& c : {QPointF(2, 2), QPointF(22, 2), QPointF(2, 22), QPointF(22, 22)}) {
        const double dx = c.x() < 12 ? 4 : -4;
        const double dy = c.y() < 12 ? 4 : -4;
        p.drawLine(c, QPointF(c.x() + dx, c.y()));
        p.drawLine(c, QPointF(c.x(), c.y() + dy));
      }
      break;
    case ToolPicture::ZoomIn:
    case ToolPicture::ZoomOut:
      DrawLens(p, 10, 10, 7);
      p.setPen(QPen(blue, 2));
      p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
      if (picture == ToolPicture::ZoomIn) p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
      break;
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

void TMainWindow::BuildMapTools() {
  const auto add = [this](ToolPicture picture, const char* text, void (TMainWindow::*handler)(), bool mode) {
    QAction* action = toolbar_gisops->addAction(ToolIcon(picture), text);
    action->setToolTip(text);
    action->setCheckable(mode);
    // Pictures only: with their texts the tool bar would not fit the window.
    if (auto* button = qobject_cast<QToolButton*>(toolbar_gisops->widgetForAction(action)))
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Bind(action, handler);
    return action;
  };
  identify = add(ToolPicture::Identify, "Identify", &TMainWindow::identifyClick, true);
  zoomex = add(ToolPicture::ZoomGradient, "Zoom [Gradient]", &TMainWindow::zoomexClick, true);
  zoombox = add(ToolPicture::ZoomBox, "Zoom [Box]", &TMainWindow::zoomboxClick, true);
  pandrag = add(ToolPicture::Pan, "Pan/Drag", &TMainWindow::pandragClick, true);
  fullextent = add(ToolPicture::FullExtent, "Full Extent", &TMainWindow::fullextentClick, false);
  ZoomInButton = add(ToolPicture::ZoomIn, "Zoom in by 2", &TMainWindow::ZoomInClick, false);
  ZoomOutButton = add(ToolPicture::ZoomOut, "Zoom out by 2", &TMainWindow::ZoomOutClick, false);
  ShowModeOnButtons();
  gis->OnMouseDown = [this](TGIS_ViewerWnd*, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guarded([&] { gisMouseDown(button, shift, x, y); });
  };
}

void TMainWindow::ShowModeOnButtons() {
  // The button of the map's mode shows pressed, the others plain; clicking a
  // mode button on an empty map changes nothing, so it stays as it was.
  identify->setChecked(gis->GetMode() == gisSelect);
  zoomex->setChecked(gis->GetMode() == gisZoomEx);
  zoombox->setChecked(gis->GetMode() == gisZoom);
  pandrag->setChecked(gis->GetMode() == gisDrag);
}

void TMainWindow::fullextentClick() {
  if (gis->IsEmpty()) return;
  gis->FullExtent();
}

void TMainWindow::zoomboxClick() {
  if (!gis->IsEmpty()) gis->SetMode(gisZoom);
  ShowModeOnButtons();
}

void TMainWindow::zoomexClick() {
  if (!gis->IsEmpty()) gis->SetMode(gisZoomEx);
  ShowModeOnButtons();
}

void TMainWindow::pandragClick() {
  if (!gis->IsEmpty()) gis->SetMode(gisDrag);
  ShowModeOnButtons();
}

void TMainWindow::identifyClick() {
  if (!gis->IsEmpty()) {
    gis->SetMode(gisSelect);
    unsetCursor();
  }
  ShowModeOnButtons();
}

void TMainWindow::ZoomInClick() {
  // On an empty map the viewer only stores the zoom.
  gis->SetMode(gisZoom);
  gis->SetZoom(gis->GetZoom() * 2);
  ShowModeOnButtons();
}

void TMainWindow::ZoomOutClick() {
  gis->SetMode(gisZoom);
  gis->SetZoom(gis->GetZoom() / 2);
  ShowModeOnButtons();
}

void TMainWindow::gisMouseDown(TMouseButton, Qt::KeyboardModifiers, int x, int y) {
  if (gis->IsEmpty() || gis->GetMode() != gisSelect) return;
  const TGIS_Point p = gis->ScreenToMap(TPoint{x, y});
  if (SelectedLayerIndex < 0 || SelectedLayerIndex >= gis->LayerCount())
    throw std::out_of_range("List index out of bounds (" + std::to_string(SelectedLayerIndex) + ")");
  auto* layer = dynamic_cast<TGIS_LayerVector*>(gis->LayerAt(SelectedLayerIndex));
  if (layer == nullptr) return;
  TGIS_Shape* shape = layer->Locate(p, true, kIdentifyPixels / gis->GetZoom());
  if (shape == nullptr) return;
  const TGIS_ShapeType type = shape->ShapeType();
  if (type != gisShapeTypePoint && type != gisShapeTypeArc && type != gisShapeTypePolygon) return;
  // The map repaints during the flash, and a repaint reads shapes through
  // the same buffer that Locate answered with: find the shape again after.
  const std::int32_t uid = shape->Uid();
  shape->Flash(kFlashCount, kFlashPause);
  shape = layer->GetShape(uid);
  if (shape != nullptr && InformationWindow != nullptr) InformationWindow->ShowShape(shape);
}

void TMainWindow::ForgetShownShapes(const TGIS_LayerAbstract* layer) {
  if (InformationWindow != nullptr) InformationWindow->ForgetLayer(layer);
}
