#include "GisControlLegend.h"

TGIS_ControlLegend::TGIS_ControlLegend(QWidget* parent) : QWidget(parent) {}

TGIS_ControlLegend::~TGIS_ControlLegend() = default;

void TGIS_ControlLegend::SetGIS_Viewer(TGIS_Viewer* viewer) {
  viewer_ = viewer;
  Update();
}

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
  update();
}

void TGIS_ControlLegend::SelectLayer(TGIS_LayerAbstract* layer) {
  if (!(options_ & gisControlLegendAllowSelect) || layer == selected_) return;
  if (OnLayerSelect) OnLayerSelect(this, layer);
  selected_ = layer;
  update();
}

void TGIS_ControlLegend::Update() { update(); }
