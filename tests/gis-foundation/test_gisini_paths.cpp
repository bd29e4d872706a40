// How layer and project files store the paths they name: a picture symbol in
// its own letter case, relative to the file; an address as written.
#include <filesystem>
#include <string>

#include <QImage>

#include <gtest/gtest.h>

#include "GisDefs.h"
#include "GisIni.h"
#include "GisSymbol.h"
#include "common/TempDir.h"

TEST(GisIniPaths, MixedCasePictureRoundTripsThroughALayerFile) {
  const orvane_test::TempDir dir("sympath");
  ASSERT_TRUE(std::filesystem::create_directories(dir.path() / "Symbols"));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(0x00FF0000);
  ASSERT_TRUE(image.save(QString::fromStdString(dir / "Symbols/Tract.png"), "PNG"));
  const std::string iniPath = dir.Write("tracts.shp.ini", "[R0001GIS Layer]\r\nMarker.Symbol=Symbols/Tract.png\r\n");

  TGIS_Ini ini(nullptr, iniPath);
  TGIS_SymbolAbstract* symbol = ini.ReadSymbol("Marker.Symbol", nullptr);
  ASSERT_NE(symbol, nullptr) << "the standard symbol kinds make pictures";
  EXPECT_TRUE(symbol->FileBased());
  EXPECT_EQ(symbol->FileName(), (dir.path() / "Symbols" / "Tract.png").string());

  ini.WriteSymbol("Marker.Symbol", symbol);
  EXPECT_EQ(ini.ReadValue("Marker.Symbol"), "Symbols/Tract.png");
  EXPECT_EQ(ini.ReadSymbol("Marker.Symbol", nullptr), symbol);
}

// An address is no file: it shares no folder with the project, so it must be
// stored as written, not climbed to with "../" from the project's folder.
TEST(GisIniPaths, AnAddressIsStoredUnchangedNotMadeRelative) {
  for (const std::string address : {"http://example.org/wms?layers=tracts", "file:///srv/maps/roads.shp"}) {
    EXPECT_EQ(GisRelativePath("/maps/proj/", address), address);
    TGIS_IniProject project(nullptr, "/maps/proj/census.gpr");
    EXPECT_EQ(project.RelativePath(address), address);
  }
}
