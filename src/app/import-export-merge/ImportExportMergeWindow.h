#pragma once
// Tools, Import-Export-Merge: a census worksheet loaded into a grid, written
// to a new dBASE table (DB1), and DB1's chosen fields merged into a second
// table (DB2) on a key. The window `TImportExportMergeWindow` lives as long
// as the program; `ImportExportMergeWindow` is the shared reference through
// which the field chooser reaches its tables.
//
// Loading and exporting are in ImportExportMergeWindow.cpp; the merge, the
// sample loads and the field choice buttons in TableMerge.cpp; the field
// chooser in FieldChooser.cpp.
#include <QDialog>
#include <QStyledItemDelegate>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Workbook.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTableView;
class QTableWidget;
class TDataSetModel;
class TTableComponent;

// ---- What the window does, as functions the tests drive directly ----

// Drops every column whose first-row text contains "_MOE" (margin of error).
void RemoveMoeColumns(TWorksheet& sheet);

// One line of a field list: "NAME,C,14,0".
struct TFieldListResult {
  std::vector<std::string> Lines;
  // One text per value that no dBASE field can hold as it stands (too long
  // for a character field, too many digits for a number field), and one per
  // character column holding characters the table's code page lacks.
  std::vector<std::string> NotFitting;
};
// The field list of a worksheet: one line per column, the name from row 0
// ("." removed, "_EST" -> "E", "_MOE" -> "M"); the first four columns are
// character fields, the others number fields. Each field is as wide as the
// widest value of the rows from firstDataRow on (character fields at least
// 1 and at most 254 wide; number fields with the most decimals any value
// shows, within dBASE's 20 characters).
TFieldListResult WorksheetFieldList(const TWorksheet& sheet, std::size_t firstDataRow);

// One row as a line of the delimited text the table engine appends: texts
// quoted with inner quotes doubled, numbers bare, in the engine's 8-bit text
// (line breaks inside a text become blanks). No line end.
std::string DelimitedRow(const std::vector<TWorkbookCell>& row);

// The text a worksheet grid shows for a number cell ("%.2f").
std::string GridNumberText(const std::string& text);

// The worksheet grid's cells: a number cell is shown with two decimals
// ("%.2f", without the process locale); its text stays as loaded.
class TWorksheetGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The role that marks a number cell.
  static constexpr int NumberRole = Qt::UserRole + 1;
  QString DisplayedText(const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The default paths of the window's three path boxes: the user's "orvane"
// folder and the sample file names.
std::string DefaultWorkbookPath();
std::string DefaultDb1Path();
std::string DefaultDb2Path();

class TImportExportMergeWindow : public QDialog {
 public:
  explicit TImportExportMergeWindow(QWidget* owner);
  ~TImportExportMergeWindow() override;

  // ---- Loading and exporting (ImportExportMergeWindow.cpp) ----
  void FormActivate();
  void FormClose();
  void Button3Click();   // "Select" beside "XLS"
  void Button1Click();   // "&Open": load the workbook
  void Button14Click();  // "Clear"
  void RadioButton1Click();
  void RadioButton2Click();
  void Button2Click();  // "Export"
  void Button4Click();  // "Select" of the DB1 column: the DB1 path
  void Button6Click();  // "Select" of the DB2 column: the DB2 path

  // ---- Merging (TableMerge.cpp) ----
  void Button5Click();   // "Merge DB1 &&  DB2"
  void Button7Click();   // "Select DB1 Fields"
  void Button8Click();   // "Select DB2 Fields"
  void Button15Click();  // "Load" of the DB1 column
  void Button16Click();  // "Load" of the DB2 column

  // ---- Controls ----
  // Column 1
  QPlainTextEdit* Memo1 = nullptr;
  // Column 2
  QLineEdit* edit1 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button14 = nullptr;
  QPushButton* Button13 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QSpinBox* AdvSpinEdit1 = nullptr;
  QPushButton* Button2 = nullptr;
  QTableWidget* Grid1 = nullptr;
  QTableWidget* grid2 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // Column 3
  QLineEdit* edit2 = nullptr;
  QPushButton* Button15 = nullptr;
  QPushButton* Button9 = nullptr;
  QPushButton* Button10 = nullptr;
  QPushButton* Button4 = nullptr;
  QPushButton* Button7 = nullptr;
  QLineEdit* key1edit = nullptr;
  QTableView* DBAdvGrid1 = nullptr;
  QStatusBar* StatusBar2 = nullptr;
  // Column 4
  QLineEdit* edit3 = nullptr;
  QPushButton* Button16 = nullptr;
  QPushButton* Button11 = nullptr;
  QPushButton* Button12 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button8 = nullptr;
  QLineEdit* key2edit = nullptr;
  QPushButton* Button5 = nullptr;
  QTableView* DBAdvGrid2 = nullptr;
  QStatusBar* StatusBar4 = nullptr;

  // Tables: exclusive, OEM text, deleted records shown, production index
  // created when missing.
  std::unique_ptr<TTableComponent> dbf1;
  std::unique_ptr<TTableComponent> dbf2;
  // The grids' models; attach and detach them around a table's reopening.
  std::unique_ptr<TDataSetModel> DataSource1;
  std::unique_ptr<TDataSetModel> DataSource2;

  FileDialogRequest OpenDialog1;
  FileDialogRequest SaveDialog1;

  // The worksheet the grid shows, cell texts as loaded.
  const TWorksheet& Worksheet() const { return sheet_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing the window ends here (FormClose).
  void done(int result) override;

 private:
  void BuildColumn1(QWidget* column);
  void BuildColumn2(QWidget* column);
  void BuildColumn3(QWidget* column);
  void BuildColumn4(QWidget* column);
  void ShowWorksheet();
  void CloseDb1();

  TWorksheet sheet_;
  // Set while a load or an export runs: the engine's progress window lets
  // pending clicks through, and none may start another run or close the
  // tables under it.
  bool busy_ = false;
};

// The window opened last by Tools, Import-Export-Merge (nullptr before).
extern TImportExportMergeWindow* ImportExportMergeWindow;
