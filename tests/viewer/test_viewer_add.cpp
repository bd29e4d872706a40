// Adding layers that still have to open: the layer reads its own
// configuration file, then the open project's section of the same name, which
// also gives its coordinate system; a layer that fails to open stays the
// caller's.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "GisIni.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisRegistredLayers.h"
#include "GisResource.h"
#include "GisViewer.h"
#include "common/QuietLayer.h"
#include "common/Shell.h"
#include "common/TempDir.h"

namespace {

// A layer whose data is one extent, set when it opens.
class OpeningLayer : public orvane_test::QuietLayer {
 public:
  OpeningLayer(const std::string& path, const TGIS_Extent& extent) : extent_(extent) { SetPath(path); }
  void Setup() override {
    TGIS_LayerAbstract::Setup();
    SetExtent(extent_);
  }
 private:
  TGIS_Extent extent_;
};

TEST(ViewerAdd, TheLayerOpensAndTheProjectSectionOverridesItsConfiguration) {
  orvane_test::TempDir dir("viewer_add");
  dir.Write("roads.shp.ini", "[R0001GIS Layer]\nCaption=Roads from file\nComments=from file\n");
  dir.Write("map.gpr",
            "[R0001GIS]\n"
            "[R0001GIS Layer1]\nName=roads\nPath=roads.shp\nUnits=METER\nComments=from project\n");
  TGIS_Viewer v;
  v.SetClientSize(400, 300);
  v.ProjectFile = std::make_unique<TGIS_IniProject>(nullptr, dir / "map.gpr");

  auto* roads = new OpeningLayer(dir / "roads.shp", GisMakeExtent(10, 20, 30, 40));
  v.Add(roads);
  EXPECT_TRUE(roads->IsOpened);
  EXPECT_EQ(roads->Name(), "roads");
  EXPECT_EQ(roads->Caption, "Roads from file");
  EXPECT_EQ(roads->Comments, "from project");
  EXPECT_EQ(roads->Units.UnitsType(), gisUnitsTypeMeter);
  EXPECT_TRUE(GisExtentsEqual(v.Extent, GisMakeExtent(10, 20, 30, 40)));

  // Without a caption anywhere the caption is the name.
  auto* rivers = new OpeningLayer(dir / "rivers.shp", GisMakeExtent(0, 0, 5, 5));
  v.Add(rivers);
  EXPECT_EQ(rivers->Name(), "rivers");
  EXPECT_EQ(rivers->Caption, "rivers");
  EXPECT_EQ(rivers->Units.UnitsType(), gisUnitsTypeUndefined);
  EXPECT_TRUE(GisExtentsEqual(v.Extent, GisMakeExtent(0, 0, 30, 40)));
  EXPECT_EQ(v.LayerCount(), 2);
}

TEST(ViewerAdd, ALayerThatFailsToOpenStaysTheCallers) {
  orvane_test::TempDir dir("viewer_add_bad");
  TGIS_Viewer v;
  v.Add(new OpeningLayer(dir / "good.shp", GisMakeExtent(0, 0, 1, 1)));
  OpeningLayer bad(dir / "bad.shp", GisMakeExtent(0, 0, 1e200, 1));
  try {
    v.Add(&bad);
    ADD_FAILURE() << "a bad extent was accepted";
  } catch (const EGIS_Exception& e) {
    EXPECT_EQ(e.Number, 8);
  }
  EXPECT_EQ(v.LayerCount(), 1);
  EXPECT_EQ(bad.Viewer, nullptr);
  EXPECT_TRUE(GisExtentsEqual(v.Extent, GisMakeExtent(0, 0, 1, 1)));
}

TEST(ViewerAdd, VectorLayersTakeTheViewersIndexSetting) {
  orvane_test::TempDir dir("viewer_add_vector");
  TGIS_Viewer v;
  v.UseRTree = true;
  auto* indexed = new TGIS_LayerVector();
  indexed->SetPath(dir / "indexed.shp");
  v.Add(indexed);
  EXPECT_TRUE(indexed->GetUseRTree());
  EXPECT_NE(indexed->RTree(), nullptr);

  v.UseRTree = false;
  auto* plain = new TGIS_LayerVector();
  plain->SetPath(dir / "plain.shp");
  v.Add(plain);
  EXPECT_FALSE(plain->GetUseRTree());
  EXPECT_EQ(plain->RTree(), nullptr);
  EXPECT_EQ(v.LayerCount(), 2);
}

// A shapefile without records, as GDAL writes it: its header's box is all
// zeros. It covers nothing, so the map's full extent is the real layer's,
// whichever of the two came first, and not pulled out to (0, 0).
TEST(ViewerAdd, AShapefileWithoutRecordsAddsNothingToTheFullExtent) {
  if (!std::filesystem::exists("/usr/bin/ogr2ogr")) GTEST_SKIP() << "GDAL's ogr2ogr is not installed (package gdal-bin)";
  orvane_test::TempDir dir("viewer_add_empty");
  const std::string sids = std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids.shp";
  for (const char* ext : {".shp", ".shx", ".dbf"})
    std::filesystem::copy_file(std::string(ORVANE_FIXTURES_DIR) + "/shp-layer/sids" + ext,
                               dir / (std::string("sids") + ext));
  orvane_test::RunCommand("/usr/bin/ogr2ogr -where '0=1' " + orvane_test::Quote(dir / "empty.shp") + " " +
                          orvane_test::Quote(sids) + " 2>&1");
  ASSERT_EQ(std::filesystem::file_size(dir / "empty.shp"), 100u) << "GDAL wrote records";

  for (const bool emptyFirst : {true, false}) {
    SCOPED_TRACE(emptyFirst ? "empty layer added first" : "empty layer added last");
    TGIS_Viewer v;
    v.SetClientSize(400, 300);
    TGIS_LayerAbstract* real = CreateLayerForFile("", dir / "sids.shp");
    TGIS_LayerAbstract* empty = CreateLayerForFile("", dir / "empty.shp");
    ASSERT_NE(real, nullptr);
    ASSERT_NE(empty, nullptr);
    v.Add(emptyFirst ? empty : real);
    v.Add(emptyFirst ? real : empty);
    EXPECT_TRUE(GisExtentIsEmpty(empty->Extent));
    EXPECT_TRUE(GisExtentIsEmpty(empty->GetProjectedExtent()));
    EXPECT_FALSE(GisExtentIsEmpty(real->Extent));
    v.RecalcExtent();
    v.FullExtent();
    EXPECT_TRUE(GisExtentsEqual(v.Extent, real->GetProjectedExtent()))
        << v.Extent.XMin << " " << v.Extent.YMin << " " << v.Extent.XMax << " " << v.Extent.YMax;
  }
}

}  // namespace
