// Opening a layer and its configuration: the layer file beside the data, the
// project section that overrides it, the key table both ways, saving, and
// the current folder that opening never changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "Dialogs.h"
#include "GisIni.h"
#include "GisLayer.h"
#include "GisProjections.h"
#include "GisResource.h"
#include "common/TempDir.h"
#include "TestViewer.h"
#include "Variant.h"
#include "WriteEntitlement.h"
#include "common/QuietLayer.h"

namespace {

using orvane_test::TempDir;
using orvane_test::TestViewer;

// A layer kind whose Setup can plant an extent, recording what the base asks of it.
class FileLayer : public orvane_test::QuietLayer {
 public:
  FileLayer() { ParamsList->AddDefault(std::make_unique<TGIS_ParamsSectionVector>()); }
  void Setup() override {
    TGIS_LayerAbstract::Setup();
    ++setups;
    folderDuringSetup = OpenFolder();
    currentDuringSetup = std::filesystem::current_path().string();
    if (plantExtent) Extent = planted;
  }
  void RecalcExtent() override { ++recalcs; }
  void SaveData() override { ++saves; }

  int setups = 0;
  int recalcs = 0;
  int saves = 0;
  bool plantExtent = false;
  TGIS_Extent planted;
  std::string folderDuringSetup;
  std::string currentDuringSetup;
};

std::string Value(const TGIS_Ini& ini, const std::string& section, const std::string& key) {
  std::string v;
  if (!ini.Content().ReadValue(section, key, v)) return "<missing>";
  return v;
}

const char kLayerFile[] =
    "[R0001GIS Layer]\n"
    "Caption=Roads\n"
    "Comments=main roads\n"
    "Active=YES\n"
    "HideFromLegend=YES\n"
    "CachedPaint=NO\n"
    "IncrementalPaint=YES\n"
    "Transparency=250\n"
    "Addition=-3\n"
    "DormantMode=AGRESSIVE\n"
    "CodePage=1250\n"
    "OutCodePage=1251\n"
    "Legend=layer legend\n"
    "\n"
    "[R0001GIS Layer 1]\n"
    "Legend=first\n"
    "\n"
    "[R0001GIS Layer 2]\n"
    "Legend=second\n";

struct OpenedLayer : ::testing::Test {
  TempDir dir{"layerbase"};
  std::string data;
  FileLayer layer;
  std::string before = std::filesystem::current_path().string();

  void SetUp() override {
    std::filesystem::create_directories(dir / "data");
    data = dir.Write("data/roads.shp", "");
    layer.SetName("roads");
    layer.SetPath(data);
  }
  void TearDown() override { EXPECT_EQ(std::filesystem::current_path().string(), before); }
};

// ---------------------------------------------------------------------------
// Open and the current folder

TEST_F(OpenedLayer, ConfigurationDefaultsToTheDataPathWithIni) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  layer.Open();
  EXPECT_TRUE(layer.IsOpened);
  EXPECT_EQ(layer.ConfigName, data);
  ASSERT_NE(layer.ConfigFile, nullptr);
  EXPECT_EQ(layer.ConfigFile->FileName, data + ".ini");
  EXPECT_EQ(layer.Caption, "Roads");
  layer.Open();  // once only
  EXPECT_EQ(layer.setups, 1);
}

// A relative configuration name resolves next to the data, not in the
// process's current folder, which stays as it was all along.
TEST_F(OpenedLayer, RelativeConfigNameResolvesNextToTheDataWithoutChangingFolder) {
  std::filesystem::create_directories(dir / "data/styles");
  dir.Write("data/styles/roads.ini", "[R0001GIS Layer]\nCaption=From styles\n");
  layer.ConfigName = "styles/roads";
  layer.Open();
  EXPECT_EQ(layer.ConfigFile->FileName, dir / "data/styles/roads.ini");
  EXPECT_EQ(layer.Caption, "From styles");
  EXPECT_EQ(layer.folderDuringSetup, dir / "data");
  EXPECT_EQ(layer.currentDuringSetup, before);
  EXPECT_EQ(layer.OpenFolder(), "");  // only while opening
  EXPECT_EQ(layer.Path(), data);
}

TEST_F(OpenedLayer, BadExtentRaisesAndLeavesNoFolderBehind) {
  struct Case {
    TGIS_Extent extent;
    bool raises;
  };
  const Case cases[] = {
      {GisMakeExtent(0, 0, 2e100, 1), true},
      {GisMakeExtent(-1e101, 0, 1, 1), true},
      {GisMakeExtent(-1e100, -1e100, 1e100, 1e100), false},
      {GisMakeExtent(0, 0, 1, 1), false},
  };
  for (const Case& c : cases) {
    FileLayer l;
    l.SetName("bad");
    l.SetPath(data);
    l.plantExtent = true;
    l.planted = c.extent;
    if (c.raises) {
      try {
        l.Open();
        ADD_FAILURE() << "no error";
      } catch (const EGIS_Exception& e) {
        EXPECT_EQ(e.Number, 8);
        EXPECT_EQ(std::string(e.what()), "0082 Layer \"bad\" has bad extent. Probably corrupted world file");
      }
    } else {
      l.Open();
    }
    EXPECT_EQ(l.OpenFolder(), "");
    EXPECT_EQ(l.recalcs, 0);
  }
}

TEST_F(OpenedLayer, EmptyExtentIsRecalculated) {
  layer.Open();
  EXPECT_EQ(layer.recalcs, 1);
}

TEST_F(OpenedLayer, AddressesHaveNoFolder) {
  layer.SetPath("http://127.0.0.1/layer");
  layer.Open();
  EXPECT_EQ(layer.folderDuringSetup, "");
  EXPECT_EQ(layer.Path(), "http://127.0.0.1/layer");
}

TEST_F(OpenedLayer, SetupStampsTheTime) {
  const auto previous = SetClock(std::make_shared<FixedClock>(LocalDateTime{2024, 5, 6, 12, 0, 0, 1}));
  layer.Open();
  SetClock(previous);
  EXPECT_DOUBLE_EQ(layer.DataTime, EncodeDateSerial(2024, 5, 6) + 0.5);
}

TEST(LayerConfigName, EmptyGivesDummyAndTheSameNameKeepsTheFile) {
  FileLayer layer;
  for (const char* empty : {"", "   "}) {
    layer.SetConfigName(empty);
    EXPECT_EQ(layer.ConfigName, "_DUMMY");
    ASSERT_NE(layer.ConfigFile, nullptr);
    EXPECT_EQ(layer.ConfigFile->FileName, (std::filesystem::current_path() / "_DUMMY.ini").string());
  }
  TempDir dir("layerbase");
  layer.SetConfigName(dir / "Roads");
  const TGIS_Ini* file = layer.ConfigFile.get();
  layer.SetConfigName("  " + (dir / "Roads") + " ");  // the same name, padded
  EXPECT_EQ(layer.ConfigFile.get(), file);
  layer.SetConfigName(dir / "ROADS");  // another file in this file system
  EXPECT_EQ(layer.ConfigFile->FileName, dir / "ROADS.ini");
  layer.SetConfigName(dir / "other");
  EXPECT_EQ(layer.ConfigName, dir / "other");
  EXPECT_EQ(layer.ConfigFile->FileName, dir / "other.ini");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.ini"));  // written only when saved
}

// ---------------------------------------------------------------------------
// Reading: the layer file, then the project section

TEST_F(OpenedLayer, LayerFileKeysWithClamps) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  layer.Open();
  EXPECT_EQ(layer.Caption, "Roads");
  EXPECT_EQ(layer.Comments, "main roads");
  EXPECT_TRUE(layer.Active);
  EXPECT_TRUE(layer.HideFromLegend);
  EXPECT_FALSE(layer.CachedPaint);
  EXPECT_TRUE(layer.IncrementalPaint);
  EXPECT_EQ(layer.GetTransparency(), 100);  // 250 clamped
  EXPECT_EQ(layer.GetAddition(), 0);        // -3 clamped
  EXPECT_EQ(layer.DormantMode, 2);
  EXPECT_EQ(layer.CodePage, 1250);
  EXPECT_EQ(layer.GetOutCodePage(), 1251);
  ASSERT_EQ(layer.ParamsList->Count(), 3);
  EXPECT_EQ(layer.ParamsList->GetItem(0)->Legend(), "layer legend");
  EXPECT_EQ(layer.ParamsList->GetItem(2)->Legend(), "second");
}

// "Transparency" and "Addition" are clamped to 0..100 as they are read; what
// is no number or "nil" keeps the current value.
TEST(LayerConfigKeys, TransparencyAndAdditionClampedOnRead) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {{"250", 100}, {"100", 100}, {"37", 37}, {"0", 0}, {"-3", 0},
                        {"99999999999", 60}, {"nil", 60}, {"", 60}, {"many", 60}};
  TempDir dir("layerbase");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileLayer layer;
    layer.SetTransparency(60);
    layer.SetAddition(60);
    const std::string text = std::string("[R0001GIS Layer]\nTransparency=") + c.text + "\nAddition=" + c.text + "\n";
    TGIS_Ini ini(&layer, dir.Write("keys.ini", text));
    layer.ReadConfigKeys(ini);
    EXPECT_EQ(layer.GetTransparency(), c.expected);
    EXPECT_EQ(layer.GetAddition(), c.expected);
  }
}

// A project section that sets only "Active" overrides that key and keeps
// every other value the layer file gave.
TEST_F(OpenedLayer, ProjectSectionOverridesOnlyWhatItHolds) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  const std::string projectPath = dir.Write("map.gpr",
                                            "[R0001GIS]\n\n"
                                            "[R0001GIS Layer1]\n"
                                            "Name=roads\n"
                                            "Path=data/roads.shp\n"
                                            "Active=NO\n"
                                            "Comments=nil\n");
  TGIS_IniProject project(nullptr, projectPath);
  TestViewer viewer;
  viewer.ProjectFile = &project;
  viewer.ShowExtent(GisMakeExtent(0, 0, 10, 10));
  viewer.AddLayer(&layer);
  layer.Open();
  EXPECT_FALSE(layer.Active);
  EXPECT_EQ(layer.Caption, "Roads");
  EXPECT_EQ(layer.Comments, "main roads");
  EXPECT_TRUE(layer.HideFromLegend);
  EXPECT_EQ(layer.GetTransparency(), 100);
  EXPECT_EQ(layer.DormantMode, 2);
  EXPECT_EQ(layer.CodePage, 1250);
  ASSERT_EQ(layer.ParamsList->Count(), 3);  // the project has no sections of its own
  EXPECT_EQ(layer.ParamsList->GetItem(1)->Legend(), "first");
  ASSERT_EQ(viewer.Invalidations.size(), 1u);
  EXPECT_TRUE(viewer.Invalidations[0].Full);
  EXPECT_TRUE(GisExtentsEqual(viewer.Invalidations[0].Extent, viewer.GetVisibleExtent()));
}

TEST_F(OpenedLayer, ProjectSectionsReplaceTheLayerFilesSections) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  const std::string projectPath = dir.Write("map.gpr",
                                            "[R0001GIS]\n\n"
                                            "[R0001GIS Layer1]\n"
                                            "Name=roads\n"
                                            "Path=data/roads.shp\n\n"
                                            "[R0001GIS Layer1 1]\n"
                                            "Legend=from the project\n");
  TGIS_IniProject project(nullptr, projectPath);
  TestViewer viewer;
  viewer.ProjectFile = &project;
  viewer.AddLayer(&layer);
  layer.Open();
  ASSERT_EQ(layer.ParamsList->Count(), 2);
  EXPECT_EQ(layer.ParamsList->GetItem(0)->Legend(), "layer legend");
  EXPECT_EQ(layer.ParamsList->GetItem(1)->Legend(), "from the project");
}

// A layer the project does not hold reads nothing from it and writes nothing into it.
TEST_F(OpenedLayer, LayerMissingFromTheProject) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  const std::string projectPath = dir.Write("map.gpr",
                                            "[R0001GIS]\n\n"
                                            "[R0001GIS Layer1]\n"
                                            "Name=rivers\n"
                                            "Path=data/rivers.shp\n"
                                            "Active=NO\n");
  TGIS_IniProject project(nullptr, projectPath);
  TestViewer viewer;
  viewer.ProjectFile = &project;
  viewer.AddLayer(&layer);
  layer.Open();
  EXPECT_TRUE(layer.Active);
  EXPECT_EQ(layer.Caption, "Roads");
  project.Modified = false;
  layer.WriteConfig();
  EXPECT_FALSE(project.Modified);
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Active"), "NO");
}

TEST_F(OpenedLayer, RereadDiscardsUnsavedChanges) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  layer.Open();
  layer.ConfigFile->WriteString("Caption", "changed in memory");
  layer.Caption = "changed";
  layer.RereadConfig();
  EXPECT_EQ(layer.Caption, "Roads");
  EXPECT_FALSE(layer.ConfigFile->Modified);
}

TEST_F(OpenedLayer, CoordinateSystemFromTheLayerFile) {
  dir.Write("data/roads.shp.ini",
            "[R0001GIS Layer]\n"
            "Units=METER\n"
            "Projection.Code=MER\n"
            "Projection.Datum=EUR-7\n"
            "Projection.FalseEasting=500000\n");
  layer.Open();
  EXPECT_EQ(layer.Units.UnitsType(), gisUnitsTypeMeter);
  ASSERT_NE(layer.GetProjection(), nullptr);
  EXPECT_EQ(layer.GetProjection()->GetCode(), "MER");
  // The layer's own copy: the registry's prototype keeps its parameters.
  EXPECT_NE(layer.GetProjection(), GisProjectionList().FindByCode("MER"));
  EXPECT_EQ(layer.GetProjection()->Parameters().FalseEasting, 500000);
  EXPECT_EQ(GisProjectionList().FindByCode("MER")->Parameters().FalseEasting, 0);
  EXPECT_EQ(layer.GetProjection()->GetDatum()->Code, "EUR-7");

  // An empty code drops the projection.
  TempDir other("layerbase");
  TGIS_Ini ini(nullptr, other.Write("x.ini", "[R0001GIS Layer]\nProjection.Code=\n"));
  layer.ReadCoordinateSystem(ini);
  EXPECT_EQ(layer.GetProjection(), nullptr);
  EXPECT_EQ(layer.Units.UnitsType(), gisUnitsTypeMeter);  // no "Units": kept
}

// The viewer reads the coordinate system of the project's section after the
// layer file's. A project that says nothing about the projection (no section
// for the layer, or a section without the key) keeps the layer file's; an
// empty code, as written for a layer without projection, still drops it.
TEST_F(OpenedLayer, ProjectWithoutProjectionKeysKeepsTheLayerFilesProjection) {
  dir.Write("data/roads.shp.ini", "[R0001GIS Layer]\nUnits=METER\nProjection.Code=MER\n");
  layer.Open();
  ASSERT_NE(layer.GetProjection(), nullptr);
  struct Case {
    const char* what;
    const char* section;
    bool keeps;
  };
  const Case cases[] = {
      {"no section for the layer", "[R0001GIS Layer1]\nName=rivers\nPath=rivers.shp\n", true},
      {"no projection keys", "[R0001GIS Layer1]\nName=roads\nPath=data/roads.shp\n", true},
      {"the code nil", "[R0001GIS Layer1]\nName=roads\nPath=data/roads.shp\nProjection.Code=nil\n", true},
      {"an empty code", "[R0001GIS Layer1]\nName=roads\nPath=data/roads.shp\nProjection.Code=\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto own = GisProjectionList().FindByCode("MER")->Clone();
    layer.SetProjection(own.release());
    TGIS_IniProject project(nullptr, dir.Write("map.gpr", std::string("[R0001GIS]\n\n") + c.section));
    project.AttachLayer(&layer);
    layer.ReadCoordinateSystem(project);
    EXPECT_EQ(layer.GetProjection() != nullptr, c.keeps);
    EXPECT_EQ(layer.Units.UnitsType(), gisUnitsTypeMeter);
  }
}

// ---------------------------------------------------------------------------
// Writing and saving

TEST_F(OpenedLayer, KeysWrittenInOrderAndReadBack) {
  layer.Open();
  layer.Caption = "Main roads";
  layer.Comments = "two\r\nlines";
  layer.Active = false;
  layer.HideFromLegend = true;
  layer.CachedPaint = false;
  layer.IncrementalPaint = true;
  layer.SetTransparency(40);
  layer.SetAddition(7);
  layer.DormantMode = static_cast<TGIS_LayerDormantMode>(0);
  layer.CodePage = 1252;
  layer.SetOutCodePage(1250);
  layer.Units = TGIS_Units(gisUnitsTypeDegreeDecimal);
  auto ged = GisProjectionList().FindByCode("GED")->Clone();
  layer.SetProjection(ged.release());

  TGIS_Ini ini(&layer, dir / "written.ini");
  layer.WriteConfigKeys(ini);
  const std::vector<std::string> lines = ini.Content().SectionLines("R0001GIS Layer");
  const std::vector<std::string> firstKeys = {"Caption",     "Comments", "Active",      "HideFromLegend",
                                              "CachedPaint", "IncrementalPaint", "Transparency", "Addition",
                                              "DormantMode", "CodePage", "OutCodePage", "Units"};
  ASSERT_GE(lines.size(), firstKeys.size());
  for (std::size_t i = 0; i < firstKeys.size(); ++i) EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), firstKeys[i]);
  EXPECT_EQ(Value(ini, "R0001GIS Layer", "Projection.Code"), "GED");
  EXPECT_NE(Value(ini, "R0001GIS Layer", "Datum.Code"), "<missing>");

  FileLayer copy;
  ini.SelectSection(0);
  copy.ReadConfigKeys(ini);
  copy.ReadCoordinateSystem(ini);
  EXPECT_EQ(copy.Caption, layer.Caption);
  EXPECT_EQ(copy.Comments, layer.Comments);
  EXPECT_EQ(copy.Active, layer.Active);
  EXPECT_EQ(copy.HideFromLegend, layer.HideFromLegend);
  EXPECT_EQ(copy.CachedPaint, layer.CachedPaint);
  EXPECT_EQ(copy.IncrementalPaint, layer.IncrementalPaint);
  EXPECT_EQ(copy.GetTransparency(), 40);
  EXPECT_EQ(copy.GetAddition(), 7);
  EXPECT_EQ(copy.DormantMode, 0);
  EXPECT_EQ(copy.CodePage, 1252);
  EXPECT_EQ(copy.GetOutCodePage(), 1250);
  EXPECT_EQ(copy.Units.UnitsType(), gisUnitsTypeDegreeDecimal);
  ASSERT_NE(copy.GetProjection(), nullptr);
  EXPECT_EQ(copy.GetProjection()->GetCode(), "GED");

  // Without a projection the code is written empty.
  layer.SetProjection(nullptr);
  layer.WriteConfigKeys(ini);
  EXPECT_EQ(Value(ini, "R0001GIS Layer", "Projection.Code"), "");
}

TEST_F(OpenedLayer, WriteConfigGoesToTheProjectOrNowhere) {
  layer.Open();
  layer.Active = false;
  layer.WriteConfig();  // in no viewer: nothing written anywhere
  EXPECT_FALSE(layer.ConfigFile->Modified);
  EXPECT_FALSE(layer.MustSave());

  const std::string projectPath = dir.Write("map.gpr",
                                            "[R0001GIS]\n\n"
                                            "[R0001GIS Layer1]\n"
                                            "Name=roads\n"
                                            "Path=data/roads.shp\n\n"
                                            "[R0001GIS Layer1 1]\n"
                                            "Legend=old extra section\n");
  TGIS_IniProject project(nullptr, projectPath);
  TestViewer viewer;
  viewer.ProjectFile = &project;
  viewer.AddLayer(&layer);
  layer.WriteConfig();
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Active"), "NO");
  EXPECT_EQ(Value(project, "R0001GIS Layer1", "Name"), "roads");  // kept
  EXPECT_EQ(Value(project, "R0001GIS Layer1 1", "Legend"), "<missing>");  // the layer has one section
  EXPECT_FALSE(layer.ConfigFile->Modified);
}

TEST_F(OpenedLayer, OwnFileIsWrittenAndSavedWhenParamsAreNotInTheProject) {
  layer.Open();
  layer.ParamsInProject = false;
  layer.Caption = "Saved caption";
  layer.WriteConfig();
  EXPECT_TRUE(layer.ConfigFile->Modified);
  EXPECT_TRUE(layer.MustSave());
  layer.SaveAll();
  EXPECT_FALSE(layer.ConfigFile->Modified);
  EXPECT_FALSE(layer.MustSave());
  EXPECT_EQ(layer.saves, 0);  // the data is unchanged
  TGIS_Ini again(nullptr, data + ".ini");
  EXPECT_EQ(Value(again, "R0001GIS Layer", "Caption"), "Saved caption");

  layer.IsModified = true;
  EXPECT_TRUE(layer.MustSave());
  layer.SaveAll();
  EXPECT_EQ(layer.saves, 1);
}

// A folder at the name of the configuration's backup ("~") is no backup of
// the program's: it stays, the configuration is saved without a backup, and
// the save says in a warning that its old file was not kept.
TEST_F(OpenedLayer, AFolderAtTheConfigurationsBackupNameStaysAndTheSaveSaysTheOldFileWasNotKept) {
  dir.Write("data/roads.shp.ini", kLayerFile);
  std::filesystem::create_directories(data + ".ini~/inside");
  layer.Open();
  layer.ParamsInProject = false;
  layer.Caption = "Saved caption";
  layer.WriteConfig();
  auto responder = std::make_shared<ScriptedResponder>();
  {
    ScopedDialogResponder scripted(responder);
    layer.SaveAll();
  }
  EXPECT_FALSE(layer.ConfigFile->Modified);
  TGIS_Ini again(nullptr, data + ".ini");
  EXPECT_EQ(Value(again, "R0001GIS Layer", "Caption"), "Saved caption");
  EXPECT_TRUE(std::filesystem::is_directory(data + ".ini~/inside"));
  ASSERT_EQ(responder->messages.size(), 1u);
  EXPECT_EQ(responder->messages[0].text, "The configuration of the layer \"roads\" was saved, but \"" + data +
                                             ".ini~\" belongs to " + UserNameWords(::geteuid()) +
                                             " and is a folder at the name of the backup of \"" + data +
                                             ".ini\", whose old file was not kept: it was left alone.");
  EXPECT_EQ(responder->messages[0].icon, MsgIcon::Warning);
}

// A layer's configuration file is obeyed only where the user, or the owner
// of the layer's data file, could have put it there, and only up to the
// size such a file has. In a folder all may write (sticky), another user's
// file at the configuration's name, or another user's link there to the
// user's own configuration of another layer, is not read; neither is a
// configuration of gigabytes. Each is told once, in words, and the layer
// keeps its settings as without the file. A colleague's configuration
// beside the colleague's own layer in a team folder is read.
TEST(LayerConfigBeside, AnotherUsersOrAnOversizedConfigurationIsNotReadAndIsTold) {
  constexpr uid_t kOther = 65534;
  struct TCase {
    const char* what;
    uid_t dataOwner;      // the layer's data file's
    uid_t putBy;          // who puts the configuration (0: this program's user)
    bool link;            // a link to a configuration in a private folder
    bool oversized;       // a sparse file of 64 MiB
    const char* unread;   // the words after "was not read: ", "" where it is read
  };
  const TCase cases[] = {
      {"another user's file", 0, kOther, false, false, "it belongs to \"nobody\""},
      {"another user's link", 0, kOther, true, false, "it is a link of another user's (\"nobody\")"},
      {"an oversized file of the user's own", 0, 0, false, true,
       "it holds 67108864 bytes, more than such a file ever holds (4194304 at most), so it is not taken for one of "
       "the layer's files"},
      {"a colleague's file beside the colleague's layer", kOther, kOther, false, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.putBy != 0 && ::geteuid() != 0) continue;  // needs another user
    TempDir dir("layerbeside");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
    const std::string data = dir.Write("shared/roads.shp", "");
    const std::string ini = data + ".ini";
    if (c.dataOwner != 0) {
      ASSERT_EQ(::chown(data.c_str(), c.dataOwner, c.dataOwner), 0);
    }
    const std::string target = c.link ? dir.Write("private/other.shp.ini", kLayerFile) : ini;
    if (c.link) {
      ASSERT_EQ(::symlink(target.c_str(), ini.c_str()), 0);
    }
    if (c.oversized) {
      ASSERT_TRUE(dir.Write("shared/roads.shp.ini", kLayerFile).size() > 0);
      ASSERT_EQ(::truncate(ini.c_str(), off_t{1} << 26), 0);
    } else if (!c.link) {
      dir.Write("shared/roads.shp.ini", kLayerFile);
    }
    if (c.putBy != 0) {
      ASSERT_EQ(::lchown(ini.c_str(), c.putBy, c.putBy), 0);
    }

    auto responder = std::make_shared<ScriptedResponder>();
    FileLayer layer;
    layer.SetName("roads");
    layer.SetPath(data);
    {
      ScopedDialogResponder scripted(responder);
      layer.Open();
    }
    ASSERT_TRUE(layer.IsOpened);
    if (c.unread[0] == '\0') {
      EXPECT_EQ(layer.Caption, "Roads");
      EXPECT_TRUE(responder->messages.empty());
      continue;
    }
    EXPECT_NE(layer.Caption, "Roads");
    EXPECT_EQ(layer.ConfigFile->Content().Sections().size(), 0u);
    ASSERT_EQ(responder->messages.size(), 1u);
    const std::string& told = responder->messages[0].text;
    const std::string lead = "The configuration file \"" + ini + "\" of \"" + data + "\" was not read: ";
    EXPECT_EQ(told.rfind(lead + c.unread, 0), 0u) << told;
    EXPECT_TRUE(told.ends_with(". The layer is shown with its settings as they are without it.")) << told;
    EXPECT_EQ(responder->messages[0].icon, MsgIcon::Warning);
  }
}

}  // namespace
