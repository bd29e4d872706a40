// The download tool window: its groups, lists and defaults, the county
// list read from "tscl.dbf" (the shipped one compared with dbfread), the
// clicks that enable what they serve, and the messages that end a run
// before it fetches anything.
#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include <chrono>

#include "HyperlinkLabel.h"
#include "QtModal.h"
#include "app/download/DownloadTestUtil.h"
#include "common/PlantedLinks.h"
#include "common/WindowSystemInput.h"

using namespace download_test;

namespace {

// ---------------------------------------------------------------------------
// The window and its lists

TEST_F(DownloadWindowTest, TheShippedCountyListFillsTheCountyListAsDbfreadReadsIt) {
  const std::string shipped = std::string(ORVANE_FIXTURES_DIR) + "/../../resources/tscl.dbf";
  ASSERT_TRUE(fs::exists(shipped));
  fs::copy_file(shipped, ProgramFolder() + "tscl.dbf");
  TDownloadWindow form;
  if (fs::exists(kPython)) {
    const std::string script =
        "import dbfread,sys\n"
        "t=dbfread.DBF(sys.argv[1])\n"
        "print(','.join('%s:%s:%d'%(f.name,f.type,f.length) for f in t.fields))\n"
        "for r in t: print(r['stcty']+' '+r['name1'])\n";
    const std::string out = RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(shipped));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(out.substr(start, nl - start));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "stcty:C:5,name1:C:33");
    ASSERT_EQ(static_cast<int>(lines.size()) - 1, form.CountyListBox->count());
    for (int i = 0; i < form.CountyListBox->count(); ++i)
      ASSERT_EQ(TrimmedItem(form.CountyListBox->item(i)->text().toStdString()), lines[static_cast<std::size_t>(i) + 1])
          << i;
  }
  EXPECT_EQ(form.CountyListBox->count(), 3143);
  EXPECT_EQ(TrimmedItem(form.CountyListBox->item(0)->text().toStdString()), "01001 Autauga County");
  // A state click brings its first county to the top of the county list.
  form.show();
  form.FormActivate();
  for (const auto& [state, code] : std::vector<std::pair<int, std::string>>{{50, "56"}, {4, "06"}, {0, "01"}}) {
    form.StateListBox->setCurrentRow(state);
    form.StateListBoxClick();
    const int top = form.CountyListBox->indexAt(QPoint(4, 4)).row();
    ASSERT_GE(top, 0);
    EXPECT_EQ(form.CountyListBox->item(top)->text().toStdString().substr(0, 2), code);
    if (top > 0) {
      EXPECT_NE(form.CountyListBox->item(top - 1)->text().toStdString().substr(0, 2), code);
    }
  }
  form.hide();
  // Every county of the shipped list has its state folder on the server.
  for (int i = 0; i < form.CountyListBox->count(); ++i)
    ASSERT_TRUE(StateFolderForCounty(CountyCodeOf(form.CountyListBox->item(i)->text().toStdString()))) << i;
}

// The program as installed: its folder and the county list the installing
// user's (0755, 0644). Another user, who may read them but not write them,
// gets the window with every county listed and no message (the list was
// opened for writing: "File access denied", and no window), and the folder
// stays as it was.
TEST_F(DownloadWindowTest, AUserWhoMayNotWriteTheProgramsFolderGetsTheCountyList) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's process needs the superuser";
  const std::string list = ProgramFolder() + "tscl.dbf";
  fs::copy_file(FixturePath("tscl.dbf"), list);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(list.c_str(), 0644), 0);
  const std::string bytes = orvane_test::ReadFileBytes(list);
  const auto said = orvane_test::AsUser([this] {
    responder_->messages.clear();
    TDownloadWindow form;
    std::string text;
    for (int i = 0; i < form.CountyListBox->count(); ++i)
      text += TrimmedItem(form.CountyListBox->item(i)->text().toStdString()) + "\n";
    for (const auto& m : responder_->messages) text += "message: " + m.text + "\n";
    return text;
  });
  ASSERT_TRUE(said.has_value()) << "the other user's process did not come to an end of its own";
  EXPECT_EQ(*said, "01001 Autauga County\n01003 Baldwin County\n72001 Adjuntas Municipio\n56045 Weston County\n");
  EXPECT_EQ(orvane_test::ReadFileBytes(list), bytes);
  EXPECT_EQ(orvane_test::OwnershipOf(list), orvane_test::OwnershipLike(0644, 0, 0));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out", "tscl.dbf"}));
}

TEST_F(DownloadWindowTest, TheWindowShowsItsGroupsListsAndDefaults) {
  TDownloadWindow& form = Form(false);
  EXPECT_EQ(form.windowTitle().toStdString(), "Skarden");
  EXPECT_EQ(form.CountyListBox->count(), 0);
  EXPECT_EQ(form.UsItemComboBox->count(), 18);
  EXPECT_EQ(form.StateItemComboBox->count(), 27);
  EXPECT_EQ(form.geoid->count(), 12);
  EXPECT_EQ(form.StateListBox->count(), 51);
  EXPECT_EQ(form.OtherItemComboBox->count(), 0);
  EXPECT_FALSE(form.OtherItemComboBox->isEnabled());
  for (QComboBox* combo : {form.UsItemComboBox, form.StateItemComboBox, form.geoid, form.OtherItemComboBox})
    EXPECT_EQ(combo->currentText().toStdString(), "Select File Type");
  EXPECT_TRUE(form.Vintage2009RadioButton->isChecked());
  EXPECT_FALSE(form.Vintage2010RadioButton->isEnabled());
  EXPECT_TRUE(form.cofile->isChecked());
  EXPECT_TRUE(form.geoid->isEnabled());
  EXPECT_FALSE(form.UsItemComboBox->isEnabled());
  EXPECT_FALSE(form.StateItemComboBox->isEnabled());
  EXPECT_TRUE(form.zipovr->isChecked());
  EXPECT_FALSE(form.ZipToCheckBox->isChecked());
  EXPECT_EQ(form.RoadsQueryEdit->text().toStdString(), "roadflg='Y'");
  EXPECT_EQ(form.RoadsExtensionEdit->text().toStdString(), "roads");
  for (QWidget* w : std::initializer_list<QWidget*>{form.UseSqlCheckBox, form.RoadsQueryEdit, form.RoadsExtensionEdit,
                                                    form.RoadsExtensionLabel})
    EXPECT_FALSE(w->isEnabled());
  std::vector<std::string> groups;
  for (const QGroupBox* g : form.findChildren<QGroupBox*>()) groups.push_back(g->title().toStdString());
  for (const char* caption : {"1 - Select Vintage", "2 - Select Shapefile Geographic Extent", "3a - U.S. Files",
                              "3b - State Files", "3c - County Files", "3d - Other", "4 - Options",
                              "5 - Destination folder", "6 - Run", "Shapefiles Generated", "Selection Summary",
                              "ZIP Action"})
    EXPECT_NE(std::find(groups.begin(), groups.end(), caption), groups.end()) << caption;
  std::vector<std::string> menus;
  for (QAction* a : form.MainMenu->actions()) {
    menus.push_back(a->text().toStdString());
    for (QAction* item : a->menu()->actions()) menus.push_back(item->text().toStdString());
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Close", "&Help", "&Web"}));
}

TEST_F(DownloadWindowTest, ExtentItemAndTabClicksEnableWhatTheyServe) {
  TDownloadWindow& form = Form();
  Extent(form.usfile);
  EXPECT_TRUE(form.UsItemComboBox->isEnabled());
  EXPECT_FALSE(form.StateItemComboBox->isEnabled() || form.geoid->isEnabled() || form.CountyListBox->isEnabled());
  Extent(form.stfile);
  EXPECT_TRUE(form.StateItemComboBox->isEnabled());
  EXPECT_FALSE(form.UsItemComboBox->isEnabled() || form.geoid->isEnabled() || form.CountyListBox->isEnabled());
  EXPECT_FALSE(form.usfile->isChecked());

  Extent(form.cofile);
  Choose(form.geoid, "Edges+Faces+Address");
  form.geoidClick();
  for (QWidget* w : std::initializer_list<QWidget*>{form.UseSqlCheckBox, form.RoadsQueryEdit, form.RoadsExtensionEdit,
                                                    form.RoadsExtensionLabel})
    EXPECT_TRUE(w->isEnabled());
  Choose(form.geoid, "Landmark Areas");
  form.geoidClick();
  EXPECT_FALSE(form.UseSqlCheckBox->isEnabled());

  for (int tab : {1, 2, 0}) {
    form.OptionsTabBar->setCurrentIndex(tab);
    form.OptionsTabBarChange();
    EXPECT_EQ(form.GeneralPanel->isVisibleTo(&form), tab == 0);
    EXPECT_EQ(form.OutputPanel->isVisibleTo(&form), tab == 1);
    EXPECT_EQ(form.EdgesPanel->isVisibleTo(&form), tab == 2);
  }

  std::string opened;
  const THyperlinkOpenHook previous = SetHyperlinkOpenHook([&opened](const std::string& a) {
    opened = a;
    return true;
  });
  form.WebClick();
  SetHyperlinkOpenHook(previous);
  EXPECT_EQ(opened, kSkardenGuidePage);
}

// Help, Web where nothing can open the guide: the user is told, and shown
// its address to open it another way.
TEST_F(DownloadWindowTest, WebThatCannotOpenTheGuideShowsItsAddress) {
  TDownloadWindow& form = Form();
  responder_->messages.clear();
  const THyperlinkOpenHook previous = SetHyperlinkOpenHook([](const std::string&) { return false; });
  form.WebClick();
  SetHyperlinkOpenHook(previous);
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("could not be opened"), std::string::npos);
  EXPECT_NE(responder_->messages[0].text.find(std::string("\n") + kSkardenGuidePage), std::string::npos)
      << responder_->messages[0].text;
}

// Runs that end at a message before anything is fetched: no request, no
// packing, no reset.
TEST_F(DownloadWindowTest, IncompleteSelectionsEndTheRunWithTheirMessage) {
  struct Case {
    const char* name;
    bool countyList;
    std::function<void(DownloadWindowTest&, TDownloadWindow&)> choose;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"us without item", true, [](DownloadWindowTest& t, TDownloadWindow& f) { t.Extent(f.usfile); }, "Select file type."},
      {"state without item", true,
       [](DownloadWindowTest& t, TDownloadWindow& f) {
         t.Extent(f.stfile);
         f.StateListBox->item(0)->setSelected(true);
       },
       "Select file type."},
      {"state without state", true,
       [](DownloadWindowTest& t, TDownloadWindow& f) {
         t.Extent(f.stfile);
         Choose(f.StateItemComboBox, "Places (2000)");
       },
       "Select state(s)."},
      {"county without county list", false,
       [](DownloadWindowTest&, TDownloadWindow& f) { Choose(f.geoid, "Landmark Areas"); }, "Select county."},
      {"county without item", true,
       [](DownloadWindowTest&, TDownloadWindow& f) { f.CountyListBox->item(1)->setSelected(true); },
       "Select Type of File."},
      {"county without county", true, [](DownloadWindowTest&, TDownloadWindow& f) { Choose(f.geoid, "Landmark Areas"); },
       "Click county name to select county (or multi-select)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(ProgramFolder() + "tscl.dbf");
    responder_->messages.clear();
    TDownloadWindow& form = Form(c.countyList);
    c.choose(*this, form);
    form.ZipToCheckBox->setChecked(true);
    const bool wasCounty = form.cofile->isChecked();
    form.GetDataClick();
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(Targets().empty());
    // Not reset: the choices are still there.
    EXPECT_TRUE(form.ZipToCheckBox->isChecked());
    EXPECT_EQ(form.cofile->isChecked(), wasCounty);
  }
}

TEST_F(DownloadWindowTest, AMissingDestinationFolderIsMadeOneLevelDeepOrTheRunStops) {
  TDownloadWindow& form = Form();
  // Other fetches nothing: the run makes the folder, then only resets.
  form.DestinationFolderEdit->setText(QString::fromStdString(ProgramFolder() + "new"));
  form.otfile->setChecked(true);
  form.GetDataClick();
  EXPECT_TRUE(fs::is_directory(ProgramFolder() + "new"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Directory: \"" + ProgramFolder() + "new\" not found ... attempting to create ..."});
  EXPECT_TRUE(WasReset());

  responder_->messages.clear();
  const std::string deep = ProgramFolder() + "a/b/";
  form.DestinationFolderEdit->setText(QString::fromStdString(deep));
  Extent(form.usfile);
  EXPECT_FALSE(Guarded([&form] { form.GetDataClick(); }));
  EXPECT_FALSE(fs::exists(ProgramFolder() + "a"));
  ASSERT_EQ(Messages().size(), 2u);
  // Why, in words: the folder above it is not there.
  EXPECT_EQ(Messages()[1], "Cannot create \"" + deep + "\": the folder \"" + ProgramFolder() + "a\" does not exist");
  EXPECT_TRUE(form.usfile->isChecked());  // no reset

  // Under a file, which no folder can be made in.
  responder_->messages.clear();
  const std::string plain = ProgramFolder() + "plain.txt";
  { std::ofstream(plain) << "x"; }
  form.DestinationFolderEdit->setText(QString::fromStdString(plain + "/maps"));
  EXPECT_FALSE(Guarded([&form] { form.GetDataClick(); }));
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1], "Cannot create \"" + plain + "/maps\": \"" + plain + "\" is a file, not a folder");
  EXPECT_TRUE(form.usfile->isChecked());
}

// A destination folder made through another user's link on the way, which
// leads to a folder of the user's that the link's owner could not write:
// nothing is made where it leads, and the refusal names the link.
TEST_F(DownloadWindowTest, AMissingDestinationFolderIsNotMadeThroughAnothersLink) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "another user's link needs the superuser to plant";
  const orvane_test::TempDir top("download-way");
  const orvane_test::PlantedLinks planted(top);
  ASSERT_TRUE(planted.Plant("way", planted.Nowhere("")));
  TDownloadWindow& form = Form();
  const std::string through = planted.In("way") + "/maps";
  form.DestinationFolderEdit->setText(QString::fromStdString(through));
  Extent(form.usfile);
  EXPECT_FALSE(Guarded([&form] { form.GetDataClick(); }));
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].rfind("Cannot create \"" + through + "\": ", 0), 0u) << Messages()[1];
  EXPECT_NE(Messages()[1].find(planted.In("way")), std::string::npos) << Messages()[1];
  EXPECT_EQ(planted.Untouched(), "");
}

}  // namespace

namespace {

// The controls reach their handlers: extent clicks, the item list's
// activation, the tabs, "Reset" and the menu.
TEST_F(DownloadWindowTest, ClicksReachTheirHandlers) {
  TDownloadWindow& form = Form();
  form.show();
  form.stfile->click();
  EXPECT_TRUE(form.StateItemComboBox->isEnabled());
  EXPECT_FALSE(form.geoid->isEnabled());
  form.cofile->click();
  form.geoid->setCurrentIndex(form.geoid->count() - 1);
  emit form.geoid->activated(form.geoid->count() - 1);
  EXPECT_TRUE(form.UseSqlCheckBox->isEnabled());
  form.OptionsTabBar->setCurrentIndex(2);
  EXPECT_TRUE(form.EdgesPanel->isVisible());
  EXPECT_FALSE(form.GeneralPanel->isVisible());

  form.ShapefilesMemo->setPlainText("x.shp");
  form.SummaryMemo->setPlainText("County Level ...");
  form.usfile->click();
  form.ResetButton->click();
  EXPECT_TRUE(TDownloadWindow::MemoLines(form.ShapefilesMemo).empty());
  EXPECT_TRUE(TDownloadWindow::MemoLines(form.SummaryMemo).empty());
  EXPECT_TRUE(form.cofile->isChecked());
  EXPECT_FALSE(form.UseSqlCheckBox->isEnabled());
  EXPECT_EQ(form.OptionsTabBar->currentIndex(), 0);

  std::vector<std::string> opened;
  const THyperlinkOpenHook previous = SetHyperlinkOpenHook([&opened](const std::string& a) {
    opened.push_back(a);
    return true;
  });
  for (QAction* menu : form.MainMenu->actions())
    for (QAction* item : menu->menu()->actions())
      if (item->text() == "&Web") item->trigger();
  SetHyperlinkOpenHook(previous);
  EXPECT_EQ(opened, std::vector<std::string>{kSkardenGuidePage});
  for (QAction* menu : form.MainMenu->actions())
    for (QAction* item : menu->menu()->actions())
      if (item->text() == "&Close") item->trigger();
  EXPECT_FALSE(form.isVisible());
}

}  // namespace

// Esc typed while a poll held the window's input (the map painting when the
// run was started): it closes the window after the run, not in its middle.
TEST_F(DownloadWindowTest, AKeyHeldBeforeARunComesAfterIt) {
  TDownloadWindow& form = Form();
  form.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  Extent(form.usfile);
  Choose(form.UsItemComboBox, "Military Installations");
  bool closedInRun = false;
  form.OnStatusText = [&](int, int, const std::string&) { closedInRun = closedInRun || !form.isVisible(); };
  QApplication::setActiveWindow(&form);
  {
    TEventHold poll;
    orvane_test::WindowSystemKey(form.windowHandle(), Qt::Key_Escape);
  }
  form.GetDataClick();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Requested geography not available."});
  EXPECT_FALSE(closedInRun) << "the key closed the window inside the run";
  for (int i = 0; i < 10 && form.isVisible(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(form.isVisible()) << "the key was lost";
}

// Esc on the window, or its close request, while the server keeps the first
// of three states waiting: the run stops within a second or so, fetching
// nothing more and keeping nothing of that state, and says no more than that
// it stopped (no download error). Esc leaves the window open with the run's
// choices as they were; the close request closes it once the run stopped.
TEST_F(DownloadWindowTest, EscOrACloseRequestStopsARunWhileTheServerWaits) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or ogrinfo missing";
  const std::vector<std::pair<const char*, const char*>> states = {
      {"01", "01_ALABAMA"}, {"02", "02_ALASKA"}, {"04", "04_ARIZONA"}};
  std::map<std::string, std::string> zips;
  for (const auto& [ss, folder] : states) zips[ss] = ShapefileZip(Work(), std::string("tl_2009_") + ss + "_state");
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "close request");
    routes_.clear();
    responder_->messages.clear();
    status_.clear();
    // A server of this case's own: the one before may still keep a request waiting.
    server_ = std::make_unique<LocalHttpServer>([this](const RecordedRequest& r) {
      const auto hit = routes_.find(r.target);
      return hit == routes_.end() ? CannedAnswer{404, "missing", "Not Found"} : hit->second;
    });
    SkardenTigerServer = server_->Base();
    for (const auto& [ss, folder] : states) {
      const std::string name = std::string("tl_2009_") + ss + "_state";
      CannedAnswer answer{200, zips[ss]};
      if (std::string(ss) == "01") answer.stallBeforeHeadMs = 20000;
      routes_["/geo/tiger/TIGER2009/" + std::string(folder) + "/" + name + ".zip"] = answer;
    }
    TDownloadWindow& form = Form(false);
    form.show();
    QApplication::setActiveWindow(&form);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    Extent(form.stfile);
    Choose(form.StateItemComboBox, "States (current)");
    for (int i : {0, 1, 2}) form.StateListBox->item(i)->setSelected(true);

    // The stop comes once the server has the first request and keeps it waiting.
    std::chrono::steady_clock::time_point stoppedAt{};
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (server_->Requests().empty()) return;
      watch.stop();
      stoppedAt = std::chrono::steady_clock::now();
      if (esc)
        orvane_test::WindowSystemKey(form.windowHandle(), Qt::Key_Escape);
      else
        QCoreApplication::postEvent(form.windowHandle(), new QCloseEvent);
    });
    watch.start();
    const std::size_t before = server_->Requests().size();
    ASSERT_EQ(before, 0u);
    form.GetDataClick();
    const auto ended = std::chrono::steady_clock::now();
    watch.stop();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

    ASSERT_NE(stoppedAt, std::chrono::steady_clock::time_point{}) << "the run ended before the stop came";
    EXPECT_LT(ended - stoppedAt, std::chrono::seconds(8)) << "the run went on after the stop";
    EXPECT_EQ(server_->Requests().size(), 1u) << "more was fetched after the stop";
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_TRUE(StatusShown("2.0 Stopped."));
    EXPECT_TRUE(TDownloadWindow::MemoLines(form.ShapefilesMemo).empty());
    EXPECT_TRUE(fs::is_empty(dest_)) << "something of the stopped state was kept";
    EXPECT_EQ(form.isVisible(), esc);
    EXPECT_TRUE(form.stfile->isChecked()) << "the window was reset";
    EXPECT_EQ(form.StateListBox->selectedItems().size(), 3);
  }
}
