#pragma once
// The field dialog of the attribute panel: adds a field to a layer, or shows
// one field for renaming and resizing, or for deleting. The caller reads the
// working field info (NewName, FieldType, NewWidth, NewDecimal) after OK and
// changes the layer itself.
//
// The rules between the type, the width and the decimals, and the unique
// name OK makes, are the widget-free functions below.
#include <memory>
#include <string>

#include "GisControlLegendBMP.h"  // TGIS_ControlLegendPicker, TGIS_HelpEvent
#include "GisDefs.h"              // TGIS_FieldInfo

class QComboBox;
class QLabel;
class QLineEdit;
class TGIS_LayerVector;
class TGIS_SpinEdit;

// What a field type allows of the width and the decimals.
struct TGIS_FieldTypeRules {
  bool WidthEnabled = false;
  double WidthMin = 1;
  double WidthMax = 1;
  bool DecimalEnabled = false;
  double DecimalMin = 0;
  double DecimalMax = 0;
  // The width and decimals after the rules (fixed, or cut to the maximum).
  double Width = 1;
  double Decimal = 0;
};

// String: width 1 to 254, no decimals. Number: width 1 to 19 (more is cut to
// 19), decimals 0 to max(min(width, 19) - 2, 0) (more is cut to that). Float
// and date: width 8, no decimals, both fixed. Boolean: width 1, no decimals,
// both fixed. Editable parts are enabled only while the name is editable.
TGIS_FieldTypeRules GisFieldTypeRules(TGIS_FieldType type, double width, double decimal, bool nameEnabled);

// Name, or Name_0, Name_1, ... : the first that no field of the layer bears
// (ignoring case).
std::string GisUniqueFieldName(const TGIS_LayerVector& layer, const std::string& name);

class TGIS_ControlAttributesFrm : public TGIS_ControlLegendPicker {
 public:
  explicit TGIS_ControlAttributesFrm(QWidget* owner = nullptr);
  ~TGIS_ControlAttributesFrm() override;

  // Each returns the modal result (QDialog::Accepted for OK); 0 at once
  // without a layer. Modify and Delete of a name that is no field of the
  // layer return 0 as well.
  int ExecuteAdd(TGIS_LayerVector* layer, const TGIS_HelpEvent& helpEvent);
  int ExecuteModify(TGIS_LayerVector* layer, const std::string& fieldName, const TGIS_HelpEvent& helpEvent);
  int ExecuteDelete(TGIS_LayerVector* layer, const std::string& fieldName, const TGIS_HelpEvent& helpEvent);

  // The working field info: what OK settled.
  const TGIS_FieldInfo& FieldInfo() const { return *fieldInfo_; }
  // 0 add, 1 modify, 2 delete.
  int Mode() const { return mode_; }

  // ---- Handlers ----
  void frmCreate();
  void frmDestroy();
  // Type rules, then OK enabled only for a name and both numbers within limits.
  void fldChange();
  // NewName from the trimmed name, made unique in the layer when it changed
  // (or in add mode); type, width and decimals from the controls; closes
  // with OK.
  void btnOKClick();

  QLabel* lblName = nullptr;
  QLineEdit* edtName = nullptr;
  QLabel* lblType = nullptr;
  QComboBox* cmbType = nullptr;
  QLabel* lblWidth = nullptr;
  TGIS_SpinEdit* edtWidth = nullptr;
  QLabel* lblDecimal = nullptr;
  TGIS_SpinEdit* edtDecimal = nullptr;

 private:
  // Stores layer and help event; false without a layer.
  bool Prepare(TGIS_LayerVector* layer, const TGIS_HelpEvent& helpEvent);
  // Puts the working info into the controls.
  void ShowInfo();
  void ApplyTypeRules();
  int Run();

  std::unique_ptr<TGIS_FieldInfo> fieldInfo_;
  int mode_ = 0;
  TGIS_LayerVector* layer_ = nullptr;
  bool updating_ = false;
};
