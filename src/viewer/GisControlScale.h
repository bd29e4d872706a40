#pragma once
// The scale bar: a panel under the map showing a bar of alternately coloured
// sections and, below it, the bar's ground length with a unit suffix.
#include <QFrame>

#include <cstdint>
#include <string>

#include "GisDefs.h"

class TGIS_Viewer;

class TGIS_ControlScale : public QFrame {
 public:
  explicit TGIS_ControlScale(QWidget* parent = nullptr);
  ~TGIS_ControlScale() override;

  TGIS_Viewer* GetGIS_Viewer() const { return viewer_; }
  void SetGIS_Viewer(TGIS_Viewer* viewer);
  std::int32_t GetDividers() const { return dividers_; }
  void SetDividers(std::int32_t value);
  TColor DividerColor1 = 0;
  TColor DividerColor2 = 0xFFFFFF;
  TGIS_UnitsType GetUnitsType() const { return unitsType_; }
  void SetUnitsType(TGIS_UnitsType value);
  // A unit the units table has no type for (gisUnitsTypeLinear with its
  // metres per unit), such as the statute mile: 1609.344.
  void SetUnitsFactor(TGIS_UnitsType type, long double factor);
  const std::string& GetUnitsTxt() const { return unitsTxt_; }
  void SetUnitsTxt(const std::string& value);

  // Repaints the bar.
  void Update();

 private:
  TGIS_Viewer* viewer_ = nullptr;
  std::int32_t dividers_ = 5;
  TGIS_UnitsType unitsType_ = gisUnitsTypeMeter;
  std::string unitsTxt_;
};
