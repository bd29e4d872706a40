// The Import-Export-Merge window's field choice and merge buttons: the field
// chooser closes at once unless both tables are open, the choice enables the
// merge, and the merge shows its progress and its end.
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppTestUtil.h"
#include "app/import-export-merge/RunStopTestUtil.h"
#include "common/FileStops.h"
#include "common/PlantedLinks.h"
#include "common/WindowSystemInput.h"
#include "OrvaneApplication.h"
#include "FileSetLock.h"
#include "common/FileOwners.h"
#include "common/TempDir.h"
#include "EngineWindows.h"
#include "EngineWindowsQt.h"
#include "viewer/BusyPaintTestUtil.h"
#include "common/Shell.h"
#include "DataSetModel.h"
#include "import-export-merge/FieldChooser.h"
#include "QtModal.h"
#include "tables/WorkAreas.h"
#include "import-export-merge/ImportExportMergeWindow.h"
#include "base/EngineState.h"
#include "datasets/TableComponent.h"

namespace {

using orvane_test::Quote;
using orvane_test::RunCommand;

std::vector<std::string> Items(const QListWidget& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
  return out;
}

class MergeWindow : public orvane_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WorkFolder = ProgramFolder();
    MakeTable(Db1(), {"GEO_ID2,C,5,0", "POP,N,7,0"}, {{"72001", "100"}, {"72003", "300"}});
    MakeTable(Db2(), {"ST,C,2,0", "CO,C,3,0", "NAME,C,8,0"},
              {{"72", "003", "Three"}, {"72", "005", "Five"}, {"72", "001", "One"}});
    form_ = std::make_unique<TImportExportMergeWindow>(nullptr);
    ImportExportMergeWindow = form_.get();
    form_->Db1PathEdit->setText(QString::fromStdString(Db1()));
    form_->Db2PathEdit->setText(QString::fromStdString(Db2()));
    form_->Db1MergeKeyEdit->setText("geo_id2");
    form_->Db2MergeKeyEdit->setText("st + co");
    Db1FieldList.clear();
    Db2FieldList.clear();
    Db1FieldsChosen = Db2FieldsChosen = false;
  }
  void TearDown() override {
    form_.reset();
    ImportExportMergeWindow = nullptr;
    WorkFolder.clear();
    CloseAllWorkAreas();
    AppTest::TearDown();
  }
  std::string Db1() const { return ProgramFolder() + "census.dbf"; }
  std::string Db2() const { return ProgramFolder() + "tracts.dbf"; }

  static void MakeTable(const std::string& path, const std::vector<std::string>& fields,
                        const std::vector<std::vector<std::string>>& rows) {
    TTableComponent t;
    t.Name = "maker";
    t.ShowProgress = false;
    t.Exclusive = true;
    t.DbfFields = fields;
    t.SetDbfFileName(path);
    t.Open();
    for (const auto& row : rows) {
      t.AppendBlank();
      for (std::size_t i = 0; i < row.size(); ++i) t.PutFieldStr(fields[i].substr(0, fields[i].find(',')), row[i]);
      t.ReplaceRec();
    }
    t.Close();
  }

  // What each field chooser showed: still open when the user's turn came,
  // and the fields it listed to merge.
  struct Shown {
    bool waited;
    std::vector<std::string> listed;
  };
  std::vector<Shown> shown_;
  std::function<void(TFieldChooser&)> user_;  // what the user does when the chooser waits
  TScopedModalHook hook_{[this](QDialog& d) {
    auto& dlg = dynamic_cast<TFieldChooser&>(d);
    shown_.push_back({dlg.isVisible(), Items(*dlg.SrcList)});
    if (dlg.isVisible() && user_) user_(dlg);
  }};
  std::unique_ptr<TImportExportMergeWindow> form_;
};

}  // namespace

TEST_F(MergeWindow, TheFieldChooserWaitsOnlyWhenBothTablesAreOpen) {
  // After an export: DB1 open, DB2 not.
  form_->dbf1->SetDbfFileName(Db1());
  form_->dbf1->Open();

  form_->SelectDb1FieldsClick();
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_FALSE(shown_[0].waited);
  EXPECT_EQ(Db1FieldList, (std::vector<std::string>{"GEO_ID2", "POP"}));
  EXPECT_EQ(Db1ChosenCount, 1);
  EXPECT_TRUE(Db1FieldsChosen);
  EXPECT_FALSE(form_->MergeButton->isEnabled());

  form_->SelectDb2FieldsClick();
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_FALSE(shown_[1].waited);
  EXPECT_EQ(shown_[1].listed, (std::vector<std::string>{"ST", "CO", "NAME"}));
  EXPECT_EQ(Db2FieldList, (std::vector<std::string>{"ST", "CO", "NAME"}));
  EXPECT_EQ(Db2ChosenCount, 2);
  EXPECT_FALSE(form_->dbf2->Active());  // opened to list its fields, closed again
  EXPECT_TRUE(form_->MergeButton->isEnabled());

  // Both tables open: the chooser waits for the user, and closing it closes DB2.
  form_->dbf2->SetDbfFileName(Db2());
  form_->dbf2->Open();
  user_ = [](TFieldChooser& dlg) {
    dlg.SrcList->item(0)->setSelected(true);
    dlg.IncludeBtn->click();
    dlg.OKBtn->click();
  };
  form_->SelectDb1FieldsClick();
  ASSERT_EQ(shown_.size(), 3u);
  EXPECT_TRUE(shown_[2].waited);
  EXPECT_EQ(Db1FieldList, std::vector<std::string>{"POP"});
  EXPECT_EQ(Db1ChosenCount, 0);
  EXPECT_FALSE(form_->dbf2->Active());

  // Another program's hold on DB2 stops the DB2 choice before the chooser.
  Select(0);
  Use(Db2());
  ASSERT_EQ(ErrorCode, 0);
  form_->SelectDb2FieldsClick();
  CloseWorkArea();
  EXPECT_EQ(shown_.size(), 3u);
  ASSERT_FALSE(responder_->messages.empty());
  EXPECT_EQ(responder_->messages.back().text, "File in use: " + Db2());
}

TEST_F(MergeWindow, TheMergeButtonShowsProgressAndItsEndWithTheGridsBack) {
  form_->MergeClick();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Select DB1 Fields Required");
  EXPECT_EQ(form_->Db2Grid->model(), form_->Db2DataSource.get());

  Db1FieldsChosen = Db2FieldsChosen = true;
  Db1FieldList = {"POP"};
  Db2FieldList = {"NAME", "ST", "CO"};
  form_->MergeClick();
  ASSERT_EQ(responder_->messages.size(), 2u);
  EXPECT_EQ(responder_->messages[1].text, "Merge complete.");
  EXPECT_EQ(form_->Db2StatusBar->currentMessage(), " DB2 Records: 3 Writing: 3");
  EXPECT_TRUE(form_->dbf1->Active());
  ASSERT_TRUE(form_->dbf2->Active());
  EXPECT_FALSE(form_->Db1Grid->isHidden());
  EXPECT_FALSE(form_->Db2Grid->isHidden());
  ASSERT_EQ(form_->Db2Grid->model(), form_->Db2DataSource.get());
  EXPECT_EQ(form_->Db2DataSource->rowCount(), 3);
  EXPECT_EQ(form_->Db2DataSource->columnCount(), 4);
  form_->dbf2->GoTop();
  std::vector<std::string> pops;
  for (; !form_->dbf2->dEOF(); form_->dbf2->Skip(1)) pops.push_back(form_->dbf2->GetFieldStr("POP"));
  // The unmatched tract's field is blank, which the engine reads as 0.
  EXPECT_EQ(pops, (std::vector<std::string>{"    300", "      0", "    100"}));
}

// The merge lets pending events run while it writes: closing the window
// then stops the merge at the next record instead of closing its tables
// under it; DB2 stays as it was and the window closes once the merge has
// stopped.
TEST_F(MergeWindow, ClosingTheWindowDuringAMergeStopsItAndThenCloses) {
  form_->show();  // (which resets the field choice)
  Db1FieldsChosen = Db2FieldsChosen = true;
  Db1FieldList = {"POP"};
  Db2FieldList = {"NAME", "ST", "CO"};
  const std::string before = orvane_test::ReadFile(Db2());
  bool fired = false;
  QTimer::singleShot(0, form_.get(), [&] {
    fired = true;
    form_->reject();
  });
  form_->MergeClick();
  ASSERT_TRUE(fired) << "no pending event ran during the merge";
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Merge stopped: " + Db2() + " was left as it was.");
  EXPECT_TRUE(form_->isVisible()) << "the window closed inside the merge";
  EXPECT_EQ(orvane_test::ReadFile(Db2()), before);
  for (int i = 0; i < 5 && form_->isVisible(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(form_->isVisible()) << "the window did not close after the merge";
}

// A click on another of the window's buttons while the merge writes waits
// for the merge's end: DB1's sample load would otherwise reopen DB1 under it.
TEST_F(MergeWindow, AClickDuringAMergeRunsAfterIt) {
  MakeTable(ProgramFolder() + "sf3geo.dbf", {"STCOU,C,5,0", "NAME,C,11,0"}, {{"99999", "template"}});
  std::ofstream(ProgramFolder() + "azgeo.uf3", std::ios::binary) << "04001Apache     \r\n";
  Db1FieldsChosen = Db2FieldsChosen = true;
  Db1FieldList = {"POP"};
  Db2FieldList = {"NAME", "ST", "CO"};
  bool merging = true;
  int clickedDuring = 0;
  int clickedAfter = 0;
  QPushButton* load = form_->LoadDb1Button;
  QObject::connect(load, &QPushButton::clicked, [&] { ++(merging ? clickedDuring : clickedAfter); });
  const QPointF centre = QRectF(load->rect()).center();
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QCoreApplication::postEvent(load, new QMouseEvent(type, centre, load->mapToGlobal(centre), Qt::LeftButton,
                                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                      Qt::NoModifier));
  }
  form_->MergeClick();
  merging = false;
  EXPECT_EQ(clickedDuring, 0);
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Merge complete.");
  for (int i = 0; i < 5 && clickedAfter == 0; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(clickedAfter, 1);
  EXPECT_EQ(form_->dbf1->DbfFileName, ProgramFolder() + "azgeo.dbf");
}

// "Select DB1 Fields" while DB1 is closed (after a refused merge, or after
// DB1's sample load failed) chooses no field. The merge then says so and
// leaves DB2 and its backup as they were, instead of writing DB2 again as it
// was and calling that complete; DB1 is open after it, so the next choice
// lists DB1's fields.
TEST_F(MergeWindow, AMergeWithNoDb1FieldToAddSaysSoAndChangesNothing) {
  struct Case {
    const char* what;
    bool loadFails;  // else a refused merge closes DB1
  };
  const Case cases[] = {{"after a refused merge", false}, {"after DB1's sample load failed", true}};
  const std::string backup = ProgramFolder() + "tracts.bak";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    responder_->messages.clear();
    std::filesystem::remove(backup);
    // DB1 as an export leaves it: open. Its memo field refuses a merge.
    std::filesystem::remove(Db1());
    MakeTable(Db1(), {"GEO_ID2,C,5,0", "POP,N,7,0", "NOTES,M,10,0"}, {{"72001", "100"}, {"72003", "300"}});
    form_->dbf1->SetDbfFileName(Db1());
    form_->dbf1->Open();
    form_->SelectDb1FieldsClick();  // every DB1 field
    form_->SelectDb2FieldsClick();  // every DB2 field
    if (c.loadFails) Db1FieldList = {"POP"};
    form_->MergeClick();
    ASSERT_EQ(responder_->messages.size(), 1u);
    if (c.loadFails) {
      ASSERT_EQ(responder_->messages[0].text, "Merge complete.");
      ASSERT_TRUE(std::filesystem::exists(backup));
      form_->LoadDb1Button->setEnabled(true);
      form_->LoadDb1Button->click();  // its template "sf3geo.dbf" is missing
      ASSERT_EQ(responder_->messages.size(), 2u);
      ASSERT_NE(responder_->messages[1].text.find("File not found"), std::string::npos);
    } else {
      ASSERT_EQ(responder_->messages[0].text, "Memo field NOTES (DBF1) cannot be merged; move it to Fields to Omit.");
    }
    ASSERT_FALSE(form_->dbf1->Active());
    const std::string db2Before = orvane_test::ReadFile(Db2());
    const std::string backupBefore = std::filesystem::exists(backup) ? orvane_test::ReadFile(backup) : "<none>";

    form_->SelectDb1FieldsClick();
    EXPECT_TRUE(Db1FieldList.empty());
    ASSERT_TRUE(form_->MergeButton->isEnabled());
    form_->MergeClick();
    EXPECT_EQ(responder_->messages.back().text, "Select DB1 Fields Required");
    EXPECT_EQ(orvane_test::ReadFile(Db2()), db2Before);
    EXPECT_EQ(std::filesystem::exists(backup) ? orvane_test::ReadFile(backup) : "<none>", backupBefore);

    // Both tables open again: the chooser waits, listing DB1's fields.
    user_ = [](TFieldChooser& dlg) { dlg.OKBtn->click(); };
    form_->SelectDb1FieldsClick();
    user_ = nullptr;
    ASSERT_FALSE(shown_.empty());
    EXPECT_TRUE(shown_.back().waited);
    EXPECT_EQ(Db1FieldList, (std::vector<std::string>{"GEO_ID2", "POP", "NOTES"}));
    form_->dbf1->Close();
    form_->dbf2->Close();
    Db1FieldList.clear();
    Db2FieldList.clear();
    Db1FieldsChosen = Db2FieldsChosen = false;
  }
}

TEST_F(MergeWindow, SampleLoadsFillCopiesOfTheTemplateTables) {
  struct Case {
    const char* what;
    void (TImportExportMergeWindow::*load)();
    const char* templ;
    const char* table;
    const char* text;
    std::string textBody;
  };
  const Case cases[] = {
      {"DB1: fixed-width geographic headers", &TImportExportMergeWindow::LoadDb1Click, "sf3geo.dbf", "azgeo.dbf",
       "azgeo.uf3", "04001Apache     \r\n04003Cochise    \r\n"},
      {"DB2: comma-delimited data segment", &TImportExportMergeWindow::LoadDb2Click, "sf30001.dbf", "az0001.dbf",
       "az00001.uf3", "\"04001\",\"Apache\"\r\n\"04003\",\"Cochise\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTable(ProgramFolder() + c.templ, {"STCOU,C,5,0", "NAME,C,11,0"}, {{"99999", "template"}});
    std::ofstream(ProgramFolder() + c.text, std::ios::binary) << c.textBody;
    (form_.get()->*c.load)();
    const bool db1 = c.load == &TImportExportMergeWindow::LoadDb1Click;
    TTableComponent& table = db1 ? *form_->dbf1 : *form_->dbf2;
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.DbfFileName, ProgramFolder() + c.table);
    EXPECT_EQ((db1 ? form_->Db1PathEdit : form_->Db2PathEdit)->text().toStdString(), ProgramFolder() + c.table);
    EXPECT_TRUE((db1 ? form_->SelectDb1FieldsButton : form_->SelectDb2FieldsButton)->isEnabled());
    ASSERT_EQ(table.RecCount(), 2);
    table.GoTop();
    EXPECT_EQ(table.GetFieldStr("NAME"), "Apache     ");
    table.Skip(1);
    EXPECT_EQ(table.GetFieldStr("STCOU"), "04003");
  }
}

// The templates came with the samples, into a folder the team shares
// (others may write it, with the sticky bit): another user, who may read
// them but not write them, loads both samples (the template was opened for
// writing: "File access denied"), and the templates stay as they were.
TEST_F(MergeWindow, AUserWhoMayNotWriteTheTemplatesLoadsTheSamples) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's process needs the superuser";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
  const std::string templates[] = {ProgramFolder() + "sf3geo.dbf", ProgramFolder() + "sf30001.dbf"};
  for (const std::string& t : templates) {
    MakeTable(t, {"STCOU,C,5,0", "NAME,C,11,0"}, {{"99999", "template"}});
    ASSERT_EQ(::chmod(t.c_str(), 0644), 0);
  }
  std::ofstream(ProgramFolder() + "azgeo.uf3", std::ios::binary) << "04001Apache     \r\n";
  std::ofstream(ProgramFolder() + "az00001.uf3", std::ios::binary) << "\"04003\",\"Cochise\"\r\n";
  const std::string before = orvane_test::ReadFileBytes(templates[0]) + orvane_test::ReadFileBytes(templates[1]);
  const auto said = orvane_test::AsUser([this] {
    responder_->messages.clear();
    std::string text;
    form_->LoadDb1Click();
    form_->LoadDb2Click();
    for (TTableComponent* table : {form_->dbf1.get(), form_->dbf2.get()}) {
      if (!table->Active()) {
        text += "not loaded\n";
        continue;
      }
      table->GoTop();
      text += table->DbfFileName + ": " + table->GetFieldStr("STCOU") + table->GetFieldStr("NAME") + "\n";
    }
    for (const auto& m : responder_->messages) text += "message: " + m.text + "\n";
    return text;
  });
  ASSERT_TRUE(said.has_value()) << "the other user's process did not come to an end of its own";
  EXPECT_EQ(*said, ProgramFolder() + "azgeo.dbf: 04001Apache     \n" + ProgramFolder() + "az0001.dbf: 04003Cochise    \n");
  EXPECT_EQ(orvane_test::ReadFileBytes(templates[0]) + orvane_test::ReadFileBytes(templates[1]), before);
  for (const std::string& t : templates) EXPECT_EQ(orvane_test::OwnershipOf(t), orvane_test::OwnershipLike(0644, 0, 0));
}

// Esc on the window or on the engine's progress window, or the close request
// of either, while a sample table is loaded (DB1's fixed-width lines, which
// show no progress window; DB2's delimited ones, which show one): the load
// stops and says so, and no table is left half-made: an older sample table is
// as it was, else none is made, and nothing written beside it is left; the
// path box and the field choice are as they were. The window stays open, but
// after its own close request, which closes it once the load has stopped.
TEST_F(MergeWindow, EscOrACloseRequestStopsASampleLoadLeavingNoHalfTable) {
  using orvane_test::StopBy;
  InstallQtEngineWindows();
  // Every poll of a run lets pending events run (a tenth of a second passes
  // at each reading of the clock).
  const auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  std::string sdf;
  std::string delimited;
  for (int i = 0; i < 300; ++i) {
    sdf += "04" + std::to_string(100 + i) + "County     \r\n";
    delimited += "\"04" + std::to_string(100 + i) + "\",\"County\"\r\n";
  }
  std::ofstream(ProgramFolder() + "azgeo.uf3", std::ios::binary) << sdf;
  std::ofstream(ProgramFolder() + "az00001.uf3", std::ios::binary) << delimited;
  MakeTable(ProgramFolder() + "sf3geo.dbf", {"STCOU,C,5,0", "NAME,C,11,0"}, {});
  MakeTable(ProgramFolder() + "sf30001.dbf", {"STCOU,C,5,0", "NAME,C,11,0"}, {});
  const auto names = [this] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(ProgramFolder())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const bool db1 : {true, false}) {
    const std::vector<StopBy> stops = db1 ? std::vector<StopBy>{StopBy::EscOnWindow, StopBy::CloseWindow}
                                          : std::vector<StopBy>{StopBy::EscOnWindow, StopBy::CloseWindow,
                                                                StopBy::EscOnProgress, StopBy::CloseProgress};
    const std::string table = ProgramFolder() + (db1 ? "azgeo.dbf" : "az0001.dbf");
    QPushButton* load = db1 ? form_->LoadDb1Button : form_->LoadDb2Button;
    QLineEdit* path = db1 ? form_->Db1PathEdit : form_->Db2PathEdit;
    QPushButton* choose = db1 ? form_->SelectDb1FieldsButton : form_->SelectDb2FieldsButton;
    for (const StopBy by : stops) {
      for (const bool older : {false, true}) {
        SCOPED_TRACE(std::string(db1 ? "DB1, " : "DB2, ") + orvane_test::StopName(by) +
                     (older ? ", over an older table" : ""));
        std::filesystem::remove(table);
        if (older) MakeTable(table, {"STCOU,C,5,0", "NAME,C,11,0"}, {{"99999", "older"}});
        const std::string before = older ? orvane_test::ReadFile(table) : "<none>";
        const std::vector<std::string> namesBefore = names();
        form_->show();
        QApplication::setActiveWindow(form_.get());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const QString pathBefore = path->text();
        responder_->messages.clear();
        bool fired = false;
        // DB1's load shows no progress window: its stop comes at once.
        orvane_test::StopOnceRunning(*form_, by, fired, db1 ? std::function<bool()>([] { return true; }) : nullptr);
        load->click();
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(fired);
        ASSERT_EQ(responder_->messages.size(), 1u) << "the stop was not told, or told more than once";
        EXPECT_EQ(responder_->messages[0].text.rfind("Load stopped: ", 0), 0u) << responder_->messages[0].text;
        EXPECT_EQ(names(), namesBefore);
        EXPECT_EQ(std::filesystem::exists(table) ? orvane_test::ReadFile(table) : "<none>", before);
        EXPECT_EQ(path->text(), pathBefore);
        EXPECT_FALSE(choose->isEnabled());
        EXPECT_EQ(form_->isVisible(), by != StopBy::CloseWindow);
        EXPECT_EQ(orvane_test::AppendingWindow(), nullptr);
      }
    }
  }
  SetClock(previous);
  SetEngineWindowViewFactory(nullptr);
}

// A sample load whose template table is missing says so once; the steps
// that needed the template (its copy, the append) add nothing of their own.
TEST_F(MergeWindow, ASampleLoadWithoutItsTemplateIsOneMessage) {
  for (QPushButton* load : {form_->LoadDb1Button, form_->LoadDb2Button}) {
    const std::string templ = load == form_->LoadDb1Button ? "sf3geo.dbf" : "sf30001.dbf";
    SCOPED_TRACE(templ);
    responder_->messages.clear();
    load->setEnabled(true);
    load->click();
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_NE(responder_->messages[0].text.find("File not found"), std::string::npos) << responder_->messages[0].text;
    EXPECT_NE(responder_->messages[0].text.find(ProgramFolder() + templ), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + templ));
  }
}

// A census workbook merged onto the county table of the North Carolina
// sample, as GDAL wrote it (real numbers N 24.15, a language byte of
// Windows-1252): python3 dbfread reads every county with its own values, the
// six of the workbook with theirs, accents and all. (Field names come out in
// capitals, as the engine writes every new table's.)
TEST_F(MergeWindow, AWorkbookMergesOntoTheSampleCountyTable) {
  if (RunCommand("/usr/bin/python3 -c 'import dbfread; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3 dbfread missing";
  const std::string counties = ProgramFolder() + "counties.dbf";
  std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/sids.dbf", counties);
  const std::string census = ProgramFolder() + "nc_census.dbf";
  form_->WorkbookPathEdit->setText(
      QString::fromStdString(std::string(ORVANE_FIXTURES_DIR) + "/workbook/nc_counties_fr.xlsx"));
  form_->Db1PathEdit->setText(QString::fromStdString(census));
  form_->Db2PathEdit->setText(QString::fromStdString(counties));
  form_->Db1MergeKeyEdit->setText("GEO_ID2");
  form_->Db2MergeKeyEdit->setText("FIPS");

  form_->OpenWorkbookButton->click();     // load
  form_->ExportButton->click();           // export
  form_->SelectDb1FieldsButton->click();  // every DB1 field
  form_->SelectDb2FieldsButton->click();  // every DB2 field
  ASSERT_TRUE(form_->MergeButton->isEnabled());
  form_->MergeButton->click();
  ASSERT_EQ(responder_->messages.size(), 1u) << responder_->messages[0].text;
  EXPECT_EQ(responder_->messages[0].text, "Merge complete.");
  form_->dbf1->Close();
  form_->dbf2->Close();

  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')\n"
      "print(len(t), ' '.join(f.name + ':' + f.type + str(f.length) + '.' + str(f.decimal_count) "
      "for f in t.fields if f.name in ('AREA', 'LON', 'FIPS', 'GEO_NAME', 'HC01E_VC01', 'HC02E_VC02')))\n"
      "for r in list(t)[:7]:\n"
      "    print('|'.join(repr(r[k]) for k in ('NAME', 'FIPS', 'AREA', 'LON', 'GEO_NAME', 'HC01E_VC01', 'HC02E_VC02')))\n";
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(counties) + " 2>&1"),
            "100 AREA:N24.15 FIPS:C80.0 LON:N24.15 GEO_NAME:C49.0 HC01E_VC01:N6.0 HC02E_VC02:N5.2\n"
            "'Ashe'|'37009'|0.114|-81.48594207800227|\"Comt\u00e9 d'Ashe, Caroline du Nord\"|27281|12.5\n"
            "'Alleghany'|'37005'|0.061|-81.14061259138158|\"Comt\u00e9 d'Alleghany, Caroline du Nord\"|11155|3.25\n"
            "'Surry'|'37171'|0.143|-80.75312382142899|'Comt\u00e9 de Surry, Caroline du Nord'|73673|41.0\n"
            "'Currituck'|'37053'|0.07|-76.04891645051872|'Comt\u00e9 de Currituck, Caroline du Nord'|23547|7.75\n"
            "'Northampton'|'37131'|0.153|-77.44056933644931|'Comt\u00e9 de Northampton, Caroline du Nord'|22099|0.5\n"
            "'Hertford'|'37091'|0.097|-76.96474018683801|''|None|None\n"
            "'Camden'|'37029'|0.062|-76.19616120539563|''|None|None\n");
}

// A click on Merge that a map's paint held starts the merge as the paint
// ends, and the paint had changed the map window's status line: that line
// repaints while the merge writes instead of when it ends. (The merge
// window's own status line repaints at once whenever its text changes.)
TEST_F(MergeWindow, AMergeStartedByAClickAPaintHeldLetsTheMapWindowRepaint) {
  form_->show();
  // The map window's status line, counting its paints during the merge (the
  // grids are hidden only then).
  struct StatusLine : QLabel {
    QTableView* grid = nullptr;
    int paints = 0;
    int paintsInMerge = 0;
    void paintEvent(QPaintEvent* e) override {
      ++paints;
      if (grid->isHidden()) ++paintsInMerge;
      QLabel::paintEvent(e);
    }
  } status;
  status.grid = form_->Db2Grid;
  status.setText("ready");
  status.show();
  for (int i = 0; i < 100 && status.paints == 0; ++i) QCoreApplication::processEvents();
  ASSERT_GT(status.paints, 0) << "the status line never painted";
  Db1FieldsChosen = Db2FieldsChosen = true;
  Db1FieldList = {"POP"};
  Db2FieldList = {"NAME", "ST", "CO"};
  form_->MergeButton->setEnabled(true);

  {
    TEventHold paintsPoll;
    QPushButton* merge = form_->MergeButton;
    const QPointF centre = QRectF(merge->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(merge, new QMouseEvent(type, centre, merge->mapToGlobal(centre), Qt::LeftButton,
                                                         type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                          : Qt::NoButton,
                                                         Qt::NoModifier));
    }
    status.setText("painted");
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(responder_->messages.empty()) << "the held click ran inside the paint";
  for (int i = 0; i < 5 && responder_->messages.empty(); ++i) QCoreApplication::processEvents();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Merge complete.");
  EXPECT_GT(status.paintsInMerge, 0) << "the map window's status line did not repaint during the merge";
}

// Esc on the window, or its close request, while the merge writes (the
// user's other clicks and keys wait for its end): the merge stops, says so,
// and DB2 stays as it was, with no backup made; Esc leaves the window open,
// the close request closes it once the merge has stopped.
TEST_F(MergeWindow, EscOrACloseRequestStopsTheMergeAndLeavesDb2AsItWas) {
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "close request");
    responder_->messages.clear();
    form_->show();
    QApplication::setActiveWindow(form_.get());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const std::string before = orvane_test::ReadFile(Db2());
    Db1FieldsChosen = Db2FieldsChosen = true;
    Db1FieldList = {"POP"};
    Db2FieldList = {"NAME", "ST", "CO"};
    form_->MergeButton->setEnabled(true);
    // The stop comes once the merge has shown its record count.
    bool stopped = false;
    const auto connection = QObject::connect(form_->Db2StatusBar, &QStatusBar::messageChanged, [&] {
      if (stopped) return;
      stopped = true;
      if (esc)
        orvane_test::WindowSystemKey(form_->windowHandle(), Qt::Key_Escape);
      else
        QCoreApplication::postEvent(form_->windowHandle(), new QCloseEvent);
    });
    form_->MergeButton->click();
    QObject::disconnect(connection);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text, "Merge stopped: " + Db2() + " was left as it was.");
    EXPECT_EQ(orvane_test::ReadFile(Db2()), before);
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "tracts.bak"));
    EXPECT_EQ(form_->isVisible(), esc);
    EXPECT_TRUE(form_->Db2Grid->isVisible() || !esc);
  }
}

// While another program writes DB2, or saves the layer whose table DB2 is
// (it holds that set), the merge waits for it as the export does: the
// window repaints meanwhile, and Esc on the window ends the wait at once.
// The merge says it stopped, and DB1, DB2 and everything beside them are
// byte for byte as they were: no backup, no work file.
TEST_F(MergeWindow, EscEndsTheMergesWaitForAnotherProgramsWriteOfDb2) {
  ASSERT_TRUE(orvane_test::TempDir::WriteAt(ProgramFolder() + "tracts.shp", "the layer's shapes"));
  // The window's paints, counted.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
  } paints;
  form_->show();
  QApplication::setActiveWindow(form_.get());
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  form_->Db2StatusBar->installEventFilter(&paints);
  for (const char* held : {"tracts.shp", "tracts.dbf"}) {
    SCOPED_TRACE(std::string("another program holds ") + held);
    responder_->messages.clear();
    Db1FieldsChosen = Db2FieldsChosen = true;
    Db1FieldList = {"POP"};
    Db2FieldList = {"NAME", "ST", "CO"};
    form_->MergeButton->setEnabled(true);
    std::optional<TFileSetWriteLock> otherProgram(ProgramFolder() + held);
    ASSERT_EQ(otherProgram->Try(), TFileSetWriteLock::TTry::Held);
    const auto before = orvane_test::Snapshot(ProgramFolder());
    // Once the merge waits: the status line is asked to repaint, and Esc
    // comes once it has.
    int paintsAsked = -1;
    bool fired = false;
    orvane_test::StopOnceRunning(*form_, orvane_test::StopBy::EscOnWindow, fired, [&] {
      if (paintsAsked < 0) {
        paintsAsked = paints.count;
        form_->Db2StatusBar->showMessage("waiting");
        return false;
      }
      return paints.count > paintsAsked;
    });
    form_->MergeButton->click();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(fired) << "the window did not repaint while the merge waited";
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text, "Merge stopped: " + Db2() + " was left as it was.");
    EXPECT_EQ(orvane_test::Snapshot(ProgramFolder()), before);
    EXPECT_TRUE(form_->isVisible());
    otherProgram.reset();
  }
  form_->Db2StatusBar->removeEventFilter(&paints);
}

// A DB2 in a folder that refuses the merge's writes (no permission, a full
// disk) is told in one message naming DB2 and why, in words; DB2 is as it
// was, and the field choices stay for the merge once the folder takes it.
TEST_F(MergeWindow, AMergeThatCannotWriteDb2SaysWhyAndLeavesItAsItWas) {
  const std::string folder = ProgramFolder() + "tracts/";
  std::filesystem::create_directories(folder);
  const std::string db2 = folder + "tracts.dbf";
  std::filesystem::copy_file(Db2(), db2);
  form_->Db2PathEdit->setText(QString::fromStdString(db2));
  const std::string before = orvane_test::ReadFile(db2);
  Db1FieldsChosen = Db2FieldsChosen = true;
  Db1FieldList = {"POP"};
  Db2FieldList = {"NAME", "ST", "CO"};
  for (const int err : {EACCES, ENOSPC}) {
    SCOPED_TRACE(std::strerror(err));
    responder_->messages.clear();
    {
      orvane_test::RefusingFolder refusing(folder, err);
      Guarded([this] { form_->MergeClick(); });
    }
    ASSERT_EQ(responder_->messages.size(), 1u);
    const std::string& told = responder_->messages[0].text;
    EXPECT_EQ(told.rfind("Cannot write \"" + db2 + "\": " + std::strerror(err), 0), 0u) << told;
    EXPECT_EQ(orvane_test::ReadFile(db2), before);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"tracts.dbf"});
  }
  responder_->messages.clear();
  form_->MergeClick();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "Merge complete.");
}
