// A picture symbol named in a configuration file is found in its own letter
// case and written back under the name that opens it.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QImage>

#include <gtest/gtest.h>

#include "GisIni.h"
#include "GisSymbol.h"

namespace fs = std::filesystem;

TEST(GisSymbolPaths, MixedCasePictureRoundTripsThroughALayerFile) {
  const fs::path dir = fs::temp_directory_path() / ("orvane_sympath_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Symbols");
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(0x00FF0000);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "Symbols" / "Tract.png").string()), "PNG"));
  const std::string iniPath = (dir / "tracts.shp.ini").string();
  std::ofstream(iniPath) << "[R0001GIS Layer]\r\nMarker.Symbol=Symbols/Tract.png\r\n";

  TGIS_Ini ini(nullptr, iniPath);
  TGIS_SymbolAbstract* symbol = ini.ReadSymbol("Marker.Symbol", nullptr);
  ASSERT_NE(symbol, nullptr) << "the standard symbol kinds make pictures";
  EXPECT_TRUE(symbol->FileBased());
  EXPECT_EQ(symbol->FileName(), (dir / "Symbols" / "Tract.png").string());

  ini.WriteSymbol("Marker.Symbol", symbol);
  EXPECT_EQ(ini.ReadValue("Marker.Symbol"), "Symbols/Tract.png");
  EXPECT_EQ(ini.ReadSymbol("Marker.Symbol", nullptr), symbol);
  fs::remove_all(dir);
}
