#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Assert.h"
#include "GisIni.h"
#include "GisInterfaces.h"
#include "GisLayerInterfaces.h"
#include "GisResource.h"
#include "GisSymbol.h"
#include "InOutError.h"
#include "NewFiles.h"
#include "PlatformFile.h"
#include "WriteEntitlement.h"
#include "common/FileOwners.h"
#include "common/FolderSwappedOnTheWay.h"
#include "common/PlantedLinks.h"
#include "common/StepAtChange.h"
#include "common/TempDir.h"

namespace fs = std::filesystem;

namespace {

class FakeLayer : public IGIS_Layer {
 public:
  FakeLayer(std::string name, std::string path, std::uint32_t flags = 3)
      : name_(std::move(name)), path_(std::move(path)), flags_(flags) {}
  std::string Name() const override { return name_; }
  std::string Path() const override { return path_; }
  std::uint32_t CapabilityFlags() const override { return flags_; }
  TGIS_ParamsSectionVector*& CurrentSectionVariable() override { return section_; }

 private:
  std::string name_, path_;
  std::uint32_t flags_;
  TGIS_ParamsSectionVector* section_ = nullptr;
};

// The layer list is all a project needs of the viewer.
class FakeViewer : public IGIS_Viewer {
 public:
  explicit FakeViewer(std::vector<IGIS_Layer*> layers) : layers_(std::move(layers)) {}
  int LayerCount() const override { return static_cast<int>(layers_.size()); }
  IGIS_Layer* GetLayer(int index) const override { return layers_.at(static_cast<std::size_t>(index)); }
  std::int32_t TwipsToPixels(std::int32_t size) override { return size; }
  std::int32_t PixelsToTwips(std::int32_t pixels) override { return pixels; }
  TGIS_GDI* GetGDI() override { return nullptr; }
  TColor GetColor() const override { return 0xFFFFFF; }
  double GetRotationAngle() const override { return 0; }
  TGIS_ViewerOutputMode GetOutputMode() const override { return gisViewerOutputNone; }
  const std::vector<TPoint>& GetScreenPoints() const override { return points_; }

 private:
  std::vector<IGIS_Layer*> layers_;
  std::vector<TPoint> points_;
};

// A symbol of any kind, file based or not.
class FakeSymbol : public TGIS_SymbolAbstract {
 public:
  FakeSymbol(const std::string& name, bool fileBased) : TGIS_SymbolAbstract(name) { fileBased_ = fileBased; }
  int GetExtentWidth() override { return 10; }
  int GetExtentHeight() override { return 10; }
};

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class GisIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "proj" / "data");
    fs::create_directories(dir_ / "shared");
  }

  // A project file in dir/proj from a text or a golden file.
  std::string Project(const std::string& bytes, const char* name = "map.gpr") {
    const fs::path p = dir_ / "proj" / name;
    WriteFile(p, bytes);
    return p.string();
  }
  static std::string Golden(const char* name) {
    return FileBytes(fs::path(ORVANE_TEST_DATA_DIR) / "ini" / name);
  }
  std::string InProj(const char* rel) const { return (dir_ / "proj" / rel).lexically_normal().string(); }

  orvane_test::TempDir tmp_{"gisini"};
  const fs::path dir_ = tmp_.path();
};

}  // namespace

TEST(GisIniSections, NamesOfLayerFilesAndProjects) {
  TGIS_Ini layerFile(nullptr, "/nonexistent/orvane/layer.shp.ini");
  TGIS_IniProject project(nullptr, "/nonexistent/orvane/map.gpr");
  struct {
    const TGIS_Ini* ini;
    std::int32_t n, k;
    const char* expected;
  } cases[] = {
      {&layerFile, 0, 0, "R0001GIS Layer"},       {&layerFile, 0, 2, "R0001GIS Layer 2"},
      {&layerFile, 5, 1, "R0001GIS Layer 1"},     {&layerFile, 1000000, 0, ""},
      {&project, 0, 0, "R0001GIS"},               {&project, 3, 0, "R0001GIS Layer3"},
      {&project, 3, 2, "R0001GIS Layer3 2"},      {&project, 999999, 999998, "R0001GIS Layer999999 999998"},
      {&project, 1000000, 0, ""},                 {&project, GIS_INI_NO_LAYER, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ini->GetSectionName(c.n, c.k), c.expected) << c.n << " " << c.k;
  EXPECT_THROW(project.GetSectionName(1, -1), EAssertionFailed);
  EXPECT_THROW(project.GetSectionName(1, 999999), EAssertionFailed);
  EXPECT_THROW(layerFile.GetSectionName(-1, 0), EAssertionFailed);
}

// Section headers and keys answer in any letter case, but keys are not trimmed.
TEST_F(GisIniTest, LettersCaseAndBlanksInHeadersAndKeys) {
  TGIS_Ini ini(nullptr, Project("[r0001gis layer]\r\nNAME=a\r\nColor =RED\r\n", "roads.shp.ini"));
  EXPECT_EQ(ini.Section, "R0001GIS Layer");
  EXPECT_EQ(ini.ReadValue("Name"), "a");
  EXPECT_EQ(ini.ReadValue("Color"), "nil");
  EXPECT_EQ(ini.ReadColor("Color", 0x123456), 0x123456u);
}

// "nil" reads exactly like a missing key, and a layer without a section reads
// only defaults and drops its writes.
TEST_F(GisIniTest, NilMissingKeyAndMissingSectionKeepTheDefault) {
  const std::string file = Project("[R0001GIS Layer]\r\nA=nil\r\n", "a.shp.ini");
  TGIS_Ini ini(nullptr, file);
  TGIS_IniProject none(nullptr, Project("[R0001GIS]\r\nUnits=METER\r\n"));
  FakeLayer stranger("stranger", InProj("x.shp"));
  none.AttachLayer(&stranger);
  EXPECT_EQ(none.LayerNumber, GIS_INI_NO_LAYER);
  EXPECT_EQ(none.SectionCount, 0);
  EXPECT_EQ(none.Section, "");

  TGIS_Ini* inis[] = {&ini, &none};
  for (TGIS_Ini* f : inis) {
    for (const char* key : {"A", "Missing"}) {
      EXPECT_EQ(f->ReadBoolean(key, true), true);
      EXPECT_EQ(f->ReadInteger(key, -7), -7);
      EXPECT_EQ(f->ReadFloat(key, 2.5), 2.5);
      EXPECT_EQ(f->ReadString(key, "dflt"), "dflt");
      EXPECT_EQ(f->ReadColor(key, 0), 0u);
      EXPECT_EQ(f->ReadPattern(key, bsCross), bsCross);
      EXPECT_EQ(f->ReadPenStyle(key, psDot), psDot);
      EXPECT_EQ(f->ReadMarkerStyle(key, gisMarkerStyleCircle), gisMarkerStyleCircle);
      EXPECT_EQ(f->ReadFontStyle(key, fsItalic), fsItalic);
      EXPECT_EQ(f->ReadLabelPosition(key, 512), 512);
      EXPECT_EQ(f->ReadAlignment(key, gisLabelAlignmentCenter), gisLabelAlignmentCenter);
      EXPECT_EQ(f->ReadChartStyle(key, gisChartStyleBar), gisChartStyleBar);
      EXPECT_EQ(f->ReadDormantMode(key, gisDormantAgressive), gisDormantAgressive);
      TGIS_Units u(gisUnitsTypeFoot);
      f->ReadUnits(key, u);
      EXPECT_EQ(u.UnitsType(), gisUnitsTypeFoot);
      EXPECT_EQ(f->ReadBitmap(key, nullptr), nullptr);
    }
  }
  none.WriteValue("Units", "FOOT");
  EXPECT_FALSE(none.Modified);
  none.AttachLayer(nullptr);
  EXPECT_EQ(none.ReadValue("Units"), "METER");
}

// Every typed value written, saved, loaded again and read gives the value back.
TEST_F(GisIniTest, TypedValuesSurviveTheFile) {
  const std::string file = InProj("roads.shp.ini");
  {
    TGIS_Ini ini(nullptr, file);
    ini.WriteBoolean("B", true);
    ini.WriteInteger("I", GIS_RENDER_SIZE);
    ini.WriteFloat("F", -1234.5678);
    ini.WriteString("S", "two\r\nlines \\ and a backslash");
    ini.WriteColor("C", GIS_RENDER_COLOR);
    ini.WritePattern("P", bsBDiagonal);
    ini.WritePenStyle("PS", psDashDotDot);
    ini.WriteMarkerStyle("M", gisMarkerStyleTriangleLeft);
    ini.WriteFontStyle("FS", fsBold | fsUnderline);
    ini.WriteLabelPosition("LP", 1 | 512);
    ini.WriteAlignment("A", gisLabelAlignmentRightJustify);
    ini.WriteChartStyle("CS", gisChartStyleBar);
    ini.WriteDormantMode("D", gisDormantStandard);
    ini.WriteUnits("U", TGIS_Units(gisUnitsTypeAngular, 0.25L));
    EXPECT_TRUE(ini.Modified);
    ini.Save();
    EXPECT_FALSE(ini.Modified);
  }
  EXPECT_EQ(FileBytes(file),
            "[R0001GIS Layer]\r\nB=YES\r\nI=-268435455\r\nF=-1234.5678\r\nS=two\\nlines \\\\ and a backslash\r\n"
            "C=RENDER\r\nP=BDIAGONAL\r\nPS=DASHDOTDOT\r\nM=TRIANGLELEFT\r\nFS=BOLD:UNDERLINE\r\nLP=UPLEFT:FLOW\r\n"
            "A=RIGHTJUSTIFY\r\nCS=BAR\r\nD=STANDARD\r\nU=-0.25\r\n\r\n");
  TGIS_Ini ini(nullptr, file);
  EXPECT_TRUE(ini.ReadBoolean("B", false));
  EXPECT_EQ(ini.ReadInteger("I", 0), GIS_RENDER_SIZE);
  EXPECT_EQ(ini.ReadFloat("F", 0), -1234.5678);
  EXPECT_EQ(ini.ReadString("S", ""), "two\r\nlines \\ and a backslash");
  EXPECT_EQ(ini.ReadColor("C", 0), GIS_RENDER_COLOR);
  EXPECT_EQ(ini.ReadPattern("P", bsSolid), bsBDiagonal);
  EXPECT_EQ(ini.ReadPenStyle("PS", psSolid), psDashDotDot);
  EXPECT_EQ(ini.ReadMarkerStyle("M", gisMarkerStyleBox), gisMarkerStyleTriangleLeft);
  EXPECT_EQ(ini.ReadFontStyle("FS", 0), fsBold | fsUnderline);
  EXPECT_EQ(ini.ReadLabelPosition("LP", 0), 513);
  EXPECT_EQ(ini.ReadAlignment("A", gisLabelAlignmentSingle), gisLabelAlignmentRightJustify);
  EXPECT_EQ(ini.ReadChartStyle("CS", gisChartStylePie), gisChartStyleBar);
  EXPECT_EQ(ini.ReadDormantMode("D", gisDormantOff), gisDormantStandard);
  TGIS_Units u;
  ini.ReadUnits("U", u);
  EXPECT_EQ(u.UnitsType(), gisUnitsTypeAngular);
  EXPECT_DOUBLE_EQ(static_cast<double>(u.Factor()), 0.25);
}

TEST_F(GisIniTest, ParameterSectionsOfALayerFile) {
  const std::string file = Project(
      "[R0001GIS Layer]\r\nA=1\r\n\r\n[R0001GIS Layer 1]\r\nB=2\r\n\r\n[R0001GIS Layer 2]\r\n\r\n"
      "[R0001GIS Layer 3]\r\nC=3\r\n\r\n",
      "roads.shp.ini");
  FakeLayer roads("roads", InProj("roads.shp"));
  TGIS_Ini ini(&roads, file);
  EXPECT_EQ(ini.LayerNumber, 0);
  EXPECT_EQ(ini.SectionCount, 2);  // section 2 is empty, so 3 does not count
  EXPECT_TRUE(ini.SelectSection(1));
  EXPECT_EQ(ini.ReadValue("B"), "2");
  EXPECT_FALSE(ini.SelectSection(4));
  EXPECT_EQ(ini.Section, "R0001GIS Layer 4");
  ini.WriteValue("D", "4");
  EXPECT_EQ(ini.Content().Sections().back().Name, "R0001GIS Layer 4");

  ini.Modified = false;
  ini.ClearExtraSections();  // erases 1, stops at the empty 2
  EXPECT_TRUE(ini.Modified);
  EXPECT_EQ(ini.SectionCount, 2);
  EXPECT_EQ(ini.Content().SaveToBuffer(),
            "[R0001GIS Layer]\r\nA=1\r\n\r\n[R0001GIS Layer 2]\r\n\r\n[R0001GIS Layer 3]\r\nC=3\r\n\r\n"
            "[R0001GIS Layer 4]\r\nD=4\r\n\r\n");
  ini.Reload();
  EXPECT_FALSE(ini.Modified);
  EXPECT_TRUE(ini.Content().SectionExists("R0001GIS Layer 1"));
}

TEST_F(GisIniTest, ALayerOnlyParameterSectionThreeIsAppended) {
  FakeLayer roads("roads", InProj("roads.shp"));
  TGIS_Ini ini(&roads, Project("[R0001GIS Layer]\r\nA=1\r\n[Other]\r\nx=y\r\n", "roads.shp.ini"));
  EXPECT_EQ(ini.SectionCount, 1);
  EXPECT_FALSE(ini.SelectSection(3));
  ini.WriteValue("Color", "RED");
  EXPECT_EQ(ini.Content().SaveToBuffer(),
            "[R0001GIS Layer]\r\nA=1\r\n\r\n[Other]\r\nx=y\r\n\r\n[R0001GIS Layer 3]\r\nColor=RED\r\n\r\n");
}

TEST_F(GisIniTest, ProjectLayersFoundByNameOrByTheBaseNameOfTheirPath) {
  TGIS_IniProject project(nullptr, Project("[R0001GIS]\r\n"
                                           "[R0001GIS Layer1]\r\nPath=data/counties.shp\r\nName=counties\r\nConfig=cfg/c\r\n"
                                           "[R0001GIS Layer2]\r\nPath=data\\roads.shp\r\nName=\r\n"
                                           "[R0001GIS Layer2 1]\r\nA=1\r\n"
                                           "[R0001GIS Layer4]\r\nPath=data/rivers.shp\r\nName=rivers\r\n"));
  EXPECT_EQ(project.LayerCount(), 2);  // the gap at 3 ends the count
  EXPECT_EQ(project.LayerName(1), "counties");
  EXPECT_EQ(project.LayerConfig(1), "cfg/c");
  EXPECT_EQ(project.LayerConfig(2), "data\\roads.shp");
  EXPECT_EQ(project.LayerPath(3), "");

  struct {
    const char* name;
    std::int32_t expected;
  } cases[] = {{"roads", 2}, {"counties", 1}, {"Roads", GIS_INI_NO_LAYER}, {"rivers", GIS_INI_NO_LAYER}};
  for (const auto& c : cases) {
    FakeLayer layer(c.name, InProj("any.shp"));
    EXPECT_EQ(project.FindLayerSection(&layer), c.expected) << c.name;
  }
  FakeLayer roads("roads", InProj("data/roads.shp"));
  project.AttachLayer(&roads);
  EXPECT_EQ(project.LayerNumber, 2);
  EXPECT_EQ(project.SectionCount, 2);
  EXPECT_EQ(project.Section, "R0001GIS Layer2");
  project.AttachLayer(nullptr);
  EXPECT_EQ(project.Section, "R0001GIS");
  EXPECT_EQ(project.SectionCount, 1);
}

TEST_F(GisIniTest, ACanonicalProjectSavesByteIdentical) {
  const std::string golden = Golden("project_canonical.gpr");
  const std::string file = Project(golden);
  TGIS_IniProject project(nullptr, file);
  project.WriteValue("Units", "METER");  // the same value: marks the file without changing it
  FakeLayer counties("counties", InProj("data/counties.shp"));
  FakeLayer roads("roads", InProj("data/roads.shp"));
  project.RebuildLayers({&counties, &roads});  // same layers, same order
  project.Save();
  EXPECT_EQ(FileBytes(file), golden);
}

TEST_F(GisIniTest, RebuildingReorderedLayersGivesTheExpectedProject) {
  const std::string file = Project(Golden("project_three_layers.gpr"));
  TGIS_IniProject project(nullptr, file);
  FakeLayer roads("roads", InProj("data/roads.shp"));
  FakeLayer tracts("tracts", (dir_ / "shared" / "tracts.shp").string());
  FakeLayer counties("counties", InProj("data/counties.shp"));
  FakeLayer lakes("lakes", InProj("data/lakes.shp"));
  FakeLayer notStored("grid", InProj("data/grid.tif"), 2);  // its kind cannot be stored in a project
  project.Modified = false;
  project.RebuildLayers(FakeViewer({&roads, &notStored, &tracts, &counties, &lakes}));
  EXPECT_TRUE(project.Modified);
  EXPECT_EQ(project.Content().SaveToBuffer(), Golden("project_three_layers_reordered.gpr"));

  // A second rebuild in the same order changes nothing.
  const std::string once = project.Content().SaveToBuffer();
  project.RebuildLayers({&roads, &tracts, &counties, &lakes});
  EXPECT_EQ(project.Content().SaveToBuffer(), once);
}

TEST_F(GisIniTest, RebuildWithoutRelativePathsWritesFullPaths) {
  TGIS_IniProject project(nullptr, Project("[R0001GIS]\r\n"));
  project.RelativePaths = false;
  FakeLayer roads("roads", InProj("data/roads.shp"));
  project.RebuildLayers({&roads});
  EXPECT_EQ(project.LayerPath(1), InProj("data/roads.shp"));
  FakeLayer broken("two\nlines", InProj("data/x.shp"));
  EXPECT_THROW(project.RebuildLayers({&broken}), std::invalid_argument);
  EXPECT_EQ(project.LayerName(1), "roads");  // nothing changed by the refused rebuild
}

TEST_F(GisIniTest, PathsRelativeToTheFile) {
  TGIS_Ini ini(nullptr, InProj("map.gpr"));
  struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {InProj("a.shp"), "a.shp"},
      {InProj("data/a.shp"), "data/a.shp"},
      {(dir_ / "shared" / "a.shp").string(), "../shared/a.shp"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ini.RelativePath(c.path), c.expected) << c.path;
  ini.RelativePaths = false;
  EXPECT_EQ(ini.RelativePath(InProj("a.shp")), InProj("a.shp"));

  WriteFile(InProj("data/there.bmp"), "x");
  EXPECT_EQ(ini.ResolvePath("data/there.bmp"), InProj("data/there.bmp"));
  EXPECT_EQ(ini.ResolvePath("data\\there.bmp"), InProj("data/there.bmp"));
  EXPECT_EQ(ini.ResolvePath("data"), InProj("data"));
  EXPECT_EQ(ini.ResolvePath("data/missing.bmp"), "data/missing.bmp");
  EXPECT_EQ(ini.ResolvePath("nil"), "nil");
}

// A bitmap path read and written again keeps its text: the escaped backslashes
// are undone on reading, so they are not doubled again on every save.
TEST_F(GisIniTest, BitmapPathsDoNotGrowFromSaveToSave) {
  TGIS_Bitmap picture;
  picture.SetSize(2, 2);
  picture.SaveToFile(InProj("data/hatch.bmp"));
  const std::string file = Project("[R0001GIS Layer]\r\nArea.Bitmap=data\\\\hatch.bmp\r\nOld=data\\hatch.bmp\r\n",
                                   "lakes.shp.ini");
  for (int round = 0; round < 3; ++round) {
    TGIS_Ini ini(nullptr, file);
    auto bitmap = ini.ReadBitmap("Area.Bitmap", nullptr);
    ASSERT_NE(bitmap, nullptr) << "round " << round;
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_NE(ini.ReadBitmap("Old", nullptr), nullptr);  // single backslashes as written by hand
    ini.WriteBitmap("Area.Bitmap", bitmap.get());
    EXPECT_EQ(ini.ReadValue("Area.Bitmap"), "data/hatch.bmp");
    ini.WriteBitmap("None", nullptr);
    EXPECT_EQ(ini.ReadValue("None"), "");
    ini.Save();
  }
}

TEST_F(GisIniTest, SavingKeepsOneBackupOfThePreviousFile) {
  const std::string file = Project("[R0001GIS]\r\nV=0\r\n");
  const std::string backup = file + "~";
  TGIS_IniProject project(nullptr, file);
  project.Save();  // not modified: nothing happens
  EXPECT_FALSE(fs::exists(backup));
  project.WriteValue("V", "1");
  project.Save();
  EXPECT_EQ(FileBytes(backup), "[R0001GIS]\r\nV=0\r\n");
  project.WriteValue("V", "2");
  project.Save();
  EXPECT_EQ(FileBytes(backup), "[R0001GIS]\r\nV=1\r\n\r\n");
  EXPECT_EQ(FileBytes(file), "[R0001GIS]\r\nV=2\r\n\r\n");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "proj")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // the file and its backup, no temporary left

  // A new file is created without a backup.
  TGIS_Ini fresh(nullptr, InProj("fresh.shp.ini"));
  fresh.WriteValue("K", "v");
  fresh.Save();
  EXPECT_TRUE(fs::exists(InProj("fresh.shp.ini")));
  EXPECT_FALSE(fs::exists(InProj("fresh.shp.ini~")));
}

// A name as long as the file system takes (255 bytes) saves like any other:
// the temporary file has a short name of its own, and the backup, whose name
// would be one byte too long, is left out rather than failing the save. One
// byte shorter, the backup is kept as usual.
TEST_F(GisIniTest, TheLongestLegalNameSavesWithoutABackup) {
  const std::string longest = std::string(251, 'm') + ".gpr";
  const std::string shorter = std::string(250, 'm') + ".gpr";
  ASSERT_EQ(longest.size(), 255u);
  for (const std::string& name : {longest, shorter}) {
    const std::string file = Project("[R0001GIS]\r\nV=0\r\n", name.c_str());
    TGIS_IniProject project(nullptr, file);
    for (const char* v : {"1", "2"}) {
      project.WriteValue("V", v);
      ASSERT_NO_THROW(project.Save()) << name.size();
      EXPECT_FALSE(project.Modified);
      EXPECT_EQ(FileBytes(file), "[R0001GIS]\r\nV=" + std::string(v) + "\r\n\r\n") << name.size();
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "proj"))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (name == longest) {
      EXPECT_EQ(names, std::vector<std::string>{longest});
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{shorter, shorter + "~"}));
      EXPECT_EQ(FileBytes(file + "~"), "[R0001GIS]\r\nV=1\r\n\r\n");
    }
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(file + "~", ec);
  }
}

TEST_F(GisIniTest, AFailedSaveIsRaisedAndKeepsTheChanges) {
  TGIS_Ini ini(nullptr, (dir_ / "gone" / "layer.shp.ini").string());
  ini.WriteValue("K", "v");
  EXPECT_THROW(ini.Save(), EInOutError);
  EXPECT_TRUE(ini.Modified);
  fs::create_directories(dir_ / "gone");
  ini.Save();
  EXPECT_FALSE(ini.Modified);
  EXPECT_EQ(FileBytes(dir_ / "gone" / "layer.shp.ini"), "[R0001GIS Layer]\r\nK=v\r\n\r\n");
}

namespace {

using orvane_test::ReadOnlyFilesRefused;

// Every entry of a folder by name: a link's text, a file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) entries[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) entries[name] = FileBytes(e.path());
    else entries[name] = "folder";
  }
  return entries;
}

}  // namespace

// A save the file's read-only mark refuses writes nothing at all: not the
// file, and no backup of it either, whether it is named directly or through
// a link into another folder. The refusal names the file, and the changes
// stay for a save elsewhere.
TEST_F(GisIniTest, ASaveRefusedForAReadOnlyFileWritesNoBackup) {
  const ReadOnlyFilesRefused asTheSystemWould;
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "through a link into another folder" : "named directly");
    for (const char* folder : {"proj", "shared"}) {
      fs::remove_all(dir_ / folder);
      fs::create_directories(dir_ / folder);
    }
    const std::string file = Project("[R0001GIS]\r\nV=0\r\n");
    const std::string real = linked ? (dir_ / "shared" / "map.gpr").string() : file;
    if (linked) {
      fs::rename(file, real);
      fs::create_symlink("../shared/map.gpr", file);
    }
    fs::permissions(real, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto projBefore = Snapshot(dir_ / "proj");
    const auto sharedBefore = Snapshot(dir_ / "shared");
    TGIS_IniProject project(nullptr, file);
    project.WriteValue("V", "1");
    std::string said = "not refused";
    try {
      project.Save();
    } catch (const EReadOnlyFile& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "Cannot write \"" + file + "\": the file is read-only");
    EXPECT_TRUE(project.Modified);
    EXPECT_EQ(Snapshot(dir_ / "proj"), projBefore);
    EXPECT_EQ(Snapshot(dir_ / "shared"), sharedBefore);
  }
}

// A team's project in a folder whose sticky bit lets only a file's owner
// (or the folder's) replace it, saved by another member of the team: the
// save is refused before its backup is written, in words that say so and
// name the project's owner; nothing in the folder changes.
TEST(GisIniBackup, AnotherUsersProjectInAStickyFolderIsRefusedBeforeItsBackup) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs two other users";
  constexpr gid_t kTeam = 12345;
  orvane_test::TempDir dir("gisini_sticky");
  const std::string folder = dir / "team";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 03770), 0);
  const std::string file = folder + "/nc.gpr";
  WriteFile(file, "[R0001GIS]\r\nV=0\r\n");
  ASSERT_EQ(::chown(file.c_str(), orvane_test::kOtherUser, kTeam), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  const auto before = Snapshot(folder);
  const auto save = [&] {
    TGIS_IniProject project(nullptr, file);
    project.WriteValue("V", "1");
    try {
      project.Save();
    } catch (const EWriteRefused& e) {
      return std::string(e.what()) + (project.Modified ? "|kept" : "|not kept");
    }
    return std::string("saved");
  };
  EXPECT_EQ(orvane_test::AsUser(save, 65533, 65533, {kTeam}).value_or("did not run"),
            "Cannot write \"" + file + "\": it belongs to \"nobody\", and its folder \"" + folder +
                "\" has the sticky bit, which lets only the owner of a file there (or of the folder) replace or "
                "remove it|kept");
  EXPECT_EQ(Snapshot(folder), before);
}

// A project reached through a link into another folder is saved where the
// link leads, the link staying a link, and its backup is kept beside the
// file it is the backup of, not beside the link.
TEST_F(GisIniTest, ASaveThroughALinkKeepsTheBackupBesideTheLinkedFile) {
  const std::string real = (dir_ / "shared" / "map.gpr").string();
  WriteFile(real, "[R0001GIS]\r\nV=0\r\n");
  const std::string file = InProj("map.gpr");
  fs::create_symlink("../shared/map.gpr", file);
  TGIS_IniProject project(nullptr, file);
  project.WriteValue("V", "1");
  project.Save();
  EXPECT_EQ(FileBytes(real), "[R0001GIS]\r\nV=1\r\n\r\n");
  EXPECT_EQ(FileBytes(real + "~"), "[R0001GIS]\r\nV=0\r\n");
  EXPECT_EQ(Snapshot(dir_ / "proj"),
            (std::map<std::string, std::string>{{"data", "folder"}, {"map.gpr", "-> ../shared/map.gpr"}}));
  EXPECT_EQ(Snapshot(dir_ / "shared").size(), 2u);
}

// A configuration saved in a folder others may write, where another user
// has put a link at the name of its backup ("~"), to a file of the saving
// user's or to a name where nothing is: the backup is never made through the
// link. The file the link points at stays byte for byte, mode and owner,
// nothing is made where the link to nowhere points, and the save either
// keeps its backup in the link's place, as private as the file it copies,
// or, where the link is not the saver's to take away, leaves it and saves
// the file without a backup, saying so. The folder is the other user's (the
// superuser saves in it), or one everybody may write with the sticky bit,
// where the saver (another user) may not take the other user's link away.
TEST(GisIniBackup, ALinkPutAtTheBackupsNameIsNeverWrittenThrough) {
  const struct {
    const char* what;
    bool sticky;
    bool nowhere;
  } cases[] = {
      {"the other user's folder, a link to a file of the saver's", false, false},
      {"the other user's folder, a link that leads nowhere", false, true},
      {"a shared folder with the sticky bit, a link to a file of the saver's", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sticky && !orvane_test::Superuser()) continue;  // needs a saver other than the link's owner
    orvane_test::TempDir dir("gisini_backup");
    const orvane_test::PlantedLinks links(dir);
    // The saver: the superuser in the other user's folder, else a user of
    // its own (neither the folder's owner nor the link's) in a sticky one.
    const uid_t saver = c.sticky ? 4242 : ::geteuid();
    std::string folder = links.Folder();
    if (c.sticky) {
      folder = dir / "sticky";
      fs::create_directories(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
      ASSERT_EQ(::chown((dir / "mine").c_str(), saver, saver), 0);
      ASSERT_EQ(::chown(links.Precious().c_str(), saver, saver), 0);
    }
    const std::string file = folder + "/roads.shp.ini";
    WriteFile(file, "[R0001GIS Layer]\r\nV=0\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    if (orvane_test::Superuser()) {
      ASSERT_EQ(::chown(file.c_str(), saver, 100), 0);
    }
    const std::string backup = file + "~";
    const std::string target = c.nowhere ? links.Nowhere() : links.Precious();
    const auto plant = [&] { return ::symlink(target.c_str(), backup.c_str()) == 0 ? "planted" : "not planted"; };
    if (orvane_test::Superuser()) {
      ASSERT_EQ(orvane_test::AsUser(plant).value_or(""), "planted");
    } else {
      ASSERT_EQ(std::string(plant()), "planted");
    }
    const std::string precious = orvane_test::PlantedLinks::Fingerprint(links.Precious());

    const auto save = [&] {
      TGIS_Ini ini(nullptr, file);
      ini.Section = "R0001GIS Layer";
      ini.WriteValue("V", "1");
      try {
        ini.Save();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      return "saved" + (ini.BackupNotKept.empty() ? std::string() : ", but " + ini.BackupNotKept);
    };
    const std::string said = c.sticky ? orvane_test::AsUser(save, saver, saver).value_or("did not run") : save();

    EXPECT_EQ(orvane_test::PlantedLinks::Fingerprint(links.Precious()), precious);
    if (!c.sticky) {
      EXPECT_EQ(links.Untouched(), "");
    }
    EXPECT_EQ(FileBytes(file), "[R0001GIS Layer]\r\nV=1\r\n\r\n");
    if (said == "saved") {
      EXPECT_FALSE(fs::is_symlink(backup));
      EXPECT_EQ(FileBytes(backup), "[R0001GIS Layer]\r\nV=0\r\n");
      EXPECT_EQ(orvane_test::OwnershipOf(backup), orvane_test::OwnershipOf(file));
    } else {
      EXPECT_EQ(said, "saved, but \"" + backup + "\" belongs to " + UserNameWords(orvane_test::kOtherUser) +
                          " and stands at the name of the backup of \"" + file +
                          "\", whose old file was not kept: it was left alone.");
      EXPECT_EQ(fs::read_symlink(backup).string(), target);
    }
  }
}

// A configuration of the superuser's (0600) in a folder others may write
// without the sticky bit: once the save has followed its links, another
// user renames it away and puts at its name a link to a file of their own
// (0666). The backup is a copy of the configuration or none: it never
// holds their file's bytes, nor takes its owner and bits, and their file
// stays as it was.
namespace {
std::function<void()> stepAtAccessCheck;
int StepAtAccessCheck(const std::string&) {
  if (stepAtAccessCheck) std::exchange(stepAtAccessCheck, nullptr)();
  return 0;
}
}  // namespace

TEST(GisIniBackup, TheBackupCopiesTheFileItsLinksLedToNeverALinkPutThereSince) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  orvane_test::TempDir dir("gisini_swapped");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir / "shared";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string file = folder + "/roads.shp.ini";
  WriteFile(file, "[R0001GIS Layer]\r\nV=0\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  const std::string theirs = folder + "/theirs.txt";
  std::string stepped = "never came";
  stepAtAccessCheck = [&] {
    stepped = orvane_test::AsUser([&] {
                return orvane_test::TempDir::WriteAt(theirs, "their own file\n") && ::chmod(theirs.c_str(), 0666) == 0 &&
                               std::rename(file.c_str(), (folder + "/.away").c_str()) == 0 &&
                               ::symlink(theirs.c_str(), file.c_str()) == 0
                           ? "swapped"
                           : "not swapped";
              }).value_or("no other user");
  };
  const TFileWriteAccessHook before = SetFileWriteAccessHook(&StepAtAccessCheck);
  std::string said = "saved";
  try {
    TGIS_Ini ini(nullptr, file);
    ini.Section = "R0001GIS Layer";
    ini.WriteValue("V", "1");
    ini.Save();
  } catch (const std::exception& e) {
    said = e.what();
  }
  SetFileWriteAccessHook(before);
  stepAtAccessCheck = nullptr;
  ASSERT_EQ(stepped, "swapped");
  const std::string backup = file + "~";
  if (fs::exists(backup)) {
    EXPECT_EQ(FileBytes(backup), "[R0001GIS Layer]\r\nV=0\r\n") << said;
    EXPECT_EQ(orvane_test::OwnershipLike(0600, ::geteuid(), ::getegid()), orvane_test::OwnershipOf(backup));
  }
  EXPECT_EQ(FileBytes(theirs), "their own file\n") << said;
  EXPECT_EQ(orvane_test::OwnershipOf(theirs),
            orvane_test::OwnershipLike(0666, orvane_test::kOtherUser, orvane_test::kOtherGroup));
}

// What stands at a project's backup name and is no backup of the saver's
// (a third user's file in a shared folder with the sticky bit, a folder) is
// never taken away: it stays as it was, and the project is saved without a
// backup, the save saying in words naming it and its owner that the old
// project was not kept.
TEST(GisIniBackup, AnotherUsersFileOrAFolderAtTheBackupsNameIsLeftAlone) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  constexpr uid_t kThirdUser = 65533;
  const struct {
    const char* what;
    bool folder;
    const char* stands;
  } cases[] = {{"a third user's file", false, " and stands"}, {"a folder", true, " and is a folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvane_test::TempDir dir("gisini_backup");
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string file = dir / "p.gpr";
    WriteFile(file, "[R0001GIS]\r\nV=0\r\n");
    const std::string backup = file + "~";
    if (c.folder) {
      ASSERT_EQ(::mkdir(backup.c_str(), 0755), 0);
    } else {
      ASSERT_EQ(orvane_test::AsUser([&] { return orvane_test::TempDir::WriteAt(backup, "theirs") ? "put" : "no"; },
                                    kThirdUser, kThirdUser)
                    .value_or(""),
                "put");
    }
    const std::string before = orvane_test::OwnershipOf(backup);
    TGIS_IniProject project(nullptr, file);
    project.WriteValue("V", "1");
    std::string said = "saved";
    try {
      project.Save();
    } catch (const EWriteRefused& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "saved");
    EXPECT_EQ(project.BackupNotKept, "\"" + backup + "\" belongs to " + UserNameWords(c.folder ? 0 : kThirdUser) +
                                         c.stands + " at the name of the backup of \"" + file +
                                         "\", whose old file was not kept: it was left alone.");
    EXPECT_EQ(FileBytes(file), "[R0001GIS]\r\nV=1\r\n\r\n");
    EXPECT_EQ(orvane_test::OwnershipOf(backup), before);
    if (!c.folder) {
      EXPECT_EQ(FileBytes(backup), "theirs");
    }
  }
}

// A third user's file or link put at the backup's name at the very moment
// the backup takes it, once the save found the name free: it stays as it
// is (a link not followed, the file it leads to untouched), and the project
// is saved without its backup and says the old file was not kept.
TEST(GisIniBackup, WhatIsPutAtTheBackupsNameAsTheBackupTakesItStays) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user";
  constexpr uid_t kThirdUser = 65533;
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    orvane_test::TempDir dir("gisini_backup_race");
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string file = dir / "p.gpr";
    const std::string precious = dir / "precious.txt";
    WriteFile(file, "[R0001GIS]\r\nV=0\r\n");
    WriteFile(precious, "the user's own");
    const std::string backup = file + "~";
    std::string put = "never came";
    TGIS_IniProject project(nullptr, file);
    project.WriteValue("V", "1");
    std::string said = "saved";
    {
      const orvane_test::StepAtChange step(TFileChange::Rename, "p.gpr~", [&] {
        put = orvane_test::AsUser(
                  [&] {
                    const bool done = link ? ::symlink(precious.c_str(), backup.c_str()) == 0
                                           : orvane_test::TempDir::WriteAt(backup, "theirs");
                    return done ? "put" : "not put";
                  },
                  kThirdUser, kThirdUser)
                  .value_or("");
        return 0;
      });
      try {
        project.Save();
      } catch (const EInOutError& e) {
        said = e.what();
      }
    }
    ASSERT_EQ(put, "put");
    EXPECT_EQ(said, "saved");
    EXPECT_EQ(FileBytes(file), "[R0001GIS]\r\nV=1\r\n\r\n");
    EXPECT_EQ(project.BackupNotKept, "\"" + backup + "\" belongs to " + UserNameWords(kThirdUser) +
                                         " and stands at the name of the backup of \"" + file +
                                         "\", whose old file was not kept: it was left alone.");
    struct stat st {};
    ASSERT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kThirdUser);
    if (link) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(FileBytes(precious), "the user's own");
    } else {
      EXPECT_EQ(FileBytes(backup), "theirs");
    }
  }
}

// A project saved through a folder on its way that another user swaps for
// a link to the saver's private folder after the save walked the way: at
// the making of the backup, and at the making of the project itself. The
// private folder stays as it was; the save writes the project and its
// backup into the folder it walked, or is refused in words.
TEST(GisIniBackup, AFolderOnTheWaySwappedForALinkAfterTheWalkIsNeverWrittenThrough) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  for (const char* made : {"p.gpr~", "p.gpr"}) {
    SCOPED_TRACE(std::string("swapped at the making of ") + made);
    orvane_test::TempDir dir("gisini_swapped_way");
    orvane_test::FolderSwappedOnTheWay way(dir);
    ASSERT_TRUE(way.Ready());
    const std::string old = "[R0001GIS]\r\nV=0\r\n";
    WriteFile(dir / "old.gpr", old);
    way.Put(dir / "old.gpr", "maps/p.gpr");
    const std::string chosen = way.Chosen("maps/p.gpr");
    std::string swapped = "never came";
    std::string said = "saved";
    {
      const orvane_test::StepAtChange step(TFileChange::Create, made, [&] {
        swapped = way.SwapIn();
        return 0;
      });
      TGIS_IniProject project(nullptr, chosen);
      project.WriteValue("V", "1");
      try {
        project.Save();
      } catch (const std::exception& e) {
        said = e.what();
      }
    }
    ASSERT_EQ(swapped, "swapped");
    EXPECT_EQ(way.Untouched(), "");
    if (said == "saved") {
      EXPECT_EQ(FileBytes(way.Judged("maps/p.gpr")), "[R0001GIS]\r\nV=1\r\n\r\n");
      EXPECT_EQ(FileBytes(way.Judged("maps/p.gpr~")), old);
    } else {
      EXPECT_EQ(said.rfind("Cannot write \"" + chosen + "\": ", 0), 0u) << said;
    }
  }
}

namespace {

// Two analysts of one team, and the folders they share: the team's own
// (the team's group, 2770) and one everybody may write, with the sticky
// bit (1777).
constexpr uid_t kAnalystA = orvane_test::kOtherUser;
constexpr uid_t kAnalystB = 65533;
constexpr gid_t kTeam = 12345;

// Runs work as an analyst, a member of the team, in a child process.
std::string AsAnalyst(uid_t analyst, const std::function<std::string()>& work) {
  return orvane_test::AsUser(work, analyst, kTeam, {kTeam}).value_or("did not run");
}

// A project (or a layer configuration) at file saved with V=value: "saved",
// with ", but " and the words of a backup not kept, or the refusal's words.
std::string SaveWithValue(const std::string& file, bool project, const std::string& value) {
  std::unique_ptr<TGIS_Ini> ini;
  if (project) ini = std::make_unique<TGIS_IniProject>(nullptr, file);
  else ini = std::make_unique<TGIS_Ini>(nullptr, file);
  ini->WriteValue("V", value);
  try {
    ini->Save();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "saved" + (ini->BackupNotKept.empty() ? std::string() : ", but " + ini->BackupNotKept);
}

std::string Saved(bool project, const std::string& value) {
  return std::string(project ? "[R0001GIS]" : "[R0001GIS Layer]") + "\r\nV=" + value + "\r\n\r\n";
}

}  // namespace

// A save refused once its backup is written (in a folder with the sticky
// bit, another analyst's group-writable project or layer configuration,
// which only its owner may replace; a full disk at the file's own write)
// leaves nothing of its own: no backup, the folder as it was. The owner's
// next save keeps its backup and says nothing of one not kept.
TEST(GisIniBackup, ARefusedSaveLeavesNoBackupOfItsOwn) {
  const struct {
    const char* what;
    bool project;
    bool sticky;  // else a full disk at the file's own write, as the running user
  } cases[] = {
      {"another analyst's project in a sticky folder", true, true},
      {"another analyst's layer configuration in a sticky folder", false, true},
      {"a full disk at the project's own write", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sticky && !orvane_test::Superuser()) continue;  // needs two other users
    orvane_test::TempDir dir("gisini_refused");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "shared";
    fs::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.sticky ? 01777 : 0755), 0);
    const std::string file = folder + (c.project ? "/p.gpr" : "/nc.shp.ini");
    const auto owners = [&](const std::function<std::string()>& work) {
      return c.sticky ? AsAnalyst(kAnalystA, work) : work();
    };
    ASSERT_EQ(owners([&] {
                return orvane_test::TempDir::WriteAt(file, Saved(c.project, "0")) && ::chmod(file.c_str(), 0664) == 0
                           ? "put"
                           : "not put";
              }),
              "put");
    const auto before = orvane_test::Snapshot(folder);
    std::string said;
    if (c.sticky) {
      said = AsAnalyst(kAnalystB, [&] { return SaveWithValue(file, c.project, "1"); });
    } else {
      const orvane_test::StepAtChange full(TFileChange::Rename, NameOfPath(file), [] { return ENOSPC; });
      said = SaveWithValue(file, c.project, "1");
    }
    EXPECT_EQ(said.rfind("Cannot ", 0), 0u) << said;
    EXPECT_NE(said.find("\"" + file + "\""), std::string::npos) << said;
    EXPECT_EQ(orvane_test::Snapshot(folder), before);
    EXPECT_EQ(owners([&] { return SaveWithValue(file, c.project, "2"); }), "saved");
    EXPECT_EQ(FileBytes(file + "~"), Saved(c.project, "0"));
  }
}

// In the team's folder (2770) a project's backup is replaced where a
// layer's backup would be: the other analyst's backup of the project they
// saved last (their file now) goes, and the save keeps the project it
// replaced in its place; the other analyst's file at the backup's name of
// one's own project is not the saver's to take away: it stays, and the
// save says the old project was not kept.
TEST(GisIniBackup, ABackupIsReplacedWhereALayersBackupWouldBe) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs two other users";
  const struct {
    const char* what;
    bool otherSavedLast;  // else the other analyst put a file of theirs at the backup's name
  } cases[] = {
      {"the other analyst saved the project last", true},
      {"the other analyst's file at the backup's name of one's own project", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvane_test::TempDir dir("gisini_team");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "team";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    const std::string file = folder + "/p.gpr";
    const std::string backup = file + "~";
    ASSERT_EQ(AsAnalyst(kAnalystA,
                        [&] {
                          return orvane_test::TempDir::WriteAt(file, Saved(true, "0")) &&
                                         ::chmod(file.c_str(), 0664) == 0
                                     ? "put"
                                     : "not put";
                        }),
              "put");
    ASSERT_EQ(AsAnalyst(kAnalystB,
                        [&] {
                          if (c.otherSavedLast) return SaveWithValue(file, true, "1");
                          return std::string(orvane_test::TempDir::WriteAt(backup, "theirs") ? "saved" : "not put");
                        }),
              "saved");
    const std::string said = AsAnalyst(kAnalystA, [&] { return SaveWithValue(file, true, "2"); });
    EXPECT_EQ(FileBytes(file), Saved(true, "2"));
    if (c.otherSavedLast) {
      EXPECT_EQ(said, "saved");
      EXPECT_EQ(FileBytes(backup), Saved(true, "1"));
    } else {
      EXPECT_EQ(said, "saved, but \"" + backup + "\" belongs to " + UserNameWords(kAnalystB) +
                          " and stands at the name of the backup of \"" + file +
                          "\", whose old file was not kept: it was left alone.");
      EXPECT_EQ(FileBytes(backup), "theirs");
    }
  }
}

// Symbols are stored by name: file symbols relative to the configuration file,
// others as they are; the empty value is no symbol, "nil" keeps the current one.
TEST_F(GisIniTest, SymbolsByNameAndPath) {
  fs::create_directories(dir_ / "proj" / "symbols");
  WriteFile(InProj("symbols/star.bmp"), "picture");
  const auto picture = [](const std::string& key, const std::string& path) -> std::unique_ptr<TGIS_SymbolAbstract> {
    if (!fs::exists(path)) throw EGIS_Exception(GIS_RS_ERR_FILEREAD, path, 2);  // as a picture kind does
    return std::make_unique<FakeSymbol>(key, true);
  };
  const auto font = [](const std::string& key, const std::string&) -> std::unique_ptr<TGIS_SymbolAbstract> {
    return std::make_unique<FakeSymbol>(key, false);
  };
  const auto oldPicture = TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::Picture, picture);
  const auto oldFont = TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::Font, font);

  TGIS_Ini ini(nullptr, Project("[R0001GIS Layer]\r\n"
                                "Marker.Symbol=symbols\\\\star.bmp\r\n"
                                "Line.Symbol=Arial:65\r\n"
                                "Empty.Symbol=\r\n"
                                "Nil.Symbol=nil\r\n"
                                "Missing.Symbol=symbols\\\\none.bmp\r\n",
                                "points.shp.ini"));
  FakeSymbol current("Current:1", false);
  TGIS_SymbolAbstract* star = ini.ReadSymbol("Marker.Symbol", &current);
  ASSERT_NE(star, nullptr);
  EXPECT_TRUE(star->FileBased());
  EXPECT_EQ(star, GisSymbolList().FindOrCreate(InProj("symbols/star.bmp")));
  TGIS_SymbolAbstract* arial = ini.ReadSymbol("Line.Symbol", &current);
  ASSERT_NE(arial, nullptr);
  EXPECT_EQ(arial->Name(), "Arial:65");
  EXPECT_EQ(ini.ReadSymbol("Empty.Symbol", &current), nullptr);
  EXPECT_EQ(ini.ReadSymbol("Nil.Symbol", &current), &current);
  EXPECT_EQ(ini.ReadSymbol("Absent.Symbol", &current), &current);
  EXPECT_EQ(ini.ReadSymbol("Missing.Symbol", &current), nullptr);

  ini.WriteSymbol("Line.Symbol", arial);
  EXPECT_EQ(ini.ReadValue("Line.Symbol"), "Arial:65");
  ini.WriteSymbol("Empty.Symbol", nullptr);
  EXPECT_EQ(ini.ReadValue("Empty.Symbol"), "");
  const FakeSymbol byPath(InProj("symbols/star.bmp"), true);
  ini.WriteSymbol("Marker.Symbol", &byPath);
  EXPECT_EQ(ini.ReadValue("Marker.Symbol"), "symbols/star.bmp");
  EXPECT_EQ(ini.ReadSymbol("Marker.Symbol", nullptr), star);
  const FakeSymbol pattern("<[10T\\5W]>", false);
  ini.WriteSymbol("Pattern", &pattern);
  EXPECT_EQ(ini.ReadValue("Pattern"), "<[10T\\\\5W]>");

  TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::Picture, oldPicture);
  TGIS_SymbolList::RegisterKind(TGIS_SymbolKind::Font, oldFont);
}
