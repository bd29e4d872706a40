#pragma once
// File, Export Layer: the dialog that collects what to export (the layer, the
// extent, the shape kind and an attribute query) and the export itself, which
// lets a new shapefile layer import the chosen shapes. The exported file is
// not added to the map.
#include <QDialog>

#include <string>

#include "GisShape.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TGIS_Viewer;

// The extent choices of the dialog, in the order of its radio items.
enum class TExportExtent { Whole = 0, Touched = 1, Clipped = 2 };

class TExportLayerDialog : public QDialog {
 public:
  // Map: the main map whose vector layers the dialog offers (not owned).
  TExportLayerDialog(QWidget* owner, TGIS_Viewer* map);
  ~TExportLayerDialog() override;

  // Fills cmbLayersList with the names of the map's vector layers, the top
  // layer first, and selects the first entry of each list and the first
  // extent item. Runs whenever the dialog is shown.
  void FormShow();

  // The radio group's item index (0 to 2), and its setter.
  int ExtentItemIndex() const;
  void SetExtentItemIndex(int index);
  // The shape type the chosen kind stands for (0 any, 2, 3, 4 or 5).
  TGIS_ShapeType ChosenShapeType() const;

  QLabel* lblLayersList = nullptr;
  QComboBox* cmbLayersList = nullptr;
  QGroupBox* grpSelectExtent = nullptr;
  QRadioButton* rbWholeExtent = nullptr;
  QRadioButton* rbTouchedExtent = nullptr;
  QRadioButton* rbClippedExtent = nullptr;
  QLabel* lblShapeType = nullptr;
  QComboBox* cmbShapeType = nullptr;
  QLabel* lblQuery = nullptr;
  QLineEdit* edtQuery = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TGIS_Viewer* map_ = nullptr;
};

// The default extension of a file dialog's filter ("Shapefile|*.shp" gives
// "shp"): the extension of the pattern of entry FilterIndex (from 1); the
// last pattern's when there is no such entry; empty when the filter has none.
std::string FilterDefaultExtension(const std::string& filter, int filterIndex);

// The open layer whose files a shapefile written at Path would replace (the
// .shp, .shx or .dbf beside it, compared as canonical paths with the file
// system's own letter case), or null.
class TGIS_LayerAbstract;
TGIS_LayerAbstract* LayerUsingShapefile(const TGIS_Viewer& map, const std::string& path);

// Exports the map's layer named LayerName (found ignoring case) into a new
// shapefile at Path: the whole layer, the shapes touching the map's visible
// extent, or those clipped to it; of the given shape type (0: any) and
// matching Query (empty: all). Raises EGIS_Exception for a target onto the
// files of an open layer, and whatever the import raises. A selection that
// holds no shape still writes an empty shapefile there. Nothing happens when
// no vector layer has that name.
// With any shape type asked for, shapes no shapefile written here can hold
// (of another kind than the first one written, or of a type this program
// does not read, such as MultiPatch) are left out and the user is told how
// many, and of which layer; when nothing else was there to write, the export
// is refused instead (raised), and no file is made. An export the user stops
// (Esc on the map's window) makes no file, leaves one already at Path as it
// was, and says it was stopped.
void ExportMapLayer(TGIS_Viewer& map, const std::string& layerName, TExportExtent extent, TGIS_ShapeType type,
                    const std::string& query, const std::string& path);

// "3 MultiPatch shapes" (or "1 shape of type 45"): the records a shapefile
// layer does not read, in words; empty when there are none.
std::string UnreadShapesText(std::int32_t count, std::int32_t typeCode);
