// The project and layer commands of the main window: open a project or a
// shapefile, save it in place or under a new name (filtered against the
// line list beside the program), close it, add and remove layers.
#include <QAction>

#include <gtest/gtest.h>

#include "AppTestUtil.h"
#include "GisControlLegend.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisViewerWnd.h"
#include "IniFile.h"
#include "dbmerge2.h"
#include "options.h"

using orvane_test::AppTest;
using orvane_test::CopyFolderFiles;
using orvane_test::ReadFile;
using orvane_test::SamplesDir;

namespace {

std::string Value(const std::string& file, const std::string& section, const std::string& key) {
  IniFile ini;
  ini.LoadFromFile(file);
  std::string value = "<none>";
  ini.ReadValue(section, key, value);
  return value;
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\r\n" + text).find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace

class CommandsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    CopyFolderFiles(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer", data_);
    std::filesystem::create_directories(projects_);
  }

  void WriteLineList(const std::string& text) { dir_.Write("gpredits.txt", text); }

  // Opens the counties shapefile through File, Open and saves it as a project.
  void OpenShapefileAsProject(Tdbmerge2f& w, const std::string& project) {
    responder_->fileAnswers.push_back(data_ + "/sids.shp");
    responder_->fileAnswers.push_back(project);
    w.OpenProject1->trigger();
  }

  std::string data_ = dir_ / "data";
  std::string projects_ = dir_ / "projects";
};

TEST_F(CommandsTest, OpenShapefileSaveAsProjectAndReopen) {
  WriteLineList("#####\r\n");
  Tdbmerge2f w;
  w.show();
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);

  ASSERT_EQ(responder_->fileDialogs.size(), 2u);
  EXPECT_FALSE(responder_->fileDialogs[0].save);
  EXPECT_EQ(responder_->fileDialogs[0].fileName, "*.*");
  EXPECT_EQ(responder_->fileDialogs[0].filter, "Shapefile (SHP)|*.shp|Project (GPR)|*.gpr");
  EXPECT_TRUE(responder_->fileDialogs[1].save);
  EXPECT_EQ(responder_->fileDialogs[1].title, "Save Project ...");
  EXPECT_EQ(responder_->fileDialogs[1].defaultExt, "gpr");
  EXPECT_EQ(responder_->fileDialogs[1].fileName, "*.gpr");
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;

  // The project on disk: the layer's path relative to the project's folder,
  // the viewer's colour, units and projection, the layer's pale fill.
  const std::string text = ReadFile(project);
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Path"), "../data/sids.shp");
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Name"), "sids");
  EXPECT_TRUE(HasLine(text, "Projection.Code=MER")) << text;
  EXPECT_EQ(Value(project, "R0001GIS", "Units"), "METER");
  // With no list entries the background line stays as the viewer wrote it
  // (the map window's system window colour).
  EXPECT_EQ(Value(project, "R0001GIS", "BackgroundColor"), "$80000005") << text;
  // The visible extent saved is in the project's own coordinates (Mercator
  // metres), not the degrees the map showed before.
  EXPECT_LT(std::stod(Value(project, "R0001GIS", "VisibleExtent.XMin")), -9.0e6) << text;
  EXPECT_GT(std::stod(Value(project, "R0001GIS", "VisibleExtent.XMax")), -8.5e6) << text;
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Area.Color"), "$ECFFFF");

  // The map shows the project reopened from disk.
  EXPECT_EQ(w.gis->ProjectPath, project);
  EXPECT_EQ(w.StatusPanel(1), project);
  ASSERT_EQ(w.gis->LayerCount(), 1);
  auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetParams()->GetArea()->Color(), 0xECFFFFu);
  EXPECT_EQ(layer->Units.UnitsType(), gisUnitsTypeDegreeDecimal);
  ASSERT_NE(w.gis->GetProjection(), nullptr);
  EXPECT_EQ(w.gis->GetProjection()->GetCode(), "MER");
  // Reopened at what was saved: the whole state in view, not a speck of it.
  const TGIS_Extent visible = w.gis->GetVisibleExtent();
  const TGIS_Extent full = w.gis->Extent;
  EXPECT_GT(visible.XMax - visible.XMin, 0.9 * (full.XMax - full.XMin));
}

TEST_F(CommandsTest, SaveAsWithListEntriesWritesTheFixedBackgroundAndDropsListedLines) {
  WriteLineList("IncrementalPaint=YES\r\n#####\r\nCodePage=0\r\n");
  Tdbmerge2f w;
  w.show();
  w.SetCanvasBlue1->trigger();  // nothing: the map is empty
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);
  const std::string text = ReadFile(project);
  EXPECT_TRUE(HasLine(text, "BackgroundColor=15591916")) << text;
  EXPECT_FALSE(HasLine(text, "IncrementalPaint=YES")) << text;
  // Only the lines before the marker are entries.
  EXPECT_TRUE(HasLine(text, "CodePage=0")) << text;
  // The work file is gone.
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "$$temp.dat"));
  // Reopened on the stored background.
  EXPECT_EQ(w.gis->GetColor(), 15591916u);
}

TEST_F(CommandsTest, SaveAsWithoutListSavesAndStopsThere) {
  Tdbmerge2f w;
  w.show();
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);
  EXPECT_TRUE(responder_->messages.empty());
  EXPECT_TRUE(std::filesystem::exists(project));
  EXPECT_EQ(w.gis->ProjectPath, project);
  // Not reopened: the status bar still shows the shapefile.
  EXPECT_EQ(w.StatusPanel(1), data_ + "/sids.shp");
  // The map in its new coordinates shows the whole state, not a few metres
  // around the point where the degrees of the old view fall.
  const TGIS_Extent visible = w.gis->GetVisibleExtent();
  const TGIS_Extent full = w.gis->Extent;
  EXPECT_LT(full.XMin, -9.0e6);
  EXPECT_GT(visible.XMax - visible.XMin, 0.9 * (full.XMax - full.XMin));
}

TEST_F(CommandsTest, OpenCancelledOrXmlLeavesTheMapEmpty) {
  WriteLineList("#####\r\n");
  Tdbmerge2f w;
  w.show();
  OpenShapefileAsProject(w, projects_ + "/a.gpr");
  ASSERT_EQ(w.gis->LayerCount(), 1);
  w.OpenProject1->trigger();  // cancelled
  EXPECT_TRUE(w.gis->Layers().empty());
  responder_->fileAnswers.push_back(data_ + "/Layers.Xml.shp");
  w.OpenProject1->trigger();
  EXPECT_TRUE(w.gis->Layers().empty());
  EXPECT_TRUE(responder_->messages.empty());
}

TEST_F(CommandsTest, ShapefileOpenedWithSaveAsCancelledStaysOpenWithoutProject) {
  Tdbmerge2f w;
  w.show();
  responder_->fileAnswers.push_back(data_ + "/sids.shp");
  w.OpenProject1->trigger();  // the Save As dialog is cancelled
  EXPECT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(w.gis->ProjectFile, nullptr);
  EXPECT_EQ(responder_->fileDialogs.size(), 2u);
  // Save Project then asks for a name first.
  responder_->fileAnswers.push_back(projects_ + "/later.gpr");
  w.Saveproject1->trigger();
  EXPECT_TRUE(std::filesystem::exists(projects_ + "/later.gpr"));
}

TEST_F(CommandsTest, SaveProjectWritesFullPathsAndFiltersExactLines) {
  WriteLineList("#####\r\n");
  Tdbmerge2f w;
  w.show();
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);
  // Listed: one exact line; lines differing in case or trailing characters stay.
  WriteLineList("IncrementalPaint=YES\r\n#####\r\n");
  w.Saveproject1->trigger();
  EXPECT_TRUE(responder_->messages.empty());
  const std::string text = ReadFile(project);
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Path"), data_ + "/sids.shp");
  EXPECT_FALSE(HasLine(text, "IncrementalPaint=YES"));

}

TEST_F(CommandsTest, SaveProjectWithoutListSavesThenReportsTheMissingList) {
  WriteLineList("#####\r\n");
  Tdbmerge2f w;
  w.show();
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);
  std::filesystem::remove(ProgramFolder() + "gpredits.txt");
  w.SetCanvasBlue1->trigger();
  w.Saveproject1->trigger();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("gpredits.txt"), std::string::npos);
  // Saved before the list was looked for.
  EXPECT_EQ(Value(project, "R0001GIS", "BackgroundColor"), "$FF8080");
}

TEST_F(CommandsTest, CloseProjectEmptiesMapAndStatus) {
  WriteLineList("#####\r\n");
  Tdbmerge2f w;
  w.show();
  OpenShapefileAsProject(w, projects_ + "/a.gpr");
  w.SetStatusSimpleText("working");
  w.CloseProject1->trigger();
  EXPECT_TRUE(w.gis->Layers().empty());
  EXPECT_TRUE(w.gis->ProjectPath.empty());
  EXPECT_EQ(w.StatusPanel(1), "");
  EXPECT_EQ(w.StatusSimpleText(), "");
}

TEST_F(CommandsTest, AddLayerStylesTheLayerAndRefusesItTwice) {
  Tdbmerge2f w;
  w.show();
  responder_->fileAnswers.push_back(data_ + "/sids.shp");
  w.layeradd1->trigger();
  ASSERT_EQ(responder_->fileDialogs.size(), 1u);
  EXPECT_EQ(responder_->fileDialogs[0].fileName, "*.shp");
  EXPECT_EQ(responder_->fileDialogs[0].filter, "Shapefiles files (*.shp)|*.shp|TIGER/Line files (*.rt1)|*.rt1");
  ASSERT_EQ(w.gis->LayerCount(), 1);
  auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->Name(), "sids.shp");
  EXPECT_EQ(layer->GetParams()->GetLine()->Width(), 1);
  EXPECT_EQ(layer->GetParams()->GetLine()->Color(), 0x808080u);
  EXPECT_EQ(layer->GetParams()->GetArea()->Pattern(), bsClear);
  EXPECT_EQ(layer->Units.UnitsType(), gisUnitsTypeDegreeDecimal);
  ASSERT_NE(layer->GetProjection(), nullptr);
  EXPECT_EQ(layer->GetProjection()->GetCode(), "GED");
  EXPECT_TRUE(responder_->messages.empty());

  responder_->fileAnswers.push_back(data_ + "/sids.shp");
  w.layeradd1->trigger();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "File can't be open\r0080 Layer \"sids.shp\" already exist");
  EXPECT_EQ(w.gis->LayerCount(), 1);

  // A file that is no shapefile: the same message with the file's error.
  const std::string broken = dir_.Write("data/broken.shp", "not a shapefile");
  responder_->fileAnswers.push_back(broken);
  w.layeradd1->trigger();
  ASSERT_EQ(responder_->messages.size(), 2u);
  EXPECT_EQ(responder_->messages[1].text.rfind("File can't be open\r", 0), 0u);
  EXPECT_EQ(w.gis->LayerCount(), 1);
}

TEST_F(CommandsTest, RemoveLayerThenWorkOnTheOthers) {
  Tdbmerge2f w;
  w.show();
  for (const char* name : {"sids.shp", "storms2d.shp", "baltim.shp"}) {
    responder_->fileAnswers.push_back(data_ + "/" + name);
    w.layeradd1->trigger();
  }
  ASSERT_EQ(w.gis->LayerCount(), 3);
  w.GIS_ControlLegend1->SelectLayer(w.gis->LayerAt(1));
  w.GIS_ControlLegend1Click();
  w.layerdel->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 2);
  EXPECT_EQ(w.gis->LayerAt(0)->Name(), "sids.shp");
  EXPECT_EQ(w.gis->LayerAt(1)->Name(), "baltim.shp");
  EXPECT_EQ(w.GIS_ControlLegend1->SelectedLayer(), nullptr);
  // The layers that stay can be worked on: drawn, removed, saved.
  w.gis->Update();
  w.gis->repaint();
  w.SetCanvasBlue1->trigger();
  WriteLineList("#####\r\n");
  responder_->fileAnswers.push_back(projects_ + "/two.gpr");
  w.SaveProjectAs1->trigger();
  EXPECT_TRUE(responder_->messages.empty());
  EXPECT_EQ(w.gis->LayerCount(), 2);

  // An index beyond the list: one message, and the program goes on.
  SelectedLayerIndex = 5;
  w.layerdel->trigger();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "List index out of bounds (5)");
  SelectedLayerIndex = 0;
  w.layerdel->trigger();
  w.layerdel->trigger();
  EXPECT_EQ(w.gis->LayerCount(), 0);
  w.layerdel->trigger();  // an empty map: nothing
  EXPECT_EQ(responder_->messages.size(), 1u);
}

TEST(ProjectLineList, EntriesEndAtTheMarkerAndAfter200Lines) {
  orvane_test::TempDir dir("gpredits");
  EXPECT_EQ(ReadProjectLineList(dir.Write("a.txt", "A=1\r\nB=2\n#####end\r\nC=3\r\n")),
            (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_TRUE(ReadProjectLineList(dir.Write("b.txt", "#####\r\nA=1\r\n")).empty());
  std::string many;
  for (int i = 0; i < 250; ++i) many += "L" + std::to_string(i) + "\r\n";
  EXPECT_EQ(ReadProjectLineList(dir.Write("c.txt", many)).size(), 200u);
  EXPECT_THROW(ReadProjectLineList(dir / "missing.txt"), std::exception);
}

TEST(FilterProjectFile, DropsExactlyTheListedLines) {
  orvane_test::TempDir dir("filter");
  const std::string project =
      dir.Write("p.gpr", "A=1\r\na=1\r\nA=1 \r\nBackgroundColor=WHITE\r\nB=2\r\n");
  const std::string work = dir / "$$temp.dat";
  FilterProjectFile(project, {"A=1"}, work, false);
  EXPECT_EQ(ReadFile(project), "a=1\r\nA=1 \r\nBackgroundColor=WHITE\r\nB=2\r\n");
  EXPECT_FALSE(std::filesystem::exists(work));
  FilterProjectFile(project, {}, work, true);
  EXPECT_EQ(ReadFile(project), "a=1\r\nA=1 \r\nBackgroundColor=WHITE\r\nB=2\r\n");
  FilterProjectFile(project, {"B=2"}, work, true);
  EXPECT_EQ(ReadFile(project), "a=1\r\nA=1 \r\nBackgroundColor=15591916\r\n");
  EXPECT_THROW(FilterProjectFile(dir / "missing.gpr", {}, work, false), std::exception);
}
