#pragma once
// The legend: a scrollable control listing the layers of a viewer as rows
// (expand box, Active check box, caption) with, under an expanded row, one
// item per visible section, renderer class, chart value and label style,
// each with a sample drawn by the real drawing code.
#include <QWidget>

#include <cstdint>
#include <functional>

#include "GisControlLegendBMP.h"  // TGIS_HelpEvent

class TGIS_LayerAbstract;
class TGIS_Viewer;

enum TGIS_ControlLegendOption : std::uint8_t {
  gisControlLegendAllowMove = 1 << 0,
  gisControlLegendAllowActive = 1 << 1,
  gisControlLegendAllowExpand = 1 << 2,
  gisControlLegendAllowParams = 1 << 3,
  gisControlLegendAllowSelect = 1 << 4,
};
using TGIS_ControlLegendOptionsSet = std::uint8_t;
inline constexpr TGIS_ControlLegendOptionsSet gisControlLegendAllOptions = 0x1F;

using TGIS_LayerEvent = std::function<void(QObject* sender, TGIS_LayerAbstract* layer)>;

class TGIS_ControlLegend : public QWidget {
 public:
  explicit TGIS_ControlLegend(QWidget* parent = nullptr);
  ~TGIS_ControlLegend() override;

  TGIS_Viewer* GetGIS_Viewer() const { return viewer_; }
  void SetGIS_Viewer(TGIS_Viewer* viewer);

  TGIS_ControlLegendOptionsSet GetOptions() const { return options_; }
  void SetOptions(TGIS_ControlLegendOptionsSet options);
  bool GetReverseOrder() const { return reverseOrder_; }
  void SetReverseOrder(bool value);
  std::int32_t GetSpacing() const { return spacing_; }
  void SetSpacing(std::int32_t value);

  // The layer whose row is selected, or none.
  TGIS_LayerAbstract* SelectedLayer() const { return selected_; }
  void SelectLayer(TGIS_LayerAbstract* layer);

  // Rebuilds the rows from the viewer's layers and repaints.
  void Update();

  TGIS_HelpEvent OnHelp;
  TGIS_LayerEvent OnLayerParamsChange;
  TGIS_LayerEvent OnLayerActiveChange;
  TGIS_LayerEvent OnLayerSelect;
  std::function<void(QObject* sender)> OnOrderChange;
  TGIS_LayerEvent OnShowDialog;
  // A click on the control (after the row under the mouse was selected).
  std::function<void(QObject* sender)> OnClick;

 private:
  TGIS_Viewer* viewer_ = nullptr;
  TGIS_ControlLegendOptionsSet options_ = gisControlLegendAllOptions;
  bool reverseOrder_ = true;
  std::int32_t spacing_ = 3;
  TGIS_LayerAbstract* selected_ = nullptr;
};
