// The main window's map tools: the navigation buttons (full extent, zoom
// box, gradient zoom, pan, zoom in and out by 2), Identify (the map's mouse
// down in select mode) and the Information window that shows what Identify
// found.
#include <QAction>
#include <QToolBar>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "InfoFormCV.h"
#include "dbmerge2.h"
#include "declares.h"
#include "orvane.h"

namespace {

// Identify takes the nearest shape within this many pixels of the click.
constexpr double kIdentifyPixels = 5;
// How a found shape flashes: times, and the pause in milliseconds.
constexpr std::int32_t kFlashCount = 4;
constexpr std::int32_t kFlashPause = 100;

}  // namespace

void Tdbmerge2f::BuildMapTools() {
  const auto add = [this](const char* text, void (Tdbmerge2f::*handler)(), bool mode) {
    QAction* action = toolbar_gisops->addAction(text);
    action->setToolTip(text);
    action->setCheckable(mode);
    Bind(action, handler);
    return action;
  };
  identify = add("Identify", &Tdbmerge2f::identifyClick, true);
  zoomex = add("Zoom [Gradient]", &Tdbmerge2f::zoomexClick, true);
  zoombox = add("Zoom [Box]", &Tdbmerge2f::zoomboxClick, true);
  pandrag = add("Pan/Drag", &Tdbmerge2f::pandragClick, true);
  fullextent = add("Full Extent", &Tdbmerge2f::fullextentClick, false);
  AdvToolBarButton1 = add("Zoom in by 2", &Tdbmerge2f::AdvToolBarButton1Click, false);
  AdvToolBarButton2 = add("Zoom out by 2", &Tdbmerge2f::AdvToolBarButton2Click, false);
  ShowModeOnButtons();
  gis->OnMouseDown = [this](TGIS_ViewerWnd*, TMouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guarded([&] { gisMouseDown(button, shift, x, y); });
  };
}

void Tdbmerge2f::ShowModeOnButtons() {
  // The button of the map's mode shows pressed, the others plain; clicking a
  // mode button on an empty map changes nothing, so it stays as it was.
  identify->setChecked(gis->GetMode() == gisSelect);
  zoomex->setChecked(gis->GetMode() == gisZoomEx);
  zoombox->setChecked(gis->GetMode() == gisZoom);
  pandrag->setChecked(gis->GetMode() == gisDrag);
}

void Tdbmerge2f::fullextentClick() {
  if (gis->IsEmpty()) return;
  gis->FullExtent();
}

void Tdbmerge2f::zoomboxClick() {
  if (!gis->IsEmpty()) gis->SetMode(gisZoom);
  ShowModeOnButtons();
}

void Tdbmerge2f::zoomexClick() {
  if (!gis->IsEmpty()) gis->SetMode(gisZoomEx);
  ShowModeOnButtons();
}

void Tdbmerge2f::pandragClick() {
  if (!gis->IsEmpty()) gis->SetMode(gisDrag);
  ShowModeOnButtons();
}

void Tdbmerge2f::identifyClick() {
  if (!gis->IsEmpty()) {
    gis->SetMode(gisSelect);
    unsetCursor();
  }
  ShowModeOnButtons();
}

void Tdbmerge2f::AdvToolBarButton1Click() {
  // On an empty map the viewer only stores the zoom.
  gis->SetMode(gisZoom);
  gis->SetZoom(gis->GetZoom() * 2);
  ShowModeOnButtons();
}

void Tdbmerge2f::AdvToolBarButton2Click() {
  gis->SetMode(gisZoom);
  gis->SetZoom(gis->GetZoom() / 2);
  ShowModeOnButtons();
}

void Tdbmerge2f::gisMouseDown(TMouseButton, Qt::KeyboardModifiers, int x, int y) {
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
  shape->Flash(kFlashCount, kFlashPause);
  if (frmInfo != nullptr) frmInfo->ShowShape(shape);
}

void Tdbmerge2f::ForgetShownShapes(const TGIS_LayerAbstract* layer) {
  if (frmInfo != nullptr) frmInfo->ForgetLayer(layer);
}
