#pragma once
// The Find dialog: selects the shapes of one layer of the main map that
// satisfy a condition on one field (or a query typed by the user) within the
// visible or the whole extent, marks them selected, colours them and can
// flash them. Modeless, on top of the other windows; the main window's Find
// command makes a new one each time, owned by the main window.
//
// Closing the dialog takes back what it did, and only that: the selection
// and the colours it gave. Attribute edits the user made elsewhere (the
// Information window) and has not saved stay, also on a shape it found.
//
// Handlers run through the application's guard (Guarded); they are public so
// that tests can drive them directly.
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "GisDefs.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;
class TGIS_LayerVector;
class TGIS_Shape;
class TGIS_ViewerWnd;

// The colour items of both colour lists, in list order (red in the low byte).
struct TSearchColorItem {
  const char* name;
  TColor value;
};
extern const TSearchColorItem kSearchColors[9];
// The value of a colour item by its name ("Yellow"); Fallback for a name that
// is no item.
TColor SearchColorByName(const std::string& name, TColor fallback);

// The condition a search composes: field, operator and the value in single
// quotes, every quote in it doubled, nothing between them (NAME='O''Brien').
// Doubling keeps the value one literal: no value can end it early and add
// to the query.
std::string SearchCondition(const std::string& field, const std::string& op, const std::string& value);

// The picture of the main window's Find button: a magnifying glass.
QIcon FindIcon();

class TFindDialog : public QDialog {
 public:
  // Map: the main window's map window (not owned). Owner: the main window.
  TFindDialog(TGIS_ViewerWnd* map, QWidget* owner);
  ~TFindDialog() override;

  // ---- Handlers ----

  // Fills the lists: the vector layers of the map (bottom first), the one at
  // SelectedLayerIndex chosen, its fields; the colour lists show "Yellow"
  // and "Red". An index beyond the list raises the list-index error.
  void FormShow();
  // The fields of the chosen layer (not deleted, in field order), the first
  // chosen; the status line shows the layer's name.
  void cbLayerChange();
  // The search; nothing without a layer or with an empty value. The layer's
  // search shows the wait cursor and stops at Esc (nothing is marked then).
  // While it marks the shapes found, the main window takes no input; Esc on
  // the dialog stops the marking after the shape it is on (what it marked
  // stays marked and is counted), and closing the dialog stops it too.
  void btnSearchClick();
  // Takes back this dialog's selection and colours on the layer at
  // SelectedLayerIndex, then updates the map. An index beyond the map's
  // layer list raises the list-index error.
  void RevertSelectedClick();
  // Takes back this dialog's selection and colours on every layer.
  void FormHide();

  // ---- Controls ----

  QComboBox* cbLayer = nullptr;
  QGroupBox* rgExtent = nullptr;
  QRadioButton* rgExtentVisible = nullptr;  // "Visible Extent"
  QRadioButton* rgExtentFull = nullptr;     // "Full Extent"
  QComboBox* cbField = nullptr;
  QComboBox* cbOperation = nullptr;
  QLineEdit* eValue = nullptr;
  QLineEdit* ActiveQueryEdit = nullptr;  // "Active Query"
  QToolButton* btnSearch = nullptr;
  QLineEdit* PreviousQueryEdit = nullptr;  // "Previous Query"
  QCheckBox* FlashSelectedCheckBox = nullptr;
  QLineEdit* ObjectsFoundEdit = nullptr;  // "Objects Found "
  QLineEdit* TransparencyEdit = nullptr;  // "Selection Transparency"
  QComboBox* AreaColorComboBox = nullptr;  // "Selection Area Color"
  QComboBox* ObjectColorComboBox = nullptr;  // "Selection Object Color"
  QPushButton* RevertSelectedButton = nullptr;  // "RevertSelected"
  QStatusBar* stsBar = nullptr;
  QLabel* LayerCaptionPanel = nullptr;
  QLabel* LayerNamePanel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // What a shape was before this dialog marked it.
  struct T_Marked {
    TGIS_LayerVector* layer;
    TGIS_Shape* shape;  // the editable shape it marked
    std::int32_t uid;
    bool wasInMemory;
    bool wasSelected;
    bool hadOwnParams;
    TColor lineColor;
    TColor markerColor;
  };
  void BuildControls();
  // The map layer of the layer list's chosen entry, or null.
  TGIS_LayerVector* ChosenLayer() const;
  // Marks one found shape (recording what it was first).
  TGIS_Shape* Mark(TGIS_LayerVector* layer, std::int32_t uid, TColor color);
  // Takes back the marks on one layer (null: all); true when any was taken back.
  bool Unmark(const TGIS_LayerVector* layer);

  QPointer<TGIS_ViewerWnd> map_;
  std::vector<T_Marked> marked_;
  bool searching_ = false;
};
