// Opening and saving map projects with real shapefiles: what a saved project
// gives back when reopened, how layers that fail are reported, the viewer's
// keys, relative and full layer paths, and the process's current folder,
// which loading never changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/FileOwners.h"
#include "common/FolderSwappedOnTheWay.h"
#include "common/LinkOnTheWay.h"
#include "common/ListedTeam.h"
#include "common/QuietLayer.h"
#include "common/Shell.h"
#include "common/StepAtChange.h"
#include "common/TempDir.h"
#include "Dialogs.h"
#include "FormTestUtil.h"
#include "GisControlAttributes.h"
#include "GisIni.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisProjections.h"
#include "GisRegistredLayers.h"
#include "GisResource.h"
#include "GisShape.h"
#include "GisViewer.h"

namespace {

using orvane_test::FileValue;

namespace fs = std::filesystem;

constexpr TGIS_Extent kSidsExtent{-84.3238525390625, 33.88199234008789, -75.45697784423828, 36.58964920043945};
constexpr TGIS_Extent kStormsExtent{-102.2, 8.3, 0.0, 59.5};

// Copies a shapefile of the fixtures (main, index and attribute files) into Folder.
void CopyShapefile(const std::string& name, const std::string& folder) {
  fs::create_directories(folder);
  for (const char* ext : {".shp", ".shx", ".dbf"})
    fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/" + name + ext, folder + "/" + name + ext,
                  fs::copy_options::overwrite_existing);
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

// Changes the current folder for one test and restores it.
class FolderScope {
 public:
  explicit FolderScope(const std::string& folder) : previous_(CurrentFolder()) { fs::current_path(folder); }
  ~FolderScope() { fs::current_path(previous_); }
  FolderScope(const FolderScope&) = delete;
  FolderScope& operator=(const FolderScope&) = delete;

 private:
  std::string previous_;
};

TGIS_LayerAbstract* NewLayer(const std::string& path) {
  TGIS_LayerAbstract* layer = CreateLayerForFile("", path);
  if (layer == nullptr) throw std::runtime_error("no layer kind for " + path);
  return layer;
}

void ExpectExtentNear(const TGIS_Extent& a, const TGIS_Extent& b, double tolerance) {
  EXPECT_NEAR(a.XMin, b.XMin, tolerance);
  EXPECT_NEAR(a.YMin, b.YMin, tolerance);
  EXPECT_NEAR(a.XMax, b.XMax, tolerance);
  EXPECT_NEAR(a.YMax, b.YMax, tolerance);
}

std::vector<std::string> LayerNames(const TGIS_Viewer& v) {
  std::vector<std::string> names;
  for (TGIS_LayerAbstract* layer : v.Layers()) names.push_back(layer->Name());
  return names;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The map of two layers the round-trip tests save: the counties of North
// Carolina under the storm tracks, styled, in UTM zone 17, zoomed in.
void BuildMap(TGIS_Viewer& v, const std::string& data) {
  v.SetClientSize(400, 300);
  v.Add(NewLayer(data + "/sids.shp"));
  v.Add(NewLayer(data + "/storms2d.shp"));
  TGIS_ParamsSectionVector* counties = v.Get("sids")->GetParams();
  counties->GetArea()->SetColor(0x00C0FF);
  counties->GetArea()->SetOutlineColor(0x404040);
  counties->GetArea()->SetOutlineWidth(2);
  v.Get("storms2d")->GetParams()->GetLine()->SetColor(0xFF0000);
  std::unique_ptr<TGIS_ProjectionAbstract> utm = GisProjectionList().FindByCode("UTM")->Clone();
  TGIS_ProjectionParameters p = utm->Parameters();
  p.Zone = 17;
  utm->SetParameters(p);
  v.SetProjection(utm.release());
  v.Units.SetType(gisUnitsTypeMeter);
  v.SetColor(0xE0F0F0);
  v.FullExtent();
  v.SetVisibleExtent(GisMakeExtent(-84, 34, -76, 36.5));
}

TEST(ViewerProject, ASavedProjectReopensWithItsLayersStylingExtentAndProjection) {
  orvane_test::TempDir dir("viewer_project_roundtrip");
  CopyShapefile("sids", dir / "data");
  CopyShapefile("storms2d", dir / "data");
  TGIS_Viewer v;
  BuildMap(v, dir / "data");
  const TGIS_Extent visible = v.GetVisibleExtent();
  v.SaveProjectAs(dir / "map.gpr", true);
  EXPECT_EQ(v.ProjectPath, dir / "map.gpr");
  EXPECT_FALSE(v.GetLayersChanged());
  const std::string file = dir / "map.gpr";
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Path"), "data/sids.shp");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer2", "Path"), "data/storms2d.shp");
  EXPECT_EQ(FileValue(file, "R0001GIS Layer1", "Area.Color"), "$C0FF");
  EXPECT_EQ(FileValue(file, "R0001GIS", "Projection.Code"), "UTM");
  EXPECT_EQ(FileValue(file, "R0001GIS", "Projection.Zone"), "17");

  TGIS_Viewer w;
  w.SetClientSize(400, 300);
  w.Open(file, true);
  EXPECT_EQ(LayerNames(w), (std::vector<std::string>{"sids", "storms2d"}));
  EXPECT_EQ(w.ProjectPath, file);
  EXPECT_FALSE(w.GetLayersChanged());
  const TGIS_ParamsArea* area = w.Get("sids")->GetParams()->GetArea();
  EXPECT_EQ(area->Color(), 0x00C0FFu);
  EXPECT_EQ(area->OutlineColor(), 0x404040u);
  EXPECT_EQ(area->OutlineWidth(), 2);
  EXPECT_EQ(w.Get("storms2d")->GetParams()->GetLine()->Color(), 0xFF0000u);
  EXPECT_EQ(w.GetColor(), 0xE0F0F0u);
  ExpectExtentNear(w.Extent, GisExtentUnion(kSidsExtent, kStormsExtent), 1e-9);
  ExpectExtentNear(w.GetVisibleExtent(), visible, 1e-6);
  ASSERT_NE(w.GetProjection(), nullptr);
  EXPECT_EQ(w.GetProjection()->GetCode(), "UTM");
  EXPECT_EQ(w.GetProjection()->Parameters().Zone, 17);
  EXPECT_EQ(w.Units.UnitsType(), gisUnitsTypeMeter);

  // Saved again unchanged, the file says the same.
  const std::string before = orvane_test::ReadFileBytes(file);
  w.SaveProject(true);
  EXPECT_EQ(orvane_test::ReadFileBytes(file), before);
  EXPECT_EQ(orvane_test::ReadFileBytes(file + "~"), before);
}

TEST(ViewerProject, APlainIniReaderSeesTheViewersKeysInOrder) {
  if (orvane_test::RunCommand("/usr/bin/python3 -c 'import configparser; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3 is missing";
  orvane_test::TempDir dir("viewer_project_configparser");
  CopyShapefile("sids", dir / "data");
  CopyShapefile("storms2d", dir / "data");
  TGIS_Viewer v;
  BuildMap(v, dir / "data");
  v.SaveProjectAs(dir / "map.gpr", true);

  const std::string script =
      "import configparser,sys\n"
      "c = configparser.ConfigParser(strict=False, interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='utf-8')\n"
      "print(','.join(c.sections()))\n"
      "print(','.join(k for k in c['R0001GIS'] if not k.startswith(('Ellipsoid.', 'Datum.', 'Projection.'))))\n"
      "print(c['R0001GIS']['BackgroundColor'], c['R0001GIS']['Projection.Code'], c['R0001GIS']['Datum.Code'])\n"
      "print(c['R0001GIS Layer1']['Name'], c['R0001GIS Layer1']['Path'], c['R0001GIS Layer1']['Area.Color'])\n";
  dir.Write("read.py", script);
  std::istringstream out(
      orvane_test::RunCommand("/usr/bin/python3 " + orvane_test::Quote(dir / "read.py") + " " +
                              orvane_test::Quote(dir / "map.gpr")));
  std::string sections, mainKeys, mainValues, layerValues;
  std::getline(out, sections);
  std::getline(out, mainKeys);
  std::getline(out, mainValues);
  std::getline(out, layerValues);
  EXPECT_EQ(sections, "R0001GIS,R0001GIS Layer1,R0001GIS Layer2");
  EXPECT_EQ(mainKeys,
            "BackgroundColor,IncrementalPaint,CodePage,OutCodePage,VisibleExtent.XMin,VisibleExtent.XMax,"
            "VisibleExtent.YMin,VisibleExtent.YMax,Units");
  EXPECT_EQ(mainValues, "$E0F0F0 UTM WGE");
  EXPECT_EQ(layerValues, "sids data/sids.shp $C0FF");

  // The ellipsoid and datum keys come before the projection's, all between
  // the visible extent and the units.
  IniFile ini;
  ini.LoadFromFile(dir / "map.gpr");
  std::vector<std::string> order;
  for (const std::string& line : ini.SectionLines("R0001GIS")) {
    const std::string key = line.substr(0, line.find('='));
    const std::string group = key.substr(0, key.find('.'));
    if (order.empty() || order.back() != group) order.push_back(group);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"BackgroundColor", "IncrementalPaint", "CodePage", "OutCodePage",
                                             "VisibleExtent", "Ellipsoid", "Datum", "Projection", "Units"}));
}

// A project of three layer sections in a folder of its own, the second one
// naming Middle.
std::string WriteThreeLayerProject(const orvane_test::TempDir& dir, const std::string& middle,
                                   const std::string& mainKeys = "") {
  CopyShapefile("sids", dir / "data");
  CopyShapefile("storms2d", dir / "data");
  return dir.Write("map.gpr",
                   "[R0001GIS]\r\n" + mainKeys +
                       "\r\n"
                       "[R0001GIS Layer1]\r\nName=counties\r\nPath=data/sids.shp\r\n\r\n"
                       "[R0001GIS Layer2]\r\n" +
                       middle +
                       "\r\n"
                       "[R0001GIS Layer3]\r\nName=storms\r\nPath=data/storms2d.shp\r\n");
}

TEST(ViewerProject, LayersThatFailAreListedInOneErrorAfterTheStoredExtentIsApplied) {
  struct Case {
    const char* what;
    std::string middle;
    std::string expectedLine;  // part of the one line of the failed layer
  };
  const std::vector<Case> cases = {
      {"a missing file", "Name=roads\r\nPath=data/roads.shp\r\n", "roads.shp"},
      {"a duplicate name", "Name=Counties\r\nPath=data/storms2d.shp\r\n", "0080 Layer \"Counties\" already exist"},
      // A section whose projection cannot be read: the layer opened, but is
      // not kept, and the full extent does not count it.
      {"bad projection keys", "Name=tracks\r\nPath=data/storms2d.shp\r\nProjection.Code=UTM\r\nProjection.Datum=NOPE\r\n",
       "0003 Ini params are incorrect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvane_test::TempDir dir("viewer_project_failures");
    const std::string project = WriteThreeLayerProject(dir, c.middle,
                                                       "VisibleExtent.XMin=-82\r\nVisibleExtent.XMax=-78\r\n"
                                                       "VisibleExtent.YMin=34\r\nVisibleExtent.YMax=36\r\n");
    TGIS_Viewer v;
    v.SetClientSize(400, 400);
    try {
      v.Open(project, true);
      ADD_FAILURE() << "no error";
    } catch (const EGIS_Exception& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.Number, 8);
      const std::string head = "0083 Layer(s) can not be opened: \r\n";
      ASSERT_EQ(message.substr(0, head.size()), head) << message;
      const std::string line = message.substr(head.size());
      EXPECT_EQ(line.find('\n'), std::string::npos) << message;
      EXPECT_NE(line.find(c.expectedLine), std::string::npos) << message;
    }
    EXPECT_EQ(LayerNames(v), (std::vector<std::string>{"counties", "storms"}));
    EXPECT_EQ(v.ProjectPath, project);
    EXPECT_FALSE(v.GetLayersChanged());
    ExpectExtentNear(v.Extent, GisExtentUnion(kSidsExtent, kStormsExtent), 1e-9);
    // The stored visible extent (square, as the window) was applied.
    ExpectExtentNear(v.GetVisibleExtent(), GisMakeExtent(-82, 33, -78, 37), 1e-6);
  }
}

TEST(ViewerProject, AMainSectionThatCannotBeReadOpensNothing) {
  orvane_test::TempDir dir("viewer_project_bad_main");
  CopyShapefile("sids", dir / "data");
  const std::string project =
      dir.Write("map.gpr",
                "[R0001GIS]\r\nProjection.Code=UTM\r\nProjection.Datum=NOPE\r\n\r\n"
                "[R0001GIS Layer1]\r\nPath=data/sids.shp\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  try {
    v.Open(project, true);
    ADD_FAILURE() << "no error";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(e.Number, 0);
    EXPECT_EQ(std::string(e.what()), "0003 Ini params are incorrect");
  }
  EXPECT_EQ(v.ProjectFile, nullptr);
  EXPECT_EQ(v.ProjectPath, "");
  EXPECT_EQ(v.LayerCount(), 0);
}

// A file named as a project that holds neither the main section nor a layer
// section is refused with the wrong-format error, and the map stays as it
// was; a main section alone, or a layer section alone, is a project.
TEST(ViewerProject, AFileThatHoldsNoProjectIsRefusedAndTheMapStays) {
  struct Case {
    const char* name;
    std::string text;
    bool project;
  };
  const std::vector<Case> cases = {
      {"random bytes", std::string("\x89\x01\xff\x00\x7fGIS\x00\x13\xfe\r\n\x02", 14), false},
      {"a text file renamed", "Dear analyst,\r\nthe counties are attached.\r\n", false},
      {"an INI file of another program", "[Settings]\r\nColor=1\r\n", false},
      {"an empty file", "", false},
      {"a main section without layers", "[R0001GIS]\r\nBackgroundColor=255\r\n", true},
      {"a layer section alone", "[r0001gis layer1]\r\nName=other\r\nPath=data/sids.shp\r\n", true},
  };
  orvane_test::TempDir dir("viewer_project_not_a_project");
  CopyShapefile("sids", dir / "data");
  const std::string before = dir.Write("before.gpr", "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=data/sids.shp\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("file.gpr", c.text);
    TGIS_Viewer v;
    v.SetClientSize(400, 300);
    v.Open(before, true);
    ASSERT_EQ(LayerNames(v), std::vector<std::string>{"counties"});
    if (c.project) {
      EXPECT_NO_THROW(v.Open(path, true));
      EXPECT_EQ(v.ProjectPath, path);
      continue;
    }
    try {
      v.Open(path, true);
      ADD_FAILURE() << "no error";
    } catch (const EGIS_Exception& e) {
      EXPECT_EQ(std::string(e.what()), "0034 File \"" + path + "\" has wrong format or was corrupted");
    }
    EXPECT_EQ(LayerNames(v), std::vector<std::string>{"counties"});
    EXPECT_EQ(v.ProjectPath, before);
    ASSERT_NE(v.ProjectFile, nullptr);
  }
}

TEST(ViewerProject, AddOfALayerWhoseSectionCannotBeReadLeavesItTheCallers) {
  orvane_test::TempDir dir("viewer_project_add_bad_section");
  CopyShapefile("sids", dir / "data");
  CopyShapefile("columbus", dir / "data");
  const std::string project = dir.Write(
      "map.gpr", "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=data/sids.shp\r\n\r\n"
                 "[R0001GIS Layer2]\r\nName=columbus\r\nPath=data/columbus.shp\r\n"
                 "Projection.Code=UTM\r\nProjection.Datum=NOPE\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  EXPECT_THROW(v.Open(project, true), EGIS_Exception);
  ASSERT_EQ(LayerNames(v), std::vector<std::string>{"counties"});
  std::unique_ptr<TGIS_LayerAbstract> columbus(NewLayer(dir / "data/columbus.shp"));
  EXPECT_THROW(v.Add(columbus.get()), EGIS_Exception);
  // As the application's Add Layer expects: not in the map, not drawn, not
  // counted in the full extent.
  EXPECT_EQ(LayerNames(v), std::vector<std::string>{"counties"});
  EXPECT_EQ(columbus->Viewer, nullptr);
  ExpectExtentNear(v.Extent, kSidsExtent, 1e-9);
}

TEST(ViewerProject, NotStrictSkipsAMissingFileSilently) {
  orvane_test::TempDir dir("viewer_project_not_strict");
  const std::string project = WriteThreeLayerProject(dir, "Name=roads\r\nPath=data/roads.shp\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, false);
  EXPECT_EQ(LayerNames(v), (std::vector<std::string>{"counties", "storms"}));
}

TEST(ViewerProject, WithoutStoredExtentAProjectOpensAtTheFullExtentWhateverTheCaseOfItsExtension) {
  for (const char* name : {"map.gpr", "MAP.GPR", "Map.Gpr"}) {
    SCOPED_TRACE(name);
    orvane_test::TempDir dir("viewer_project_full");
    CopyShapefile("sids", dir / "data");
    const std::string project = dir.Write(name, "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nPath=data/sids.shp\r\n");
    TGIS_Viewer v;
    v.SetClientSize(400, 300);
    v.Open(project, true);
    ASSERT_EQ(LayerNames(v), std::vector<std::string>{"sids"});
    ASSERT_NE(v.ProjectFile, nullptr);
    TGIS_Viewer reference;
    reference.SetClientSize(400, 300);
    reference.Add(NewLayer(dir / "data/sids.shp"));
    reference.FullExtent();
    EXPECT_NEAR(v.GetZoom(), reference.GetZoom(), reference.GetZoom() * 1e-12);
    ExpectExtentNear(v.GetVisibleExtent(), reference.GetVisibleExtent(), 1e-9);
  }
}

TEST(ViewerProject, AShapefileOpensAloneAtItsFullExtentWithoutAProject) {
  orvane_test::TempDir dir("viewer_project_shapefile");
  CopyShapefile("sids", dir / "data");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(dir / "data/sids.shp", true);
  EXPECT_EQ(LayerNames(v), std::vector<std::string>{"sids"});
  EXPECT_EQ(v.ProjectFile, nullptr);
  EXPECT_EQ(v.ProjectPath, "");
  EXPECT_FALSE(v.GetLayersChanged());
  ExpectExtentNear(v.Extent, kSidsExtent, 1e-9);
  EXPECT_DOUBLE_EQ(v.GetZoom(), v.GetFullExtentZoom());
  EXPECT_FALSE(fs::exists(dir / "data/sids.gpr"));

  // A file of a kind no layer reads leaves the viewer empty; a missing
  // shapefile passes its error on and leaves the viewer empty too.
  dir.Write("notes.txt", "x");
  v.Open(dir / "notes.txt", true);
  EXPECT_EQ(v.LayerCount(), 0);
  EXPECT_ANY_THROW(v.Open(dir / "data/none.shp", true));
  EXPECT_EQ(v.LayerCount(), 0);
}

TEST(ViewerProject, ACodePageWithoutOutCodePageIsSavedWithTheSystemCodePage) {
  orvane_test::TempDir dir("viewer_project_codepage");
  CopyShapefile("sids", dir / "data");
  const std::string project =
      dir.Write("map.gpr",
                "[R0001GIS]\r\nCodePage=1250\r\nIncrementalPaint=NO\r\nMapTitle=Counties\r\n\r\n"
                "[R0001GIS Layer1]\r\nPath=data/sids.shp\r\n\r\n[Notes]\r\nAuthor=census office\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  EXPECT_EQ(v.CodePage, 1250);
  EXPECT_FALSE(v.GetIncrementalPaint());
  EXPECT_EQ(v.GetOutCodePage(), GisSystemCodePage());
  v.SaveProject(true);
  EXPECT_EQ(FileValue(project, "R0001GIS", "CodePage"), "1250");
  EXPECT_EQ(FileValue(project, "R0001GIS", "OutCodePage"), "65001");
  EXPECT_EQ(GisSystemCodePage(), 65001);
  EXPECT_EQ(FileValue(project, "R0001GIS", "IncrementalPaint"), "NO");
  // Keys and sections the viewer does not know are kept.
  EXPECT_EQ(FileValue(project, "R0001GIS", "MapTitle"), "Counties");
  EXPECT_EQ(FileValue(project, "Notes", "Author"), "census office");
}

// A project that sets no CodePage leaves each layer to the code page its
// files declare (here a .cpg naming ISO-8859-1): the names reach the labels
// and the Information window's rows as UTF-8, and saving keeps the project
// from pinning a code page. An explicit CodePage still holds for every layer.
TEST(ViewerProject, WithoutCodePageLayersReadTheCodePageTheirFilesDeclare) {
  orvane_test::TempDir dir("viewer_project_file_codepage");
  fs::create_directories(dir / "data");
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
    fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/latin1_names" + ext,
                  dir / (std::string("data/latin1_names") + ext));
  const std::string layerSection = "[R0001GIS Layer1]\r\nPath=data/latin1_names.shp\r\n\r\n";
  const std::string project = dir.Write("map.gpr", "[R0001GIS]\r\nIncrementalPaint=NO\r\n\r\n" + layerSection);
  const std::string anasco = "A\xC3\xB1" "asco";

  auto firstName = [](TGIS_Viewer& v) {
    auto* layer = dynamic_cast<TGIS_LayerVector*>(v.Layers().at(0));
    TGIS_Shape* shape = layer->GetShape(1);
    layer->GetParams()->GetLabel()->SetField("NAME");
    std::string row;
    for (const TGIS_AttributeRow& r : GisAttributeRows(shape, false))
      if (r.Name == "NAME") row = r.Value;
    return std::pair{shape->GetLabelText(), row};
  };

  for (int pass = 0; pass < 2; ++pass) {  // as written, then as saved
    SCOPED_TRACE(pass);
    TGIS_Viewer v;
    v.SetClientSize(400, 300);
    v.Open(project, true);
    EXPECT_EQ(v.CodePage, 0);
    EXPECT_EQ(firstName(v), std::pair(anasco, anasco));
    v.SaveProject(true);
    EXPECT_EQ(FileValue(project, "R0001GIS", "CodePage"), "0");
    EXPECT_EQ(FileValue(project, "R0001GIS Layer1", "CodePage"), "0");
  }

  // An explicit code page wins over the file's declaration, and stays.
  dir.Write("map.gpr", "[R0001GIS]\r\nCodePage=1250\r\n\r\n" + layerSection);
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  EXPECT_EQ(v.Layers().at(0)->GetCodePage(), 1250);
  EXPECT_EQ(firstName(v).first, "A\xC5\x84" "asco");  // 0xF1 is n with an acute accent in 1250
  v.SaveProject(true);
  EXPECT_EQ(FileValue(project, "R0001GIS", "CodePage"), "1250");
}

// A project's code pages hold while it is open: afterwards a file read alone
// is read in its own page again (here none is declared, so 1252), not in the
// UTF-8 the project named, whether the map was closed first or the file
// opened at once; as the background colour comes back.
TEST(ViewerProject, AProjectsCodePagesGoWithIt) {
  orvane_test::TempDir dir("viewer_project_codepage_close");
  fs::create_directories(dir / "data");
  for (const char* ext : {".shp", ".shx", ".dbf"})  // no .cpg, a language byte of 0
    fs::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/latin1_names" + ext,
                  dir / (std::string("data/latin1_names") + ext));
  CopyShapefile("sids", dir / "data");
  const std::string project =
      dir.Write("map.gpr", "[R0001GIS]\r\nBackgroundColor=$F4EEE6\r\nCodePage=65001\r\nOutCodePage=65001\r\n\r\n"
                           "[R0001GIS Layer1]\r\nPath=data/sids.shp\r\n\r\n");
  const std::string alone = dir / "data/latin1_names.shp";
  const std::string anasco = "A\xC3\xB1" "asco";
  auto firstName = [](TGIS_Viewer& v) {
    auto* layer = dynamic_cast<TGIS_LayerVector*>(v.Layers().at(0));
    Variant name;
    layer->GetShape(1)->GetField("NAME", name);
    return name.ToString();
  };

  for (const bool closedFirst : {true, false}) {
    SCOPED_TRACE(closedFirst ? "closed, then opened" : "opened at once");
    TGIS_Viewer v;
    v.SetClientSize(400, 300);
    const TColor colour = v.GetColor();
    const std::int32_t outCodePage = v.GetOutCodePage();
    v.Open(project, true);
    ASSERT_EQ(v.CodePage, 65001);
    ASSERT_EQ(v.GetOutCodePage(), 65001);
    if (closedFirst) {
      v.Close();
      v.RestoreCodePagesBeforeOpen();
      EXPECT_EQ(v.GetColor(), colour);
      EXPECT_EQ(v.CodePage, 0);
      EXPECT_EQ(v.GetOutCodePage(), outCodePage);
    }
    v.Open(alone, true);
    EXPECT_EQ(v.CodePage, 0);
    EXPECT_EQ(v.GetOutCodePage(), outCodePage);
    EXPECT_EQ(firstName(v), anasco);
  }
}

TEST(ViewerProject, SavingWritesFullPathsWhenTheRelativeFlagIsClearedAndSaveAsRelativeToTheNewFolder) {
  orvane_test::TempDir dir("viewer_project_paths");
  const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  ASSERT_EQ(v.LayerCount(), 3);

  // As the application saves in place: the flag cleared, then SaveAll.
  v.ProjectFile->RelativePaths = false;
  v.SaveAll();
  EXPECT_EQ(FileValue(project, "R0001GIS Layer1", "Path"), dir / "data/sids.shp");
  EXPECT_EQ(FileValue(project, "R0001GIS Layer3", "Path"), dir / "data/storms2d.shp");
  // The save set the flag again for the next one.
  EXPECT_TRUE(v.ProjectFile->RelativePaths);
  v.SaveProject(false);
  EXPECT_EQ(FileValue(project, "R0001GIS Layer1", "Path"), "data/sids.shp");

  fs::create_directories(dir / "other");
  v.SaveProjectAs(dir / "other/copy.gpr", true);
  const std::string copy = dir / "other/copy.gpr";
  EXPECT_EQ(FileValue(copy, "R0001GIS Layer1", "Path"), "../data/sids.shp");
  EXPECT_EQ(FileValue(copy, "R0001GIS Layer2", "Name"), "counties2");
  EXPECT_EQ(FileValue(copy, "R0001GIS Layer3", "Path"), "../data/storms2d.shp");
  EXPECT_EQ(v.ProjectPath, copy);

  TGIS_Viewer w;
  w.SetClientSize(400, 300);
  w.Open(copy, true);
  EXPECT_EQ(LayerNames(w), (std::vector<std::string>{"counties", "counties2", "storms"}));
}

TEST(ViewerProject, RevertAllDropsTheTemporaryStateOfEveryLayer) {
  orvane_test::TempDir dir("viewer_project_revert");
  const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  for (TGIS_LayerAbstract* layer : v.Layers()) {
    auto* vector = dynamic_cast<TGIS_LayerVector*>(layer);
    ASSERT_NE(vector, nullptr);
    vector->AddField("PENDING", gisFieldTypeNumber, 8, 0);
    ASSERT_GE(vector->FindField("PENDING"), 0);
  }
  v.RevertAll();
  for (TGIS_LayerAbstract* layer : v.Layers())
    EXPECT_LT(dynamic_cast<TGIS_LayerVector*>(layer)->FindField("PENDING"), 0) << layer->Name();
}

TEST(ViewerProject, LayerPathsWrittenWithBackslashesOpen) {
  orvane_test::TempDir dir("viewer_project_backslash");
  CopyShapefile("sids", dir / "maps/data");
  const std::string project = dir.Write(
      "maps/map.gpr", "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=data\\sids.shp\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  ASSERT_EQ(LayerNames(v), std::vector<std::string>{"counties"});
  EXPECT_EQ(v.Get("counties")->Path(), dir / "maps/data/sids.shp");
  // Saved again, the path is written with "/".
  v.SaveProject(true);
  EXPECT_EQ(FileValue(project, "R0001GIS Layer1", "Path"), "data/sids.shp");
}

TEST(ViewerProject, CloseRestoresTheBackgroundColourOfBeforeTheProject) {
  orvane_test::TempDir dir("viewer_project_colour");
  CopyShapefile("sids", dir / "data");
  const std::string project = dir.Write(
      "map.gpr", "[R0001GIS]\r\nBackgroundColor=$C08000\r\n\r\n[R0001GIS Layer1]\r\nPath=data/sids.shp\r\n");
  TGIS_Viewer v;
  v.SetColor(0x123456);
  v.Open(project, true);
  EXPECT_EQ(v.GetColor(), 0xC08000u);
  v.Close();
  EXPECT_EQ(v.GetColor(), 0x123456u);
  EXPECT_EQ(v.LayerCount(), 0);
  EXPECT_EQ(v.ProjectFile, nullptr);
  EXPECT_EQ(v.ProjectPath, "");
  // A second project opened over the first still returns to the colour of
  // before the first.
  v.Open(project, true);
  v.Open(project, true);
  v.Close();
  EXPECT_EQ(v.GetColor(), 0x123456u);
}

TEST(ViewerProject, OpeningNeverChangesTheCurrentFolder) {
  orvane_test::TempDir dir("viewer_project_cwd");
  orvane_test::TempDir elsewhere("viewer_project_cwd_elsewhere");
  // Relative names that resolve only against the project's folder: nothing
  // of that name lies in the current folder.
  CopyShapefile("sids", dir / "maps");
  dir.Write("maps/counties.ini", "[R0001GIS Layer]\r\nCaption=From the configuration\r\n");
  const std::string project =
      dir.Write("maps/map.gpr", "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=sids.shp\r\nConfig=counties\r\n");
  FolderScope scope(elsewhere.path().string());
  const std::string start = CurrentFolder();

  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  std::vector<std::string> seen;
  v.OnExtentChange = [&seen](TGIS_Viewer*) { seen.push_back(CurrentFolder()); };
  // Through the folder of the project, as a relative path from here.
  const std::string relativeProject = fs::relative(project, elsewhere.path()).string();
  v.Open(relativeProject, true);
  ASSERT_EQ(LayerNames(v), std::vector<std::string>{"counties"});
  EXPECT_EQ(v.ProjectPath, relativeProject);
  ASSERT_FALSE(seen.empty());
  for (const std::string& folder : seen) EXPECT_EQ(folder, start);
  EXPECT_EQ(CurrentFolder(), start);
  EXPECT_EQ(v.Get("counties")->Path(), dir / "maps/sids.shp");
  EXPECT_EQ(v.Get("counties")->ConfigName, dir / "maps/counties");
  v.Get("counties")->RereadConfig();
  EXPECT_EQ(v.Get("counties")->Caption, "From the configuration");
  EXPECT_FALSE(fs::exists(elsewhere / "counties.ini"));
  // Saved through the same relative path, the project's own file is written.
  v.SaveProject(true);
  EXPECT_EQ(FileValue(project, "R0001GIS Layer1", "Path"), "sids.shp");
  EXPECT_TRUE(FilesIn(elsewhere.path().string()).empty());
}

// A layer whose configuration cannot be written: the save stops half way.
class UnwritableLayer : public orvane_test::QuietLayer {
 public:
  UnwritableLayer() {
    SetPath("/nowhere/unwritable.shp");
    UseConfig = false;
    IsOpened = true;
    Capabilities = GIS_LAYER_CAPABILITY_PROJECT;
    SetExtent(GisMakeExtent(-80, 35, -79, 36));
  }
  void WriteConfigKeys(TGIS_Ini&) override { throw EGIS_Exception(GIS_RS_ERR_FILEWRITE, "unwritable", 5); }
};

TEST(ViewerProject, SaveAsThatFailsRaisesAndChangesNothing) {
  orvane_test::TempDir dir("viewer_project_save_as_fails");
  const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  TGIS_IniProject* const before = v.ProjectFile.get();
  const std::string projectBytes = orvane_test::ReadFileBytes(project);

  // A folder that does not exist.
  EXPECT_ANY_THROW(v.SaveProjectAs(dir / "missing/copy.gpr", true));
  EXPECT_EQ(v.ProjectFile.get(), before);
  EXPECT_EQ(v.ProjectPath, project);
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // An older file of the new name, and a layer whose keys cannot be written:
  // the older file stays as it was, no backup of it is made, and the viewer
  // still works on its own project.
  const std::string older = dir.Write("older.gpr", "[R0001GIS]\r\nBackgroundColor=$0000FF\r\n");
  v.Add(new UnwritableLayer());
  ASSERT_TRUE(v.GetLayersChanged());
  try {
    v.SaveProjectAs(older, true);
    ADD_FAILURE() << "no error";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(e.Number, 3);
  }
  EXPECT_EQ(orvane_test::ReadFileBytes(older), "[R0001GIS]\r\nBackgroundColor=$0000FF\r\n");
  EXPECT_FALSE(fs::exists(older + "~"));
  EXPECT_EQ(v.ProjectFile.get(), before);
  EXPECT_EQ(v.ProjectPath, project);
  EXPECT_TRUE(v.GetLayersChanged());
  EXPECT_EQ(orvane_test::ReadFileBytes(project), projectBytes);
  // The old project file was left as it was: its layer sections still name
  // the three layers it was opened with.
  EXPECT_EQ(v.ProjectFile->LayerCount(), 3);

  // Once the layer is gone, Save As works and the viewer moves to the new file.
  v.Delete("unwritable");
  v.SaveProjectAs(older, true);
  EXPECT_EQ(v.ProjectPath, older);
  EXPECT_EQ(FileValue(older, "R0001GIS Layer2", "Name"), "counties2");
  EXPECT_EQ(orvane_test::ReadFileBytes(older + "~"), "[R0001GIS]\r\nBackgroundColor=$0000FF\r\n");
}

TEST(ViewerProject, SaveWithoutAProjectFileWritesNoFile) {
  orvane_test::TempDir dir("viewer_project_no_file");
  CopyShapefile("sids", dir / "data");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(dir / "data/sids.shp", true);
  v.SaveAll();
  v.SaveProject(true);
  EXPECT_FALSE(v.GetLayersChanged());
  EXPECT_EQ(FilesIn(dir / "data"), (std::vector<std::string>{"sids.dbf", "sids.shp", "sids.shx"}));
}

TEST(ViewerProject, TheNorthCarolinaCountiesFixtureOpensInPlace) {
  const std::string fixtures = ORVANE_FIXTURES_DIR;
  const std::vector<std::string> projects = FilesIn(fixtures + "/projects");
  const std::vector<std::string> shapefiles = FilesIn(fixtures + "/shp-layer");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.SetColor(0x010203);
  v.Open(fixtures + "/projects/sids.gpr", true);
  ASSERT_EQ(LayerNames(v), std::vector<std::string>{"sids"});
  TGIS_LayerAbstract* counties = v.Get("sids");
  EXPECT_EQ(counties->Path(), fixtures + "/shp-layer/sids.shp");
  EXPECT_EQ(counties->Caption, "North Carolina counties");
  EXPECT_EQ(counties->GetParams()->GetArea()->Color(), 0xB3DEF5u);
  EXPECT_EQ(counties->GetParams()->GetArea()->OutlineColor(), 0x808080u);
  EXPECT_EQ(counties->GetParams()->GetArea()->OutlineWidth(), 1);
  EXPECT_EQ(v.GetColor(), 0xFFFFFFu);
  ExpectExtentNear(v.Extent, kSidsExtent, 1e-9);
  EXPECT_NEAR(v.GetZoom(), v.GetFullExtentZoom(), v.GetFullExtentZoom() * 1e-12);
  v.Close();
  EXPECT_EQ(v.GetColor(), 0x010203u);
  // Opening reads only.
  EXPECT_EQ(FilesIn(fixtures + "/projects"), projects);
  EXPECT_EQ(FilesIn(fixtures + "/shp-layer"), shapefiles);
}

}  // namespace

// Save Project As to a path with a link on its way, not at its last name:
// another user's link in a folder others may write is refused in words
// naming it and its owner, the folder it leads to stays as it was (no
// project, no backup) and the viewer keeps its own project; the user's own
// link, and the link of the sticky folder's owner, are followed.
TEST(ViewerProject, SaveAsThroughALinkOnTheWayFollowsItOnlyWhereTheLastNamesLinkWouldBe) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink}) {
    SCOPED_TRACE(orvane_test::WayWords(way));
    orvane_test::TempDir dir("viewer_project_link_on_the_way");
    const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
    LinkOnTheWay links(dir, way);
    if (!links.Ready()) continue;  // no other user here
    // An older project of the chosen name and its backup, which a save
    // through the link would replace and remove.
    links.Put(project, "maps/p.gpr");
    links.Put(project, "maps/p.gpr~");
    TGIS_Viewer v;
    v.SetClientSize(400, 300);
    v.Open(project, true);
    const std::string chosen = links.Through("maps/p.gpr");
    std::string said = "<no error>";
    try {
      v.SaveProjectAs(chosen, true);
    } catch (const std::exception& e) {
      said = e.what();
    }
    if (links.Refused()) {
      EXPECT_EQ(said, "Cannot write \"" + chosen + "\": " + links.RefusalWords());
      EXPECT_EQ(v.ProjectPath, project);
      EXPECT_EQ(links.Untouched(), "");
    } else {
      EXPECT_EQ(said, "<no error>");
      EXPECT_EQ(v.ProjectPath, chosen);
      EXPECT_EQ(FileValue(links.Private() + "/maps/p.gpr", "R0001GIS Layer2", "Name"), "counties2");
    }
  }
}

namespace {

// Opens project in v (400 by 300) and saves it as chosen: "<no error>", or
// what the save raised.
std::string OpenAndSaveAs(TGIS_Viewer& v, const std::string& project, const std::string& chosen) {
  v.SetClientSize(400, 300);
  v.Open(project, true);
  try {
    v.SaveProjectAs(chosen, true);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

// Save Project As to a path whose last name, or a folder on whose way, is
// another user's link: followed only where that user could itself write
// where it leads. A link the other user put in a folder of its own (in a
// team folder, or its own sticky folder), leading to the program user's
// private project, is refused in words naming it and its owner, the
// private folder stays as it was and the viewer keeps its own project (the
// private project was replaced); the program user's own link, and the
// other user's into a folder everyone may write, are followed.
TEST(ViewerProject, SaveAsThroughAnotherUsersLinkGoesOnlyWhereThatUserCouldWrite) {
  using orvane_test::LinkOnTheWay;
  using orvane_test::TWay;
  for (const TWay way : {TWay::AnotherUsersLink, TWay::OwnLink, TWay::FolderOwnersLink,
                         TWay::TheirFolderInATeamFolder, TWay::TheirLinkToAFolderTheyMayWrite,
                         TWay::TheirLinkToAStickyFolder, TWay::TheirLinkAbovePrivate, TWay::TheirLinkBackOut}) {
    for (const bool lastName : {true, false}) {
      SCOPED_TRACE(std::string(orvane_test::WayWords(way)) + (lastName ? ", at the last name" : ", on the way"));
      orvane_test::TempDir dir("viewer_project_link_of_anothers");
      const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
      LinkOnTheWay links(dir, way);
      if (!links.Ready()) continue;  // no other user here
      ASSERT_TRUE(orvane_test::TempDir::WriteAt(dir / "older.gpr", "[Main]\r\nName=the private project\r\n"));
      links.Put(dir / "older.gpr", "p.gpr");
      const std::string chosen = lastName ? links.LastName("p.gpr", "p.gpr") : links.Through("p.gpr");
      ASSERT_FALSE(chosen.empty());
      TGIS_Viewer v;
      const std::string said = OpenAndSaveAs(v, project, chosen);
      if (links.Refused()) {
        EXPECT_EQ(said, "Cannot write \"" + chosen + "\": " +
                            (lastName ? links.LastNameRefusalWords() : links.RefusalWords()));
        EXPECT_EQ(v.ProjectPath, project);
        EXPECT_EQ(links.Untouched(), "");
      } else {
        EXPECT_EQ(said, "<no error>");
        EXPECT_EQ(FileValue(links.Private() + "/p.gpr", "R0001GIS Layer2", "Name"), "counties2");
      }
    }
  }
}

// Save Project As into the superuser's sticky folder all may write, where
// another user made an empty "p.gpr" first: that file is none of the
// superuser's, and would lend its owner to the superuser's project. The
// save is refused in words naming it and its owner, the file stays as it
// was and the viewer keeps its own project. The superuser's own file there
// is saved over.
TEST(ViewerProject, SaveAsOverAnotherUsersFilePutAtItsNameIsRefused) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  for (const bool theirs : {true, false}) {
    SCOPED_TRACE(theirs ? "another user's file at the name" : "the superuser's own file there");
    orvane_test::TempDir dir("viewer_project_planted");
    const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
    const auto [priv, shared] = orvane_test::MakePrivateAndShared(dir);
    const std::string chosen = shared + "/p.gpr";
    if (theirs) {
      ASSERT_EQ(orvane_test::AsUser([&] { return orvane_test::TempDir::WriteAt(chosen, "") ? "put" : "not put"; }),
                "put");
    } else {
      ASSERT_TRUE(orvane_test::TempDir::WriteAt(chosen, ""));
    }
    const std::string was = orvane_test::OwnershipOf(chosen);
    TGIS_Viewer v;
    const std::string said = OpenAndSaveAs(v, project, chosen);
    if (!theirs) {
      EXPECT_EQ(said, "<no error>");
      EXPECT_EQ(v.ProjectPath, chosen);
      continue;
    }
    EXPECT_EQ(said, "Cannot write \"" + chosen + "\": it belongs to \"nobody\", who may have put it there, in \"" +
                        shared + "\", a folder others may write, but may not replace the files of others there, so "
                        "it is none of the set's files: it was left alone and nothing was written");
    EXPECT_EQ(v.ProjectPath, project);
    EXPECT_TRUE(orvane_test::ReadFileBytes(chosen).empty());
    EXPECT_EQ(orvane_test::OwnershipOf(chosen), was);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
  }
}

// Save Project As to a path through a folder that another user swaps for a
// link to the saver's private folder once the save has walked the way, at
// the making of the project: the private folder stays as it was (no
// project made there), and the project is written into the folder the save
// walked, or the save is refused in words and the viewer keeps its own.
TEST(ViewerProject, SaveAsThroughAFolderSwappedForALinkAfterTheWalkWritesWhereItWalked) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs another user, which only the superuser can become";
  orvane_test::TempDir dir("viewer_project_swapped_way");
  const std::string project = WriteThreeLayerProject(dir, "Name=counties2\r\nPath=data/sids.shp\r\n");
  orvane_test::FolderSwappedOnTheWay way(dir);
  ASSERT_TRUE(way.Ready());
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.Open(project, true);
  const std::string chosen = way.Chosen("maps/p.gpr");
  std::string swapped = "never came";
  std::string said = "<no error>";
  {
    const orvane_test::StepAtChange step(TFileChange::Create, "p.gpr", [&] {
      swapped = way.SwapIn();
      return 0;
    });
    try {
      v.SaveProjectAs(chosen, true);
    } catch (const std::exception& e) {
      said = e.what();
    }
  }
  ASSERT_EQ(swapped, "swapped");
  EXPECT_EQ(way.Untouched(), "");
  if (said == "<no error>") {
    EXPECT_EQ(FileValue(way.Judged("maps/p.gpr"), "R0001GIS Layer2", "Name"), "counties2");
  } else {
    EXPECT_EQ(said.rfind("Cannot write \"" + chosen + "\": ", 0), 0u) << said;
    EXPECT_EQ(v.ProjectPath, project);
  }
}

// Two analysts of one team (the team's group listing both) share a project
// and its layer in the team's folder (2770): B's, whose table A replaced
// with a table of A's own (as a merge or a copy does). B opens the project,
// its layer with it, edits a county and saves the project and the layer;
// then A does the same after B. Each opens and saves without a word.
TEST(ViewerProject, ATeammatesProjectAndLayerOpenAndSaveInTheTeamsFolder) {
  if (!orvane_test::Superuser()) GTEST_SKIP() << "needs two other users";
  constexpr uid_t kAnalystA = orvane_test::kOtherUser;
  constexpr uid_t kAnalystB = 65533;
  constexpr gid_t kTeam = 12345;
  orvane_test::TempDir dir("viewer_project_team");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir / "team";
  CopyShapefile("sids", folder);
  const std::string project =
      dir.Write("team/p.gpr", "[R0001GIS]\r\n\r\n[R0001GIS Layer1]\r\nName=counties\r\nPath=sids.shp\r\n");
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string file = e.path().string();
    const uid_t owner = e.path().extension() == ".dbf" ? kAnalystA : kAnalystB;
    ASSERT_EQ(::chown(file.c_str(), owner, kTeam), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
  }
  ASSERT_EQ(::chown(folder.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
  const auto openEditAndSave = [&](uid_t analyst, const std::string& name) {
    return orvane_test::AsListedTeamMember(
               [&] {
                 auto responder = std::make_shared<ScriptedResponder>();
                 ScopedDialogResponder scripted(responder);
                 std::string said = "saved";
                 try {
                   TGIS_Viewer v;
                   v.SetClientSize(400, 300);
                   v.Open(project, true);
                   auto* layer = dynamic_cast<TGIS_LayerVector*>(v.Get("counties"));
                   if (layer == nullptr) return std::string("no layer");
                   layer->GetShape(1)->MakeEditable()->SetField("NAME", Variant(name));
                   v.SaveAll();
                 } catch (const std::exception& e) {
                   said = e.what();
                 }
                 for (const MessageBoxRequest& m : responder->messages) said += "\n" + m.text;
                 return said;
               },
               analyst, kTeam, {kAnalystA, kAnalystB})
        .value_or("did not run");
  };
  const std::string b = openEditAndSave(kAnalystB, "B's");
  if (b == orvane_test::kNoTeamListing) GTEST_SKIP() << b;
  EXPECT_EQ(b, "saved");
  EXPECT_EQ(openEditAndSave(kAnalystA, "A's"), "saved");
  TGIS_Viewer v;
  v.Open(project, true);
  Variant named;
  dynamic_cast<TGIS_LayerVector*>(v.Get("counties"))->GetShape(1)->GetField("NAME", named);
  EXPECT_EQ(named.ToString(), "A's");
}
