#pragma once
// Two small controls of the map dialogs.
//
// TGIS_SpinEdit: a one-line numeric edit with an up-down button pair. It shows
// and accepts plain numbers, sizes with a unit (pixels, millimetres, inches,
// points; the value is kept in twips) or map scales written 1:N. What the
// text means, how a value is written and how the arrows step live in
// TGIS_SpinEditLogic, which needs no widget; the edit only feeds it the text
// and the keys and shows the outcome (a red text for one that is not a value
// within the limits).
//
// TGIS_StringGrid: the platform's string grid, with the deletion of a row and
// the closing of the cell editor made public and an event for changed column
// widths.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QLineEdit>
#include <QTableWidget>

class QToolButton;

enum TGIS_SpinEditMode {
  spinVALUE,  // a plain number
  spinUNITS,  // a size with a unit, kept in twips
  spinSCALE   // a scale ratio, written 1:N or N:1
};

// The units of GisSpinConvert and of the display unit of the units mode.
enum TGIS_SpinUnit : int {
  spinUnitTwips = 0,
  spinUnitPixels = 1,
  spinUnitMillimeters = 2,
  spinUnitInches = 3,
  spinUnitPoints = 4
};

// The screen's pixels per inch; 96 when there is no screen or it reports 0.
int GisSpinScreenPPI();
// V in unit From as unit To, through twips (1/1440 inch); pixels at PPI
// pixels per inch (96 when PPI is not above 0). An unknown unit counts as twips.
double GisSpinConvert(int from, int to, double v, double ppi);
// The same at the screen's resolution.
double GisSpinConvert(int from, int to, double v);

// The state of a spin edit and the rules between its text and its value.
class TGIS_SpinEditLogic {
 public:
  explicit TGIS_SpinEditLogic(int ppi = 96) : PPI(ppi > 0 ? ppi : 96) {}

  TGIS_SpinEditMode Mode = spinVALUE;
  double Increment = 0;  // the arrows' step; 0: no arrows
  int Precision = 0;     // decimals shown
  double MinVal = 0;     // limits, both inclusive
  double MaxVal = 100;
  double Value = 0;      // in units mode in twips
  int DisplayUnit = spinUnitPoints;  // the unit the units mode writes
  // The value of the text last read (NaN when the text held none).
  double LastParsed = 0;
  int PPI;

  // The text for X; stores X as the value (in units mode a negative X is a
  // size in pixels and is stored as its twips) and, in units mode, sets the
  // step and the decimals of the display unit.
  std::string FormatValue(double x);

  // Reads a text typed into the edit. True when it names a value within the
  // limits: then that value is stored as by FormatValue (in units mode with
  // the unit it names as the display unit). False leaves the state as it
  // was, apart from LastParsed.
  bool ReadText(std::string_view text);

  // LastParsed lies within MinVal..MaxVal.
  bool InRange() const { return LastParsed >= MinVal && LastParsed <= MaxVal; }

  // Whether a typed character may enter the text.
  bool KeyAllowed(char c) const;

  // The value one step up or down, snapped to a multiple of Increment and
  // held within the limits; none while there is no usable step.
  std::optional<double> Stepped(bool up) const;
};

class TGIS_SpinEdit : public QLineEdit {
 public:
  explicit TGIS_SpinEdit(QWidget* parent = nullptr);

  TGIS_SpinEditMode GetMode() const { return logic_.Mode; }
  void SetMode(TGIS_SpinEditMode mode) { logic_.Mode = mode; }
  double GetMinVal() const { return logic_.MinVal; }
  virtual void SetMinVal(double value);
  double GetMaxVal() const { return logic_.MaxVal; }
  virtual void SetMaxVal(double value);
  double GetValue() const { return logic_.Value; }
  virtual void SetValue(double value);
  int GetPrecision() const { return logic_.Precision; }
  virtual void SetPrecision(int value);
  double GetIncrement() const { return logic_.Increment; }
  virtual void SetIncrement(double value);
  // The text for X; stores X as the value (see TGIS_SpinEditLogic).
  virtual std::string FormatValue(double x);

  // True before the window exists; afterwards whether the last text read
  // names a value within the limits, which also sets the text colour (the
  // window text colour, or red when not).
  bool IsValid();

  // The display unit of the units mode (TGIS_SpinUnit).
  int DisplayUnit() const { return logic_.DisplayUnit; }
  // The up-down button pair, shown while Increment is not 0.
  QWidget* UpDown() const { return upDown_; }

  // Fired after every change of the text.
  std::function<void(TGIS_SpinEdit* sender)> OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TextChanged();
  void Step(bool up);
  void PlaceUpDown();
  void SyncUpDown();
  void ShowValidity(bool valid);

  TGIS_SpinEditLogic logic_;
  QWidget* upDown_ = nullptr;
  QToolButton* upButton_ = nullptr;
  QToolButton* downButton_ = nullptr;
  bool settingValue_ = false;
};

class TGIS_StringGrid : public QTableWidget {
 public:
  explicit TGIS_StringGrid(QWidget* parent = nullptr);

  // Removes the row; nothing for a row that does not exist.
  void DeleteRow(int row);
  // Closes the cell editor, keeping what was typed in the cell.
  void HideEditor();

  // Fired whenever a column changes its width.
  std::function<void(TGIS_StringGrid* sender)> OnColWidthsChanged;

 protected:
  virtual void ColWidthsChanged();
};
