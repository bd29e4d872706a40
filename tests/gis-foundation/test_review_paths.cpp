#include <string>

#include <gtest/gtest.h>

#include "GisDefs.h"
#include "GisIni.h"

// An address is no file: it shares no folder with the project, so it must be
// stored as written, not climbed to with "../" from the project's folder.
TEST(GisPathsReview, AnAddressIsStoredUnchangedNotMadeRelative) {
  for (const std::string address : {"http://example.org/wms?layers=tracts", "file:///srv/maps/roads.shp"}) {
    EXPECT_EQ(GisRelativePath("/maps/proj/", address), address);
    TGIS_IniProject project(nullptr, "/maps/proj/census.gpr");
    EXPECT_EQ(project.RelativePath(address), address);
  }
}
