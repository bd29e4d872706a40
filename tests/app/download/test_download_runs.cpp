// Whole runs of the download tool against a server of the test's own on
// 127.0.0.1: archives made in the test from shapefiles our layer wrote,
// fetched, unpacked, listed, dated, their roads extracted (counted against
// ogrinfo) and packed (listed by `unzip`, read back by ogrinfo); and a run
// stopped by Esc in the middle of its roads.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>

#include "QtModal.h"
#include "common/FileStops.h"
#include "common/PlantedLinks.h"
#include "download/DownloadSteps.h"
#include "main-window/MainWindow.h"
#include "app/download/DownloadTestUtil.h"
#include "common/WindowSystemInput.h"
#include "viewer/BusyPaintTestUtil.h"

using namespace download_test;

namespace {

TEST_F(DownloadWindowTest, AUsItemIsFetchedUnpackedListedAndItsArchiveErased) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state", 3)};
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "States (current)");
  form.GetDataClick();

  const std::string address = server_->Base() + "/geo/tiger/TIGER2009/tl_2009_us_state.zip";
  EXPECT_TRUE(Requested("/geo/tiger/TIGER2009/tl_2009_us_state.zip"));
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), std::vector<std::string>{dest_ + "tl_2009_us_state.shp"});
  EXPECT_EQ(OgrCount(dest_ + "tl_2009_us_state.shp"), 3);
  EXPECT_TRUE(fs::exists(dest_ + "tl_2009_us_state.shp.xml"));
  EXPECT_FALSE(fs::exists(dest_ + "_state.zip"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"U.S. States (current) expanded, ready for use."});
  EXPECT_EQ(TDownloadWindow::MemoLines(form.SummaryMemo),
            (std::vector<std::string>{"National Level ...", "States (current)"}));
  EXPECT_TRUE(StatusShown("1.0 Accessing: " + address));
  EXPECT_TRUE(StatusShown("2.0 INET : " + address));
  EXPECT_TRUE(WasReset());
  EXPECT_EQ(form.StatusText(1, 0), "");
  EXPECT_EQ(form.StatusText(2, 0), "");
}

TEST_F(DownloadWindowTest, A2008SmoothedUsItemIgnoresTheVintageAndIsDated) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/cob/geo/cob/bdy/st/st00shp/st99_d00_shp.zip"] = {200, ShapefileZip(Work(), "st99_d00")};
  TDownloadWindow& form = Form();
  form.Vintage2008RadioButton->setChecked(true);
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "States (2000) smoothed");
  form.GetDataClick();
  EXPECT_EQ(form.VintageCode, "08");
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), std::vector<std::string>{dest_ + "st99_d00.shp"});
  for (const char* ext : {".shp", ".shx", ".dbf"}) EXPECT_TRUE(StampedMidJune2009(dest_ + "st99_d00" + ext)) << ext;
  EXPECT_FALSE(StampedMidJune2009(dest_ + "st99_d00.shp.xml"));
}

TEST_F(DownloadWindowTest, AUsItemTheServerDoesNotHaveIsReported) {
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "Military Installations");
  form.GetDataClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Requested geography not available."});
  EXPECT_TRUE(StatusShown("2.0 Connection failed."));
  EXPECT_TRUE(TDownloadWindow::MemoLines(form.ShapefilesMemo).empty());
  EXPECT_TRUE(WasReset());
}

// A download that fails is reported and neither unpacked nor erased: an
// older archive of that name stays as it was and nothing is listed.
TEST_F(DownloadWindowTest, AFailedDownloadIsReportedNotUnpacked) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_cbsa.zip"] = {500, "broken", "Internal Server Error"};
  const std::string stale = ShapefileZip(Work(), "stale");
  {
    std::ofstream out(dest_ + "_cbsa.zip", std::ios::binary);
    out << stale;
  }
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "Core-Based Statistical Areas");
  form.GetDataClick();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("error downloading: ", 0), 0u) << Messages()[0];
  EXPECT_FALSE(fs::exists(dest_ + "stale.shp"));
  EXPECT_EQ(orvane_test::ReadFile(dest_ + "_cbsa.zip"), stale);
  EXPECT_TRUE(TDownloadWindow::MemoLines(form.ShapefilesMemo).empty());
  EXPECT_TRUE(WasReset());
}

// A download or an unpacking that fails ends the run as a missing archive
// does: what came before is listed and packed, the rest is not fetched, the
// window is reset, and the failure is the run's one message (no completion
// message after it). Counties of one item and of the three-archive item,
// and states; a server that answers with an error, an address no server
// answers, and an archive that arrives damaged.
TEST_F(DownloadWindowTest, AFailedDownloadOrUnpackingEndsTheRunWithoutItsCompletion) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  const std::string county = "/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001";
  const std::string next = "/geo/tiger/TIGER2009/01_ALABAMA/01003_Baldwin/tl_2009_01003";
  const std::string state = "/geo/tiger/TIGER2009/02_ALASKA/tl_2009_02";
  const std::string baldwin = ShapefileZip(Work(), "tl_2009_01003_arealm");
  struct Case {
    const char* what;
    QRadioButton* TDownloadWindow::*extent;
    const char* item;
    std::vector<std::pair<std::string, CannedAnswer>> routes;
    const char* failed;   // the archive whose failure ends the run
    const char* message;  // the start of the run's one message
    std::vector<std::string> notAsked;
    bool noServer = false;
  };
  const std::vector<Case> cases = {
      {"a county archive the server fails", &TDownloadWindow::cofile, "Landmark Areas",
       {{county + "_arealm.zip", {500, "broken", "Internal Server Error"}},
        {next + "_arealm.zip", {200, baldwin}}},
       "", "error downloading: ", {next + "_arealm.zip"}},
      {"no server at all", &TDownloadWindow::cofile, "Landmark Areas", {}, "", "error downloading: ", {}, true},
      {"a damaged county archive", &TDownloadWindow::cofile, "Landmark Areas",
       {{county + "_arealm.zip", {200, "this is not a zip archive"}},
        {next + "_arealm.zip", {200, baldwin}}},
       "01001_arealm.zip", "", {next + "_arealm.zip"}},
      {"the edges of the three-archive item", &TDownloadWindow::cofile, "Edges+Faces+Address",
       {{county + "_edges.zip", {500, "broken", "Internal Server Error"}},
        {county + "_addr.zip", {200, ShapefileZip(Work(), "tl_2009_01001_addr")}},
        {county + "_faces.zip", {200, ShapefileZip(Work(), "tl_2009_01001_faces")}}},
       "", "error downloading: ", {county + "_addr.zip", county + "_faces.zip", next + "_edges.zip"}},
      {"a state archive after one that arrived", &TDownloadWindow::stfile, "Places (current)",
       {{"/geo/tiger/TIGER2009/01_ALABAMA/tl_2009_01_place.zip", {200, ShapefileZip(Work(), "tl_2009_01_place")}},
        {state + "_place.zip", {500, "broken", "Internal Server Error"}}},
       "", "error downloading: ", {"/geo/tiger/TIGER2009/04_ARIZONA/tl_2009_04_place.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(ProgramFolder() + "tscl.dbf");
    fs::remove(ProgramFolder() + "pack.zip");
    routes_.clear();
    for (const auto& [target, answer] : c.routes) routes_[target] = answer;
    responder_->messages.clear();
    const std::size_t before = Targets().size();
    if (c.noServer) SkardenTigerServer = "http://127.0.0.1:1";
    TDownloadWindow& form = Form();
    Extent(form.*c.extent);
    if (c.extent == &TDownloadWindow::cofile) {
      Choose(form.geoid, c.item);
      form.geoidClick();
      for (int i : {0, 1}) form.CountyListBox->item(i)->setSelected(true);
    } else {
      Choose(form.StateItemComboBox, c.item);
      for (int i : {0, 1, 2}) form.StateListBox->item(i)->setSelected(true);
    }
    form.ZipToCheckBox->setChecked(true);
    EXPECT_TRUE(Guarded([&form] { form.GetDataClick(); }));
    SkardenTigerServer = server_->Base();

    // The failure, then (for the states, which fetched one archive first)
    // the pack's count.
    const bool packs = c.extent == &TDownloadWindow::stfile;
    ASSERT_EQ(Messages().size(), packs ? 2u : 1u) << Messages().back();
    if (packs) {
      EXPECT_EQ(Messages()[1], "1");
    }
    const std::string told = Messages()[0];
    EXPECT_EQ(told.rfind(c.message, 0), 0u) << told;
    if (*c.failed != '\0') {
      EXPECT_NE(told.find(c.failed), std::string::npos) << told;
    }
    for (const std::string& target : c.notAsked) {
      const auto t = Targets();
      EXPECT_EQ(std::find(t.begin() + static_cast<std::ptrdiff_t>(before), t.end(), target), t.end()) << target;
    }
    EXPECT_TRUE(WasReset());
    EXPECT_EQ(fs::exists(ProgramFolder() + "pack.zip"), c.extent == &TDownloadWindow::stfile);
  }
}

// Five states, the third missing on the server: the first two are fetched
// and listed, the rest skipped, the reaction of the item shown, and the run
// finishes (packing what it has) without its completion message.
TEST_F(DownloadWindowTest, AMissingStateStopsTheStatesAfterIt) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  struct Case {
    const char* item;
    const char* suffix;
    std::vector<std::string> messages;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"States (current)", "_state", {"Requested geography not available for this state.", "2"}, "2.0 Connection failed."},
      {"Counties (current)", "_county", {"2"}, "2.0 connection failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    fs::remove(ProgramFolder() + "tscl.dbf");
    routes_.clear();
    responder_->messages.clear();
    status_.clear();
    for (const char* ss : {"01", "02", "05", "06"}) {
      const std::string folder = *std::find_if(StateFolders().begin(), StateFolders().end(),
                                               [ss](const std::string& f) { return f.compare(0, 2, ss) == 0; });
      const std::string name = std::string("tl_2009_") + ss + c.suffix;
      routes_["/geo/tiger/TIGER2009/" + folder + "/" + name + ".zip"] = {200, ShapefileZip(Work(), name)};
    }
    const std::size_t before = Targets().size();
    TDownloadWindow& form = Form();
    Extent(form.stfile);
    Choose(form.StateItemComboBox, c.item);
    // Selected in another order than the list's: fetched in list order.
    for (int i : {4, 0, 3, 2, 1}) form.StateListBox->item(i)->setSelected(true);
    form.ZipToCheckBox->setChecked(true);
    form.GetDataClick();

    const std::string prefix = "/geo/tiger/TIGER2009/";
    EXPECT_EQ(Targets().size() - before, 5u);  // probe and download twice, one probe for Arizona
    EXPECT_FALSE(Requested(prefix + "05_ARKANSAS/tl_2009_05" + c.suffix + ".zip"));
    EXPECT_FALSE(Requested(prefix + "06_CALIFORNIA/tl_2009_06" + c.suffix + ".zip"));
    const std::vector<std::string> listed = {dest_ + "tl_2009_01" + c.suffix + ".shp",
                                             dest_ + "tl_2009_02" + c.suffix + ".shp"};
    EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), listed);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_TRUE(StatusShown(c.status));
    EXPECT_EQ(TDownloadWindow::MemoLines(form.SummaryMemo),
              (std::vector<std::string>{"State Level ...", c.item, "Alabama (01)", "Alaska (02)", "Arizona (04)"}));
    EXPECT_TRUE(WasReset());
    EXPECT_TRUE(form.StateListBox->selectedItems().isEmpty());
    // The pack holds the two shapefiles of this run.
    std::vector<std::string> members;
    for (const char* ss : {"01", "02"})
      for (const char* ext : {".dbf", ".shp", ".shx"}) members.push_back(std::string("tl_2009_") + ss + c.suffix + ext);
    EXPECT_EQ(ZipMembers(ProgramFolder() + "pack.zip"), members);
  }
}

// Each state's smoothed files get the date, however many shapefiles an
// earlier state's archive brought.
TEST_F(DownloadWindowTest, SmoothedStateFilesAreDatedPerArchive) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  ShapefileZip(Work(), "st01_extra");
  ShapefileZip(Work(), "st01_d00");
  const std::string extra = (Work() / "st01_extra").string();
  const std::string both = ZipOf(Work(), {(Work() / "st01_d00.shp").string(), (Work() / "st01_d00.shx").string(),
                                          (Work() / "st01_d00.dbf").string(), extra + ".shp", extra + ".shx",
                                          extra + ".dbf"});
  routes_["/cob/geo/cob/bdy/st/st00shp/st01_d00_shp.zip"] = {200, both};
  routes_["/cob/geo/cob/bdy/st/st00shp/st02_d00_shp.zip"] = {200, ShapefileZip(Work(), "st02_d00")};
  TDownloadWindow& form = Form();
  Extent(form.stfile);
  Choose(form.StateItemComboBox, "State by County (2000) smoothed");
  form.StateListBox->item(0)->setSelected(true);
  form.StateListBox->item(1)->setSelected(true);
  form.GetDataClick();
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo).size(), 3u);
  for (const char* ext : {".shp", ".shx", ".dbf"}) {
    EXPECT_TRUE(StampedMidJune2009(dest_ + "st01_d00" + ext)) << ext;
    EXPECT_TRUE(StampedMidJune2009(dest_ + "st02_d00" + ext)) << ext;
  }
  EXPECT_TRUE(Shown("State file selections completed."));
  EXPECT_TRUE(WasReset());
}

// Edges, address ranges and faces of a county, the roads extracted from
// the edges with the query: as many roads as ogrinfo counts in the edges.
TEST_F(DownloadWindowTest, EdgesFacesAddressWithSqlGivesTheRoadsShapefile) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  fs::create_directories(Work());
  const std::string edges = (Work() / "tl_2009_01001_edges").string();
  WriteEdges(edges + ".shp", {"Y", "N", "Y", "", "Y", "N"});
  const std::string base = "/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001";
  routes_[base + "_edges.zip"] = {200, ZipOf(Work(), {edges + ".shp", edges + ".shx", edges + ".dbf"})};
  const std::string addr = (Work() / "tl_2009_01001_addr.dbf").string();
  fs::copy_file(edges + ".dbf", addr);
  routes_[base + "_addr.zip"] = {200, ZipOf(Work(), {addr})};
  routes_[base + "_faces.zip"] = {200, ShapefileZip(Work(), "tl_2009_01001_faces", 4)};

  TDownloadWindow& form = Form();
  Choose(form.geoid, "Edges+Faces+Address");
  form.geoidClick();
  form.UseSqlCheckBox->setChecked(true);
  form.CountyListBox->item(0)->setSelected(true);
  form.GetDataClick();

  const std::vector<std::string> listed = {dest_ + "tl_2009_01001_edges.shp", dest_ + "tl_2009_01001_edgesroads.shp",
                                           dest_ + "tl_2009_01001_faces.shp"};
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), listed);
  const long roads = OgrCount(dest_ + "tl_2009_01001_edges.shp", "roadflg='Y'");
  EXPECT_EQ(roads, 3);
  EXPECT_EQ(OgrCount(dest_ + "tl_2009_01001_edgesroads.shp"), roads);
  EXPECT_TRUE(fs::exists(dest_ + "tl_2009_01001_addr.dbf"));
  for (const char* part : {"_edges.zip", "_addr.zip", "_faces.zip"}) EXPECT_FALSE(fs::exists(dest_ + "01001" + part));
  const std::string address = server_->Base() + base;
  for (const std::string& entry : std::vector<std::string>{
           "2.0 Accessing: " + address + "_edges.zip", "1.0 01001 edges+", "1.0 INET : " + address + "_edges.zip",
        "1.0 Unzip: " + address + "_edges.zip", std::string("2.0 Part 1 of 3: Edges shapefile expanded."),
        "1.0 " + address + "_addr.zip", std::string("2.0 Part 2 of 3: Addr file expanded ... "),
        "1.0 " + address + "_faces.zip", std::string("2.0 Part 3 of 3: Faces file expanded.")})
    EXPECT_TRUE(StatusShown(entry)) << entry;
  EXPECT_EQ(Messages(), std::vector<std::string>{"County file selections completed."});
  EXPECT_TRUE(form.CountyListBox->selectedItems().isEmpty());
  EXPECT_EQ(form.geoid->currentText().toStdString(), "Select File Type");
}

// Esc on the window while the roads are taken out of a large edges file
// (the extraction polls for it): the run stops there. No roads shapefile is
// made or listed, as if the county had no roads, and the address ranges and
// faces are not fetched; the edges unpacked before stay listed.
TEST_F(DownloadWindowTest, EscDuringTheRoadExtractionStopsTheRunWithoutARoadsFile) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  fs::create_directories(Work());
  const std::string edges = (Work() / "tl_2009_01001_edges").string();
  WriteEdges(edges + ".shp", std::vector<std::string>(2000, "Y"));
  const std::string base = "/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001";
  routes_[base + "_edges.zip"] = {200, ZipOf(Work(), {edges + ".shp", edges + ".shx", edges + ".dbf"})};
  routes_[base + "_faces.zip"] = {200, ShapefileZip(Work(), "tl_2009_01001_faces", 4)};

  TDownloadWindow& form = Form();
  form.show();
  QApplication::setActiveWindow(&form);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Choose(form.geoid, "Edges+Faces+Address");
  form.geoidClick();
  form.UseSqlCheckBox->setChecked(true);
  form.CountyListBox->item(0)->setSelected(true);
  int polls = 0;
  form.GIS->HourglassPollHook = [&] {
    if (polls++ == 0) orvane_test::WindowSystemKey(form.windowHandle(), Qt::Key_Escape);
    QCoreApplication::processEvents();
  };
  const auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  form.GetDataClick();
  SetClock(previous);
  form.GIS->HourglassPollHook = nullptr;
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  ASSERT_GT(polls, 0) << "the extraction did not poll";
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo),
            std::vector<std::string>{dest_ + "tl_2009_01001_edges.shp"});
  EXPECT_FALSE(fs::exists(dest_ + "tl_2009_01001_edgesroads.shp")) << "a roads file was made of a stopped extraction";
  EXPECT_FALSE(Requested(base + "_addr.zip"));
  EXPECT_TRUE(StatusShown("2.0 Stopped."));
  EXPECT_EQ(Messages(), std::vector<std::string>{});
  EXPECT_TRUE(form.isVisible());
}

// The county without a state folder is passed over; a missing faces
// archive is named and ends the counties.
TEST_F(DownloadWindowTest, CountiesWithoutStateFolderAreSkippedAndMissingFacesNamed) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/01_ALABAMA/01003_Baldwin/tl_2009_01003_arealm.zip"] = {
      200, ShapefileZip(Work(), "tl_2009_01003_arealm")};
  routes_["/geo/tiger/TIGER2009/56_WYOMING/56045_Weston/tl_2009_56045_arealm.zip"] = {
      200, ShapefileZip(Work(), "tl_2009_56045_arealm")};
  TDownloadWindow& form = Form();
  Choose(form.geoid, "Landmark Areas");
  for (int i : {1, 2, 3}) form.CountyListBox->item(i)->setSelected(true);
  form.GetDataClick();
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo),
            (std::vector<std::string>{dest_ + "tl_2009_01003_arealm.shp", dest_ + "tl_2009_56045_arealm.shp"}));
  EXPECT_TRUE(StatusShown("1.0 01003 area landmarks"));
  EXPECT_TRUE(StatusShown("2.0 No state folder for county 72001: skipped."));
  EXPECT_EQ(Messages(), std::vector<std::string>{"County file selections completed."});

  // Edges there, address ranges there, faces missing.
  fs::create_directories(Work());
  const std::string base = "/geo/tiger/TIGER2009/01_ALABAMA/01001_Autauga/tl_2009_01001";
  routes_[base + "_edges.zip"] = {200, ShapefileZip(Work(), "tl_2009_01001_edges")};
  routes_[base + "_addr.zip"] = {200, ShapefileZip(Work(), "tl_2009_01001_addr")};
  responder_->messages.clear();
  Choose(form.geoid, "Edges+Faces+Address");
  for (int i : {0, 1}) form.CountyListBox->item(i)->setSelected(true);
  form.GetDataClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Not found: " + server_->Base() + base + "_faces.zip"});
  EXPECT_TRUE(StatusShown("2.0 connection failed."));
  EXPECT_FALSE(Requested("/geo/tiger/TIGER2009/01_ALABAMA/01003_Baldwin/tl_2009_01003_edges.zip"));
  EXPECT_TRUE(WasReset());
}

// Packing with Overwrite holds exactly this run's shapefiles, never those of
// an earlier run of the same window; Update adds to what is there.
TEST_F(DownloadWindowTest, APackHoldsTheShapefilesOfItsRunOnly) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state")};
  routes_["/geo/tiger/TIGER2009/tl_2009_us_county.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_county", 5)};
  TDownloadWindow& form = Form();
  const std::string pack = ProgramFolder() + "pack.zip";
  const auto run = [&](const char* item, QRadioButton* action) {
    Extent(form.usfile);
    Choose(form.UsItemComboBox, item);
    form.ZipToCheckBox->setChecked(true);
    action->setChecked(true);
    form.GetDataClick();
  };
  run("States (current)", form.zipovr);
  EXPECT_EQ(ZipMembers(pack),
            (std::vector<std::string>{"tl_2009_us_state.dbf", "tl_2009_us_state.shp", "tl_2009_us_state.shx"}));
  EXPECT_TRUE(Shown("1"));
  run("Counties (current)", form.zipovr);
  EXPECT_EQ(ZipMembers(pack),
            (std::vector<std::string>{"tl_2009_us_county.dbf", "tl_2009_us_county.shp", "tl_2009_us_county.shx"}));
  // What was packed reads back.
  orvane_test::TempDir unpacked("skarden_unpacked");
  RunCommand(std::string(kUnzip) + " -q " + Quote(pack) + " -d " + Quote(unpacked.path().string()));
  EXPECT_EQ(OgrCount(unpacked / "tl_2009_us_county.shp"), 5);

  run("States (current)", form.zipupd);
  EXPECT_EQ(ZipMembers(pack).size(), 6u);
}

// The destination folder typed without its closing "/" names that folder
// all the same: the archive is fetched into it (and erased there after
// unpacking), not beside it under a name made of the folder's ("out" giving
// "out_state.zip", over a file of the user's of that name, which the run
// then erased). The shapefiles are in the folder, as they always were.
TEST_F(DownloadWindowTest, ADestinationFolderTypedWithoutItsSlashHoldsTheArchive) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state", 3)};
  const std::string beside = dir_.Write("out_state.zip", "the user's own file");
  TDownloadWindow& form = Form();
  form.DestinationFolderEdit->setText(QString::fromStdString(ProgramFolder() + "out"));
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "States (current)");
  form.GetDataClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{"U.S. States (current) expanded, ready for use."});
  EXPECT_EQ(orvane_test::ReadFile(beside), "the user's own file");
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), std::vector<std::string>{dest_ + "tl_2009_us_state.shp"});
  EXPECT_EQ(OgrCount(dest_ + "tl_2009_us_state.shp"), 3);
  EXPECT_FALSE(fs::exists(dest_ + "_state.zip"));
}

// A "ZIP to:" name that names a folder is refused, with a message that says
// so, before anything is fetched: the run would end with nothing packed
// after every download.
TEST_F(DownloadWindowTest, AZipToNameThatNamesAFolderIsRefusedBeforeTheRun) {
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, "unused"};
  TDownloadWindow& form = Form();
  for (const std::string& folder : {dest_, dest_.substr(0, dest_.size() - 1)}) {
    SCOPED_TRACE(folder);
    responder_->messages.clear();
    form.ZipPathEdit->setText(QString::fromStdString(folder));
    form.ZipToCheckBox->setChecked(true);
    for (QRadioButton* action : {form.zipovr, form.ziprep}) {
      action->setChecked(true);
      Extent(form.usfile);
      Choose(form.UsItemComboBox, "States (current)");
      form.GetDataClick();
    }
    ASSERT_EQ(Messages().size(), 2u);
    for (const std::string& told : Messages()) {
      EXPECT_NE(told.find("\"" + folder + "\""), std::string::npos) << told;
      EXPECT_NE(told.find("folder"), std::string::npos) << told;
    }
    EXPECT_TRUE(Targets().empty());
    EXPECT_TRUE(fs::is_directory(dest_));
  }
}

// A "ZIP to:" archive whose folder does not exist, or lies under a file, is
// refused before any download, naming the archive and why: the pack could
// never be made, and the run's downloads would be done for nothing. The
// choices stay for the next try, which packs the run.
TEST_F(DownloadWindowTest, AZipToNameInAFolderThatCannotHoldItIsRefusedBeforeTheRun) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state")};
  TDownloadWindow& form = Form();
  const std::string plain = ProgramFolder() + "plain.txt";
  { std::ofstream(plain) << "x"; }
  const struct {
    std::string archive;
    std::string why;
  } cases[] = {
      {ProgramFolder() + "nofolder/pack.zip", "the folder \"" + ProgramFolder() + "nofolder\" does not exist"},
      {plain + "/pack.zip", "\"" + plain + "\" is a file, not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    responder_->messages.clear();
    form.ZipPathEdit->setText(QString::fromStdString(c.archive));
    form.ZipToCheckBox->setChecked(true);
    form.zipovr->setChecked(true);
    Extent(form.usfile);
    Choose(form.UsItemComboBox, "States (current)");
    form.GetDataClick();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("Cannot write \"" + c.archive + "\": " + c.why, 0), 0u) << Messages()[0];
    EXPECT_TRUE(Targets().empty());
    EXPECT_FALSE(fs::exists(ProgramFolder() + "nofolder"));
    EXPECT_TRUE(form.usfile->isChecked());  // no reset
    EXPECT_EQ(form.UsItemComboBox->currentText().toStdString(), "States (current)");
  }
  const std::string pack = ProgramFolder() + "pack.zip";
  form.ZipPathEdit->setText(QString::fromStdString(pack));
  form.GetDataClick();
  EXPECT_EQ(ZipMembers(pack),
            (std::vector<std::string>{"tl_2009_us_state.dbf", "tl_2009_us_state.shp", "tl_2009_us_state.shx"}));
}

// Members an archive may not write (leaving the folder, absolute, named as
// the program's work files) are named to the user; the rest of the archive
// is unpacked and the run goes on.
TEST_F(DownloadWindowTest, RefusedArchiveMembersAreNamedAndTheRunGoesOn) {
  if (!HaveTools() || !fs::exists(kPython)) GTEST_SKIP() << "zip, unzip, ogrinfo or python3 missing";
  ShapefileZip(Work(), "tl_2009_us_mil");
  const std::string zip = (Work() / "evil.zip").string();
  const std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "for e in ('shp','shx','dbf'): z.write(sys.argv[2]+'.'+e,'tl_2009_us_mil.'+e)\n"
      "z.writestr('../evil.shp','x')\n"
      "z.writestr('/tmp/orvane_skarden_absolute.shp','x')\n"
      "z.writestr('tl_2009_us_mil.shp~set','x')\n"
      "z.close()\n";
  RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(zip) + " " +
             Quote((Work() / "tl_2009_us_mil").string()));
  routes_["/geo/tiger/TIGER2009/tl_2009_us_mil.zip"] = {200, orvane_test::ReadFile(zip)};
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "Military Installations");
  form.GetDataClick();
  EXPECT_FALSE(fs::exists(ProgramFolder() + "evil.shp"));
  EXPECT_FALSE(fs::exists("/tmp/orvane_skarden_absolute.shp"));
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), std::vector<std::string>{dest_ + "tl_2009_us_mil.shp"});
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_NE(Messages()[0].find("../evil.shp"), std::string::npos) << Messages()[0];
  EXPECT_NE(Messages()[0].find("/tmp/orvane_skarden_absolute.shp"), std::string::npos) << Messages()[0];
  EXPECT_NE(Messages()[0].find("\ntl_2009_us_mil.shp~set"), std::string::npos) << Messages()[0];
  EXPECT_NE(Messages()[0].find("named as this program's work files are"), std::string::npos) << Messages()[0];
  EXPECT_FALSE(fs::exists(dest_ + "tl_2009_us_mil.shp~set"));
  EXPECT_EQ(Messages()[1], "U.S. Military Installations expanded, ready for use.");
}

// The main window's command: a new window owned by the main window, shown
// modally and reset when shown.
TEST_F(DownloadWindowTest, TheCommandShowsANewWindowOwnedByTheMainWindow) {
  TMainWindow main;
  std::vector<QDialog*> shown;
  {
    TScopedModalHook hook([&shown](QDialog& dialog) {
      shown.push_back(&dialog);
      auto* form = dynamic_cast<TDownloadWindow*>(&dialog);
      ASSERT_NE(form, nullptr);
      EXPECT_TRUE(form->cofile->isChecked());
      EXPECT_EQ(form->OptionsTabBar->currentIndex(), 0);
      dialog.reject();
    });
    main.SkardenClick();
    main.SkardenClick();
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0], shown[1]);
  for (QDialog* d : shown) EXPECT_EQ(d->parent(), &main);
}

}  // namespace

namespace {

// An archive that arrives damaged is told once and ends the run as a
// missing one does: nothing more fetched, nothing of it listed or packed,
// the window reset, and the archive left for a look.
TEST_F(DownloadWindowTest, ADamagedArchiveEndsTheRunWithItsErrorOnce) {
  routes_["/geo/tiger/TIGER2009/tl_2009_us_uac.zip"] = {200, "this is not a zip archive"};
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "Urban Areas (Census 2000 Corrected)");
  form.ZipToCheckBox->setChecked(true);
  EXPECT_TRUE(Guarded([&form] { form.GetDataClick(); }));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].find("expanded"), std::string::npos) << Messages()[0];
  EXPECT_EQ(responder_->messages[0].icon, MsgIcon::Error);
  EXPECT_TRUE(fs::exists(dest_ + "_uac.zip"));
  EXPECT_FALSE(fs::exists(ProgramFolder() + "pack.zip"));
  EXPECT_TRUE(TDownloadWindow::MemoLines(form.ShapefilesMemo).empty());
  EXPECT_TRUE(WasReset());
  // The window takes the next run.
  routes_["/geo/tiger/TIGER2009/tl_2009_us_uac.zip"] = {404, "", "Not Found"};
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "Urban Areas (Census 2000 Corrected)");
  form.GetDataClick();
  EXPECT_EQ(Messages().back(), "Requested geography not available.");
}

// A run failing at any file change in the destination folder (a full
// disk) leaves the old shapefile whole or the new one whole (once the next
// unpacking there has finished a replacement whose renames failed), and an
// archive whose members could not all be written is not left behind.
TEST_F(DownloadWindowTest, AFullDiskLeavesTheOldShapefileWholeAndNoArchive) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  using orvane_test::FileStop;
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state", 4)};
  const std::string made = (Work() / "old/").string();
  fs::create_directories(made);
  WriteEdges(made + "tl_2009_us_state.shp", std::vector<std::string>(6, "Y"));
  const std::string fresh = (Work() / "tl_2009_us_state").string();
  const std::vector<std::string> exts = {".dbf", ".shp", ".shx"};
  const auto setIs = [&](const std::string& base) {
    for (const std::string& ext : exts)
      if (orvane_test::ReadFile(dest_ + "tl_2009_us_state" + ext) != orvane_test::ReadFile(base + ext)) return false;
    return true;
  };
  TDownloadWindow& form = Form();
  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  int n = 1;
  for (; outcome == FileStop::TOutcome::Stopped && n < 200; ++n) {
    SCOPED_TRACE("failing at change " + std::to_string(n));
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    for (const std::string& ext : exts)
      fs::copy_file(made + "tl_2009_us_state" + ext, dest_ + "tl_2009_us_state" + ext);
    Extent(form.usfile);
    Choose(form.UsItemComboBox, "States (current)");
    outcome = FileStop::FailAt(n, dest_, [&] {
      if (!Guarded([&form] { form.GetDataClick(); })) throw std::runtime_error("ended at the handler");
    });
    // What the next unpacking into the folder does first.
    RecoverUnpacking(dest_);
    if (setIs(fresh)) {
      EXPECT_EQ(OgrCount(dest_ + "tl_2009_us_state.shp"), 4);
    } else {
      EXPECT_TRUE(setIs(made + "tl_2009_us_state"));
      EXPECT_EQ(OgrCount(dest_ + "tl_2009_us_state.shp"), 6);
      EXPECT_FALSE(fs::exists(dest_ + "_state.zip"));
    }
    for (const auto& e : fs::directory_iterator(dest_)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name.rfind("tl_2009_us_state.", 0) == 0 || name == "_state.zip") << name;
    }
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
  EXPECT_GT(n, 4);
}

// A run of a user outside the group of an older archive of the download's
// name (its owner, the archive 0640 of group 100): the new archive cannot
// keep that group, and the window tells so in words before the run goes on,
// as it tells it of unpacked files.
TEST_F(DownloadWindowTest, AnArchiveThatCannotKeepTheOlderOnesGroupIsTold) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state", 3)};
  const std::string archive = dest_ + "_state.zip";
  {
    std::ofstream older(archive, std::ios::binary);
    older << "an archive an earlier run left";
  }
  ASSERT_EQ(::chown(archive.c_str(), orvane_test::kOtherUser, 100), 0);
  ASSERT_EQ(::chmod(archive.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(dest_.c_str(), orvane_test::kOtherUser, orvane_test::kOtherGroup), 0);
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "States (current)");
  const std::optional<std::string> said = orvane_test::AsUser([&] {
    form.GetDataClick();
    std::string text;
    for (const std::string& message : Messages()) text += message + "\n";
    return text;
  });
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(*said, "\"" + archive +
                       "\" had the group \"users\" and has the group \"nogroup\" now: the system does not let this "
                       "program give it its group, so the members of \"users\" can no longer read it.\n"
                       "U.S. States (current) expanded, ready for use.\n");
}

// Another user's files at the names of an unpacking's work files, in a
// destination folder with the sticky bit: the run unpacks beside them,
// leaves them as they are, and tells each once with its owner.
TEST_F(DownloadWindowTest, AnotherUsersFilesAtTheUnpackingsWorkNamesAreLeftAndTold) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user: the tests do not run as the superuser";
  routes_["/geo/tiger/TIGER2009/tl_2009_us_state.zip"] = {200, ShapefileZip(Work(), "tl_2009_us_state", 3)};
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dest_.c_str(), 01777), 0);
  const std::vector<std::string> theirs = {dest_ + "tl_2009_us_state.dbf~tmp.00ff",
                                           dest_ + "tl_2009_us_state.shx~unzip"};
  ASSERT_EQ(orvane_test::AsUser([&] {
              for (const std::string& path : theirs)
                if (!orvane_test::TempDir::WriteAt(path, "theirs")) return "not put";
              return "put";
            }),
            "put");
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "States (current)");
  form.GetDataClick();
  const std::string why = "\" belongs to \"nobody\", not to this program's user nor to the owner of the files it is "
                          "named after: it was left alone";
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Unpacked beside files of other users: \"" + theirs[1] + why +
                                                      "; \"" + theirs[0] + why + ".",
                                                  "U.S. States (current) expanded, ready for use."}));
  for (const std::string& path : theirs) EXPECT_EQ(orvane_test::ReadFile(path), "theirs") << path;
  EXPECT_EQ(OgrCount(dest_ + "tl_2009_us_state.shp"), 3);
}

// The secondary school districts show their probe status before the
// download, as the tool always did.
TEST_F(DownloadWindowTest, SecondarySchoolDistrictsShowTheProbeStatusFirst) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  routes_["/geo/tiger/TIGER2009/01_ALABAMA/tl_2009_01_scsd.zip"] = {200, ShapefileZip(Work(), "tl_2009_01_scsd")};
  TDownloadWindow& form = Form();
  Extent(form.stfile);
  Choose(form.StateItemComboBox, "Secondary School Districts (current)");
  form.StateListBox->item(0)->setSelected(true);
  form.GetDataClick();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"3200", "State file selections completed."}));
  EXPECT_TRUE(StatusShown("1.0 01 secondary school districts"));
  EXPECT_EQ(TDownloadWindow::MemoLines(form.ShapefilesMemo), std::vector<std::string>{dest_ + "tl_2009_01_scsd.shp"});
}

}  // namespace
