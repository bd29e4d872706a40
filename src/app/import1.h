#pragma once
// Tools, Import-Export-Merge: a census worksheet loaded into a grid, written
// to a new dBASE table (DB1), and DB1's chosen fields merged into a second
// table (DB2) on a key. The window `Timport1f` lives as long as the program;
// `import1f` is the shared reference through which the field chooser reaches
// its tables.
//
// Loading and exporting are in import1.cpp; the merge, the sample loads and
// the field choice buttons in import1_merge.cpp; the field chooser in
// DualList.cpp.
#include <QDialog>

#include <memory>
#include <string>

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
class TQdDbf;

class Timport1f : public QDialog {
 public:
  explicit Timport1f(QWidget* owner);
  ~Timport1f() override;

  // ---- Loading and exporting (import1.cpp) ----
  void FormActivate();
  void FormClose();
  void Button3Click();   // "Select" beside "XLS"
  void Button1Click();   // "&Open": load the workbook
  void Button14Click();  // "Clear"
  void RadioButton1Click();
  void RadioButton2Click();
  void Button2Click();  // "Export"
  void Button4Click();  // "Select" of the DB1 and DB2 columns

  // ---- Merging (import1_merge.cpp) ----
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
  std::unique_ptr<TQdDbf> dbf1;
  std::unique_ptr<TQdDbf> dbf2;
  // The grids' models; attach and detach them around a table's reopening.
  std::unique_ptr<TDataSetModel> DataSource1;
  std::unique_ptr<TDataSetModel> DataSource2;
};

// The window opened last by Tools, Import-Export-Merge (nullptr before).
extern Timport1f* import1f;
