// The project and layer commands of the main window: open a project or a
// shapefile, save it in place or under a new name (filtered against the
// line list beside the program), close it, add and remove layers.
#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include <utility>
#include <vector>

#include "app/AppTestUtil.h"
#include "common/AccessLists.h"
#include "common/FileOwners.h"
#include "common/FileStops.h"
#include "common/PlantedLinks.h"
#include "GisControlLegend.h"
#include "GisLayer.h"
#include "GisLayerSHP.h"
#include "GisLayerVector.h"
#include "GisParams.h"
#include "GisProjections.h"
#include "GisShape.h"
#include "WriteEntitlement.h"
#include "GisViewerWnd.h"
#include "IniFile.h"
#include "main-window/MainWindow.h"
#include "main-window/Options.h"
#include "viewer/BusyPaintTestUtil.h"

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

// A field's value of a shape, as text.
std::string FieldText(TGIS_Shape* shape, const std::string& field) {
  Variant value;
  shape->GetField(field, value);
  return value.ToString();
}

// The names in a folder, and the bytes of each file.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "<folder>";
  return files;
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
  void OpenShapefileAsProject(TMainWindow& w, const std::string& project) {
    responder_->fileAnswers.push_back(data_ + "/sids.shp");
    responder_->fileAnswers.push_back(project);
    w.OpenProjectItem->trigger();
  }

  // The counties opened and saved as a project under an empty line list,
  // which then lists "IncrementalPaint=YES": the project Save Project
  // filters. Gives its path.
  std::string SaveCountiesThenListALine(TMainWindow& w) {
    WriteLineList("#####\r\n");
    const std::string project = projects_ + "/counties.gpr";
    OpenShapefileAsProject(w, project);
    WriteLineList("IncrementalPaint=YES\r\n#####\r\n");
    return project;
  }

  // Adds the counties, the storm tracks and the points through Add Layer.
  void AddThreeLayers(TMainWindow& w) {
    for (const char* name : {"sids.shp", "storms2d.shp", "baltim.shp"}) {
      responder_->fileAnswers.push_back(data_ + "/" + name);
      w.layeradd->trigger();
    }
  }

  std::string data_ = dir_ / "data";
  std::string projects_ = dir_ / "projects";
};

TEST_F(CommandsTest, OpenShapefileSaveAsProjectAndReopen) {
  WriteLineList("#####\r\n");
  TMainWindow w;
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
  TMainWindow w;
  w.show();
  w.SetCanvasBlueItem->trigger();  // nothing: the map is empty
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);
  const std::string text = ReadFile(project);
  EXPECT_TRUE(HasLine(text, "BackgroundColor=15591916")) << text;
  EXPECT_FALSE(HasLine(text, "IncrementalPaint=YES")) << text;
  // Only the lines before the marker are entries.
  EXPECT_TRUE(HasLine(text, "CodePage=0")) << text;
  // Nothing is left beside the program: the filtering writes beside the project.
  EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "$$temp.dat"));
  // Reopened on the stored background.
  EXPECT_EQ(w.gis->GetColor(), 15591916u);
}

TEST_F(CommandsTest, SaveAsWithoutListSavesAndStopsThere) {
  TMainWindow w;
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
  TMainWindow w;
  w.show();
  OpenShapefileAsProject(w, projects_ + "/a.gpr");
  ASSERT_EQ(w.gis->LayerCount(), 1);
  w.OpenProjectItem->trigger();  // cancelled
  EXPECT_TRUE(w.gis->Layers().empty());
  responder_->fileAnswers.push_back(data_ + "/Layers.Xml.shp");
  w.OpenProjectItem->trigger();
  EXPECT_TRUE(w.gis->Layers().empty());
  EXPECT_TRUE(responder_->messages.empty());
}

TEST_F(CommandsTest, ShapefileOpenedWithSaveAsCancelledStaysOpenWithoutProject) {
  TMainWindow w;
  w.show();
  responder_->fileAnswers.push_back(data_ + "/sids.shp");
  w.OpenProjectItem->trigger();  // the Save As dialog is cancelled
  EXPECT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(w.gis->ProjectFile, nullptr);
  EXPECT_EQ(responder_->fileDialogs.size(), 2u);
  // Save Project then asks for a name first.
  responder_->fileAnswers.push_back(projects_ + "/later.gpr");
  w.SaveProjectItem->trigger();
  EXPECT_TRUE(std::filesystem::exists(projects_ + "/later.gpr"));
}

TEST_F(CommandsTest, SaveProjectWritesFullPathsAndFiltersExactLines) {
  TMainWindow w;
  w.show();
  // Listed: one exact line; lines differing in case or trailing characters stay.
  const std::string project = SaveCountiesThenListALine(w);
  w.SaveProjectItem->trigger();
  EXPECT_TRUE(responder_->messages.empty());
  const std::string text = ReadFile(project);
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Path"), data_ + "/sids.shp");
  EXPECT_FALSE(HasLine(text, "IncrementalPaint=YES"));
}

// Save Project, and Save Project As with the line list there, whose layer's
// save is refused (another program put a new table in place since the layer
// read it): one box says why, with the layer's words, and that the project
// was not written; nor is it, and the edit stays in the map.
TEST_F(CommandsTest, ALayerSaveRefusedInSaveProjectSaysTheProjectWasNotWritten) {
  TMainWindow w;
  w.show();
  const std::string project = SaveCountiesThenListALine(w);
  const std::string copy = projects_ + "/copy.gpr";
  auto* counties = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  ASSERT_NE(counties, nullptr);
  counties->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited"));
  const std::string dbf = data_ + "/sids.dbf";
  const std::string bytes = ReadFile(dbf);
  std::ofstream(dbf + ".other", std::ios::binary) << bytes;
  std::filesystem::rename(dbf + ".other", dbf);
  const auto projectsBefore = FolderFiles(projects_);
  for (const char* item : {"Save Project", "Save Project As"}) {
    SCOPED_TRACE(item);
    responder_->messages.clear();
    std::string named = project;
    if (std::string(item) == "Save Project") {
      w.SaveProjectItem->trigger();
    } else {
      named = copy;
      responder_->fileAnswers.push_back(copy);
      w.SaveProjectAsItem->trigger();
    }
    ASSERT_EQ(responder_->messages.size(), 1u);
    const std::string& told = responder_->messages[0].text;
    EXPECT_EQ(told.rfind("The file \"" + dbf + "\" was changed by another program", 0), 0u) << told;
    const std::string notWritten = "(Export Layer). The project \"" + named + "\" was not written.";
    ASSERT_GE(told.size(), notWritten.size()) << told;
    EXPECT_EQ(told.substr(told.size() - notWritten.size()), notWritten) << told;
    EXPECT_EQ(responder_->messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(FolderFiles(projects_) == projectsBefore) << "a project was written";
    EXPECT_TRUE(counties->IsModified);
    EXPECT_EQ(FieldText(counties->GetShape(1), "NAME"), "Edited");
  }
}

// A 0640 project of the group "users", saved by its owner who is not in that
// group: the project comes out no more open than before (0600, the owner's
// own group), and the user is told which group it had and that its members
// can no longer read it; Save Project As over it the same.
TEST_F(CommandsTest, SavingAProjectTellsAGroupItCouldNotKeep) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs the superuser to save as another user";
  using orvane_test::kOtherGroup;
  using orvane_test::kOtherUser;
  const gid_t users = 100;
  const auto groupName = [](gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? "\"" + std::string(g->gr_name) + "\"" : "number " + std::to_string(gid);
  };
  TMainWindow w;
  w.show();
  const std::string project = SaveCountiesThenListALine(w);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  for (const std::string& folder : {projects_, data_}) ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
  for (const char* item : {"Save Project", "Save Project As"}) {
    SCOPED_TRACE(item);
    ASSERT_EQ(::chown(project.c_str(), kOtherUser, users), 0);
    ASSERT_EQ(::chmod(project.c_str(), 0640), 0);
    responder_->messages.clear();
    const std::optional<std::string> said = orvane_test::AsUser([&] {
      if (std::string(item) == "Save Project") {
        w.SaveProjectItem->trigger();
      } else {
        responder_->fileAnswers.push_back(project);
        w.SaveProjectAsItem->trigger();
      }
      std::string text;
      for (const auto& m : responder_->messages) text += m.text + "\n";
      return text;
    });
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(*said, "The project was saved, but \"" + project + "\" had the group " +
                         groupName(users) + " and has the group " + groupName(kOtherGroup) +
                         " now: the system does not let this program give it its group, so the members of " +
                         groupName(users) + " can no longer read it.\n");
    EXPECT_EQ(orvane_test::OwnershipOf(project), orvane_test::OwnershipLike(0600, kOtherUser, kOtherGroup));
    EXPECT_EQ(Value(project, "R0001GIS Layer1", "Path"),
              std::string(item) == "Save Project" ? data_ + "/sids.shp" : "../data/sids.shp");
  }
}

// A team's project in a folder whose sticky bit lets only a file's owner
// (or the folder's) replace it, the project another member's: a member who
// edited a county of the layer, its own, saves. The layer is saved, then
// the project cannot be written: one box says why, with a full stop, that
// the layer was saved, and that the project file was not written; nor is
// it. Save Project As over it (the line list there, so the layers are saved
// first) the same.
TEST_F(CommandsTest, AProjectRefusedAfterItsLayersWereSavedSaysTheLayersWereSaved) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs two other users";
  constexpr gid_t kTeam = 12345;
  constexpr uid_t kMember = 65533;
  TMainWindow w;
  w.show();
  const std::string project = SaveCountiesThenListALine(w);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(projects_.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(projects_.c_str(), 03770), 0);
  ASSERT_EQ(::chown(project.c_str(), orvane_test::kOtherUser, kTeam), 0);
  ASSERT_EQ(::chmod(project.c_str(), 0664), 0);
  ASSERT_EQ(::chown(data_.c_str(), kMember, kMember), 0);
  for (const auto& e : std::filesystem::directory_iterator(data_))
    ASSERT_EQ(::chown(e.path().c_str(), kMember, kMember), 0);
  const std::string before = ReadFile(project);
  auto* counties = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  ASSERT_NE(counties, nullptr);
  const std::optional<std::string> said = orvane_test::AsUser(
      [&] {
        std::string text;
        for (const std::string item : {"Save Project", "Save Project As"}) {
          counties->GetShape(1)->MakeEditable()->SetField("NAME", Variant(item));
          responder_->messages.clear();
          if (item == "Save Project") {
            w.SaveProjectItem->trigger();
          } else {
            responder_->fileAnswers.push_back(project);
            w.SaveProjectAsItem->trigger();
          }
          text += item + ":";
          for (const auto& m : responder_->messages) text += " " + m.text;
          text += counties->IsModified ? " (edits unsaved)\n" : "\n";
        }
        return text;
      },
      kMember, kMember, {kTeam});
  const std::string refused = "Cannot write \"" + project + "\": it belongs to \"nobody\", and its folder \"" +
                              projects_ +
                              "\" has the sticky bit, which lets only the owner of a file there (or of the folder) "
                              "replace or remove it. The layer \"sids\" was saved; the project file \"" +
                              project + "\" was not written.";
  EXPECT_EQ(said.value_or("did not run"), "Save Project: " + refused + "\nSave Project As: " + refused + "\n");
  EXPECT_EQ(ReadFile(project), before);
}

// Two analysts of one team (users 65534 and 65533, both of group 12345)
// in the team's folder (2770, the team's group), each with umask 002: A
// exports the counties there as a new layer and saves the project there
// under a new name; then B edits and saves A's layer and saves the project
// over A's, A does the same after B, and B once more. No save is refused,
// and after each every file in the folder is the team's to write (its
// group's, group-writable, no set-id bit), as the folder is set up for.
// (Whether a save keeps the other analyst's backup of the project is the
// backups' own rule, not judged here.)
TEST_F(CommandsTest, TwoAnalystsOfATeamSaveEachOthersLayerAndProjectInTurn) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs the superuser to act as two users";
  const gid_t teamGroup = 12345;
  const uid_t analystA = 65534;
  const uid_t analystB = 65533;
  TMainWindow w;
  w.show();
  SaveCountiesThenListALine(w);
  const std::string team = dir_ / "team";
  std::filesystem::create_directories(team);
  ASSERT_EQ(::chown(team.c_str(), 0, teamGroup), 0);
  ASSERT_EQ(::chmod(team.c_str(), 02770), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string layer = team + "/nc.shp";
  const std::string project = team + "/p.gpr";
  // Files of the folder that are not the team's to write, with what they
  // are ("" where all are).
  const auto notTheTeams = [&] {
    std::string found;
    for (const auto& [name, ownership] : orvane_test::Ownerships(team)) {
      struct stat st {};
      if (::stat((team + "/" + name).c_str(), &st) != 0 || st.st_gid != teamGroup || (st.st_mode & 020) == 0 ||
          (st.st_mode & 06000) != 0)
        found += name + " " + ownership + "; ";
    }
    return found;
  };
  // One analyst's turn, made as that user: the layer exported (the first
  // turn) or edited and saved, the project saved as the team's; what was
  // said ("" where nothing was refused and no box came).
  const auto turn = [&](uid_t analyst, bool first) {
    return orvane_test::AsUser(
               [&] {
                 ::umask(002);
                 std::string said;
                 responder_->messages.clear();
                 try {
                   TGIS_LayerSHP nc;
                   nc.UseConfig = false;
                   nc.SetPath(layer);
                   if (first) {
                     TGIS_LayerSHP counties;
                     counties.UseConfig = false;
                     counties.SetPath(data_ + "/sids.shp");
                     counties.Open();
                     nc.ImportLayer(&counties, GisWorldExtent(), gisShapeTypeUnknown, "", false);
                   } else {
                     nc.Open();
                     nc.GetShape(1)->MakeEditable()->SetField("NAME", Variant("By " + std::to_string(analyst)));
                     nc.SaveData();
                   }
                 } catch (const std::exception& e) {
                   said += std::string("layer: ") + e.what() + "\n";
                 }
                 for (const auto& m : responder_->messages) said += "layer: " + m.text + "\n";
                 responder_->messages.clear();
                 responder_->fileAnswers.push_back(project);
                 w.SaveProjectAsItem->trigger();
                 // No box at all: neither a refusal nor a word of a
                 // backup the save could not keep.
                 for (const auto& m : responder_->messages) said += "project: " + m.text + "\n";
                 return said;
               },
               analyst, analyst, {teamGroup})
        .value_or("the analyst's turn did not run");
  };
  for (const auto& [analyst, first] : std::vector<std::pair<uid_t, bool>>{
           {analystA, true}, {analystB, false}, {analystA, false}, {analystB, false}}) {
    SCOPED_TRACE("the turn of user " + std::to_string(analyst));
    EXPECT_EQ(turn(analyst, first), "");
    EXPECT_EQ(notTheTeams(), "");
  }
  TGIS_LayerSHP saved;
  saved.UseConfig = false;
  saved.SetPath(layer);
  saved.Open();
  EXPECT_EQ(FieldText(saved.GetShape(1), "NAME"), "By " + std::to_string(analystB));
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Path"), "../data/sids.shp");
}

// A folder at the project's backup name ("counties.gpr~") is no backup of
// the program's: Save Project and Save Project As over the project leave it
// as it is, save the project without a backup, and say in a warning, in the
// words a layer's save gives, that the old project was not kept.
TEST_F(CommandsTest, SavingAProjectWhoseBackupsNameHoldsAFolderSaysTheOldProjectWasNotKept) {
  TMainWindow w;
  w.show();
  const std::string project = SaveCountiesThenListALine(w);
  const std::string backup = project + "~";
  std::filesystem::remove(backup);
  std::filesystem::create_directories(backup + "/inside");
  for (const char* item : {"Save Project", "Save Project As"}) {
    SCOPED_TRACE(item);
    responder_->messages.clear();
    w.SetCanvasBlueItem->trigger();
    if (std::string(item) == "Save Project") {
      w.SaveProjectItem->trigger();
    } else {
      responder_->fileAnswers.push_back(project);
      w.SaveProjectAsItem->trigger();
    }
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text, "The project was saved, but \"" + backup + "\" belongs to " +
                                                UserNameWords(::geteuid()) +
                                                " and is a folder at the name of the backup of \"" + project +
                                                "\", whose old file was not kept: it was left alone.");
    EXPECT_EQ(responder_->messages[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(HasLine(ReadFile(project), "IncrementalPaint=YES"));
    EXPECT_TRUE(std::filesystem::is_directory(backup + "/inside"));
  }
}

// Save Project As onto a name that is a link leading nowhere (another user
// may have put it there, to have the project made where it points) is
// refused in words naming the project and where the link leads, as a
// layer's save is, and nothing is made where the link points: a link to a
// missing file in a folder that is there, and one into a folder that is not
// (told only "No such file or directory").
TEST_F(CommandsTest, SavingAProjectOverALinkThatLeadsNowhereIsRefused) {
  TMainWindow w;
  w.show();
  SaveCountiesThenListALine(w);
  std::filesystem::create_directories(dir_ / "elsewhere");
  const std::string link = projects_ + "/p.gpr";
  const struct {
    std::string nowhere;
    const char* why;
  } cases[] = {{dir_ / "elsewhere/made-p.gpr", "where no file is"},
               {dir_ / "elsewhere/gone/made-p.gpr", "in a folder that does not exist"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(c.nowhere, link);
    responder_->messages.clear();
    responder_->fileAnswers.push_back(link);
    w.SaveProjectAsItem->trigger();
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_NE(responder_->messages[0].text.find("Cannot write \"" + link + "\": it is a link that leads nowhere (to \"" +
                                                c.nowhere + "\", " + c.why + ")"),
              std::string::npos)
        << responder_->messages[0].text;
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

// In a team folder all may write (no sticky bit), another user puts
// "p.gpr" as a link to the user's private file (0600, in a folder only the
// user may enter). Save Project As "p.gpr" refuses in words naming the link
// and its owner, the private file stays byte for byte and nothing is left
// beside the link; so does a link of the folder's owner, or another user's
// link in a folder only the user may write, as neither user could write the
// private folder. The user's own link is followed: the project is written
// into the file it leads to.
TEST_F(CommandsTest, SaveProjectAsOverAnotherUsersLinkInAFolderOthersMayWriteIsRefused) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  using orvane_test::kOtherUser;
  using orvane_test::PlantedLinks;
  const uid_t self = ::geteuid();
  TMainWindow w;
  w.show();
  SaveCountiesThenListALine(w);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string team = dir_ / "team";
  const std::string mine = dir_ / "mine";
  std::filesystem::create_directories(mine);
  ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
  const std::string secret = mine + "/private.txt";
  const struct {
    const char* what;
    unsigned mode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  } cases[] = {{"another user's link, folder all may write", 0777, self, kOtherUser, false},
               {"the user's own link, folder all may write", 0777, self, self, true},
               {"the folder owner's link, folder all may write", 0777, kOtherUser, kOtherUser, false},
               {"another user's link, the user's own folder", 0755, self, kOtherUser, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(team);
    std::filesystem::create_directories(team);
    ASSERT_EQ(::chown(team.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(team.c_str(), c.mode), 0);
    std::filesystem::remove(secret + "~");
    ASSERT_TRUE(orvane_test::TempDir::WriteAt(secret, "the user's private text\n"));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string before = PlantedLinks::Fingerprint(secret);
    // Made here and given away: the other user may not write every folder
    // of the table, and the link on the disk is the same.
    const std::string link = team + "/p.gpr";
    ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    const std::string project = w.gis->ProjectPath;
    responder_->messages.clear();
    responder_->fileAnswers.push_back(link);
    w.SaveProjectAsItem->trigger();
    EXPECT_TRUE(orvane_test::IsLink(link));
    if (c.followed) {
      EXPECT_EQ(responder_->messages.size(), 0u);
      EXPECT_EQ(Value(secret, "R0001GIS Layer1", "Name"), "sids");
      EXPECT_EQ(w.gis->ProjectPath, link);
      continue;
    }
    std::string told;
    for (const auto& m : responder_->messages) told += m.text + "\n";
    EXPECT_EQ(told, "Cannot write \"" + link + "\": it is a link of another user's (\"nobody\") in \"" + team +
                        "\", a folder others may write, which is not followed\n");
    EXPECT_EQ(PlantedLinks::Fingerprint(secret), before);
    EXPECT_EQ(FolderFiles(team).size(), 1u);
    EXPECT_EQ(FolderFiles(mine).size(), 1u);
    EXPECT_EQ(w.gis->ProjectPath, project);
  }
}

// Save Project failing at any of its file changes (a full disk) leaves a
// whole project: the one before, the one saved, or the filtered one.
TEST_F(CommandsTest, SaveProjectFailingAtAnyFileChangeLeavesAWholeProject) {
  using orvane_test::FileStop;
  TMainWindow w;
  w.show();
  const std::string project = SaveCountiesThenListALine(w);
  w.SetCanvasBlueItem->trigger();
  const std::string before = ReadFile(project);
  ASSERT_TRUE(HasLine(before, "IncrementalPaint=YES"));
  w.SaveProjectItem->trigger();
  const std::string filtered = ReadFile(project);
  ASSERT_NE(filtered, before);
  ASSERT_FALSE(HasLine(filtered, "IncrementalPaint=YES"));
  FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
  for (int n = 1; outcome == FileStop::TOutcome::Stopped && n < 100; ++n) {
    SCOPED_TRACE("failing at change " + std::to_string(n));
    dir_.Write("projects/counties.gpr", before);
    responder_->messages.clear();
    outcome = FileStop::FailAt(n, projects_ + "/", [&] { w.SaveProjectItem->trigger(); });
    const std::string now = ReadFile(project);
    // The unfiltered save: the filtered lines and the listed one.
    std::string unlisted = now;
    const std::string listed = "IncrementalPaint=YES\r\n";
    const std::size_t at = ("\r\n" + now).find("\r\n" + listed);
    if (at != std::string::npos) unlisted.erase(at, listed.size());
    const bool saved = at != std::string::npos && unlisted == filtered;
    EXPECT_TRUE(now == before || now == filtered || saved) << now.size() << " bytes";
    if (outcome == FileStop::TOutcome::Stopped) {
      EXPECT_EQ(responder_->messages.size(), 1u);
    }
  }
  EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
  EXPECT_EQ(ReadFile(project), filtered);
}

// Save Project stopped at any file change in the project's folder (killed,
// or failing as on a full disk) with no earlier backup: the backup
// "counties.gpr~" is absent or the whole project as it was before the save.
// Only a kill between naming a new file and putting it in place leaves a
// temporary beside the project, hidden and named after its file, and the
// next Save Project removes it.
TEST_F(CommandsTest, SaveProjectStoppedAtAnyFileChangeLeavesAWholeBackupOrNoneAndTheNextSaveNoTemporary) {
  using orvane_test::FileStop;
  TMainWindow w;
  w.show();
  const std::string project = SaveCountiesThenListALine(w);
  const std::string backup = project + "~";
  w.SetCanvasBlueItem->trigger();
  const std::string before = ReadFile(project);
  for (const bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 100; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      dir_.Write("projects/counties.gpr", before);
      std::filesystem::remove(backup);
      const auto save = [&] { w.SaveProjectItem->trigger(); };
      outcome = kill ? FileStop::KillAt(n, projects_ + "/", save) : FileStop::FailAt(n, projects_ + "/", save);
      const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(projects_)) {
          const std::string name = e.path().filename().string();
          if (name != "counties.gpr" && name != "counties.gpr~") names.push_back(name);
        }
        return names;
      };
      if (std::filesystem::exists(backup)) {
        EXPECT_TRUE(ReadFile(backup) == before) << ReadFile(backup).size() << " bytes";
      }
      EXPECT_FALSE(ReadFile(project).empty());
      const std::vector<std::string> left = temporaries();
      if (left.empty()) continue;
      EXPECT_TRUE(kill);
      for (const std::string& name : left)
        EXPECT_TRUE(name.rfind(".counties.gpr", 0) == 0 && name.ends_with(".tmp")) << name;
      save();
      EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 3);
    EXPECT_EQ(ReadFile(backup), before);
  }
  // A disk that fills while the backup is copied: in a child process whose
  // files cannot grow past a few hundred bytes, every write beyond fails.
  for (const std::size_t room : {std::size_t{0}, std::size_t{512}, before.size() / 2}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    dir_.Write("projects/counties.gpr", before);
    std::filesystem::remove(backup);
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      w.SaveProjectItem->trigger();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (std::filesystem::exists(backup)) {
        EXPECT_TRUE(ReadFile(backup) == before) << ReadFile(backup).size() << " bytes";
      }
    EXPECT_EQ(ReadFile(project), before);
  }
}

// What Save Project As restyles, as the map holds it: each layer's area
// colour and pattern, units and projection code; the map's units, projection
// code, extent and view.
struct MapLook {
  struct Layer {
    TColor color = 0;
    int pattern = 0;
    int units = 0;
    std::string projection;
  };
  std::vector<Layer> layers;
  int units = 0;
  std::string projection;
  TGIS_Extent extent{};
  TGIS_Extent visible{};

  static std::string CodeOf(const TGIS_ProjectionAbstract* p) { return p != nullptr ? p->GetCode() : "none"; }
  static MapLook Of(TGIS_Viewer& map) {
    MapLook look;
    for (TGIS_LayerAbstract* layer : map.Layers()) {
      Layer l;
      if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer)) {
        l.color = vector->GetParams()->GetArea()->Color();
        l.pattern = static_cast<int>(vector->GetParams()->GetArea()->Pattern());
      }
      l.units = static_cast<int>(layer->Units.UnitsType());
      l.projection = CodeOf(layer->GetProjection());
      look.layers.push_back(l);
    }
    look.units = static_cast<int>(map.Units.UnitsType());
    look.projection = CodeOf(map.GetProjection());
    look.extent = map.Extent;
    look.visible = map.GetVisibleExtent();
    return look;
  }
};

void ExpectSameLook(const MapLook& a, const MapLook& b) {
  ASSERT_EQ(a.layers.size(), b.layers.size());
  for (std::size_t i = 0; i < a.layers.size(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i + 1));
    EXPECT_EQ(a.layers[i].color, b.layers[i].color);
    EXPECT_EQ(a.layers[i].pattern, b.layers[i].pattern);
    EXPECT_EQ(a.layers[i].units, b.layers[i].units);
    EXPECT_EQ(a.layers[i].projection, b.layers[i].projection);
  }
  EXPECT_EQ(a.units, b.units);
  EXPECT_EQ(a.projection, b.projection);
  EXPECT_TRUE(GisExtentsEqual(a.extent, b.extent));
  const double tolerance = 1e-9 * (a.extent.XMax - a.extent.XMin);
  EXPECT_NEAR(a.visible.XMin, b.visible.XMin, tolerance);
  EXPECT_NEAR(a.visible.XMax, b.visible.XMax, tolerance);
  EXPECT_NEAR(a.visible.YMin, b.visible.YMin, tolerance);
  EXPECT_NEAR(a.visible.YMax, b.visible.YMax, tolerance);
}

// The lines of a saved project, its visible extent's numbers rounded (the
// view put back may differ from the one held in the last digits).
std::vector<std::string> ProjectLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VisibleExtent.", 0) == 0) {
      const std::size_t eq = line.find('=');
      char rounded[64];
      std::snprintf(rounded, sizeof rounded, "%.6f", std::stod(line.substr(eq + 1)));
      line = line.substr(0, eq + 1) + rounded;
    }
    lines.push_back(line);
  }
  return lines;
}

// Save Project As into a folder that refuses writes (a read-only medium, a
// folder of another user's, a full disk) saves nothing and says why, and the
// map is the user's own again: the sample's thematic colours, its layers' and
// its own units and projections, its extent and view. The next Save Project
// writes the project as it was.
TEST_F(CommandsTest, SaveAsThatCannotWritePutsTheMapBackAsItWas) {
  WriteLineList("#####\r\n");
  const std::string maps = dir_ / "maps";
  CopyFolderFiles(SamplesDir(), maps);
  const std::string locked = dir_ / "locked";
  std::filesystem::create_directories(locked);
  TMainWindow w;
  w.resize(800, 600);
  w.show();
  QCoreApplication::processEvents();
  w.gis->Open(maps + "/north_carolina.gpr", true);
  w.gis->Update();
  ASSERT_EQ(w.gis->LayerCount(), 2);
  // A view of the user's own: zoomed in on a part of the state.
  w.gis->SetVisibleExtent(GisMakeExtent(-80.5, 35.0, -78.5, 36.0));
  w.SaveProjectItem->trigger();
  ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  const std::vector<std::string> saved = ProjectLines(maps + "/north_carolina.gpr");
  const MapLook before = MapLook::Of(*w.gis);
  ASSERT_EQ(before.projection, "none");
  ASSERT_NE(before.layers[0].color, 0xECFFFFu);

  for (const int err : {EROFS, EACCES, ENOSPC}) {
    SCOPED_TRACE(std::strerror(err));
    responder_->messages.clear();
    {
      orvane_test::RefusingFolder refusing(locked + "/", err);
      responder_->fileAnswers.push_back(locked + "/copy.gpr");
      w.SaveProjectAsItem->trigger();
    }
    // The message names the file chosen and why, not a temporary file.
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text, "Cannot write \"" + locked + "/copy.gpr\": " + std::strerror(err));
    EXPECT_FALSE(std::filesystem::exists(locked + "/copy.gpr"));
    EXPECT_EQ(w.gis->ProjectPath, maps + "/north_carolina.gpr");
    ExpectSameLook(MapLook::Of(*w.gis), before);
  }
  // A name in a folder that does not exist, or under a file, says which.
  const std::string plain = dir_.Write("plain.txt", "x");
  const struct {
    std::string path;
    std::string why;
  } unreachable[] = {
      {dir_ / "nofolder/copy.gpr", "the folder \"" + (dir_ / "nofolder") + "\" does not exist"},
      {plain + "/copy.gpr", "\"" + plain + "\" is a file, not a folder"},
  };
  for (const auto& c : unreachable) {
    SCOPED_TRACE(c.path);
    responder_->messages.clear();
    responder_->fileAnswers.push_back(c.path);
    w.SaveProjectAsItem->trigger();
    ASSERT_EQ(responder_->messages.size(), 1u);
    EXPECT_EQ(responder_->messages[0].text.rfind("Cannot write \"" + c.path + "\": " + c.why, 0), 0u)
        << responder_->messages[0].text;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nofolder"));
    EXPECT_EQ(ReadFile(plain), "x");
    EXPECT_EQ(w.gis->ProjectPath, maps + "/north_carolina.gpr");
    ExpectSameLook(MapLook::Of(*w.gis), before);
  }
  // Save Project in a folder that has come to refuse writes says so too.
  responder_->messages.clear();
  {
    orvane_test::RefusingFolder refusing(maps + "/", EROFS);
    w.SaveProjectItem->trigger();
  }
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text,
            "Cannot write \"" + maps + "/north_carolina.gpr\": " + std::strerror(EROFS));
  ExpectSameLook(MapLook::Of(*w.gis), before);

  responder_->messages.clear();
  w.SaveProjectItem->trigger();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(ProjectLines(maps + "/north_carolina.gpr"), saved);
}

// Save Project As that fails at any file change of a layer's data that the
// command writes before the project (the map is read again from it), of the
// project file or of its filtering against the line list, says why and puts
// the map back as it was, the layer's edits kept: in the map when its data
// could not be written, else in its files; the status bar names the project
// the map then has.
TEST_F(CommandsTest, SaveAsFailingAfterTheProjectIsWrittenPutsTheMapBack) {
  using orvane_test::FileStop;
  WriteLineList("IncrementalPaint=YES\r\n#####\r\n");
  const std::string maps = dir_ / "maps";
  CopyFolderFiles(SamplesDir(), maps);
  const std::string copy = projects_ + "/copy.gpr";
  TMainWindow w;
  w.resize(800, 600);
  w.show();
  QCoreApplication::processEvents();
  for (const std::string& folder : {projects_ + "/", maps + "/"}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int failed = 0;
    for (int n = 1; outcome == FileStop::TOutcome::Stopped && n < 100; ++n) {
      SCOPED_TRACE(folder + ": failing at change " + std::to_string(n));
      std::filesystem::remove(copy);
      std::filesystem::remove(copy + "~");
      w.gis->Open(maps + "/north_carolina.gpr", true);
      w.gis->SetVisibleExtent(GisMakeExtent(-80.5, 35.0, -78.5, 36.0));
      w.gis->Update();
      auto* counties = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
      ASSERT_NE(counties, nullptr);
      counties->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited " + std::to_string(n)));
      const MapLook before = MapLook::Of(*w.gis);
      responder_->messages.clear();
      responder_->fileAnswers.push_back(copy);
      outcome = FileStop::FailAt(n, folder, [&] { w.SaveProjectAsItem->trigger(); });
      // A failure the save mends itself leaves it whole: the map is then
      // read again from the saved project.
      if (responder_->messages.empty()) continue;
      ++failed;
      ExpectSameLook(MapLook::Of(*w.gis), before);
      EXPECT_EQ(FieldText(counties->GetShape(1), "NAME"), "Edited " + std::to_string(n));
      if (folder == maps + "/") {
        EXPECT_TRUE(counties->IsModified);
      }
      if (w.gis->ProjectPath == copy) {
        EXPECT_EQ(w.StatusPanel(1), copy);
      }
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(failed, 0);
  }
}

// Esc on the main window while Save Project or Save Project As writes a
// layer's edits (a layer of 400 shapes, long enough to poll): the save stops
// and says so, naming the layer; its files are as they were, nothing written
// beside them is left, and the edits stay in the map. The project file is
// not written (the map's blue canvas is not in it), nor is a new project
// made, and Save Project As puts the map back as it was. Without Esc the
// next Save Project writes both.
TEST_F(CommandsTest, EscDuringASaveStopsItLeavingTheFilesAndKeepingTheEdits) {
  WriteLineList("#####\r\n");
  TMainWindow w;
  w.resize(800, 600);
  w.show();
  QCoreApplication::processEvents();
  const std::string tiles = orvane_test::WriteTiledSquares(dir_, 20, 20);
  const std::string project = projects_ + "/tiles.gpr";
  responder_->fileAnswers.push_back(tiles);
  responder_->fileAnswers.push_back(project);
  w.OpenProjectItem->trigger();
  ASSERT_EQ(w.gis->ProjectPath, project);
  ASSERT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(0));
  ASSERT_NE(layer, nullptr);
  layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant("Edited"));
  ASSERT_TRUE(layer->IsModified);
  w.SetCanvasBlueItem->trigger();
  const auto dataBefore = FolderFiles(dir_.path().string());
  const auto projectsBefore = FolderFiles(projects_);
  const MapLook lookBefore = MapLook::Of(*w.gis);

  const auto previous = SetClock(std::make_shared<orvane_test::RunningClock>());
  for (const bool saveAs : {false, true}) {
    SCOPED_TRACE(saveAs ? "Save Project As" : "Save Project");
    responder_->messages.clear();
    int polls = 0;
    w.gis->HourglassPollHook = [&] {
      if (!w.gis->IsPainting() && polls++ == 0) {
        QCoreApplication::postEvent(w.windowHandle(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
        QCoreApplication::postEvent(w.windowHandle(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, {}));
      }
      QCoreApplication::processEvents();
    };
    if (saveAs) {
      responder_->fileAnswers.push_back(projects_ + "/copy.gpr");
      w.SaveProjectAsItem->trigger();
    } else {
      w.SaveProjectItem->trigger();
    }
    w.gis->HourglassPollHook = nullptr;
    // What the run held is delivered here, not in the next test.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    ASSERT_GT(polls, 0) << "the save did not poll";
    ASSERT_EQ(responder_->messages.size(), 1u) << "the stop was not told, or told more than once";
    const std::string& told = responder_->messages[0].text;
    EXPECT_NE(told.find("stopped"), std::string::npos) << told;
    EXPECT_NE(told.find("\"tiles\""), std::string::npos) << told;
    EXPECT_TRUE(FolderFiles(dir_.path().string()) == dataBefore) << "the layer's files changed";
    EXPECT_TRUE(FolderFiles(projects_) == projectsBefore) << "a project was written";
    EXPECT_TRUE(layer->IsModified);
    EXPECT_EQ(FieldText(layer->GetShape(1), "NAME"), "Edited");
    EXPECT_EQ(w.gis->ProjectPath, project);
    ExpectSameLook(MapLook::Of(*w.gis), lookBefore);
  }
  SetClock(previous);

  responder_->messages.clear();
  w.SaveProjectItem->trigger();
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  EXPECT_EQ(Value(project, "R0001GIS", "BackgroundColor"), "$FF8080");
  TGIS_LayerSHP saved;
  saved.UseConfig = false;
  saved.SetPath(tiles);
  saved.Open();
  EXPECT_EQ(FieldText(saved.GetShape(1), "NAME"), "Edited");
}

// A project holding layers of shapes this program does not read (two
// MultiPatch layers beside the counties): when it is opened, the user is told
// once, in one message, of each such layer in the words Add Layer uses; so
// is a MultiPatch shapefile opened alone. The map read again after Save
// Project As tells nothing new.
TEST_F(CommandsTest, OpeningAProjectTellsOnceOfTheLayersWhoseShapesCannotBeShown) {
  WriteLineList("#####\r\n");
  CopyFolderFiles(std::string(ORVANE_FIXTURES_DIR) + "/export-layer", data_);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(data_ + "/multipatch_tins" + ext, data_ + "/second_tins" + ext);
  TMainWindow w;
  w.show();
  for (const char* name : {"multipatch_tins.shp", "sids.shp", "second_tins.shp"}) {
    responder_->fileAnswers.push_back(data_ + "/" + name);
    w.layeradd->trigger();
  }
  ASSERT_EQ(w.gis->LayerCount(), 3);
  ASSERT_EQ(responder_->messages.size(), 2u);
  const std::string addedFirst = responder_->messages[0].text;
  const std::string project = projects_ + "/patches.gpr";
  responder_->messages.clear();
  responder_->fileAnswers.push_back(project);
  w.SaveProjectAsItem->trigger();
  ASSERT_EQ(w.gis->ProjectPath, project);
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;

  w.CloseProjectItem->trigger();
  responder_->fileAnswers.push_back(project);
  w.OpenProjectItem->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 3);
  ASSERT_EQ(responder_->messages.size(), 1u) << "told more than once, or not at all";
  const std::string told = responder_->messages[0].text;
  EXPECT_NE(told.find(addedFirst), std::string::npos) << told;
  EXPECT_NE(told.find("\"second_tins.shp\" cannot be shown: it holds 3 MultiPatch shapes"), std::string::npos)
      << told;
  EXPECT_EQ(told.find("sids"), std::string::npos) << told;

  responder_->messages.clear();
  responder_->fileAnswers.push_back(data_ + "/second_tins.shp");
  w.OpenProjectItem->trigger();  // the Save Project As that follows is cancelled
  ASSERT_EQ(w.gis->LayerCount(), 1);
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("\"second_tins\" cannot be shown: it holds 3 MultiPatch shapes"),
            std::string::npos)
      << responder_->messages[0].text;
}

TEST_F(CommandsTest, SaveProjectWithoutListSavesThenReportsTheMissingList) {
  WriteLineList("#####\r\n");
  TMainWindow w;
  w.show();
  const std::string project = projects_ + "/counties.gpr";
  OpenShapefileAsProject(w, project);
  std::filesystem::remove(ProgramFolder() + "gpredits.txt");
  w.SetCanvasBlueItem->trigger();
  w.SaveProjectItem->trigger();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_NE(responder_->messages[0].text.find("gpredits.txt"), std::string::npos);
  // Saved before the list was looked for.
  EXPECT_EQ(Value(project, "R0001GIS", "BackgroundColor"), "$FF8080");
}

TEST_F(CommandsTest, CloseProjectEmptiesMapAndStatus) {
  WriteLineList("#####\r\n");
  TMainWindow w;
  w.show();
  OpenShapefileAsProject(w, projects_ + "/a.gpr");
  w.SetStatusSimpleText("working");
  w.CloseProjectItem->trigger();
  EXPECT_TRUE(w.gis->Layers().empty());
  EXPECT_TRUE(w.gis->ProjectPath.empty());
  EXPECT_EQ(w.StatusPanel(1), "");
  EXPECT_EQ(w.StatusSimpleText(), "");
}

// A project that reads its layers as UTF-8 leaves no trace of it when it is
// closed: a shapefile that declares no code page, added to the empty map or
// opened alone, reads in Windows-1252 again (its Latin-1 names whole).
TEST_F(CommandsTest, AProjectsCodePagesGoWhenItCloses) {
  std::filesystem::remove(data_ + "/latin1_names.cpg");
  const std::string project = dir_.Write("projects/utf8.gpr",
                                         "[R0001GIS]\r\nCodePage=65001\r\nOutCodePage=65001\r\n\r\n"
                                         "[R0001GIS Layer1]\r\nPath=../data/sids.shp\r\n\r\n");
  const std::string anasco = "A\xC3\xB1" "asco";
  auto firstName = [](TMainWindow& w) {
    auto* layer = dynamic_cast<TGIS_LayerVector*>(w.gis->LayerAt(w.gis->LayerCount() - 1));
    Variant name;
    if (layer != nullptr) layer->GetShape(1)->GetField("NAME", name);
    return name.ToString();
  };
  TMainWindow w;
  w.show();
  responder_->fileAnswers.push_back(project);
  w.OpenProjectItem->trigger();
  ASSERT_EQ(w.gis->CodePage, 65001);

  w.CloseProjectItem->trigger();
  responder_->fileAnswers.push_back(data_ + "/latin1_names.shp");
  w.layeradd->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(firstName(w), anasco);

  responder_->fileAnswers.push_back(project);
  w.OpenProjectItem->trigger();
  ASSERT_EQ(w.gis->CodePage, 65001);
  responder_->fileAnswers.push_back(data_ + "/latin1_names.shp");
  w.OpenProjectItem->trigger();  // the Save As that follows is cancelled
  ASSERT_EQ(w.gis->LayerCount(), 1);
  EXPECT_EQ(firstName(w), anasco);
  EXPECT_TRUE(responder_->messages.empty()) << responder_->messages.front().text;
}

TEST_F(CommandsTest, AddLayerStylesTheLayerAndRefusesItTwice) {
  TMainWindow w;
  w.show();
  responder_->fileAnswers.push_back(data_ + "/sids.shp");
  w.layeradd->trigger();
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
  w.layeradd->trigger();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "File can't be open\r0080 Layer \"sids.shp\" already exist");
  EXPECT_EQ(w.gis->LayerCount(), 1);

  // A file that is no shapefile: the same message with the file's error.
  const std::string broken = dir_.Write("data/broken.shp", "not a shapefile");
  responder_->fileAnswers.push_back(broken);
  w.layeradd->trigger();
  ASSERT_EQ(responder_->messages.size(), 2u);
  EXPECT_EQ(responder_->messages[1].text.rfind("File can't be open\r", 0), 0u);
  EXPECT_EQ(w.gis->LayerCount(), 1);
}

TEST_F(CommandsTest, RemoveLayerThenWorkOnTheOthers) {
  TMainWindow w;
  w.show();
  AddThreeLayers(w);
  ASSERT_EQ(w.gis->LayerCount(), 3);
  w.Legend->SelectLayer(w.gis->LayerAt(1));
  w.LegendClick();
  w.layerdel->trigger();
  ASSERT_EQ(w.gis->LayerCount(), 2);
  EXPECT_EQ(w.gis->LayerAt(0)->Name(), "sids.shp");
  EXPECT_EQ(w.gis->LayerAt(1)->Name(), "baltim.shp");
  EXPECT_EQ(w.Legend->SelectedLayer(), nullptr);
  // The layers that stay can be worked on: drawn, removed, saved.
  w.gis->Update();
  w.gis->repaint();
  w.SetCanvasBlueItem->trigger();
  WriteLineList("#####\r\n");
  responder_->fileAnswers.push_back(projects_ + "/two.gpr");
  w.SaveProjectAsItem->trigger();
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

// The build puts the project line list beside the program it builds, as the
// sample list kept in the source tree, so that Save Project of a program run
// from its build folder finds it.
TEST(ProjectLineList, TheBuildPutsItBesideTheProgram) {
  const std::string kept = SamplesDir() + "/gpredits.txt";
  const std::string beside = std::filesystem::path(ORVANE_EXECUTABLE).parent_path() / kProjectLineList;
  ASSERT_TRUE(std::filesystem::exists(kept));
  ASSERT_TRUE(std::filesystem::exists(beside)) << beside;
  EXPECT_EQ(orvane_test::ReadFileBytes(beside), orvane_test::ReadFileBytes(kept));
  EXPECT_NO_THROW(ReadProjectLineList(beside));
}

TEST(FilterProjectFile, DropsExactlyTheListedLines) {
  orvane_test::TempDir dir("filter");
  const std::string project =
      dir.Write("p.gpr", "A=1\r\na=1\r\nA=1 \r\nBackgroundColor=WHITE\r\nB=2\r\n");
  FilterProjectFile(project, {"A=1"}, false);
  EXPECT_EQ(ReadFile(project), "a=1\r\nA=1 \r\nBackgroundColor=WHITE\r\nB=2\r\n");
  FilterProjectFile(project, {}, true);
  EXPECT_EQ(ReadFile(project), "a=1\r\nA=1 \r\nBackgroundColor=WHITE\r\nB=2\r\n");
  FilterProjectFile(project, {"B=2"}, true);
  EXPECT_EQ(ReadFile(project), "a=1\r\nA=1 \r\nBackgroundColor=15591916\r\n");
  // No work file is left beside the project.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  EXPECT_THROW(FilterProjectFile(dir / "missing.gpr", {}, false), std::exception);
}

// Killed, or failing as on a full disk, at any file change of the filtering,
// the project is the one saved or the filtered one: never empty, never cut.
TEST(FilterProjectFile, StoppedAtAnyFileChangeLeavesTheSavedOrTheFilteredProject) {
  using orvane_test::FileStop;
  orvane_test::TempDir dir("filterstop");
  std::string saved;
  for (int i = 0; i < 2000; ++i) saved += "Key" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  saved += "Dropped=1\r\n";
  const std::string filtered = saved.substr(0, saved.size() - std::string("Dropped=1\r\n").size());
  const std::string project = dir / "p.gpr";
  for (bool kill : {false, true}) {
    FileStop::TOutcome outcome = FileStop::TOutcome::Stopped;
    int n = 1;
    for (; outcome == FileStop::TOutcome::Stopped && n < 100; ++n) {
      SCOPED_TRACE((kill ? "killed at change " : "failing at change ") + std::to_string(n));
      dir.Write("p.gpr", saved);
      const auto filter = [&] { FilterProjectFile(project, {"Dropped=1"}, false); };
      outcome = kill ? FileStop::KillAt(n, dir.path().string(), filter) : FileStop::FailAt(n, dir.path().string(), filter);
      const std::string now = ReadFile(project);
      EXPECT_TRUE(now == saved || now == filtered) << now.size() << " bytes";
    }
    EXPECT_EQ(outcome, FileStop::TOutcome::Finished);
    EXPECT_GT(n, 2);
    EXPECT_EQ(ReadFile(project), filtered);
  }
}

// The layer the commands act on is the one the legend highlights, however
// it came to be highlighted and wherever it has moved since.
TEST_F(CommandsTest, RemoveLayerTakesTheLayerTheLegendHighlights) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    const char* removed;
    bool dragBelowTheRows = false;
  };
  const std::vector<Case> cases = {
      {"Ctrl+Down moves the top layer down", {{Qt::Key_Down, Qt::ControlModifier}}, "baltim.shp"},
      {"Down selects the next row", {{Qt::Key_Down, Qt::NoModifier}}, "storms2d.shp"},
      {"End selects the last row", {{Qt::Key_End, Qt::NoModifier}}, "sids.shp"},
      {"Ctrl+Down twice, then Up", {{Qt::Key_Down, Qt::ControlModifier}, {Qt::Key_Down, Qt::ControlModifier},
                                    {Qt::Key_Up, Qt::NoModifier}}, "sids.shp"},
      {"the top row dragged below the others", {}, "baltim.shp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectedLayerIndex = 0;
    TMainWindow w;
    w.show();
    AddThreeLayers(w);
    ASSERT_EQ(w.gis->LayerCount(), 3);
    w.Legend->Update();
    if (c.dragBelowTheRows) {
      // Pressed on the top row's caption, let go well below the last row.
      QWidget* rows = w.Legend->viewport();
      const QPointF on(60, 5);
      const QPointF below(60, rows->height() - 10);
      QMouseEvent press(QEvent::MouseButtonPress, on, rows->mapToGlobal(on), Qt::LeftButton, Qt::LeftButton, {});
      QMouseEvent move(QEvent::MouseMove, below, rows->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, {});
      QMouseEvent release(QEvent::MouseButtonRelease, below, rows->mapToGlobal(below), Qt::LeftButton, Qt::NoButton,
                          {});
      QCoreApplication::sendEvent(rows, &press);
      QCoreApplication::sendEvent(rows, &move);
      QCoreApplication::sendEvent(rows, &release);
      ASSERT_EQ(w.gis->LayerAt(0)->Name(), "baltim.shp");
    } else {
      // A click on the top row.
      w.Legend->SelectLayer(w.gis->LayerAt(2));
      w.Legend->OnClick(w.Legend);
    }
    for (const auto& [key, modifiers] : c.keys) {
      QKeyEvent press(QEvent::KeyPress, key, modifiers);
      QCoreApplication::sendEvent(w.Legend, &press);
    }
    ASSERT_NE(w.Legend->SelectedLayer(), nullptr);
    EXPECT_EQ(w.Legend->SelectedLayer()->Name(), c.removed);
    w.layerdel->trigger();
    EXPECT_TRUE(responder_->messages.empty());
    ASSERT_EQ(w.gis->LayerCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NE(w.gis->LayerAt(i)->Name(), c.removed);
  }
}

// Once the highlighted layer is gone (removed, or another file opened in its
// place) the commands find no stale place in the list.
TEST_F(CommandsTest, AfterTheHighlightedLayerGoesIdentifyReportsNoListIndex) {
  const std::vector<std::string> cases = {"remove the top layer", "open another file"};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    responder_->messages.clear();
    SelectedLayerIndex = 0;
    TMainWindow w;
    w.show();
    AddThreeLayers(w);
    w.Legend->Update();
    w.Legend->SelectLayer(w.gis->LayerAt(2));
    w.Legend->OnClick(w.Legend);
    if (c == "remove the top layer") {
      w.layerdel->trigger();
      ASSERT_EQ(w.gis->LayerCount(), 2);
    } else {
      responder_->fileAnswers.push_back(data_ + "/sids.shp");
      w.OpenProjectItem->trigger();  // the Save As that follows is cancelled
      ASSERT_EQ(w.gis->LayerCount(), 1);
    }
    w.gisMouseDown(mbLeft, Qt::NoModifier, 20, 20);
    w.gisMouseDown(mbLeft, Qt::NoModifier, 40, 40);
    EXPECT_TRUE(responder_->messages.empty()) << responder_->messages[0].text;
  }
}

// A file that does not open leaves no path in the status bar, and a
// shapefile is offered for saving as a project only when it opened and
// painted: its error comes first, on its own, and no Save As follows it.
TEST_F(CommandsTest, OpenThatFailsShowsNoPathAndOffersNoSaveAs) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t messages;
    const char* messageStart;
    bool statusShowsPath;
  };
  // The counties' main file cut after its first records: it opens (header
  // and index are whole) and fails as soon as a record past the cut is read.
  const std::string whole = ReadFile(data_ + "/sids.shp");
  dir_.Write("data/cut.shp", whole.substr(0, 2000));
  std::filesystem::copy_file(data_ + "/sids.shx", data_ + "/cut.shx");
  std::filesystem::copy_file(data_ + "/sids.dbf", data_ + "/cut.dbf");
  dir_.Write("data/letter.shp", "Dear analyst,\r\nthe counties are attached.\r\n");
  const std::vector<Case> cases = {
      {"a text file named .shp", "letter.shp", 1, "", false},
      {"a shapefile whose records are cut", "cut.shp", 1, "0034", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    responder_->messages.clear();
    responder_->fileDialogs.clear();
    TMainWindow w;
    w.show();
    QCoreApplication::processEvents();  // on screen, as when a menu is used
    w.SetStatusPanel(1, "before");
    const std::string path = data_ + "/" + c.file;
    responder_->fileAnswers.push_back(path);
    responder_->fileAnswers.push_back(projects_ + "/never.gpr");
    w.OpenProjectItem->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(responder_->messages.size(), c.messages);
    EXPECT_EQ(responder_->messages[0].text.rfind(c.messageStart, 0), 0u) << responder_->messages[0].text;
    EXPECT_EQ(responder_->fileDialogs.size(), 1u) << "Save As was offered";
    EXPECT_FALSE(std::filesystem::exists(projects_ + "/never.gpr"));
    EXPECT_EQ(w.StatusPanel(1), c.statusShowsPath ? path : std::string());
    responder_->fileAnswers.clear();
  }
}

// A file named as a project that holds none is reported as such, and the
// status bar names nothing.
TEST_F(CommandsTest, OpenOfAFileThatHoldsNoProjectSaysSo) {
  const std::string path = dir_.Write("projects/letter.gpr", "Dear analyst,\r\nthe map is attached.\r\n");
  TMainWindow w;
  w.show();
  responder_->fileAnswers.push_back(path);
  w.OpenProjectItem->trigger();
  ASSERT_EQ(responder_->messages.size(), 1u);
  EXPECT_EQ(responder_->messages[0].text, "0034 File \"" + path + "\" has wrong format or was corrupted");
  EXPECT_TRUE(w.gis->IsEmpty());
  EXPECT_EQ(w.StatusPanel(1), "");
}
