// The layer registry: which layer class a file name gets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GisDefs.h"
#include "GisLayerSHP.h"
#include "GisRegistredLayers.h"
#include "common/TempDir.h"

TEST(RegistredLayers, ExtensionChoosesTheLayerClass) {
  orvane_test::TempDir dir("registry");
  struct Case {
    std::string path;
    bool shapefile;
    std::string expectedPath;
  };
  const std::string roads = dir / "roads.SHP";
  // The cases show that an upper-case extension still makes a shapefile layer and keeps the path
  // as given, that anything after "?" is dropped from the stored path, and that another extension,
  // no extension, or ".shp" only inside a folder name gives no layer.
  const Case cases[] = {
      {roads, true, roads},
      {dir / "roads.shp?x", true, dir / "roads.shp"},
      {dir / "roads.txt", false, ""},
      {dir / "roads", false, ""},
      {dir / "a.shp.d/roads", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // None of these files are written, yet a layer still comes back, and it stays unopened.
    std::unique_ptr<TGIS_LayerAbstract> layer(CreateLayerForFile("Roads", c.path));
    if (!c.shapefile) {
      EXPECT_EQ(layer, nullptr);
      continue;
    }
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(dynamic_cast<TGIS_LayerSHP*>(layer.get()), nullptr);
    EXPECT_EQ(layer->Path(), c.expectedPath);
    EXPECT_EQ(layer->Name(), "Roads");
    EXPECT_FALSE(layer->IsOpened);
  }
}

// A relative path becomes a full one; the file need not exist yet.
TEST(RegistredLayers, RelativePathIsExpanded) {
  TGIS_RegistredLayers registry;
  std::unique_ptr<TGIS_LayerAbstract> layer(registry.CreateLayer("x", "some/where/missing.shp"));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->Path(), GisExpandPath("some/where/missing.shp"));
  // A leading '/' shows the stored path is absolute, not just equal to the expansion.
  EXPECT_EQ(layer->Path().front(), '/');
}
