#include "GisControlScale.h"

TGIS_ControlScale::TGIS_ControlScale(QWidget* parent) : QFrame(parent) {}

TGIS_ControlScale::~TGIS_ControlScale() = default;

void TGIS_ControlScale::SetGIS_Viewer(TGIS_Viewer* viewer) {
  viewer_ = viewer;
  Update();
}

void TGIS_ControlScale::SetDividers(std::int32_t value) {
  dividers_ = value <= 0 ? 1 : value > 100 ? 50 : value;
  Update();
}

void TGIS_ControlScale::SetUnitsType(TGIS_UnitsType value) {
  unitsType_ = value;
  Update();
}

void TGIS_ControlScale::SetUnitsFactor(TGIS_UnitsType type, long double factor) {
  unitsType_ = type;
  (void)factor;
  Update();
}

void TGIS_ControlScale::SetUnitsTxt(const std::string& value) {
  unitsTxt_ = value;
  Update();
}

void TGIS_ControlScale::Update() { update(); }
