// The Import-Export-Merge window: its controls, loading a workbook into the
// grid with its field list, and exporting the grid to a dBASE table (over
// an existing one, with its mode and owner; refused where it is read-only).
// The written tables are read back with python3-dbfread and ogrinfo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/AppTestUtil.h"
#include "DataSetModel.h"
#include "EngineWindows.h"
#include "EngineWindowsQt.h"
#include "FileSetLock.h"
#include "GisLayerSHP.h"
#include "PlatformFile.h"
#include "QtModal.h"
#include "common/FileOwners.h"
#include "common/FolderPicture.h"
#include "common/FileStops.h"
#include "common/LinksAtWorkFiles.h"
#include "common/PlantedLinks.h"
#include "common/Shell.h"
#include "common/SwappedWorkFiles.h"
#include "app/import-export-merge/RunStopTestUtil.h"
#include "Workbook.h"
#include "main-window/MainWindow.h"
#include "import-export-merge/ImportExportMergeWindow.h"
#include "datasets/TableComponent.h"

namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using orvane_test::AppendingWindow;
using orvane_test::Quote;
using orvane_test::ReadFile;
using orvane_test::RunCommand;
using orvane_test::StopBy;
using orvane_test::StopName;
using orvane_test::StopOnceRunning;

constexpr const char* kPython = "/usr/bin/python3";

std::string Fixture() { return std::string(ORVANE_FIXTURES_DIR) + "/workbook/census_two_headers.xls"; }

std::vector<std::string> MemoLines(const TImportExportMergeWindow& f) {
  std::vector<std::string> lines;
  for (const QString& line : f.FieldListMemo->toPlainText().split('\n', Qt::SkipEmptyParts))
    lines.push_back(line.toStdString());
  return lines;
}

// The fields and records of a table as python3-dbfread reads them: one line
// per field "NAME TYPE LENGTH DECIMALS", then one line per record with its
// values in field order, separated by "|".
std::string DbfRead(const std::string& path) {
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
      "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
      "for r in t: print('|'.join(str(v) for v in r.values()))\n";
  return RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(path) + " 2>&1");
}

bool HaveDbfRead() { return RunCommand(std::string(kPython) + " -c 'import dbfread; print(1)' 2>/dev/null") == "1\n"; }
bool HaveOgrInfo() { return !RunCommand("command -v ogrinfo").empty(); }

const std::vector<std::string> kFieldsWithoutMoe = {
    "GEO_ID,C,20,0",   "GEO_ID2,C,11,0",  "SUMLEVEL,C,3,0", "GEO_NAME,C,51,0",
    "HC01E_VC01,N,5,0", "HC02E_VC02,N,5,2", "HD01VD01,N,5,0",
};

class ImportExportMergeTest : public orvane_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WorkFolder = ProgramFolder();
    form_ = std::make_unique<TImportExportMergeWindow>(nullptr);
    form_->WorkbookPathEdit->setText(QString::fromStdString(Fixture()));
    form_->Db1PathEdit->setText(QString::fromStdString(Db1()));
  }
  void TearDown() override {
    form_.reset();
    WorkFolder.clear();
    AppTest::TearDown();
  }
  std::string Db1() const { return dir_ / "census.dbf"; }
  TImportExportMergeWindow& f() { return *form_; }
  void Load() {
    f().OpenWorkbookButton->click();
    ASSERT_TRUE(f().ExportButton->isEnabled());
  }
  void Export() { f().ExportButton->click(); }

  std::unique_ptr<TImportExportMergeWindow> form_;
};

}  // namespace

TEST_F(ImportExportMergeTest, ControlsStartAsTheWindowDescribesThem) {
  TImportExportMergeWindow form(nullptr);
  EXPECT_EQ(form.windowTitle(), "Import-Export-Merge");
  EXPECT_EQ(form.size(), QSize(924, 501));
  struct Caption {
    QAbstractButton* button;
    const char* text;
    bool enabled;
  };
  const Caption captions[] = {
      {form.SelectWorkbookButton, "Select", true},
      {form.OpenWorkbookButton, "&Open", true},
      {form.ClearWorksheetButton, "Clear", true},
      {form.CloseWorkbookButton, "Close", false},
      {form.RemoveMoeCheckBox, "Remove MOE", true},
      {form.NormalHeightRadioButton, "Normal", true},
      {form.ExpandHeightRadioButton, "Expand", true},
      {form.AllowOverwriteCheckBox, "Allow Overwrite", true},
      {form.ExportButton, "Export", false},
      {form.LoadDb1Button, "Load", true},
      {form.OpenDb1Button, "Open", false},
      {form.CloseDb1Button, "Close", false},
      {form.SelectDb1Button, "Select", true},
      {form.SelectDb1FieldsButton, "Select DB1 Fields", false},
      {form.LoadDb2Button, "Load", true},
      {form.OpenDb2Button, "Open", false},
      {form.CloseDb2Button, "Close", false},
      {form.SelectDb2Button, "Select", true},
      {form.SelectDb2FieldsButton, "Select DB2 Fields", false},
      {form.MergeButton, "Merge DB1 &&  DB2", false},
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(c.button, nullptr);
    EXPECT_EQ(c.button->text(), c.text);
    EXPECT_EQ(c.button->isEnabled(), c.enabled);
  }
  EXPECT_TRUE(form.RemoveMoeCheckBox->isChecked());
  EXPECT_TRUE(form.AllowOverwriteCheckBox->isChecked());
  EXPECT_TRUE(form.NormalHeightRadioButton->isChecked());
  EXPECT_EQ(form.ExpandHeightEdit->text(), "100");
  EXPECT_EQ(form.StartRowSpinBox->value(), 2);
  EXPECT_EQ(form.StartRowSpinBox->toolTip(), "zero-based");
  EXPECT_EQ(form.Db1MergeKeyEdit->text(), "geo_id2");
  EXPECT_EQ(form.Db2MergeKeyEdit->text(), "ctidfp00");
  const QString home = QDir::homePath() + "/orvane/";
  EXPECT_EQ(form.WorkbookPathEdit->text(), home + "qt_dec_2000_sf1_u_data1.xls");
  EXPECT_EQ(form.Db1PathEdit->text(), home + "tempfile.dbf");
  EXPECT_EQ(form.Db2PathEdit->text(), home + "tl_2009_51510_tract00.dbf");
  EXPECT_TRUE(form.FieldListMemo->toPlainText().isEmpty());
  EXPECT_TRUE(form.WorksheetGrid->isHidden());
  EXPECT_TRUE(form.WorksheetCopyGrid->isHidden());
  EXPECT_EQ(form.Db1Grid->model(), static_cast<QAbstractItemModel*>(form.Db1DataSource.get()));
  EXPECT_EQ(form.Db2Grid->model(), static_cast<QAbstractItemModel*>(form.Db2DataSource.get()));
  EXPECT_TRUE(form.dbf1->Exclusive);
  EXPECT_TRUE(form.dbf2->Exclusive);
}

TEST_F(ImportExportMergeTest, ShowingTheWindowResetsTheChoiceAndTheButtons) {
  Db1FieldsChosen = Db2FieldsChosen = true;
  Db1FieldList = {"A"};
  Db2FieldList = {"B"};
  f().ExportButton->setEnabled(true);
  f().MergeButton->setEnabled(true);
  TScopedModalHook hook([](QDialog& d) { d.reject(); });
  RunModal(f());
  EXPECT_FALSE(Db1FieldsChosen);
  EXPECT_FALSE(Db2FieldsChosen);
  EXPECT_TRUE(Db1FieldList.empty());
  EXPECT_TRUE(Db2FieldList.empty());
  EXPECT_FALSE(f().ExportButton->isEnabled());
  EXPECT_FALSE(f().MergeButton->isEnabled());
  EXPECT_EQ(f().NormalHeightRadioButton->pos(), QPoint(6, 14));
  EXPECT_EQ(f().ExpandHeightRadioButton->pos(), QPoint(6, 28));
}

TEST_F(ImportExportMergeTest, ToolsCommandOpensTheWindowOwnedByTheMainWindow) {
  TMainWindow main;
  TImportExportMergeWindow* shown = nullptr;
  {
    TScopedModalHook hook([&](QDialog& d) {
      shown = dynamic_cast<TImportExportMergeWindow*>(&d);
      d.reject();
    });
    main.ImportExportMergeItem->trigger();
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(ImportExportMergeWindow, shown);
  EXPECT_EQ(shown->parent(), &main);  // kept after closing, freed with the main window
}

TEST_F(ImportExportMergeTest, LoadingBuildsTheFieldListFromAllDataRows) {
  Load();
  EXPECT_EQ(MemoLines(f()), kFieldsWithoutMoe);
  EXPECT_FALSE(f().WorksheetGrid->isHidden());
  EXPECT_EQ(f().WorksheetGrid->rowCount(), 5);
  EXPECT_EQ(f().WorksheetGrid->columnCount(), 7);
  EXPECT_EQ(f().WorksheetGrid->columnWidth(3), 64);
  EXPECT_EQ(f().WorksheetStatusBar->currentMessage(), " Rows: 5");
  EXPECT_EQ(f().FieldListMemo->textCursor().position(), 0);
  EXPECT_FALSE(f().FieldListMemo->textCursor().hasSelection());
  // Numbers show two decimals; the cell keeps the loaded text.
  const auto* delegate = dynamic_cast<TWorksheetGridDelegate*>(f().WorksheetGrid->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  const QModelIndex decimal = f().WorksheetGrid->model()->index(3, 5);
  EXPECT_EQ(f().WorksheetGrid->item(3, 5)->text(), "3.25");
  EXPECT_EQ(delegate->DisplayedText(decimal), "3.25");
  EXPECT_EQ(delegate->DisplayedText(f().WorksheetGrid->model()->index(2, 5)), "12.50");
  EXPECT_EQ(delegate->DisplayedText(f().WorksheetGrid->model()->index(2, 4)), "1234.00");
  EXPECT_EQ(delegate->DisplayedText(f().WorksheetGrid->model()->index(2, 1)), "72011950100");  // a text cell
  EXPECT_TRUE(responder_->messages.empty());
}

TEST_F(ImportExportMergeTest, RemoveMoeOffKeepsTheColumnWithItsName) {
  f().RemoveMoeCheckBox->setChecked(false);
  Load();
  std::vector<std::string> expected = kFieldsWithoutMoe;
  expected.insert(expected.begin() + 5, "HC01M_VC01,N,3,0");
  EXPECT_EQ(MemoLines(f()), expected);
}

TEST_F(ImportExportMergeTest, MissingWorkbookIsReportedAndNothingLoads) {
  const std::string path = dir_ / "none.xls";
  f().WorkbookPathEdit->setText(QString::fromStdString(path));
  f().OpenWorkbookButton->click();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Specified file not found: " + path);
  EXPECT_FALSE(f().ExportButton->isEnabled());
  EXPECT_TRUE(f().FieldListMemo->toPlainText().isEmpty());
}

TEST_F(ImportExportMergeTest, UnreadableWorkbookReachesTheDefaultHandler) {
  const std::string path = dir_.Write("notes.xls", "just text, no workbook\n");
  f().WorkbookPathEdit->setText(QString::fromStdString(path));
  f().OpenWorkbookButton->click();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find(path), std::string::npos) << responder_->messages[0].text;
  EXPECT_FALSE(f().ExportButton->isEnabled());
}

TEST_F(ImportExportMergeTest, ValuesThatCannotFitAreNamedAtLoading) {
  if (RunCommand(std::string(kPython) + " -c 'import openpyxl; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::string path = dir_ / "wide.xlsx";
  RunCommand(std::string(kPython) + " -c " +
             Quote("import openpyxl\nb = openpyxl.Workbook()\ns = b.active\n"
                   "s.append(['A', 'B', 'C', 'LONGTEXT', 'BIG'])\ns.append(['', '', '', '', ''])\n"
                   "s.append(['x', 'y', 'z', 'w' * 300, 123456789012345678901234])\nb.save('" + path + "')\n"));
  f().WorkbookPathEdit->setText(QString::fromStdString(path));
  Load();
  EXPECT_EQ(MemoLines(f())[3], "LONGTEXT,C,254,0");
  EXPECT_EQ(MemoLines(f())[4], "BIG,N,20,0");
  ASSERT_EQ(responder_->messages.size(), 1u);
  const std::string& text = responder_->messages[0].text;
  EXPECT_NE(text.find("LONGTEXT"), std::string::npos) << text;
  EXPECT_NE(text.find("BIG"), std::string::npos) << text;
}

TEST_F(ImportExportMergeTest, GridRowTwoHeight) {
  Load();
  struct Case {
    bool expand;
    const char* edit;
    int height;
  };
  const Case cases[] = {{true, "250", 250}, {true, "abc", 100}, {true, "12.5", 100},
                        {true, "900", 500}, {false, "250", 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    f().ExpandHeightEdit->setText(c.edit);
    (c.expand ? f().ExpandHeightRadioButton : f().NormalHeightRadioButton)->click();
    EXPECT_EQ(f().WorksheetGrid->rowHeight(1), c.height);
  }
}

TEST_F(ImportExportMergeTest, ClearEmptiesTheGridAndTheFieldList) {
  Load();
  f().ClearWorksheetButton->click();
  EXPECT_EQ(f().WorksheetGrid->rowCount(), 0);
  EXPECT_TRUE(f().FieldListMemo->toPlainText().isEmpty());
  EXPECT_EQ(f().Worksheet().RowCount(), 0u);
}

TEST_F(ImportExportMergeTest, SelectButtonsFillTheirOwnPathBoxes) {
  responder_->fileAnswers = {std::string("/data/book.xlsx"), std::string("/data/one.dbf"), std::string("/data/two.dbf"),
                             std::nullopt};
  f().SelectWorkbookButton->click();
  f().SelectDb1Button->click();
  f().SelectDb2Button->click();
  f().SelectDb2Button->click();  // cancelled: the box keeps its path
  EXPECT_EQ(f().WorkbookPathEdit->text(), "/data/book.xlsx");
  EXPECT_EQ(f().Db1PathEdit->text(), "/data/one.dbf");
  EXPECT_EQ(f().Db2PathEdit->text(), "/data/two.dbf");
  ASSERT_EQ(responder_->fileDialogs.size(), 4u);
  EXPECT_FALSE(responder_->fileDialogs[0].save);
  EXPECT_EQ(responder_->fileDialogs[0].fileName, "*.xls");
  EXPECT_TRUE(responder_->fileDialogs[1].save);
  EXPECT_EQ(responder_->fileDialogs[1].defaultExt, "DBF");
  EXPECT_EQ(responder_->fileDialogs[1].fileName, "*.dbf");
}

// The fixture's rows written by openpyxl: the same table from an .xlsx.
std::string MakeCensusXlsx(const std::string& path) {
  const std::string script =
      "import sys, openpyxl\n"
      "b = openpyxl.Workbook()\n"
      "s = b.active\n"
      "s.append(['GEO_ID', 'GEO_ID2', 'SUMLEVEL', 'GEO_NAME', 'HC01_EST_VC01', 'HC01_MOE_VC01', 'HC02_EST_VC02',"
      " 'HD01.VD01'])\n"
      "s.append(['Id', 'Id2', 'Summary level', 'Geography', 'Total; Estimate', 'Total; Margin of Error',"
      " 'Percent; Estimate', 'Total'])\n"
      "s.append(['1400000US72011950100', '72011950100', None, 'Census Tract 9501, A\\u00f1asco Municipio, Puerto Rico',"
      " 1234, 56, 12.5, 7])\n"
      "s.append(['1400000US72021030100', '72021030100', '140', 'Census Tract 301.02, Bayam\\u00f3n Municipio, Puerto"
      " Rico', 98765, 432, 3.25, 12345])\n"
      "s.append(['1400000US51510000100', '51510000100', '140', 'Tract \"Old Town\" 1', 42, 5, None, -17])\n"
      "b.save(sys.argv[1])\n"
      "print('ok')\n";
  return RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(path) + " 2>&1");
}

TEST_F(ImportExportMergeTest, ExportWritesTheTableThatDbfReadAndOgrInfoRead) {
  std::vector<std::string> workbooks = {Fixture()};
  if (RunCommand(std::string(kPython) + " -c 'import openpyxl; print(1)' 2>/dev/null") == "1\n") {
    const std::string xlsx = dir_ / "census.xlsx";
    ASSERT_EQ(MakeCensusXlsx(xlsx), "ok\n");
    workbooks.push_back(xlsx);
  }
  for (const std::string& workbook : workbooks) {
    SCOPED_TRACE(workbook);
    f().WorkbookPathEdit->setText(QString::fromStdString(workbook));
    Load();
    EXPECT_EQ(MemoLines(f()), kFieldsWithoutMoe);
    Export();
    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    ASSERT_TRUE(f().dbf1->Active());
    EXPECT_EQ(f().Db1StatusBar->currentMessage(), " DB1 Records: 3");
    EXPECT_TRUE(f().SelectDb1FieldsButton->isEnabled());
    EXPECT_TRUE(f().SelectDb2FieldsButton->isEnabled());
    EXPECT_EQ(f().WorksheetGrid->rowCount(), 5);  // the header rows are shown again
    EXPECT_EQ(f().WorksheetGrid->item(0, 0)->text(), "GEO_ID");
    EXPECT_EQ(f().Db1DataSource->rowCount(), 3);
    EXPECT_TRUE(std::filesystem::exists(WorkFolder + "$$def.txt"));
    EXPECT_TRUE(std::filesystem::exists(WorkFolder + "$$dat.txt"));

    // Other programs read the table once the window has let go of it.
    f().reject();
    ASSERT_FALSE(f().dbf1->Active());

    // The OEM table holds the accents in code page 437.
    const std::string bytes = ReadFile(Db1());
    EXPECT_NE(bytes.find("A\xA4" "asco"), std::string::npos);
    EXPECT_NE(bytes.find("Bayam\xA2n"), std::string::npos);

    if (HaveDbfRead()) {
      EXPECT_EQ(DbfRead(Db1()),
                "GEO_ID C 20 0\nGEO_ID2 C 11 0\nSUMLEVEL C 3 0\nGEO_NAME C 51 0\n"
                "HC01E_VC01 N 5 0\nHC02E_VC02 N 5 2\nHD01VD01 N 5 0\n"
                "1400000US72011950100|72011950100||Census Tract 9501, Añasco Municipio, Puerto Rico|1234|12.5|7\n"
                "1400000US72021030100|72021030100|140|Census Tract 301.02, Bayamón Municipio, Puerto "
                "Rico|98765|3.25|12345\n"
                "1400000US51510000100|51510000100|140|Tract \"Old Town\" 1|42|None|-17\n");
    }
    if (HaveOgrInfo()) {
      const std::string info = RunCommand("ogrinfo -ro -al " + Quote(Db1()) + " 2>&1");
      std::vector<std::string> expected = {
          "Feature Count: 3",         "GEO_ID: String (20.0)",        "GEO_NAME: String (51.0)",
          "HC01E_VC01: Integer (5.0)", "HC02E_VC02: Real (5.2)",       "HD01VD01: Integer (5.0)",
          "GEO_NAME (String) = Tract \"Old Town\" 1", "HC01E_VC01 (Integer) = 98765",
          "HC02E_VC02 (Real) = 3.25", "HD01VD01 (Integer) = -17"};
      // A table that names its code page in its header reads with its accents.
      if (bytes.size() > 29 && bytes[29] != 0) {
        expected.push_back("Census Tract 9501, Añasco Municipio, Puerto Rico");
        expected.push_back("Census Tract 301.02, Bayamón Municipio, Puerto Rico");
      }
      for (const std::string& line : expected)
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
  }
  if (!HaveDbfRead() || !HaveOgrInfo()) GTEST_SKIP() << "python3-dbfread or ogrinfo is not installed";
}

// A census worksheet leaves numbers out as empty cells and as markers
// ("(X)", "-", "**", "N"); none of them is a zero. Each leaves its number
// field blank (dbfread reads None, GDAL null) while real zeros stay 0, one
// message counts the marker cells per field, and a top-coded "250,000+" (a
// text the engine reads as 250000) widens its field of five-digit incomes.
TEST_F(ImportExportMergeTest, MissingNumbersStayBlankAndMarkersAreCounted) {
  if (!HaveDbfRead()) GTEST_SKIP() << "python3-dbfread is not installed";
  for (const char* ext : {".xlsx", ".xls"}) {
    SCOPED_TRACE(ext);
    responder_->messages.clear();
    const std::string workbook = std::string(ORVANE_FIXTURES_DIR) + "/workbook/census_markers_and_blanks" + ext;
    f().WorkbookPathEdit->setText(QString::fromStdString(workbook));
    Load();
    const std::vector<std::string> lines = MemoLines(f());
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
              (std::vector<std::string>{"RATE,N,5,2", "POP,N,5,0", "PCT,N,3,1", "MEDINC,N,6,0", "NOTE,N,1,0"}));
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;

    Export();
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text,
              "5 cells of number fields hold a text but no number; the table leaves them blank:\n"
              "RATE: 1 (\"(X)\")\nPOP: 1 (\"-\")\nPCT: 2 (\"**\", \"N\")\nMEDINC: 1 (\"N\")");
    EXPECT_EQ(responder_->messages[0].icon, MsgIcon::Information);
    f().FormClose();

    const std::string read = DbfRead(Db1());
    const std::string rows = read.substr(read.find("0500000US"));
    EXPECT_EQ(rows,
              "0500000US37005|37005|050|Alleghany County|None|None|None|None|None\n"
              "0500000US37171|37171|050|Surry County|0.0|0|0.0|41250|None\n"
              "0500000US37009|37009|050|Ashe County|12.34|27281|1.5|250000|None\n"
              "0500000US37193|37193|050|Wilkes County|None|None|None|None|None\n"
              "0500000US37197|37197|050|Yadkin County|1.5|38406|None|52314|None\n");
    if (HaveOgrInfo()) {
      const std::string info = RunCommand("ogrinfo -ro -q -sql " +
                                          Quote("SELECT COUNT(RATE), COUNT(POP), COUNT(PCT), COUNT(MEDINC), "
                                                "COUNT(NOTE) FROM census") +
                                          " " + Quote(Db1()) + " 2>&1");
      for (const char* line : {"COUNT_RATE (Integer) = 3", "COUNT_POP (Integer) = 3", "COUNT_PCT (Integer) = 2",
                               "COUNT_MEDINC (Integer) = 3", "COUNT_NOTE (Integer) = 0"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    }
  }
}

TEST_F(ImportExportMergeTest, StartRowSetsTheFirstExportedRow) {
  struct Case {
    int startRow;
    int records;
    const char* firstGeoId;
    int blanked;
  };
  // The header rows' texts in number fields hold no number: left blank, and counted.
  const Case cases[] = {{0, 5, "GEO_ID", 6}, {1, 4, "Id", 3}, {2, 3, "1400000US72011950100", 0}, {5, 0, "", 0}};
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startRow);
    responder_->messages.clear();
    f().StartRowSpinBox->setValue(c.startRow);
    Export();
    if (c.blanked == 0) {
      EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    } else {
      ASSERT_EQ(responder_->messages.size(), 1u);
      EXPECT_EQ(responder_->messages[0].text.rfind(std::to_string(c.blanked) + " cells of number fields", 0), 0u)
          << responder_->messages[0].text;
    }
    ASSERT_TRUE(f().dbf1->Active());
    EXPECT_EQ(f().dbf1->RecCount(), c.records);
    EXPECT_EQ(f().Db1StatusBar->currentMessage(), QString(" DB1 Records: %1").arg(c.records));
    if (c.records > 0) {
      EXPECT_EQ(TrimRight(f().dbf1->GetFieldStr("GEO_ID")), c.firstGeoId);
    }
    EXPECT_EQ(f().WorksheetGrid->rowCount(), 5);
  }
}

TEST_F(ImportExportMergeTest, AnEditedFieldListIsUsedAsTypedWithoutBlanks) {
  Load();
  f().FieldListMemo->setPlainText("GEO_ID, C, 30, 0\n\n  PLACE ,C,60,0  \n");
  Export();
  ASSERT_TRUE(f().dbf1->Active());
  ASSERT_EQ(f().dbf1->FieldCount(), 2);
  EXPECT_EQ(f().dbf1->Field(1), "GEO_ID");
  EXPECT_EQ(f().dbf1->FieldLen(1), 30);
  EXPECT_EQ(f().dbf1->Field(2), "PLACE");
  EXPECT_EQ(f().dbf1->FieldType(2), 'C');
  EXPECT_EQ(f().dbf1->FieldLen(2), 60);
  EXPECT_EQ(ReadFile(WorkFolder + "$$def.txt"), "GEO_ID, C, 30, 0\r\n\r\n  PLACE ,C,60,0  \r\n");
}

// A DB1 that cannot be written (its folder missing, a file where a folder
// should be, a folder that refuses the write, a full disk) is told in one
// message naming the table typed and why, in words, not a file of the
// export's own (one refused before anything is built leaves no work file of
// its own); the worksheet and the field list stay for the export to a good
// name, which dbfread then reads.
TEST_F(ImportExportMergeTest, AnExportThatCannotWriteDb1SaysWhyAndKeepsTheWorksheet) {
  const std::string plain = dir_.Write("plain.txt", "x");
  const std::string refusing = dir_ / "refusing";
  std::filesystem::create_directories(refusing);
  const struct {
    std::string db1;
    std::string why;
    int refuse;  // a system error every change in "refusing" fails with, or 0
  } cases[] = {
      {dir_ / "nofolder/census.dbf", "the folder \"" + (dir_ / "nofolder") + "\" does not exist", 0},
      {plain + "/census.dbf", "\"" + plain + "\" is a file, not a folder", 0},
      {refusing + "/census.dbf", std::strerror(EACCES), EACCES},
      {refusing + "/census.dbf", std::strerror(ENOSPC), ENOSPC},
  };
  Load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db1 + " " + c.why);
    responder_->messages.clear();
    f().Db1PathEdit->setText(QString::fromStdString(c.db1));
    {
      std::optional<orvane_test::RefusingFolder> refused;
      if (c.refuse != 0) refused.emplace(refusing + "/", c.refuse);
      Export();
    }
    ASSERT_EQ(responder_->messages.size(), 1u);
    const std::string& told = responder_->messages[0].text;
    EXPECT_EQ(told.rfind("Cannot write \"" + c.db1 + "\": " + c.why, 0), 0u) << told;
    EXPECT_EQ(told.find("~"), std::string::npos) << told;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nofolder"));
    EXPECT_TRUE(std::filesystem::is_empty(refusing));
    // Refused before anything is built: the export wrote no work file.
    if (c.refuse == 0) {
      EXPECT_FALSE(std::filesystem::exists(WorkFolder + "$$def.txt"));
    }
    EXPECT_EQ(ReadFile(plain), "x");
    EXPECT_EQ(MemoLines(f()), kFieldsWithoutMoe);
    EXPECT_EQ(f().WorksheetGrid->rowCount(), 5);
    EXPECT_EQ(f().Db1PathEdit->text().toStdString(), c.db1);
    EXPECT_TRUE(f().ExportButton->isEnabled());
  }
  responder_->messages.clear();
  f().Db1PathEdit->setText(QString::fromStdString(Db1()));
  Export();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  ASSERT_TRUE(f().dbf1->Active());
  EXPECT_EQ(f().dbf1->RecCount(), 3);
  f().reject();
  if (HaveDbfRead()) {
    const std::string read = DbfRead(Db1());
    EXPECT_NE(read.find("1400000US51510000100|51510000100|140|Tract \"Old Town\" 1|42|None|-17\n"),
              std::string::npos)
        << read;
  }
}

TEST_F(ImportExportMergeTest, DeclinedOverwriteKeepsTheTable) {
  Load();
  f().AllowOverwriteCheckBox->setChecked(false);
  Export();  // no table yet: no question
  EXPECT_TRUE(responder_->messages.empty());
  f().FormClose();  // the window lets go of DB1
  const std::string before = ReadFile(Db1());

  responder_->messageAnswers = {MsgResult::No};
  f().StartRowSpinBox->setValue(0);
  Export();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "File exists, delete?");
  EXPECT_EQ(responder_->messages[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ReadFile(Db1()), before);
  EXPECT_FALSE(f().dbf1->Active());

  responder_->messageAnswers = {MsgResult::Yes};
  Export();
  ASSERT_TRUE(f().dbf1->Active());
  EXPECT_EQ(f().dbf1->RecCount(), 5);
}

TEST_F(ImportExportMergeTest, ExportingAgainReplacesTheTableTheWindowHoldsOpen) {
  Load();
  Export();
  ASSERT_TRUE(f().dbf1->Active());
  Export();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  ASSERT_TRUE(f().dbf1->Active());
  EXPECT_EQ(f().dbf1->RecCount(), 3);
}

// The engine adds ".DBF" to a name without extension: the second export
// replaces that table rather than appending to it.
// The DB1 path box then names the table written, so that the merge finds
// DB1 there rather than saying it is not found.
TEST_F(ImportExportMergeTest, ExportingAgainToANameWithoutExtensionReplacesTheTable) {
  f().Db1PathEdit->setText(QString::fromStdString(dir_ / "census"));
  Load();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Export();
    EXPECT_EQ(f().Db1PathEdit->text().toStdString(), dir_ / "census.DBF");
    f().FormClose();
    ASSERT_TRUE(std::filesystem::exists(dir_ / "census.DBF"));
    TTableComponent table;
    table.SetDbfFileName(dir_ / "census.DBF");
    table.Open();
    EXPECT_EQ(table.RecCount(), 3);
    table.Close();
  }
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  Db1FieldsChosen = Db2FieldsChosen = true;
  f().Db2PathEdit->setText(QString::fromStdString(dir_ / "absent.dbf"));
  f().MergeClick();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "File not found (DBF2): " + std::string(dir_ / "absent.dbf"));
}

TEST_F(ImportExportMergeTest, ARowTooLongForTheEngineStopsTheExportBeforeAnyChange) {
  // 240 numbers of eight digits make a line of 2159 characters.
  if (RunCommand(std::string(kPython) + " -c 'import openpyxl; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::string path = dir_ / "wide.xlsx";
  RunCommand(std::string(kPython) + " -c " +
             Quote("import openpyxl\nb = openpyxl.Workbook()\ns = b.active\n"
                   "s.append(['F%d' % c for c in range(240)])\ns.append(['x'] * 240)\n"
                   "s.append([12345678] * 240)\nb.save('" + path + "')\n"));
  f().WorkbookPathEdit->setText(QString::fromStdString(path));
  Load();
  Export();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("2048"), std::string::npos) << responder_->messages[0].text;
  EXPECT_FALSE(std::filesystem::exists(Db1()));
  EXPECT_FALSE(f().dbf1->Active());
}

// The engine's progress window lets pending events run while it appends: a
// second Export arriving then waits for the run to end. (A close of the
// window then stops the export: see the stop's test.)
TEST_F(ImportExportMergeTest, ClicksDuringAnExportDoNotStartAnother) {
  InstallQtEngineWindows();
  Load();
  bool fired = false;
  QTimer::singleShot(0, &f(), [&] {
    fired = true;
    f().ExportButton->click();
  });
  Export();
  SetEngineWindowViewFactory(nullptr);
  if (!fired) GTEST_SKIP() << "no pending event ran during the export";
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  ASSERT_TRUE(f().dbf1->Active());
  EXPECT_EQ(f().dbf1->RecCount(), 3);
}

// Esc on the window or on the engine's progress window, or the close request
// of either, while the export appends the rows (the user's other clicks and
// keys wait for its end): the export stops and says so; DB1 is left as it
// was (an older DB1 byte for byte, else none is made) and nothing written
// beside it is left. The window stays open, but after its own close request,
// which closes it once the export has stopped.
TEST_F(ImportExportMergeTest, EscOrACloseRequestStopsTheExportLeavingDb1AsItWas) {
  InstallQtEngineWindows();
  const std::string folder = dir_ / "db/";
  std::filesystem::create_directories(folder);
  const std::string db1 = folder + "census.dbf";
  f().Db1PathEdit->setText(QString::fromStdString(db1));
  for (const StopBy by : {StopBy::EscOnWindow, StopBy::CloseWindow, StopBy::EscOnProgress, StopBy::CloseProgress}) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(std::string(StopName(by)) + (older ? ", over an older DB1" : ""));
      for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
      f().show();
      QApplication::setActiveWindow(&f());
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      Load();
      std::string before;
      if (older) {
        f().StartRowSpinBox->setValue(0);
        Export();
        f().FormClose();
        f().StartRowSpinBox->setValue(2);
        before = ReadFile(db1);
      }
      const std::vector<std::string> listing = older ? std::vector<std::string>{"census.dbf"}
                                                     : std::vector<std::string>{};
      responder_->messages.clear();
      bool fired = false;
      StopOnceRunning(f(), by, fired);
      Export();
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
      ASSERT_TRUE(fired) << "the export showed no progress window";
      ASSERT_EQ(responder_->messages.size(), 1u) << "the stop was not told, or told more than once";
      EXPECT_EQ(responder_->messages[0].text.rfind("Export stopped: ", 0), 0u) << responder_->messages[0].text;
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
      EXPECT_EQ(names, listing);
      if (older) {
        EXPECT_EQ(ReadFile(db1), before);
      }
      EXPECT_FALSE(f().dbf1->Active());
      EXPECT_EQ(f().isVisible(), by != StopBy::CloseWindow);
      EXPECT_EQ(AppendingWindow(), nullptr);
    }
  }
  SetEngineWindowViewFactory(nullptr);
}

// Esc on the window, or its close request, while a workbook is read (an
// .xls here, whose reader program takes its time): the reading stops at
// once, its reader program ends, and the window says so; the worksheet and
// the field list are as they were. Esc leaves the window open, the close
// request closes it once the reading has stopped.
TEST_F(ImportExportMergeTest, EscOrACloseRequestStopsReadingAWorkbook) {
  const TXlsReaderSettings normal = XlsReaderSettings;
  const std::string pidFile = dir_ / "reader.pid";
  const std::string reader = dir_.Write("reader.sh", "#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 30\n");
  std::filesystem::permissions(reader, std::filesystem::perms::owner_all);
  for (const StopBy by : {StopBy::EscOnWindow, StopBy::CloseWindow}) {
    SCOPED_TRACE(StopName(by));
    f().show();
    QApplication::setActiveWindow(&f());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    Load();
    const std::vector<std::string> fields = MemoLines(f());
    const int rows = f().WorksheetGrid->rowCount();
    std::filesystem::remove(pidFile);
    XlsReaderSettings.Program = reader;
    XlsReaderSettings.TimeLimitMs = 20000;
    responder_->messages.clear();
    bool fired = false;
    // Once the reader runs.
    StopOnceRunning(f(), by, fired, [&] {
      const std::string pid = ReadFile(pidFile);
      return !pid.empty() && pid.back() == '\n';
    });
    const auto start = std::chrono::steady_clock::now();
    f().OpenWorkbookButton->click();
    const auto took = std::chrono::steady_clock::now() - start;
    XlsReaderSettings = normal;
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(fired);
    EXPECT_LT(took, std::chrono::seconds(10)) << "the reading was not stopped";
    ASSERT_EQ(responder_->messages.size(), 1u) << "the stop was not told, or told more than once";
    EXPECT_EQ(responder_->messages[0].text.rfind("Open stopped: ", 0), 0u) << responder_->messages[0].text;
    EXPECT_EQ(MemoLines(f()), fields);
    EXPECT_EQ(f().WorksheetGrid->rowCount(), rows);
    const pid_t pid = static_cast<pid_t>(std::stol("0" + ReadFile(pidFile)));
    ASSERT_GT(pid, 0) << "the reader did not run";
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1) << "the reader still runs";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(f().isVisible(), by != StopBy::CloseWindow);
  }
}

// An export stopped at any change to a file beside DB1 (killed, or failing
// as on a full disk) leaves the old DB1 byte for byte or the new one whole,
// and whatever it left beside DB1 is gone after the next export.
TEST_F(ImportExportMergeTest, StoppedAtAnyFileChangeLeavesTheOldDb1OrTheNewWhole) {
  using orvane_test::FileStop;
  const std::string folder = dir_ / "db/";
  std::filesystem::create_directories(folder);
  const std::string db1 = folder + "census.dbf";
  f().Db1PathEdit->setText(QString::fromStdString(db1));
  Load();
  // The old DB1: every row, header rows included.
  f().StartRowSpinBox->setValue(0);
  Export();
  f().FormClose();
  const std::string before = ReadFile(db1);
  ASSERT_EQ(before.size() > 7 ? static_cast<unsigned char>(before[4]) : 0, 5);
  f().StartRowSpinBox->setValue(2);
  Export();
  f().FormClose();
  const std::string after = ReadFile(db1);
  ASSERT_NE(after, before);
  const auto onlyDb1 = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names == std::vector<std::string>{"census.dbf"};
  };
  ASSERT_TRUE(onlyDb1());

  for (const bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      { std::ofstream(db1, std::ios::binary | std::ios::trunc) << before; }
      const auto work = [&] { f().ExportClick(); };
      outcome = kill ? FileStop::KillAt(n, folder, work) : FileStop::FailAt(n, folder, work);
      f().FormClose();
      const std::string now = ReadFile(db1);
      EXPECT_TRUE(now == before || now == after) << now.size() << " bytes";
      // The next export finds what this one left and clears it away.
      Export();
      f().FormClose();
      EXPECT_EQ(ReadFile(db1), after);
      EXPECT_TRUE(onlyDb1());
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 4);
  }
  if (HaveDbfRead()) {
    EXPECT_EQ(DbfRead(db1).find("Error"), std::string::npos);
  }
}

// An export into the table of a shapefile (its ".shp" beside DB1) takes
// that layer's set first, as the merge does: while another program saves
// the layer the export waits, changing nothing, and Esc on the window then
// stops it, DB1 as it was; once the other program lets the layer go, the
// export writes DB1, which dbfread reads.
TEST_F(ImportExportMergeTest, AnExportIntoALayersTableWaitsForAnotherProgramsSaveOfTheLayer) {
  const std::string folder = dir_ / "layer/";
  std::filesystem::create_directories(folder);
  const std::string db1 = folder + "census.dbf";
  f().Db1PathEdit->setText(QString::fromStdString(db1));
  f().show();
  QApplication::setActiveWindow(&f());
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Load();
  f().StartRowSpinBox->setValue(0);
  Export();  // an older DB1, every row (the header rows' texts left blank, and told)
  f().FormClose();
  f().StartRowSpinBox->setValue(2);
  ASSERT_TRUE(std::filesystem::exists(db1));
  responder_->messages.clear();
  ASSERT_TRUE(orvane_test::TempDir::WriteAt(folder + "census.shp", "the layer's shapes"));
  std::optional<TFileSetWriteLock> otherProgram(folder + "census.shp");
  ASSERT_EQ(otherProgram->Try(), TFileSetWriteLock::TTry::Held);
  const auto before = orvane_test::Snapshot(folder);

  bool fired = false;
  StopOnceRunning(f(), StopBy::EscOnWindow, fired, [] { return true; });
  Export();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(fired) << "the export let no event run";
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Export stopped: " + db1 + " was left as it was.");
  EXPECT_EQ(orvane_test::Snapshot(folder), before);

  responder_->messages.clear();
  bool waited = false;
  QTimer::singleShot(0, &f(), [&] {
    // First run while the export waits, before anything is written.
    waited = orvane_test::Snapshot(folder) == before;
    otherProgram.reset();
  });
  Export();
  EXPECT_TRUE(waited) << "the export did not wait";
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(f().dbf1->RecCount(), 3);
  f().reject();
  if (HaveDbfRead()) {
    const std::string read = DbfRead(db1);
    EXPECT_NE(read.find("1400000US51510000100|51510000100|140|Tract \"Old Town\" 1|42|None|-17\n"),
              std::string::npos)
        << read;
  }
}

// An export into the table of a layer whose .cpg names its code page
// (ISO-8859-1 as GDAL writes it, or 1252): the table is written in that
// page and its header's language byte names it, the .cpg left as it is, so
// that GDAL (which follows the .cpg), dbfread (which follows the byte) and
// the map layer read the worksheet's text as the worksheet has it. An
// export into a new table (no .cpg) writes OEM text naming its page, read
// right everywhere too. Into a page the engine cannot write (UTF-8) only
// plain ASCII text goes: the export is refused in words, the table as it
// was.
TEST_F(ImportExportMergeTest, AnExportReadsAsTheWorksheetHasItInThePageItsCpgNames) {
  if (RunCommand("command -v ogr2ogr").empty() || !HaveOgrInfo() || !HaveDbfRead())
    GTEST_SKIP() << "GDAL or python3-dbfread missing";
  const std::string folder = dir_ / "tracts/";
  const std::string shp = folder + "tracts.shp";
  const std::string db1 = folder + "tracts.dbf";
  const std::string cpg = folder + "tracts.cpg";
  f().WorkbookPathEdit->setText(
      QString::fromStdString(std::string(ORVANE_FIXTURES_DIR) + "/workbook/puerto_rico_tracts.xlsx"));
  f().Db1PathEdit->setText(QString::fromStdString(db1));
  Load();
  const std::vector<std::string> names = {"Census Tract 9501, A\xC3\xB1" "asco Municipio, Puerto Rico",
                                          "Census Tract 301.01, Bayam\xC3\xB3n Municipio, Puerto Rico"};
  const struct {
    const char* cpg;  // written over GDAL's; nullptr: GDAL's ISO-8859-1; "": none, and no table either
    int byte;         // the table's language byte; -1: refused
  } cases[] = {{nullptr, 0x57}, {"1252", 0x03}, {"", 0x01}, {"UTF-8", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpg == nullptr ? "ISO-8859-1" : *c.cpg ? c.cpg : "no .cpg");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The layer: two points, their table and .cpg as GDAL writes them.
    std::ofstream(folder + "tracts.csv") << "WKT,NAME\n\"POINT(0 0)\",A\xC3\xB1" "asco\n\"POINT(1 1)\",Bayam\xC3\xB3n\n";
    ASSERT_EQ(RunCommand("ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=ISO-8859-1 " + Quote(shp) + " " +
                         Quote(folder + "tracts.csv") + " >/dev/null 2>&1; echo $?"),
              "0\n");
    std::filesystem::remove(folder + "tracts.csv");
    ASSERT_EQ(ReadFile(cpg), "ISO-8859-1");
    if (c.cpg != nullptr && *c.cpg == '\0') {
      std::filesystem::remove(cpg);
      std::filesystem::remove(db1);
    } else if (c.cpg != nullptr) {
      std::ofstream(cpg, std::ios::binary | std::ios::trunc) << c.cpg;
    }
    const std::string cpgBefore = std::filesystem::exists(cpg) ? ReadFile(cpg) : "<none>";
    const auto before = orvane_test::Snapshot(folder);
    responder_->messages.clear();

    Export();
    f().FormClose();
    EXPECT_EQ(std::filesystem::exists(cpg) ? ReadFile(cpg) : "<none>", cpgBefore);
    if (c.byte < 0) {
      ASSERT_EQ(responder_->messages.size(), 1u);
      EXPECT_EQ(responder_->messages[0].text, "Text of field GEO_NAME cannot be written in the code page of " + db1 +
                                                  " (UTF-8, named by " + cpg + ").");
      EXPECT_EQ(orvane_test::Snapshot(folder), before);
      continue;
    }
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    const std::string table = ReadFile(db1);
    ASSERT_GT(table.size(), 29u);
    EXPECT_EQ(static_cast<unsigned char>(table[29]), c.byte);

    const std::string info = RunCommand("ogrinfo -ro -al -q " + Quote(shp) + " 2>&1");
    for (const std::string& name : names) EXPECT_NE(info.find("GEO_NAME (String) = " + name + "\n"), std::string::npos) << info;
    const std::string script =
        "import sys, dbfread\n"
        "for r in dbfread.DBF(sys.argv[1], char_decode_errors='strict'):\n"
        "    sys.stdout.buffer.write((r['GEO_NAME'] + '\\n').encode('utf-8'))\n";
    EXPECT_EQ(RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(db1) + " 2>&1"),
              names[0] + "\n" + names[1] + "\n");
    TGIS_LayerSHP layer;
    layer.UseConfig = false;
    layer.SetPath(shp);
    layer.Open();
    std::vector<std::string> read;
    for (int uid = 1; uid <= 2; ++uid) {
      Variant v;
      layer.GetShape(uid)->GetField("GEO_NAME", v);
      read.push_back(v.ToString());
    }
    EXPECT_EQ(read, names);
  }
}

// Each file the export makes for itself and then opens again by its name,
// replaced by a file of another user's (who may write the work folder,
// where DB1 lies too) while the export goes on: the export reads and writes
// only the files it made, and is refused in words naming the file and why.
// Their file stays at its name byte for byte, mode and owner as it was, and
// the older DB1 is as it was (dbfread).
TEST_F(ImportExportMergeTest, AWorkFileReplacedWhileTheExportRunsIsRefusedInWords) {
  const struct {
    const char* name;  // the export's file their file takes the place of
    TFileChange at;    // right before this change...
    const char* of;    // ...to this file
  } cases[] = {
      {"$$def.txt", TFileChange::Write, "$$def.txt"},            // read back as the field list
      {"$$dat.txt", TFileChange::Write, "$$dat.txt"},            // appended from by the engine
      {"census~new.dbf", TFileChange::Write, "census~new.dbf"},  // opened by the engine once made
      {"census~new.dbf", TFileChange::Create, "$$dat.txt"},      // opened again to be filled
  };
  Load();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " replaced before a change to " + c.of);
    const orvane_test::TempDir top("export_swapped");
    const orvane_test::PlantedLinks place(top);
    WorkFolder = place.Folder() + "/";
    const std::string db1 = place.In("census.dbf");
    f().Db1PathEdit->setText(QString::fromStdString(db1));
    responder_->messages.clear();
    Export();  // an older DB1
    f().FormClose();
    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    const std::string before = ReadFile(db1);
    const bool table = std::filesystem::path(c.name).extension() == ".dbf";
    {
      const orvane_test::FileSwappedAtChange theirs(place, c.name, c.at, c.of,
                                                    table ? before : "\"their own\",\"lines\"\r\n");
      Export();
      ASSERT_TRUE(theirs.Swapped()) << "the export never came to it";
      EXPECT_EQ(theirs.Untouched(), "");
    }
    f().FormClose();
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text,
              "Cannot write \"" + place.In(c.name) + "\": it is no longer the file the export made");
    EXPECT_EQ(ReadFile(db1), before);
    if (HaveDbfRead()) {
      const std::string read = DbfRead(db1);
      EXPECT_NE(read.find("1400000US51510000100|51510000100|140|Tract \"Old Town\" 1|42|None|-17\n"),
                std::string::npos)
          << read;
    }
  }
  WorkFolder = ProgramFolder();
}

TEST_F(ImportExportMergeTest, ClosingTheWindowClosesItsTables) {
  Load();
  Export();
  ASSERT_TRUE(f().dbf1->Active());
  Db1FieldList = {"GEO_ID"};
  f().reject();
  EXPECT_FALSE(f().dbf1->Active());
  EXPECT_TRUE(Db1FieldList.empty());
}

// ---------------------------------------------------------------- the pieces

TEST(ImportExportMergeWorksheet, RemoveMoeDropsEveryMarginOfErrorColumn) {
  TWorksheet sheet;
  for (const char* name : {"GEO_ID", "GEO_ID2", "SUMLEVEL", "GEO_NAME", "HC01_EST_VC01", "HC01_MOE_VC01",
                           "HC02_MOE_VC01"})
    sheet.Rows.resize(1), sheet.Rows[0].push_back({name, false});
  sheet.Rows.push_back(std::vector<TWorkbookCell>(7, TWorkbookCell{"1", true}));
  sheet.ColumnCount = 7;
  RemoveMoeColumns(sheet);
  ASSERT_EQ(sheet.ColumnCount, 5u);
  std::vector<std::string> names;
  for (const TWorkbookCell& cell : sheet.Rows[0]) names.push_back(cell.Text);
  EXPECT_EQ(names, (std::vector<std::string>{"GEO_ID", "GEO_ID2", "SUMLEVEL", "GEO_NAME", "HC01_EST_VC01"}));
  EXPECT_EQ(sheet.Rows[1].size(), 5u);
}

TEST(ImportExportMergeWorksheet, FieldWidthsComeFromAllDataRows) {
  // Row 0 names, row 1 labels, then data; the widths ignore rows 0 and 1.
  struct Case {
    const char* what;
    std::vector<TWorkbookCell> column;  // rows 2 onwards
    bool character;
    const char* line;
    std::size_t notFitting = 0;
  };
  const auto text = [](const char* t) { return TWorkbookCell{t, false}; };
  const auto num = [](const char* t) { return TWorkbookCell{t, true}; };
  const Case cases[] = {
      {"blank first data row", {text(""), text("abc"), text("a")}, true, "F,C,3,0"},
      {"trailing blanks and tabs do not count", {text("ab  \t")}, true, "F,C,2,0"},
      {"characters, not bytes", {text("Bayamón")}, true, "F,C,7,0"},
      {"all blank", {text(""), text("")}, true, "F,C,1,0"},
      {"a number in a text column", {num("72011950100")}, true, "F,C,11,0"},
      {"whole numbers", {num("7"), num("98765"), num("-17")}, false, "F,N,5,0"},
      {"sign counts", {num("-12345")}, false, "F,N,6,0"},
      {"most decimals", {num("12.5"), num("3.25"), num("100")}, false, "F,N,6,2"},
      {"negative decimal", {num("-0.125")}, false, "F,N,6,3"},
      {"texts in a number column", {text("(X)"), num("5")}, false, "F,N,1,0"},
      {"a text the engine reads as a number", {num("41250"), text("250,000+"), num("52314")}, false, "F,N,6,0"},
      {"a text number with decimals", {num("7"), text("$1,234.50")}, false, "F,N,7,2"},
      {"no numbers", {text("")}, false, "F,N,1,0"},
      {"decimals give way", {num("123456789012345.123456789")}, false, "F,N,20,4", 1},
      {"too many digits", {num("123456789012345678901234")}, false, "F,N,20,0", 1},
      {"too long a text", {text(std::string(300, 'w').c_str()), text("x")}, true, "F,C,254,0", 1},
      {"characters the code page lacks, named once", {text("H\u0101na"), text("Kaua\u02BBi")}, true, "F,C,6,0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWorksheet sheet;
    sheet.ColumnCount = 5;
    sheet.Rows.push_back({text("A"), text("B"), text("C"), text("D"), text("E")});
    sheet.Rows.push_back(std::vector<TWorkbookCell>(5, text("label")));
    for (const TWorkbookCell& cell : c.column) {
      std::vector<TWorkbookCell> row(5);
      row[c.character ? 0 : 4] = cell;
      sheet.Rows.push_back(row);
    }
    sheet.Rows[0][c.character ? 0 : 4].Text = "F";
    const TFieldListResult fields = WorksheetFieldList(sheet, 2);
    ASSERT_EQ(fields.Lines.size(), 5u);
    EXPECT_EQ(fields.Lines[c.character ? 0 : 4], c.line);
    EXPECT_EQ(fields.NotFitting.size(), c.notFitting);
  }
}

TEST(ImportExportMergeWorksheet, FieldNamesFollowTheCensusRules) {
  TWorksheet sheet;
  sheet.ColumnCount = 6;
  sheet.Rows.push_back({{"GEO.id", false},
                        {"GEO.id2", false},
                        {"A_EST_B_EST", false},
                        {"GEO.display-label", false},
                        {"HC01_EST_VC01", false},
                        {"HC01_MOE.VC01", false}});
  const TFieldListResult fields = WorksheetFieldList(sheet, 2);
  EXPECT_EQ(fields.Lines, (std::vector<std::string>{"GEOid,C,1,0", "GEOid2,C,1,0", "AE_BE,C,1,0",
                                                     "GEOdisplay-label,C,1,0", "HC01E_VC01,N,1,0",
                                                     "HC01MVC01,N,1,0"}));
  EXPECT_TRUE(fields.NotFitting.empty());
}

TEST(ImportExportMergeWorksheet, DelimitedRowsReadBackCellForCell) {
  struct Case {
    std::vector<TWorkbookCell> row;
    std::string line;
  };
  const Case cases[] = {
      {{{"Census Tract 9501, Añasco", false}, {"1234", true}}, "\"Census Tract 9501, A\xF1" "asco\",1234"},
      {{{"Tract \"Old Town\" 1", false}, {"-0.5", true}}, "\"Tract \"\"Old Town\"\" 1\",-0.5"},
      {{{"", false}, {"", false}, {"x", false}}, "\"\",\"\",\"x\""},
      {{{"two\r\nlines", false}}, "\"two  lines\""},
      {{{"\"", false}}, "\"\"\"\""},
      // The engine's end-of-file mark would end the line there too.
      {{{"a\x1A" "b", false}, {"1", true}}, "\"a b\",1"},
  };
  for (const Case& c : cases) EXPECT_EQ(DelimitedRow(c.row), c.line);
}

// What the export stores in a number field: the engine's reading of the
// cell, or nothing (a blank field) for a cell that holds no number.
TEST(ImportExportMergeWorksheet, StoredNumbersAreTheEnginesReadingOrNone) {
  const std::pair<TWorkbookCell, const char*> cases[] = {
      {{"1234", true}, "1234"},        {{"-0.5", true}, "-0.5"},      {{"0", true}, "0"},
      {{"250,000+", false}, "250000"}, {{"$1,234.50", false}, "1234.50"}, {{" 42 ", false}, "42"},
      {{"", false}, ""},               {{"   ", false}, ""},          {{"(X)", false}, ""},
      {{"-", false}, ""},              {{"**", false}, ""},           {{"N", false}, ""},
      {{"***", false}, ""},            {{"(NA)", false}, ""},         {{"+", false}, ""},
  };
  for (const auto& [cell, stored] : cases) EXPECT_EQ(StoredNumberText(cell), stored) << cell.Text;
}

TEST(ImportExportMergeWorksheet, GridNumberTextHasTwoDecimals) {
  const std::pair<const char*, const char*> cases[] = {
      {"1234", "1234.00"}, {"12.5", "12.50"}, {"2.675", "2.67"}, {"-0.125", "-0.12"}, {"abc", "abc"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(GridNumberText(in), out) << in;
}

// At its opening size the window shows every control whole: each path box
// its file name, each key box its key, the field list a field line, every
// button and check box at its natural width, "Expand" beside its count
// box rather than under it, and no column cut below what it needs.
TEST_F(ImportExportMergeTest, AtItsOpeningSizeEveryControlShowsWhole) {
  TImportExportMergeWindow form(nullptr);
  form.show();
  QCoreApplication::processEvents();
  ASSERT_EQ(form.size(), QSize(924, 501));
  struct Text {
    const char* name;
    QWidget* box;
    QString shown;
  };
  const auto tail = [&](const QLineEdit* edit) { return edit->text().mid(edit->text().lastIndexOf('/') + 1); };
  const std::vector<Text> texts = {
      {"XLS path", form.WorkbookPathEdit, tail(form.WorkbookPathEdit)},
      {"DB1 path", form.Db1PathEdit, tail(form.Db1PathEdit)},
      {"DB2 path", form.Db2PathEdit, tail(form.Db2PathEdit)},
      {"DB1 key", form.Db1MergeKeyEdit, form.Db1MergeKeyEdit->text()},
      {"DB2 key", form.Db2MergeKeyEdit, form.Db2MergeKeyEdit->text()},
      {"Expand count", form.ExpandHeightEdit, form.ExpandHeightEdit->text()},
      {"field list", form.FieldListMemo->viewport(), "GEO_NAME,C,254,0"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name);
    // The text plus the box's frame and inner margins.
    EXPECT_GE(t.box->width(), t.box->fontMetrics().horizontalAdvance(t.shown) + 10) << t.shown.toStdString();
  }
  const std::vector<QWidget*> natural = {form.SelectWorkbookButton,
                                         form.OpenWorkbookButton,
                                         form.ClearWorksheetButton,
                                         form.CloseWorkbookButton,
                                         form.RemoveMoeCheckBox,
                                         form.NormalHeightRadioButton,
                                         form.ExpandHeightRadioButton,
                                         form.AllowOverwriteCheckBox,
                                         form.ExportButton,
                                         form.LoadDb1Button,
                                         form.OpenDb1Button,
                                         form.CloseDb1Button,
                                         form.SelectDb1Button,
                                         form.SelectDb1FieldsButton,
                                         form.LoadDb2Button,
                                         form.OpenDb2Button,
                                         form.CloseDb2Button,
                                         form.SelectDb2Button,
                                         form.SelectDb2FieldsButton,
                                         form.MergeButton};
  for (QWidget* w : natural) {
    SCOPED_TRACE(w->metaObject()->className() + std::string(" ") +
                 (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text().toStdString() : ""));
    if (auto* button = qobject_cast<QPushButton*>(w)) {
      QString caption = button->text();
      caption.replace("&&", "\x01").remove('&').replace('\x01', '&');
      EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(caption) + 8);
    } else {
      EXPECT_GE(w->width(), w->minimumSizeHint().width());
    }
    // Inside the window, not cut by its column.
    const QRect inWindow(w->mapTo(&form, QPoint(0, 0)), w->size());
    EXPECT_TRUE(form.rect().contains(inWindow));
    EXPECT_TRUE(w->visibleRegion().boundingRect().size() == w->size()) << "partly hidden";
  }
  EXPECT_FALSE(form.ExpandHeightRadioButton->geometry().intersects(form.ExpandHeightEdit->geometry()));
  EXPECT_FALSE(form.NormalHeightRadioButton->geometry().intersects(form.ExpandHeightEdit->geometry()));
}

// Not a test: a picture of the window as it opens, for a person to look at.
// Set ORVANE_IMPORT_PNG to the file to write (run on a real display).
TEST_F(ImportExportMergeTest, PictureForALook) {
  const char* out = std::getenv("ORVANE_IMPORT_PNG");
  if (out == nullptr) GTEST_SKIP() << "ORVANE_IMPORT_PNG not set";
  TImportExportMergeWindow form(nullptr);
  form.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(form.grab().save(out));
}

// An export over an existing DB1 puts the new table in place with the
// permission bits, owner and group of the table it replaces: a private
// table stays private, another user's stays that user's where the superuser
// exports. A DB1 marked read-only is refused before anything is written, in
// words naming it (as the system refuses it; the superuser is refused
// through the platform's checkpoint), and its folder stays as it was.
TEST_F(ImportExportMergeTest, AnExportOverDb1KeepsItsModeAndOwnerOrIsRefusedWhereReadOnly) {
  const std::string folder = dir_ / "tables";
  const std::string db1 = folder + "/census.dbf";
  const struct {
    const char* what;
    unsigned mode;
    bool otherUser;     // DB1 another user's, the export made as the superuser
    std::string words;  // the refusal; empty: written
  } cases[] = {
      {"a private table (0600)", 0600, false, ""},
      {"a table another user owns (0640), exported by the superuser", 0640, true, ""},
      {"a table marked read-only (0444)", 0444, false, "Cannot write \"" + db1 + "\": the file is read-only"},
  };
  const orvane_test::ReadOnlyFilesRefused asTheSystemWould;
  Load();
  f().Db1PathEdit->setText(QString::fromStdString(db1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && !orvane_test::Superuser()) continue;  // only the superuser may give files away
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    responder_->messages.clear();
    Export();
    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    f().FormClose();  // the window lets go of DB1
    const uid_t user = c.otherUser ? orvane_test::kOtherUser : ::geteuid();
    const gid_t group = c.otherUser ? orvane_test::kOtherGroup : ::getegid();
    orvane_test::SetOwnerships(folder, c.mode, user, group);
    const auto before = orvane_test::Snapshot(folder);
    struct stat first {};
    ASSERT_EQ(::stat(db1.c_str(), &first), 0);

    Export();
    f().FormClose();

    if (c.words.empty()) {
      EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
      EXPECT_EQ(orvane_test::Ownerships(folder),
                (std::map<std::string, std::string>{{"census.dbf", orvane_test::OwnershipLike(c.mode, user, group)}}));
      struct stat st {};
      ASSERT_EQ(::stat(db1.c_str(), &st), 0);
      EXPECT_NE(st.st_ino, first.st_ino) << "DB1 was not replaced";
      if (HaveDbfRead()) {
        const std::string read = DbfRead(db1);
        EXPECT_NE(read.find("1400000US51510000100|51510000100|140|Tract \"Old Town\" 1|42|None|-17\n"),
                  std::string::npos)
            << read;
      }
    } else {
      ASSERT_EQ(responder_->messages.size(), 1u);
      const std::string& told = responder_->messages[0].text;
      EXPECT_EQ(told.rfind(c.words, 0), 0u) << told;
      EXPECT_EQ(told.find("~"), std::string::npos) << told;
      EXPECT_EQ(orvane_test::Snapshot(folder), before);
      EXPECT_TRUE(f().ExportButton->isEnabled());
    }
  }
}

// An export in a folder another user may write (as the superuser,
// "nobody"'s: the work folder and DB1's), where that user put links at the
// names of the files the export makes on its way ("$$def.txt",
// "$$dat.txt", "census~new.dbf"), before the export (to a file of the
// program's user, or to a name where nothing is) or right before the export
// makes each: no link is written or read through, nor anything made where
// one points. The linked file stays byte for byte, mode and owner as it
// was, and DB1 is written whole, no link, as dbfread reads it; the work
// files are the program user's alone.
TEST_F(ImportExportMergeTest, AnExportNeverWritesThroughALinkAtItsWorkFiles) {
  const std::vector<std::string> names = {"$$def.txt", "$$dat.txt", "census~new.dbf"};
  Load();
  for (const orvane_test::TLinkCase& c : orvane_test::LinkCases(names)) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("export_links");
    const orvane_test::PlantedLinks links(top);
    WorkFolder = links.Folder() + "/";
    const std::string db1 = links.In("census.dbf");
    f().Db1PathEdit->setText(QString::fromStdString(db1));
    responder_->messages.clear();
    Export();  // a DB1 to replace
    f().FormClose();
    ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    if (c.atTheMaking.empty()) {
      for (const std::string& name : names)
        ASSERT_TRUE(links.Plant(name, c.toNowhere ? links.Nowhere() : links.Precious())) << name;
    }
    {
      std::optional<orvane_test::LinkPlantedAtChange> link;
      if (!c.atTheMaking.empty()) link.emplace(links, c.atTheMaking);
      Export();
      if (link) {
        EXPECT_EQ(link->Planted(), 1) << "the export never came to it";
      }
    }
    f().FormClose();
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
    EXPECT_EQ(links.Untouched(), "");
    EXPECT_FALSE(orvane_test::IsLink(db1));
    const std::string mine = orvane_test::OwnershipLike(0600, ::geteuid(), ::getegid());
    EXPECT_EQ(orvane_test::OwnershipOf(links.In("$$def.txt")), mine);
    EXPECT_EQ(orvane_test::OwnershipOf(links.In("$$dat.txt")), mine);
    if (HaveDbfRead()) {
      const std::string read = DbfRead(db1);
      EXPECT_NE(read.find("1400000US51510000100|51510000100|140|Tract \"Old Town\" 1|42|None|-17\n"),
                std::string::npos)
          << read;
    }
  }
  WorkFolder = ProgramFolder();
}

// DB1, or the export's work folder ("$$def.txt", "$$dat.txt"), reached
// through a folder link in a folder all may write (sticky) into the
// superuser's private folder (0700, a table of the superuser's there,
// 0600): another user's link is refused in words naming it and its owner,
// and nothing in the private folder changes; the superuser's own link is
// followed and the export writes there.
TEST_F(ImportExportMergeTest, AnExportThroughAnotherUsersFolderLinkIntoAPrivateFolderIsRefusedInWords) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  struct TCase {
    const char* what;
    bool db1Through;  // DB1 reached through the link, else the work folder
    bool theirs;      // the link is another user's, else the superuser's own
  };
  const TCase cases[] = {
      {"DB1 through another user's link", true, true},
      {"the work folder through another user's link", false, true},
      {"DB1 through the superuser's own link", true, false},
      {"the work folder through the superuser's own link", false, false},
  };
  Load();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const orvane_test::TempDir top("export_through_folder_link");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(top);
    ASSERT_TRUE(orvane_test::TempDir::WriteAt(priv + "/census.dbf", "the superuser's own bytes"));
    ASSERT_EQ(::chmod((priv + "/census.dbf").c_str(), 0600), 0);
    const std::string link = shared + "/work";
    const auto makeLink = [&] { return ::symlink(priv.c_str(), link.c_str()) == 0 ? "put" : "no"; };
    ASSERT_EQ(c.theirs ? orvane_test::AsUser(makeLink).value_or("") : std::string(makeLink()), "put");
    const std::string db1 = c.db1Through ? link + "/census.dbf" : std::string(shared + "/census.dbf");
    WorkFolder = c.db1Through ? ProgramFolder() : link + "/";
    f().Db1PathEdit->setText(QString::fromStdString(db1));
    responder_->messages.clear();
    orvane_test::FolderPicture picture(priv);
    picture.Take();
    Export();
    f().FormClose();
    if (c.theirs) {
      ASSERT_EQ(responder_->messages.size(), 1u);
      const std::string& told = responder_->messages[0].text;
      EXPECT_NE(told.find("the folder \"" + link + "\" on its way is a link of another user's (\"nobody\") in \"" +
                          shared + "\", a folder others may write, which is not followed"),
                std::string::npos)
          << told;
      EXPECT_EQ(picture.Changes(), "");
    } else {
      EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
      EXPECT_NE(picture.Changes(), "");
    }
  }
  WorkFolder = ProgramFolder();
}
