#pragma once
// The Information window: the attributes of the shape that Identify found,
// in an attribute panel. "Edit enabled" lets the user edit the values (and
// change the layer's fields); OK in the panel stores them into the shape,
// all or nothing, and names every value that does not fit its field.
//
// The window is created once at start-up and stays hidden until the first
// Identify hit; it stays on top of the main window as a tool window.
//
// The panel keeps the shape's layer: before a layer is freed the window must
// be told (ForgetLayer), or the panel would read a freed layer.
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TGIS_ControlAttributes;
class TGIS_LayerAbstract;
class TGIS_Shape;

class TInformationWindow : public QWidget {
 public:
  explicit TInformationWindow(QWidget* parent = nullptr);
  ~TInformationWindow() override;

  // A shape: caption "Shape: <uid>", the panel shows it, the window is shown
  // (not modal). Null: the panel is cleared and the caption is "Shape: nil".
  void ShowShape(TGIS_Shape* shape);
  // "Edit enabled": editing values and changing fields when checked.
  void EditEnabledClick();
  // Clears the window when the shape it shows belongs to Layer (any layer
  // for null): called before that layer is freed.
  void ForgetLayer(const TGIS_LayerAbstract* layer);

  QWidget* EditOptionsPanel = nullptr;
  QCheckBox* EditEnabledCheckBox = nullptr;
  // "Savedata": disabled, and it stays so (OK in the panel stores).
  QPushButton* SaveDataButton = nullptr;
  TGIS_ControlAttributes* GIS_ControlAttributes = nullptr;
  // The panel below the attributes, with an edit box that nothing uses.
  QWidget* FooterPanel = nullptr;
  QLineEdit* FooterEdit = nullptr;
};
