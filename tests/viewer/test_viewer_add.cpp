// Adding layers that still have to open: the layer reads its own
// configuration file, then the open project's section of the same name, which
// also gives its coordinate system; a layer that fails to open stays the
// caller's.
#include <gtest/gtest.h>

#include <memory>

#include "GisIni.h"
#include "GisLayer.h"
#include "GisLayerVector.h"
#include "GisResource.h"
#include "GisViewer.h"
#include "common/TempDir.h"
#include "common/QuietLayer.h"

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

}  // namespace
