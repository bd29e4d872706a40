// The main window: its layout, start-up with the options file, the legend
// click and the small commands; every command runs through the guard.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/AppTestUtil.h"
#include "main-window/ProjectEditor.h"
#include "GisControlLegend.h"
#include "GisControlScale.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisShape.h"
#include "GisViewerWnd.h"
#include "HyperlinkLabel.h"
#include "IniFile.h"
#include "QtModal.h"
#include "main-window/MainWindow.h"
#include "main-window/Options.h"

using orvane_test::AppTest;
using orvane_test::CopyFolderFiles;
using orvane_test::SamplesDir;

namespace {

std::vector<std::string> Captions(const QMenu* menu) {
  std::vector<std::string> out;
  for (const QAction* a : menu->actions())
    if (!a->isSeparator()) out.push_back(a->text().toStdString());
  return out;
}

std::vector<std::string> LayerNames(TGIS_Viewer& viewer) {
  std::vector<std::string> out;
  for (TGIS_LayerAbstract* layer : viewer.Layers()) out.push_back(layer->Name());
  return out;
}

}  // namespace

class MainWindowTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CopyFolderFiles(SamplesDir(), maps_);
    project_ = maps_ + "/north_carolina.gpr";
  }

  void WriteStartupProject(const std::string& path) {
    MapProject = path;
    WriteOptions();
    MapProject.clear();
  }

  std::string maps_ = dir_ / "maps";
  std::string project_;
};

TEST_F(MainWindowTest, MenusToolBarAndPanels) {
  TMainWindow w;
  EXPECT_EQ(w.windowTitle().toStdString(), "Calvorn Orvane");
  EXPECT_EQ(Captions(w.FileMenu), (std::vector<std::string>{"&Open Project/Shapefile", "&Save Project",
                                                          "Save Project &As", "&Close Project", "Project &Editor",
                                                          "&Skarden", "&Export Layer", "E&xit"}));
  EXPECT_EQ(Captions(w.ToolsMenu),
            (std::vector<std::string>{"&Import-Export-Merge", "&Find Address", "&Site Analysis"}));
  EXPECT_FALSE(w.SiteAnalysisItem->isEnabled());
  EXPECT_EQ(Captions(w.OptionsMenu), (std::vector<std::string>{"&Set Options", "Set &Canvas Blue"}));
  EXPECT_EQ(Captions(w.HelpMenu), (std::vector<std::string>{"&Web", "&About"}));
  EXPECT_EQ(w.layerdel->toolTip().toStdString(), "Remove Layer");
  EXPECT_EQ(w.layeradd->toolTip().toStdString(), "Add Layer");
  EXPECT_FALSE(w.SelectArea->isEnabled());
  EXPECT_EQ(w.SelectArea->currentText().toStdString(), "Select Area");

  // The legend lists the map's layers top layer first.
  EXPECT_EQ(w.Legend->GetGIS_Viewer(), static_cast<TGIS_Viewer*>(w.gis));
  EXPECT_FALSE(w.Legend->GetReverseOrder());
  EXPECT_EQ(w.Legend->GetOptions(), gisControlLegendAllOptions);
  // The scale bar measures statute miles: the units table has no such unit,
  // so it takes one by its factor (nautical miles would be 1852 m).
  EXPECT_EQ(w.ScaleBar->GetGIS_Viewer(), static_cast<TGIS_Viewer*>(w.gis));
  EXPECT_EQ(w.ScaleBar->GetUnitsType(), gisUnitsTypeLinear);
  EXPECT_EQ(w.ScaleBar->GetUnitsTxt(), "miles");

  EXPECT_EQ(w.gis->GetMode(), gisSelect);
  EXPECT_EQ(w.gis->GetScrollBars(), ssNone);
  EXPECT_EQ(w.gis->GetBigExtentMargin(), 0);
  EXPECT_TRUE(w.gis->GetIncrementalPaint());
  EXPECT_TRUE(w.gis->GetFullPaint());
}

TEST_F(MainWindowTest, StartupOpensTheProjectOfTheOptionsFile) {
  WriteStartupProject(project_);
  TMainWindow w;
  w.show();
  EXPECT_EQ(ExeFolder, ProgramFolder());
  EXPECT_EQ(MapProject, project_);
  EXPECT_EQ(LayerNames(*w.gis), (std::vector<std::string>{"counties", "sids_rate"}));
  EXPECT_EQ(w.gis->ProjectPath, project_);
  EXPECT_EQ(w.StatusPanel(1), project_);
  EXPECT_FALSE(w.gis->IsEmpty());
  // The stored visible extent is applied: the state, with a margin.
  const TGIS_Extent visible = w.gis->GetVisibleExtent();
  EXPECT_LE(visible.XMin, -84.3);
  EXPECT_GE(visible.XMax, -75.5);
  EXPECT_TRUE(responder_->messages.empty());
}

// The sample opens on a view inside its full extent: the map window keeps
// the view within that extent, so zooming out from a wider stored view
// would enlarge the map at the first click. Zooming out never enlarges it.
TEST_F(MainWindowTest, ZoomingOutOfTheSampleNeverEnlargesTheMap) {
  WriteStartupProject(project_);
  TMainWindow w;
  w.show();
  ASSERT_FALSE(w.gis->IsEmpty());
  const TGIS_Extent full = w.gis->Extent;
  IniFile ini;
  ini.LoadFromFile(project_);
  double stored[4] = {};
  const char* keys[4] = {"VisibleExtent.XMin", "VisibleExtent.YMin", "VisibleExtent.XMax", "VisibleExtent.YMax"};
  for (int i = 0; i < 4; ++i) {
    std::string text;
    ASSERT_TRUE(ini.ReadValue("R0001GIS", keys[i], text)) << keys[i];
    stored[i] = std::stod(text);
  }
  EXPECT_GE(stored[0], full.XMin);
  EXPECT_GE(stored[1], full.YMin);
  EXPECT_LE(stored[2], full.XMax);
  EXPECT_LE(stored[3], full.YMax);
  for (int click = 1; click <= 3; ++click) {
    SCOPED_TRACE(click);
    const double before = w.gis->GetZoom();
    w.ZoomOutButton->trigger();
    EXPECT_LE(w.gis->GetZoom(), before * (1 + 1e-9));
  }
}

// The sample declares no code page: a layer added to it reads its files in
// the page they declare, here none, so Windows-1252 (its Latin-1 names whole).
TEST_F(MainWindowTest, ALayerAddedToTheSampleReadsInItsOwnCodePage) {
  for (const char* ext : {".shp", ".shx", ".dbf"})  // no .cpg
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/latin1_names" + ext,
                               maps_ + "/latin1_names" + ext);
  WriteStartupProject(project_);
  TMainWindow w;
  w.show();
  responder_->fileAnswers.push_back(maps_ + "/latin1_names.shp");
  w.layeradd->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 3);
  auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(2));
  ASSERT_NE(layer, nullptr);
  Variant name;
  layer->GetShape(1)->GetField("NAME", name);
  EXPECT_EQ(name.ToString(), "A\xC3\xB1" "asco");
}

TEST_F(MainWindowTest, StartupProjectThatIsNoFileLeavesAnEmptyMapSilently) {
  WriteStartupProject(dir_ / "nowhere/missing.gpr");
  TMainWindow w;
  w.show();
  EXPECT_TRUE(w.gis->Layers().empty());
  EXPECT_EQ(w.StatusPanel(1), "");
  EXPECT_TRUE(responder_->messages.empty());
}

TEST_F(MainWindowTest, StartupProjectWithAMissingLayerOpensTheRest) {
  std::filesystem::remove(maps_ + "/sids.shp");
  dir_.Write("maps/other.gpr",
             "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nName=gone\r\nPath=sids.shp\r\n\r\n"
             "[R0001GIS Layer2]\r\nName=tracks\r\nPath=" +
                 std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/storms2d.shp\r\n\r\n");
  WriteStartupProject(maps_ + "/other.gpr");
  TMainWindow w;
  w.show();
  // One message, through the default handler; the window is up with what opened.
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text.rfind("0083 Layer(s) can not be opened: \r\n", 0), 0u)
      << responder_->messages[0].text;
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(LayerNames(*w.gis), std::vector<std::string>{"tracks"});
  EXPECT_EQ(w.StatusPanel(1), maps_ + "/other.gpr");
}

TEST_F(MainWindowTest, LegendClickStoresTheListIndexOfTheSelectedLayer) {
  WriteStartupProject(project_);
  TMainWindow w;
  w.show();
  w.layeradd->trigger();  // cancelled: nothing added
  responder_->fileAnswers.push_back(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/storms2d.shp");
  w.layeradd->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 3);
  w.Legend->SelectLayer(w.gis->LayerAt(1));
  w.LegendClick();
  EXPECT_EQ(SelectedLayerIndex, 1);
  w.Legend->SelectLayer(w.gis->LayerAt(2));
  w.Legend->OnClick(w.Legend);
  EXPECT_EQ(SelectedLayerIndex, 2);
  // Nothing selected: the index stays.
  w.Legend->SelectLayer(nullptr);
  w.LegendClick();
  EXPECT_EQ(SelectedLayerIndex, 2);
}

TEST_F(MainWindowTest, CanvasBlueOnlyWithAMap) {
  TMainWindow w;
  const TColor before = w.gis->GetColor();
  w.SetCanvasBlueItem->trigger();
  EXPECT_EQ(w.gis->GetColor(), before);
  WriteStartupProject(project_);
  w.show();
  w.SetCanvasBlueItem->trigger();
  EXPECT_EQ(w.gis->GetColor(), 0xFF8080u);
  // Closing the project returns to the colour before it was opened.
  w.CloseProjectItem->trigger();
  EXPECT_EQ(w.gis->GetColor(), before);
}

TEST_F(MainWindowTest, WebOpensTheProductPage) {
  TMainWindow w;
  std::vector<std::string> opened;
  const THyperlinkOpenHook previous = SetHyperlinkOpenHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  w.WebItem->trigger();
  SetHyperlinkOpenHook(previous);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
}

// Where nothing can open the page, the user is told, and shown its address
// to open it another way.
TEST_F(MainWindowTest, WebThatCannotOpenThePageShowsItsAddress) {
  TMainWindow w;
  std::vector<std::string> opened;
  const THyperlinkOpenHook previous = SetHyperlinkOpenHook([&](const std::string& url) {
    opened.push_back(url);
    return false;
  });
  w.WebItem->trigger();
  SetHyperlinkOpenHook(previous);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("could not be opened"), std::string::npos);
  EXPECT_NE(responder_->messages[0].text.find("\n" + opened[0]), std::string::npos) << responder_->messages[0].text;
}

TEST_F(MainWindowTest, ProjectEditorGetsTheOpenProject) {
  WriteStartupProject(project_);
  TMainWindow w;
  TProjectEditor editor;
  w.ProjectEditor = &editor;
  w.show();
  w.ProjectEditorItem->trigger();
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.SaveAsPathEdit->text().toStdString(), project_);
  EXPECT_EQ(editor.FilePathPanel->text().toStdString(), project_);
  EXPECT_FALSE(editor.Editor->toPlainText().isEmpty());
  EXPECT_EQ(editor.OpenDialogInitialDir, ProgramFolder());
  w.ProjectEditor = nullptr;
}

TEST_F(MainWindowTest, OptionsFormOpensModally) {
  TMainWindow w;
  int shown = 0;
  TScopedModalHook hook([&](QDialog& d) {
    shown += dynamic_cast<TOptionsForm*>(&d) != nullptr;
    d.reject();
  });
  w.SetOptionsItem->trigger();
  EXPECT_EQ(shown, 1);
}

// An error no command caught reaches the user as one message box, through
// the application object, and the program goes on.
TEST_F(MainWindowTest, ApplicationShowsWhatAnEventHandlerRaises) {
  auto* app = dynamic_cast<TOrvaneApplication*>(QCoreApplication::instance());
  if (app == nullptr) GTEST_SKIP() << "another application object was made first";
  struct Thrower : QObject {
    bool event(QEvent*) override { throw std::runtime_error("the handler failed"); }
  } thrower;
  QEvent event(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "the handler failed");
  EXPECT_EQ(responder_->messages[0].caption, "Orvane");
}
