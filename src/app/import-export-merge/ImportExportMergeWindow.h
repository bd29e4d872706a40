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
#include <cstdint>
#include <functional>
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
class TEscWatch;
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
// 1 and at most 254 wide; number fields as wide as every value the export
// stores as a number, a text the engine reads as one included, with the most
// decimals any such value shows, within dBASE's 20 characters).
TFieldListResult WorksheetFieldList(const TWorksheet& sheet, std::size_t firstDataRow);

// The number the export stores for a cell of a number field, as the text
// the table engine reads it from: a number cell's text, or a text cleaned as
// the engine reads numbers ("$1,234.50" gives "1234.50", "250,000+" gives
// "250000"). Empty when the cell holds no number (empty, or a census marker
// such as "(X)", "-", "**" or "N"): the export leaves that field blank.
std::string StoredNumberText(const TWorkbookCell& cell);

// One row as a line of the delimited text the table engine appends: texts
// quoted with inner quotes doubled, numbers bare, in the engine's 8-bit text
// (line breaks and end-of-file marks inside a text become blanks). No line end.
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
  void SelectWorkbookClick();  // "Select" beside "XLS"
  void OpenWorkbookClick();    // "&Open": load the workbook
  void ClearWorksheetClick();  // "Clear"
  void NormalHeightClick();
  void ExpandHeightClick();
  void ExportClick();     // "Export"
  void SelectDb1Click();  // "Select" of the DB1 column: the DB1 path
  void SelectDb2Click();  // "Select" of the DB2 column: the DB2 path

  // ---- Merging (TableMerge.cpp) ----
  void MergeClick();            // "Merge DB1 &&  DB2"
  void SelectDb1FieldsClick();  // "Select DB1 Fields"
  void SelectDb2FieldsClick();  // "Select DB2 Fields"
  void LoadDb1Click();          // "Load" of the DB1 column
  void LoadDb2Click();          // "Load" of the DB2 column

  // ---- Controls ----
  // Column 1: the field list
  QPlainTextEdit* FieldListMemo = nullptr;
  // Column 2: the worksheet
  QLineEdit* WorkbookPathEdit = nullptr;
  QPushButton* SelectWorkbookButton = nullptr;
  QPushButton* OpenWorkbookButton = nullptr;
  QPushButton* ClearWorksheetButton = nullptr;
  QPushButton* CloseWorkbookButton = nullptr;
  QCheckBox* RemoveMoeCheckBox = nullptr;
  QRadioButton* NormalHeightRadioButton = nullptr;
  QRadioButton* ExpandHeightRadioButton = nullptr;
  QLineEdit* ExpandHeightEdit = nullptr;
  QCheckBox* AllowOverwriteCheckBox = nullptr;
  QSpinBox* StartRowSpinBox = nullptr;
  QPushButton* ExportButton = nullptr;
  QTableWidget* WorksheetGrid = nullptr;
  QTableWidget* WorksheetCopyGrid = nullptr;
  QStatusBar* WorksheetStatusBar = nullptr;
  // Column 3: DB1
  QLineEdit* Db1PathEdit = nullptr;
  QPushButton* LoadDb1Button = nullptr;
  QPushButton* OpenDb1Button = nullptr;
  QPushButton* CloseDb1Button = nullptr;
  QPushButton* SelectDb1Button = nullptr;
  QPushButton* SelectDb1FieldsButton = nullptr;
  QLineEdit* Db1MergeKeyEdit = nullptr;
  QTableView* Db1Grid = nullptr;
  QStatusBar* Db1StatusBar = nullptr;
  // Column 4: DB2
  QLineEdit* Db2PathEdit = nullptr;
  QPushButton* LoadDb2Button = nullptr;
  QPushButton* OpenDb2Button = nullptr;
  QPushButton* CloseDb2Button = nullptr;
  QPushButton* SelectDb2Button = nullptr;
  QPushButton* SelectDb2FieldsButton = nullptr;
  QLineEdit* Db2MergeKeyEdit = nullptr;
  QPushButton* MergeButton = nullptr;
  QTableView* Db2Grid = nullptr;
  QStatusBar* Db2StatusBar = nullptr;

  // Tables: exclusive, OEM text, deleted records shown, production index
  // created when missing.
  std::unique_ptr<TTableComponent> dbf1;
  std::unique_ptr<TTableComponent> dbf2;
  // The grids' models; attach and detach them around a table's reopening.
  std::unique_ptr<TDataSetModel> Db1DataSource;
  std::unique_ptr<TDataSetModel> Db2DataSource;

  FileDialogRequest OpenWorkbookDialog;
  FileDialogRequest SaveTableDialog;

  // The worksheet the grid shows, cell texts as loaded.
  const TWorksheet& Worksheet() const { return sheet_; }

  // The user's stop of the run under way (a workbook read, an export, a
  // sample load, a merge), for its length: Esc on the window sets it at
  // once; the window's close request sets it too, and the window closes once
  // the run has stopped. Poll lets pending events run, at most every 100 ms
  // by the platform's clock (the user's other clicks and keys wait for the
  // run's end: a load or an export started now would change a table under
  // it), and tells whether the run is to stop.
  class TRunStop {
   public:
    // Raised by a run to leave where it stops.
    struct EStopped {};
    explicit TRunStop(TImportExportMergeWindow& window);
    ~TRunStop();
    TRunStop(const TRunStop&) = delete;
    TRunStop& operator=(const TRunStop&) = delete;
    bool Poll();
    // What a run's wait for another program writing its table asks between
    // its tries (TFileSetWrite::Hold, the engine's waits): Poll, so that
    // the window repaints and Esc or the close request ends the wait at
    // once, the table as it was.
    std::function<bool()> Wait() {
      return [this] { return Poll(); };
    }

   private:
    TImportExportMergeWindow& window_;
    bool stop_ = false;
    std::unique_ptr<TEscWatch> watch_;
    bool polled_ = false;
    std::uint64_t lastPoll_ = 0;
  };

 protected:
  void showEvent(QShowEvent* event) override;
  // Every way of closing the window ends here (FormClose).
  void done(int result) override;

 private:
  void BuildFieldListColumn(QWidget* column);
  void BuildWorksheetColumn(QWidget* column);
  void BuildDb1Column(QWidget* column);
  void BuildDb2Column(QWidget* column);
  void ShowWorksheet();
  void CloseDb1();

  TWorksheet sheet_;
  // Set while a load, an export or a merge runs: its progress lets pending
  // events run (the user's clicks and keys wait for its end), and a close of
  // the window among them must not take the tables from under it.
  bool busy_ = false;
  // While a run that can be stopped runs: its stop, which a close request
  // sets, and whether the window closes once the run has stopped.
  bool* runStop_ = nullptr;
  bool closeAfterRun_ = false;
  // Marks a run of the window's work for its length.
  class TBusyScope {
   public:
    explicit TBusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    ~TBusyScope() { busy_ = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

   private:
    bool& busy_;
  };
};

// The window opened last by Tools, Import-Export-Merge (nullptr before).
extern TImportExportMergeWindow* ImportExportMergeWindow;
