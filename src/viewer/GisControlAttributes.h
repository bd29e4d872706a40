#pragma once
// The attribute panel: the attributes of one shape as a two-column grid
// (field name, value) under a header row with the shape's uid. The values are
// edited in the grid with a type check per field (a value that does not fit
// its field is drawn red and keeps OK disabled), stored into the shape with OK
// or Enter, and dropped with Cancel or Esc. When restructuring is allowed, a
// right click on a field name offers adding, modifying and deleting fields of
// the shape's layer through TGIS_ControlAttributesFrm.
//
// A layer that cannot save its data (a kind without a writer) takes no
// edits: its cells do not open, OK and Cancel are not shown, and an attempt
// to edit a value or the fields is refused with a message that says why, so
// nothing claims a change that the next reading of the map would drop.
//
// Storing is all or nothing: every row is checked first and, when one does
// not fit, nothing is stored and a message box names each row that failed;
// should the shape still refuse a value, the values stored before it are put
// back. So a record is never left half changed.
//
// The rules (which rows are listed, whether a value fits its field, storing)
// are the widget-free functions below, which tests drive without a window.
#include <QFrame>
#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GisControlLegendBMP.h"  // TGIS_HelpEvent

class QMenu;
class QAction;
class QPushButton;
class QKeyEvent;
class QPainter;
class TGIS_StringGrid;
class TGIS_LayerVector;
class TGIS_Shape;

// One row of the grid: the field's current name and its value as text.
struct TGIS_AttributeRow {
  std::string Name;
  std::string Value;
};

// The most bytes a text field can hold in the attribute file.
inline constexpr int GIS_ATTRIBUTE_MAX_TEXT = 254;

// Why Text cannot be stored into the field Name of Layer, as a short
// sentence; empty when it can. A name that is no field of the layer and a
// text that is empty once trimmed always can. By the field's type: string
// fits the attribute file (at most 254 bytes in the layer's code page);
// number parses as a number, has no fractional part when the field has no
// decimals, and its whole part fits the field's width; float parses as a
// finite number; boolean starts with one of 0, 1, F, N, T, Y (either case);
// date reads as a date in the regional picture with a year the file can hold.
std::string GisAttributeValueProblem(const TGIS_LayerVector* layer, const std::string& name,
                                     const std::string& text);
inline bool GisAttributeValueValid(const TGIS_LayerVector* layer, const std::string& name, const std::string& text) {
  return GisAttributeValueProblem(layer, name, text).empty();
}

// The rows the grid lists for Shape: the layer's fields in index order
// (deleted, excluded and hidden ones left out), each with its pending name
// and its value as text (with AllowNull the value as the shape holds it, else
// the type's default in place of an empty one; Null shows as empty text).
// The header row (uid) is not among them.
std::vector<TGIS_AttributeRow> GisAttributeRows(TGIS_Shape* shape, bool allowNull);

// Stores the rows into Shape, all or nothing. Returns one line "NAME: why"
// per row that cannot be stored; when there is any, the shape (its values,
// its modified flags) and its layer's field widths are as they were.
std::vector<std::string> GisStoreAttributes(TGIS_Shape* shape, const std::vector<TGIS_AttributeRow>& rows);

class TGIS_ControlAttributes : public QFrame {
 public:
  explicit TGIS_ControlAttributes(QWidget* parent = nullptr);
  ~TGIS_ControlAttributes() override;

  // ---- Properties ----
  bool GetReadOnly() const { return readOnly_; }
  // Closes the cell editor and switches the grid's editing off or on.
  void SetReadOnly(bool value);
  // True (from the start): a value the shape lacks (Null, a number left
  // blank) shows as an empty cell. False: as its type's default (0, False).
  bool GetAllowNull() const { return allowNull_; }
  void SetAllowNull(bool value) { allowNull_ = value; }
  bool GetAllowRestructure() const { return allowRestructure_; }
  void SetAllowRestructure(bool value) { allowRestructure_ = value; }
  QColor GetColorHeader() const { return colorHeader_; }
  void SetColorHeader(const QColor& value);
  QColor GetColorGrid() const { return colorGrid_; }
  void SetColorGrid(const QColor& value);
  // F1 in the grid and the Help button of the field dialog.
  TGIS_HelpEvent OnHelp;

  // ---- Operations ----
  // Null clears the control. Otherwise the control shows the editable
  // version of the shape (the layer's in-memory copy) and its layer.
  void ShowShape(TGIS_Shape* shape);
  // The shape shown (null when none). A shape the layer dropped since it was
  // shown (its data was saved or reverted) is looked up again by its uid.
  TGIS_Shape* Shape();
  TGIS_LayerVector* Layer() const { return layer_; }
  // Whether the row's value fits its field (a row of no field, or an empty
  // value, does); never without a shape.
  bool ValidateRow(int row);

  // ---- Handlers (overridable, in the order the grid and buttons use them) ----
  virtual void GridKeyDown(QKeyEvent& event);
  // Right button on the grid: remembers the field under the point and opens
  // the field menu there. Point in the grid's viewport.
  virtual void GridMouseDown(Qt::MouseButton button, const QPoint& point);
  // Whether the cell may be selected (and edited).
  virtual bool SelectCell(int col, int row);
  virtual void ColWidthsChanged();
  virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect, bool focused);
  // After every edit of a cell's text.
  virtual void SetEditText(int col, int row);
  // Stores the grid's values into the shape (OK, Enter).
  virtual void Save();
  // Reloads the grid from the shape, dropping unsaved edits (Cancel, Esc).
  virtual void Fill();
  virtual void HelpClick();
  // The field commands; an error of the layer (AddField, ModifyField,
  // DeleteField) propagates and leaves the grid as it was.
  virtual void AddFieldClick();
  virtual void ModifyFieldClick();
  virtual void DeleteFieldClick();

  // The name of the field under the last right click (empty when none).
  const std::string& MenuFieldName() const { return menuField_; }

  // ---- Children ----
  TGIS_StringGrid* Grid() const { return grid_; }
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QMenu* mnuField = nullptr;
  QAction* mnuAdd = nullptr;
  QAction* mnuModify = nullptr;
  QAction* mnuDelete = nullptr;

  // Places the grid and the buttons (run on every resize and change).
  void DoLayout();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CellDelegate;
  friend class CellDelegate;

  std::vector<TGIS_AttributeRow> GridRows() const;
  std::string CellText(int row, int col) const;
  void SetCell(int row, int col, const std::string& text);
  // The grid's editing on or off as ReadOnly says.
  void ApplyEditTriggers();
  void ApplyCellFlags();
  bool AllRowsValid();
  // The shown layer can save an edit (true without a shape).
  bool TakesEdits() const;
  // When the shown layer takes no edits: tells the user why the edit just
  // tried is not taken, and true.
  bool RefusesEdit();
  // A menu command; an error it raises (the layer refusing the change)
  // reaches the user in a message box instead of unwinding through Qt.
  void RunMenuCommand(void (TGIS_ControlAttributes::*command)());

  TGIS_StringGrid* grid_ = nullptr;
  TGIS_Shape* shape_ = nullptr;
  TGIS_LayerVector* layer_ = nullptr;
  std::int32_t uid_ = 0;
  std::string menuField_;
  bool readOnly_ = false;
  // A number left blank has no value; showing its type's default would make
  // it one (a county without data reading 0).
  bool allowNull_ = true;
  bool allowRestructure_ = true;
  QColor colorHeader_;
  QColor colorGrid_;
  bool filling_ = false;
  // What Fill showed (the rows Save compares with) and the text of the cell
  // being typed into (row -1: none), which counts before it is committed.
  std::vector<TGIS_AttributeRow> shown_;
  std::pair<int, std::string> editing_{-1, std::string()};
};
