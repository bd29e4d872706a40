// A county without data, followed from the census workbook through the
// Import-Export-Merge window onto the counties' table and the map: the
// window's grids, Identify, an edit and its save, Export Layer and Find take
// the numbers it leaves blank (N fields with decimals and without) for no
// value, never for 0, while a real zero stays 0. Judged by the windows and by
// dbfread.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestUtil.h"
#include "common/Shell.h"
#include "DataSetModel.h"
#include "GisControlAttributes.h"
#include "GisControlLegend.h"
#include "GisControlLegendForm.h"
#include "GisControlLegendVectorWiz.h"
#include "GisControlVarious.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "QtModal.h"
#include "import-export-merge/ImportExportMergeWindow.h"
#include "main-window/MainWindow.h"
#include "map-tools/ExportLayerDialog.h"
#include "map-tools/FindDialog.h"
#include "map-tools/InformationWindow.h"
#include "tables/WorkAreas.h"

using orvane_test::Quote;
using orvane_test::RunCommand;

namespace {

// Counties of the workbook (by GDAL's ST_PointOnSurface and dbfread): Alleghany
// has no data (its cells are empty), Surry holds real zeros.
constexpr int kAshe = 1;
constexpr int kAlleghany = 2;
constexpr double kAlleghanyX = -81.13240913921285;
constexpr double kAlleghanyY = 36.47395896911621;
constexpr int kSurry = 3;
constexpr double kSurryX = -80.69279528466762;
constexpr double kSurryY = 36.388275146484375;

bool HaveDbfread() { return RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") == "1\n"; }

// The merged numbers of every record of a table, one line per record, as
// dbfread reads them.
std::string MergedNumbers(const std::string& dbf) {
  const std::string script =
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
      "    print(r['NAME'], r['RATE'], r['POP'], r['PCT'], r['MEDINC'])\n";
  return RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(dbf) + " 2>&1");
}

std::string Line(const std::string& lines, int record) {
  std::size_t at = 0;
  for (int i = 1; i < record; ++i) at = lines.find('\n', at) + 1;
  return lines.substr(at, lines.find('\n', at) - at);
}

// The text a dataset grid shows in a row under a column's heading.
std::string ColumnCell(const QTableView& grid, int row, const std::string& column) {
  const QAbstractItemModel* m = grid.model();
  for (int c = 0; c < m->columnCount(); ++c)
    if (m->headerData(c, Qt::Horizontal).toString().toStdString() == column)
      return m->data(m->index(row, c)).toString().toStdString();
  return "<no column " + column + ">";
}

class NumbersLeftBlank : public orvane_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WorkFolder = ProgramFolder();
    for (const char* ext : {".shp", ".shx", ".dbf"})
      std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext,
                                 dir_ / (std::string("sids") + ext));
    dir_.Write("counties.gpr", "[R0001GIS]\r\nUnits=DEGREEDECIMAL\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=sids.shp\r\n");
    dir_.Write("gpredits.txt", "#####\r\n");
  }
  void TearDown() override {
    if (window_) {
      window_->ForgetShownShapes(nullptr);
      window_->InformationWindow = nullptr;
    }
    window_.reset();
    info_.reset();
    WorkFolder.clear();
    CloseAllWorkAreas();
    AppTest::TearDown();
  }

  // The workbook exported to DB1 and merged onto the counties' table by
  // FIPS, all fields of both; the window's grids are looked at on the way,
  // and shown to Look after the merge.
  void MergeTheWorkbook(const std::function<void(TImportExportMergeWindow&)>& look = nullptr) {
    TImportExportMergeWindow form(nullptr);
    ImportExportMergeWindow = &form;
    form.WorkbookPathEdit->setText(
        QString::fromStdString(std::string(ORVANE_FIXTURES_DIR) + "/workbook/census_markers_and_blanks.xlsx"));
    form.Db1PathEdit->setText(QString::fromStdString(dir_ / "census.dbf"));
    form.Db2PathEdit->setText(QString::fromStdString(dir_ / "sids.dbf"));
    form.Db1MergeKeyEdit->setText("GEO_ID2");
    form.Db2MergeKeyEdit->setText("FIPS");
    Db1FieldList.clear();
    Db2FieldList.clear();
    Db1FieldsChosen = Db2FieldsChosen = false;
    form.OpenWorkbookButton->click();
    form.ExportButton->click();
    // DB1: Alleghany, then Surry.
    EXPECT_EQ(ColumnCell(*form.Db1Grid, 0, "RATE"), "");
    EXPECT_EQ(ColumnCell(*form.Db1Grid, 0, "POP"), "");
    EXPECT_EQ(ColumnCell(*form.Db1Grid, 1, "RATE"), "0");
    EXPECT_EQ(ColumnCell(*form.Db1Grid, 1, "POP"), "0");
    {
      TScopedModalHook chooser([](QDialog&) {});  // the field chooser closed at once: every field
      form.SelectDb1FieldsButton->click();
      form.SelectDb2FieldsButton->click();
    }
    ASSERT_TRUE(form.MergeButton->isEnabled());
    form.MergeButton->click();
    ASSERT_FALSE(responder_->messages.empty());
    EXPECT_EQ(responder_->messages.back().text, "Merge complete.");
    responder_->messages.clear();
    EXPECT_EQ(ColumnCell(*form.Db2Grid, kAlleghany - 1, "NAME"), "Alleghany");
    EXPECT_EQ(ColumnCell(*form.Db2Grid, kAlleghany - 1, "RATE"), "");
    EXPECT_EQ(ColumnCell(*form.Db2Grid, kAlleghany - 1, "MEDINC"), "");
    EXPECT_EQ(ColumnCell(*form.Db2Grid, kSurry - 1, "RATE"), "0");
    EXPECT_EQ(ColumnCell(*form.Db2Grid, kAshe - 1, "RATE"), "12.34");
    if (look) look(form);
    form.FormClose();
    ImportExportMergeWindow = nullptr;
    ASSERT_EQ(Line(MergedNumbers(dir_ / "sids.dbf"), kAlleghany), "Alleghany None None None None");
  }

  // The merged counties on the map of a main window, with its Information window.
  void OpenCounties() {
    info_ = std::make_unique<TInformationWindow>();
    window_ = std::make_unique<TMainWindow>();
    window_->InformationWindow = info_.get();
    window_->resize(800, 600);
    window_->show();
    window_->gis->Open(dir_ / "counties.gpr", true);
    window_->gis->Update();
    ASSERT_EQ(window_->gis->LayerCount(), 1);
    window_->gis->FullExtent();
  }
  TGIS_LayerVector* Layer() { return dynamic_cast<TGIS_LayerVector*>(window_->gis->LayerAt(0)); }

  // Identify: a left click on the map at a map point.
  void ClickAt(double x, double y) {
    const TPoint p = window_->gis->MapToScreen(TGIS_Point{x, y});
    QWidget* viewport = window_->gis->viewport();
    const QPointF local(p.X, p.Y);
    QMouseEvent press(QEvent::MouseButtonPress, local, viewport->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, viewport->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    QApplication::processEvents();
  }
  QTableWidgetItem* InfoCell(const std::string& name) {
    QTableWidget* grid = info_->GIS_ControlAttributes->Grid();
    for (int row = 0; row < grid->rowCount(); ++row)
      if (grid->item(row, 0) != nullptr && grid->item(row, 0)->text().toStdString() == name) return grid->item(row, 1);
    return nullptr;
  }
  std::string InfoText(const std::string& name) {
    const QTableWidgetItem* item = InfoCell(name);
    return item != nullptr ? item->text().toStdString() : "<no row " + name + ">";
  }

  std::unique_ptr<TInformationWindow> info_;
  std::unique_ptr<TMainWindow> window_;
};

}  // namespace

// Identify shows the county's blank numbers as empty cells and Surry's zeros
// as 0; an edit of the county's name stores that field alone, so its numbers
// stay blank in the saved table.
TEST_F(NumbersLeftBlank, IdentifyShowsNoValueAndAnEditElsewhereKeepsItBlank) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  MergeTheWorkbook();
  OpenCounties();
  ClickAt(kSurryX, kSurryY);
  ASSERT_EQ(InfoText("NAME"), "Surry");
  EXPECT_EQ(InfoText("RATE"), "0");
  EXPECT_EQ(InfoText("POP"), "0");

  ClickAt(kAlleghanyX, kAlleghanyY);
  ASSERT_EQ(InfoText("NAME"), "Alleghany");
  for (const char* field : {"RATE", "POP", "PCT", "MEDINC"}) EXPECT_EQ(InfoText(field), "") << field;
  info_->EditEnabledCheckBox->setChecked(true);
  InfoCell("NAME")->setText("Alleghany2");
  info_->GIS_ControlAttributes->btnOK->click();
  window_->SaveProjectItem->trigger();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;

  const std::string saved = MergedNumbers(dir_ / "sids.dbf");
  EXPECT_EQ(Line(saved, kAlleghany), "Alleghany2 None None None None");
  EXPECT_EQ(Line(saved, kSurry), "Surry 0.0 0 0.0 41250");
  EXPECT_EQ(Line(saved, kAshe), "Ashe 12.34 27281 1.5 250000");
}

// A 0 typed into DB1's grid over a number without a value is stored as 0:
// the grid shows it at once, dbfread reads it, and the other blanks of the
// row stay blank.
TEST_F(NumbersLeftBlank, A0TypedInTheGridOverNoValueIsStoredAs0) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  {
    TImportExportMergeWindow form(nullptr);
    ImportExportMergeWindow = &form;
    form.WorkbookPathEdit->setText(
        QString::fromStdString(std::string(ORVANE_FIXTURES_DIR) + "/workbook/census_markers_and_blanks.xlsx"));
    form.Db1PathEdit->setText(QString::fromStdString(dir_ / "census.dbf"));
    form.OpenWorkbookButton->click();
    form.ExportButton->click();
    QAbstractItemModel* m = form.Db1Grid->model();
    ASSERT_NE(m, nullptr);
    int pop = -1;
    for (int c = 0; c < m->columnCount(); ++c)
      if (m->headerData(c, Qt::Horizontal).toString() == "POP") pop = c;
    ASSERT_GE(pop, 0);
    ASSERT_TRUE(m->setData(m->index(0, pop), "0"));
    EXPECT_EQ(ColumnCell(*form.Db1Grid, 0, "POP"), "0");
    EXPECT_EQ(ColumnCell(*form.Db1Grid, 0, "RATE"), "");
    form.FormClose();
    ImportExportMergeWindow = nullptr;
  }
  const std::string script =
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
      "    print(r['GEO_ID2'], r['RATE'], r['POP'], r['PCT'], r['MEDINC'])\n";
  const std::string read = RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(dir_ / "census.dbf") + " 2>&1");
  EXPECT_EQ(Line(read, 1), "37005 None 0 None None");
  EXPECT_EQ(Line(read, 2), "37171 0.0 0 0.0 41250");
}

// Export Layer writes the blanks as blanks (dbfread reads every merged
// number of the export as of the table); Find on a condition of equality
// with 0 finds Surry alone, while "less than" takes the counties without a
// value in, Null being below every value in the query language.
TEST_F(NumbersLeftBlank, ExportLayerAndFindTakeABlankForNoValue) {
  if (!HaveDbfread()) GTEST_SKIP() << "python3 dbfread missing";
  MergeTheWorkbook();
  OpenCounties();

  std::filesystem::create_directories(dir_ / "out");
  responder_->fileAnswers.push_back(dir_ / "out/export.shp");
  {
    TScopedModalHook hook([](QDialog& d) { dynamic_cast<TExportLayerDialog&>(d).btnOK->click(); });
    window_->ExportLayerItem->trigger();
  }
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  const std::string merged = MergedNumbers(dir_ / "sids.dbf");
  EXPECT_EQ(MergedNumbers(dir_ / "out/export.dbf"), merged);
  EXPECT_EQ(Line(merged, kAlleghany), "Alleghany None None None None");

  window_->find->trigger();
  const auto dialogs = window_->findChildren<TFindDialog*>();
  ASSERT_EQ(dialogs.size(), 1u);
  TFindDialog* find = dialogs[0];
  find->rgExtentFull->setChecked(true);
  struct Case {
    const char* query;  // typed as the active query; empty: composed from RATE = 0
    const char* found;
  };
  const Case cases[] = {{"", "1"}, {"RATE = 0", "1"}, {"POP = 0", "1"}, {"RATE < 5", "99"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    find->RevertSelectedButton->click();
    find->ActiveQueryEdit->setText(c.query);
    find->cbField->setCurrentIndex(find->cbField->findText("RATE"));
    find->eValue->setText("0");
    find->btnSearch->click();
    EXPECT_EQ(find->ObjectsFoundEdit->text().toStdString(), c.found);
    if (std::string(c.found) == "1") {
      EXPECT_TRUE(Layer()->GetShape(kSurry)->IsSelected);
      EXPECT_FALSE(Layer()->GetShape(kAlleghany)->IsSelected);
    }
  }
  EXPECT_EQ(find->PreviousQueryEdit->text().toStdString(), "RATE < 5");
  find->close();
}

// For a look (ORVANE_BLANKS_PNG_DIR names a folder): the Import-Export-Merge
// window after the merge, and the main window with a thematic map of the
// rate by unique values labelled by the rate, its legend and the Information
// window on Alleghany.
TEST_F(NumbersLeftBlank, PicturesForALook) {
  const char* out = std::getenv("ORVANE_BLANKS_PNG_DIR");
  if (out == nullptr) GTEST_SKIP() << "ORVANE_BLANKS_PNG_DIR not set";
  const std::string folder = out;
  MergeTheWorkbook([&](TImportExportMergeWindow& form) {
    form.resize(1200, 600);
    form.show();
    for (QTableView* grid : {form.Db1Grid, form.Db2Grid}) {  // the numbers in sight
      const QAbstractItemModel* m = grid->model();
      for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == "MEDINC") grid->scrollTo(m->index(0, c));
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(form.grab().save(QString::fromStdString(folder + "/blanks-merge.png")));
  });
  OpenCounties();
  TGIS_ControlLegendFormLogic dialog;
  dialog.Open(Layer());
  TGIS_ControlLegendVectorWizLogic wizard;
  wizard.Open(Layer(), 0, dialog.ParamsList.get());
  wizard.Analyze("RATE");
  wizard.ApplyUnique(gisWizardFeatureArea, gisWizardPropertyColor);
  dialog.WriteBack();
  for (int i = 0; i < Layer()->ParamsList->Count(); ++i)  // labelled by the rate: none for no value
    Layer()->ParamsList->GetVectorItem(i)->GetLabel()->SetField("RATE");
  window_->Legend->Update();
  window_->gis->InvalidateAll();
  ClickAt(kAlleghanyX, kAlleghanyY);
  info_->resize(260, 420);
  if (QTableWidgetItem* rate = InfoCell("RATE")) info_->GIS_ControlAttributes->Grid()->scrollToItem(rate);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(window_->grab().save(QString::fromStdString(folder + "/blanks-map.png")));
  EXPECT_TRUE(info_->grab().save(QString::fromStdString(folder + "/blanks-information.png")));
}
